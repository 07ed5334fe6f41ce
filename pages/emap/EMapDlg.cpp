/*
 * Shows the user's maps as a tree beside a map view and keeps the two in step. LoadMapFile fills
 * m_pDoc, then BuildTree hands its sections to the view and adds the tree entries through
 * AddSceneItem. The entries carry kind, id and position as item data, which the click handler and
 * the removal of devices read later. Alarms take a separate path, from sig_emapAlarm through
 * onEmapAlarm to the view.
 */
#include "pages/emap/EMapDlg.h"

#include "ui_EMapDlg.h"

#include "core/AppContext.h"
#include "core/DataManager.h"
#include "core/Tr.h"
#include "pages/emap/MapFile.h"
#include "pages/emap/MapLabelItem.h"
#include "pages/emap/MapView.h"

#include <QEvent>
#include <QGuiApplication>
#include <QScreen>
#include <QTimer>

#include <tinyxml.h>

#include <cstring>

CEMapDlg::CEMapDlg(QWidget* parent)
    : QDialog(parent)
    , m_ui(new Ui::CEMapDlg)
{
    m_ui->setupUi(this);
    setWindowFlags(Qt::Window | Qt::FramelessWindowHint);
    setWindowTitle(Tr("Emap.Emap"));
    m_ui->m_topWidget->installEventFilter(this);
    m_ui->TextLogoWidget->setStyleSheet(QStringLiteral("QWidget{background-image:url(%1/../Resources/NVRLogoText.png);}")
                                            .arg(CDataManager::Instance()->ProgramFolder()));
    // Must come before LoadMapFile: the tree entries copy their icons from m_icons while they are
    // built, and an empty list would give them blank ones.
    LoadIcons();
    LoadMapFile();
    m_ui->m_structureTree->setVisible(true);
    ApplyStyle();
    // The default connection type compares threads at each emit, so a signal raised on another
    // thread is queued to this window's thread. Forcing a direct connection would run the view on
    // the caller's thread.
    connect(this, &CEMapDlg::sig_emapAlarm, this, &CEMapDlg::onEmapAlarm);
}

// Defined here, where the form's class and TiXmlDocument are complete types; the header only
// declares them, and unique_ptr needs the full type to delete.
CEMapDlg::~CEMapDlg() = default;

QTreeWidget* CEMapDlg::Tree() const { return m_ui->m_structureTree; }

void CEMapDlg::ApplyStyle()
{
    CAppContext* hub = CAppContext::Instance();
    m_ui->m_topWidget->setStyleSheet(QStringLiteral("QWidget#m_topWidget{\t\tbackground-image:url(%1);}")
                                         .arg(hub->IconPath(QStringLiteral("titleBack"))));
    const QString border = hub->Style().m_borderColorText;
    m_ui->m_structureTree->setStyleSheet(
        QStringLiteral("QTreeWidget{border:1px solid %1;%2}")
            .arg(border, hub->StyleValue(QStringLiteral("/MultiView/MAIN_BKGround"))));
    m_ui->m_mapWidget->setStyleSheet(QStringLiteral("QWidget#m_mapWidget{border:1px solid %1;%2}")
                                         .arg(border, hub->StyleValue(QStringLiteral("/MultiView/MAIN_CTGround"))));
    hub->SetupPictureButton(m_ui->Minibtn, QStringLiteral("MainWig_Min_Btn"));
    hub->SetupPictureButton(m_ui->closeBtn, QStringLiteral("MainWig_Close_Btn"));
    hub->SetupPictureButton(m_ui->maxBtn, QStringLiteral("MainWig_MaxNorm_Chk"));
    if (hub->OemType() == 2)
        m_ui->TextLogoWidget->setMinimumSize(465, 40);
    const CUiStyle& style = hub->Style();
    // A size is applied only when both width and height are positive; otherwise the form's own
    // size stays.
    if (style.m_sysButtonWidth > 0 && style.m_sysButtonHeight > 0)
        m_ui->sysButton->setFixedSize(style.m_sysButtonWidth, style.m_sysButtonHeight);
    if (style.m_singleSysButtonWidth > 0 && style.m_singleSysButtonHeight > 0)
        for (CPictureButton* b : {m_ui->Minibtn, m_ui->maxBtn, m_ui->closeBtn})
            b->setFixedSize(style.m_singleSysButtonWidth, style.m_singleSysButtonHeight);
    m_ui->m_sysbtnLayout->setSpacing(style.m_sysButtonSpacing);
    m_ui->topWiget->setStyleSheet(hub->StyleValue(QStringLiteral("/MultiView/mainwidget_topWiget")));
    m_ui->statusBar->setStyleSheet(hub->StyleValue(QStringLiteral("/MultiView/mainwidget_statusBar")));
}

