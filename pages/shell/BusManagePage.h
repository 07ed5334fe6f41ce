#pragma once
// CBusManagePage: the page behind the business-management tab. An accordion
// on one side offers up to five entries, one per business page the user has
// the right for (backup plans, tour plans, TV wall, electronic map, alarm
// linkage); the other side shows the chosen entry's page, made on its first
// choice and kept afterwards. The shell wires each entry widget to its page.
//
// The entry widgets and pages come from one creator per entry kind, which
// the pages' own code installs (SetCreators); without one an entry gets an
// empty placeholder. Wiring is made by signature, for the named signals and
// slots a page or entry widget has. GUI thread only.

#include <QMap>
#include <QWidget>

#include <functional>
#include <memory>

namespace Ui {
class CBusManagePage;
}
class CMyToolBox;

enum BusPageKind {
    BUS_PAGE_STORAGE = 0,   // backup plans
    BUS_PAGE_TOURPLAN = 1,  // tour plans
    BUS_PAGE_TVWALL = 2,    // TV wall
    BUS_PAGE_EMAP = 3,      // electronic map editor
    BUS_PAGE_ALARMLINK = 4, // alarm linkage
    BUS_PAGE_KINDS = 5
};

struct BusPageCreators {
    // The entry's widget in the tool box (null: an empty placeholder).
    std::function<QWidget*(QWidget* parent)> entry;
    // The page shown beside the tool box (null: an empty placeholder).
    std::function<QWidget*(QWidget* parent)> page;
};

class CBusManagePage : public QWidget
{
    Q_OBJECT
public:
    // Creators of the pages of a kind, for shells made from now on.
    static void SetCreators(BusPageKind kind, const BusPageCreators& creators);
    static void ClearCreators();
    // Whether the logged-in user holds a right; the data store by default.
    static void SetRightsQuery(std::function<bool(int right)> query);
    // The right that adds an entry kind, and its title key.
    static int RightOf(BusPageKind kind);
    static const char* TitleKeyOf(BusPageKind kind);

    explicit CBusManagePage(QWidget* parent = nullptr);
    ~CBusManagePage() override;

    CMyToolBox* ToolBox() const { return m_pToolBox; }
    // The entry kind of a tool-box item, -1 when the item has none.
    int KindOfItem(int index) const { return m_entryMap.value(index, -1); }
    QWidget* EntryWidget(BusPageKind kind) const { return m_entries[kind]; }
    QWidget* Page(BusPageKind kind) const { return m_pages[kind]; }
    QWidget* CurrentPage() const { return m_pCurrentPage; }
    bool OptionsOnRight() const;

signals:
    void sig_RefreshAlarmSourceList();

public slots:
    void slot_showBusImage();

protected slots:
    void switchPage(int index);
    void onSwitchPre(QWidget* leaving);

private:
    void InitToolBox();
    void ApplyLayoutStyle();
    QWidget* CreatePage(BusPageKind kind);
    void LeaveCurrentPage();
    void ShowInPageArea(QWidget* page);

    std::unique_ptr<Ui::CBusManagePage> m_ui;
    CMyToolBox* m_pToolBox = nullptr;
    QWidget* m_entries[BUS_PAGE_KINDS] = {};
    QWidget* m_pages[BUS_PAGE_KINDS] = {};
    QWidget* m_pCurrentPage = nullptr;
    QMap<int, int> m_entryMap; // tool-box item index -> entry kind
};
