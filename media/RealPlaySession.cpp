/*
 * Runs the live view of one device channel by joining a device feed to a decode port that plays
 * into one or more windows. Open takes a port from the pool, attaches the first window and starts
 * the feed; LiveDataCallback then passes the data through InputData to the port. Recording,
 * snapshots, colour and zoom are requests to that same port. Closing the last window leads to
 * Release, which tears down feed and port and ends in Reset. While m_port is -1, PortObject gives
 * null and the requests that need a port are refused or ignored.
 */
#include "media/RealPlaySession.h"

#include <QDir>
#include <QFileInfo>

#include <cstring>
#include <vector>

#include "core/Conversion.h"
#include "core/DataManager.h"
#include "device/SdkManager.h"
#include "media/DecodeChannel.h"
#include "media/DecodePortPool.h"
#include "media/RenderWindow.h"
#include "platform/DebugOutput.h"

namespace {

// Player parameters of the decode password.
enum { PARAM_DECODE_MODE = 10, PARAM_DECODE_KEY = 11, DECODE_KEY_BLOCK = 1032 };

// Counts UTF-8 bytes, not characters, so a name with accented letters reaches the limit sooner
// than its length suggests. Exactly MAX_TEXT_BYTES still fits.
bool FitsMessage(const QByteArray& text)
{
    return text.size() <= CRealPlaySession::MAX_TEXT_BYTES;
}

} // namespace

CRealPlaySession::CRealPlaySession(int deviceId, int channel, const LiveSessionContext& context)
    : m_deviceId(deviceId)
    , m_channel(channel)
    , m_context(context)
{
}

CRealPlaySession::~CRealPlaySession()
{
    if (m_liveHandle != 0)
        Close(0, 0);
}

// Loads m_port once, so the range check and the lookup use the same index even if the member
// changes in between.
CDecodeSoftChannel* CRealPlaySession::PortObject() const
{
    const int index = m_port.load();
    return index >= 0 && m_context.pool ? m_context.pool->GetPort(index) : nullptr;
}

// Resolved from m_factory at each call, so it must run before Reset sets that back to 0.
CNetSdkInterface* CRealPlaySession::Adapter() const
{
    return m_context.catalogue ? m_context.catalogue->GetNetSdk(m_factory) : nullptr;
}

uint32_t CRealPlaySession::Now() const
{
    return uint32_t(m_context.nowSeconds ? m_context.nowSeconds() : 0);
}

bool CRealPlaySession::PortOpen() const
{
    CDecodeSoftChannel* port = PortObject();
    return port && port->IsOpened();
}

// Leaves the record name, folder and times alone, so they outlast a Release that ended the
// recording.
void CRealPlaySession::Reset()
{
    m_liveHandle = 0;
    m_streamType = 0;
    m_recording = false;
    m_loginHandle = 0;
    m_factory = 0;
    m_port = -1;
}

// ---- open and close ------------------------------------------------------------------------

