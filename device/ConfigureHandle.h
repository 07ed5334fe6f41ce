#pragma once
// CConfigureHandle: the user interface's side of the configuration module for
// requests 262 to 275: channel names, the decoder blocks of the monitor wall,
// decoder screen division, generic blocks of the remote configuration, alarm
// outputs and the network settings of devices found on the LAN. Pages call
// the Request operations (GUI thread, or the remote configuration's
// callbacks); the main window's message thread hands it the answers to
// 264-273 (OnResponse), which become signals that reach the pages through
// queued connections. It keeps no state of its own.
//
// Blocks that a request reads into or writes from (262, 263, 267, 268) are
// CConfigBlock objects owned by the page: their registry key travels in
// word 8, and the page keeps the block until the answer has arrived.
//
// The main window installs the send path (its SendMsgToLogic) and the
// redraw of an alarm output's icon before any request is made.

#include <QObject>

#include <functional>
#include <mutex>

#include "core/DeviceBlocks.h"
#include "core/LogicMsg.h"

class CConfigBlock;

class CConfigureHandle : public QObject
{
    Q_OBJECT
public:
    // Sends a record into the logic layer; 0 on success. A request has its
    // sequence number in word 2 afterwards.
    typedef std::function<int(LogicMsg& msg)> Sender;
    // Redraws the state icon of an alarm output of a device: (device id,
    // output, image 1 off / 0 on, device of type 2 or 3, an output).
    typedef std::function<void(int deviceId, int output, int image, bool ipcOrDecoder, bool alarmOutput)>
        ChannelImageSetter;

    static CConfigureHandle* Instance();
    static void Destroy();

    void SetSender(Sender sender);
    void SetChannelImageSetter(ChannelImageSetter setter);

    // ---- requests ----
    // 262 / 263: the request's sequence number, -1 when it could not be sent.
    int RequestGetConfig(int device, int channel, int code, int arg4, const CConfigBlock& block, int arg7);
    int RequestSetConfig(int device, int channel, int code, const CConfigBlock& block, int mode);
    void RequestChannelNames(int device);                                         // 264
    // Stores the names in the data store, then 265.
    void RequestSetChannelNames(int device, const VG_CHANNELNAME_CFG& names);
    // 267 / 268: the send path's result.
    int RequestDigiChTour(int device, int output, const CConfigBlock& block);
    int RequestSetDigiChTour(int device, int output, const CConfigBlock& block);
    void RequestLinkToDecoder(int cameraDevice, int cameraChannel, int decoder, int output);   // 269
    void RequestScreenDivision(int device);                                       // 270
    int RequestSetScreenDivision(int device, int mode, int channel);              // 271
    void RequestIoControl(int device, int output, int ioType, int on);            // 273
    void RequestSetNetConfig(const VG_NET_CONFIGURE& net, const LOGININFO& login);            // 274
    void RequestSetConfigOverNet(const VG_CONFIG_NET_COMMON& net, const LOGININFO& login);    // 275

    // ---- other operations ----
    // Asks the login module to log the device in (202).
    void LoginDevice(int device);
    // The main window's notice that a device logged in: 270, then sig_deviceLogined.
    void OnDeviceLogined(int device);
    // The answers of 264-273 with their kept requests (UI message thread).
    void OnResponse(const LogicMsg& request, const LogicMsg& response);

signals:
    void sig_deviceLogined(long device);
    void updateCfgInfo();
    void updateDigiChTourCfg(bool ok);
    void digiChTourSeted(bool ok);
    void linkWallResponse(bool ok);
    void refreshDecodeScreenDiv(ulong device);
    void sig_RefreshChannelName(long device);
    void sig_GetChannelNameResult(long device, int result);
    void sig_SetChannelResult(long device, int result);

private:
    CConfigureHandle() = default;
    // Fills words 0-1 of a zeroed record and hands it to the send path: the
    // send path's result, -1 without one.
    int Send(LogicMsg& msg);
    static LogicMsg Request(int command);

    std::mutex m_mutex;
    Sender m_sender;
    ChannelImageSetter m_channelImage;
};
