/*
 * Lists found recordings in a table and turns the operator's choice into playback signals or
 * download tasks. slot_InsertRecords copies a result set into the device or the local store of the
 * frame and refills the table from it. Rows carry an index into the shown set, which RowEntry
 * resolves again when a link or button is used. A link passes its row number, while the buttons
 * for the selection pass -1, which ChosenRows reads as the checked rows. The condition texts are
 * kept per source too, so SetLocalMode can put them back.
 */
#include "pages/playback/SearchResultFrame.h"

#include "ui_SearchResultFrame.h"

#include "core/AppContext.h"
#include "core/DataManager.h"
#include "core/Tr.h"
#include "pages/playback/DownloadList.h"
#include "pages/playback/RecordDeviceTree.h"
#include "pages/playback/SearchPanelLook.h"
#include "widgets/KitColours.h"
#include "widgets/PlainText.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QSpacerItem>
#include <QTableWidget>
#include <QToolButton>

namespace {

// Column 0 carries the row's index into the frame's copy under this role.
constexpr int kEntryRole = 5;

// Local clock time without the date, so a recording that crosses midnight reads like
// 23:50:00---00:10:00.
QString ClockText(int32_t t)
{
    return QDateTime::fromSecsSinceEpoch(qint64(t)).toString(QStringLiteral("hh:mm:ss"));
}

} // namespace

// ---- the cell of the third column -----------------------------------------------------

COpratingCell::COpratingCell(int row, QWidget* parent, bool withDownload)
    : QWidget(parent), m_row(row)
{
    auto* layout = new QHBoxLayout(this);
    // The bold, underlined font is set on the cell itself and the link buttons inherit it as its
    // children.
    QFont font = this->font();
    font.setBold(true);
    font.setUnderline(true);
    setFont(font);
    auto makeLink = [this](const char* key) {
        auto* b = new QToolButton(this);
        b->setText(Tr(key));
        b->setCursor(Qt::OpenHandCursor);
        // A link's blue that reads on the program's dark table.
        b->setStyleSheet(QStringLiteral("QToolButton{border:0px;color:%1}").arg(KitColours::Link().name()));
        return b;
    };
    m_play = makeLink("Playback.Play");
    m_play->setObjectName(QStringLiteral("playLink"));
    layout->addWidget(m_play);
    connect(m_play, &QToolButton::clicked, this, &COpratingCell::onPlay);
    layout->setContentsMargins(6, 0, 6, 0);
    // Without a download link the margins set above are replaced by zero and an expanding spacer
    // keeps the play link at the left. FillTable tests DownloadButton() before it connects the
    // download signal.
    if (withDownload) {
        m_download = makeLink("Playback.Download");
        m_download->setObjectName(QStringLiteral("downloadLink"));
        layout->addWidget(m_download);
        connect(m_download, &QToolButton::clicked, this, &COpratingCell::onDowload);
    } else {
        layout->setAlignment(Qt::AlignLeft);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addItem(new QSpacerItem(10, 20, QSizePolicy::Expanding, QSizePolicy::Minimum));
    }
}

// m_row is fixed when the cell is made. It stays right because FillTable appends rows in order and
// rebuilds the whole table instead of moving rows.
void COpratingCell::onPlay() { emit play(m_row); }
void COpratingCell::onDowload() { emit download(m_row); }

// ---- the frame -----------------------------------------------------------------------------