void CEMapDlg::LoadIcons()
{
    CAppContext* hub = CAppContext::Instance();
    m_icons.clear();
    m_icons.append(QIcon(hub->IconPath(QStringLiteral("map"))));
    m_mapIconIndex = m_icons.size() - 1;
    m_icons.append(QIcon(hub->IconPath(QStringLiteral("CameraConnected"))));
    m_cameraIconIndex = m_icons.size() - 1;
}

void CEMapDlg::LoadMapFile()
{
    if (!m_pDoc)
        m_pDoc.reset(new TiXmlDocument);
    // A file that cannot be read gives the skeleton, in memory only.
    MapFile::Load(*m_pDoc, MapFile::FilePath());
    BuildTree();
}

// Runs for the first load and for each reload. m_pMapInfo points into m_pDoc, so it is fetched
// again every time the document has been read.
void CEMapDlg::BuildTree()
{
    m_sceneIds.clear();
    TiXmlElement* imgInfo = MapFile::Section(*m_pDoc, "IMGINFO");
    m_pMapInfo = MapFile::Section(*m_pDoc, "MAPINFO");
    // The view and its connections are made once; connecting again on a reload would handle each
    // click twice.
    if (!m_pMapView) {
        m_pMapView = new CMapView(false, this);
        m_ui->m_mapLayout->addWidget(m_pMapView);
        m_pMapView->LoadMaps(m_pMapInfo, imgInfo);
        connect(m_pMapView, qOverload<void*>(&CMapView::itemClicked), this, &CEMapDlg::mapItemClicked);
        connect(m_ui->m_structureTree, &QTreeWidget::itemClicked, this,
                [this](QTreeWidgetItem* item, int) { onTreeItemClicked(item); });
    } else {
        // Map id and centre are noted before LoadMaps replaces the contents, then restored
        // afterwards. 0 stands for no map shown and skips the restore.
        const int shown = m_pMapView->m_pCurScene ? m_pMapView->m_pCurScene->m_mapId : 0;
        const QPoint centre = m_pMapView->m_centerPos;
        m_pMapView->LoadMaps(m_pMapInfo, imgInfo);
        m_ui->m_structureTree->clear();
        if (shown > 0)
            m_pMapView->switchMapScene(shown, QPointF(centre));
    }
    // Comes after LoadMaps, because AddSceneItem asks the view for each map's image.
    for (TiXmlElement* scene = m_pMapInfo ? m_pMapInfo->FirstChildElement("SCENE") : nullptr; scene;
         scene = scene->NextSiblingElement("SCENE"))
        AddSceneItem(scene);
}

