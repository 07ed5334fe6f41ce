#pragma once
// Helpers of the tour and backup tests: the device tree's channel rows, a
// real drag of one from the tour editor's tree onto a window table, the
// rows of timed and alarm recordings in a program tree's record index, and
// the notices queued for the operation log.

#include "core/AppContext.h"
#include "pages/live/MyDeviceListModel.h"
#include "pages/plans/MonitorPlanWidget.h"
#include "pages/plans/MonitorTaskList.h"
#include "pages/plans/TourBackupPorts.h"
#include "pages/shell/BusManagePage.h"
#include "tests/common/LogNotices.h"
#include "tests/common/MouseDrag.h"
#include "widgets/FilterTreeView.h"
#include "widgets/TreeItemNode.h"

#include <QSortFilterProxyModel>
#include <QSqlDatabase>
#include <QSqlQuery>

#include <functional>

namespace PlansTest {

// The operation-log notices queued in the state hub, oldest first; taking
// them empties the queue.
inline QStringList Notices()
{
    return TakeLogNotices();
}

// The row of a device's video channel in the process-wide device model.
inline QModelIndex ChannelIndex(int device, int channel = 0)
{
    CMyDeviceListModel* model = CMyDeviceListModel::Instance();
    QModelIndex found;
    std::function<void(const QModelIndex&)> walk = [&](const QModelIndex& parent) {
        for (int r = 0; r < model->rowCount(parent) && !found.isValid(); ++r) {
            const QModelIndex i = model->index(r, 0, parent);
            Tree_Item_Node n;
            if (IndexNode(i, n) && n.NodeType == NODE_CHANNEL && int(n.ID) == device && int(n.ChannelNo) == channel)
                found = i;
            walk(i);
        }
    };
    walk(QModelIndex());
    return found;
}

// Drags the channel from the editor's own tree onto the target, inside the
// top-level window top. False when the tree has no such row.
inline bool DragChannel(QWidget* top, CMonitorPlanWidget* editor, int device, QWidget* target)
{
    const QModelIndex source = ChannelIndex(device);
    CMyFilterTreeView* view = editor->TreeView();
    auto* outer = qobject_cast<QSortFilterProxyModel*>(view->model());
    auto* inner = outer ? qobject_cast<QSortFilterProxyModel*>(outer->sourceModel()) : nullptr;
    if (!source.isValid() || !inner)
        return false;
    const QModelIndex shown = outer->mapFromSource(inner->mapFromSource(source));
    view->expandAll();
    view->scrollTo(shown);
    const QRect r = view->visualRect(shown);
    if (!r.isValid())
        return false;
    MouseDrag::DragWithMouse(top, view->viewport()->mapTo(top, r.center()),
                             target->mapTo(top, QPoint(target->width() / 2, target->height() / 2)));
    return true;
}

struct IndexRow {
    int device = 0, channel = 0, type = 0;
    qint64 start = 0, end = 0, sizeKiB = 0;
    QString path;
};

// The rows of "TimeRecord" in "<userRoot>/StoryageInfo.db".
inline QList<IndexRow> TimeRecordRows(const QString& userRoot)
{
    static int serial = 0;
    const QString name = QStringLiteral("plans-test-index-%1").arg(++serial);
    QList<IndexRow> rows;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        db.setDatabaseName(userRoot + QStringLiteral("/StoryageInfo.db"));
        db.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=5000"));
        if (db.open()) {
            QSqlQuery q(db);
            if (q.exec(QStringLiteral(
                    "SELECT devID,channelNo,recordType,startTime,endTime,fileSize,filePath FROM TimeRecord"))) {
                while (q.next())
                    rows << IndexRow{q.value(0).toInt(), q.value(1).toInt(), q.value(2).toInt(),
                                     q.value(3).toLongLong(), q.value(4).toLongLong(), q.value(5).toLongLong(),
                                     q.value(6).toString()};
            }
        }
    }
    QSqlDatabase::removeDatabase(name);
    return rows;
}

// The rows of one device and record type.
inline int CountRows(const QString& userRoot, int device, int type)
{
    int n = 0;
    for (const IndexRow& r : TimeRecordRows(userRoot))
        n += r.device == device && r.type == type ? 1 : 0;
    return n;
}

// The tour pages on the business page, with the right to them; every prompt
// of the tour and backup pages is answered OK and its words kept in
// *prompts.
inline void InstallTourPages(QStringList* prompts)
{
    TourBackupPorts ports;
    ports.ask = [prompts](const QString& text, const QString&, bool, int) {
        *prompts << text;
        return 1;
    };
    TourBackup::InstallPorts(ports);
    BusPageCreators tours;
    tours.entry = [](QWidget* parent) -> QWidget* { return new CMonitorTaskList(parent); };
    tours.page = [](QWidget* parent) -> QWidget* { return new CMonitorPlanWidget(parent); };
    CBusManagePage::SetCreators(BUS_PAGE_TOURPLAN, tours);
    CBusManagePage::SetRightsQuery([](int right) { return right == POWER_MONITOR_PLAN; });
}

} // namespace PlansTest