CSearchResultFrame::CSearchResultFrame(QWidget* parent)
    : CTitleDialog(parent), m_ui(new Ui::CSearchResultFrame)
{
    // The form is set up on an inner widget, which goes into the content layout of the title
    // dialog. setupUi names that widget CSearchResultFrame, so the selector below paints its
    // background without reaching the child widgets.
    auto* content = new QWidget(this);
    m_ui->setupUi(content);
    ContentLayout()->addWidget(content);
    setWindowFlags(windowFlags() | Qt::WindowStaysOnTopHint | Qt::WindowMinimizeButtonHint);
    CAppContext* hub = CAppContext::Instance();
    content->setStyleSheet(QStringLiteral("QWidget#CSearchResultFrame{%1}")
                               .arg(hub->StyleValue(QStringLiteral("/MultiView/SUB_BKGround"))));
    m_ui->m_splitter->setStyleSheet(hub->StyleValue(QStringLiteral("/MultiView/ListHead_Split")));
    m_ui->m_splitter->setStretchFactor(1, 1);
    for (CPictureButton* b : {m_ui->m_btnPlayAll, m_ui->m_btnDownLoad, m_ui->m_btnSelAll})
        hub->SetupPictureButton(b, QStringLiteral("UIInside_Operate_Chk"));
    m_ui->m_headerNO->setMinimumWidth(50);
    m_ui->m_headerPlay->setMinimumWidth(160);
    m_ui->scrollArea->setStyleSheet(QStringLiteral(
        "QScrollArea{border:1px solid rgb(176,176,176);border-radius:4px;border-top:0px;"
        "border-right-width:2px;border-bottom-width:2px;}"));

    m_ui->m_lbSearch->setText(Tr("Playback.Query Condition"));
    m_ui->m_lbSearchSource->setText(Tr("Playback.Query Source:"));
    m_ui->m_lbSource->setText(Tr("Playback.Query Device"));
    m_ui->m_lbSearchChn->setText(Tr("Playback.Query Channel:"));
    m_ui->m_lbSearchTime->setText(Tr("Playback.Query Time:"));
    m_ui->m_btnPlayAll->setText(Tr("Playback.Play Selected"));
    m_ui->m_btnDownLoad->setText(Tr("Playback.Down Selected"));
    m_ui->m_btnSelAll->setText(Tr("Playback.Sel All"));
    m_ui->m_headerNO->setText(Tr("Playback.No"));
    m_ui->m_headerFile->setText(Tr("Playback.File"));
    m_ui->m_headerPlay->setText(Tr("Playback.Play"));
    // The picture buttons keep their style's height and grow to their text.
    for (CPictureButton* b : {m_ui->m_btnPlayAll, m_ui->m_btnDownLoad, m_ui->m_btnSelAll})
        b->setFixedWidth(qMax(b->width(), b->fontMetrics().horizontalAdvance(b->text()) + 16));

    QTableWidget* table = m_ui->m_tableWidget;
    table->setColumnCount(3);
    table->horizontalHeader()->hide();
    table->verticalHeader()->hide();
    table->horizontalHeader()->setHighlightSections(false);
    table->verticalHeader()->setHighlightSections(false);
    table->setFocusPolicy(Qt::NoFocus);
    table->setAlternatingRowColors(true);
    table->setSelectionMode(QAbstractItemView::SingleSelection);
    table->setSelectionBehavior(QAbstractItemView::SelectRows);
    table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // The same 50 and 160 as the minimum widths of the header parts above, so the columns start in
    // line with them; the last column then stretches over the room that is left.
    table->setColumnWidth(0, 50);
    table->setColumnWidth(2, 160);
    table->horizontalHeader()->setStretchLastSection(true);

    connect(m_ui->m_btnPlayAll, &QToolButton::clicked, this, &CSearchResultFrame::slot_PlayAll);
    connect(m_ui->m_btnDownLoad, &QToolButton::clicked, this, &CSearchResultFrame::slot_DownAll);
    connect(m_ui->m_btnSelAll, &QToolButton::clicked, this, &CSearchResultFrame::slot_onSelectAll);
    // Both splitter signals are used: the one with two ints makes the frame read the sizes itself,
    // the other brings them along. The casts pick the overload of resizeHeader, which the compiler
    // could not choose alone.
    connect(m_ui->m_splitter, &QSplitter::splitterMoved, this,
            static_cast<void (CSearchResultFrame::*)(int, int)>(&CSearchResultFrame::resizeHeader));
    connect(m_ui->m_splitter, &CSplitter::splitterMoved, this,
            static_cast<void (CSearchResultFrame::*)(QList<int>&)>(&CSearchResultFrame::resizeHeader));
}

CSearchResultFrame::~CSearchResultFrame() = default;

QTableWidget* CSearchResultFrame::Table() const { return m_ui->m_tableWidget; }
int CSearchResultFrame::RowCount() const { return m_ui->m_tableWidget->rowCount(); }
QString CSearchResultFrame::SourceText() const { return m_ui->m_lbSource->text(); }
QString CSearchResultFrame::ChannelText() const { return m_ui->m_lbChannel->text(); }
QString CSearchResultFrame::TimeText() const { return m_ui->m_lbTime->text(); }
// Asks isHidden rather than isVisible, so the answer also holds while the frame itself is not on
// screen.
bool CSearchResultFrame::DownloadSelectedShown() const { return !m_ui->m_btnDownLoad->isHidden(); }

