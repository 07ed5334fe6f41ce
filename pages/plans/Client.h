#pragma once
// CClient: the controller of the backup program, a member of the main
// window. The backup program and its control connection come with the
// backup work; until then there is no backup program: Start does nothing
// but say so, the commands go nowhere, and QuitAndWait reports that none
// existed (the backup state stays stopped). GUI thread.

#include <QObject>
#include <QStringList>

class CClient : public QObject
{
    Q_OBJECT
public:
    explicit CClient(QObject* parent = nullptr);
    ~CClient() override;

    // Starts the backup program when none runs.
    void Start(bool timeRecord);
    void SendStart();
    void SendPause();
    void SendRestart();
    // Asks the backup program to quit and waits for it: true when a backup
    // program existed. The backup state is stopped afterwards.
    bool QuitAndWait();
    bool Running() const { return false; }
    // Commands given so far, for the main window's tests.
    QStringList Commands() const { return m_commands; }

private:
    QStringList m_commands;
};
