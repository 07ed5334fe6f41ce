#pragma once
// CSubRemoteCfg: the host of the remote-configuration library Tabard, shown
// as a page of the main window. It loads "libTabard.so" from the program
// folder once, gives it this widget, the language file and its two
// callbacks, and answers them: command 0 (the device's counts from its last
// login) from the data store, every other read as request 262 and every
// write as request 263 through the configuration handle, each with a block
// of the code's interface size that the host owns. A callback waits for its
// answer in a local event loop without user input:
//   - the answer with the pending sequence number ends the wait; any other
//     answer is ignored;
//   - the wait is bounded ("Basic/RemoteConfigWaitSec" of the global
//     Config.ini, 30 s): it then returns -1 and frees the block, so a late
//     answer writes nothing;
//   - a callback entered while another waits, a wait ended by the program's
//     shut-down and a host gone meanwhile return -1; a callback whose user
//     value is 0 returns 0.
// Without the library the page says so. GUI thread only.

#include <QVector>
#include <QWidget>

#include <cstdint>

#include "platform/ObjectRegistry.h"
#include "standins/Tabard/Tabard.h"

class QLabel;

// The six functions of the library as the host calls them.
struct TabardFunctions {
    TabardLanguageFn language = nullptr;
    TabardInitFn init = nullptr;
    TabardSetCallbackFuncFn setCallbacks = nullptr;
    TabardMoveWindowFn moveWindow = nullptr;
    TabardRefreshFn refresh = nullptr;
    TabardUnInitFn uninit = nullptr;
    bool Complete() const { return language && init && setCallbacks && moveWindow && refresh && uninit; }
};

class CSubRemoteCfg : public QWidget
{
    Q_OBJECT
public:
    // One callback the host answered (for diagnostics and tests; the latest
    // 128 to 256 are kept).
    struct Call {
        bool write = false;
        int command = 0;
        int channel = 0;
        int result = 0;
    };

    // Functions the next hosts use instead of loading the library (tests);
    // null: load the library.
    static void InstallFunctions(const TabardFunctions* functions);
    // The longest wait of a callback in ms (tests); 0: the setting.
    static void SetWaitLimitMs(int ms);

    explicit CSubRemoteCfg(QWidget* parent = nullptr);
    ~CSubRemoteCfg() override;

    void SetDevice(uint32_t deviceId);
    uint32_t Device() const { return m_device; }
    void MoveConfigWindow(bool flag);
    // The answers of 262 and 263 (kept request's sequence, answer words 11, 8, 3).
    void OnGetConfigResult(uint32_t seq, int command, int buffer, int result);
    void OnSetConfigResult(uint32_t seq, int command, int buffer, int result);

    // The callbacks' work for this host.
    int OnGetConfig(int command, int channel, int param4, void* buffer, int param7);
    int OnSetConfig(int command, int channel, void* buffer, int param5);

    // The callbacks Tabard is given (plain C calls).
    static int GetConfigCallback(int command, int channel, int param4, void* buffer, unsigned long user, int param7);
    static int SetConfigCallback(int command, int channel, void* buffer, unsigned long user, int param5);

    bool LibraryLoaded() const { return m_functions.Complete(); }
    uint32_t PendingSeq() const { return m_pending; }
    bool Waiting() const { return m_waiting; }
    unsigned long UserValue() const { return m_key.Key(); }
    const QVector<Call>& Calls() const { return m_calls; }
    // The 40-byte local answer of command 0 for a device; false when unknown.
    static bool DeviceCounts(uint32_t deviceId, uint8_t (&out)[40]);

signals:
    void sig_exit();

private:
    int WaitForAnswer(int seq);
    void EndWait(uint32_t seq, int result);
    int WaitLimitMs() const;
    void Note(bool write, int command, int channel, int result);

    uint32_t m_pending = 0;
    uint32_t m_device = 0;
    int32_t m_result = 0;
    bool m_waiting = false;
    bool m_answered = false;
    TabardFunctions m_functions;
    QLabel* m_missing = nullptr;
    QVector<Call> m_calls;
    CRegistryKey<CSubRemoteCfg> m_key{this};
};