// Null for a negative or missing row and for an index outside the shown set. The pointer leads
// into the frame's own vector and must not be kept past the next slot_InsertRecords, which refills
// it.
const RecordFileInfo* CSearchResultFrame::RowEntry(int row) const
{
    QTableWidgetItem* item = row >= 0 ? m_ui->m_tableWidget->item(row, 0) : nullptr;
    if (!item)
        return nullptr;
    bool ok = false;
    const int index = item->data(kEntryRole).toInt(&ok);
    const std::vector<RecordFileInfo>& set = Shown();
    return ok && index >= 0 && size_t(index) < set.size() ? &set[size_t(index)] : nullptr;
}

QString CSearchResultFrame::RowText(int row) const
{
    QTableWidgetItem* item = m_ui->m_tableWidget->item(row, 1);
    return item ? item->text() : QString();
}

COpratingCell* CSearchResultFrame::Cell(int row) const
{
    return qobject_cast<COpratingCell*>(m_ui->m_tableWidget->cellWidget(row, 2));
}

void CSearchResultFrame::SetRowChecked(int row, bool checked)
{
    if (QTableWidgetItem* item = m_ui->m_tableWidget->item(row, 0))
        item->setCheckState(checked ? Qt::Checked : Qt::Unchecked);
}

// Does nothing until m_ask is set.
void CSearchResultFrame::Prompt(const char* key)
{
    if (m_ask)
        m_ask(Tr(key), Tr("System.Prompt"), true, 0);
}

// ---- filling -------------------------------------------------------------------------------

void CSearchResultFrame::slot_InsertRecords(VG_Record_Result_Info set)
{
    // An empty result leaves the table and the stored sets as they are.
    if (set.total < 1 || set.entries.empty())
        return;
    // The smaller count wins: total 50 with 20 entries copies 20, total 10 with 20 entries copies
    // 10.
    const size_t n = std::min(set.entries.size(), size_t(set.total));
    // The first entry decides the source for the whole set. The copy of the other source is left
    // untouched.
    m_source = set.entries.front().localFlag ? 1 : 0;
    std::vector<RecordFileInfo>& copy = m_source == 1 ? m_localSet : m_deviceSet;
    copy.assign(set.entries.begin(), set.entries.begin() + std::ptrdiff_t(n));
    FillTable(m_source == 1);
}

// Removes the rows but keeps both stored sets, so the local one can be shown again later without a
// new search.
void CSearchResultFrame::ClearTable()
{
    m_ui->m_tableWidget->setRowCount(0);
}

void CSearchResultFrame::FillTable(bool local)
{
    ClearTable();
    // Set before Shown() is called below, and kept for the later lookups by RowEntry.
    m_shownLocal = local;
    const std::vector<RecordFileInfo>& set = Shown();
    QTableWidget* table = m_ui->m_tableWidget;
    const bool remoteSet = !set.empty() && set.front().localFlag == 0;
    for (size_t i = 0; i < set.size(); ++i) {
        const RecordFileInfo& e = set[i];
        const int row = int(i);
        table->insertRow(row);
        auto* number = new QTableWidgetItem(QStringLiteral("%1").arg(row + 1));
        number->setFlags(number->flags() | Qt::ItemIsUserCheckable);
        number->setCheckState(Qt::Unchecked);
        // The index is 0-based and is what RowEntry reads back; the visible number in the same
        // cell is one higher.
        number->setData(kEntryRole, row);
        table->setItem(row, 0, number);
        // A file of 2048 KiB from 08:00:00 to 08:30:00 reads "08:00:00---08:30:00(2048)".
        table->setItem(row, 1, new QTableWidgetItem(QStringLiteral("%1---%2(%3)")
                                                        .arg(ClockText(e.startTime), ClockText(e.endTime))
                                                        .arg(e.sizeKiB)));
        // A device with bIp 3 gets no download link. One with a nonzero LoginWord gets it for
        // pictures but not for recordings. A device the store does not know sets no bar. Local
        // sets have no download link, whatever the device.
        bool allowed = true;
        DEVICE_INFO dev;
        if (CDataManager::Instance()->CopyDevice(e.deviceId, dev)) {
            if (dev.bIp == 3 || (dev.LoginWord != 0 && !e.pictureFlag))
                allowed = false;
        }
        auto* cell = new COpratingCell(row, table, allowed && remoteSet);
        connect(cell, &COpratingCell::play, this, &CSearchResultFrame::slot_btnPlay);
        if (cell->DownloadButton())
            connect(cell, &COpratingCell::download, this, &CSearchResultFrame::slot_btnDown);
        table->setCellWidget(row, 2, cell);
    }
}