int CRealPlaySession::Open(uint32_t window, intptr_t windowHandle, int)
{
    if (!CRenderWindow::TargetOf(window)) {
        DebugPrint("live session %d:%d: window %u is gone; nothing opened", m_deviceId, m_channel, window);
        return LIVE_ERR_CALLBACK;
    }
    int index = -1;
    if (!m_context.pool || m_context.pool->AllocPort(&index) != 0) {
        DebugPrint("live session %d:%d: no free decode port", m_deviceId, m_channel);
        return LIVE_ERR_CALLBACK;
    }
    // Set before the feed starts, because LiveDataCallback finds the port through this member and
    // data may arrive as soon as StartRealPlay is called.
    m_port = index;
    DEVICE_INFO device;
    if (!CDataManager::Instance()->CopyDevice(m_deviceId, device)) {
        m_port = -1;
        return LIVE_ERR_CALLBACK;
    }
    m_factory = device.DevFac;
    m_loginHandle = device.LoginHandle;
    CNetSdkInterface* adapter = Adapter();
    CDecodeSoftChannel* port = PortObject();
    if (!adapter || !port) {
        m_port = -1;
        return LIVE_ERR_CALLBACK;
    }

    port->AddTarget(window, windowHandle);
    int result = LIVE_ERR_CALLBACK;
    // AddTarget's outcome is read back here, since the window can vanish between the check at the
    // top and this point.
    if (!port->HasTarget(window)) {
        DebugPrint("live session %d:%d: window %u went away during the open", m_deviceId, m_channel, window);
    } else if (!port->OpenStream(0, m_factory, true)) {
        DebugPrint("live session %d:%d: the player stream of port %d does not open", m_deviceId, m_channel, index);
    } else if (!port->StartPlay(windowHandle)) {
        DebugPrint("live session %d:%d: port %d does not start playing", m_deviceId, m_channel, index);
    } else {
        int32_t error = 0;
        // The device is asked for data only once the port is open and playing. It receives this
        // object as user pointer, so the session must stay alive until StopRealPlay.
        const int32_t handle = adapter->StartRealPlay(m_loginHandle, m_channel, m_streamType, 0,
                                                      &CRealPlaySession::LiveDataCallback, this, &error);
        if (handle != 0) {
            DebugPrint("OpenVideo+++++++++++++++++++++++++++++++++++++++++++++++++ %d", handle);
            m_liveHandle = handle;
            // Marks the port as taken; Release and a failed SwitchStream undo this with 1.
            m_context.pool->SetPortFree(index, 0);
            return LIVE_OK;
        }
        // A refusal that names no error is still a failure.
        result = error != 0 ? error : LIVE_ERR_CALLBACK;
    }
    // Shared way out for every failed step above, so it also stops and closes things that may not
    // have been started.
    port->StopPlay(0, 0);
    port->CloseStream(0);
    port->RemoveAllTargets();
    m_port = -1;
    return result;
}

// The order matters: the feed stops first, EndRecord runs while the port still has its stream, and
// the port is marked free only after it has lost its targets. Reset comes last because it clears
// the handle, factory and port number the other steps use.
void CRealPlaySession::Release()
{
    CNetSdkInterface* adapter = Adapter();
    if (adapter && m_liveHandle != 0)
        adapter->StopRealPlay(m_liveHandle, m_loginHandle, m_channel);
    const int index = m_port.load();
    if (m_recording)
        EndRecord();
    if (CDecodeSoftChannel* port = PortObject()) {
        port->StopPlay(0, 0);
        port->CloseStream(0);
        port->RemoveAllTargets();
    }
    if (index >= 0 && m_context.pool)
        m_context.pool->SetPortFree(index, 1);
    Reset();
}

// Window 0 closes the whole session. Any other window is only detached, and the session goes on
// until none is left; the result is the number of windows still attached.
int CRealPlaySession::Close(uint32_t window, intptr_t windowHandle)
{
    DebugPrint("CloseVideo----------------------%d", m_liveHandle);
    if (window != 0) {
        CDecodeSoftChannel* port = PortObject();
        if (!port)
            return 0;
        const int left = port->RemoveTarget(window, windowHandle);
        if (left == 0)
            Release();
        return left;
    }
    Release();
    return 0;
}

