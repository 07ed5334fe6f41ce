/*
 * Decides what the live page and device tree offer and do, working only from the values passed in.
 * Menu builders collect entries in display order and return early when a row or window qualifies
 * for nothing, so an empty list is a normal answer. The open-all planner produces steps that
 * LiveActions runs later. The remaining functions map or check single values, and the two name
 * builders return empty when nothing usable results.
 */
#include "pages/live/LiveMenus.h"

#include "core/Conversion.h"
#include "core/DataTypes.h"

#include <QDir>
#include <QFileInfo>

#include <algorithm>

namespace LiveMenus {

namespace {

Entry Item(int code, const char* key, bool checkable = false, bool checked = false)
{
    Entry e;
    e.code = code;
    e.key = QString::fromLatin1(key);
    e.checkable = checkable;
    e.checked = checked;
    return e;
}

Entry Separator()
{
    // The default entry has code 0 and an empty key, which is exactly what separator() tests.
    return Entry();
}

bool CameraOrDecoder(int devType)
{
    return devType == 2 || devType == 3;
}

} // namespace

QList<Entry> WindowMenu(const WindowMenuInput& in)
{
    QList<Entry> out;
    if (!in.windowOpen || !in.deviceKnown)
        return out;
    if (in.maker != 12)
        out << Item(LWMA_PTZ_SIMULATE, "Dis.Ptz simulate", true, in.functionMode == 1);
    if (in.maker != 4 && in.maker != 9)
        out << Item(LWMA_REGION_ENLARGE, "Dis.Region enlarge", true, in.functionMode == 2);
    // Both texts carry the same code, so whoever handles the entry must find out for itself
    // whether to start or stop.
    out << Item(LWMA_RECORD, in.channelRecording ? "Dis.Stop Record" : "Dis.Start Record");
    out << Separator();
    out << Item(LWMA_CLOSE_VIDEO, "Dis.Close Video");
    out << Item(LWMA_CLOSE_ALL, "Dis.Close All Video");
    if (in.videoGroupSwitch)
        out << Item(LWMA_SAVE_VIDEO_GROUP, "Dis.Save as VideoGroup");
    return out;
}

TreeMenuInput TreeInputOf(int nodeKind, const DEVICE_INFO* dev, int state, bool talkingWithThis)
{
    TreeMenuInput in;
    in.nodeKind = nodeKind;
    // Without a record the fields keep their defaults, and TreeMenu then gives an empty list for
    // every kind but 4.
    in.deviceKnown = dev != nullptr;
    in.state = state;
    in.talkingWithThis = talkingWithThis;
    if (dev) {
        in.devType = dev->DevType;
        in.maker = dev->DevFac;
        in.addressMode = dev->bIp;
        in.loginFlag = dev->LoginFlag;
        in.loginWord = dev->LoginWord;
        in.talkValue = dev->SubType;
    }
    return in;
}

QList<Entry> TreeMenu(const TreeMenuInput& in)
{
    QList<Entry> out;
    // Handled before the deviceKnown check because a video group row has no device of its own.
    if (in.nodeKind == 4) {
        out << Item(TMA_GROUP_OPEN_ALL_MAIN, "Dev.Open All MainStream")
            << Item(TMA_GROUP_OPEN_ALL_SUB, "Dev.Open All SubStream") << Item(TMA_DISSOLVE_GROUP, "Dis.DealGroup");
        return out;
    }
    if (!in.deviceKnown)
        return out;
    const Entry mainStream = Item(TMA_MAIN_STREAM, "Dev.Main Stream");
    const Entry subStream = Item(TMA_SUB_STREAM, "Dev.Extern Stream");
    const bool camera = CameraOrDecoder(in.devType);
    // Only kind 1 goes on past this switch; the state checks below therefore apply to device rows
    // alone, not to channels.
    switch (in.nodeKind) {
    case 2:
        out << mainStream << subStream;
        return out;
    case 5:
        out << mainStream << subStream << Item(TMA_REMOVE_FROM_GROUP, "Dev.Delete");
        return out;
    case 1:
        break;
    default:
        return out;   // groups and alarm outputs have no menu
    }
    // A logged-out camera or decoder still offers its streams, while a logged-out recorder gets no
    // menu.
    if (in.state == 0) {
        if (camera && in.maker != 12)
            out << mainStream << subStream;
        return out;
    }
    if (in.state != 2)
        return out;
    if (in.maker == 1) {
        if (camera)
            out << Item(TMA_SYNC_TIME, "Dev.Sync time");
        return out;
    }
    // Address mode 3 needs loginFlag 1 here, other modes do not. For example mode 3 with flag 0
    // shows neither entry, mode 0 with flag 0 shows both, provided loginWord is 0.
    if (in.maker == 0 && in.devType != 3 && (in.addressMode != 3 || in.loginFlag == 1) && in.loginWord == 0)
        out << Item(TMA_REMOTE_CONFIG, "Dev.RemoteConfig") << Item(TMA_SYNC_TIME, "Dev.Sync time");
    if (in.maker == 10)
        out << Item(TMA_SYNC_TIME, "Dev.Sync time");
    if (in.talkValue > 0 && in.loginWord == 0)
        out << Item(TMA_TALK, in.talkingWithThis ? "Dev.StopTalk" : "Dev.StartTalk");
    if (in.maker != 6 && in.maker != 7 && !camera && in.addressMode != 3)
        out << Item(TMA_REFRESH_CHANNEL_NAMES, "Dev.Refresh ChanName");
    if (camera) {
        if (in.maker != 12)
            out << mainStream << subStream;
    } else {
        // For maker 12 a recorder keeps only the close-all entry.
        if (in.maker != 12) {
            if (in.addressMode == 3)
                out << Item(TMA_OPEN_ALL_SUB, "Dev.Open All SubStream");
            else
                out << Item(TMA_OPEN_ALL, "Dev.Open All Channel") << Item(TMA_OPEN_ALL_MAIN, "Dev.Open All MainStream")
                    << Item(TMA_OPEN_ALL_SUB, "Dev.Open All SubStream");
        }
        out << Item(TMA_CLOSE_ALL, "Dev.Close All Channel");
    }
    return out;
}

int LayoutRequest(int n)
{
    // Zero and negative requests become 1, so a layout always has a window.
    return std::max(1, std::min(n, kMaxWindows));
}

OpenAllPlan PlanOpenAll(int code, int channels, int active, int layoutCount, int showMode, int addressMode)
{
    OpenAllPlan plan;
    if (code == TMA_OPEN_ALL) {
        // Only 307 looks at the show mode: 1 to 3 pick the main stream, anything else the sub
        // stream. Address modes from 3 up override that choice just below.
        plan.stream = (showMode >= 1 && showMode <= 3) ? 1 : 2;
        plan.flag = 1;
        if (addressMode >= 3) {
            plan.stream = 2;
            plan.flag = 0;
        }
    } else {
        plan.stream = code == TMA_OPEN_ALL_MAIN ? 1 : 2;
        plan.flag = 0;
    }
    int layout = std::max(1, std::min(layoutCount, kMaxWindows));
    if (channels <= 0)
        return plan;
    // Growing stops at 64: a recorder of 100 channels gives growTo 64 and steps for channels 0 to
    // 63.
    if (layout < channels) {
        plan.growTo = LayoutRequest(channels);
        layout = std::max(layout, plan.growTo);
    }
    // An active window outside the layout would index a window that is not there, so filling
    // starts at 0 instead.
    const int start = (active >= 0 && active < layout) ? active : 0;
    int w = start;
    for (int c = 0; c < channels; ++c) {
        plan.steps.push_back(OpenStep{c, w});
        w = w + 1 < layout ? w + 1 : 0;
        // Back at the start means every window is used. Layout 9, active 7 and 3 channels fill 7,
        // 8 and 0, leaving activeAfter 1; with 9 channels the loop ends here and activeAfter is 7
        // again.
        if (w == start)
            break;
    }
    plan.activeAfter = w;
    return plan;
}

int PtzCodeOfDirection(int direction)
{
    switch (direction) {
    case 1: return 0;    // up
    case 2: return 1;    // down
    case 3: return 2;    // left
    case 4: return 3;    // right
    case 5: return 32;   // left-up
    case 6: return 34;   // left-down
    case 7: return 33;   // right-up
    case 8: return 35;   // right-down
    case 9: return 4;    // zoom in
    case 10: return 5;   // zoom out
    default: return -1;
    }
}

int RegionEnableFlag(const QPoint& p1, const QPoint& p2)
{
    if (p1.isNull() && p2.isNull())
        return 0;
    // Only x decides, not y: p1.x 50 with p2.x 20 gives 0, and p1.x 0 with p2.x -5 gives 1 because
    // the limit is held at 0.
    return p1.x() > std::max(p2.x(), 0) ? 0 : 1;
}

bool ExchangeAllowed(const ExchangeSide& src, const ExchangeSide& dst)
{
    if (!src.exists || !dst.exists)
        return false;
    // One open window is enough, which lets a video be dragged onto an empty window.
    if (src.state != 1 && dst.state != 1)
        return false;
    if (src.kind >= 2 || dst.kind >= 2)
        return false;
    for (const ExchangeSide* s : {&src, &dst}) {
        if (!s->deviceKnown)
            continue;   // an empty window
        // One side failing blocks the whole exchange, since both windows would change.
        if (s->maker == 4 || s->maker == 9 || !s->streamOpen)
            return false;
    }
    return true;
}

QString SnapshotPath(const QString& folder, const QString& deviceName, const QString& address,
                     const QString& channelWord, int channel, int wnd, const QDateTime& now, bool bmp)
{
    if (folder.isEmpty())
        return QString();
    QString name = CleanNamePart(deviceName.isEmpty() ? address : deviceName);
    // Cleaning can use up the whole name; the underscore keeps the file name from starting with an
    // empty part.
    if (name.isEmpty())
        name = QStringLiteral("_");
    // The channel is written counting from 1, whereas the window number below is written as passed
    // in.
    const QString channelPart = QStringLiteral("%1_%2").arg(CleanNamePart(channelWord)).arg(channel + 1);
    const QString file = QStringLiteral("%1_%2-%3_W%4.%5")
                             .arg(name, channelPart, now.toString(QStringLiteral("yyyyMMdd_hhmmss_zzz")))
                             .arg(wnd)
                             .arg(bmp ? QStringLiteral("bmp") : QStringLiteral("jpg"));
    const QString dir = QDir::cleanPath(folder);
    const QString path = dir + QLatin1Char('/') + file;
    // The dummy file x gives the folder's absolute path in the same form. A separator left in the
    // name would put the file in another directory, and the two paths would differ.
    if (QFileInfo(path).absolutePath() != QFileInfo(dir + QStringLiteral("/x")).absolutePath())
        return QString();
    return path;
}

QByteArray GroupNameBytes(const QString& name)
{
    const QString trimmed = name.trimmed();
    QByteArray out;
    for (int i = 0; i < trimmed.size();) {
        // A surrogate pair is converted as one piece, because half of it has no valid UTF-8 form.
        const int len = trimmed.at(i).isHighSurrogate() && i + 1 < trimmed.size() ? 2 : 1;
        const QByteArray piece = trimmed.mid(i, len).toUtf8();
        // Stops at the first character that does not fit, even if a shorter one follows, so the
        // result stays a prefix: 62 bytes plus a two-byte character ends at 62.
        if (out.size() + piece.size() > 63)
            break;
        out += piece;
        i += len;
    }
    return out;
}

} // namespace LiveMenus
