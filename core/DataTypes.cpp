/*
 * Words the XML stores' result codes and implements copying, resetting, text filling and reference
 * counting of device records. The copy constructor, assignment operator and Clear all go through
 * Assign. The count stays with its own object, so copying leaves both counts alone.
 */
#include "core/DataTypes.h"

#include <QtGlobal>
#include <cstring>

QString XmlResultText(int result)
{
    switch (result) {
    case XML_OK: return QStringLiteral("read whole");
    case XML_NO_PATH: return QStringLiteral("no file is named");
    case XML_FILE_ERROR: return QStringLiteral("the file is missing, cannot be opened or is not readable XML");
    case XML_NO_ROOT: return QStringLiteral("the file does not hold what a file of its kind holds");
    case XML_MISSING_NODE: return QStringLiteral("an entry lacks a part it must have");
    case XML_MISSING_NUMBER: return QStringLiteral("an entry lacks a number it must have");
    case XML_MISSING_TEXT: return QStringLiteral("an entry lacks a text it must have");
    default: return QStringLiteral("failed (code %1)").arg(result);
    }
}

int DEVICE_INFO::Release()
{
    // fetch_sub returns the old value, hence the extra - 1. Once this yields 0 the record is gone,
    // and only the local count may still be used.
    const int count = m_refCount.fetch_sub(1, std::memory_order_acq_rel) - 1;
    if (count == 0) {
        delete this;
    } else if (count < 0) {
        // A release without a reference: never free a record twice.
        qWarning("DEVICE_INFO %d released without a reference (%d)", ID, count);
    }
    return count;
}

// A field added to the struct must be added here too, or copies silently keep their old or default
// value.
void DEVICE_INFO::Assign(const DEVICE_INFO& o)
{
    ID = o.ID;
    std::memcpy(DevName, o.DevName, sizeof(DevName));
    std::memcpy(Adress, o.Adress, sizeof(Adress));
    std::memcpy(UserName, o.UserName, sizeof(UserName));
    std::memcpy(PassWord, o.PassWord, sizeof(PassWord));
    std::memcpy(MAC, o.MAC, sizeof(MAC));
    TotalChannel = o.TotalChannel;
    AlarmChannel = o.AlarmChannel;
    AlarmOutChannel = o.AlarmOutChannel;
    AudioChannel = o.AudioChannel;
    DigitChannel = o.DigitChannel;
    SubType = o.SubType;
    LoginHandle = o.LoginHandle;
    ConfigHandle = o.ConfigHandle;
    Port = o.Port;
    OrgID = o.OrgID;
    TreeItem = o.TreeItem;
    DevType = o.DevType;
    DevFac = o.DevFac;
    bIp = o.bIp;
    LoginFlag = o.LoginFlag;
    LoginWord = o.LoginWord;
}

bool DEVICE_INFO::HasAddress() const
{
    return (bIp == 2 ? MAC[0] : Adress[0]) != '\0';
}

void DEVICE_INFO::Clear()
{
    Assign(DEVICE_INFO());
    // Assign skips the count, so it is reset separately.
    m_refCount.store(0, std::memory_order_relaxed);
}

void DEVICE_INFO::SetText(char* field, size_t width, const char* text)
{
    if (width == 0)
        return;
    size_t n = text ? std::strlen(text) : 0;
    if (n >= width) {
        // With width 4, the bytes 61 62 C3 A9 give n = 3; A9 is a continuation byte, so n drops to
        // 2 and C3 goes too.
        n = width - 1;
        // Never leave half of a UTF-8 sequence at the end.
        while (n > 0 && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80)
            --n;
    }
    if (n)
        std::memcpy(field, text, n);
    // n is below width here, so at least one zero ends the text and no older bytes remain.
    std::memset(field + n, 0, width - n);
}
