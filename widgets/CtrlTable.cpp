/*
 * Keeps a column of foldable rows lined up under a resizable header. A drag, resize or show of the
 * header makes the table trim the header's sizes and pass the list by reference to the rows, which
 * size their cells from it. A row watches its cells, title and cross through one event filter; a
 * release on the cross goes to the table, whose answer comes back in a bool reference, so these
 * connections must stay direct. Set the headers before adding rows, since a row gets as many cells
 * as there are titles then, and set a row's cell texts only after adding it.
 */
#include "widgets/CtrlTable.h"

#include "core/AppContext.h"
#include "core/Tr.h"
#include "widgets/CutTextTips.h"
#include "widgets/PlainText.h"

#include <QGridLayout>
#include <QHelpEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollArea>
#include <QSplitterHandle>
#include <QToolButton>
#include <QVBoxLayout>

// ---- CSplitter --------------------------------------------------------------

CSplitter::CSplitter(QWidget* parent)
    : QSplitter(parent)
{
    setStyleSheet(CAppContext::Instance()->StyleValue(QStringLiteral("/MultiView/ListHead_Split")));
}

CSplitter::~CSplitter() = default;

void CSplitter::EmitSizes()
{
    // The signal takes a non-const reference, so slots may change the list; this local copy keeps
    // such changes away from the splitter.
    QList<int> current = sizes();
    emit splitterMoved(current);
}

void CSplitter::resizeEvent(QResizeEvent* event)
{
    // The base class lays out the sections first; read before that, sizes() would still give the
    // old widths.
    QSplitter::resizeEvent(event);
    EmitSizes();
}

void CSplitter::showEvent(QShowEvent* event)
{
    QSplitter::showEvent(event);
    EmitSizes();
}

// ---- CMyHeaderLabel ---------------------------------------------------------

CMyHeaderLabel::CMyHeaderLabel(const QString& text, QWidget* parent)
    : QFrame(parent)
    , m_text(text)
{
}

CMyHeaderLabel::~CMyHeaderLabel() = default;

// Painting and IsTextCut share this rectangle, so a tip appears just when the painted text is
// shortened. A cell 100 pixels wide leaves 97: a text of 97 fits, one of 98 is cut.
QRect CMyHeaderLabel::TextRect() const
{
    return rect().adjusted(3, 0, 0, 0);
}

bool CMyHeaderLabel::IsTextCut() const
{
    return CutCaption::IsCut(m_text, fontMetrics(), TextRect().width());
}

void CMyHeaderLabel::paintEvent(QPaintEvent* event)
{
    QFrame::paintEvent(event);
    QPainter p(this);
    const QRect room = TextRect();
    p.drawText(room, Qt::AlignLeft | Qt::AlignVCenter, CutCaption::Shown(m_text, fontMetrics(), room.width()));
}

bool CMyHeaderLabel::event(QEvent* event)
{
    // A text cut with "…" is read whole under the pointer.
    if (event->type() == QEvent::ToolTip && toolTip().isEmpty()) {
        CutCaption::AnswerTip(this, static_cast<QHelpEvent*>(event), m_text, IsTextCut());
        // Handled even when the text fits: AnswerTip then hides a tip still showing, and the event
        // goes no further to the parents.
        return true;
    }
    return QFrame::event(event);
}

// ---- CMyTableItem -----------------------------------------------------------

CMyTableItem::CMyTableItem(QWidget* parent)
    : QFrame(parent)
{
    Build();
    // Called from a constructor, this runs the version of this class even when a subclass
    // overrides CreateDetails.
    CreateDetails();
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Minimum);
    m_nKey = -1;
}

// A row built around a widget gets no captions or values, so m_pValues stays null, which is why
// SetDetailTexts and Texts test each entry. Adding the widget to the layout makes it a child of
// the detail part, deleted along with the row.
CMyTableItem::CMyTableItem(QWidget* content, QWidget* parent)
    : QFrame(parent)
    , m_pContent(content)
{
    Build();
    if (m_pContent)
        m_pDetailLayout->addWidget(m_pContent);
}

