#pragma once
// CEMapEditPage: the business page on which the operator builds the site
// maps of the logged-in user. It imports map pictures (picture dialog),
// opens a picture as a map, places camera channels and alarm inputs by
// dragging them from its device tree, links maps by dragging a picture
// onto a map (Ctrl and a click on a link opens the linked map), and saves
// everything into map.info. It is the only writer of that file.
//
// Changes stay in the page's own document until "Save" writes it (a failed
// write is prompted and keeps the changes; the operation log gets a line
// only after a write). "Recover" throws away what was not saved whenever
// the page holds changes or shows a map. Leaving the page with changes asks
// whether to save them; "no" recovers the saved state.
//
// Prompts, the picture list's menu, the file chooser and drags run through
// the map's ports (EMapPorts.h). sig_updateMap() follows every successful
// save; the main window connects it to the viewer's onUpdateMap(). GUI
// thread only.

#include "core/XmlHelpers.h"

#include <QWidget>

#include <memory>

namespace Ui {
class CEMapEditPage;
}
class CMapView;
class CMyDeviceListModeModel;
class CMyListWidgetItem;
class QListWidgetItem;
class TiXmlDocument;
class TiXmlElement;

class CEMapEditPage : public QWidget
{
    Q_OBJECT
public:
    explicit CEMapEditPage(QWidget* parent = nullptr);
    ~CEMapEditPage() override;

    CMapView* MapView() const { return m_pMapView; }
    TiXmlDocument* Document() const { return m_pDoc.get(); }
    CMyDeviceListModeModel* DeviceModel() const { return m_model.get(); }
    Ui::CEMapEditPage* Form() const { return m_ui.get(); }
    bool Changed() const { return m_bChanged; }
    bool CtrlDown() const { return m_bCtrlDown; }
    int GlobalId() const { return m_globalId; }
    // Writes the document: true when the file was written.
    bool Save();

signals:
    void sig_updateMap();

public slots:
    void onShowWaringMesaage();
    void on_newMapSource_clicked();
    void on_saveBtn_clicked();
    void on_clearBtn_clicked();
    void on_backBtn_clicked();
    void on_mapSourceList_itemActivated(QListWidgetItem* item);
    void mapItemClicked(void* item);
    void switchMapScene(TiXmlElement* image);
    void listItemRclicked(CMyListWidgetItem* item);
    void removeMapSource();
    void onMapChanged();

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;

private:
    void PlaceDeviceTree();
    void LoadMapData();
    void FillPictureList();
    // Appends the list entry of a picture element whose file reads.
    bool AddListEntry(TiXmlElement* image);
    void SetTexts();
    void ApplyStyle();
    // Shows the map of a picture element (its id) and its name.
    void ShowMap(const TiXmlElement* image, int id, const char* missingNameKey);
    // Opens the picture linked by a sub-map hot point (after its press).
    void FollowLink(int pictureId, int mapId, quint64 key);

    std::unique_ptr<Ui::CEMapEditPage> m_ui;
    CMapView* m_pMapView = nullptr;
    std::unique_ptr<TiXmlDocument> m_pDoc;
    std::unique_ptr<CMyDeviceListModeModel> m_model;
    XmlHelpers::LoadGuard m_guard;
    TiXmlElement* m_pImgInfo = nullptr;
    TiXmlElement* m_pGlobalId = nullptr;
    TiXmlElement* m_pMapInfo = nullptr;
    bool m_bCtrlDown = false;
    int m_globalId = 10000;
    bool m_bChanged = false;
    bool m_bListConnected = false;
};