void CEMapDlg::AddSceneItem(TiXmlElement* scene)
{
    qint64 id = 0;
    // The first scene with a given id wins; a later one with the same id is skipped, as is a scene
    // without a usable id.
    if (!MapFile::ReadNumber(scene, "id", INT_MIN, INT_MAX, &id) || m_sceneIds.contains(int(id)))
        return;
    m_sceneIds.append(int(id));
    QTreeWidgetItem* entry = new QTreeWidgetItem(m_ui->m_structureTree);
    // A scene without an image keeps a blank entry with no item data. onTreeItemClicked finds
    // neither a kind nor a parent there and does nothing.
    const TiXmlElement* image = m_pMapView->FindImage(int(id));
    if (!image)
        return;
    entry->setText(0, MapFile::Text(image, "name"));
    entry->setData(0, kIdRole, int(id));
    entry->setData(0, kKindRole, QStringLiteral("SCENE"));
    entry->setIcon(0, m_icons.value(m_mapIconIndex));
    CDataManager* store = CDataManager::Instance();
    for (TiXmlElement* child = scene->FirstChildElement(); child; child = child->NextSiblingElement()) {
        qint64 childId = 0;
        if (!MapFile::ReadNumber(child, "id", &childId))
            continue;
        const bool device = std::strcmp(child->Value(), "IDEV") == 0;
        if (!device && std::strcmp(child->Value(), "IIMG") != 0)
            continue;
        QTreeWidgetItem* item = nullptr;
        if (device) {
            DEVICE_INFO dev;
            // The range is tested before the cast to int. A device the store does not know gets no
            // entry.
            if (childId <= 0 || childId > INT_MAX || !store->CopyDevice(int(childId), dev))
                continue;
            // fromUtf8 reads up to a zero byte, so both fields are terminated by force first.
            dev.DevName[sizeof(dev.DevName) - 1] = 0;
            dev.Adress[sizeof(dev.Adress) - 1] = 0;
            qint64 channel = -1;
            MapFile::ReadNumber(child, "channel", &channel);
            // Channels count from 0 in the file and from 1 on screen: channel 3 of device "Gate"
            // reads "Gate:4", and an alarm input has the translated AlarmChannel text before the
            // 4.
            const QString number = QString::number(channel + 1);
            QString name = QString::fromUtf8(dev.DevName);
            item = new QTreeWidgetItem(entry);
            if (MapFile::DeviceKind(child) == MAP_ALARM_INPUT) {
                if (name.isEmpty())
                    name = QString::fromUtf8(dev.Adress);
                item->setText(0, QStringLiteral("%1:%2%3").arg(name, Tr("AlarmChannel"), number));
            } else {
                item->setText(0, QStringLiteral("%1:%2").arg(name, number));
            }
            item->setData(0, kIdRole, dev.ID);
            item->setIcon(0, m_icons.value(m_cameraIconIndex));
        } else {
            item = new QTreeWidgetItem(entry);
            // A sub-map without an image stays in the tree without text or id. It still gets its
            // kind and position below, so a click can centre on it.
            if (childId >= INT_MIN && childId <= INT_MAX) {
                if (const TiXmlElement* linked = m_pMapView->FindImage(int(childId))) {
                    item->setText(0, MapFile::Text(linked, "name"));
                    item->setData(0, kIdRole, int(childId));
                    item->setIcon(0, m_icons.value(m_mapIconIndex));
                }
            }
        }
        item->setData(0, kKindRole, QString::fromUtf8(child->Value()));
        item->setData(0, kPosXRole, MapFile::Text(child, "posx"));
        item->setData(0, kPosYRole, MapFile::Text(child, "posy"));
    }
}

void CEMapDlg::onTreeItemClicked(QTreeWidgetItem* item)
{
    if (!item || !m_pMapView)
        return;
    if (item->data(0, kKindRole).toString() == QLatin1String("SCENE")) {
        m_pMapView->ShowScene(item->data(0, kIdRole).toInt());
        return;
    }
    QTreeWidgetItem* parent = item->parent();
    if (!parent)
        return;
    // The parent's map is shown first, since the position belongs to that map.
    m_pMapView->ShowScene(parent->data(0, kIdRole).toInt());
    // Whole numbers only: anything else centres on 0.
    bool okX = false, okY = false;
    // "120" gives 120, while "12.5" or a missing value fails toInt and gives 0.
    int x = item->data(0, kPosXRole).toString().toInt(&okX);
    int y = item->data(0, kPosYRole).toString().toInt(&okY);
    m_pMapView->CenterOnPoint(qreal(okX ? x : 0), qreal(okY ? y : 0));
}

void CEMapDlg::mapItemClicked(void* item)
{
    // The signal carries a bare void*, so the cast is right only if the view sends the address of
    // a CMapLabelItem. Points other than sub-maps are ignored here.
    CMapLabelItem* point = static_cast<CMapLabelItem*>(item);
    if (!point || point->m_channelType != MAP_SUB_MAP)
        return;
    // After the hot point's press: showing another map swaps the scene the
    // press is still being delivered in.
    const int target = int(MapKeyId(point->m_key));
    // The target id is read before the delay, so the lambda does not depend on the hot point still
    // existing. With this as context, Qt drops the call if the window is destroyed first.
    QTimer::singleShot(0, this, [this, target] {
        if (m_pMapView)
            m_pMapView->ShowScene(target);
    });
}

