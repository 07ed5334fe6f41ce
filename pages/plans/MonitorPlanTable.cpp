#include "pages/plans/MonitorPlanTable.h"

#include "core/DataManager.h"
#include "core/Tr.h"
#include "core/XmlMonitorScheme.h"
#include "pages/live/DeviceTreeData.h"
#include "pages/plans/MonitorPlanWidget.h"
#include "widgets/TreeItemNode.h"

#include <QDragEnterEvent>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QMimeData>

namespace {

constexpr int kId = 0;
constexpr int kChannel = 2;
constexpr int kStay = 3;
constexpr int kStream = 4;

} // namespace

CMonitorPlanTable::CMonitorPlanTable(CMonitorPlanWidget* editor, QWidget* parent)
    : CMyCtrlTable(parent), m_editor(editor)
{
    setAcceptDrops(true);
    QStringList headers;
    for (const QString& key : HeaderKeys())
        headers << Tr(key);
    SetHeaders(headers);
}

CMonitorPlanTable::~CMonitorPlanTable() = default;

QStringList CMonitorPlanTable::HeaderKeys()
{
    return {QStringLiteral("ID"), QStringLiteral("Device Name"), QStringLiteral("Channel No."),
            QStringLiteral("Stayed Time"), QStringLiteral("Stream Type")};
}

void CMonitorPlanTable::Refresh(XMLTask* task)
{
    Clear();
    if (task && m_window >= 1)
        Fill(task);
}

void CMonitorPlanTable::Fill(XMLTask* task)
{
    XMLWindow* w = task ? task->GetWindow(m_window - 1) : nullptr;
    if (!w)
        return;
    for (int i = 0; i < w->ChannelCount(); ++i) {
        const XMLChannel* c = w->ChannelAt(i);
        AddChannelRow(c->id, c->no, c->timeSpan, c->subStream);
    }
}

bool CMonitorPlanTable::AddChannelRow(int device, int channel, int stay, int stream)
{
    CDataManager* store = CDataManager::Instance();
    DEVICE_INFO dev;
    if (!store->CopyDevice(device, dev))
        return false;
    const QString name = DeviceTreeData::DeviceText(dev);
    DeviceFactoryInfo maker;
    const QString makerText = store->GetDeviceFactory(dev.DevFac, maker) == 0
                                  ? Tr(maker.Info)
                                  : QString();
    auto* row = new CMyTableItem(this);
    AddRow(row);
    row->SetTexts({QString::number(dev.ID), name, QString::number(channel + 1), QString::number(stay),
                   QString::number(stream)});
    row->SetDetailTexts({makerText, QString::fromUtf8(dev.Adress), QString::number(dev.Port)});
    return true;
}

QList<QStringList> CMonitorPlanTable::RowTexts() const
{
    QList<QStringList> out;
    for (CMyTableItem* row : Rows())
        out << row->Texts();
    return out;
}

bool CMonitorPlanTable::remove(int key, bool& removed)
{
    removed = false;
    if (!m_editable) {
        m_editor->Ask("Tip.Please first stop the task!");
        return true;
    }
    CMyCtrlTable::remove(key, removed);
    if (removed)
        emit sig_itemChanged();
    return true;
}

void CMonitorPlanTable::showEvent(QShowEvent* event)
{
    emit sig_show(this);
    CMyCtrlTable::showEvent(event);
}

void CMonitorPlanTable::dragEnterEvent(QDragEnterEvent* event)
{
    event->setDropAction(Qt::MoveAction);
    event->accept();
}

void CMonitorPlanTable::dragMoveEvent(QDragMoveEvent* event)
{
    event->setDropAction(Qt::MoveAction);
    event->accept();
}

void CMonitorPlanTable::dropEvent(QDropEvent* event)
{
    if (!m_editable) {
        event->setDropAction(Qt::MoveAction);
        event->accept();
        m_editor->Ask("Tip.Please first stop the task!");
        return;
    }
    const QMimeData* data = event->mimeData();
    if (!data || !data->hasFormat(MimeTypes().first()))
        return;
    const int stay = m_editor->StayTimeText().toInt();
    const int stream = m_editor->StreamTypeValue();
    for (const Tree_Item_Node& node : ReadDroppedNodes(data, event->source())) {
        if (node.NodeType != NODE_CHANNEL)
            continue;
        if (AddChannelRow(int(node.ID), int(node.ChannelNo), stay, stream))
            emit sig_itemChanged();
    }
    event->setDropAction(Qt::MoveAction);
    event->accept();
}
