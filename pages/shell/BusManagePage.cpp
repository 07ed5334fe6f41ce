/*
 * Shows a tool box of entries beside an area that holds one page at a time. InitToolBox makes an
 * entry for each kind whose right is held and notes in m_entryMap which kind sits at which
 * position; from then on the tool box signals drive switchPage, which makes pages on first use and
 * wires them to their entries by signature. The creators and the rights query are shared by all
 * instances under one mutex. Entries are made only in the constructor, so entry creators and the
 * rights query have to be installed before it runs.
 */
#include "pages/shell/BusManagePage.h"

#include "ui_BusManagePage.h"

#include "core/AppContext.h"
#include "core/DataManager.h"
#include "core/Tr.h"
#include "core/VantorTypes.h"
#include "widgets/ManagedList.h"
#include "widgets/ToolBox.h"

#include <QMetaMethod>
#include <QMetaObject>

#include <mutex>

namespace {

std::mutex g_mutex;
BusPageCreators g_creators[BUS_PAGE_KINDS];
std::function<bool(int)> g_rights;

// Returns a copy so that the creator runs after the lock is released; a creator that itself called
// SetCreators would otherwise lock the same mutex twice.
BusPageCreators CreatorsOf(BusPageKind kind)
{
    std::lock_guard<std::mutex> lock(g_mutex);
    return g_creators[kind];
}

bool HoldsRight(int right)
{
    // Copied under the lock and called outside it, for the same reason as in CreatorsOf. Without
    // an installed query the data manager answers.
    std::function<bool(int)> query;
    {
        std::lock_guard<std::mutex> lock(g_mutex);
        query = g_rights;
    }
    return query ? query(right) : CDataManager::Instance()->HasRight(right);
}

// Stands in when a creator is absent or returns null, so the tool box and the page area have a
// widget to work with.
QWidget* Placeholder(QWidget* parent, const char* name)
{
    QWidget* w = new QWidget(parent);
    w->setObjectName(QString::fromLatin1(name));
    return w;
}

bool HasMethod(const QObject* object, const char* signature, QMetaMethod::MethodType type)
{
    if (!object)
        return false;
    const QByteArray normalized = QMetaObject::normalizedSignature(signature);
    const QMetaObject* meta = object->metaObject();
    // For types other than Signal, any method with that signature counts as found.
    const int index = type == QMetaMethod::Signal ? meta->indexOfSignal(normalized.constData())
                                                  : meta->indexOfMethod(normalized.constData());
    return index >= 0;
}

// Connects sender's signal to receiver's slot (both given by signature) when
// both objects have them; placeholders have neither.
void Wire(QObject* sender, const char* signal, QObject* receiver, const char* slot)
{
    if (!HasMethod(sender, signal, QMetaMethod::Signal) || !HasMethod(receiver, slot, QMetaMethod::Slot))
        return;
    // The digits are the codes that SIGNAL() and SLOT() put before a signature: 2 for a signal, 1
    // for a slot.
    const QByteArray s = "2" + QMetaObject::normalizedSignature(signal);
    const QByteArray r = "1" + QMetaObject::normalizedSignature(slot);
    QObject::connect(sender, s.constData(), receiver, r.constData());
}

} // namespace

void CBusManagePage::SetCreators(BusPageKind kind, const BusPageCreators& creators)
{
    if (kind < 0 || kind >= BUS_PAGE_KINDS)
        return;
    std::lock_guard<std::mutex> lock(g_mutex);
    // Takes effect for pages not made yet; a page already in m_pages stays, and so do the entries
    // of an existing tool box.
    g_creators[kind] = creators;
}

void CBusManagePage::ClearCreators()
{
    std::lock_guard<std::mutex> lock(g_mutex);
    for (BusPageCreators& c : g_creators)
        c = BusPageCreators();
}

void CBusManagePage::SetRightsQuery(std::function<bool(int)> query)
{
    std::lock_guard<std::mutex> lock(g_mutex);
    g_rights = std::move(query);
}

int CBusManagePage::RightOf(BusPageKind kind)
{
    // Indexed by kind, so the order has to match BusPageKind, and so does that of the keys in
    // TitleKeyOf. A kind outside the range gives -1.
    static const int rights[BUS_PAGE_KINDS] = {POWER_BACKUP, POWER_MONITOR_PLAN, POWER_DECODER, POWER_EMAP,
                                               POWER_ALARM_LINK};
    return (kind >= 0 && kind < BUS_PAGE_KINDS) ? rights[kind] : -1;
}

