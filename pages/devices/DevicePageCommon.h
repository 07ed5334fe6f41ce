#pragma once
// Small pieces the device page and its dialogs share: texts of keys, the
// display texts of device kinds and makers, group look-ups, the byte limit of
// inputs whose text goes into fixed record fields, the global settings the
// pages read, the run of a modal dialog and the prompt through the ports.
// GUI thread.

#include <QString>

#include "adapters/common/NetAddress.h"
#include "core/DataTypes.h"
#include "pages/devices/DevicePagePorts.h"
#include "widgets/FieldLimit.h"

class CPictureButton;
class QComboBox;
class QDialog;
class QLineEdit;

namespace DevicePage {

// The maker number that stands for every maker in the device pages.
constexpr int kAllMakers = 15;

// "Dev.DVR", "Dev.IPC", "Dev.IPC6000", "Dev.NVR", "Dev.HVR" for 1..5, any
// other kind "Dev.DVR"; translated.
QString DeviceTypeText(int devType);
// The translated display text of a maker record, "Dev.Ravn" translated when
// the store has none.
QString MakerText(int maker);

// The group's name (UTF-8 of OrgName), empty when the store has no such group.
QString GroupName(int groupId, bool* found = nullptr);
// A record's fixed text as a QString (up to its first zero or the end).
template <size_t N> QString FieldText(const char (&field)[N])
{
    return QString::fromUtf8(field, int(strnlen(field, N)));
}

// Appends the group and every group below it, each before its children,
// the group id as item data (64-bit); a group the store does not know adds
// nothing. Depth is bounded (a damaged catalogue may loop).
void FillGroupCombo(QComboBox* combo, int groupId, int depth = 0);

// The byte limit of inputs whose text goes into fixed record fields
// (widgets/FieldLimit.h), by the names the device pages use.
using FieldLimit::CodedSize;
using FieldLimit::FieldCoding;
using FieldLimit::FieldLimitValidator;
using FieldLimit::FitText;
using FieldLimit::LimitField;
using FieldLimit::LimitLatin1;
using FieldLimit::LimitName;
using FieldLimit::LimitUtf8;

// A dotted IPv4 address: four decimal numbers 0..255 of one to three digits,
// the first number in the highest byte of `value`.
bool ParseIpv4(const QString& text, uint32_t& value);
// A dotted IPv4 address a device can be reached at: one host's
// (netaddr::IsHost: nothing of 0.0.0.0/8, no multicast group, nothing from
// 240.0.0.0).
bool ParseDeviceIpv4(const QString& text, uint32_t& value);
// What an address a device is reached at is (netaddr::ClassifyDeviceAddress,
// the one rule of every dialog that takes one): one host's IPv4 address, a
// host name, a text of digits and dots that is no host's address, or neither.
netaddr::DeviceAddress ClassifyDeviceAddress(const QString& text);
// The dotted text of an address (ParseIpv4's value).
QString Ipv4Text(uint32_t value);
// The form in which an address is stored and sent (netaddr::PlainAddress):
// a dotted IPv4 address with each number in decimal without leading zeros,
// any other text as it stands.
QString PlainAddress(const QString& text);

// A value of the global "../User/Config.ini" beside the program folder.
QString GlobalSetting(const QString& key, const QString& fallback = QString());
bool GlobalFlag(const QString& key);

// The factory password of a maker's devices: "DevicePassword/Maker<n>" of
// the global Config.ini, the usual factory value when it is not set. Empty
// for makers that have none.
QString MakerDefaultPassword(int maker);

// Runs a filled dialog through the ports' hook (exec() without one).
int RunDialog(const DevicePagePorts& ports, QDialog* dialog);
// Prompts through the ports: translated text and title.
int Ask(const DevicePagePorts& ports, const char* textKey, const char* titleKey, bool okOnly);

// The look of the operation buttons of the device pages.
void StyleOperateButton(CPictureButton* button, const QString& text, bool smallDialogButton);

} // namespace DevicePage
