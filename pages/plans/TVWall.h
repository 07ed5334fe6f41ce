#pragma once
// The TV wall: CTVWall is the scroll area of the TV-wall page; it holds a
// FormResizer whose form window is the drawing panel CGridPanel, so the whole
// wall can be resized with handles. The panel draws a 20-pixel grid, lets the
// operator draw monitors (CGridPanelItem) with a rubber band and decides every
// placement: minimum size, snapping to the grid and no two monitors
// overlapping by 2 x 2 pixels or more. The wall keeps the map from decoder
// device id to the monitor bound to it, copies it into the data store for the
// alarm-linkage page (as monitor registry keys) and reads and writes the
// layout file TVWall.xml.
//
// A monitor of a decoder this login could not know (the catalogue was not
// read whole) binds none, and the layout keeps that decoder as it was stored.
//
// The decoder map names only decoders that monitors hold; a monitor that goes
// takes out only the entries that name it. A monitor asked to go is hidden,
// taken out of the panel and the map at once and deleted after the event that
// asked has returned. The layout file is written atomically; a file that
// could not be read whole stays as it is until a save, which keeps it aside.
// GUI thread only.

#include <QFrame>
#include <QMap>
#include <QRect>
#include <QRegion>
#include <QScrollArea>

#include <map>

#include "core/DamagedFiles.h"
#include "core/XmlHelpers.h"
#include "pages/shell/PagePorts.h"

class CGridPanelItem;
class CTVWall;
class FormResizer;
class TiXmlDocument;

// Decoder device id -> the monitor bound to it.
typedef std::map<unsigned long, CGridPanelItem*> WallDecoderMap;

class CGridPanel : public QFrame
{
    Q_OBJECT
public:
    enum { kGrid = 20 };

    explicit CGridPanel(CTVWall* wall);
    ~CGridPanel() override;

    // Creates a monitor for the current rubber band: null when the band is
    // smaller than 4 x 4 cells (with the check) or collides with a monitor.
    CGridPanelItem* AddItem(bool checkSize);
    void SetEditable(bool editable);
    bool Editable() const { return m_bEditable; }
    const QMap<CGridPanelItem*, QRegion>& Items() const { return m_items; }
    CTVWall* Wall() const { return m_wall; }
    // The rubber band in pixels (the layout reader places monitors through it).
    void SetRubberBand(const QRect& band) { m_rubberBand = band; }
    void ClearRubberBand();
    // Whether the rectangle collides with a monitor other than except.
    bool Collides(const QRect& r, const CGridPanelItem* except) const;
    static bool Collide(const QRect& a, const QRect& b);
    // Forgets the wall (it is going away).
    void DetachWall() { m_wall = nullptr; }

signals:
    void channelFocused(int deviceId, int cell);

public slots:
    void itemChangeGeometry(QWidget* item, QRect& rect);
    void itemChangeGeometry(QWidget* item, QRect start, QRect current);
    void removeItem(CGridPanelItem* item);
    void setShowMessage(QString text, int deviceId, int cell);
    void changeScreenNum(ulong deviceId, int mode);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    QRect m_rubberBand;
    QRect m_cellRect;
    QMap<CGridPanelItem*, QRegion> m_items;
    bool m_bEditable = true;
    CTVWall* m_wall;
};

class CTVWall : public QScrollArea
{
    Q_OBJECT
public:
    explicit CTVWall(QWidget* parent = nullptr);
    ~CTVWall() override;

    CGridPanel* Panel() const { return m_panel; }
    FormResizer* Resizer() const { return m_resizer; }
    const WallDecoderMap& DecoderMap() const { return m_decoderMap; }
    // Takes out the entries that name the monitor (it goes away).
    void ForgetMonitor(const CGridPanelItem* item);
    // The prompt box the monitors ask through (null: every question is
    // answered with Cancel).
    void SetAskPort(AskPort ask) { m_ask = std::move(ask); }
    int Ask(const QString& text, const QString& title, bool okOnly, int iconKind) const;

    // The layout in a document and back (0, -1 no root, -401 a value missing).
    int WriteXML(TiXmlDocument& doc) const;
    int ReadXML(const TiXmlDocument& doc);
    // True when the document is a wall layout (its root is "TVWALL"); a file
    // of another root is no layout and counts as damaged.
    static bool IsLayout(const TiXmlDocument& doc);
    // Reads a layout file into the document: true when it read whole. A file
    // that broke off gives the wall and the monitors that stood whole before
    // the damage (false, note->partial set); taken (optional) gets how many
    // monitors a file that did not read whole gave.
    static bool LoadLayout(TiXmlDocument& doc, const QByteArray& path, XmlHelpers::ParseNote* note,
                           DamagedFiles::TakenBack* taken = nullptr);

signals:
    void channelFocused(int deviceId, int cell);
    void screenNumChanged(ulong deviceId, int screens);

public slots:
    void loadFromXML(QString path);
    // Takes every monitor off, back to an empty 800 x 600 wall, and loads the
    // file again.
    void Reload(QString path);
    // True when the file was written; the data store's copy of the decoder
    // map is refreshed in every case.
    bool savetoXML(QString path);
    void changeEditMode(bool on);
    void setShowMessage(QString text, int deviceId, int cell);
    void onDecoderSeted(ulong newId, ulong oldId, CGridPanelItem* item);
    void changeScreenNum(ulong deviceId, int mode);
    void changeScreenNum(ulong deviceId);
    void saveDecoderSetting();

private:
    CGridPanel* m_panel = nullptr;
    FormResizer* m_resizer = nullptr;
    WallDecoderMap m_decoderMap;
    AskPort m_ask;
    XmlHelpers::LoadGuard m_guard;
};