CMyTableItem::~CMyTableItem() = default;

void CMyTableItem::Build()
{
    setObjectName(QStringLiteral("item"));
    // Disabled, the light row is muted: a grey face close to the page with
    // its text still dark on it.
    setStyleSheet(QStringLiteral("QFrame#item{border:1px solid #B0B0B0; border-radius:4px;}"
                                 "QFrame#item:disabled{border-color:rgb(92, 98, 106);}"));
    m_pMainLayout = new QVBoxLayout(this);
    m_pMainLayout->setContentsMargins(1, 1, 1, 1);
    m_pMainLayout->setSpacing(0);
    m_pMainLayout->setSizeConstraint(QLayout::SetMaximumSize);

    m_pSplitter = new QSplitter(Qt::Horizontal, this);
    m_pSplitter->setFixedHeight(20);
    m_pSplitter->setHandleWidth(1);
    m_pSplitter->setStyleSheet(QStringLiteral(
        "QSplitter::handle{background-color:rgb(176, 176, 176);}QFrame#header{background:qlineargradient(spread:pad, "
        "x1:0, y1:0, x2:0, y2:1, stop:0 rgba(249, 249, 249, 255),stop:1 rgba(221, 218, 217, 255));}"
        // The cells are light: their text is dark on them.
        "QFrame#header{color:rgb(30, 34, 40);}"
        "QFrame#header:disabled{background:rgb(118, 123, 130);color:rgb(30, 34, 40);}"));
    m_pMainLayout->addWidget(m_pSplitter);

    // The cross is in no layout: resizeEvent places it by hand. Made after the splitter, it is
    // stacked above the cells.
    m_pRemoveButton = new QToolButton(this);
    m_pRemoveButton->setText(QStringLiteral("X"));
    m_pRemoveButton->setFixedSize(15, 15);
    m_pRemoveButton->setStyleSheet(QStringLiteral("QToolButton{border:0px;}"));
    m_pRemoveButton->installEventFilter(this);

    m_pDetail = new QWidget(this);
    // A row starts folded, with its cells showing; SetOpen swaps the two parts.
    m_pDetail->hide();
    m_pDetail->setObjectName(QStringLiteral("center"));
    m_pDetail->setStyleSheet(QStringLiteral(
        "QWidget#center{background:qlineargradient(spread:pad, x1:0, y1:0, x2:0, y2:1, stop:0 rgba(249, 249, 249, "
        "255),stop:1 rgba(221, 218, 217, 255));}"
        "QWidget#center QLabel{color:rgb(30, 34, 40);background:transparent;}"
        "QWidget#center:disabled{background:rgb(118, 123, 130);}"));
    m_pDetailTitle = new QLabel(QStringLiteral("header"), m_pDetail);
    // Keeps a name that holds tags from being read as rich text.
    m_pDetailTitle->setTextFormat(Qt::PlainText);
    m_pDetailTitle->setMinimumHeight(20);
    m_pDetailTitle->installEventFilter(this);
    m_pDetailLayout = new QVBoxLayout(m_pDetail);
    m_pDetailLayout->setContentsMargins(6, 0, 6, 0);
    m_pDetailLayout->setAlignment(Qt::AlignTop);
    m_pDetailLayout->addWidget(m_pDetailTitle);
    m_pMainLayout->addWidget(m_pDetail);
}

void CMyTableItem::CreateDetails()
{
    QGridLayout* grid = new QGridLayout;
    grid->setContentsMargins(1, 1, 1, 1);
    const char* const captions[3] = {"Monitor.Device Model:", "Monitor.IP:", "Monitor.Port:"};
    for (int i = 0; i < 3; ++i) {
        const QString text = Tr(captions[i]);
        m_pCaptions[i] = new QLabel(text, m_pDetail);
        // A value repeats its caption until SetDetailTexts replaces it, and Texts() returns it
        // that way meanwhile.
        m_pValues[i] = new QLabel(text, m_pDetail);
        m_pValues[i]->setTextFormat(Qt::PlainText);
        m_pValues[i]->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
        grid->addWidget(m_pCaptions[i], i, 0);
        grid->addWidget(m_pValues[i], i, 1);
    }
    m_pDetailLayout->addLayout(grid);
}

