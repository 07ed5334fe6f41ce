/*
 * Shows the channels of one tour window as rows and turns the rows back into the window. Fill adds
 * a row for a channel whose device the data store has and notes in m_sources which channel the row
 * came from; WriteInto uses that record to merge the rows with what they cannot show. After a drop
 * or a removal the table raises sig_itemChanged, and the editor answers by having WriteInto run;
 * when the table becomes visible, sig_show has the editor fill it again. A change must therefore
 * reach the window before the next Refresh, or it is lost.
 */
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
#include <QSet>

namespace {

// Positions in a row's Texts(), in the order of HeaderKeys and of the SetTexts call in AddRowFor;
// WriteInto reads the cells by them, so all of these change together.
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
    ClearRows();
    if (task && m_window >= 1)
        Fill(task);
}

void CMonitorPlanTable::ClearRows()
{
    Clear();
    m_sources.clear();
}

// Adds to the rows already there, so Refresh clears first. Window numbers start at 1 and the
// task's windows at 0. A channel that gets no row leaves no entry in m_sources, which is how
// WriteInto tells it apart.
void CMonitorPlanTable::Fill(XMLTask* task)
{
    XMLWindow* w = task ? task->GetWindow(m_window - 1) : nullptr;
    if (!w)
        return;
    for (int i = 0; i < w->ChannelCount(); ++i) {
        const XMLChannel* c = w->ChannelAt(i);
        const int key = AddRowFor(c->id, c->no, c->timeSpan, c->subStream);
        if (key >= 0)
            m_sources.insert(key, i);
    }
}

bool CMonitorPlanTable::AddChannelRow(int device, int channel, int stay, int stream)
{
    return AddRowFor(device, channel, stay, stream) >= 0;
}

// Collects the new channel list first and clears the window only afterwards, because the channels
// it reads belong to that window. Say the window holds A, X and B, where X is unresolved and has
// no row, and C was dropped: m_sources maps A's row to 0 and B's to 2, the first loop keeps A, X,
// B in place, the second appends C, and m_sources then maps the three rows to 0, 2 and 3.
void CMonitorPlanTable::WriteInto(XMLWindow* window)
{
    if (!window)
        return;
    CDataManager* store = CDataManager::Instance();
    struct Channel {
        int id, no, subStream, timeSpan, presetPos;
        int row; // the row key, -1 for a channel kept without a row
    };
    QMap<int, int> rowOfSource;
    for (auto it = m_sources.constBegin(); it != m_sources.constEnd(); ++it)
        rowOfSource.insert(it.value(), it.key());
    const auto fromRow = [&](int key, int preset, Channel* out) {
        const CMyTableItem* row = Rows().value(key, nullptr);
        const QStringList cells = row ? row->Texts() : QStringList();
        DEVICE_INFO dev;
        if (cells.size() < 5 || !store->CopyDevice(cells[kId].toInt(), dev))
            return false; // a device gone meanwhile
        *out = Channel{dev.ID, cells[kChannel].toInt() - 1, cells[kStream].toInt(), cells[kStay].toInt(), preset, key};
        return true;
    };
    QList<Channel> channels;
    QSet<int> placed;
    for (int i = 0; i < window->ChannelCount(); ++i) {
        const XMLChannel* c = window->ChannelAt(i);
        const int key = rowOfSource.value(i, -1);
        Channel out;
        if (key >= 0 && Rows().contains(key)) {
            placed.insert(key);
            if (fromRow(key, c->presetPos, &out))
                channels << out;
        } else if (key < 0 && store->StandingOf(c->id) == DeviceStanding::Unresolved) {
            channels << Channel{c->id, c->no, c->subStream, c->timeSpan, c->presetPos, -1};
        }
    }
    for (auto it = Rows().constBegin(); it != Rows().constEnd(); ++it) {
        Channel out;
        if (!placed.contains(it.key()) && fromRow(it.key(), 0, &out))
            channels << out;
    }
    // The indexes shift when a channel goes, so m_sources is rebuilt with the window; old entries
    // would give a row another channel's preset at the next write.
    window->Clear();
    m_sources.clear();
    for (const Channel& c : channels) {
        window->AddChannel(c.id, c.no, c.subStream, c.timeSpan, c.presetPos);
        if (c.row >= 0)
            m_sources.insert(c.row, window->ChannelCount() - 1);
    }
}

int CMonitorPlanTable::AddRowFor(int device, int channel, int stay, int stream)
{
    CDataManager* store = CDataManager::Instance();
    DEVICE_INFO dev;
    if (!store->CopyDevice(device, dev))
        return -1;
    const QString name = DeviceTreeData::DeviceText(dev);
    DeviceFactoryInfo maker;
    const QString makerText = store->GetDeviceFactory(dev.DevFac, maker) == 0
                                  ? Tr(maker.Info)
                                  : QString();
    auto* row = new CMyTableItem(this);
    const int key = AddRow(row);
    // Channels count from 0 in the window and from 1 on screen: channel 3 shows as 4, and
    // WriteInto takes the 1 off again.
    row->SetTexts({QString::number(dev.ID), name, QString::number(channel + 1), QString::number(stay),
                   QString::number(stream)});
    row->SetDetailTexts({makerText, QString::fromUtf8(dev.Adress), QString::number(dev.Port)});
    return key;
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
    if (removed) {
        m_sources.remove(key);
        emit sig_itemChanged();
    }
    return true;
}

void CMonitorPlanTable::showEvent(QShowEvent* event)
{
    emit sig_show(this);
    CMyCtrlTable::showEvent(event);
}

// Takes any drag, even one dropEvent will turn down, because Qt delivers a drop only after the
// drag was accepted; the prompt about a running task depends on that.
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
