/*
 * Builds the pad from nine buttons of full pad size, each cut to its own polygon by a mask. The
 * constructor reads pictures, size and radii from the shared context, then passes a polygon for
 * each button to MakeButton. Sectors and centre take their corners from RingPoints, so
 * neighbouring edges meet at the same points.
 */
#include "widgets/PTZButtons.h"

#include "core/AppContext.h"
#include "widgets/PushButton.h"

#include <QRegion>

#include <cmath>

namespace {
// The built-in radii, kept when the style gives none that is usable.
constexpr int kOuterRadius = 62;
constexpr int kInnerRadius = 25;
} // namespace

CPTZButtons::CPTZButtons(QWidget* parent)
    : QWidget(parent)
{
    CAppContext* hub = CAppContext::Instance();
    QString normal, hover, checked, disabled;
    hub->StateImages(QStringLiteral("PTZ_DIRECTION"), normal, hover, checked, disabled);
    // The disabled picture comes last: a pad that is off shows it whatever
    // else its buttons' states say.
    setStyleSheet(QStringLiteral("QToolButton{background-image:url(%1);} QToolButton:hover{background-image:url(%2);}"
                                 "\t\tQToolButton:pressed,QToolButton:checked{background-image:url(%3);}"
                                 "QToolButton:disabled{background-image:url(%4);}")
                      .arg(normal, hover, checked, disabled));

    const CUiStyle& style = hub->Style();
    m_padSize = QSize(style.m_ptzPadWidth, style.m_ptzPadHeight);
    setFixedSize(m_padSize);

    int R = style.m_ptzOutRadius;
    int r = style.m_ptzInRadius;
    // A radius of 0 or less would leave every mask empty and the pad dead.
    if (R <= 0)
        R = kOuterRadius;
    if (r <= 0)
        r = kInnerRadius;

    m_btnUp = MakeButton(SectorPolygon(DirUp, R, r));
    m_btnUpRight = MakeButton(SectorPolygon(DirUpRight, R, r));
    m_btnUpLeft = MakeButton(SectorPolygon(DirUpLeft, R, r));
    m_btnRight = MakeButton(SectorPolygon(DirRight, R, r));
    m_btnDown = MakeButton(SectorPolygon(DirDown, R, r));
    m_btnDownLeft = MakeButton(SectorPolygon(DirDownLeft, R, r));
    m_btnDownRight = MakeButton(SectorPolygon(DirDownRight, R, r));
    m_btnLeft = MakeButton(SectorPolygon(DirLeft, R, r));
    m_btnCenter = MakeButton(CenterPolygon(R, r));
    m_btnCenter->setCheckable(true);
    m_btnCenter->SetToggleMode(true);
}

CPTZButtons::~CPTZButtons() = default;

CPushButton* CPTZButtons::MakeButton(const QPolygon& polygon)
{
    CPushButton* button = new CPushButton(this);
    // All buttons share the pad's origin and size, so polygons in pad coordinates serve directly
    // as masks and each background picture lines up with the others. Qt also limits mouse input to
    // the mask, so the stacked buttons do not take each other's clicks.
    button->move(0, 0);
    button->setFixedSize(m_padSize);
    button->setMask(QRegion(polygon, Qt::OddEvenFill));
    button->setFocusPolicy(Qt::NoFocus);
    button->setStyleSheet(QStringLiteral("QToolButton{border: 1px outset rgb(19, 19, 19);}"));
    return button;
}

QPolygon CPTZButtons::RingPoints(int R, int rho)
{
    QVector<QPoint> p(16);
    p[0] = QPoint(R, R - rho);
    p[4] = QPoint(R + rho, R);
    p[8] = QPoint(R, R + rho);
    p[12] = QPoint(R - rho, R);
    // Three angles are computed and mirrored into the four quadrants, so rounding is equal on all
    // sides. With R and rho both 62, i = 2 gives 45 degrees and dx = dy = 44, hence points 2, 6,
    // 10 and 14 at (106, 18), (106, 106), (18, 106) and (18, 18).
    for (int i = 1; i <= 3; ++i) {
        const double a = i * 3.1415927 / 8;
        const int dx = static_cast<int>(std::lround(rho * std::sin(a)));
        const int dy = static_cast<int>(std::lround(rho * std::cos(a)));
        p[i] = QPoint(R + dx, R - dy);
        p[8 - i] = QPoint(R + dx, R + dy);
        p[8 + i] = QPoint(R - dx, R + dy);
        p[16 - i] = QPoint(R - dx, R - dy);
    }
    return QPolygon(p);
}

QPolygon CPTZButtons::SectorPolygon(int direction, int R, int r)
{
    const QPolygon outer = RingPoints(R, R);
    // The inner ring keeps the centre (R, R); only its radius is r.
    const QPolygon inner = RingPoints(R, r);
    // The remainder of a negative number is negative in C++, so 16 is added: DirUp asks for point
    // -1 and gets 15.
    auto at = [](const QPolygon& ring, int k) { return ring.at(((k % 16) + 16) % 16); };
    const int m = 2 * direction;
    QPolygon hexagon;
    // Goes clockwise along the outer ring and back along the inner one, so the outline does not
    // cross itself. DirRight has m = 4: outer points 3, 4, 5, then inner 5, 4, 3, from 67.5 to
    // 112.5 degrees.
    hexagon << at(outer, m - 1) << at(outer, m) << at(outer, m + 1) << at(inner, m + 1) << at(inner, m)
            << at(inner, m - 1);
    return hexagon;
}

QPolygon CPTZButtons::CenterPolygon(int R, int r)
{
    return RingPoints(R, r);
}

CPushButton* CPTZButtons::SectorButton(int direction) const
{
    switch (direction) {
    case DirUp: return m_btnUp;
    case DirUpRight: return m_btnUpRight;
    case DirRight: return m_btnRight;
    case DirDownRight: return m_btnDownRight;
    case DirDown: return m_btnDown;
    case DirDownLeft: return m_btnDownLeft;
    case DirLeft: return m_btnLeft;
    case DirUpLeft: return m_btnUpLeft;
    default: return nullptr;
    }
}
