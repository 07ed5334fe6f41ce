#pragma once
// CGridPanelItem: one monitor of the TV wall, a framed rectangle on the wall
// panel with a title (the bound decoder's name), a division button, a close
// button and one or four screen cells (CMyLabel). In wall-layout editing it
// is moved, resized with its handles (FormResizer) and removed; in both
// modes a decoder is bound by a drop from a device tree; in channel-tour
// configuration a click on a cell reports the picked decoder output.
// Placement rules, the decoder map and the file belong to the panel and the
// wall (TVWall.h): the monitor only reports.
//
// Drops are read through the kit's one reader (ReadDroppedNodes): values of
// this process only. A dropped decoder that another monitor holds needs the
// operator's OK (the wall's prompt port); this monitor's own decoder dropped
// again is ignored. A removal request is answered by the panel after the
// event that asked for it has returned. GUI thread only.

#include <QLabel>
#include <QPoint>

#include "pages/plans/FormResizer.h"
#include "platform/ObjectRegistry.h"

class QFrame;
class QMimeData;
class QGridLayout;
class QToolButton;
class CGridPanel;

class CMyLabel : public QLabel
{
    Q_OBJECT
public:
    // Captions and cells show device names: plain text.
    explicit CMyLabel(QWidget* parent = nullptr) : QLabel(parent) { setTextFormat(Qt::PlainText); }

    QSize sizeHint() const override { return QSize(30, 30); }
    QSize minimumSizeHint() const override { return QSize(30, 30); }
    int Index() const { return m_index; }
    void SetIndex(int index) { m_index = index; }
    // Qt::NoFocus also puts back the grey border.
    void SetFocusMode(Qt::FocusPolicy policy);

protected:
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;

private:
    int m_index = 0;
};

class CGridPanelItem : public FormResizer
{
    Q_OBJECT
public:
    explicit CGridPanelItem(CGridPanel* panel);
    ~CGridPanelItem() override;

    // Binds the decoder by id (its name in the title) or, for an id that is no
    // device (0 among them), shows "TVWall.No Device" and binds none.
    void SetDeviceText(unsigned long deviceId);
    // 1 or 4: division button enabled, one or four screens; any other value:
    // disabled, one screen. Emits nothing.
    void SetScreenMode(int mode);
    void SetEditable(bool editable);
    bool Editable() const { return m_bEditable; }
    // An index outside 0 to 3 is ignored.
    void SetCellText(const QString& text, int cell);
    unsigned long DeviceId() const { return m_nDeviceId; }
    int ScreenCount() const { return m_nScreenCount; }
    // The layout named a decoder this login could not know (the catalogue
    // was not read whole): the monitor binds none and shows "TVWall.No
    // Device", and the layout keeps the decoder and its screen count as they
    // were stored until another decoder is bound or the binding cleared.
    void KeepStoredDecoder(unsigned long deviceId, int screens);
    // The layout gave the bound decoder this screen count: the layout keeps
    // it while this run does not know the decoder's division (the decoder is
    // offline) and the operator has not changed it.
    void KeepStoredScreens(unsigned long deviceId, int screens);
    // What the layout file names: the bound decoder and its screens, or the
    // kept one.
    unsigned long StoredDeviceId() const { return m_nDeviceId ? m_nDeviceId : m_keptDeviceId; }
    int StoredScreenCount() const
    {
        if (!m_nDeviceId)
            return m_keptDeviceId ? m_keptScreens : m_nScreenCount;
        return m_nDeviceId == m_screensOf ? m_storedScreens : m_nScreenCount;
    }
    // The panel is going away: the monitor reports to it no more.
    void DetachPanel() { m_panel = nullptr; }
    // The key under which the data store's copy of the decoder map names it.
    uint32_t RegistryKey() const { return m_key.Key(); }

    // The drop of a drag's records (source: the drag's source, null for a
    // drag from another process): true when the drop is taken.
    bool DropDecoders(const QMimeData* data, const QObject* source);
    // Whether a drag of these records may be dropped here.
    bool AcceptsDecoders(const QMimeData* data, const QObject* source) const;

    QString Title() const;
    CMyLabel* Cell(int index) const { return (index >= 0 && index < 4) ? m_cells[index] : nullptr; }
    QToolButton* DivisionButton() const { return m_divisionBtn; }
    QToolButton* CloseButton() const { return m_closeBtn; }

signals:
    void needMoveTo(QWidget* item, QRect& rect);
    void itemSizeChanged(QWidget* item, QRect start, QRect current);
    void itemRemoved(CGridPanelItem* item);
    void channelFocused(int deviceId, int cell);
    void decoderSeted(ulong newId, ulong oldId, CGridPanelItem* item);
    void screenNumChanged(ulong deviceId, int screens);

public slots:
    void itemSizeChanged(QRect start, QRect current);
    void changeScreenNum(bool four, bool notify);
    void changeScreenNum(bool four);
    void deleteSelfClicked();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    void BuildFrame();
    void ShowDeviceName(const struct DEVICE_INFO& dev);

    CGridPanel* m_panel;
    QFrame* m_titleBar = nullptr;
    CMyLabel* m_title = nullptr;
    QToolButton* m_divisionBtn = nullptr;
    QToolButton* m_closeBtn = nullptr;
    int m_nScreenCount = 1;
    unsigned long m_nDeviceId = 0;
    unsigned long m_keptDeviceId = 0; // a stored decoder this login could not know
    int m_keptScreens = 1;
    unsigned long m_screensOf = 0;    // the bound decoder whose stored screens are kept
    int m_storedScreens = 1;
    QGridLayout* m_cellLayout = nullptr;
    CMyLabel* m_cells[4] = {};
    QPoint m_startPos;
    QPoint m_pressPoint;
    bool m_bDragging = false;
    bool m_bEditable = true;
    CRegistryKey<CGridPanelItem> m_key{this};
};
