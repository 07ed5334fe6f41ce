#pragma once
// The hot points of a map. CMapLabelItem stands for an IDEV element (a
// camera channel or an alarm input of a device), CMapImageItem for an IIMG
// element (a link to another map). A hot point draws its icon and caption
// on a dark rounded box that keeps its pixel size at any zoom, reports
// presses and double clicks, blinks (caption yellow and green in turn every
// 400 ms) while its alarm is on and, on a map shown in the editor, can be
// dragged (its rounded position is written into its element on every left
// release) or removed through its close icon.
//
// A hot point draws its look once and blits it from then on. The white look
// at rest sits in a place of a sheet the hot points share (a frame then
// reads a few large images in drawing order rather than a thousand small
// ones); the blinking colours and the pressed or hovered state have
// pictures of the hot point's own. A new caption draws them again.
//
// A hot point keeps a pointer to its element in the owner's map document
// and nothing else of it; the caption is read from the element and the
// data store when it is built. The scene owns the hot point. A press on the
// close icon only asks the scene to remove it (itemRmoved); the scene does
// so after the press has been handled. GUI thread only.

#include "pages/emap/MapFile.h"

#include <QFontMetrics>
#include <QGraphicsWidget>
#include <QPixmap>
#include <QPointF>

#include <memory>

class TiXmlElement;

class CMapLabelItem : public QGraphicsWidget
{
    Q_OBJECT
public:
    // Caption colours (Qt's global colour numbers).
    static constexpr int kWhite = Qt::white;
    static constexpr int kYellow = Qt::yellow;
    static constexpr int kGreen = Qt::green;
    static constexpr int kBlinkMs = 400;

    CMapLabelItem(TiXmlElement* element, bool editable, QGraphicsItem* parent = nullptr);
    ~CMapLabelItem() override;

    MapItemKey m_key = 0;
    int m_channelType = 0; // MapPointKind

    virtual TiXmlElement* GetElement() const { return m_pElement; }
    virtual void UpdateText();
    virtual QPoint IconPos() const { return QPoint(-8, -18); }
    virtual QRect TextRect() const;
    virtual QRect CloseRect() const;
    virtual void DrawIcon(QPainter* painter);

    // Relays the hot point's signals to the CMapScene that holds it.
    void ConnectToScene();
    // Takes the element out of the map document (deleting it).
    void DetachElement();
    // The element went with its map's SCENE element.
    void ForgetElement() { m_pElement = nullptr; }

    QString Text() const { return m_text; }
    int TextColor() const { return m_textColor; }
    bool Blinking() const { return m_timerId != 0; }
    bool Editable() const { return m_editable; }

    QRectF boundingRect() const override;
    QPainterPath shape() const override;
    void paint(QPainter* painter, const QStyleOptionGraphicsItem* option, QWidget* widget) override;

signals:
    void Clicked();
    void RClicked();
    void DoubleClicked();
    void Clicked(quint64 key);
    void RClicked(quint64 key);
    void DoubleClicked(quint64 key);
    void Clicked(void* item);
    void RClicked(void* item);
    void DoubleClicked(void* item);
    void itemRmoved(quint64 key);
    void itemMoved();

public slots:
    void start(int = 0);
    void stop(int = 1);

protected:
    void timerEvent(QTimerEvent* event) override;
    void hoverLeaveEvent(QGraphicsSceneHoverEvent* event) override;
    void mousePressEvent(QGraphicsSceneMouseEvent* event) override;
    void mouseMoveEvent(QGraphicsSceneMouseEvent* event) override;
    void mouseReleaseEvent(QGraphicsSceneMouseEvent* event) override;
    void mouseDoubleClickEvent(QGraphicsSceneMouseEvent* event) override;

    // For CMapImageItem: no device caption is built.
    CMapLabelItem(TiXmlElement* element, bool editable, QGraphicsItem* parent, bool deviceCaption);

    // Sets the caption and its width (the geometry follows from it).
    void SetText(const QString& text);
    // Draws the box, icon, caption and (editor, under the mouse) the close
    // icon, moved by the press or hover offset.
    void DrawLook(QPainter* painter, bool sunken, bool hover);

    TiXmlElement* m_pElement = nullptr;
    std::unique_ptr<QFontMetrics> m_pFontMetrics;
    QString m_text;
    int m_textWidth = 0;
    // Gives the shared place of the white look at rest back.
    void ReleaseSheetPlace();

    QPixmap m_restLooks[3]; // drawn looks at rest: white (with no sheet place), yellow, green
    int m_sheet = -1;       // shared sheet and row of the white look at rest
    int m_sheetRow = -1;
    bool m_sheetDrawn = false;
    QPixmap m_look;         // the drawn look pressed or hovered
    int m_lookKey = -1;     // colour and state m_look was drawn with
    bool m_pressed = false;
    bool m_editable = false;
    QPointF m_pressPos;
    QPointF m_pressScenePos;
    int m_textColor = kWhite;
    int m_timerId = 0;
};

class CMapImageItem : public CMapLabelItem
{
public:
    CMapImageItem(TiXmlElement* element, bool editable, QGraphicsItem* parent = nullptr);

    void UpdateText() override;
    void DrawIcon(QPainter* painter) override;
    void paint(QPainter* painter, const QStyleOptionGraphicsItem* option, QWidget* widget) override;
};

// The hot point behind a graphics item, or null.
CMapLabelItem* AsHotPoint(QGraphicsItem* item);
