/*
 * Shows one user's record with a table of assigned devices, and writes both back to the user's
 * files. The device file supplies only ids; the data store supplies the records shown, which are
 * held in a map that mirrors the table rows. Checks and unchecks change that map, and the two save
 * methods merge it with what the files already list. A record must be set and the view updated
 * before saving, because the folder comes from the record's user name and the devices from the
 * map.
 */
#include "pages/settings/UserInfoWidget.h"

#include "ui_UserInfoWidget.h"

#include "core/AppContext.h"
#include "core/DataManager.h"
#include "core/Tr.h"
#include "core/UserFolder.h"
#include "core/XMLDeviceInfo.h"
#include "pages/live/DeviceTreeData.h"
#include "pages/shell/PageWiring.h"
#include "platform/FileAccess.h"
#include "widgets/ElasticWnd.h"
#include "widgets/PlainText.h"

#include <QDir>
#include <QHeaderView>
#include <QPixmap>

#include <map>

namespace {

// Reads a fixed-size char field as UTF-8. strnlen stops at the field's end, so text that fills the
// field without a terminating zero is not read past it.
QString FieldText(const char* field, size_t size)
{
    return QString::fromUtf8(field, int(strnlen(field, size)));
}

// The index is the bit number in the user's power value, so the order here must not change.
const char* const kRightNames[8] = {"User.MonitorPlan", "User.Playback",      "User.PTZCtrl",     "User.BackUp",
                                    "User.Device Manage", "User.Decode Manage", "User.Alarm Link", "User.E-map"};

} // namespace

QString UserRightsText(int32_t power)
{
    // The names of the rights held, one blank between two and none before
    // the first, whichever right comes first.
    QStringList names;
    // Bits above 7 are ignored. A power of 5 (binary 101) gives the texts of entries 0 and 2,
    // joined by one blank; 0 gives an empty string.
    for (int bit = 0; bit < 8; ++bit)
        if ((uint32_t(power) >> bit) & 1u)
            names << Tr(kRightNames[bit]);
    return names.join(QLatin1Char(' '));
}

QPixmap UserPicture(const QString& path, const QSize& size)
{
    if (path.isEmpty())
        return QPixmap();
    QPixmap picture(path);
    if (picture.isNull())
        return QPixmap();
    return picture.scaled(size, Qt::IgnoreAspectRatio, Qt::FastTransformation);
}

// The card starts with a device model of its own, so m_deviceXml can be used without a null check;
// ShareDeviceFile keeps that true by ignoring a null pointer.
CUserInfoWidget::CUserInfoWidget(bool alwaysExpanded, QWidget* parent)
    : QFrame(parent), m_deviceXml(std::make_shared<XMLDeviceInfo>()), m_ui(new Ui::CUserInfoWidget)
{
    m_ui->setupUi(this);
    QTableWidget* table = m_ui->m_tableDevice;
    table->setColumnCount(4);
    table->setColumnWidth(0, 100);
    table->setColumnWidth(1, 250);
    table->setColumnWidth(2, 250);
    table->setSelectionBehavior(QAbstractItemView::SelectRows);
    table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table->setAlternatingRowColors(true);
    table->verticalHeader()->setDefaultSectionSize(22);

    CAppContext* hub = CAppContext::Instance();
    setStyleSheet(QStringLiteral("QWidget#CUserInfoWidget{border:1px solid %1;border-radius:6px;%2}"
                                 "QWidget#m_baseInfoWidget, QWidget#m_baseInfoWidget QLabel{background:transparent;}")
                      .arg(hub->Style().m_borderColorText, hub->StyleValue(QStringLiteral("/MultiView/SUB_BKGround"))));
    InitTexts();
    // The port column stretches over the room the card leaves it. Its own
    // width is what its header needs, not the header's default: stretched,
    // the column never gets narrower than its own width, so a card with
    // room for "Port" beside the three fixed columns shows it whole instead
    // of running it past the card's edge.
    QHeaderView* header = table->horizontalHeader();
    table->setColumnWidth(3, header->sectionSizeHint(3));
    header->setStretchLastSection(true);

    // Both widgets leave the form's layout before the folding panel takes them as title and
    // content; the panel then takes their place in the same layout.
    m_ui->verticalLayout->removeWidget(m_ui->m_baseInfoWidget);
    m_ui->verticalLayout->removeWidget(table);
    m_elasticWnd = new CElasticWnd(this);
    m_elasticWnd->SetTitleWidget(m_ui->m_baseInfoWidget, false);
    m_elasticWnd->SetContentWidget(table);
    m_elasticWnd->setSpacing(6);
    m_elasticWnd->setMargin(0);
    m_elasticWnd->Expand(false);
    m_elasticWnd->SetAlwaysExpanded(alwaysExpanded);
    m_ui->verticalLayout->addWidget(m_elasticWnd);
    connect(m_elasticWnd, &CElasticWnd::sig_activeWidget, this, &CUserInfoWidget::slot_activeWidget);
}

