// The icons drawn at build time, read back from the program tree's
// Resources/icons: pictures that stand for different states or controls
// differ clearly where the client shows them (on the dark side panel, at
// their own size), the camera states of the device tree follow the
// recorder's colours (grey offline, green online), and every picture keeps
// the size the widgets are laid out for.

#include <QColor>
#include <QFileInfo>
#include <QImage>
#include <QPainter>
#include <QSettings>
#include <QtTest>

namespace {

// The side panel's background (OEMStyle.conf "MAIN_BKGround").
const QColor kPanel(30, 34, 40);

QString PictureOf(const QString& key)
{
    QSettings conf(QStringLiteral(VANTOR_SOURCE_DIR "/resources/Resources/icons/IconSetting.Conf"),
                   QSettings::IniFormat);
    const QString file = conf.value(QStringLiteral("MainWnd/") + key).toString();
    return file.isEmpty() ? QString() : QStringLiteral(VANTOR_DIST_DIR "/Resources/icons/") + file;
}

// The picture as it shows on the panel.
QImage Shown(const QString& key)
{
    const QImage pic(PictureOf(key));
    if (pic.isNull())
        return pic;
    QImage out(pic.size(), QImage::Format_RGB32);
    out.fill(kPanel);
    QPainter(&out).drawImage(0, 0, pic);
    return out;
}

// Pixels of two equal-sized pictures whose colours are apart by more than a
// faint antialiasing shade.
int DifferentPixels(const QImage& a, const QImage& b)
{
    int n = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x) {
            const QRgb p = a.pixel(x, y), q = b.pixel(x, y);
            const int d = qAbs(qRed(p) - qRed(q)) + qAbs(qGreen(p) - qGreen(q)) + qAbs(qBlue(p) - qBlue(q));
            n += d > 60 ? 1 : 0;
        }
    return n;
}

// The mean colour of the drawn (not transparent) pixels.
QColor InkOf(const QImage& picture)
{
    const QImage img = picture.convertToFormat(QImage::Format_ARGB32);
    double r = 0, g = 0, b = 0, w = 0;
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x) {
            const QRgb p = img.pixel(x, y);
            const double a = qAlpha(p) / 255.0;
            r += qRed(p) * a;
            g += qGreen(p) * a;
            b += qBlue(p) * a;
            w += a;
        }
    return w > 0 ? QColor(int(r / w), int(g / w), int(b / w)) : QColor();
}

int Distance(const QColor& a, const QColor& b)
{
    return qAbs(a.red() - b.red()) + qAbs(a.green() - b.green()) + qAbs(a.blue() - b.blue());
}

} // namespace

class TestArtStates : public QObject
{
    Q_OBJECT

private slots:
    void picturesDiffer_data()
    {
        QTest::addColumn<QString>("a");
        QTest::addColumn<QString>("b");
        // The least part of the picture that must differ, as a divisor of
        // its pixels: a tenth for a badge, a glyph or a colour; a twentieth
        // for the upright of a plus, all that tells zoom in from zoom out.
        QTest::addColumn<int>("part");
        // A camera of the tree: offline, online, open, recording.
        const QStringList camera = {"IPCDiscon", "IPC_norm", "IPC_open", "IPC_record"};
        for (int i = 0; i < camera.size(); ++i)
            for (int j = i + 1; j < camera.size(); ++j)
                QTest::addRow("%s/%s", qPrintable(camera[i]), qPrintable(camera[j])) << camera[i] << camera[j] << 10;
        // A recorder's channel: closed, open, recording.
        QTest::newRow("channel closed/open") << "CamearDisconnected" << "CameraConnected" << 10;
        QTest::newRow("channel open/recording") << "CameraConnected" << "CameraRecord" << 10;
        QTest::newRow("channel closed/recording") << "CamearDisconnected" << "CameraRecord" << 10;
        // The PTZ panel's lens rows and buttons.
        QTest::newRow("zoom/aperture") << "zoom" << "aperture" << 10;
        QTest::newRow("zoom/focus") << "zoom" << "focus" << 10;
        QTest::newRow("aperture/focus") << "aperture" << "focus" << 10;
        QTest::newRow("aperture/aperture_narrow") << "aperture" << "aperture_narrow" << 10;
        QTest::newRow("search/config") << "search" << "config" << 10;
        QTest::newRow("search/preset_jump") << "search" << "preset_jump" << 10;
        QTest::newRow("config/preset_jump") << "config" << "preset_jump" << 10;
        QTest::newRow("zoomin/zoomout") << "zoomin" << "zoomout" << 20;
        QTest::newRow("search/zoomin") << "search" << "zoomin" << 10;
        QTest::newRow("zoom/zoomin") << "zoom" << "zoomin" << 10;
        // Normal and pressed or checked.
        QTest::newRow("save/save_pressed") << "save" << "save_pressed" << 10;
        QTest::newRow("eladtic/eladticck") << "eladtic" << "eladticck" << 10;
        // The PTZ switches: on and off, enabled and disabled, each told apart.
        QTest::newRow("off/on") << "off" << "on" << 10;
        QTest::newRow("off/off_disable") << "off" << "off_disable" << 10;
        QTest::newRow("on/on_disable") << "on" << "on_disable" << 10;
        QTest::newRow("off_disable/on_disable") << "off_disable" << "on_disable" << 10;
        // Disabled pictures of their own, muted, a disabled panel title
        // still open or closed.
        QTest::newRow("search/search_disable") << "search" << "search_disable" << 10;
        QTest::newRow("eladtic/eladtic_disable") << "eladtic" << "eladtic_disable" << 10;
        QTest::newRow("eladticck/eladticck_disable") << "eladticck" << "eladticck_disable" << 10;
        QTest::newRow("eladtic_disable/eladticck_disable") << "eladtic_disable" << "eladticck_disable" << 10;
    }
    void picturesDiffer()
    {
        QFETCH(QString, a);
        QFETCH(QString, b);
        QFETCH(int, part);
        QImage pa = Shown(a), pb = Shown(b);
        QVERIFY2(!pa.isNull(), qPrintable(PictureOf(a)));
        QVERIFY2(!pb.isNull(), qPrintable(PictureOf(b)));
        // A panel title's band shows its state in its first 16 columns; past
        // them it is the same in every column.
        if (a.startsWith(QLatin1String("eladtic"))) {
            pa = pa.copy(0, 0, 16, pa.height());
            pb = pb.copy(0, 0, 16, pb.height());
        }
        QCOMPARE(pa.size(), pb.size());
        const int differ = DifferentPixels(pa, pb);
        const int needed = pa.width() * pa.height() / part;
        QVERIFY2(differ >= needed, qPrintable(QStringLiteral("%1 and %2 differ in %3 pixels, fewer than %4")
                                                  .arg(a, b).arg(differ).arg(needed)));
    }

