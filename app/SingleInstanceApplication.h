#pragma once
// CSingleInstanceApplication: the GUI application class that knows whether
// another copy of the same program runs for the same user. The instance key
// is made of the program file's canonical path and the user name, so copies
// started from the same file see each other and copies from other folders do
// not. The first copy holds the key for its whole run; any later copy runs as
// a secondary (isRunning() true) and takes the key over as soon as the holder
// has ended, so that a copy started with "-Auto" while the old one is still
// closing becomes the instance that later starts detect.
//
// The key is a lock file in the user's runtime folder; a holder that died
// without releasing it is recognised by its process id and replaced.

#include <QApplication>
#include <QString>

#include <memory>

class QLockFile;
class QTimer;

class CSingleInstanceApplication : public QApplication
{
    Q_OBJECT
public:
    CSingleInstanceApplication(int& argc, char** argv);
    ~CSingleInstanceApplication() override;

    // True when another copy held the instance key at start-up.
    bool isRunning() const { return m_bOtherAtStart; }
    // True while this copy holds the key.
    bool IsPrimary() const { return m_bPrimary; }
    QString InstanceKey() const { return m_key; }
    // How often a secondary tries to take the key over (ms).
    static constexpr int kTakeOverIntervalMs = 200;

signals:
    // A secondary has taken the key over after the holder ended.
    void becamePrimary();

private:
    bool TryTakeKey();

    QString m_key;
    std::unique_ptr<QLockFile> m_lock;
    QTimer* m_pRetry = nullptr;
    bool m_bOtherAtStart = false;
    bool m_bPrimary = false;
};