const char* CBusManagePage::TitleKeyOf(BusPageKind kind)
{
    static const char* const keys[BUS_PAGE_KINDS] = {"busm.storagemanage", "busm.tourplan", "busm.TVWall",
                                                     "busm.EMap", "busm.AlarmLink"};
    return (kind >= 0 && kind < BUS_PAGE_KINDS) ? keys[kind] : "";
}

CBusManagePage::CBusManagePage(QWidget* parent)
    : QWidget(parent)
    , m_ui(new Ui::CBusManagePage)
{
    m_ui->setupUi(this);
    InitToolBox();
    m_ui->Options->setStyleSheet(
        QStringLiteral("QWidget#Options{border-right:1px solid gray;%1}")
            .arg(CAppContext::Instance()->StyleValue(QStringLiteral("/MultiView/MAIN_BKGround"))));
}

CBusManagePage::~CBusManagePage() = default;

void CBusManagePage::InitToolBox()
{
    m_pToolBox = new CMyToolBox(this);
    int index = 0;
    for (int k = 0; k < BUS_PAGE_KINDS; ++k) {
        const BusPageKind kind = static_cast<BusPageKind>(k);
        if (!HoldsRight(RightOf(kind)))
            continue;
        const BusPageCreators creators = CreatorsOf(kind);
        QWidget* entry = creators.entry ? creators.entry(this) : nullptr;
        if (!entry)
            entry = Placeholder(this, "busEntry");
        m_entries[k] = entry;
        m_pToolBox->AddItem(Tr(TitleKeyOf(kind)), entry, 0);
        // The position grows only for entries that are made. If only the rights for kinds 0 and 3
        // are held, the map is 0 to 0 and 1 to 3, so tool box position 1 opens kind 3.
        m_entryMap.insert(index++, k);
    }
    m_ui->optionLayout->addWidget(m_pToolBox);
    m_ui->pageLayout->setAlignment(Qt::AlignLeft);
    ApplyLayoutStyle();
    // Connected after the items are in, so a signal sent while they are added cannot open a page
    // during construction.
    connect(m_pToolBox, qOverload<int>(&CMyToolBox::currentItemChanged), this, &CBusManagePage::switchPage);
    connect(m_pToolBox, qOverload<QWidget*>(&CMyToolBox::currentItemChanging), this, &CBusManagePage::onSwitchPre);
}

bool CBusManagePage::OptionsOnRight() const
{
    return m_ui->pageLayout->indexOf(m_ui->widget) < m_ui->pageLayout->indexOf(m_ui->Options);
}

void CBusManagePage::ApplyLayoutStyle()
{
    const CUiStyle& style = CAppContext::Instance()->Style();
    // A non-zero spacing puts the options on the right: both widgets leave the layout and come
    // back in the opposite order. Taking them out neither deletes them nor changes their parent.
    if (style.m_leftRightSpacing != 0) {
        m_ui->pageLayout->removeWidget(m_ui->Options);
        m_ui->pageLayout->removeWidget(m_ui->widget);
        m_ui->pageLayout->addWidget(m_ui->widget);
        m_ui->pageLayout->addWidget(m_ui->Options);
    }
    // A width of 0 (style files missing) keeps the form's limits.
    if (style.m_playbackSideWidth > 0)
        m_ui->Options->setFixedWidth(style.m_playbackSideWidth);
    const int* m = style.m_playbackSideMargins;
    m_ui->optionLayout->setContentsMargins(m[0], m[1], m[2], m[3]);
}

void CBusManagePage::slot_showBusImage()
{
    show();
    if (m_pToolBox) {
        // Position 0 is the first entry the user has the right to, which need not be kind 0.
        m_pToolBox->setCurrentItem(0);
        m_pToolBox->show();
    }
}

// Does not look for an existing page, so callers test m_pages first. The page starts hidden
// because it may be made ahead of its turn, as the wall page is for the alarm linkage.
QWidget* CBusManagePage::CreatePage(BusPageKind kind)
{
    const BusPageCreators creators = CreatorsOf(kind);
    QWidget* page = creators.page ? creators.page(this) : nullptr;
    if (!page)
        page = Placeholder(this, "busPage");
    page->hide();
    m_pages[kind] = page;
    return page;
}

// The page leaves the layout but stays in m_pages, so it comes back later with its contents as
// they were.
void CBusManagePage::LeaveCurrentPage()
{
    if (!m_pCurrentPage)
        return;
    m_pCurrentPage->hide();
    m_ui->rightLayout->removeWidget(m_pCurrentPage);
    m_pCurrentPage = nullptr;
}

void CBusManagePage::ShowInPageArea(QWidget* page)
{
    m_ui->rightLayout->addWidget(page);
    m_pCurrentPage = page;
}