CUserInfoWidget::~CUserInfoWidget() = default;

void CUserInfoWidget::InitTexts()
{
    m_ui->m_tableDevice->setHorizontalHeaderLabels(
        {Tr("User.DeviceID"), Tr("User.Device Name"), Tr("User.Device Ip"), Tr("User.Device Port")});
    m_ui->m_lbUserName1->setText(Tr("User.UserName"));
    m_ui->m_lbNameType1->setText(Tr("User.Type"));
    m_ui->m_lbPower1->setText(Tr("User.Powers"));
    m_ui->m_lbPhone1->setText(Tr("User.Phone"));
}

bool CUserInfoWidget::eventFilter(QObject* watched, QEvent* event)
{
    return QFrame::eventFilter(watched, event);
}

QTableWidget* CUserInfoWidget::DeviceTable() const
{
    return m_ui->m_tableDevice;
}

QString CUserInfoWidget::UserRootFolder()
{
    // cleanPath resolves the ".." in the text alone: a program folder "/opt/app" gives
    // "/opt/User".
    return QDir::cleanPath(CDataManager::Instance()->ProgramFolder() + QStringLiteral("/../User"));
}

QString CUserInfoWidget::UserFolderPath() const
{
    return UserFolder::Resolve(UserRootFolder(), FieldText(m_userInfo.UserName, sizeof(m_userInfo.UserName)));
}

bool CUserInfoWidget::IsAdministrator() const
{
    // Case does not matter, so "Admin" counts as the administrator too. Both save methods rely on
    // this to leave the administrator's device lists alone.
    return FieldText(m_userInfo.UserName, sizeof(m_userInfo.UserName)).compare(QLatin1String("admin"), Qt::CaseInsensitive)
           == 0;
}

void CUserInfoWidget::SetUserInfo(const CUserInfoXml& record)
{
    m_userInfo.CopyFrom(&record);
}

void CUserInfoWidget::UpdateView()
{
    // Map and rows are emptied together, since AddDevice skips an id the map still holds and its
    // row would be missing. Devices added to the card but not yet in the device model are dropped
    // here.
    m_deviceMap.clear();
    m_ui->m_tableDevice->setRowCount(0);
    m_ui->m_lbUserName->setText(OneLineText(FieldText(m_userInfo.UserName, sizeof(m_userInfo.UserName))));
    m_ui->m_lbPhone->setText(FieldText(m_userInfo.UserPhone, sizeof(m_userInfo.UserPhone)));
    m_ui->m_lbPicture->setPixmap(UserPicture(FieldText(m_userInfo.PicturePath, sizeof(m_userInfo.PicturePath)),
                                             m_ui->m_lbPicture->size()));
    m_ui->m_lbNameType->setText(Tr(m_userInfo.UserType == USER_TYPE_MANAGER ? "User.System manager" : "User.Normal user"));
    m_ui->m_lbPower->setText(UserRightsText(m_userInfo.UserPower));

    std::vector<int> ids;
    DEVICE_INFO dev;
    for (int r = m_deviceXml->FirstDevice(dev); r == 0; r = m_deviceXml->NextDevice(dev))
        ids.push_back(dev.ID);
    CDataManager* store = CDataManager::Instance();
    for (int id : ids) {
        DEVICE_INFO record;
        // Name and address come from the data store, not from the user's file. An id the store
        // does not hold gets no row.
        if (store->CopyDevice(id, record))
            AddDevice(record);
    }
}

