#pragma once
// The stored files of a user's folder that name devices, written as the
// program writes them, with the ids (and what else a test cares for) as
// parameters: a saved live view (preview.xml), the tour plans
// (MonitorScheme.xml), the backup plan (backup.xml), the alarm links
// (alarmlink.xml), the map (maps/map.info with its picture), the TV wall
// (TVWall.xml) and an operator's own device list (data.xml); a catalogue
// cut in a device's element; and the check that a login and its end left
// such files as they were.

#include "tests/common/ProgramTree.h"

#include <QByteArray>
#include <QColor>
#include <QDir>
#include <QImage>
#include <QList>
#include <QMap>
#include <QRegularExpression>
#include <QString>
#include <QStringList>

namespace StoredFiles {

inline QByteArray XmlHead()
{
    return QByteArrayLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\" ?>\n");
}

// A saved live view (preview.xml) of four windows: (window, device,
// channel) each, playing.
inline QByteArray Preview(const QList<QList<int>>& windows)
{
    QByteArray xml = XmlHead() + "<preview>\n    <monitor ScreenNumber=\"4\" bProj=\"0\" ProjName=\"\">\n";
    for (const QList<int>& w : windows)
        xml += QStringLiteral("        <Wnd WndNo=\"%1\" RealPlayType=\"1\" DevID=\"%2\" ChannelNo=\"%3\" "
                              "PlayStatus=\"1\" ShowType=\"0\" NerverFocus=\"0\" />\n")
                   .arg(w[0]).arg(w[1]).arg(w[2]).toUtf8();
    return xml + "    </monitor>\n</preview>\n";
}

// A channel of a tour window.
struct TourChannel {
    int device = 0;
    int channel = 0;
    int stream = 1;  // "subStream"
    int stay = 10;   // seconds, "timeSpan"
    int preset = -1; // "presetPos", -1: none
};

// The tour "Round" (task 1) in a layout of `layout` windows; windows[n] are
// the channels of window n + 1.
inline QByteArray Tours(const QList<QList<TourChannel>>& windows, int layout)
{
    QByteArray xml = XmlHead() + "<MonitorScheme>\n    <Tasks idCreator=\"1\">\n"
                     + QStringLiteral("        <Task id=\"1\" name=\"Round\" windows=\"%1\">\n").arg(layout).toUtf8();
    for (int w = 0; w < windows.size(); ++w) {
        xml += QStringLiteral("            <Window wndNO=\"%1\">\n").arg(w + 1).toUtf8();
        for (const TourChannel& c : windows[w])
            xml += QStringLiteral("                <Channel id=\"%1\" no=\"%2\" subStream=\"%3\" timeSpan=\"%4\" "
                                  "presetPos=\"%5\" />\n")
                       .arg(c.device).arg(c.channel).arg(c.stream).arg(c.stay).arg(c.preset).toUtf8();
        xml += "            </Window>\n";
    }
    return xml + "        </Task>\n    </Tasks>\n    <Projects />\n</MonitorScheme>\n";
}

// A channel of the backup plan, with the name and type it was stored with.
struct BackupChannel {
    int device = 0;
    int channel = 0;
    QString name;
    int type = 0; // "channeltype"
};

// The backup plan "Plan" of the channels given.
inline QByteArray BackupPlan(const QList<BackupChannel>& channels)
{
    QByteArray xml = XmlHead() + "<BackupManager>\n    <Maininfo Name=\"Plan\" PacketTime=\"30\" Cover=\"1\" "
                                 "Reservetime=\"7\" Linkpackettime=\"3\" />\n    <ChannelS>\n";
    for (const BackupChannel& c : channels)
        xml += QStringLiteral("        <Channel DevID=\"%1\" ChannelNo=\"%2\" Name=\"%3\" channeltype=\"%4\" />\n")
                   .arg(c.device).arg(c.channel).arg(c.name.toHtmlEscaped()).arg(c.type).toUtf8();
    return xml + "    </ChannelS>\n</BackupManager>\n";
}

// What an alarm sets off: a camera's channel 0 shown in a window, turned
// to a preset, and a decoder's output (0 and -1: none).
struct AlarmPolicy {
    int device = 0;
    int window = 0;
    int preset = 0;
    int stay = 30;
    int decoder = 0;
    int decoderChannel = -1;
};

