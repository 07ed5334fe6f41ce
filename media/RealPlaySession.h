#pragma once
// CRealPlaySession: the live stream of one device channel. The live module
// keeps one per channel key and does everything to the channel through it:
// the session takes a decode port from the pool, opens the player stream on
// it, asks the device's adapter for the live stream with its data callback
// (which feeds the port), adds and removes the windows that show the channel
// as render targets of the port, switches between main and sub stream,
// records the stream into a local file through the player, takes snapshots
// and forwards sound, picture, volume and zoom settings to the port.
//
// Windows are named by the registry key of their CRenderWindow
// (media/RenderWindow.h); a window handle is carried beside it for players
// that draw into the window themselves (ours never do).
//
// States: closed (live handle 0, port -1) after construction or Reset; open
// (live handle set, port busy in the pool, one or more render targets).
// Recording is a sub-state of open.
//
// Threads: every operation but InputData is called by the live module under
// its session-table mutex (its thread or its workers), one at a time. The
// adapter's stream thread calls LiveDataCallback, which reads only the port
// index (atomic); the adapter calls it no more once Ravn_StopRealPlay has
// returned, which every path that lets the port go does first.

#include <QByteArray>
#include <QString>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>

#include "core/SystemSettings.h"

class CDecodePortPool;
class CDecodeSoftChannel;
class CNetSdkInterface;
class CSdkManager;

// What a session works with: the pool its ports come from, the catalogue
// its adapters come from, the clock of its record times and names (seconds
// since 1970-01-01 UTC) and the storage settings its record folder comes
// from (read at each start).
struct LiveSessionContext {
    CDecodePortPool* pool = nullptr;
    std::shared_ptr<CSdkManager> catalogue;
    std::function<int64_t()> nowSeconds;
    std::function<StorageSettings()> storage;
};

class CRealPlaySession
{
public:
    // The adapter's own codes the session reports itself.
    enum { LIVE_OK = 0, LIVE_ERR_CALLBACK = -10009 };
    // Texts carried in a 256-byte area of a message keep at most this many
    // bytes (a zero follows).
    enum { MAX_TEXT_BYTES = 255 };

    CRealPlaySession(int deviceId, int channel, const LiveSessionContext& context);
    // A session that still holds a live handle closes itself in all windows.
    ~CRealPlaySession();
    CRealPlaySession(const CRealPlaySession&) = delete;
    CRealPlaySession& operator=(const CRealPlaySession&) = delete;

    void SetStreamType(int type) { m_streamType = type; }

    // Opens the stream into the window: 0, the adapter's error, or -10009
    // for every failure before the adapter is asked (the window is gone, no
    // free port, no device record, no adapter or port, the player stream
    // does not open or start). A failure leaves no target and the port free.
    int Open(uint32_t window, intptr_t windowHandle, int windowNumber = 0);
    // Window 0: closes the stream in every window and returns 0. Else takes
    // the window's target away; when none is left the adapter stream, the
    // player stream and the port are let go. Returns the targets left (0
    // without a port).
    int Close(uint32_t window, intptr_t windowHandle);
    // Stops the adapter stream and starts the other stream type on the same
    // port: 0, or the adapter's error (never 0), after which the channel is
    // closed (a running recording ended, the port given back, Reset).
    int SwitchStream();

    // Adds the window as one more target of an open port; false when the
    // port is not open or the window is gone.
    bool AddTarget(uint32_t window, intptr_t windowHandle);
    // The port draws into newWindow instead of oldWindow (either may be 0).
    void MoveTarget(uint32_t oldWindow, uint32_t newWindow);
    int TargetCount() const;
    bool HasTarget(uint32_t window) const;

    // The adapter's stream data into the port; true without a port.
    bool InputData(int32_t liveHandle, int32_t dataKind, const char* buffer, int32_t length);
    static void LiveDataCallback(int32_t handle, int32_t dataKind, const char* data, int32_t length,
                                 void* user);

    // Recording. kind -1 keeps the stored record file kind. The file goes
    // into "Storage/HandleRecordPath" (made with its parents); false when
    // there is no port, no absolute folder, no device record, the folder
    // cannot be made, the folder or the name would not fit in a message, or
    // the player refuses the file.
    bool StartRecord(int kind);
    // Ends the recording. Its end time is when its data ended: now, or for
    // a recording that a write error ended, the time of its last write.
    void StopRecord();
    // True while the recording runs in name only: a write error (its system
    // error in `error`) ended the player's file, and nothing is written
    // until the recording is stopped or started anew.
    bool RecordFailed(int* error = nullptr) const;

    bool Snapshot(const QByteArray& path, int pictureType);
    bool SoundOn(int flag);
    bool SoundOff();
    bool SetColor(int brightness, int contrast, int saturation, int hue);
    bool GetColor(int* brightness, int* contrast, int* saturation, int* hue);
    bool SetVolume(int level);
    bool GetVolume(int* level);
    void SetZoomRect(uint32_t window, int x1, int y1, int x2, int y2);
    void SetDrawRect(uint32_t window, int x1, int y1, int x2, int y2, bool enable);
    bool SetDecodeParams(int mode, const char* block256, uint32_t window, intptr_t windowHandle);

    // ---- what the session holds ----
    int DeviceId() const { return m_deviceId; }
    int Channel() const { return m_channel; }
    int32_t LiveHandle() const { return m_liveHandle; }
    int StreamType() const { return m_streamType; }
    int Port() const { return m_port.load(); }
    bool HasPort() const { return m_port.load() >= 0; }
    bool PortOpen() const;
    bool IsRecording() const { return m_recording; }
    uint32_t RecordStart() const { return m_recordStart; }
    uint32_t RecordEnd() const { return m_recordEnd; }
    QByteArray RecordFileName() const { return m_recordName; }
    QByteArray RecordFolder() const { return m_recordFolder; }
    int RecordKind() const { return m_recordKind; }
    int Factory() const { return m_factory; }
    int32_t LoginHandle() const { return m_loginHandle; }

    // The name of a record file: factory as two digits, "_", the cleaned
    // device name, "_", channel from 1, "_", the local time
    // "yyyyMMdd_hhmmss", ".avi" for kind 1 and ".h264" for any other.
    static QString RecordName(int factory, const QString& deviceName, int channel, uint32_t time, int kind);
    // The path of folder + "/" + name, or, when a file of that name exists,
    // the same name with "_1", "_2" ... before its extension.
    static QString FreeFilePath(const QString& folder, const QString& name);

private:
    CDecodeSoftChannel* PortObject() const;
    CNetSdkInterface* Adapter() const;
    // Stops the adapter stream and lets the player stream and the port go.
    void Release();
    // Ends the player's recording and sets the end time (StopRecord).
    void EndRecord();
    void Reset();
    uint32_t Now() const;

    const int m_deviceId;
    const int m_channel;
    const LiveSessionContext m_context;
    int32_t m_liveHandle = 0;
    int m_streamType = 0;
    std::atomic<int> m_port{-1};
    bool m_recording = false;
    uint32_t m_recordStart = 0;
    uint32_t m_recordEnd = 0;
    QByteArray m_recordName;
    QByteArray m_recordFolder;
    int m_recordKind = 0;
    int m_factory = 0;
    int32_t m_loginHandle = 0;
};
