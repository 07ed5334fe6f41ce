// Merlin's configuration reader and writer: Wrenlib's configuration blocks
// and device states by interface code, through the plain and the decorated
// configuration exports and the set-up route of the PTZ export.

#include "adapters/common/AdapterSkeleton.h"
#include "adapters/Merlin/MerlinAdapter.h"

#include "adapters/Merlin/MerlinConvert.h"

#include <QDebug>

#include <cstring>
#include <functional>
#include <vector>

namespace {

// Runs a reader's or writer's body through the shared Operation under the name Merlin. onError has
// the body's result type; both callers pass false, so a caller of this adapter sees one plain
// failure value.
template <class R, class F>
R guard(R onError, F f)
{
    return adapterguard::Operation("Merlin", onError, f);
}

// The PTZ set-up writes: configuration and size of codes 11 to 15.
struct SetupWrite {
    int32_t code;
    uint32_t command;
    uint32_t size;
};
const SetupWrite kSetupWrites[] = {
    {11, 92, 36}, {12, 93, 36}, {13, 94, 40}, {14, 95, 40}, {15, 96, 4},
};

} // namespace

// Each served code picks a Wrenlib configuration (code 2 a talk-format query instead), reads it
// into a local block and then copies or converts it into buffer. The interface passes no buffer
// size, so the caller must provide room for the layout of that code: the device's own when raw is
// set, otherwise the converted one.
bool SDKWrenConnect::ReadConfig(int32_t login, int32_t code, int32_t channel, void* buffer, int32_t timeoutMs,
                                int32_t, bool raw)
{
    return guard(false, [&]() -> bool {
        auto get = fn<PFN_WREN_GetConfig>(WREN_ORD_GET_CONFIG);
        auto state = fn<PFN_WREN_QueryState>(WREN_ORD_QUERY_STATE);
        auto talk = fn<PFN_WREN_QueryTalkFormats>(WREN_ORD_TALK_FORMATS);
        // The configuration export is required for every code, even for code 2, which does not
        // call it. The other two exports are tested only where they are used.
        if (!get || !buffer)
            return false;
        // Only 0 is replaced: 0 gives 2000, 500 stays 500, and a negative value goes to Wrenlib as
        // it is.
        const int32_t t = timeoutMs == 0 ? 2000 : timeoutMs;
        uint32_t returned = 0;
        auto* out = static_cast<uint8_t*>(buffer);
        // Clears the block before the call, so bytes Wrenlib does not fill reach the converters as
        // zeros. Only a result above 0 counts as success; the length put in returned is not looked
        // at.
        auto read = [&](uint32_t command, int32_t ch, std::vector<uint8_t>& block, int32_t ms) {
            std::fill(block.begin(), block.end(), 0);
            return get(login, command, ch, block.data(), uint32_t(block.size()), &returned, ms, nullptr, 0) > 0;
        };
        // Reads a block of size bytes: a raw caller gets it as read, any
        // other caller its conversion.
        auto readBlock = [&](uint32_t command, int32_t ch, size_t size, const std::function<void(const uint8_t*)>& convert) {
            // The device's data lands in this local block first, so a failed read leaves the
            // caller's buffer as it was.
            std::vector<uint8_t> v(size);
            if (!read(command, ch, v, t))
                return false;
            if (raw)
                std::memcpy(out, v.data(), v.size());
            else
                convert(v.data());
            return true;
        };
        // For blocks whose layout is the same on both sides, so raw makes no difference. The inner
        // lambda must hold size by value: it runs after copyOut has returned, when a reference to
        // the parameter would dangle.
        auto copyOut = [&](size_t size) { return [out, size](const uint8_t* p) { std::memcpy(out, p, size); }; };
        switch (code) {
        case 1: {
            uint8_t table = 0;
            // The device is asked which name table it has. A missing state export, a failed query
            // or a zero answer all lead to the old table below. This query has its own limit of
            // 1000, apart from the caller's timeout.
            const bool newTable = state && state(login, WREN_STATE_NAME_TABLE, &table, 1, &returned, 1000) && table;
            if (newTable)
                return readBlock(WREN_CFG_NAMES, channel, merlin::NAMES_NEW_BYTES, [&](const uint8_t* p) {
                    merlin::NamesFromNewTable(p, static_cast<VG_CHANNELNAME_CFG*>(buffer));
                });
            std::vector<uint8_t> v(merlin::NAMES_OLD_BYTES);
            if (!read(WREN_CFG_NAMES_OLD, channel, v, t))
                return false;
            if (raw)
                std::memcpy(out, v.data(), sizeof(VG_CHANNELNAME_CFG));
            else
                merlin::NamesFromOldTable(v.data(), static_cast<VG_CHANNELNAME_CFG*>(buffer));
            return true;
        }
        case 2: {
            if (!talk)
                return false;
            // Talk formats come from their own export, not from a configuration block, so this
            // case cannot go through readBlock.
            WREN_TALKFORMATS v{};
            if (!talk(login, 9, &v, sizeof v, &returned, t))
                return false;
            if (raw)
                std::memcpy(out, &v, sizeof v);
            else
                merlin::TalkFormatsFromVendor(v, static_cast<TalkAudioFormatList*>(buffer));
            return true;
        }
        case 3: {
            // The caller gets the block also after a failed read (then zeros).
            std::vector<uint8_t> v(merlin::PRESET_VENDOR_BYTES);
            // The result is kept because the copy comes before the return; with the buffer written
            // either way, only the return value tells a failed read from a block of zeros. Raw and
            // converted callers get the same bytes.
            const bool ok = read(WREN_CFG_PRESETS, channel, v, t);
            std::memcpy(out, v.data(), v.size());
            return ok;
        }
        case 4:
            return readBlock(WREN_CFG_CRUISES, channel, merlin::CRUISE_VENDOR_BYTES, [&](const uint8_t* p) {
                merlin::CruisesFromVendor(p, channel, static_cast<merlin::CruiseBuffer*>(buffer));
            });
        case 6:
            return readBlock(WREN_CFG_CHANNEL_112, channel, 224, copyOut(224));
        case 10: {
            std::vector<uint8_t> v(24);
            return read(WREN_CFG_231, channel, v, t);
        }
        case 41:
            // The network block is read with channel -1, whatever channel the caller gave.
            return readBlock(WREN_CFG_NETWORK, -1, merlin::NET_VENDOR_BYTES, [&](const uint8_t* p) {
                merlin::NetFromVendor(p, static_cast<VG_NET_CONFIGURE*>(buffer));
            });
        case 42:
            return readBlock(WREN_CFG_VIDEO_WIDGET, channel, merlin::WIDGET_VENDOR_BYTES, [&](const uint8_t* p) {
                merlin::WidgetFromVendor(p, channel, static_cast<cfgblock::VideoWidget*>(buffer));
            });
        case 43:
            return readBlock(WREN_CFG_OSD, channel, merlin::OSD_VENDOR_BYTES,
                             [&](const uint8_t* p) { merlin::OsdFromVendor(p, channel, out); });
        case 50:
            // Codes 42 and 50 read the same device block and differ only in the conversion; with
            // raw set both return identical bytes.
            return readBlock(WREN_CFG_VIDEO_WIDGET, channel, merlin::WIDGET_VENDOR_BYTES,
                             [&](const uint8_t* p) { merlin::Block50FromVendor(p, channel, out); });
        case 51:
            return readBlock(WREN_CFG_CHANNEL_19B, channel, 52, copyOut(52));
        case 61:
            return readBlock(WREN_CFG_ALARM, channel, merlin::ALARM_VENDOR_BYTES,
                             [&](const uint8_t* p) { merlin::AlarmFromVendor(p, channel, out); });
        default:
            // 5, 31, 49, 62 and 110 have no settled block yet; every other
            // code is not served. The buffer stays untouched.
            return false;
        }
    });
}