// An alarm source: a device's channel 0, its motion (kind 0) or its sensor
// (kind 1), with its linkage and what it sets off.
struct AlarmSource {
    int device = 0;
    int kind = 0;
    QList<AlarmPolicy> policies;
    int record = 0;
    int before = 10;
    int after = 60;
    int map = 1;
    int capture = 0;
    int sound = 0;
};

// The alarm links of the sources given (no alarm settings of their own).
inline QByteArray AlarmLinks(const QList<AlarmSource>& sources)
{
    QByteArray xml = XmlHead() + "<AlarmLink>\n    <AlarmSet />\n";
    for (const AlarmSource& s : sources) {
        const QByteArray element = s.kind == 0 ? "MotionDetecet" : "AlarmSensor";
        xml += QStringLiteral("    <AlarmDevice DevID=\"%1\" Channel=\"0\" ChannelType=\"%2\">\n").arg(s.device).arg(s.kind).toUtf8();
        xml += "        <" + element
               + QStringLiteral(" AlarmRecord=\"%1\" TimeBefore=\"%2\" TimeAfter=\"%3\" Emap=\"%4\" Capture=\"%5\" "
                                "Sound=\"%6\">\n")
                     .arg(s.record).arg(s.before).arg(s.after).arg(s.map).arg(s.capture).arg(s.sound).toUtf8();
        for (const AlarmPolicy& p : s.policies)
            xml += QStringLiteral("            <Policy DevID=\"%1\" Channel=\"0\" window=\"%2\" Prepoint=\"%3\" "
                                  "stayTime=\"%4\" Decoder=\"%5\" DecoderChanner=\"%6\" />\n")
                       .arg(p.device).arg(p.window).arg(p.preset).arg(p.stay).arg(p.decoder).arg(p.decoderChannel)
                       .toUtf8();
        xml += "        </" + element + ">\n    </AlarmDevice>\n";
    }
    return xml + "</AlarmLink>\n";
}

// A camera's hot point on the map.
struct HotPoint {
    int device = 0;
    int channel = 0;
    int x = 40;
    int y = 40;
};

// The map "Hall" (picture hall.png) with the hot points given.
inline QByteArray Map(const QList<HotPoint>& points)
{
    QByteArray xml = XmlHead() + "<EMAPDATA>\n    <GlobalID id=\"10001\" />\n    <IMGINFO>\n"
                                 "        <IMG id=\"10001\" name=\"Hall\" image=\"hall.png\" desc=\"\" parentid=\"0\" />\n"
                                 "    </IMGINFO>\n    <MAPINFO>\n        <SCENE id=\"10001\">\n";
    for (const HotPoint& p : points)
        xml += QStringLiteral("            <IDEV id=\"%1\" channel=\"%2\" channelType=\"1\" posx=\"%3\" posy=\"%4\" />\n")
                   .arg(p.device).arg(p.channel).arg(p.x).arg(p.y).toUtf8();
    return xml + "        </SCENE>\n    </MAPINFO>\n</EMAPDATA>\n";
}

// A monitor of the TV wall (200 x 160) on a decoder (0: none).
struct WallMonitor {
    int left = 0;
    int top = 0;
    int screens = 1;
    int decoder = 0;
};

// The TV wall (800 x 600) of the monitors given, numbered in order.
inline QByteArray Wall(const QList<WallMonitor>& monitors)
{
    QByteArray xml = XmlHead() + "<TVWALL WIDTH=\"800\" HEIGHT=\"600\">\n";
    for (int i = 0; i < monitors.size(); ++i) {
        const WallMonitor& m = monitors[i];
        xml += QStringLiteral("    <MONITOR INDEX=\"%1\" LEFT=\"%2\" TOP=\"%3\" WIDTH=\"200\" HEIGHT=\"160\" SCRN=\"%4\" "
                              "DEVID=\"%5\" />\n")
                   .arg(i).arg(m.left).arg(m.top).arg(m.screens).arg(m.decoder).toUtf8();
    }
    return xml + "</TVWALL>\n";
}

// An operator's own device list (the data.xml of a user who is not the
// administrator): the devices by id.
inline QByteArray DeviceList(const QList<int>& devices)
{
    QByteArray xml = XmlHead() + "<GlobalID ID=\"1\" />\n<DeviceInfo>\n";
    for (int id : devices)
        xml += "    <Device ID=\"" + QByteArray::number(id) + "\" />\n";
    return xml + "</DeviceInfo>\n";
}