// Replaces the feed while the port, its windows and a running recording carry on. The old feed is
// stopped before the new one is requested, so a refusal leaves nothing to fall back on and the
// session is closed as in Release.
int CRealPlaySession::SwitchStream()
{
    CNetSdkInterface* adapter = Adapter();
    if (!adapter)
        return LIVE_OK;
    if (m_liveHandle != 0)
        adapter->StopRealPlay(m_liveHandle, m_loginHandle, m_channel);
    m_liveHandle = 0;
    // The first switch goes from 0 to 1; later ones alternate between 2 and 1. Type 0 returns only
    // through Reset.
    m_streamType = m_streamType == 1 ? 2 : 1;
    int32_t error = 0;
    const int32_t handle = adapter->StartRealPlay(m_loginHandle, m_channel, m_streamType, 0,
                                                  &CRealPlaySession::LiveDataCallback, this, &error);
    if (handle != 0) {
        DebugPrint("OpenVideo+++++++++++++++++++++++++++++++++++++++++++++++++ %d", handle);
        m_liveHandle = handle;
        return LIVE_OK;
    }
    const int index = m_port.load();
    if (m_recording)
        EndRecord();
    if (CDecodeSoftChannel* port = PortObject()) {
        port->CloseStream(0);
        port->StopPlay(0, 0);
        port->RemoveAllTargets();
    }
    if (index >= 0 && m_context.pool)
        m_context.pool->SetPortFree(index, 1);
    Reset();
    return error != 0 ? error : LIVE_ERR_CALLBACK;
}

// ---- targets ---------------------------------------------------------------------------------

bool CRealPlaySession::AddTarget(uint32_t window, intptr_t windowHandle)
{
    CDecodeSoftChannel* port = PortObject();
    if (!port || !port->IsOpened())
        return false;
    port->AddTarget(window, windowHandle);
    return port->HasTarget(window);
}

// Either window may be 0 to only add or only remove. Unlike Close, taking away the last window
// here does not release the session.
void CRealPlaySession::MoveTarget(uint32_t oldWindow, uint32_t newWindow)
{
    CDecodeSoftChannel* port = PortObject();
    if (!port)
        return;
    DebugPrint("-----m_nport:%d--old:%ld new:%ld\n", m_port.load(), long(oldWindow), long(newWindow));
    if (oldWindow != 0)
        port->RemoveTarget(oldWindow, 0);
    if (newWindow != 0)
        port->AddTarget(newWindow, 0);
}

int CRealPlaySession::TargetCount() const
{
    CDecodeSoftChannel* port = PortObject();
    return port ? port->TargetCount() : 0;
}

bool CRealPlaySession::HasTarget(uint32_t window) const
{
    CDecodeSoftChannel* port = PortObject();
    return port && port->HasTarget(window);
}

// ---- data ------------------------------------------------------------------------------------

bool CRealPlaySession::InputData(int32_t, int32_t dataKind, const char* buffer, int32_t length)
{
    CDecodeSoftChannel* port = PortObject();
    if (!port)
        return true;
    return port->InputData(0, buffer, length, dataKind);
}

void CRealPlaySession::LiveDataCallback(int32_t handle, int32_t dataKind, const char* data, int32_t length,
                                        void* user)
{
    if (user)
        static_cast<CRealPlaySession*>(user)->InputData(handle, dataKind, data, length);
}

// ---- recording -------------------------------------------------------------------------------

QString CRealPlaySession::RecordName(int factory, const QString& deviceName, int channel, uint32_t time, int kind)
{
    int year, month, day, hour, minute, second;
    TimeToFields(year, month, day, hour, minute, second, time);
    return QString::asprintf("%02d_", factory) + CleanNamePart(deviceName) + QLatin1Char('_')
        + QString::number(channel) + QLatin1Char('_')
        + QString::asprintf("%04d%02d%02d_%02d%02d%02d", year, month, day, hour, minute, second)
        + (kind == 1 ? QStringLiteral(".avi") : QStringLiteral(".h264"));
}

// Tries the plain name, then numbers before the extension: clip.avi, clip_1.avi, up to
// clip_9999.avi. Returns an empty string when all are taken, which StartRecord treats as a
// failure.
QString CRealPlaySession::FreeFilePath(const QString& folder, const QString& name)
{
    const QString first = folder + QLatin1Char('/') + name;
    if (!QFileInfo::exists(first))
        return first;
    const int dot = name.lastIndexOf(QLatin1Char('.'));
    // A dot in first place does not start an extension, so the number is then added at the very
    // end.
    const QString stem = dot > 0 ? name.left(dot) : name;
    const QString extension = dot > 0 ? name.mid(dot) : QString();
    for (int n = 1; n < 10000; ++n) {
        const QString path = folder + QLatin1Char('/') + stem + QLatin1Char('_') + QString::number(n) + extension;
        if (!QFileInfo::exists(path))
            return path;
    }
    return QString();
}

