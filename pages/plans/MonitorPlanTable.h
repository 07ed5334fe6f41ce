#pragma once
// CMonitorPlanTable: the table of one window of the tour editor: one row per
// channel the window cycles through (device id, device name, channel, stay
// time, stream type, and the device's maker, address and port below). Rows
// come from drops of device-tree channels (read by value with the kit's
// reader, from this process only) and go through the rows' remove buttons;
// while the edited task runs, both are refused.
//
// A row filled from the window remembers the channel it shows, so that the
// window written back from the rows keeps what the rows do not show: each
// channel's preset position, and the channels of devices this login could
// not know (the catalogue was not read whole), which have no row and stay
// where they stood. A dropped channel has no preset (0). GUI thread.

#include "widgets/CtrlTable.h"

#include <QMap>

class CMonitorPlanWidget;
class XMLTask;
class XMLWindow;

class CMonitorPlanTable : public CMyCtrlTable
{
    Q_OBJECT
public:
    CMonitorPlanTable(CMonitorPlanWidget* editor, QWidget* parent);
    ~CMonitorPlanTable() override;

    static QStringList HeaderKeys();

    void SetWindowNumber(int n) { m_window = n; }
    int WindowNumber() const { return m_window; }
    void SetEditable(bool editable) { m_editable = editable; }
    bool Editable() const { return m_editable; }

    // Deletes every row and fills them from window number - 1 of the task.
    void Refresh(XMLTask* task);
    void Fill(XMLTask* task);
    // Deletes every row.
    void ClearRows();
    // Adds a row for a channel of a device the data store has; false when
    // it has none.
    bool AddChannelRow(int device, int channel, int stay, int stream);
    // The rows' cell texts in row order.
    QList<QStringList> RowTexts() const;
    // Rebuilds the window from the rows, in row order: a row filled from the
    // window keeps its channel's preset position; a channel without a row
    // stays in its place when its device is one this login could not know,
    // and goes otherwise (its row removed, or its device gone). Rows of
    // devices gone meanwhile are left out.
    void WriteInto(XMLWindow* window);

signals:
    void sig_show(CMonitorPlanTable* table);
    void sig_itemChanged();

public slots:
    // A row asks to be deleted (the kit connects its rows' remove buttons
    // here).
    bool remove(int key, bool& removed) override;

protected:
    void showEvent(QShowEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    // Adds the row; its key, or -1 for a device the data store lacks.
    int AddRowFor(int device, int channel, int stay, int stream);

    CMonitorPlanWidget* m_editor;
    QMap<int, int> m_sources; // row key -> index of its channel in the window
    int m_window = 0;
    bool m_editable = true;
};
