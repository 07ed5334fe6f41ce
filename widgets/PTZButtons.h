#pragma once
// CPTZButtons: the round pan-tilt pad. Eight 45-degree sectors of a ring
// around a round centre button, each a CPushButton masked to its polygon and
// stretched over the whole pad, so one set of four pad pictures (normal,
// hover, pressed or checked, disabled) draws the pad and every button shows
// only its own part of it. The host gives the ids and connects sig_btnClick.
//
// Geometry from the state hub: pad size, outer radius R and inner radius r
// (the "PTZ_DIRECTION" group of "PicSetting.Conf"; 127 x 127, 62 and 25 when
// the keys are missing). GUI thread only.

#include <QPolygon>
#include <QSize>
#include <QWidget>

class CPushButton;

class CPTZButtons : public QWidget
{
    Q_OBJECT
public:
    // Directions of the sectors, clockwise from straight up.
    enum Direction { DirUp = 0, DirUpRight, DirRight, DirDownRight, DirDown, DirDownLeft, DirLeft, DirUpLeft };

    explicit CPTZButtons(QWidget* parent = nullptr);
    ~CPTZButtons() override;

    // The 16 points of a ring of radius rho around (R, R), point k at k x 22.5
    // degrees clockwise from straight up, symmetric about both axes.
    static QPolygon RingPoints(int R, int rho);
    // The hexagon of the sector of a direction, and the centre disc.
    static QPolygon SectorPolygon(int direction, int R, int r);
    static QPolygon CenterPolygon(int R, int r);

    QSize PadSize() const { return m_padSize; }
    // The sector button of a direction (DirUp ... DirUpLeft).
    CPushButton* SectorButton(int direction) const;

    CPushButton* m_btnUp = nullptr;
    CPushButton* m_btnUpRight = nullptr;
    CPushButton* m_btnUpLeft = nullptr;
    CPushButton* m_btnRight = nullptr;
    CPushButton* m_btnDown = nullptr;
    CPushButton* m_btnDownLeft = nullptr;
    CPushButton* m_btnDownRight = nullptr;
    CPushButton* m_btnLeft = nullptr;
    CPushButton* m_btnCenter = nullptr;

private:
    CPushButton* MakeButton(const QPolygon& polygon);

    QSize m_padSize;
};
