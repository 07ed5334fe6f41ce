/*
 * Shows the stored groups as a tree and turns the operator's choices into calls on the ports.
 * Items carry only a group's id, so rename and delete fetch the full record from the store before
 * they act. Buttons and context menu end in the same slots, and these work on the tree's current
 * item. Adding and renaming share one name dialog, and an added group gets its item only after the
 * port has accepted it.
 */
#include "pages/devices/GroupManagerWidget.h"

#include "ui_GroupManagerWidget.h"

#include "core/AppContext.h"
#include "core/DataManager.h"
#include "core/Tr.h"
#include "pages/devices/DevicePageCommon.h"
#include "pages/devices/GroupAddDialog.h"
#include "widgets/TreeItemNode.h"

#include <QCursor>
#include <QMenu>
#include <QTreeWidgetItemIterator>

#include <cstring>


namespace {

// A damaged catalogue may name a group below itself: the walk stops there.
constexpr int kMaxDepth = 64;

bool NodeOf(const QTreeWidgetItem* item, Tree_Item_Node& node)
{
    return item && ItemNode(item, node);
}

} // namespace

CGroupManagerWidget::CGroupManagerWidget(QWidget* parent, const DevicePagePorts& ports)
    : QWidget(parent)
    , m_ui(new Ui::CGroupManagerWidget)
    , m_ports(DevicePage::WithDefaults(ports))
{
    m_ui->setupUi(this);
    DevicePage::StyleOperateButton(m_ui->m_btnAdd, Tr("Dev.Add Group"), false);
    DevicePage::StyleOperateButton(m_ui->m_btnDel, Tr("Dev.Del Group"), false);
    m_ui->m_btnAdd->setFixedSize(100, 24);
    m_ui->m_btnDel->setFixedSize(100, 24);
    m_ui->m_groupTree->setColumnCount(1);
    connect(m_ui->m_btnAdd, &QToolButton::clicked, this, &CGroupManagerWidget::slot_AddGroup);
    connect(m_ui->m_btnDel, &QToolButton::clicked, this, &CGroupManagerWidget::slot_DelGroup);
    connect(m_ui->m_groupTree, &QTreeWidget::itemPressed, this, &CGroupManagerWidget::slot_TreeItemChanged);
    connect(m_ui->m_groupTree, &QMyTreeWidget::RclickDeviceTree, this, &CGroupManagerWidget::slot_rclickTree);
    ORG_INFO first;
    // An empty catalogue gives no first group, and the tree stays empty.
    if (CDataManager::Instance()->FirstGroup(first) == 0)
        BuildGroupTree(nullptr, first, 0);
    setStyleSheet(QStringLiteral("QWidget#m_backWidget{%1}").arg(CAppContext::Instance()->SideBorderStyle(1)));
}

CGroupManagerWidget::~CGroupManagerWidget() = default;

// The item is returned without a parent, so the caller must put it into the tree, which then owns
// it.
QTreeWidgetItem* CGroupManagerWidget::MakeItem(const ORG_INFO& org)
{
    auto* item = new QTreeWidgetItem;
    item->setText(0, DevicePage::FieldText(org.OrgName));
    item->setIcon(0, CAppContext::Instance()->TreeIcon(0, 0));
    Tree_Item_Node node;
    node.NodeType = NODE_GROUP;
    node.ID = uint32_t(org.ID);
    SetItemNode(item, node);
    return item;
}

void CGroupManagerWidget::BuildGroupTree(QTreeWidgetItem* parent, const ORG_INFO& org, int depth)
{
    QTreeWidgetItem* item = MakeItem(org);
    if (parent)
        parent->addChild(item);
    else
        m_ui->m_groupTree->addTopLevelItem(item);
    // The group at the limit still gets its item, but its children are not followed. Without this,
    // two groups that name each other as children would recurse without end.
    if (depth >= kMaxDepth)
        return;
    CDataManager* store = CDataManager::Instance();
    for (int32_t childId : org.ChildList) {
        ORG_INFO child;
        // Entries that name the group itself or that the store can't return are passed over.
        if (childId != org.ID && store->GetGroup(childId, child) == 0)
            BuildGroupTree(item, child, depth + 1);
    }
}

QTreeWidgetItem* CGroupManagerWidget::ItemOfGroup(int groupId) const
{
    // Walks the whole tree, at any depth, and returns the first match.
    for (QTreeWidgetItemIterator it(m_ui->m_groupTree); *it; ++it) {
        Tree_Item_Node node;
        if (NodeOf(*it, node) && int(node.ID) == groupId)
            return *it;
    }
    return nullptr;
}

void CGroupManagerWidget::slot_TreeItemChanged(QTreeWidgetItem* item, int)
{
    Tree_Item_Node node;
    if (NodeOf(item, node))
        emit sig_selOrg(ulong(node.ID));
}

QTreeWidgetItem* CGroupManagerWidget::AskGroupName(QString& name)
{
    // Checked before the dialog opens, so nobody types a name that has no group to go to. name is
    // written only on success.
    QTreeWidgetItem* current = m_ui->m_groupTree->currentItem();
    if (!current) {
        DevicePage::Ask(m_ports, "Tip.Please select the father group!", "Prompt", true);
        return nullptr;
    }
    CGroupAddDialog dialog;
    if (DevicePage::RunDialog(m_ports, &dialog) != 1)
        return nullptr;
    // A name of blanks only is no name; any other is kept as typed.
    if (dialog.GroupName.trimmed().isEmpty()) {
        DevicePage::Ask(m_ports, "Tip.Group name should not be empty!", "Dev.Dev manage", true);
        return nullptr;
    }
    name = dialog.GroupName;
    return current;
}

