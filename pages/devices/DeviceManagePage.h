#pragma once
// CDeviceManagePage: the device management page (device list, adding,
// LAN search results, device information, network changes). Its forms come
// with the device management work; the main window already hands it the
// LAN search progress and the answers of the network requests. GUI thread,
// except the Emit/On calls, which the UI message thread makes.

#include <QWidget>

#include "core/LogicMsg.h"

class CDeviceManagePage : public QWidget
{
    Q_OBJECT
public:
    explicit CDeviceManagePage(QWidget* parent = nullptr);
    ~CDeviceManagePage() override;

    // Words 3, 4 and 5 of notification 9.
    void EmitSearchResult(int a, int b, int c);
    void OnNetConfigResponse(LogicMsg* kept, LogicMsg* response);
    void OnIpcNetConfigResponse(LogicMsg* kept, LogicMsg* response);

signals:
    void sig_searchResult(int a, int b, int c);
};
