#pragma once
// CThumbnail: the overview in the bottom-right corner of a map view. The
// whole map picture scaled to 200 x (200 x the view's aspect ratio), the part
// the view shows outlined in green and a red dot per hot point. A press or a
// drag with the left button asks the view to centre on that point
// (translateto). The toggle button in its top-left corner expands and
// collapses it. It knows no map file: the view feeds it the picture, the
// zoom, the centre and the hot points. GUI thread only.

#include "pages/emap/MapScene.h"

#include <QList>
#include <QPixmap>
#include <QPoint>
#include <QWidget>

class QToolButton;

class CThumbnail : public QWidget
{
    Q_OBJECT
public:
    explicit CThumbnail(QWidget* parent = nullptr);
    ~CThumbnail() override;

    void SetPixmap(const QPixmap& picture);
    void SetItems(MapItemTable& items);
    void SetAspectRatio(double heightOverWidth);
    // Scene point to thumbnail point.
    QPoint SceneToThumb(const QPointF& scenePos) const;

    int m_fullWidth = 200;
    int m_fullHeight = 150;
    QPixmap m_thumbPicture;
    double m_viewScale = 1.0;
    double m_scaleX = 1.0;
    double m_scaleY = 1.0;
    QPoint m_rectOffset;
    QPoint m_rectCorners[4];
    QList<QPoint> m_itemPoints;
    QToolButton* m_pToggleBtn = nullptr;

private:
    QPixmap m_dotLayer;   // null: to be drawn again

signals:
    void translateto(QPoint scenePoint);

public slots:
    void scaled(double factor);
    void translate(int x, int y);
    void translate(QPoint scenePoint);
    void showHide(bool expand);
    void updateItems(MapItemTable& items);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void Init();
    // The dots drawn once into a layer of their own (a map may hold a
    // thousand hot points; the thumbnail repaints with every pan and zoom).
    const QPixmap& DotLayer();
    void SetCorners(int w, int h);
    void EmitTranslate(const QPoint& at);
};
