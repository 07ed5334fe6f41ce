#include "pages/plans/CameraItem.h"

#include "ui_CameraItem.h"

#include "core/AppContext.h"
#include "widgets/PlainText.h"

#include <QEvent>
#include <QListWidget>

#include <algorithm>

CCameraItem::CCameraItem(QListWidgetItem* item, QListWidget* list)
    : QWidget(nullptr), m_ui(new Ui::CCameraItem), m_list(list), m_item(item)
{
    m_ui->setupUi(this);
    CAppContext* hub = CAppContext::Instance();
    m_ui->label->setPixmap(QPixmap(hub->IconPath(QStringLiteral("camera_gray"))));
    m_ui->closeBtn->setIcon(QIcon(hub->IconPath(QStringLiteral("close_gray"))));
    // The row lies on the list item's light face: its picture and name draw
    // no box of the program's dark background over it.
    for (QLabel* label : {m_ui->label, m_ui->name})
        label->setStyleSheet(label->styleSheet() + QStringLiteral("background:transparent;"));
    // The name takes the room left beside the picture and the close button
    // (it expands), however long it is: no minimum of its own, it is cut to
    // that room with "…" (ShowName) whenever its width changes.
    m_ui->name->setMinimumWidth(1);
    m_ui->name->installEventFilter(this);
    m_name = m_ui->name->text();
}

CCameraItem::~CCameraItem() = default;

void CCameraItem::SetName(const QString& text)
{
    m_name = text;
    setToolTip(PlainToolTip(OneLineText(text)));
    ShowName();
}

QString CCameraItem::Name() const
{
    return m_name;
}

void CCameraItem::ShowName()
{
    QLabel* name = m_ui->name;
    const int room = name->contentsRect().width() - 2 * name->margin();
    name->setText(name->fontMetrics().elidedText(OneLineText(m_name), Qt::ElideRight, std::max(room, 0)));
}

bool CCameraItem::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_ui->name && event->type() == QEvent::Resize)
        ShowName();
    return QWidget::eventFilter(watched, event);
}

QPushButton* CCameraItem::CloseButton() const
{
    return m_ui->closeBtn;
}

void CCameraItem::on_closeBtn_clicked()
{
    emit removeItem(m_item);
    emit removeItem(this);
    if (!m_list || !m_item)
        return;
    // The list's own item goes now; this row, whose button is still being
    // handled, once control is back in the event loop.
    QListWidgetItem* item = m_item;
    m_item = nullptr;
    m_list->removeItemWidget(item);
    setParent(nullptr);
    deleteLater();
    delete item;
}