bool CRealPlaySession::StartRecord(int kind)
{
    // Kind -1 repeats the kind of the previous request.
    if (kind != -1)
        m_recordKind = kind;
    CDecodeSoftChannel* port = PortObject();
    if (!port)
        return false;
    const StorageSettings storage = m_context.storage ? m_context.storage() : StorageSettings();
    const QString folder = QDir::cleanPath(storage.HandleRecordPath);
    // A relative folder would depend on the process's working directory, so only absolute ones are
    // accepted.
    if (folder.isEmpty() || QDir::isRelativePath(folder)) {
        DebugPrint("live session %d:%d: no record folder", m_deviceId, m_channel);
        return false;
    }
    if (!QDir().mkpath(folder)) {
        DebugPrint("live session %d:%d: the record folder %s cannot be made", m_deviceId, m_channel,
                   qPrintable(folder));
        return false;
    }
    DEVICE_INFO device;
    if (!CDataManager::Instance()->CopyDevice(m_deviceId, device))
        return false;
    // Read once, so the time in the file name and m_recordStart agree. The channel is counted from
    // 0 inside and from 1 in the name.
    const uint32_t now = Now();
    const QString path = FreeFilePath(folder, RecordName(device.DevFac, QString::fromUtf8(device.DevName),
                                                         m_channel + 1, now, m_recordKind));
    const QByteArray folderBytes = folder.toUtf8();
    const QByteArray nameBytes = QFileInfo(path).fileName().toUtf8();
    if (path.isEmpty() || !FitsMessage(folderBytes) || !FitsMessage(nameBytes)) {
        DebugPrint("live session %d:%d: the record file's folder or name is longer than %d bytes", m_deviceId,
                   m_channel, int(MAX_TEXT_BYTES));
        return false;
    }
    const bool ok = port->StartDataRecord(0, Utf8ToAnsi(path.toUtf8()).constData(), m_recordKind);
    m_recording = ok;
    // A failed start keeps the name, folder and start time of the recording before it.
    if (ok) {
        m_recordName = nameBytes;
        m_recordFolder = folderBytes;
        m_recordStart = now;
    }
    return ok;
}

void CRealPlaySession::StopRecord()
{
    if (PortObject())
        EndRecord();
}

// Asks for the record state before StopDataRecord, while the port can still tell of a failed
// write. Needs m_port intact, so callers run it before Reset.
void CRealPlaySession::EndRecord()
{
    CDecodeSoftChannel* port = PortObject();
    const uint32_t now = Now();
    m_recordEnd = now;
    CDecodeChannel::RecordState state;
    if (port && port->QueryRecordState(state) && state.state == CDecodeChannel::RecordState::FAILED) {
        // The file's data ended with the write that failed.
        const int64_t end = int64_t(now) - (int64_t(state.idleMs) + 500) / 1000;
        m_recordEnd = end > int64_t(m_recordStart) ? uint32_t(end) : m_recordStart;
    }
    m_recording = false;
    if (port)
        port->StopDataRecord(0);
}

// A failed write does not clear m_recording, so this keeps answering true until EndRecord runs.
// The error is written only together with a true result.
bool CRealPlaySession::RecordFailed(int* error) const
{
    CDecodeSoftChannel* port = PortObject();
    CDecodeChannel::RecordState state;
    if (!m_recording || !port || !port->QueryRecordState(state) || state.state != CDecodeChannel::RecordState::FAILED)
        return false;
    if (error)
        *error = state.error;
    return true;
}

// ---- pictures, sound and settings ---------------------------------------------------------

bool CRealPlaySession::Snapshot(const QByteArray& path, int pictureType)
{
    CDecodeSoftChannel* port = PortObject();
    return port && port->CatchPic(0, Utf8ToAnsi(path).constData(), pictureType);
}