// Old cells are deleted at once and their texts are lost, so pointers taken from Cells() before
// this call must not be used after it.
void CMyTableItem::MakeCells(int n)
{
    qDeleteAll(m_cells);
    m_cells.clear();
    for (int i = 0; i < n; ++i) {
        CMyHeaderLabel* cell = new CMyHeaderLabel(QString(), m_pSplitter);
        // The name does two jobs: the splitter's style sheet selects cells by it, and eventFilter
        // knows a cell by it. Change it in all these places together.
        cell->setObjectName(QStringLiteral("header"));
        cell->setStyleSheet(QStringLiteral("QFrame#header{padding:3px;}"));
        cell->installEventFilter(this);
        m_pSplitter->addWidget(cell);
        m_cells.append(cell);
    }
    // Only the handle between the last two cells stays movable by hand.
    for (int i = 0; i < n - 1; ++i) {
        // handle(i) stands to the left of cell i, and handle(0) is never shown. With n = 4,
        // handles 0 to 2 are disabled and handle 3, between the last two cells, still moves.
        if (QSplitterHandle* handle = m_pSplitter->handle(i))
            handle->setEnabled(false);
    }
}

void CMyTableItem::SetExtraVisible(bool visible)
{
    m_pRemoveButton->setVisible(visible);
}

// Texts beyond the last cell are dropped, and cells beyond the last text keep what they had.
// Before MakeCells has run there are no cells, so only the detail title changes.
void CMyTableItem::SetTexts(const QStringList& texts)
{
    for (int i = 0; i < m_cells.size() && i < texts.size(); ++i) {
        m_cells[i]->SetText(texts.at(i));
        m_cells[i]->update();
    }
    // The detail's title is the row's name: on one line, as its cell draws it.
    if (texts.size() == 1)
        m_pDetailTitle->setText(OneLineText(texts.at(0)));
    else if (texts.size() > 1)
        m_pDetailTitle->setText(OneLineText(texts.at(1)));
}

void CMyTableItem::SetDetailTexts(const QStringList& texts)
{
    for (int i = 0; i < 3 && i < texts.size(); ++i) {
        if (m_pValues[i])
            m_pValues[i]->setText(texts.at(i));
    }
}

// Cell texts come first, then the detail values. A row of four cells with built-in details gives
// seven entries; one around an owner's widget gives four.
QStringList CMyTableItem::Texts() const
{
    QStringList texts;
    for (CMyHeaderLabel* cell : m_cells)
        texts << cell->Text();
    for (QLabel* value : m_pValues) {
        if (value)
            texts << value->text();
    }
    return texts;
}

bool CMyTableItem::IsOpen() const
{
    // isHidden() tells the detail part's own state, so the answer holds even while the row or the
    // table is not on screen; isVisible() would be false then.
    return !m_pDetail->isHidden();
}

void CMyTableItem::SetOpen(bool open)
{
    m_pSplitter->setVisible(!open);
    m_pDetail->setVisible(open);
}

// The same list object goes to the table's other rows as well, so it must be left unchanged here.
void CMyTableItem::setSizes(QList<int>& sizes)
{
    m_pSplitter->setSizes(sizes);
}

bool CMyTableItem::eventFilter(QObject* watched, QEvent* event)
{
    const QEvent::Type type = event->type();
    // The second press of a quick pair arrives as a double click instead of a press; without it,
    // fast clicking would miss every other fold.
    const bool press = type == QEvent::MouseButtonPress || type == QEvent::MouseButtonDblClick;
    if (press && watched == m_pDetailTitle) {
        SetOpen(false);
    } else if (press && watched->objectName() == QLatin1String("header")) {
        SetOpen(true);
    } else if (type == QEvent::MouseButtonRelease && watched == m_pRemoveButton) {
        bool removed = false;
        // The slot fills in removed before emit returns. When the row was taken out it is already
        // hidden and waiting for deletion, so the release is swallowed and the button does not act
        // on it.
        emit released(m_nKey, removed);
        if (removed)
            return true;
    }
    return QFrame::eventFilter(watched, event);
}