void CEMapDlg::onUpdateMap() { LoadMapFile(); }

void CEMapDlg::onEmapAlarm(ulong device, int channel, int channelType, int state)
{
    if (m_pMapView)
        m_pMapView->on_emapAlarm(device, channel, channelType, state);
}

void CEMapDlg::EmitEmapAlarm(ulong device, int channel, int channelType, int state)
{
    emit sig_emapAlarm(device, channel, channelType, state);
}

// Type -1 is neither an alarm input (0) nor a video channel (1), which marks the message as meant
// for the whole device.
void CEMapDlg::ClearDeviceAlarm(ulong device, int) { emit sig_emapAlarm(device, 0, -1, 0); }

// Deletes device entries at or below entry and returns true if one went. A device other than 0
// removes the entries with that id; 0 removes those whose device the store no longer knows. A
// device entry passed in directly may be deleted, so its pointer must not be used after true.
bool CEMapDlg::RemoveDeviceItems(QTreeWidgetItem* entry, long device)
{
    if (!entry)
        return false;
    const QString kind = entry->data(0, kKindRole).toString();
    if (kind == QLatin1String("SCENE")) {
        bool removed = false;
        // The index moves on only when nothing was removed, because a deletion slides the next
        // child into the same place. With ids 7, 7, 9 and device 7, i stays 0 for both deletions
        // and then steps past 9.
        for (int i = 0; i < entry->childCount();) {
            if (RemoveDeviceItems(entry->child(i), device))
                removed = true;
            else
                ++i;
        }
        return removed;
    }
    if (kind != QLatin1String("IDEV"))
        return false;
    const int id = entry->data(0, kIdRole).toInt();
    bool gone = false;
    if (device != 0) {
        gone = id == device;
    } else {
        DEVICE_INFO dev;
        gone = !CDataManager::Instance()->CopyDevice(id, dev);
    }
    if (gone)
        delete entry;
    return gone;
}

void CEMapDlg::slot_DelDevice(long device, long)
{
    bool removed = false;
    // The call stands before || so that it runs for each map; with removed first, short-circuiting
    // would skip the maps after the first hit.
    for (int i = 0; i < m_ui->m_structureTree->topLevelItemCount(); ++i)
        removed = RemoveDeviceItems(m_ui->m_structureTree->topLevelItem(i), device) || removed;
    if (removed && m_pMapView)
        m_pMapView->RefreshCurrentScene();
}

// The group id is not used. Each device entry is checked against the store, so the group's devices
// must already be gone from it when this runs.
void CEMapDlg::slot_DelGroupOrg(long)
{
    for (int i = 0; i < m_ui->m_structureTree->topLevelItemCount(); ++i)
        RemoveDeviceItems(m_ui->m_structureTree->topLevelItem(i), 0);
}

bool CEMapDlg::eventFilter(QObject* watched, QEvent* event)
{
    // Keeps the button block one pixel from the right edge: a bar 1000 wide and a block 120 wide
    // give x = 879. The event is still passed on to the base class.
    if (watched == m_ui->m_topWidget && event->type() == QEvent::Resize)
        m_ui->sysButton->move(m_ui->m_topWidget->width() - m_ui->sysButton->width() - 1, 0);
    return QDialog::eventFilter(watched, event);
}

void CEMapDlg::showEvent(QShowEvent* event) { QDialog::showEvent(event); }

// No connect call names the on_ slots: setupUi joins them by object name and signal, so renaming a
// slot or its button breaks the link without a compile error.
void CEMapDlg::on_Minibtn_clicked() { showMinimized(); }

void CEMapDlg::on_maxBtn_clicked(bool checked)
{
    if (checked) {
        // The window is enlarged by setting its geometry, not through Qt's maximized state, so the
        // old rectangle has to be saved before setGeometry for the way back.
        m_normalGeometry = geometry();
        if (QScreen* screen = QGuiApplication::primaryScreen())
            setGeometry(screen->availableGeometry());
    } else {
        setGeometry(m_normalGeometry);
    }
}

// Hiding keeps the document, tree and view, so alarms and map updates still reach them while the
// window is closed.
void CEMapDlg::on_closeBtn_clicked() { hide(); }
