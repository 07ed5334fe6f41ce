/*
 * Turns calls from the user interface into request records for the logic layer, and the answers
 * into Qt signals. Each Request operation starts from a cleared record, fills the words its
 * command uses and passes it to Send, which calls the installed sender. OnResponse later gets the
 * answer together with its request, updates the data store where needed and emits the matching
 * signal. The mutex guards the two installed callbacks, which are copied out and called without
 * it. SetSender has to come first, because Send drops requests until then.
 */
#include "device/ConfigureHandle.h"

#include <cstring>

#include "core/ConfigBlock.h"
#include "core/DataManager.h"
#include "platform/DebugOutput.h"

namespace {
std::mutex g_instanceMutex;
CConfigureHandle* g_instance = nullptr;
} // namespace

CConfigureHandle* CConfigureHandle::Instance()
{
    std::lock_guard<std::mutex> lock(g_instanceMutex);
    if (!g_instance)
        g_instance = new CConfigureHandle;
    return g_instance;
}

void CConfigureHandle::Destroy()
{
    CConfigureHandle* handle;
    {
        std::lock_guard<std::mutex> lock(g_instanceMutex);
        handle = g_instance;
        g_instance = nullptr;
    }
    // The pointer is detached under the lock and deleted outside it, so a later Instance call
    // creates a fresh object; pointers obtained earlier are dead.
    delete handle;
}

void CConfigureHandle::SetSender(Sender sender)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_sender = std::move(sender);
}

void CConfigureHandle::SetChannelImageSetter(ChannelImageSetter setter)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_channelImage = std::move(setter);
}

LogicMsg CConfigureHandle::Request(int command)
{
    LogicMsg m;
    m.Clear();
    m.command = command;
    m.kind = LMSG_KIND_REQUEST;
    return m;
}

int CConfigureHandle::Send(LogicMsg& msg)
{
    Sender sender;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // Calling a copy outside the lock lets the sender call back into this object, or be
        // replaced meanwhile, without a deadlock.
        sender = m_sender;
    }
    if (!sender) {
        DebugPrint("CConfigureHandle: request %d without a send path, dropped", msg.command);
        return -1;
    }
    return sender(msg);
}

int CConfigureHandle::RequestGetConfig(int device, int channel, int code, int arg4, const CConfigBlock& block,
                                       int arg7)
{
    // The record carries only the block's key, not its data, so the block has to outlive the
    // request. The channel goes into word 5, since word 4 holds arg7 here.
    LogicMsg m = Request(LMSG_GET_CONFIG);
    m.SetWord(LW_DEVICE, device);
    m.SetWord(5, channel);
    m.SetWord(11, code);
    m.SetWord(9, arg4);
    m.SetWord(8, block.KeyWord());
    m.SetWord(4, arg7);
    // The sequence number is read after Send, because the send path fills it into the record; the
    // caller can use it to match the answer.
    return Send(m) == 0 ? m.seq : -1;
}

int CConfigureHandle::RequestSetConfig(int device, int channel, int code, const CConfigBlock& block, int mode)
{
    LogicMsg m = Request(LMSG_SET_CONFIG);
    m.SetWord(LW_DEVICE, device);
    m.SetWord(5, channel);
    m.SetWord(11, code);
    m.SetWord(8, block.KeyWord());
    m.SetWord(4, mode);
    return Send(m) == 0 ? m.seq : -1;
}

void CConfigureHandle::RequestChannelNames(int device)
{
    LogicMsg m = Request(LMSG_GET_CHANNEL_NAMES);
    m.SetWord(LW_DEVICE, device);
    Send(m);
}

void CConfigureHandle::RequestSetChannelNames(int device, const VG_CHANNELNAME_CFG& names)
{
    // The names are stored before the request goes out, since the record itself carries only the
    // device id.
    CDataManager::Instance()->SetChannelNames(device, names);
    LogicMsg m = Request(LMSG_SET_CHANNEL_NAMES);
    m.SetWord(LW_DEVICE, device);
    Send(m);
}

int CConfigureHandle::RequestDigiChTour(int device, int output, const CConfigBlock& block)
{
    LogicMsg m = Request(LMSG_GET_DIGITAL_TOUR);
    m.SetWord(LW_DEVICE, device);
    m.SetWord(11, output);
    m.SetWord(8, block.KeyWord());
    // Unlike RequestGetConfig, this hands back the sender's own result, so 0 means sent and is no
    // sequence number.
    return Send(m);
}

int CConfigureHandle::RequestSetDigiChTour(int device, int output, const CConfigBlock& block)
{
    LogicMsg m = Request(LMSG_SET_DIGITAL_TOUR);
    m.SetWord(LW_DEVICE, device);
    m.SetWord(11, output);
    m.SetWord(8, block.KeyWord());
    return Send(m);
}

void CConfigureHandle::RequestLinkToDecoder(int cameraDevice, int cameraChannel, int decoder, int output)
{
    LogicMsg m = Request(LMSG_LINK_TO_DECODER);
    // The device word names the decoder that is to show the picture; the camera it comes from
    // travels in words 12 and 13.
    m.SetWord(LW_DEVICE, decoder);
    m.SetWord(11, output);
    m.SetWord(12, cameraDevice);
    m.SetWord(13, cameraChannel);
    Send(m);
}

