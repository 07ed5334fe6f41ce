#pragma once
// CEMapDlg: the read-only electronic-map window. A frameless top-level
// window with its own title bar, a tree of the user's maps (each with its
// device and sub-map hot points) on the left and the map view on the right.
// It reads the user's map.info into a document of its own (never writing
// it), lets the operator jump to a map or a hot point, and hands every alarm
// change of a device to the view, which blinks the channel's hot points.
//
// The main window makes it once, hidden, and keeps it; its close button only
// hides it. The editor page's sig_updateMap reaches onUpdateMap after every
// save: the file is read again, keeping the map shown and its centre.
//
// Threads: EmitEmapAlarm and ClearDeviceAlarm are called on the main
// window's message thread; they only emit sig_emapAlarm, which reaches the
// view on the GUI thread as a queued call. Everything else runs on the GUI
// thread.

#include <QDialog>
#include <QIcon>
#include <QList>
#include <QRect>

#include <memory>

namespace Ui {
class CEMapDlg;
}
class CMapView;
class QTreeWidget;
class QTreeWidgetItem;
class TiXmlDocument;
class TiXmlElement;

class CEMapDlg : public QDialog
{
    Q_OBJECT
public:
    // Item-data roles of the tree entries.
    static constexpr int kKindRole = Qt::UserRole + 1;   // "SCENE", "IDEV", "IIMG"
    static constexpr int kIdRole = Qt::UserRole + 2;     // map, device or sub-map id
    static constexpr int kPosXRole = Qt::UserRole + 3;   // "posx" as it stands
    static constexpr int kPosYRole = Qt::UserRole + 4;   // "posy" as it stands

    explicit CEMapDlg(QWidget* parent = nullptr);
    ~CEMapDlg() override;

    // Any thread: the alarm of a device channel begins (state 1) or ends
    // (0); channelType 0 an alarm input, 1 a video channel.
    void EmitEmapAlarm(ulong device, int channel, int channelType, int state);
    // Any thread: every alarm of the device ends (it went off line).
    void ClearDeviceAlarm(ulong device, int unused = 0);

    CMapView* MapView() const { return m_pMapView; }
    QTreeWidget* Tree() const;
    Ui::CEMapDlg* Form() const { return m_ui.get(); }

signals:
    void sig_emapAlarm(ulong device, int channel, int channelType, int state);

public slots:
    void onEmapAlarm(ulong device, int channel, int channelType, int state);
    void onTreeItemClicked(QTreeWidgetItem* item);
    void mapItemClicked(void* item);
    void onUpdateMap();
    void on_Minibtn_clicked();
    void on_maxBtn_clicked(bool checked);
    void on_closeBtn_clicked();
    void slot_DelDevice(long device, long group);
    void slot_DelGroupOrg(long group);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void LoadIcons();
    void LoadMapFile();
    void BuildTree();
    void AddSceneItem(TiXmlElement* scene);
    bool RemoveDeviceItems(QTreeWidgetItem* entry, long device);
    void ApplyStyle();

    std::unique_ptr<Ui::CEMapDlg> m_ui;
    CMapView* m_pMapView = nullptr;
    QList<int> m_sceneIds;
    std::unique_ptr<TiXmlDocument> m_pDoc;
    TiXmlElement* m_pMapInfo = nullptr;
    QList<QIcon> m_icons;
    int m_mapIconIndex = 0;
    int m_cameraIconIndex = 1;
    QRect m_normalGeometry;
};