    // The tree's colours are the recorder's: online like "DVRConnected",
    // offline like "DVRDisConnected"; open and recording keep the online
    // body and add their badge.
    void cameraColoursFollowTheRecorder_data()
    {
        QTest::addColumn<QString>("picture");
        QTest::addColumn<bool>("online");
        QTest::newRow("IPC_norm") << "IPC_norm" << true;
        QTest::newRow("IPC_open") << "IPC_open" << true;
        QTest::newRow("IPC_record") << "IPC_record" << true;
        QTest::newRow("IPCDiscon") << "IPCDiscon" << false;
    }
    void cameraColoursFollowTheRecorder()
    {
        QFETCH(QString, picture);
        QFETCH(bool, online);
        const QColor on = InkOf(QImage(PictureOf("DVRConnected")));
        const QColor off = InkOf(QImage(PictureOf("DVRDisConnected")));
        QVERIFY(on.isValid() && off.isValid());
        // The badge of an open or recording camera sits in a corner: the
        // camera's own colour is read from the rest of the picture.
        QImage img = QImage(PictureOf(picture)).convertToFormat(QImage::Format_ARGB32);
        QVERIFY(!img.isNull());
        img = img.copy(0, 0, img.width() * 5 / 8, img.height() * 5 / 8);
        const QColor ink = InkOf(img);
        const int toOn = Distance(ink, on), toOff = Distance(ink, off);
        QVERIFY2(online ? toOn < toOff : toOff < toOn,
                 qPrintable(QStringLiteral("%1 is drawn in %2: %3 from online, %4 from offline")
                                .arg(picture, ink.name()).arg(toOn).arg(toOff)));
    }

    // The widgets are laid out for these sizes.
    void sizesKept_data()
    {
        QTest::addColumn<QString>("picture");
        QTest::addColumn<QSize>("size");
        for (const char* key : {"IPCDiscon", "IPC_norm", "IPC_open", "IPC_record", "CamearDisconnected",
                                "CameraConnected", "CameraRecord", "DVRConnected", "DVRDisConnected", "zoom", "aperture",
                                "aperture_narrow", "focus", "search", "zoomin", "zoomout", "config", "preset_jump",
                                "save", "save_pressed", "camera_gray", "search_disable"})
            QTest::newRow(key) << QString::fromLatin1(key) << QSize(16, 16);
        // A panel title's band: 16 high, the title's height; drawn once along
        // the title, wider than any.
        for (const char* key : {"eladtic", "eladticck", "eladtic_disable", "eladticck_disable"})
            QTest::newRow(key) << QString::fromLatin1(key) << QSize(1024, 16);
        for (const char* key : {"on", "off", "on_disable", "off_disable"})
            QTest::newRow(key) << QString::fromLatin1(key) << QSize(31, 17);
        QTest::newRow("IPC") << "IPC" << QSize(32, 32);
        QTest::newRow("logo") << "logo" << QSize(120, 40);
    }
    void sizesKept()
    {
        QFETCH(QString, picture);
        QFETCH(QSize, size);
        const QImage img(PictureOf(picture));
        QVERIFY2(!img.isNull(), qPrintable(PictureOf(picture)));
        QCOMPARE(img.size(), size);
    }
};

QTEST_GUILESS_MAIN(TestArtStates)
#include "tst_art_states.moc"