// Writes take one of two ways. Blocks in the device's layout are sent straight from the caller's
// buffer; converted ones are first read from the device, changed in the local copy and sent back
// whole. Any failure before the final write returns false with nothing sent.
bool SDKWrenConnect::WriteConfig(int32_t login, int32_t code, int32_t channel, void* buffer, bool raw)
{
    return guard(false, [&]() -> bool {
        auto get = fn<PFN_WREN_GetConfig>(WREN_ORD_GET_CONFIG);
        auto set = fn<PFN_WREN_SetConfig>(WREN_ORD_SET_CONFIG);
        // Both exports are required up front, also for codes that write without reading first.
        if (!get || !set)
            return false;
        // Code 10 writes zeros and reads nothing of the caller; every other
        // code needs the caller's block.
        if (!buffer && code != 10)
            return false;
        // Null here only for code 10, whose case does not use it.
        auto* in = static_cast<uint8_t*>(buffer);
        uint32_t returned = 0;
        auto read = [&](uint32_t command, int32_t ch, std::vector<uint8_t>& block, int32_t ms) {
            std::fill(block.begin(), block.end(), 0);
            return get(login, command, ch, block.data(), uint32_t(block.size()), &returned, ms, nullptr, 0) > 0;
        };
        // Success is a result above 0, as for reads. The time limit is fixed by each case, since
        // WriteConfig takes none from its caller.
        auto write = [&](uint32_t command, int32_t ch, const void* block, size_t size, int32_t ms) {
            return set(login, command, ch, block, uint32_t(size), ms) > 0;
        };
        switch (code) {
        case 3:
            return write(WREN_CFG_PRESETS, channel, in, merlin::PRESET_VENDOR_BYTES, -1);
        case 4:
            return write(WREN_CFG_CRUISES, channel, in, merlin::CRUISE_VENDOR_BYTES, -1);
        case 5:
            return write(WREN_CFG_DECODER_SCREEN, -1, in, 2624, 1000);
        case 6:
            return write(WREN_CFG_CHANNEL_112, channel, in, 224, 1000);
        // The block goes to channel 0, not to the caller's channel.
        case 10: {
            const uint8_t zeros[24] = {};
            return write(WREN_CFG_231, 0, zeros, sizeof zeros, 2000);
        }
        case 11: case 12: case 13: case 14: case 15:
            for (const SetupWrite& w : kSetupWrites)
                if (w.code == code)
                    return write(w.command, channel, in, w.size, -1);
            // Not reached while the table has a row for each of the five codes; it covers a case
            // label added without its row.
            return false;
        case 41: {
            // A raw block goes out as given, without the address check and without the read that
            // the converted form needs.
            if (raw)
                return write(WREN_CFG_NETWORK, channel, in, merlin::NET_VENDOR_BYTES, 1000);
            // The check and the conversion both work on this one copy, which also spares buffer
            // from having to be aligned for the structure.
            VG_NET_CONFIGURE net;
            std::memcpy(&net, in, sizeof net);
            // The device keeps the address texts as they come: one with a part
            // above 255 is refused here, as the other adapters refuse it.
            if (!merlin::NetAddressesFit(net))
                return false;
            // Starting from the device's current block means that whatever NetToVendor does not
            // set is written back as it was read.
            std::vector<uint8_t> v(merlin::NET_VENDOR_BYTES);
            if (!read(WREN_CFG_NETWORK, -1, v, -1))
                return false;
            merlin::NetToVendor(net, v.data());
            return write(WREN_CFG_NETWORK, channel, v.data(), v.size(), 1000);
        }
        case 42: {
            if (raw)
                return write(WREN_CFG_VIDEO_WIDGET, channel, in, merlin::WIDGET_VENDOR_BYTES, 2000);
            std::vector<uint8_t> v(merlin::WIDGET_VENDOR_BYTES);
            if (!read(WREN_CFG_VIDEO_WIDGET, channel, v, 5000))
                return false;
            // The converter can refuse the caller's block; returning here keeps a partly changed
            // copy from reaching the device.
            if (!merlin::WidgetToVendor(static_cast<cfgblock::VideoWidget*>(buffer), channel, v.data()))
                return false;
            return write(WREN_CFG_VIDEO_WIDGET, channel, v.data(), v.size(), 2000);
        }
        case 43: {
            if (raw)
                return write(WREN_CFG_OSD, channel, in, merlin::OSD_VENDOR_BYTES, 2000);
            std::vector<uint8_t> v(merlin::OSD_VENDOR_BYTES);
            // The order matters: the conversion runs only on a block that was really read, never
            // on the zeros a failed read may leave.
            if (!read(WREN_CFG_OSD, channel, v, 2000) || !merlin::OsdToVendor(in, channel, v.data()))
                return false;
            return write(WREN_CFG_OSD, channel, v.data(), v.size(), 2000);
        }
        case 49:
            // Sent directly from the caller's memory, so the buffer must hold all 214660 bytes.
            return write(WREN_CFG_TOUR, channel, in, 214660, 1000);
        case 50: {
            // The caller's block is the 11268-byte one the reader gives: its
            // entries go into the device's block read first.
            std::vector<uint8_t> v(merlin::WIDGET_VENDOR_BYTES);
            if (!read(WREN_CFG_VIDEO_WIDGET, channel, v, 2000) || !merlin::Block50ToVendor(in, channel, v.data()))
                return false;
            return write(WREN_CFG_VIDEO_WIDGET, channel, v.data(), v.size(), 1000);
        }
        case 51:
            return write(WREN_CFG_CHANNEL_19B, channel, in, 52, 1000);
        case 61: {
            if (raw)
                return write(WREN_CFG_ALARM, channel, in, merlin::ALARM_VENDOR_BYTES, 2000);
            std::vector<uint8_t> v(merlin::ALARM_VENDOR_BYTES);
            // Same steps as for code 43: read, merge the caller's settings for this channel, and
            // write only if both succeeded.
            if (!read(WREN_CFG_ALARM, channel, v, 2000) || !merlin::AlarmToVendor(in, channel, v.data()))
                return false;
            return write(WREN_CFG_ALARM, channel, v.data(), v.size(), 2000);
        }
        default:
            // 62 has no settled block yet; every other code is not served.
            return false;
        }
    });
}

// Neither extra value has an effect: the first is dropped here, and ReadConfig ignores the one
// passed on.
bool SDKWrenConnect::GetDevConfig(int32_t login, int32_t code, int32_t channel, int32_t, void* buffer,
                                  int32_t timeoutMs, int32_t extra2, bool raw)
{
    return ReadConfig(login, code, channel, buffer, timeoutMs, extra2, raw);
}

// The mode argument is dropped; raw alone chooses between the device's layout and the converted
// one, in the cases that look at it.
bool SDKWrenConnect::SetDevConfig(int32_t login, int32_t code, int32_t channel, void* buffer, int32_t, bool raw)
{
    return WriteConfig(login, code, channel, buffer, raw);
}