int CUserInfoWidget::LoadDeviceFile(const QString& path)
{
    const int result = m_deviceXml->Load(path.toUtf8());
    // The view is refreshed after a failed load as well, so the table always matches what the
    // model now holds.
    UpdateView();
    return result;
}

void CUserInfoWidget::ShareDeviceFile(const std::shared_ptr<XMLDeviceInfo>& other)
{
    // From here on both cards use one object: a device list changed by one card's save is what the
    // other reads at its next UpdateView.
    if (other)
        m_deviceXml = other;
    UpdateView();
}

void CUserInfoWidget::AddDevice(const DEVICE_INFO& record)
{
    const long id = record.ID;
    // One row per id: a second call with the same id changes nothing, and the first record stays.
    if (m_deviceMap.contains(id))
        return;
    m_deviceMap.insert(id, record);
    QTableWidget* table = m_ui->m_tableDevice;
    const int row = table->rowCount();
    table->insertRow(row);
    // RemoveDevice finds the row by the id text in column 0, so that column must keep the plain
    // number.
    table->setItem(row, 0, new QTableWidgetItem(QString::number(record.ID)));
    table->setItem(row, 1, new QTableWidgetItem(DeviceTreeData::DeviceText(record)));
    table->setItem(row, 2, new QTableWidgetItem(FieldText(record.Adress, sizeof(record.Adress))));
    table->setItem(row, 3, new QTableWidgetItem(QString::number(record.Port)));
}

void CUserInfoWidget::RemoveDevice(long deviceId)
{
    QTableWidget* table = m_ui->m_tableDevice;
    for (int row = 0; row < table->rowCount(); ++row) {
        QTableWidgetItem* cell = table->item(row, 0);
        if (!cell || cell->text().toLong() != deviceId)
            continue;
        m_deviceMap.remove(deviceId);
        table->removeRow(row);
        // Ids are unique in the table, so the search ends at the first hit; going on would also
        // skip the row that moved up into the removed one's place.
        return;
    }
}

void CUserInfoWidget::slot_SingleDevice(long deviceId, bool removed)
{
    if (removed) {
        // The record's own list has to lose the entry too, because SaveUserInfo carries entries of
        // unresolved devices over from it. Adding needs no such step: the save builds new entries
        // from the map.
        m_userInfo.RemoveDevice(uint32_t(deviceId));
        RemoveDevice(deviceId);
        return;
    }
    DEVICE_INFO record;
    if (CDataManager::Instance()->CopyDevice(int(deviceId), record))
        AddDevice(record);
}

