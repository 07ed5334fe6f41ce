#pragma once
// Small pieces the device page and its dialogs share: texts of keys, the
// display texts of device kinds and makers, group look-ups, the byte limit of
// inputs whose text goes into fixed record fields, the global settings the
// pages read, the run of a modal dialog and the prompt through the ports.
// GUI thread.

#include <QString>
#include <QValidator>

#include "core/DataTypes.h"
#include "pages/devices/DevicePagePorts.h"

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

// Lets an input take at most `bytes` bytes of UTF-8 (the field's width less
// its terminating zero); typing more is refused, a paste is cut to the
// field's length, and either says so in a tool tip at the field.
class Utf8LimitValidator : public QValidator
{
public:
    Utf8LimitValidator(int bytes, QObject* parent) : QValidator(parent), m_bytes(bytes) {}
    State validate(QString& input, int& pos) const override;
    void fixup(QString& input) const override;
    int Bytes() const { return m_bytes; }

private:
    int m_bytes;
};
void LimitUtf8(QLineEdit* edit, int bytes);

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
