#pragma once
// CSubRemoteCfg: the host page of a device's remote configuration window.
// The configuration window itself comes with the device configuration
// work; the page keeps the device it edits and the result of the request
// it waits for. GUI thread.

#include <QWidget>

class CSubRemoteCfg : public QWidget
{
    Q_OBJECT
public:
    explicit CSubRemoteCfg(QWidget* parent = nullptr);
    ~CSubRemoteCfg() override;

    void SetDevice(ulong device);
    ulong Device() const { return m_device; }
    void MoveConfigWindow(bool show);
    // The answers of requests 262 and 263: taken when seq is the request
    // the page waits for.
    void OnGetConfigResult(int seq, int a, int b, int result);
    void OnSetConfigResult(int seq, int a, int b, int result);
    void SetWaitingSeq(int seq) { m_waitingSeq = seq; }
    int LastResult() const { return m_lastResult; }

private:
    ulong m_device = 0;
    int m_waitingSeq = 0;
    int m_lastResult = 0;
};
