/*
 * Turns asynchronous configuration requests into the blocking calls the library makes. A static
 * callback resolves its user value to a live host, whose OnGetConfig or OnSetConfig allocates a
 * block, sends the request and sits in WaitForAnswer. The answer arrives through OnGetConfigResult
 * or OnSetConfigResult, and EndWait matches it against m_pending and quits the loop through
 * sig_exit. One set of members (m_waiting, m_pending, m_answered, m_result) describes the wait, so
 * a host can have just one at a time.
 */
#include "pages/devices/SubRemoteCfg.h"

#include "adapters/common/ConfigBlocks.h"
#include "core/ConfigBlock.h"
#include "core/DataManager.h"
#include "core/InitLanguage.h"
#include "core/Tr.h"
#include "device/ConfigureHandle.h"
#include "pages/devices/DevicePageCommon.h"
#include "platform/DebugOutput.h"
#include "platform/DynLibrary.h"

#include <QDir>
#include <QEventLoop>
#include <QLabel>
#include <QPointer>
#include <QTimer>
#include <QVBoxLayout>

#include <cstring>
#include <mutex>

namespace {

// Guards the two values below. It is held just long enough to copy or set them, never across a
// call into the library.
std::mutex g_mutex;
const TabardFunctions* g_installed = nullptr;
int g_waitLimitMs = 0;

// The library stays loaded for the rest of the run once loaded.
TabardFunctions LoadLibrary(QString& error)
{
    static CDynLibrary library;
    static TabardFunctions loaded;
    // The table is stored only when complete, so after a failure the next host tries again, while
    // a success is reused without another lookup.
    if (loaded.Complete())
        return loaded;
    const QString path = QDir(CDataManager::Instance()->ProgramFolder()).absoluteFilePath(QStringLiteral("libTabard.so"));
    // IsLoaded keeps a library that loaded but lacked a function from being loaded a second time;
    // only its symbols are looked up again.
    if (!library.IsLoaded() && !library.Load(path)) {
        error = library.ErrorString();
        return TabardFunctions();
    }
    TabardFunctions f;
    f.language = library.SymbolAs<TabardLanguageFn>("Tabard_Language");
    f.init = library.SymbolAs<TabardInitFn>("Tabard_Init");
    f.setCallbacks = library.SymbolAs<TabardSetCallbackFuncFn>("Tabard_SetCallbackFunc");
    f.moveWindow = library.SymbolAs<TabardMoveWindowFn>("Tabard_MoveWindow");
    f.refresh = library.SymbolAs<TabardRefreshFn>("Tabard_Refresh");
    f.uninit = library.SymbolAs<TabardUnInitFn>("Tabard_UnInit");
    if (!f.Complete()) {
        error = QStringLiteral("%1 lacks one of the six functions").arg(path);
        return TabardFunctions();
    }
    loaded = f;
    return loaded;
}

} // namespace

void CSubRemoteCfg::InstallFunctions(const TabardFunctions* functions)
{
    std::lock_guard<std::mutex> lock(g_mutex);
    // Only the pointer is kept. A host copies the table in its constructor, so the table must stay
    // valid for as long as hosts may still be built from it.
    g_installed = functions;
}

void CSubRemoteCfg::SetWaitLimitMs(int ms)
{
    std::lock_guard<std::mutex> lock(g_mutex);
    g_waitLimitMs = ms;
}

CSubRemoteCfg::CSubRemoteCfg(QWidget* parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("CSubRemoteCfg"));
    setWindowTitle(QStringLiteral("CSubRemoteCfg"));
    resize(400, 300);
    setMinimumHeight(300);
    setMinimumWidth(300);
    m_pending = 0;
    m_device = 0;
    m_result = 0;
    const TabardFunctions* installed = nullptr;
    {
        std::lock_guard<std::mutex> lock(g_mutex);
        installed = g_installed;
    }
    QString error;
    // An installed table replaces the library completely: if it is incomplete the page shows the
    // missing text, with no fallback to loading.
    m_functions = installed ? *installed : LoadLibrary(error);
    if (!m_functions.Complete()) {
        DebugPrint("devices: the remote configuration library is missing: %s", error.toUtf8().constData());
        m_missing = new QLabel(Tr("Dev.The remote configuration library is missing!"), this);
        m_missing->setObjectName(QStringLiteral("RemoteConfigMissing"));
        m_missing->setAlignment(Qt::AlignCenter);
        auto* layout = new QVBoxLayout(this);
        layout->addWidget(m_missing);
        return;
    }
    m_functions.language(CInitLanguage::Instance()->LanguageFilePath());
    m_functions.init(this);
    // The user value is a registry key, not the address of this host, so a callback arriving after
    // the host is gone resolves to null instead of a dangling pointer.
    m_functions.setCallbacks(reinterpret_cast<void*>(&CSubRemoteCfg::GetConfigCallback),
                             reinterpret_cast<void*>(&CSubRemoteCfg::SetConfigCallback), UserValue());
}