// A catalogue or device list cut in the middle of a device's element (right
// after "<Device "); empty when it has no such element.
inline QByteArray CutIn(const QByteArray& whole, int device)
{
    const int at = whole.indexOf("<Device ID=\"" + QByteArray::number(device) + "\"");
    return at < 0 ? QByteArray() : whole.left(at + 8);
}

// The files of a user's folder that name devices, by their place in it.
struct Naming {
    QByteArray tours;      // MonitorScheme.xml
    QByteArray backupPlan; // backup.xml
    QByteArray alarmLinks; // alarmlink.xml
    QByteArray map;        // maps/map.info, with its picture maps/hall.png
    QByteArray wall;       // TVWall.xml

    static QStringList Files()
    {
        return {QStringLiteral("MonitorScheme.xml"), QStringLiteral("backup.xml"), QStringLiteral("alarmlink.xml"),
                QStringLiteral("maps/map.info"), QStringLiteral("TVWall.xml")};
    }

    // Writes each file that is not empty into the folder.
    bool Write(const QString& folder) const
    {
        const QByteArray texts[] = {tours, backupPlan, alarmLinks, map, wall};
        const QStringList files = Files();
        for (int i = 0; i < files.size(); ++i)
            if (!texts[i].isEmpty() && !TestTree::ProgramTree::WriteFile(folder + QLatin1Char('/') + files[i], texts[i]))
                return false;
        if (map.isEmpty())
            return true;
        QImage hall(320, 240, QImage::Format_RGB32);
        hall.fill(QColor(90, 110, 140));
        return QDir().mkpath(folder + QStringLiteral("/maps")) && hall.save(folder + QStringLiteral("/maps/hall.png"));
    }
};

// One entry in each file: the tour's window 1 shows `camera`'s channel 0
// (a layout of one window); the backup plan records `recorded`'s channel 0,
// which is the map's hot point; the sensor of `source` turns `camera` to
// window 1 and `decoder`'s output 0 to it; the wall's monitor of 4 screens
// is on `decoder`.
inline Naming OneOfEach(int camera, int recorded, int source, int decoder)
{
    Naming n;
    n.tours = Tours({{TourChannel{camera}}}, 1);
    n.backupPlan = BackupPlan({{recorded, 0, QStringLiteral("Channel1"), 0}});
    n.alarmLinks = AlarmLinks({{source, 1, {{camera, 1, 0, 30, decoder, 0}}}});
    n.map = Map({{recorded}});
    n.wall = Wall({{0, 0, 4, decoder}});
    return n;
}

// The windows of a saved live view (preview.xml), each "<Wnd .../>" element.
inline QStringList PreviewWindows(const QByteArray& text)
{
    static const QRegularExpression element(QStringLiteral("<Wnd [^>]*/>"));
    QStringList found;
    for (auto m = element.globalMatch(QString::fromUtf8(text)); m.hasNext();)
        found << m.next().captured(0);
    return found;
}

// What a login and its end took from the stored files (two snapshots of the
// User folder, ProgramTree::Snapshot()): a file of the administrator's
// Naming, or the operator "op"'s device list or record, not as it was byte
// for byte; the administrator's saved live view without each of its windows
// or its layout of four. Empty when they kept all.
inline QStringList Lost(const QMap<QString, QByteArray>& before, const QMap<QString, QByteArray>& after)
{
    QStringList lost;
    QStringList files;
    for (const QString& f : Naming::Files())
        files << QStringLiteral("admin/") + f;
    files << QStringLiteral("op/data.xml") << QStringLiteral("op/userinfo.xml");
    for (const QString& f : files)
        if (after.value(f) != before.value(f))
            lost << f + QStringLiteral(":\n") + QString::fromUtf8(after.value(f));
    const QByteArray preview = after.value(QStringLiteral("admin/preview.xml"));
    if (PreviewWindows(preview) != PreviewWindows(before.value(QStringLiteral("admin/preview.xml")))
        || !preview.contains("ScreenNumber=\"4\""))
        lost << QStringLiteral("admin/preview.xml:\n") + QString::fromUtf8(preview);
    return lost;
}

} // namespace StoredFiles