// ---- condition labels -------------------------------------------------------------------

void CSearchResultFrame::slot_onSearched(long deviceId, int channel, QString timeText, int source)
{
    // Shown first, to undo the hiding done by an earlier search; the cases below hide it again.
    m_ui->m_btnDownLoad->show();
    bool known = false;
    const QString device = CRecordDeviceTree::DeviceText(int(deviceId), &known);
    if (known) {
        // The channel is 0-based inside and shown from 1: channel 0 of a device named Gate reads
        // "Gate:1". For an unknown device the labels keep their earlier texts.
        const QString channelText = QStringLiteral("%1:%2").arg(OneLineText(device)).arg(channel + 1);
        m_ui->m_lbChannel->setText(channelText);
        m_ui->m_lbTime->setText(timeText);
        // Source 0 is a device search and 1 a local one, and their texts are remembered for
        // SetLocalMode. Another value, such as the -1 from slot_chanelListChange, changes the
        // labels alone.
        if (source == 0) {
            m_deviceChannelText = channelText;
            m_deviceTimeText = timeText;
            DEVICE_INFO dev;
            if (CDataManager::Instance()->CopyDevice(int(deviceId), dev) && dev.bIp == 3)
                m_ui->m_btnDownLoad->hide();
        } else if (source == 1) {
            m_localChannelText = channelText;
            m_localTimeText = timeText;
        }
        // setChecked does not emit clicked, so slot_onSelectAll does not run and the check marks
        // in the rows stay as they are.
        m_ui->m_btnSelAll->setChecked(false);
    }
    // Stands outside the check for a known device, so the button is hidden for a local search even
    // when the device is gone from the store.
    if (source == 1)
        m_ui->m_btnDownLoad->hide();
}

void CSearchResultFrame::slot_chanelListChange(long deviceId, int channel, QDateTime start, QDateTime end, int)
{
    // Passing -1 shows the new condition without replacing the remembered texts of either source.
    slot_onSearched(deviceId, channel, SearchPanelLook::RangeText(start, end), -1);
}

void CSearchResultFrame::SetLocalMode(bool local)
{
    const int asked = local ? 1 : 0;
    // Asking for the current source again changes nothing, so the rows and their check marks
    // survive.
    if (asked == m_source)
        return;
    m_source = asked;
    if (!local) {
        m_ui->m_lbSource->setText(Tr("Playback.Query Device"));
        m_ui->m_lbChannel->setText(m_deviceChannelText);
        m_ui->m_lbTime->setText(m_deviceTimeText);
        // The two sides differ: the local table is refilled at once from the stored set, while the
        // device table is emptied here and sig_ShowDevQueryResult is emitted.
        ClearTable();
        emit sig_ShowDevQueryResult();
    } else {
        m_ui->m_lbSource->setText(Tr("Playback.Query Local"));
        m_ui->m_lbChannel->setText(m_localChannelText);
        m_ui->m_lbTime->setText(m_localTimeText);
        FillTable(true);
    }
}

// ---- selection, play, download ----------------------------------------------------------

void CSearchResultFrame::slot_onSelectAll(bool checked)
{
    for (int r = 0; r < RowCount(); ++r)
        SetRowChecked(r, checked);
}

// A row of 0 or more means that row alone, whether checked or not; a negative one means the
// checked rows from top to bottom. Rows without an entry are left out, which is why the callers
// may dereference RowEntry for what they get back.
std::vector<int> CSearchResultFrame::ChosenRows(int row) const
{
    std::vector<int> rows;
    if (row >= 0) {
        if (RowEntry(row))
            rows.push_back(row);
        return rows;
    }
    for (int r = 0; r < RowCount(); ++r) {
        QTableWidgetItem* item = m_ui->m_tableWidget->item(r, 0);
        if (item && item->checkState() == Qt::Checked && RowEntry(r))
            rows.push_back(r);
    }
    return rows;
}

// The first chosen row decides for a mixed selection. False when nothing is chosen.
bool CSearchResultFrame::IsPictureSelection(int row) const
{
    const std::vector<int> rows = ChosenRows(row);
    return !rows.empty() && RowEntry(rows.front())->pictureFlag != 0;
}