// quit() only marks the waiting loop as finished. Its exec() returns after this destructor has
// unwound, which is why the waiting code tests a QPointer before it touches a member.
CSubRemoteCfg::~CSubRemoteCfg()
{
    // A callback still waiting ends with -1 (it finds the host gone).
    if (m_waiting)
        emit sig_exit();
    if (m_functions.Complete())
        m_functions.uninit();
}

void CSubRemoteCfg::SetDevice(uint32_t deviceId)
{
    // Stored before the refresh, so that callbacks made during it already ask for the new device.
    m_device = deviceId;
    if (m_functions.Complete())
        m_functions.refresh();
}

void CSubRemoteCfg::MoveConfigWindow(bool flag)
{
    show();
    QRect r = geometry();
    if (m_functions.Complete())
        m_functions.moveWindow(&r, flag);
}

int CSubRemoteCfg::WaitLimitMs() const
{
    {
        std::lock_guard<std::mutex> lock(g_mutex);
        if (g_waitLimitMs > 0)
            return g_waitLimitMs;
    }
    bool ok = false;
    const int seconds = DevicePage::GlobalSetting(QStringLiteral("Basic/RemoteConfigWaitSec")).toInt(&ok);
    // Settings from 1 to 3600 count: "45" gives 45000 ms, while 0, 4000 or text that is no number
    // gives 30000 ms.
    return (ok && seconds > 0 && seconds <= 3600 ? seconds : 30) * 1000;
}

// Dropping 128 entries at once avoids shifting the vector on each call: at 256 entries the oldest
// half goes and the append leaves 129.
void CSubRemoteCfg::Note(bool write, int command, int channel, int result)
{
    Call c;
    c.write = write;
    c.command = command;
    c.channel = channel;
    c.result = result;
    // The latest calls only: the host lives as long as the main window.
    if (m_calls.size() >= 256)
        m_calls.remove(0, 128);
    m_calls.append(c);
}

bool CSubRemoteCfg::DeviceCounts(uint32_t deviceId, uint8_t (&out)[40])
{
    DEVICE_INFO dev;
    if (!CDataManager::Instance()->CopyDevice(int(deviceId), dev))
        return false;
    const int32_t words[5] = {dev.TotalChannel, dev.AlarmChannel, dev.AlarmOutChannel, dev.AudioChannel,
                              dev.DigitChannel};
    // Clears the gaps, bytes 20 to 31 and 33 to 35: the five counts fill bytes 0 to 19, the login
    // flag byte 32 and the login word bytes 36 to 39. As out is a reference to an array, sizeof
    // gives 40, not a pointer's size.
    std::memset(out, 0, sizeof out);
    std::memcpy(out, words, sizeof words);
    out[32] = dev.LoginFlag;
    std::memcpy(out + 36, &dev.LoginWord, 4);
    return true;
}

int CSubRemoteCfg::GetConfigCallback(int command, int channel, int param4, void* buffer, unsigned long user,
                                     int param7)
{
    if (user == 0)
        return 0;
    CSubRemoteCfg* host = CObjectRegistry::Resolve<CSubRemoteCfg>(uint32_t(user));
    return host ? host->OnGetConfig(command, channel, param4, buffer, param7) : -1;
}

int CSubRemoteCfg::SetConfigCallback(int command, int channel, void* buffer, unsigned long user, int param5)
{
    if (user == 0)
        return 0;
    CSubRemoteCfg* host = CObjectRegistry::Resolve<CSubRemoteCfg>(uint32_t(user));
    return host ? host->OnSetConfig(command, channel, buffer, param5) : -1;
}