int CUserInfoWidget::SaveUserInfo(MadeFolders* made)
{
    const QString folder = UserFolderPath();
    if (folder.isEmpty())
        return XML_NO_PATH;
    MadeFolders own;
    // Without a caller's MadeFolders a local one does the work, and nobody is told which folders
    // were made.
    if (!(made ? made : &own)->Make(folder))
        return XML_FILE_ERROR;
    if (!IsAdministrator()) {
        // The list of userinfo.xml follows the devices the user has, one
        // entry a device (several devices may share an address), by id; an
        // entry of a device this login could not know stays as it was, and so
        // does the entry of a device the catalogue keeps as a stand-in (no
        // address): its name and address are the device's own, not the
        // stand-in's.
        std::map<uint32_t, UserDeviceInfo> devices;
        CDataManager* store = CDataManager::Instance();
        UserDeviceInfo listed;
        // First pass: picks the old entries to keep unchanged. emplace does not overwrite, so of
        // two entries with the same id the first wins.
        for (int r = m_userInfo.FirstDevice(&listed); r == 0; r = m_userInfo.NextDevice(&listed)) {
            const auto held = m_deviceMap.constFind(long(listed.ID));
            if (store->StandingOf(listed.ID) == DeviceStanding::Unresolved
                || (held != m_deviceMap.constEnd() && !held->HasAddress()))
                devices.emplace(listed.ID, listed);
        }
        for (const DEVICE_INFO& d : m_deviceMap) {
            // A device without an address is skipped only if its old entry was kept. If it was not
            // listed before, it is written with what its record has, so that the assignment is not
            // lost.
            if (!d.HasAddress() && devices.count(uint32_t(d.ID)))
                continue;
            UserDeviceInfo u;
            u.ID = uint32_t(d.ID);
            XmlHelpers::CopyText(u.DeviceName, d.DevName);
            XmlHelpers::CopyText(u.DeviceIP, d.Adress);
            u.DevicePort = d.Port;
            u.DeviceType = d.DevType;
            devices[u.ID] = u;
        }
        std::vector<UserDeviceInfo> list;
        // std::map runs in ascending key order, so the list comes out sorted by id.
        for (const auto& entry : devices)
            list.push_back(entry.second);
        m_userInfo.SetDevicesById(list);
    }
    return m_userInfo.Save((folder + QStringLiteral("/userinfo.xml")).toUtf8().constData());
}

int CUserInfoWidget::SaveDeviceFile(bool newPath)
{
    // The administrator's data.xml is the catalogue of every device.
    if (IsAdministrator())
        return XML_OK;
    if (newPath) {
        const QString folder = UserFolderPath();
        if (folder.isEmpty())
            return XML_NO_PATH;
        m_deviceXml->SetPath((folder + QStringLiteral("/data.xml")).toUtf8());
    }
    // A model with content is saved even when no device is assigned; that is how unchecking the
    // last device reaches the file.
    if (m_deviceMap.isEmpty() && !m_deviceXml->HasContent())
        return XML_OK;
    // Only the device elements change; groups, video groups, the next id of
    // the file and the elements of devices this login could not know stay.
    std::vector<int> listed;
    DEVICE_INFO dev;
    // The ids are collected first, so that no element is removed while FirstDevice and NextDevice
    // are still walking the list.
    for (int r = m_deviceXml->FirstDevice(dev); r == 0; r = m_deviceXml->NextDevice(dev))
        listed.push_back(dev.ID);
    CDataManager* store = CDataManager::Instance();
    for (int id : listed)
        if (store->StandingOf(id) != DeviceStanding::Unresolved)
            m_deviceXml->RemoveDevice(id);
    for (const DEVICE_INFO& d : m_deviceMap) {
        // AddDevice gets a copy, so the card's own record stays as it is.
        DEVICE_INFO copy(d);
        m_deviceXml->AddDevice(copy);
    }
    return m_deviceXml->Save();
}

void CUserInfoWidget::SetPage(QObject* page)
{
    // Setting the same page again must not connect a second time, or one click would reach its
    // slot twice.
    if (page == m_ownerPage)
        return;
    m_ownerPage = page;
    if (page)
        PageWiring::Connect(this, "sig_activeWidger(CUserInfoWidget*)", page, "slot_activeWidger(CUserInfoWidget*)");
}

void CUserInfoWidget::Expand(bool expand)
{
    m_elasticWnd->Expand(expand);
}

void CUserInfoWidget::slot_activeWidget()
{
    // Passes the panel's click on with the card itself, so that a page with several cards knows
    // which one was clicked.
    emit sig_activeWidger(this);
}