// Starts the player's sound first; for factory 0 with flag 0 the device must also agree to send
// audio. A refusal there gives false although PlaySound has already succeeded.
bool CRealPlaySession::SoundOn(int flag)
{
    CDecodeSoftChannel* port = PortObject();
    if (!port)
        return false;
    bool ok = port->PlaySound(0);
    if (ok && flag == 0 && m_factory == 0) {
        CNetSdkInterface* adapter = m_context.catalogue ? m_context.catalogue->GetNetSdk(0) : nullptr;
        ok = adapter && adapter->AudioEnableSend(m_liveHandle, true);
    }
    return ok;
}

// Factories other than 0 get false and no request is made to the device.
bool CRealPlaySession::SoundOff()
{
    if (m_factory != 0)
        return false;
    CNetSdkInterface* adapter = m_context.catalogue ? m_context.catalogue->GetNetSdk(0) : nullptr;
    return adapter && adapter->AudioEnableSend(m_liveHandle, false);
}

bool CRealPlaySession::SetColor(int brightness, int contrast, int saturation, int hue)
{
    CDecodeSoftChannel* port = PortObject();
    return port && port->IsOpened() && port->SetColor(0, brightness, contrast, saturation, hue);
}

bool CRealPlaySession::GetColor(int* brightness, int* contrast, int* saturation, int* hue)
{
    CDecodeSoftChannel* port = PortObject();
    return port && port->IsOpened() && port->GetColor(0, brightness, contrast, saturation, hue);
}

bool CRealPlaySession::SetVolume(int level)
{
    CDecodeSoftChannel* port = PortObject();
    // Spreads the steps over 16 bits: level 10 becomes 65530, just below 65535.
    return port && port->SetVolume(0, uint32_t(level * 6553));
}

bool CRealPlaySession::GetVolume(int* level)
{
    CDecodeSoftChannel* port = PortObject();
    if (!port || !level)
        return false;
    // The division rounds down, so a level set by SetVolume lands one short: level 5 is stored as
    // 32765, and 327650 / 65535 gives 4, which the increment lifts back to 5. A full 65535 gives
    // 10 and is left as it is.
    int value = int((port->GetVolume(0) & 0xFFFFu) * 10u / 65535u);
    if (value < 10)
        ++value;
    *level = value;
    return true;
}

void CRealPlaySession::SetZoomRect(uint32_t window, int x1, int y1, int x2, int y2)
{
    CDecodeSoftChannel* port = PortObject();
    if (port && port->IsOpened())
        port->SetZoomRect(window, x1, y1, x2, y2);
}

void CRealPlaySession::SetDrawRect(uint32_t window, int x1, int y1, int x2, int y2, bool enable)
{
    CDecodeSoftChannel* port = PortObject();
    if (port && port->IsOpened())
        port->SetDrawRect(window, x1, y1, x2, y2, enable);
}

// The result tells only whether there was a port; what the two SetParam calls return is not looked
// at.
bool CRealPlaySession::SetDecodeParams(int mode, const char* block256, uint32_t window, intptr_t windowHandle)
{
    CDecodeSoftChannel* port = PortObject();
    if (!port)
        return false;
    if (window != 0 && windowHandle != 0)
        port->AddTarget(window, windowHandle);
    // Modes 2 and 3 become codes 1 and 2, anything else 0. The unmapped mode travels along as the
    // third value.
    const int32_t modeCode = mode == 2 ? 1 : mode == 3 ? 2 : 0;
    const int32_t decodeMode[3] = {modeCode, 0, int32_t(mode)};
    port->SetParam(0, PARAM_DECODE_MODE, decodeMode);
    std::vector<char> key(DECODE_KEY_BLOCK, 0);
    if (block256)
        std::memcpy(key.data() + 8, block256, 256);
    port->SetParam(0, PARAM_DECODE_KEY, key.data());
    return true;
}