void CGroupManagerWidget::slot_AddGroup()
{
    QString name;
    QTreeWidgetItem* current = AskGroupName(name);
    Tree_Item_Node node;
    if (!current || !NodeOf(current, node))
        return;
    ORG_INFO org;
    // The current item's group becomes the parent of the new one.
    org.OrgID = int32_t(node.ID);
    org.ID = 0;
    org.TreeItem = 0;
    org.OrgType = 0;
    DEVICE_INFO::SetText(org.OrgName, name.toUtf8().constData());
    // MakeItem below reads org.ID for the new item, so the port is expected to have replaced the 0
    // with the new group's id.
    if (m_ports.addGroup(&org) != 0) {
        // The reason that applies: the name taken, else the catalogue's refusal.
        const bool taken = CDataManager::Instance()->GroupNameExists(DevicePage::FieldText(org.OrgName));
        DevicePage::Ask(m_ports, taken ? "Tip.A group of this name exists!" : "Tip.Add Group error!", "Dev.Dev manage",
                        true);
        return;
    }
    current->addChild(MakeItem(org));
}

void CGroupManagerWidget::slot_EditGroup()
{
    QString name;
    QTreeWidgetItem* current = AskGroupName(name);
    Tree_Item_Node node;
    ORG_INFO org;
    // The stored record is fetched first, so that the edit changes the name and hands the other
    // fields back as they were.
    if (!current || !NodeOf(current, node) || CDataManager::Instance()->GetGroup(int(node.ID), org) != 0)
        return;
    std::memset(org.OrgName, 0, sizeof(org.OrgName));
    DEVICE_INFO::SetText(org.OrgName, name.toUtf8().constData());
    // The item takes its text from the field and not from the dialog, so it shows what the field
    // could hold.
    current->setText(0, DevicePage::FieldText(org.OrgName));
    m_ports.editGroup(org);
}

void CGroupManagerWidget::slot_DelGroup()
{
    QTreeWidgetItem* current = m_ui->m_groupTree->currentItem();
    if (!current) {
        DevicePage::Ask(m_ports, "Tip.Please select the group to delete!", "Prompt", true);
        return;
    }
    // Read before the removal, which may delete the item; current must not be used after that.
    const bool topLevel = current->parent() == nullptr;
    if (DevicePage::Ask(m_ports,
                        "Tip.The Operation will delete all the sub group and device,make sure you want't to delete!",
                        "Prompt", false) != 1)
        return;
    Tree_Item_Node node;
    ORG_INFO org;
    if (!NodeOf(current, node) || CDataManager::Instance()->GetGroup(int(node.ID), org) != 0)
        return;
    // A top-level group loses its children here but keeps its own item. org was fetched
    // beforehand, because the id can't be read from a deleted item.
    RemoveGroupItem(current, !topLevel);
    m_ports.deleteGroup(org);
    // Removing the item moves the tree's highlight to a neighbour (its parent
    // or the group next to it): the device table lists that group, so what is
    // highlighted and what is listed agree. With nothing highlighted the table
    // lists the deleted group, which holds no device any more.
    Tree_Item_Node shown;
    QTreeWidgetItem* now = m_ui->m_groupTree->currentItem();
    emit sig_selOrg(ulong(now && NodeOf(now, shown) ? shown.ID : org.ID));
}

void CGroupManagerWidget::RemoveGroupItem(QTreeWidgetItem* item, bool withSelf)
{
    if (!item)
        return;
    const int children = item->childCount();
    // The count is read once and child 0 taken each time, since deleting an item moves the next
    // one to the front. With 3 children, index 0 is removed three times; a rising index would skip
    // every second one.
    for (int i = 0; i < children; ++i)
        RemoveGroupItem(item->child(0), true);
    if (withSelf)
        delete item;
}

void CGroupManagerWidget::slot_rclickTree(QTreeWidgetItem*, int)
{
    // The pressed item is not used: the chosen action works on the current item. The menu lives on
    // the stack, so a runMenu port may use the pointer only during its call.
    QMenu menu(this);
    const struct {
        GroupMenuAction action;
        const char* key;
    } entries[] = {{GROUP_MENU_ADD, "Dev.Add Group"}, {GROUP_MENU_DELETE, "Dev.Del Group"},
                   {GROUP_MENU_EDIT, "Dev.Edit Group"}};
    for (const auto& e : entries)
        menu.addAction(Tr(e.key))->setData(int(e.action));
    connect(&menu, &QMenu::triggered, this, &CGroupManagerWidget::slot_Onmenutriggered);
    if (m_ports.runMenu)
        m_ports.runMenu(&menu, QCursor::pos());
    else
        menu.exec(QCursor::pos());
}

void CGroupManagerWidget::slot_Onmenutriggered(QAction* action)
{
    if (!action)
        return;
    // The number set as the action's data decides, not its text, which is translated.
    switch (action->data().toInt()) {
    case GROUP_MENU_DELETE: slot_DelGroup(); break;
    case GROUP_MENU_ADD: slot_AddGroup(); break;
    case GROUP_MENU_EDIT: slot_EditGroup(); break;
    default: break;
    }
}
