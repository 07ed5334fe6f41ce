#pragma once
// Helpers of the dialog tests: the process-wide services pointed at a
// program tree of the test's own, the prompt seam recording every prompt,
// and a modal run driven from inside its own event loop.

#include "tests/common/ProgramTree.h"

#include "app/TipsDlg.h"
#include "core/AppContext.h"
#include "core/DataManager.h"
#include "core/InitLanguage.h"

#include <QApplication>
#include <QDirIterator>
#include <QTimer>
#include <QtTest>

#include <functional>
#include <mutex>

namespace DialogTest {

// The state hub, the data store and the translation service of the tree.
inline void UseTree(const TestTree::ProgramTree& tree)
{
    CAppContext::Release();
    CAppContext::SetApplicationFolder(tree.Bin());
    CAppContext::Instance();
    CDataManager::DestroyInstance();
    CDataManager::Instance()->SetProgramFolder(tree.Bin());
    CInitLanguage::Instance()->Init(tree.Bin());
    CInitLanguage::Instance()->SetLanguageFromConfig(tree.GlobalConfig());
}

// A fresh tree of the test's own made on `profile` and its services in
// use; prompts are neither answered from the environment nor logged.
inline void UseFreshTree(TestTree::ProgramTree& tree, const TestTree::Profile& profile)
{
    qunsetenv("VANTOR_TIPS_ANSWER");
    qunsetenv("VANTOR_TIPS_LOG");
    QVERIFY(tree.Create(profile));
    UseTree(tree);
}

// `user` signed in with `password` and the whole catalogue loaded.
inline void SignInAndLoad(const QString& user, const QString& password)
{
    CDataManager* store = CDataManager::Instance();
    QVERIFY(store->SetLoginUser(user));
    QCOMPARE(store->CheckLoginPassword(password), 0);
    store->LoadAll();
}

// As UseFreshTree, then the profile's first user signed in with their
// password and the whole catalogue loaded.
inline void UseSignedInTree(TestTree::ProgramTree& tree, const TestTree::Profile& profile)
{
    UseFreshTree(tree, profile);
    if (QTest::currentTestFailed())
        return;
    SignInAndLoad(profile.users.first().name, profile.users.first().password);
}

inline void DropServices()
{
    CDataManager::DestroyInstance();
    CAppContext::Release();
}

struct Prompt {
    QString text;
    QString title;
    bool okOnly = true;
    int iconKind = 0;
};

// Answers every prompt with `answer` and keeps what was asked.
class PromptRecorder
{
public:
    explicit PromptRecorder(int answer = 1) : m_answer(answer)
    {
        TipsDlg::SetScript([this](const QString& text, const QString& title, bool okOnly, int iconKind) {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_prompts.append({text, title, okOnly, iconKind});
            return m_answer;
        });
    }
    ~PromptRecorder() { TipsDlg::SetScript(TipsDlg::Script()); }
    QList<Prompt> Prompts() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_prompts;
    }
    QStringList Texts() const
    {
        QStringList out;
        for (const Prompt& p : Prompts())
            out << p.text;
        return out;
    }
    void Clear()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_prompts.clear();
    }

private:
    mutable std::mutex m_mutex;
    QList<Prompt> m_prompts;
    int m_answer;
};

inline QString Tr(const char* key)
{
    return CInitLanguage::Instance()->GetString(QString::fromUtf8(key));
}

// Runs `step` once the next modal dialog is up (inside its event loop) and
// on the screen, as an operator meets it: a dialog closed while the display
// is still showing it would be given the focus off the screen (an X error).
inline void WhenModal(std::function<void(QWidget* modal)> step)
{
    auto* poll = new QTimer;
    poll->setInterval(5);
    QObject::connect(poll, &QTimer::timeout, [poll, step] {
        QWidget* modal = QApplication::activeModalWidget();
        if (!modal || !modal->isVisible() || !modal->windowHandle() || !modal->windowHandle()->isExposed())
            return;
        poll->stop();
        poll->deleteLater();
        step(modal);
    });
    poll->start();
}

// Files below a folder whose name is `name` (a log database made by a load).
inline QStringList FindFiles(const QString& root, const QString& name)
{
    QStringList out;
    QDirIterator it(root, QStringList{name}, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext())
        out << it.next();
    return out;
}

} // namespace DialogTest