void CBusManagePage::switchPage(int index)
{
    const int k = m_entryMap.value(index, -1);
    // A position missing from the map, such as the -1 passed to setCurrentItem below, changes
    // nothing.
    if (k < 0)
        return;
    const BusPageKind kind = static_cast<BusPageKind>(k);
    if (kind != BUS_PAGE_ALARMLINK) {
        LeaveCurrentPage();
        // The wiring is done only together with the making of the page; repeating it on each visit
        // would deliver every signal several times.
        if (!m_pages[kind]) {
            QWidget* page = CreatePage(kind);
            if (kind == BUS_PAGE_TOURPLAN) {
                QWidget* list = m_entries[BUS_PAGE_TOURPLAN];
                Wire(list, "itemCreated()", page, "newTaskCreated()");
                Wire(list, "currentItemChanged(CMyListItem*)", page, "changeCurrentTask(CMyListItem*)");
                Wire(page, "taskNameChanged(QString)", list, "setCurrentItemText(QString)");
                Wire(page, "saveAll()", list, "onSaveTasks()");
            } else if (kind == BUS_PAGE_TVWALL) {
                Wire(m_entries[BUS_PAGE_TVWALL], "editModeChanged(EDITMODE)", page, "changeEditMode(EDITMODE)");
            }
        }
        // Selects the first task on each visit, after the wiring, so that a resulting change
        // signal reaches the page. A placeholder entry fails the cast and is skipped.
        if (kind == BUS_PAGE_TOURPLAN) {
            if (CMyCtrlList* list = qobject_cast<CMyCtrlList*>(m_entries[BUS_PAGE_TOURPLAN]))
                list->SetCurrentIndex(0);
        }
        // Into the page area first: taking the page into the area's widget
        // would hide it again.
        ShowInPageArea(m_pages[kind]);
        m_pages[kind]->show();
        return;
    }

    // Alarm linkage: the wall page exists (hidden) for the decoder settings.
    if (!m_pages[BUS_PAGE_TVWALL]) {
        QWidget* wall = CreatePage(BUS_PAGE_TVWALL);
        // The same connection as in the branch above. Whichever branch makes the wall page first
        // makes it, and the test of m_pages keeps the other from repeating it.
        Wire(m_entries[BUS_PAGE_TVWALL], "editModeChanged(EDITMODE)", wall, "changeEditMode(EDITMODE)");
    }
    if (m_pCurrentPage) {
        // Has to be worked out before LeaveCurrentPage clears m_pCurrentPage. Choosing the alarm
        // linkage while its page is current closes it and leaves the area empty with no item
        // selected.
        const bool again = m_pCurrentPage == m_pages[BUS_PAGE_ALARMLINK];
        LeaveCurrentPage();
        if (again) {
            m_pToolBox->setCurrentItem(-1);
            return;
        }
    }
    if (!m_pages[BUS_PAGE_ALARMLINK]) {
        QWidget* page = CreatePage(BUS_PAGE_ALARMLINK);
        QWidget* sources = m_entries[BUS_PAGE_ALARMLINK];
        Wire(sources, "sig_ShowCurrentAlarmLinkInfo(int,CMyListItem*)", page,
             "slot_ShowCurrentAlarmLinkInfo(int,CMyListItem*)");
        Wire(sources, "sig_ShowAlarmPage(bool)", page, "slot_ShowAlarmPage(bool)");
        Wire(page, "sig_saveAlarmSource()", sources, "slot_saveAlarmSource()");
        Wire(sources, "sig_alarmSourceSaved(bool)", page, "slot_alarmSourceSaved(bool)");
        Wire(this, "sig_RefreshAlarmSourceList()", sources, "slot_refreshAllAlarmList()");
        // The wall page is the sender here, which is why it has to exist before the linkage page
        // is wired.
        Wire(m_pages[BUS_PAGE_TVWALL], "updateDecorderSetting()", page, "slot_updateDecoder()");
    }
    // Sent after the wiring, so that the source list also receives the refresh on the first visit.
    emit sig_RefreshAlarmSourceList();
    ShowInPageArea(m_pages[BUS_PAGE_ALARMLINK]);
}

void CBusManagePage::onSwitchPre(QWidget* leaving)
{
    // Only leaving the map entry matters. If the map page was never opened, the editor is null and
    // HasMethod turns it away.
    if (!leaving || leaving != m_entries[BUS_PAGE_EMAP])
        return;
    QWidget* editor = m_pages[BUS_PAGE_EMAP];
    // A direct call: the editor's slot has finished before this returns and the tool box goes on
    // with the switch.
    if (HasMethod(editor, "onShowWaringMesaage()", QMetaMethod::Slot))
        QMetaObject::invokeMethod(editor, "onShowWaringMesaage", Qt::DirectConnection);
}
