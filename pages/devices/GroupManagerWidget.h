#pragma once
// CGroupManagerWidget: the group tree of the device page. The top-level item
// is the store's first group (lowest id), below it the groups its child lists
// name, depth first. Each item keeps its group's Tree_Item_Node (kind 0, the
// group id) by value. Add, rename (menu only) and delete go through the
// ports' group operations; the tree is built once and then follows only its
// own operations. A press on a group tells the device page (sig_selOrg), and
// so does a deletion, with the deleted group's id. GUI thread.

#include <QWidget>

#include <memory>

#include "core/DataTypes.h"
#include "pages/devices/DevicePagePorts.h"

namespace Ui {
class CGroupManagerWidget;
}
class QAction;
class QTreeWidgetItem;

// The context menu's entries (kept as the actions' data).
enum GroupMenuAction { GROUP_MENU_DELETE = 318, GROUP_MENU_ADD = 319, GROUP_MENU_EDIT = 320 };

class CGroupManagerWidget : public QWidget
{
    Q_OBJECT
public:
    explicit CGroupManagerWidget(QWidget* parent = nullptr,
                                 const DevicePagePorts& ports = DevicePage::InstalledPorts());
    ~CGroupManagerWidget() override;

    Ui::CGroupManagerWidget* Form() const { return m_ui.get(); }
    // The item of a group, null when the tree shows none.
    QTreeWidgetItem* ItemOfGroup(int groupId) const;

signals:
    void sig_selOrg(ulong groupId);

public slots:
    void slot_AddGroup();
    void slot_DelGroup();
    void slot_EditGroup();
    void slot_TreeItemChanged(QTreeWidgetItem* item, int column);
    void slot_rclickTree(QTreeWidgetItem* item, int column);
    void slot_Onmenutriggered(QAction* action);

private:
    // The current item and the name the dialog gave; null (prompted where
    // the operator must hear why) when there is none.
    QTreeWidgetItem* AskGroupName(QString& name);
    void BuildGroupTree(QTreeWidgetItem* parent, const ORG_INFO& org, int depth);
    QTreeWidgetItem* MakeItem(const ORG_INFO& org);
    void RemoveGroupItem(QTreeWidgetItem* item, bool withSelf);

    std::unique_ptr<Ui::CGroupManagerWidget> m_ui;
    DevicePagePorts m_ports;
};
