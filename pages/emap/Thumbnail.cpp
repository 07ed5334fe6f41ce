/*
 * Draws a small copy of the map picture with a red dot per hot point and a green frame for the
 * part the view shows, and turns mouse presses and drags into scene points for the view to centre
 * on. The scales set by SetPixmap() link thumbnail and scene positions, so it must run before
 * SetItems() and translate(). scaled() sets the frame's size and translate() its place, so a new
 * size needs a new translate(). Dots are kept in a cached layer, so moving the frame does not
 * redraw them one by one.
 */
#include "pages/emap/Thumbnail.h"

#include <QAbstractScrollArea>
#include <QGraphicsWidget>
#include <QMouseEvent>
#include <QPainter>
#include <QToolButton>

#include <cmath>

CThumbnail::CThumbnail(QWidget* parent)
    : QWidget(parent)
{
    Init();
}

CThumbnail::~CThumbnail() = default;

// Corner 2 holds the frame's width and height, which translate() reads back to centre it.
void CThumbnail::SetCorners(int w, int h)
{
    m_rectCorners[0] = QPoint(0, 0);
    m_rectCorners[1] = QPoint(w, 0);
    m_rectCorners[2] = QPoint(w, h);
    m_rectCorners[3] = QPoint(0, h);
}

// Also run when the picture is cleared, so the button is created only the first time.
void CThumbnail::Init()
{
    setFixedSize(15, 15);
    m_fullWidth = 200;
    m_fullHeight = 150;
    m_viewScale = m_scaleX = m_scaleY = 1.0;
    SetCorners(m_fullWidth, m_fullHeight);
    m_rectOffset = QPoint(0, 0);
    m_itemPoints.clear();
    m_dotLayer = QPixmap();
    if (!m_pToggleBtn) {
        m_pToggleBtn = new QToolButton(this);
        m_pToggleBtn->setObjectName(QStringLiteral("thumbToggle"));
        m_pToggleBtn->setCheckable(true);
        m_pToggleBtn->setFixedSize(15, 15);
        m_pToggleBtn->setChecked(false);
        m_pToggleBtn->setStyleSheet(
            QStringLiteral("QToolButton{border:0px;background-image:url(:/images/topleft.png)}"
                           "QToolButton:checked{background-image:url(:/images/bottomright.png)}"));
        m_pToggleBtn->setWindowOpacity(0.8);
        m_pToggleBtn->move(0, 0);
        connect(m_pToggleBtn, &QToolButton::clicked, this, &CThumbnail::showHide);
    }
}

void CThumbnail::SetPixmap(const QPixmap& picture)
{
    if (picture.isNull()) {
        m_thumbPicture = QPixmap();
        Init();
        update();
        return;
    }
    // The aspect ratio is ignored, so the two axes have their own scales: 1600 x 600 on 200 x 150
    // gives 0.125 across and 0.25 down.
    m_thumbPicture = picture.scaled(m_fullWidth, m_fullHeight, Qt::IgnoreAspectRatio, Qt::FastTransformation);
    m_scaleX = double(m_fullWidth) / picture.width();
    m_scaleY = double(m_fullHeight) / picture.height();
    m_dotLayer = QPixmap();
    update();
}

QPoint CThumbnail::SceneToThumb(const QPointF& scenePos) const
{
    const QPoint p = scenePos.toPoint();
    return QPoint(int(std::trunc(p.x() * m_scaleX)), int(std::trunc(p.y() * m_scaleY)));
}

// Does not repaint by itself; updateItems() adds that for changes on a shown map.
void CThumbnail::SetItems(MapItemTable& items)
{
    m_dotLayer = QPixmap();
    m_itemPoints.clear();
    for (QGraphicsWidget* item : items)
        if (item)
            m_itemPoints.append(SceneToThumb(item->scenePos()));
}

void CThumbnail::updateItems(MapItemTable& items)
{
    SetItems(items);
    update();
}

