#pragma once
// The texts a widget draws, as its paint events hand them to the painter:
// each run of text with the place it starts at, in the widget's coordinates.
// A text cut with "…" is drawn as such; one that runs on past its room and
// is only clipped there is drawn whole (what a grab cannot tell apart from a
// text that fits, once the room is narrow). The widget and its children are
// rendered onto a device of their size that keeps nothing but the texts.

#include <QList>
#include <QPaintDevice>
#include <QPaintEngine>
#include <QPainterPath>
#include <QPainter>
#include <QPointF>
#include <QString>
#include <QTextItem>
#include <QWidget>


namespace DrawnTexts {

struct Text {
    QString text;
    QPointF at;
};

class Recorder : public QPaintEngine
{
public:
    Recorder() : QPaintEngine(QPaintEngine::AllFeatures) {}
    bool begin(QPaintDevice*) override { return true; }
    bool end() override { return true; }
    void updateState(const QPaintEngineState&) override {}
    void drawPixmap(const QRectF&, const QPixmap&, const QRectF&) override {}
    void drawPolygon(const QPointF*, int, PolygonDrawMode) override {}
    void drawPolygon(const QPoint*, int, PolygonDrawMode) override {}
    void drawPath(const QPainterPath&) override {}
    void drawTextItem(const QPointF& p, const QTextItem& item) override
    {
        texts << Text{item.text(), painter() ? painter()->combinedTransform().map(p) : p};
    }
    Type type() const override { return QPaintEngine::User; }

    QList<Text> texts;
};

class Device : public QPaintDevice
{
public:
    explicit Device(const QWidget* like) : m_like(like) {}
    QPaintEngine* paintEngine() const override { return &m_engine; }
    QList<Text> Texts() const { return m_engine.texts; }

protected:
    int metric(PaintDeviceMetric metric) const override
    {
        switch (metric) {
        case PdmWidth: return m_like->width();
        case PdmHeight: return m_like->height();
        case PdmWidthMM: return m_like->widthMM();
        case PdmHeightMM: return m_like->heightMM();
        case PdmNumColors: return 1 << 24;
        case PdmDepth: return 32;
        case PdmDpiX:
        case PdmPhysicalDpiX: return m_like->logicalDpiX();
        case PdmDpiY:
        case PdmPhysicalDpiY: return m_like->logicalDpiY();
        case PdmDevicePixelRatio: return 1;
        case PdmDevicePixelRatioScaled: return int(QPaintDevice::devicePixelRatioFScale());
        }
        return 0;
    }

private:
    const QWidget* m_like;
    mutable Recorder m_engine;
};

// The texts the widget and its shown children draw now.
inline QList<Text> Of(QWidget* widget)
{
    Device device(widget);
    widget->render(&device, QPoint(), QRegion(), QWidget::DrawChildren);
    return device.Texts();
}

// The first drawn text that starts with `start` (a cut one starts alike);
// empty when none does.
inline QString Starting(QWidget* widget, const QString& start)
{
    for (const Text& t : Of(widget))
        if (t.text.startsWith(start))
            return t.text;
    return QString();
}

} // namespace DrawnTexts
