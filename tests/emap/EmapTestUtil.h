#pragma once
// Fixture of the electronic-map tests: a program tree whose user "admin" is
// logged in through the data store with a few devices, the map's ports
// answered by the test (prompts recorded, menus and files scripted, drags
// handed to a drop target), and helpers for map.info and picture files.

#include "tests/dialogs/DialogTestUtil.h"

#include "core/DataManager.h"
#include "pages/emap/EMapPorts.h"
#include "pages/emap/MapFile.h"

#include <QDir>
#include <QDrag>
#include <QImage>
#include <QMouseEvent>
#include <QMenu>
#include <QPainter>
#include <QtTest>

#include <tinyxml.h>

#include <functional>
#include <memory>

namespace EmapTest {

// Devices of the catalogue: Gate (id 10: 4 channels, 2 alarm inputs), an
// unnamed one known by its address (11: 1 channel, 1 alarm input) and
// Yard (12: 2 channels).
constexpr int kGate = 10;
constexpr int kNoName = 11;
constexpr int kYard = 12;

inline TestTree::Profile Profile()
{
    TestTree::Profile p;
    p.users[0].password = QStringLiteral("emap1");
    TestTree::Device gate;
    gate.id = kGate;
    gate.name = QStringLiteral("Gate");
    gate.channels = 4;
    gate.alarmInputs = 2;
    TestTree::Device noName;
    noName.id = kNoName;
    noName.address = QStringLiteral("10.1.2.3");
    noName.alarmInputs = 1;
    TestTree::Device yard;
    yard.id = kYard;
    yard.name = QStringLiteral("Yard");
    yard.channels = 2;
    p.devices << gate << noName << yard;
    return p;
}

struct Prompt {
    QString text;
    int answer = 0;
};

class Fixture
{
public:
    std::unique_ptr<TestTree::ProgramTree> tree;
    QList<Prompt> prompts;
    int answer = 1;                      // what the next prompts answer
    QString fileAnswer;                  // what the file chooser answers
    QString menuChoice;                  // the menu entry chosen (its text)
    // Gets every drag the map's picture list runs.
    std::function<Qt::DropAction(QDrag*)> onDrag;

    bool Open(const TestTree::Profile& profile = Profile())
    {
        tree.reset(new TestTree::ProgramTree);
        prompts.clear();
        answer = 1;
        fileAnswer.clear();
        menuChoice.clear();
        onDrag = nullptr;
        if (!tree->Create(profile))
            return false;
        DialogTest::UseTree(*tree);
        CDataManager* store = CDataManager::Instance();
        if (!store->SetLoginUser(QStringLiteral("admin")))
            return false;
        store->LoadAll();
        EMapPorts ports;
        ports.ask = [this](const QString& text, const QString&, bool, int) {
            prompts.append({text, answer});
            return answer;
        };
        ports.chooseFile = [this](QWidget*, const FileChoiceRequest&) { return fileAnswer; };
        ports.runMenu = [this](QMenu* menu, const QPoint&) -> QAction* {
            for (QAction* a : menu->actions())
                if (a->text() == menuChoice) {
                    a->trigger();
                    return a;
                }
            return nullptr;
        };
        ports.runDrag = [this](QDrag* drag, Qt::DropActions) {
            const Qt::DropAction result = onDrag ? onDrag(drag) : Qt::IgnoreAction;
            drag->deleteLater();
            return result;
        };
        EMap::InstallPorts(ports);
        return true;
    }
    void Close()
    {
        EMap::InstallPorts(EMapPorts());
        DialogTest::DropServices();
        tree.reset();
    }
    ~Fixture() { Close(); }

    QString Maps() const { return MapFile::MapsFolder(); }
    QString MapInfo() const { return MapFile::FilePath(); }
    QStringList PromptTexts() const
    {
        QStringList out;
        for (const Prompt& p : prompts)
            out << p.text;
        return out;
    }
};

inline QString Tr(const char* key) { return DialogTest::Tr(key); }

// A picture of the given size: grey with a blue square and a darker frame.
inline QImage Picture(int w, int h, QColor fill = QColor(150, 150, 150))
{
    QImage img(w, h, QImage::Format_RGB32);
    img.fill(fill);
    QPainter p(&img);
    p.fillRect(QRect(w / 4, h / 4, w / 2, h / 2), QColor(40, 80, 200));
    p.setPen(QColor(60, 60, 60));
    p.drawRect(0, 0, w - 1, h - 1);
    return img;
}

inline bool WritePicture(const QString& path, int w, int h, QColor fill = QColor(150, 150, 150))
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    return Picture(w, h, fill).save(path, "PNG");
}

inline bool WriteText(const QString& path, const QByteArray& text)
{
    return TestTree::ProgramTree::WriteFile(path, text);
}

inline QByteArray ReadText(const QString& path) { return TestTree::ProgramTree::ReadFile(path); }

// A document or element as the map file writes it.
inline QByteArray Print(const TiXmlNode* node)
{
    if (!node)
        return QByteArray();
    TiXmlPrinter printer;
    printer.SetIndent("    ");
    printer.SetLineBreak("\n");
    node->Accept(&printer);
    return QByteArray(printer.CStr(), int(printer.Size()));
}

inline QByteArray Print(const TiXmlDocument& doc) { return Print(static_cast<const TiXmlNode*>(&doc)); }

// A map file (data/two-maps.info) with two pictures (10001 "Floor 1" 800 x 600, 10002 "Floor 2"
// 400 x 300) whose maps hold: 10001 Gate video 0 at (100, 120), Gate alarm
// input 1 at (300, 200), a link to 10002 at (500, 400); 10002 Gate video 0
// at (50, 60), Yard video 1 at (200, 100).
inline QByteArray TwoMaps() { return ReadText(QStringLiteral(VANTOR_TEST_DATA_DIR "/two-maps.info")); }

// A mouse event sent straight to a widget (buttons held as given).
inline void Mouse(QWidget* w, QEvent::Type type, QPoint at, Qt::MouseButton button, Qt::MouseButtons buttons,
                  Qt::KeyboardModifiers mods = Qt::NoModifier)
{
    QMouseEvent e(type, at, w->mapToGlobal(at), button, buttons, mods);
    QApplication::sendEvent(w, &e);
}

// Parses XML text into a document (the root is the first element).
inline bool ParseInto(TiXmlDocument& doc, const QByteArray& xml)
{
    doc.Clear();
    doc.Parse(xml.constData());
    return !doc.Error() && doc.RootElement();
}

// Lays the two maps' file and pictures into the user's maps folder.
inline bool LayTwoMaps()
{
    const QString maps = MapFile::MapsFolder();
    return WritePicture(maps + "/floor1.png", 800, 600) && WritePicture(maps + "/floor2.png", 400, 300)
           && WriteText(MapFile::FilePath(), TwoMaps());
}

} // namespace EmapTest