void CThumbnail::SetAspectRatio(double heightOverWidth)
{
    // The width stays fixed and the height follows the view: 800 x 600 gives 0.75, so 150.
    m_fullHeight = int(std::trunc(m_fullWidth * heightOverWidth));
}

void CThumbnail::scaled(double factor)
{
    if (m_thumbPicture.isNull())
        return;
    m_viewScale = factor;
    // Below 1 the whole width fits the view and the frame covers the full thumbnail. A factor of 2
    // halves it, from 200 x 150 to 100 x 75.
    if (factor < 1)
        SetCorners(m_fullWidth, m_fullHeight);
    else
        SetCorners(int(std::trunc(m_fullWidth / factor)), int(std::trunc(m_fullHeight / factor)));
    update();
}

void CThumbnail::translate(int x, int y)
{
    if (m_viewScale < 1 || m_thumbPicture.isNull()) {
        m_rectOffset = QPoint(0, 0);
    } else {
        const QPoint corner = m_rectCorners[2];
        // Puts the frame's middle on the scaled point: x 800 at scale 0.125 is 100, less half of a
        // frame 100 wide, gives 50.
        m_rectOffset = QPoint(int(std::trunc(x * m_scaleX - corner.x() / 2)),
                              int(std::trunc(y * m_scaleY - corner.y() / 2)));
    }
    update();
}

void CThumbnail::translate(QPoint scenePoint) { translate(scenePoint.x(), scenePoint.y()); }

void CThumbnail::showHide(bool expand)
{
    if (expand) {
        // One pixel more each way, so the frame's right and bottom lines still fall inside the
        // widget.
        setFixedSize(m_fullWidth + 1, m_fullHeight + 1);
    } else {
        setFixedSize(15, 15);
        hide();
        show();
    }
}

void CThumbnail::EmitTranslate(const QPoint& at)
{
    // The reverse of SceneToThumb(): a press at x 50 with scale 0.125 gives scene x 400.
    emit translateto(QPoint(int(std::lround(at.x() / m_scaleX)), int(std::lround(at.y() / m_scaleY))));
}

void CThumbnail::mousePressEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton)
        EmitTranslate(event->pos());
}

void CThumbnail::mouseMoveEvent(QMouseEvent* event)
{
    // During a move button() reports no button; the ones held down are in buttons().
    if (event->buttons() & Qt::LeftButton)
        EmitTranslate(event->pos());
}

void CThumbnail::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    if (!m_thumbPicture.isNull())
        p.drawPixmap(QRect(0, 0, m_fullWidth, m_fullHeight), m_thumbPicture);
    p.save();
    p.translate(m_rectOffset);
    p.setPen(Qt::green);
    p.setBrush(Qt::NoBrush);
    p.drawPolygon(m_rectCorners, 4);
    p.restore();
    p.drawPixmap(0, 0, DotLayer());
}

const QPixmap& CThumbnail::DotLayer()
{
    // Dots beyond the widget are clipped anyway: the layer covers the
    // largest area the thumbnail shows.
    const QSize size(m_fullWidth + 1, m_fullHeight + 1);
    // The size is compared because SetAspectRatio() changes the height without dropping the layer.
    if (!m_dotLayer.isNull() && m_dotLayer.size() == size)
        return m_dotLayer;
    m_dotLayer = QPixmap(size);
    m_dotLayer.fill(Qt::transparent);
    QPainter p(&m_dotLayer);
    p.setPen(QPen(Qt::red, 3));
    for (const QPoint& dot : qAsConst(m_itemPoints))
        p.drawEllipse(dot, 3, 3);
    return m_dotLayer;
}

void CThumbnail::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    if (QAbstractScrollArea* view = qobject_cast<QAbstractScrollArea*>(parentWidget())) {
        const QSize port = view->viewport()->size();
        // Expanding and collapsing change the size and so come through here, which keeps the
        // bottom right corner in place.
        move(port.width() - width(), port.height() - height());
    }
}
