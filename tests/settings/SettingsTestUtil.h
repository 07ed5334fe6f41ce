#pragma once
// The settings and user page tests: the process-wide services on a program
// tree of the test's own (real stores, logged in and loaded as at login),
// and ports that record every prompt, file choice and restart.

#include "tests/common/ProgramTree.h"

#include "core/AppContext.h"
#include "core/DataManager.h"
#include "core/InitLanguage.h"
#include "core/UserLogStore.h"
#include "pages/settings/SettingsPorts.h"
#include "pages/settings/UserDeviceModel.h"

#include <QtTest>

#include <functional>

namespace SettingsTest {

struct Asked {
    QString text;
    QString title;
    bool okOnly = true;
};

// A log store that only notes which users' tables were dropped.
class NotedLogStore : public IUserLogStore
{
public:
    explicit NotedLogStore(QStringList* dropped) : m_dropped(dropped) {}
    bool Open() override { return true; }
    void CreateTables() override {}
    void DropUserTables(const QString& userName) override { m_dropped->append(userName); }
    void Stop() override {}

private:
    QStringList* m_dropped;
};

inline QString Tr(const char* key)
{
    return CInitLanguage::Instance()->GetString(QString::fromUtf8(key));
}

class Fixture
{
public:
    TestTree::ProgramTree tree;
    QList<Asked> asked;
    QStringList restarts;          // "ask" or "now"
    QList<FileChoiceRequest> choices;
    QStringList droppedLogs;
    int refreshes = 0;
    // Answers a prompt (1 OK, 0 Cancel); by default OK.
    std::function<int(const QString& text)> answer = [](const QString&) { return 1; };
    // Answers a file request; by default cancelled.
    std::function<QString(const FileChoiceRequest&)> choose = [](const FileChoiceRequest&) { return QString(); };

    ~Fixture() { Stop(); }

    // Lays the tree out (before: a chance to change it), logs `user` in and
    // loads everything as the login does.
    bool Start(const TestTree::Profile& profile, const QString& user = QStringLiteral("admin"),
               const std::function<bool(TestTree::ProgramTree&)>& before = nullptr)
    {
        if (!tree.Create(profile))
            return false;
        if (before && !before(tree))
            return false;
        return Login(user);
    }
    // Logs `user` in again on the tree as it is now (a fresh data store, as
    // the next start of the client), and loads everything as the login does.
    bool Login(const QString& user = QStringLiteral("admin"))
    {
        CUserDeviceModel::DestroyInstance();
        CAppContext::Release();
        CAppContext::SetApplicationFolder(tree.Bin());
        CAppContext::Instance();
        CDataManager::DestroyInstance();
        CDataManager* store = CDataManager::Instance();
        store->SetProgramFolder(tree.Bin());
        store->SetUserLogStore(new NotedLogStore(&droppedLogs));
        CInitLanguage::Instance()->Init(tree.Bin());
        CInitLanguage::Instance()->SetLanguageFromConfig(tree.GlobalConfig());
        if (!store->SetLoginUser(user))
            return false;
        store->LoadAll();
        return true;
    }
    void Stop()
    {
        CUserDeviceModel::DestroyInstance();
        CDataManager::DestroyInstance();
        CAppContext::Release();
    }

    SettingsPagePorts Ports()
    {
        SettingsPagePorts p;
        p.ask = [this](const QString& text, const QString& title, bool okOnly, int) {
            asked.append({text, title, okOnly});
            return answer(text);
        };
        p.chooseFile = [this](QWidget*, const FileChoiceRequest& r) {
            choices.append(r);
            return choose(r);
        };
        p.restart = [this](bool ask) { restarts << (ask ? QStringLiteral("ask") : QStringLiteral("now")); };
        p.refreshUserList = [this] { ++refreshes; };
        return p;
    }
    QStringList AskedTexts() const
    {
        QStringList out;
        for (const Asked& a : asked)
            out << a.text;
        return out;
    }
};

} // namespace SettingsTest

#include <QStyledItemDelegate>
#include <QTreeView>

namespace SettingsTest {

// Clicks an item's check box in a shown tree view (where the view's
// delegate draws it), or beside it on the text.
inline void ClickTreeItem(QTreeView* view, const QModelIndex& index, bool onTheBox)
{
    struct Peek : QStyledItemDelegate {
        using QStyledItemDelegate::initStyleOption;
    } peek;
    view->scrollTo(index);
    QStyleOptionViewItem opt;
    opt.initFrom(view);
    opt.widget = view;
    opt.rect = view->visualRect(index);
    opt.decorationSize = view->iconSize().isValid()
                             ? view->iconSize()
                             : QSize(view->style()->pixelMetric(QStyle::PM_SmallIconSize),
                                     view->style()->pixelMetric(QStyle::PM_SmallIconSize));
    peek.initStyleOption(&opt, index);
    const QRect box = view->style()->subElementRect(QStyle::SE_ItemViewItemCheckIndicator, &opt, view);
    const QRect text = view->style()->subElementRect(QStyle::SE_ItemViewItemText, &opt, view);
    const QPoint at = onTheBox ? box.center() : QPoint(text.left() + 4, text.center().y());
    QTest::mouseClick(view->viewport(), Qt::LeftButton, Qt::NoModifier, at);
    // Past the double-click interval: the next click is a click of its own.
    QTest::qWait(QApplication::doubleClickInterval() + 20);
}

} // namespace SettingsTest
