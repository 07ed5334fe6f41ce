#pragma once
// Helpers of the PTZ and live-tool tests: a recording port in place of the
// view handle, the main window and the backup control; a data store with a
// few cameras of chosen makers; live windows put into the state the view
// handle gives them.

#include "core/AppContext.h"
#include "core/DataManager.h"
#include "core/PlayWndInfo.h"
#include "core/XMLDeviceInfo.h"
#include "pages/live/ptz/LiveControlPort.h"
#include "pages/live/ptz/PtzCommon.h"
#include "tests/pages/PagesTestUtil.h"

#include <QList>
#include <QPair>
#include <QRegion>
#include <QSet>
#include <QStringList>
#include <QTemporaryDir>
#include <QtTest>

#include <cstring>
#include <vector>

// Records what the controls ask; answers like the program would.
class RecordingPort : public ILiveControlPort
{
public:
    QList<QPair<int, int>> ptz;        // (code, flag) of SendPtz
    std::vector<LogicMsg> sent;        // records handed to the logic layer
    QList<QList<int>> colours;         // SetVideoColor calls
    QList<int> colourRequests;         // windows of RequestVideoColor
    QStringList calls;                 // backup, map and other calls by name
    QStringList tips;
    QSet<int> rights{POWER_MONITOR_PLAN, POWER_PTZ, POWER_BACKUP, POWER_ALARM_LINK, POWER_EMAP};
    int nextSeq = 100;

    void SendPtz(int code, int flag, int value) override
    {
        (void)value;
        ptz.append(qMakePair(code, flag));
    }
    int SendToLogic(LogicMsg& msg) override
    {
        if (msg.kind == LMSG_KIND_REQUEST)
            msg.seq = nextSeq++;
        sent.push_back(msg);
        return 0;
    }
    bool SetVideoColor(int b, int c, int s, int h) override
    {
        CPlayWndInfo* wnd = Ptz::OpenWindow(CAppContext::Instance()->m_activeLiveWnd);
        if (!wnd)
            return false;
        colours.append({b, c, s, h});
        return true;
    }
    bool RequestVideoColor(CPlayWndInfo* wnd) override
    {
        if (!wnd || wnd->State() != 1)
            return false;
        colourRequests.append(wnd->Number());
        return true;
    }
    void StartBackup(bool timeRecord) override { calls << QStringLiteral("start:%1").arg(timeRecord); }
    void PauseBackup() override { calls << QStringLiteral("pause"); }
    void ResumeBackup() override { calls << QStringLiteral("resume"); }
    void ShowEmap() override { calls << QStringLiteral("emap"); }
    bool HasRight(int right) override { return rights.contains(right); }
    void ShowTip(const QString& text) override { tips << text; }

    void Clear()
    {
        ptz.clear();
        sent.clear();
        colours.clear();
        colourRequests.clear();
        calls.clear();
        tips.clear();
        rights = {POWER_MONITOR_PLAN, POWER_PTZ, POWER_BACKUP, POWER_ALARM_LINK, POWER_EMAP};
    }
    // The last record of a command, or one with command 0.
    LogicMsg Last(int command) const
    {
        for (auto it = sent.rbegin(); it != sent.rend(); ++it)
            if (it->command == command)
                return *it;
        LogicMsg none;
        none.Clear();
        return none;
    }
    int Count(int command) const
    {
        int n = 0;
        for (const LogicMsg& m : sent)
            n += m.command == command;
        return n;
    }
};

namespace PtzTest {

// A fresh store and hub with the recording port installed.
inline void Fresh(const QTemporaryDir& dir, RecordingPort& port)
{
    QVERIFY(PagesTest::FreshStore(dir));
    CAppContext* hub = CAppContext::Instance();
    for (int i = 0; i < 64; ++i)
        hub->PreviewWindow(i)->Reset();
    hub->m_activeLiveWnd = 0;
    hub->m_ptzSpeed = 8;
    hub->m_ptzPreset = 0;
    hub->m_ptzCruise = 0;
    hub->m_tourRunning = 0;
    hub->m_runningTourName = std::string();
    hub->m_backupState = BACKUP_STOPPED;
    LiveControl::SetPort(&port);
}

// A logged-in camera of a maker; its id.
inline int AddCamera(const char* name, int maker)
{
    static int address = 10;
    const QByteArray ip = QByteArray("127.0.0.") + QByteArray::number(address++);
    const int id = PagesTest::AddDevice(name, ip.constData(), 0, 7);
    if (id <= 0)
        qWarning("camera %s not added", name);
    CDataManager::Instance()->EditDevice(id, [maker](DEVICE_INFO& dev) { dev.DevFac = maker; });
    return id;
}

// Live window wnd shows the channel (state 1), or nothing.
inline void Show(int wnd, int device, int channel)
{
    CPlayWndInfo* w = CAppContext::Instance()->PreviewWindow(wnd);
    w->Reset();
    w->SetState(1);
    w->SetLiveKind(1);
    w->SetDevId(device);
    w->SetChannel(channel);
}

inline void Close(int wnd)
{
    CAppContext::Instance()->PreviewWindow(wnd)->Reset();
}

inline void SetToggle(int device, int channel, int function, int aux)
{
    PtzToggleState s;
    s.Word[PTZ_TOGGLE_ACTION] = function;
    s.Word[PTZ_TOGGLE_AUX] = aux;
    s.Word[PTZ_TOGGLE_DEVICE] = device;
    CDataManager::Instance()->SetPtzToggleState(Ptz::ChannelKey(device, channel), s);
}

inline PtzPresetInfo Preset(int channel, int number, const char* name, int speed = 5, int stay = 5)
{
    PtzPresetInfo p{};
    p.Channel = static_cast<uint8_t>(channel);
    p.PresetNo = static_cast<uint8_t>(number);
    p.Value1 = static_cast<uint8_t>(speed);
    p.Value2 = static_cast<uint8_t>(stay);
    std::strncpy(p.Name, name, sizeof(p.Name) - 1);
    return p;
}

inline void CachePresets(int device, int channel, const QList<PtzPresetInfo>& presets)
{
    auto block = std::make_unique<PtzPresetListBlock>();
    std::memset(block.get(), 0, sizeof(*block));
    block->Count = static_cast<uint32_t>(presets.size());
    for (int i = 0; i < presets.size(); ++i)
        block->Preset[i] = presets[i];
    CDataManager::Instance()->SetPresets(Ptz::ChannelKey(device, channel), *block);
}

inline void CachePoint(int device, int channel, int cruise, int index, int preset, int stay = 3, int speed = 4)
{
    PtzTourPoint point{};
    point.TourNo = static_cast<uint16_t>(cruise);
    point.Point.PointIndex = static_cast<uint8_t>(index);
    point.Point.PresetNo = static_cast<uint8_t>(preset);
    point.Point.Value1 = static_cast<uint8_t>(speed);
    point.Point.Value2 = static_cast<uint8_t>(stay);
    CDataManager::Instance()->AddTourPoint(Ptz::ChannelKey(device, channel), point);
}

// The answer of a request: same words, kind 1, the result.
inline LogicMsg Answer(const LogicMsg& request, int result)
{
    LogicMsg a = request;
    a.kind = LMSG_KIND_RESPONSE;
    a.result = result;
    return a;
}

// A point inside a masked button (the pad's sectors share the pad's rect).
inline QPoint Inside(QWidget* w)
{
    const QRegion mask = w->mask();
    if (mask.isEmpty())
        return w->rect().center();
    const QRect r = *(mask.begin() + mask.rectCount() / 2);
    return r.center();
}

} // namespace PtzTest