int CSubRemoteCfg::OnGetConfig(int command, int channel, int param4, void* buffer, int param7)
{
    // Handled ahead of the m_waiting test, as it needs no request: it is answered even while
    // another callback waits.
    if (command == 0) {
        uint8_t counts[40];
        const bool known = buffer && DeviceCounts(m_device, counts);
        if (known)
            std::memcpy(buffer, counts, sizeof counts);
        Note(false, command, channel, known ? 0 : -1);
        return known ? 0 : -1;
    }
    const size_t size = cfgblock::InterfaceBlockSize(command, channel);
    // A second wait would overwrite the pending number and result of the first, so a nested call
    // is refused. Size 0 means there is no block to read into.
    if (m_waiting || !buffer || size == 0) {
        Note(false, command, channel, -1);
        return -1;
    }
    int result = -1;
    {
        CConfigBlock block(size);
        const int seq = CConfigureHandle::Instance()->RequestGetConfig(int(m_device), channel, command, param4, block,
                                                                       param7);
        // The host can be deleted while the nested loop runs. Once self is null no member may be
        // used, so that path returns without a Note.
        QPointer<CSubRemoteCfg> self(this);
        result = seq > 0 ? WaitForAnswer(seq) : -1;
        if (!self)
            return -1;
        // The caller's buffer is written only on result 0 and must hold size bytes; after a
        // failure it keeps its old contents.
        if (result == 0)
            std::memcpy(buffer, block.Data(), size);
    }
    Note(false, command, channel, result);
    return result;
}

int CSubRemoteCfg::OnSetConfig(int command, int channel, void* buffer, int param5)
{
    const size_t size = cfgblock::InterfaceBlockSize(command, channel);
    // A null buffer passes only when the size is 0, and size 0 passes only for CODE_CONTROL, which
    // then goes out with an empty block.
    if (m_waiting || (!buffer && size > 0) || (size == 0 && command != cfgblock::CODE_CONTROL)) {
        Note(true, command, channel, -1);
        return -1;
    }
    int result = -1;
    {
        CConfigBlock block(size);
        if (size > 0)
            std::memcpy(block.Data(), buffer, size);
        const int seq = CConfigureHandle::Instance()->RequestSetConfig(int(m_device), channel, command, block, param5);
        QPointer<CSubRemoteCfg> self(this);
        result = seq > 0 ? WaitForAnswer(seq) : -1;
        if (!self)
            return -1;
    }
    Note(true, command, channel, result);
    return result;
}

int CSubRemoteCfg::WaitForAnswer(int seq)
{
    // The answer is handed over queued, after the number is stored here.
    m_pending = uint32_t(seq);
    m_answered = false;
    m_result = -1;
    m_waiting = true;
    QPointer<CSubRemoteCfg> self(this);
    QEventLoop loop;
    connect(this, &CSubRemoteCfg::sig_exit, &loop, &QEventLoop::quit);
    QTimer limit;
    limit.setSingleShot(true);
    connect(&limit, &QTimer::timeout, &loop, &QEventLoop::quit);
    limit.start(WaitLimitMs());
    // Timers and queued calls still run here, so both the answer and the time limit can end the
    // loop, while clicks and keys are held back.
    loop.exec(QEventLoop::ExcludeUserInputEvents);
    if (!self)
        return -1;
    m_waiting = false;
    m_pending = 0;
    // m_answered tells a time-out from an answer whose own result is -1.
    if (!m_answered)
        DebugPrint("devices: configuration request %d got no answer in time", seq);
    return m_answered ? m_result : -1;
}

// Matches by number alone: with 7 pending, a late answer to 6 is dropped. The result is stored
// before the signal, because the waiting code reads it once the loop ends; m_waiting is cleared
// there, not here.
void CSubRemoteCfg::EndWait(uint32_t seq, int result)
{
    if (!m_waiting || seq == 0 || seq != m_pending)
        return;
    m_result = result;
    m_answered = true;
    emit sig_exit();
}

void CSubRemoteCfg::OnGetConfigResult(uint32_t seq, int, int, int result)
{
    EndWait(seq, result);
}

void CSubRemoteCfg::OnSetConfigResult(uint32_t seq, int, int, int result)
{
    EndWait(seq, result);
}
