/*
 * Shared helpers that turn stored records, typed text and settings into what the device dialogs
 * show or save. Group and maker texts come from the data store, addresses go through the netaddr
 * rules, and settings are read from the file anew on each call. WithDefaults fills empty ports
 * with operations on the store alone, or with stubs that do nothing.
 */
#include "pages/devices/DevicePageCommon.h"

#include "adapters/common/NetAddress.h"
#include "core/AppContext.h"
#include "core/DataManager.h"
#include "core/Tr.h"
#include "pages/shell/InstalledPorts.h"
#include "widgets/PictureButton.h"
#include "widgets/PlainText.h"

#include <QComboBox>
#include <QDialog>
#include <QDir>
#include <QFileInfo>
#include <QSettings>
#include <QStringList>

#include <cstring>

namespace DevicePage {

namespace {

// The starting group has depth 0, so at most 65 levels are listed before the recursion stops.
constexpr int kMaxGroupDepth = 64;

} // namespace

void InstallPorts(const DevicePagePorts& ports)
{
    ::InstalledPorts<DevicePagePorts>::Install(ports);
}

DevicePagePorts InstalledPorts()
{
    return ::InstalledPorts<DevicePagePorts>::Get();
}

// Works on its own copy, so the caller's ports stay as they were. The store's add calls return a
// positive value on success, which becomes the ports' 0 or -1. runMenu and runDialog stay empty
// here; RunDialog falls back to exec() itself.
DevicePagePorts WithDefaults(DevicePagePorts p)
{
    CDataManager* store = CDataManager::Instance();
    if (!p.addDevice)
        p.addDevice = [store](DEVICE_INFO dev) { return store->AddDevice(dev) > 0 ? 0 : -1; };
    if (!p.editDevice)
        p.editDevice = [store](DEVICE_INFO dev) { return store->UpdateDevice(dev.ID, dev); };
    if (!p.deleteDevice)
        p.deleteDevice = [store](DEVICE_INFO dev) { store->DeleteDevice(dev.ID); };
    if (!p.addGroup)
        p.addGroup = [store](ORG_INFO* org) {
            // A null record or a name already in use is refused before the store is changed.
            // AddGroup gets the caller's own record, not a copy, so what it writes there reaches
            // the caller.
            if (!org || store->GroupNameExists(FieldText(org->OrgName)))
                return -1;
            return store->AddGroup(*org) > 0 ? 0 : -1;
        };
    if (!p.editGroup)
        p.editGroup = [store](ORG_INFO org) { return store->UpdateGroup(org); };
    if (!p.deleteGroup)
        p.deleteGroup = [store](ORG_INFO org) { return store->RemoveGroup(org.ID, true); };
    if (!p.toast)
        p.toast = [](const QString&) {};
    if (!p.ask)
        p.ask = [](const QString&, const QString&, bool, int) { return 0; };
    if (!p.send)
        p.send = [](LogicMsg&) { return -1; };
    return p;
}

QString DeviceTypeText(int devType)
{
    static const char* const keys[] = {"Dev.DVR", "Dev.IPC", "Dev.IPC6000", "Dev.NVR", "Dev.HVR"};
    // Kinds count from 1 and the table from 0: kind 4 reads keys[3], "Dev.NVR", while 0 or 9 falls
    // back to the first entry.
    return Tr(devType >= 1 && devType <= 5 ? keys[devType - 1] : keys[0]);
}

QString MakerText(int maker)
{
    DeviceFactoryInfo info;
    if (CDataManager::Instance()->GetDeviceFactory(maker, info) == 0)
        return Tr(FieldText(info.Info));
    return Tr("Dev.Ravn");
}

QString GroupName(int groupId, bool* found)
{
    ORG_INFO org;
    const bool ok = CDataManager::Instance()->GetGroup(groupId, org) == 0;
    if (found)
        *found = ok;
    return ok ? FieldText(org.OrgName) : QString();
}

void FillGroupCombo(QComboBox* combo, int groupId, int depth)
{
    ORG_INFO org;
    if (!combo || depth > kMaxGroupDepth || CDataManager::Instance()->GetGroup(groupId, org) != 0)
        return;
    combo->addItem(OneLineText(FieldText(org.OrgName)), QVariant(qint64(org.ID)));
    // A group listed as its own child is skipped at once; a longer loop, such as A to B to A, is
    // ended only by the depth limit.
    for (int32_t child : org.ChildList)
        if (child != groupId)
            FillGroupCombo(combo, child, depth + 1);
}

bool ParseIpv4(const QString& text, uint32_t& value)
{
    // A character beyond Latin-1 becomes '?', which no address holds.
    const QByteArray bytes = text.toLatin1();
    return netaddr::ParseIpv4(bytes.constData(), size_t(bytes.size()), value);
}

bool ParseDeviceIpv4(const QString& text, uint32_t& value)
{
    // Parsed into a local first, so the caller's value stays untouched when the text is a valid
    // dotted address but not one host's.
    uint32_t v = 0;
    if (!ParseIpv4(text, v) || !netaddr::IsHost(v))
        return false;
    value = v;
    return true;
}

netaddr::DeviceAddress ClassifyDeviceAddress(const QString& text)
{
    // A character beyond Latin-1 becomes '?', which no address or name holds.
    const QByteArray bytes = text.toLatin1();
    return netaddr::ClassifyDeviceAddress(bytes.constData(), size_t(bytes.size()));
}

QString Ipv4Text(uint32_t value)
{
    return QString::fromStdString(netaddr::Ipv4Text(value));
}

QString PlainAddress(const QString& text)
{
    // By netaddr::PlainAddress's rule; a text that is no dotted address is
    // given back untouched (not through Latin-1).
    uint32_t value = 0;
    return ParseIpv4(text, value) ? Ipv4Text(value) : text;
}

QString GlobalSetting(const QString& key, const QString& fallback)
{
    QDir dir(CDataManager::Instance()->ProgramFolder());
    // cd() fails when the folder does not exist, and the fallback is then returned.
    if (!dir.cd(QStringLiteral("../User")))
        return fallback;
    const QString path = dir.absoluteFilePath(QStringLiteral("Config.ini"));
    if (!QFileInfo(path).isFile())
        return fallback;
    QSettings ini(path, QSettings::IniFormat);
    // The codec has to be set before the first value is read, or non-ASCII text would not be
    // decoded as UTF-8.
    ini.setIniCodec("UTF-8");
    const QVariant v = ini.value(key);
    // The fallback stands in for a missing key only; a key present with an empty value gives the
    // empty text.
    return v.isValid() ? v.toString() : fallback;
}

bool GlobalFlag(const QString& key)
{
    // Case and outer spaces do not count, so " TRUE " is on. A missing key reads as empty and is
    // off, as is any other word, such as "yes".
    const QString v = GlobalSetting(key).trimmed().toLower();
    return v == QLatin1String("1") || v == QLatin1String("true");
}

QString MakerDefaultPassword(int maker)
{
    const char* factory = nullptr;
    // Makers outside these cases return before the settings are read, so a Maker entry in the file
    // has no effect for them.
    switch (maker) {
    case 3: case 6: case 7: case 14: factory = "pelxo"; break;
    case 4: factory = "80736"; break;
    default: return QString();
    }
    return GlobalSetting(QStringLiteral("DevicePassword/Maker%1").arg(maker), QString::fromLatin1(factory));
}

int RunDialog(const DevicePagePorts& ports, QDialog* dialog)
{
    // 0 is also QDialog::Rejected, so a null dialog looks like a cancelled one to the caller.
    if (!dialog)
        return 0;
    return ports.runDialog ? ports.runDialog(dialog) : dialog->exec();
}

int Ask(const DevicePagePorts& ports, const char* textKey, const char* titleKey, bool okOnly)
{
    // Ports that did not pass through WithDefaults may lack the hook; the answer is then 0, the
    // same as the default's.
    return ports.ask ? ports.ask(Tr(textKey), Tr(titleKey), okOnly, 0) : 0;
}

void StyleOperateButton(CPictureButton* button, const QString& text, bool smallDialogButton)
{
    if (!button)
        return;
    button->setText(text);
    CAppContext::Instance()->SetupPictureButton(button, QStringLiteral("UIInside_Operate_Chk"));
    // The fixed size comes last, so it holds over any size set by the styling call above.
    if (smallDialogButton)
        button->setFixedSize(80, 24);
}

} // namespace DevicePage
