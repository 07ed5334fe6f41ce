#include "pages/devices/DevicePageCommon.h"

#include "adapters/common/NetAddress.h"
#include "core/AppContext.h"
#include "core/DataManager.h"
#include "core/Tr.h"
#include "pages/shell/InstalledPorts.h"
#include "widgets/FieldNote.h"
#include "widgets/PictureButton.h"

#include <QComboBox>
#include <QDialog>
#include <QDir>
#include <QFileInfo>
#include <QLineEdit>
#include <QSettings>
#include <QStringList>

#include <cstring>

namespace DevicePage {

namespace {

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
    combo->addItem(FieldText(org.OrgName), QVariant(qint64(org.ID)));
    for (int32_t child : org.ChildList)
        if (child != groupId)
            FillGroupCombo(combo, child, depth + 1);
}

namespace {

// The bytes one character (a UTF-16 unit, or a pair's two) takes.
int CharSize(const QString& text, int at, int units, FieldCoding coding)
{
    if (coding == FieldCoding::Latin1)
        return 1;
    if (units == 2)
        return 4;
    const ushort u = text.at(at).unicode();
    return u < 0x80 ? 1 : u < 0x800 ? 2 : 3;
}

// The UTF-16 units of the character that ends before `end`: 2 for a whole
// pair, else 1.
int UnitsBefore(const QString& text, int end)
{
    return end >= 2 && text.at(end - 1).isLowSurrogate() && text.at(end - 2).isHighSurrogate() ? 2 : 1;
}

// Says at the field what it did not take, while it is shown: a note beside
// it, wrapped, that covers none of its window's buttons and takes no click.
void SayAtField(QLineEdit* edit, const QString& text)
{
    if (edit->isVisible())
        CFieldNote::Show(edit, text);
}

} // namespace

int CodedSize(const QString& text, FieldCoding coding)
{
    if (coding == FieldCoding::Latin1)
        return text.size();
    return text.toUtf8().size();
}

QString FitText(const QString& text, int bytes, FieldCoding coding)
{
    int size = 0;
    int end = 0;
    while (end < text.size()) {
        const int units = text.at(end).isHighSurrogate() && end + 1 < text.size() && text.at(end + 1).isLowSurrogate()
                              ? 2 : 1;
        const int next = CharSize(text, end, units, coding);
        if (size + next > bytes)
            break;
        size += next;
        end += units;
    }
    return text.left(end);
}

QValidator::State FieldLimitValidator::validate(QString& input, int& pos) const
{
    if (m_coding == FieldCoding::Latin1) {
        m_foreign = false;
        for (QChar c : input)
            if (c.unicode() > 0xFF)
                m_foreign = true;
        if (m_foreign)
            return Invalid;
    }
    pos = qBound(0, pos, input.size());
    // A paste cut by the field's length in characters may end in the first
    // half of a pair: that half is no character and is dropped (the cut has
    // been said already).
    if (pos > 0 && input.at(pos - 1).isHighSurrogate() && (pos == input.size() || !input.at(pos).isLowSurrogate())) {
        input.remove(pos - 1, 1);
        --pos;
    }
    int size = CodedSize(input, m_coding);
    if (size <= m_bytes)
        return Acceptable;
    // What was typed or pasted last stands before the cursor: it gives up
    // whole characters from its end until the text fits.
    while (pos > 0 && size > m_bytes) {
        const int units = UnitsBefore(input, pos);
        size -= CharSize(input, pos - units, units, m_coding);
        input.remove(pos - units, units);
        pos -= units;
    }
    if (size > m_bytes) {
        input = FitText(input, m_bytes, m_coding);
        pos = qMin(pos, input.size());
    }
    m_cut = true;
    return Acceptable;
}

void FieldLimitValidator::fixup(QString& input) const
{
    // Keeps whole characters from the start while they fit.
    if (CodedSize(input, m_coding) > m_bytes)
        input = FitText(input, m_bytes, m_coding);
}

bool FieldLimitValidator::TakeForeignRefusal() const
{
    const bool foreign = m_foreign;
    m_foreign = false;
    return foreign;
}

bool FieldLimitValidator::TakeCut() const
{
    const bool cut = m_cut;
    m_cut = false;
    return cut;
}

void LimitField(QLineEdit* edit, int bytes, FieldCoding coding)
{
    if (!edit)
        return;
    // No more characters than the field has bytes (a character takes one at
    // least), and no more bytes of the coding than it has.
    edit->setMaxLength(qMin(edit->maxLength(), bytes));
    auto* validator = new FieldLimitValidator(bytes, coding, edit);
    edit->setValidator(validator);
    const auto bytesText = [validator] {
        return validator->Coding() == FieldCoding::Latin1
                   ? Tr("Dev.The field holds at most %1 characters").arg(validator->Bytes())
                   : Tr("Dev.The field holds at most %1 bytes").arg(validator->Bytes());
    };
    // Refused by the field: a character Latin-1 lacks, or more characters
    // than the field's length, which names the limit when it is the tighter
    // one (16 characters of a name fit its 63 bytes whatever they are).
    QObject::connect(edit, &QLineEdit::inputRejected, edit, [edit, validator, bytesText] {
        if (validator->TakeForeignRefusal())
            SayAtField(edit, Tr("Dev.The field takes Latin-1 characters only"));
        else if (edit->maxLength() < validator->Bytes())
            SayAtField(edit, Tr("Dev.The field holds at most %1 characters").arg(edit->maxLength()));
        else
            SayAtField(edit, bytesText());
    });
    // Cut by the validator to the record's bytes.
    QObject::connect(edit, &QLineEdit::textChanged, edit, [edit, validator, bytesText] {
        if (validator->TakeCut())
            SayAtField(edit, bytesText());
    });
}

bool ParseIpv4(const QString& text, uint32_t& value)
{
    // A character beyond Latin-1 becomes '?', which no address holds.
    const QByteArray bytes = text.toLatin1();
    return netaddr::ParseIpv4(bytes.constData(), size_t(bytes.size()), value);
}

bool ParseDeviceIpv4(const QString& text, uint32_t& value)
{
    uint32_t v = 0;
    if (!ParseIpv4(text, v) || !netaddr::IsHost(v))
        return false;
    value = v;
    return true;
}

QString Ipv4Text(uint32_t value)
{
    return QString::fromStdString(netaddr::Ipv4Text(value));
}

QString GlobalSetting(const QString& key, const QString& fallback)
{
    QDir dir(CDataManager::Instance()->ProgramFolder());
    if (!dir.cd(QStringLiteral("../User")))
        return fallback;
    const QString path = dir.absoluteFilePath(QStringLiteral("Config.ini"));
    if (!QFileInfo(path).isFile())
        return fallback;
    QSettings ini(path, QSettings::IniFormat);
    ini.setIniCodec("UTF-8");
    const QVariant v = ini.value(key);
    return v.isValid() ? v.toString() : fallback;
}

bool GlobalFlag(const QString& key)
{
    const QString v = GlobalSetting(key).trimmed().toLower();
    return v == QLatin1String("1") || v == QLatin1String("true");
}

QString MakerDefaultPassword(int maker)
{
    const char* factory = nullptr;
    switch (maker) {
    case 3: case 6: case 7: case 14: factory = "pelxo"; break;
    case 4: factory = "80736"; break;
    default: return QString();
    }
    return GlobalSetting(QStringLiteral("DevicePassword/Maker%1").arg(maker), QString::fromLatin1(factory));
}

int RunDialog(const DevicePagePorts& ports, QDialog* dialog)
{
    if (!dialog)
        return 0;
    return ports.runDialog ? ports.runDialog(dialog) : dialog->exec();
}

int Ask(const DevicePagePorts& ports, const char* textKey, const char* titleKey, bool okOnly)
{
    return ports.ask ? ports.ask(Tr(textKey), Tr(titleKey), okOnly, 0) : 0;
}

void StyleOperateButton(CPictureButton* button, const QString& text, bool smallDialogButton)
{
    if (!button)
        return;
    button->setText(text);
    CAppContext::Instance()->SetupPictureButton(button, QStringLiteral("UIInside_Operate_Chk"));
    if (smallDialogButton)
        button->setFixedSize(80, 24);
}

} // namespace DevicePage