void CConfigureHandle::RequestScreenDivision(int device)
{
    LogicMsg m = Request(LMSG_GET_SCREEN_DIVISION);
    m.SetWord(LW_DEVICE, device);
    Send(m);
}

int CConfigureHandle::RequestSetScreenDivision(int device, int mode, int channel)
{
    LogicMsg m = Request(LMSG_SET_SCREEN_DIVISION);
    m.SetWord(LW_DEVICE, device);
    m.SetWord(4, mode);
    m.SetWord(5, channel);
    return Send(m);
}

void CConfigureHandle::RequestIoControl(int device, int output, int ioType, int on)
{
    LogicMsg m = Request(LMSG_IO_CONTROL);
    m.SetWord(LW_DEVICE, device);
    m.SetWord(5, output);
    m.SetWord(11, ioType);
    m.SetWord(4, on);
    Send(m);
}

void CConfigureHandle::RequestSetNetConfig(const VG_NET_CONFIGURE& net, const LOGININFO& login)
{
    LogicMsg m = Request(LMSG_SET_NET_CONFIG);
    // The copies below have no run-time bounds check; this stops the build if either structure
    // outgrows its area of the record.
    static_assert(sizeof(net) <= sizeof(m.area1) && sizeof(login) <= sizeof(m.area2), "blocks fit the areas");
    std::memcpy(m.area1, &net, sizeof(net));
    std::memcpy(m.area2, &login, sizeof(login));
    Send(m);
}

void CConfigureHandle::RequestSetConfigOverNet(const VG_CONFIG_NET_COMMON& net, const LOGININFO& login)
{
    LogicMsg m = Request(LMSG_SET_CONFIG_OVER_NET);
    static_assert(sizeof(net) <= sizeof(m.area1) && sizeof(login) <= sizeof(m.area2), "blocks fit the areas");
    std::memcpy(m.area1, &net, sizeof(net));
    std::memcpy(m.area2, &login, sizeof(login));
    Send(m);
}

void CConfigureHandle::LoginDevice(int device)
{
    LogicMsg m = Request(LMSG_LOGIN_DEVICE);
    m.SetWord(LW_DEVICE, device);
    Send(m);
}

void CConfigureHandle::OnDeviceLogined(int device)
{
    // The screen division is requested before the signal goes out, so the request is already sent
    // when directly connected slots run.
    RequestScreenDivision(device);
    emit sig_deviceLogined(long(device));
}

// Success is coded differently per command: 0 for channel names and output control, 1 for tours,
// decoder links and screen division. Commands without a case, such as LMSG_SET_SCREEN_DIVISION,
// are ignored.
void CConfigureHandle::OnResponse(const LogicMsg& request, const LogicMsg& response)
{
    const int device = request.Word(LW_DEVICE);
    switch (response.command) {
    case LMSG_GET_CHANNEL_NAMES:
        if (response.result == 0)
            emit sig_RefreshChannelName(long(device));
        else
            emit sig_GetChannelNameResult(long(device), -1);
        break;
    case LMSG_SET_CHANNEL_NAMES:
        if (response.result == 0)
            emit sig_RefreshChannelName(long(device));
        break;
    case LMSG_GET_DIGITAL_TOUR:
        // Any result other than 1 reaches the pages as false.
        emit updateDigiChTourCfg(response.result == 1);
        break;
    case LMSG_SET_DIGITAL_TOUR:
        emit digiChTourSeted(response.result == 1);
        break;
    case LMSG_LINK_TO_DECODER:
    // A successful decoder link is handled like a division query, as both answers are read for the
    // decoder's current split.
    case LMSG_GET_SCREEN_DIVISION: {
        // Only an answer that succeeded says how the decoder's screen is split.
        if (response.result != 1)
            break;
        const int decoder = response.Word(LW_DEVICE);
        // Word 5 is reduced to two modes: 0 stores 1, and any other value, for example 3, stores
        // 4. The store is updated before the signal, so that slots read the new mode.
        CDataManager::Instance()->SetDecoderScreenMode(decoder, response.Word(5) != 0 ? 4 : 1);
        emit refreshDecodeScreenDiv(ulong(decoder));
        break;
    }
    case LMSG_IO_CONTROL: {
        if (response.result != 0)
            break;
        DEVICE_INFO dev;
        const int id = response.Word(LW_DEVICE);
        // Works on a copy of the device's data; an id that the store does not know gets no redraw.
        if (!CDataManager::Instance()->CopyDevice(id, dev))
            break;
        ChannelImageSetter setter;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            // Copied under the lock and called after it, for the same reason as the sender in
            // Send.
            setter = m_channelImage;
        }
        if (setter)
            setter(id, response.Word(5), request.Word(4) == 0 ? 1 : 0, dev.DevType == 2 || dev.DevType == 3, true);
        break;
    }
    default:
        break;
    }
}
