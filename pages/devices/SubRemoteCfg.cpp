#include "pages/devices/SubRemoteCfg.h"

#include "pages/shell/PageWiring.h"

CSubRemoteCfg::CSubRemoteCfg(QWidget* parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("CSubRemoteCfg"));
    PageWiring::BuildPlaceholder(this, "Dev.Remote configuration", "Page.Coming");
}

CSubRemoteCfg::~CSubRemoteCfg() = default;

void CSubRemoteCfg::SetDevice(ulong device)
{
    m_device = device;
}

void CSubRemoteCfg::MoveConfigWindow(bool show)
{
    setVisible(show);
}

void CSubRemoteCfg::OnGetConfigResult(int seq, int, int, int result)
{
    if (seq == m_waitingSeq && seq != 0) {
        m_lastResult = result;
        m_waitingSeq = 0;
    }
}

void CSubRemoteCfg::OnSetConfigResult(int seq, int, int, int result)
{
    if (seq == m_waitingSeq && seq != 0) {
        m_lastResult = result;
        m_waitingSeq = 0;
    }
}