// With rows 2 (a picture) and 5 (a recording) checked, the picture of row 2 is shown and row 5 is
// not played. The empty choice has to be turned away first, since ShowSelectedPicture takes the
// front of the list unchecked.
void CSearchResultFrame::slot_btnPlay(int row)
{
    if (ChosenRows(row).empty()) {
        Prompt("Tip.Please select one record!");
        return;
    }
    if (IsPictureSelection(row))
        ShowSelectedPicture(row);
    else
        PlaySelectedRecords(row);
}

// The chosen files go out as one series in table order. It has a single localFlag, device and
// channel, and those of the last chosen row stand.
void CSearchResultFrame::PlaySelectedRecords(int row)
{
    Series_Play_Info_t s;
    for (int r : ChosenRows(row)) {
        const RecordFileInfo& e = *RowEntry(r);
        s.files.push_back(e);
        s.localFlag = e.localFlag;
        s.deviceId = e.deviceId;
        s.channel = e.channel;
    }
    s.window = -1;
    if (s.files.empty())
        return;
    // The series is handed over before the frame hides itself. ShowSelectedPicture leaves the
    // frame open instead.
    emit sig_startfilePlayback(s);
    hide();
}

// Needs at least one chosen row, which slot_btnPlay has checked. Only the first one is sent,
// however many are checked.
void CSearchResultFrame::ShowSelectedPicture(int row)
{
    const std::vector<int> rows = ChosenRows(row);
    const RecordFileInfo& e = *RowEntry(rows.front());
    Series_Play_Info_t s;
    // Each picture request takes a new number from the program's request sequence.
    s.playId = CAppContext::Instance()->NextRequestSeq();
    s.pictureFlag = 1;
    s.showPicture = 1;
    s.window = -1;
    s.files.push_back(e);
    s.localFlag = e.localFlag;
    s.deviceId = e.deviceId;
    s.channel = e.channel;
    emit sig_startfilePlayback(s);
}

// Makes one task per chosen file, so a file that is refused does not hold back the others.
void CSearchResultFrame::slot_btnDown(int row)
{
    int handed = 0;
    for (int r : ChosenRows(row)) {
        const RecordFileInfo& e = *RowEntry(r);
        auto* task = new DownloadTask;
        task->byFile = 1;
        task->deviceId = e.deviceId;
        task->channel = e.channel;
        task->kind = DOWNLOAD_RECORD_FILES;
        task->files.push_back(e);
        // Once m_addDownload returns true the task is no longer this frame's to delete. When it
        // refuses, or is not set, the task is deleted here.
        if (m_addDownload && m_addDownload(task))
            ++handed;
        else
            delete task;
    }
    // One message for the whole choice: with three files chosen and one accepted, handed is 1 and
    // the insert message appears.
    Prompt(handed > 0 ? "Tip.Insert to the download list!" : "Tip.Please select one record!");
}

void CSearchResultFrame::slot_PlayAll() { slot_btnPlay(-1); }
void CSearchResultFrame::slot_DownAll() { slot_btnDown(-1); }
// Empties the table but not the stored sets, so a later switch to the local side can show its rows
// again.
void CSearchResultFrame::slot_ClearResult() { ClearTable(); }

// ---- header --------------------------------------------------------------------------------

void CSearchResultFrame::resizeHeader(int, int)
{
    // The splitter's sizes are read afresh here, and the true also refits the bottom part of the
    // frame.
    QList<int> sizes = m_ui->m_splitter->sizes();
    resizeHeader(sizes, true);
}

void CSearchResultFrame::resizeHeader(QList<int>& sizes)
{
    // Called with the sizes the splitter sends; the bottom part keeps its width.
    resizeHeader(sizes, false);
}

void CSearchResultFrame::resizeHeader(QList<int>& sizes, bool adjust)
{
    // Three sizes are read below, one per column, so a shorter list is ignored.
    if (sizes.size() < 3)
        return;
    QTableWidget* table = m_ui->m_tableWidget;
    table->setColumnWidth(0, sizes[0]);
    table->setColumnWidth(1, sizes[1] + 1);
    table->setColumnWidth(2, sizes[2]);
    // The bottom part gets the wider of two widths. With sizes 50 and 400 and a scroll area of 600
    // that is 597 rather than 542; with a second size of 600 it is 742.
    if (adjust)
        m_ui->bottom->setFixedWidth(qMax(sizes[0] + sizes[1] + 92, m_ui->scrollArea->width() - 3));
}