void CMyTableItem::resizeEvent(QResizeEvent* event)
{
    QFrame::resizeEvent(event);
    // In a row 300 pixels wide the 15-pixel cross starts at 280 and ends 5 pixels short of the
    // right edge.
    m_pRemoveButton->move(width() - 20, 5);
}

void CMyTableItem::showEvent(QShowEvent* event)
{
    QFrame::showEvent(event);
    // Each show puts the widget back into this row's detail part, even if it was given another
    // parent meanwhile. The pointer is not cleared when the widget is deleted elsewhere, so the
    // widget must live as long as the row.
    if (m_pContent) {
        m_pContent->setVisible(true);
        m_pDetailLayout->removeWidget(m_pContent);
        m_pDetailLayout->addWidget(m_pContent);
    }
}

// ---- CMyCtrlTable -----------------------------------------------------------

CMyCtrlTable::CMyCtrlTable(QWidget* parent)
    : QFrame(parent)
    , m_pOwner(parent)
{
    CAppContext* hub = CAppContext::Instance();
    setObjectName(QStringLiteral("table"));
    const QString off = QStringLiteral("QFrame#table:disabled{border-color:rgb(70, 76, 86);}");
    if (hub->OemType() == 0)
        setStyleSheet(QStringLiteral("QFrame#table{border:1px solid #B0B0B0; border-radius:4px;}") + off);
    else
        setStyleSheet(QStringLiteral("QFrame#table{border:1px solid #B0B0B0; border-radius:4px;%1}")
                          .arg(hub->StyleValue(QStringLiteral("/MultiView/SUB_BKGround")))
                      + off);
    setMinimumHeight(200);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Expanding);

    m_pHeader = new CSplitter(this);
    m_pHeader->setFixedHeight(20);
    m_pHeader->setHandleWidth(1);
    m_pHeader->setStyleSheet(hub->StyleValue(QStringLiteral("/MultiView/ListHead_Split")));
    // Dragging a handle raises QSplitter's own (int, int) signal, while a resize or show raises
    // the list signal of CSplitter. The latter hides the former by name, so the first connection
    // has to go through QSplitter.
    connect(m_pHeader, qOverload<int, int>(&QSplitter::splitterMoved), this,
            qOverload<int, int>(&CMyCtrlTable::moveSplitter));
    connect(m_pHeader, &CSplitter::splitterMoved, this, qOverload<QList<int>&>(&CMyCtrlTable::moveSplitter));

    m_pMainLayout = new QVBoxLayout(this);
    m_pMainLayout->setContentsMargins(1, 1, 1, 1);
    m_pMainLayout->setSpacing(1);
    m_pMainLayout->addWidget(m_pHeader);

    m_pScroll = new QScrollArea(this);
    // Made without a parent: setWidget hands it to the scroll area, which then owns it.
    m_pCenter = new QWidget;
    m_pCenter->setObjectName(QStringLiteral("center"));
    if (hub->OemType() == 0)
        m_pCenter->setStyleSheet(QStringLiteral("QWidget#center{border:0px;background:rgba(255,255,255,0);}"));
    m_pScroll->setWidget(m_pCenter);
    m_pScroll->setWidgetResizable(true);
    m_pRowsLayout = new QVBoxLayout(m_pCenter);
    m_pRowsLayout->setContentsMargins(3, 3, 3, 3);
    m_pRowsLayout->setSpacing(3);
    m_pRowsLayout->setAlignment(Qt::AlignTop);
    m_pMainLayout->addWidget(m_pScroll);
}

CMyCtrlTable::~CMyCtrlTable() = default;

// Rows lie 3 pixels inside the scrolled column on either side, so the outer cells give up that
// width to keep the inner borders under the header's: 100, 200, 150 becomes 97, 200, 147. A single
// size stays as it is.
void CMyCtrlTable::AdjustColumns(QList<int>& sizes)
{
    if (sizes.size() > 1) {
        sizes.first() -= 3;
        sizes.last() -= 3;
    }
}

