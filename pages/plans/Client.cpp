#include "pages/plans/Client.h"

#include "core/AppContext.h"
#include "platform/DebugOutput.h"

#include <QStringList>

CClient::CClient(QObject* parent)
    : QObject(parent)
{
}

CClient::~CClient() = default;

void CClient::Start(bool timeRecord)
{
    m_commands << (timeRecord ? QStringLiteral("start timed") : QStringLiteral("start"));
    DebugPrint("backup: no backup program in this build; nothing started");
}

void CClient::SendStart()
{
    m_commands << QStringLiteral("qprocess::start");
}

void CClient::SendPause()
{
    m_commands << QStringLiteral("qprocess::pause");
}

void CClient::SendRestart()
{
    m_commands << QStringLiteral("qprocess::restart");
}

bool CClient::QuitAndWait()
{
    m_commands << QStringLiteral("quit");
    CAppContext::Instance()->m_backupState = BACKUP_STOPPED;
    return false;
}