// Titles are appended, so a second call adds columns to the earlier ones; rows already in the
// table keep their number of cells.
void CMyCtrlTable::SetHeaders(const QStringList& titles)
{
    for (const QString& title : titles) {
        QLabel* label = new QLabel(title, m_pHeader);
        label->setStyleSheet(QStringLiteral("QLabel{padding:3px;}"));
        m_pHeader->addWidget(label);
        m_headerLabels.append(label);
    }
}

// Gives the row a key that is not used again until Clear, and returns it, or -1 for a null row.
// The layout makes the row a child of the scrolled widget, which then owns it.
int CMyCtrlTable::AddRow(CMyTableItem* row)
{
    if (!row)
        return -1;
    const int key = m_nNextKey++;
    row->SetKey(key);
    row->MakeCells(m_headerLabels.size());
    QList<int> sizes = m_pHeader->sizes();
    AdjustColumns(sizes);
    // The cells must exist by now, as the sizes are applied to those the splitter holds.
    row->setSizes(sizes);
    m_rows.insert(key, row);
    m_pRowsLayout->addWidget(row);
    connect(this, &CMyCtrlTable::splitterMoved, row, &CMyTableItem::setSizes);
    // remove is virtual, so a subclass's override receives the request; its bool result is dropped
    // and the row reads removed instead.
    connect(row, &CMyTableItem::released, this, &CMyCtrlTable::remove);
    return key;
}

bool CMyCtrlTable::remove(int key, bool& removed)
{
    removed = false;
    if (key < 0 || key > m_nNextKey)
        return false;
    // Gives null for a key whose row is already gone, so a repeated request ends with removed
    // still false.
    CMyTableItem* row = m_rows.take(key);
    if (!row)
        return false;
    m_pRowsLayout->removeWidget(row);
    // The row lives on until its deferred deletion; cut off both ways, it gets no more header
    // sizes and can send no second request.
    disconnect(row, nullptr, this, nullptr);
    disconnect(this, nullptr, row, nullptr);
    row->hide();
    // The request may come from the row's own remove button.
    row->deleteLater();
    removed = true;
    return true;
}

// A hidden row keeps its key and still follows the header; an unknown key is ignored.
void CMyCtrlTable::SetRowVisible(int key, bool visible)
{
    if (CMyTableItem* row = m_rows.value(key, nullptr))
        row->setVisible(visible);
}

void CMyCtrlTable::SetAllRowsState(bool open)
{
    for (CMyTableItem* row : qAsConst(m_rows))
        row->SetOpen(open);
}

void CMyCtrlTable::Clear()
{
    for (CMyTableItem* row : qAsConst(m_rows)) {
        m_pRowsLayout->removeWidget(row);
        row->hide();
        row->deleteLater();
    }
    m_rows.clear();
    // Numbering restarts at 0, so a key kept from before may name a different row afterwards. The
    // header titles stay.
    m_nNextKey = 0;
}

QStringList CMyCtrlTable::MimeTypes()
{
    // The format in which Qt's item models encode dragged items.
    return QStringList() << QStringLiteral("application/x-qabstractitemmodeldatalist");
}

void CMyCtrlTable::EmitHeaderSizes()
{
    QList<int> sizes = m_pHeader->sizes();
    AdjustColumns(sizes);
    emit splitterMoved(sizes);
}

void CMyCtrlTable::moveSplitter(int, int)
{
    EmitHeaderSizes();
}

void CMyCtrlTable::moveSplitter(QList<int>& sizes)
{
    // Trims the sender's list in place, so a list must pass through here just once: a second pass
    // would take 97 down to 94.
    AdjustColumns(sizes);
    emit splitterMoved(sizes);
}

void CMyCtrlTable::showEvent(QShowEvent* event)
{
    QFrame::showEvent(event);
    // Rows added before the table was shown may have been sized from a header not yet laid out;
    // this sends them the current widths.
    EmitHeaderSizes();
}
