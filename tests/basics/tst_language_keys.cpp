// The language keys of the sources against the shipped English file: every
// key the program can look up has a text there, written as words.
//
// Keys are found by how the code looks them up, not by a list:
//   - the arguments of every call of the lookup functions (Tr of core/, and
//     TranslateText, the grid library's own), each branch of a conditional;
//   - every lookup whose argument is not a key written in place (a key from
//     a table, a function, a port, a form or a file) must be named in
//     kRuntimeLookups below with where its keys come from, and those keys
//     are checked; an unnamed one fails, so a new table or a new helper
//     that hands keys on cannot slip past;
//   - every literal of the code that begins with a category prefix of the
//     language file ("Tip.", "Dev.", "Dis." ...), wherever it stands:
//     arrays, struct tables, constants, returns; kNotShown lists the few
//     that are provably no text, each with its reason;
//   - the texts of the .ui forms that carry a category prefix;
//   - the maker names of the shipped catalogue and the language names of
//     the shipped language files, which are keys too.
// The translation service is looked up only through Tr; a direct call
// elsewhere fails.
#include "core/Conversion.h"
#include "core/KeyFile.h"
#include "tests/basics/SourceKeys.h"

#include <QDir>
#include <QDirIterator>
#include <QHash>
#include <QRegularExpression>
#include <QSet>
#include <QtTest>

#include <algorithm>
#include <cstdio>
#include <memory>

using namespace SourceKeys;

namespace {

const char* const kSourceDir = VANTOR_SOURCE_DIR;

// The folders whose code shows texts: the layers, the pages, the grid
// library, and the remote-configuration library that reads the same file.
const char* const kCodeFolders[] = {"app",   "core",    "device",  "logic",   "media",
                                    "pages", "platform", "viewpane", "widgets", "standins/Tabard"};

// The lookup functions. Tr is core/'s; the grid library links no layer and
// has its own.
const QStringList kLookups = {"Tr", "TranslateText"};

// The category prefixes of the keys (the language file's groups; "ViewPane"
// and "Wnd" are the grid's, "Tabard" the remote configuration's).
const QStringList kPrefixes = {"Tip",    "Dev",     "Alarm",  "Sys",  "Playback", "User", "TVWall", "PTZ",
                               "Config", "Monitor", "Emap",   "Tools", "Storage", "Login", "busm",  "Right",
                               "System", "Tab",     "Dis",    "Chang", "List",    "Oper", "ViewPane", "Wnd",
                               "Tabard", "Version"};

// Where the keys of a lookup that is not a key written in place come from
// (several sources separated by ";"):
//   "table:A,B"             the literals of the initializers of and the
//                           assignments to A and B in that file (arrays,
//                           struct tables, a variable given a key);
//   "function:A,B"          the literals of the bodies of functions A and B
//                           in that file (keys they return);
//   "calls:NAME#i,j@PATH"   the literals written as arguments i and j (from
//                           0) of the calls of NAME in the files whose path
//                           begins with PATH (a function that hands a key
//                           on to the lookup);
//   "forms"                 the texts of the .ui forms (checked by prefix);
//   "catalogue"             the maker names of the shipped catalogue;
//   "languages"             the language names of the shipped language files.
// A loop over a braced list of keys needs no entry: its keys are read at
// the lookup.
struct RuntimeLookup {
    const char* file;     // from the source folder
    const char* argument; // as written, spaces removed
    const char* source;
};

const RuntimeLookup kRuntimeLookups[] = {
    {"app/LoginDialog.cpp", "key", "calls:Prompt#0@app/LoginDialog."},
    {"core/ResultTexts.cpp", "ResultMessageKey(msg.Word(LW_COMMAND),msg.Word(LW_RESULT),msg.Word(5))",
     "function:ResultMessageKey,OpenVideoKey,SnapshotKey,PlaybackStartKey"},
    {"core/DamagedFiles.cpp", "w->one", "table:kKindWords"},
    {"core/DamagedFiles.cpp", "w->several", "table:kKindWords"},
    {"core/ResultTexts.cpp", "OpenVideoKey(code)", "function:OpenVideoKey"},
    {"device/DdnsClient.cpp", "key", "function:ErrorText"},
    {"logic/RealPlayRecord.cpp", "CaptureKey(captureKind)", "function:CaptureKey"},
    {"pages/alarms/AddAlarmSourceDlg.cpp", "key", "calls:ShowMessage#0@pages/alarms/AddAlarmSourceDlg."},
    {"pages/alarms/AlarmLinkagePage.cpp", "t.key", "table:texts,kVideoTypes,kInputTypes"},
    {"pages/alarms/AlarmLinkagePage.cpp", "h", "table:headers"},
    {"pages/alarms/AlarmLinkagePage.cpp", "key", "calls:Tip#0@pages/alarms/AlarmLinkagePage."},
    {"pages/alarms/AlarmNoticeText.cpp", "kTypeKeys[alarmType]", "table:kTypeKeys"},
    {"pages/alarms/AlarmNoticeText.cpp", "channelKey", "table:channelKey"},
    {"pages/alarms/AlarmNoticeWidget.cpp", "tabs[i].key", "table:tabs"},
    {"pages/alarms/AlarmNoticeWidget.cpp", "key", "calls:Ask#0@pages/alarms/AlarmNotice"},
    {"pages/devices/ChangeDeviceNetWidget.cpp", "FieldText(info.Info)", "catalogue"},
    {"pages/settings/PersonnelManagePage.cpp", "whatHappens", "calls:SayFailure#1@pages/settings/PersonnelManagePage."},
    {"pages/devices/DeviceAddPage.cpp", "h", "table:headers"},
    {"pages/devices/DeviceInfoPage.cpp", "FieldText(maker.Info)", "catalogue"},
    {"pages/devices/DeviceInfoPage.cpp", "types[i]", "table:types"},
    {"pages/devices/DevicePageCommon.cpp", "keys[devType-1]", "table:keys"},
    {"pages/devices/DevicePageCommon.cpp", "keys[0]", "table:keys"},
    {"pages/devices/DevicePageCommon.cpp", "FieldText(info.Info)", "catalogue"},
    {"pages/devices/DevicePageCommon.cpp", "textKey", "calls:Ask#1@pages/devices/"},
    {"pages/devices/DevicePageCommon.cpp", "titleKey", "calls:Ask#2@pages/devices/"},
    {"pages/devices/DeviceSearch.cpp", "FieldText(info.Info)", "catalogue"},
    {"pages/devices/GroupManagerWidget.cpp", "e.key", "table:entries"},
    {"pages/emap/EMapEditPage.cpp", "missingKey", "calls:ShowMap#2@pages/emap/EMapEditPage."},
    {"pages/emap/EMapEditPage.cpp", "label->text()", "forms"},
    {"pages/emap/EMapEditPage.cpp", "b->text()", "forms"},
    {"pages/emap/EditMapSources.cpp", "label->text()", "forms"},
    {"pages/emap/EditMapSources.cpp", "button->text()", "forms"},
    {"pages/emap/EditMapSources.cpp", "key", "calls:Tip#0@pages/emap/EditMapSources."},
    {"pages/live/DeviceTreeData.cpp", "fallbackKey", "calls:ChannelName#2@"},
    {"pages/live/DisplayWidget.cpp", "textKey", "calls:Ask#0@pages/live/DisplayWidget."},
    {"pages/live/DisplayWidget.cpp", "titleKey", "calls:Ask#1@pages/live/DisplayWidget."},
    {"pages/live/DisplayWidget.cpp", "e.key", "calls:Item#1@pages/live/LiveMenus."},
    {"pages/live/LiveTreeActions.cpp", "key", "table:kRecordQuestion,kTourQuestion"},
    {"pages/live/LiveTreeActions.cpp", "e.key", "calls:Item#1@pages/live/LiveMenus."},
    {"pages/live/ptz/PtzSetupBase.cpp", "d.key", "table:defs"},
    {"pages/live/ptz/ToolsWidget.cpp", "key", "calls:tab#0@pages/live/ptz/ToolsWidget."},
    {"pages/plans/Client.cpp", "key", "calls:Notice#0@pages/plans/Client."},
    {"pages/plans/GridPanelItem.cpp", "kNoDevice", "table:kNoDevice"},
    {"pages/plans/MonitorPlanTable.cpp", "key", "function:HeaderKeys"},
    {"pages/plans/MonitorPlanTable.cpp", "maker.Info", "catalogue"},
    {"pages/plans/MonitorPlanWidget.cpp", "key", "calls:Ask#0@pages/plans/MonitorPlanWidget."},
    {"pages/plans/MonitorPlanWidget.cpp", "notice", "table:notice"},
    {"pages/plans/StorePlanTable.cpp", "kDayKeys[d]", "table:kDayKeys"},
    {"pages/plans/TVWallPage.cpp", "textKey", "calls:Ask#0@pages/plans/TVWall"},
    {"pages/plans/TVWallPage.cpp", "titleKey", "calls:Ask#1@pages/plans/TVWall;calls:AskText#1@pages/plans/TVWall"},
    {"pages/plans/TVWallPage.cpp", "l.key", "table:labels"},
    {"pages/plans/TVWallPage.cpp", "b.key", "table:buttons"},
    {"pages/plans/TimeSect.cpp", "sectionKeys[i]", "table:sectionKeys"},
    {"pages/plans/TimeSect.cpp", "days[d]", "table:days"},
    {"pages/plans/TourBackupPorts.cpp", "titleKey", "calls:Ask#2@pages/plans/"},
    {"pages/playback/DevRecordSearchWidget.cpp", "kTypes[i].key", "table:kTypes"},
    {"pages/playback/DevRecordSearchWidget.cpp", "key", "calls:Prompt#0@pages/playback/DevRecordSearchWidget."},
    {"pages/playback/DownloadList.cpp", "promptKey", "table:failKey"},
    {"pages/playback/LocalRecordSearchWidget.cpp", "key", "calls:Prompt#0@pages/playback/LocalRecordSearchWidget."},
    {"pages/playback/LocalRecordSearchWidget.cpp", "kRecordTypes[i].key", "table:kRecordTypes"},
    {"pages/playback/LocalRecordSearchWidget.cpp", "kPictureTypes[i].key", "table:kPictureTypes"},
    {"pages/playback/PlayBackDlg.cpp", "kKeys[i]", "table:kKeys"},
    {"pages/playback/PlayBackDlg.cpp", "textKey", "calls:AskKey#0@pages/playback/"},
    {"pages/playback/SearchResultFrame.cpp", "key",
     "calls:makeLink#0@pages/playback/SearchResultFrame.;calls:Prompt#0@pages/playback/SearchResultFrame."},
    {"pages/settings/PersonnelManagePage.cpp", "l->text()", "forms"},
    {"pages/settings/PersonnelManagePage.cpp", "b->text()", "forms"},
    {"pages/settings/PersonnelManagePage.cpp", "key", "calls:Log#0@pages/settings/PersonnelManagePage."},
    {"pages/settings/SettingsPorts.cpp", "key", "calls:Ask#0@pages/settings/"},
    {"pages/settings/SystemManagePage.cpp", "language.language", "languages"},
    {"pages/settings/SystemManagePage.cpp", "w->text()", "forms"},
    {"pages/settings/SystemManagePage.cpp", "g->title()", "forms"},
    {"pages/settings/UserInfoWidget.cpp", "kRightNames[bit]", "table:kRightNames"},
    {"pages/shell/AlarmVideoDlg.cpp", "keys[alarmKind]", "table:keys"},
    {"pages/shell/BusManagePage.cpp", "TitleKeyOf(kind)", "function:TitleKeyOf"},
    {"widgets/CtrlTable.cpp", "captions[i]", "table:captions"},
};

// Literals with a category prefix that are no text the program shows.
struct NotShown {
    const char* literal;
    const char* reason;
};

const NotShown kNotShown[] = {
    {"Config.ini", "the file name of the settings, never shown as a text"},
    {"TVWall.xml", "the file name of the TV wall's layout, never shown as a text"},
};

struct Site {
    QString file;
    int line = 0;
    QString where() const { return QStringLiteral("%1:%2").arg(file).arg(line); }
};

struct SourceFile {
    QString path; // from the source folder
    QList<Token> tokens;
};

QList<SourceFile> CodeFiles()
{
    QList<SourceFile> files;
    for (const char* folder : kCodeFolders) {
        QDirIterator it(QStringLiteral("%1/%2").arg(kSourceDir, folder), {"*.cpp", "*.h"}, QDir::Files,
                        QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString path = it.next();
            files.append({QDir(kSourceDir).relativeFilePath(path), Tokenize(ReadText(path))});
        }
    }
    std::sort(files.begin(), files.end(), [](const SourceFile& a, const SourceFile& b) { return a.path < b.path; });
    return files;
}

QStringList FormFiles()
{
    QStringList files;
    for (const char* folder : kCodeFolders) {
        QDirIterator it(QStringLiteral("%1/%2").arg(kSourceDir, folder), {"*.ui"}, QDir::Files,
                        QDirIterator::Subdirectories);
        while (it.hasNext())
            files << it.next();
    }
    files.sort();
    return files;
}

bool HasPrefix(const QString& text)
{
    const int dot = text.indexOf(QLatin1Char('.'));
    return dot > 0 && dot + 1 < text.size() && !text.at(dot + 1).isSpace() && kPrefixes.contains(text.left(dot));
}

// Keys of the shipped English file, read as the program reads it.
class EnglishFile
{
public:
    EnglishFile()
        : m_path(QStringLiteral("%1/resources/Language/English.ini").arg(kSourceDir))
        , m_file(m_path)
    {
    }
    bool Loaded() const { return m_file.Loaded(); }
    QString Text(const QString& key) const { return m_file.Get(QStringLiteral("String/") + key); }
    QString Path() const { return m_path; }

private:
    QString m_path;
    CKeyFile m_file;
};

// Collects keys with the first place each was seen and reports those the
// file has no text for, one line each.
class KeyCheck
{
public:
    explicit KeyCheck(const EnglishFile& english)
        : m_english(english)
    {
    }
    void Add(const QString& key, const QString& where)
    {
        // An empty key stands for no text (Tr gives an empty one).
        if (!key.isEmpty() && !m_seen.contains(key))
            m_seen.insert(key, where);
    }
    QStringList Missing() const
    {
        QStringList out;
        for (auto it = m_seen.constBegin(); it != m_seen.constEnd(); ++it) {
            const QString& key = it.key();
            if (key.contains(QLatin1Char('=')) || key.contains(QLatin1Char('[')) || key.contains(QLatin1Char(']'))
                || key.contains(QLatin1Char('\n')))
                out << QStringLiteral("key \"%1\" (%2) cannot be a key: a language file line cannot hold \"=\", \"[\", \"]\" or a line feed in a key")
                           .arg(key, it.value());
            else if (m_english.Text(key).isEmpty())
                out << QStringLiteral("key \"%1\" (%2) has no text in resources/Language/English.ini").arg(key, it.value());
        }
        out.sort();
        return out;
    }
    int Size() const { return m_seen.size(); }

private:
    const EnglishFile& m_english;
    QHash<QString, QString> m_seen;
};

// Names each problem on its own line of the test's output (a failure's
// message is cut at 1,024 bytes) and fails with the first of them.
bool Report(const QStringList& problems, QByteArray& message)
{
    if (problems.isEmpty())
        return true;
    for (const QString& p : problems)
        std::fprintf(stderr, "%s\n", qPrintable(p));
    std::fflush(stderr);
    message = problems.first().toUtf8();
    if (problems.size() > 1)
        message += " (and the others named above)";
    return false;
}

} // namespace

class TestLanguageKeys : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void scannerReadsLookups_data();
    void scannerReadsLookups();
    void everyLookedUpKeyHasText();
    void everyPrefixedLiteralHasText();
    void everyFormKeyHasText();
    void everyLookupIsSeen();
    void textsReadAsWords();
    void fileNameWords_data();
    void fileNameWords();

private:
    QList<SourceFile> m_files;
    std::unique_ptr<EnglishFile> m_english;
};

void TestLanguageKeys::initTestCase()
{
    m_english.reset(new EnglishFile);
    QVERIFY2(m_english->Loaded(), qPrintable(m_english->Path()));
    m_files = CodeFiles();
    QVERIFY(!m_files.isEmpty());
}

// The scanner itself: what it takes for a key and for a lookup of a key
// given at run time.
void TestLanguageKeys::scannerReadsLookups_data()
{
    QTest::addColumn<QString>("code");
    QTest::addColumn<QStringList>("keys");
    QTest::addColumn<QStringList>("runtime");
    QTest::newRow("literal") << "x = Tr(\"Dev.Sync time\");" << QStringList{"Dev.Sync time"} << QStringList{};
    QTest::newRow("wrapped literal") << "Tr(QStringLiteral(\"Tip.A\")) + Tr(QLatin1String(\"B\"))"
                                     << QStringList{"Tip.A", "B"} << QStringList{};
    QTest::newRow("joined literals") << "Tr(\"Tip.The window is polling now,\"\n   \"continue?\")"
                                     << QStringList{"Tip.The window is polling now,continue?"} << QStringList{};
    QTest::newRow("escapes") << "Tr(\"Tip.\\\"Quoted\\\"\")" << QStringList{"Tip.\"Quoted\""} << QStringList{};
    QTest::newRow("both branches") << "Tr(on ? \"Dis.Stop Record\" : \"Dis.Start Record\")"
                                   << QStringList{"Dis.Stop Record", "Dis.Start Record"} << QStringList{};
    QTest::newRow("nested branches") << "Tr(a ? \"A\" : b ? \"B\" : \"C\")" << QStringList{"A", "B", "C"}
                                     << QStringList{};
    QTest::newRow("one branch at run time") << "Tr(a ? \"A\" : name)" << QStringList{"A"} << QStringList{"name"};
    QTest::newRow("loop over a list") << "for (const char* key : {\"A\", \"B\"})\n    box->addItem(Tr(key));"
                                      << QStringList{"A", "B"} << QStringList{};
    QTest::newRow("loop over a table") << "for (const char* key : kKeys)\n    Tr(key);" << QStringList{}
                                       << QStringList{"key"};
    QTest::newRow("table element") << "Tr(kKeys[i])" << QStringList{} << QStringList{"kKeys[i]"};
    QTest::newRow("form text") << "Tr(label->text())" << QStringList{} << QStringList{"label->text()"};
    QTest::newRow("in a call") << "f(Tr(\"OK\"), Tr(\"Cancel\"))" << QStringList{"OK", "Cancel"} << QStringList{};
    QTest::newRow("after return") << "return Tr(\"Tab.Monitor\");" << QStringList{"Tab.Monitor"} << QStringList{};
    QTest::newRow("global name") << "::Tr(\"Tab.Playback\")" << QStringList{"Tab.Playback"} << QStringList{};
    QTest::newRow("grid lookup") << "TranslateText(QStringLiteral(\"Wnd.Stop\"))" << QStringList{"Wnd.Stop"}
                                 << QStringList{};
    QTest::newRow("line comment") << "// Tr(\"Dev.Gone\")\nTr(\"Dev.Here\")" << QStringList{"Dev.Here"}
                                  << QStringList{};
    QTest::newRow("block comment") << "/* Tr(\"Dev.Gone\") */ Tr(\"Dev.Here\")" << QStringList{"Dev.Here"}
                                   << QStringList{};
    QTest::newRow("raw literal") << "Tr(R\"(Tip.Raw \"x\")\")" << QStringList{"Tip.Raw \"x\""} << QStringList{};
    QTest::newRow("definition") << "QString Tr(const char* key) { return x; }" << QStringList{} << QStringList{};
    QTest::newRow("other class") << "Other::Tr(\"Tip.A\"); obj.Tr(\"Tip.B\"); p->Tr(\"Tip.C\");" << QStringList{}
                                 << QStringList{};
    QTest::newRow("other function") << "Trace(\"Tip.A\"); MyTr(\"Tip.B\")" << QStringList{} << QStringList{};
}

void TestLanguageKeys::scannerReadsLookups()
{
    QFETCH(QString, code);
    QFETCH(QStringList, keys);
    QFETCH(QStringList, runtime);
    QStringList foundKeys;
    QStringList foundRuntime;
    for (const LookupCall& call : Calls(Tokenize(code), kLookups)) {
        for (const Literal& k : call.keys)
            foundKeys << k.text;
        foundRuntime << call.dynamic;
    }
    QCOMPARE(foundKeys, keys);
    QCOMPARE(foundRuntime, runtime);
}

void TestLanguageKeys::everyLookedUpKeyHasText()
{
    KeyCheck check(*m_english);
    // Keys written at the lookups.
    for (const SourceFile& f : m_files)
        for (const LookupCall& call : Calls(f.tokens, kLookups))
            for (const Literal& k : call.keys)
                check.Add(k.text, QStringLiteral("%1:%2").arg(f.path).arg(k.line));
    // Keys that reach a lookup at run time, from where kRuntimeLookups says.
    const auto fileTokens = [this](const QString& path) -> const QList<Token>* {
        for (const SourceFile& f : m_files)
            if (f.path == path)
                return &f.tokens;
        return nullptr;
    };
    QStringList problems;
    for (const RuntimeLookup& r : kRuntimeLookups) {
      for (const QString& source : QString::fromLatin1(r.source).split(QLatin1Char(';'))) {
        const QString kind = source.section(QLatin1Char(':'), 0, 0);
        const QString names = source.section(QLatin1Char(':'), 1);
        const QList<Token>* tokens = fileTokens(QString::fromLatin1(r.file));
        const auto add = [&check](const QString& file, const QList<Literal>& literals) {
            for (const Literal& l : literals)
                check.Add(l.text, QStringLiteral("%1:%2").arg(file).arg(l.line));
        };
        if (kind == QLatin1String("table") || kind == QLatin1String("function")) {
            if (!tokens) {
                problems << QStringLiteral("%1: no such file").arg(QLatin1String(r.file));
                continue;
            }
            for (const QString& name : names.split(QLatin1Char(','))) {
                const QList<Literal> literals =
                    kind == QLatin1String("table") ? TableLiterals(*tokens, name) : FunctionLiterals(*tokens, name);
                if (literals.isEmpty())
                    problems << QStringLiteral("%1: %2 \"%3\" holds no key").arg(QLatin1String(r.file), kind, name);
                add(QString::fromLatin1(r.file), literals);
            }
        } else if (kind == QLatin1String("calls")) {
            const QString name = names.section(QLatin1Char('#'), 0, 0);
            const QString where = names.section(QLatin1Char('@'), 1);
            bool any = false;
            for (const QString& index : names.section(QLatin1Char('#'), 1).section(QLatin1Char('@'), 0, 0).split(QLatin1Char(','))) {
                for (const SourceFile& f : m_files) {
                    if (!f.path.startsWith(where))
                        continue;
                    const QList<Literal> literals = ArgumentLiterals(f.tokens, name, index.toInt());
                    any = any || !literals.isEmpty();
                    add(f.path, literals);
                }
            }
            if (!any)
                problems << QStringLiteral("%1: no call of %2 passes a key").arg(QLatin1String(r.file), source);
        } else if (kind == QLatin1String("catalogue")) {
            // "Target|maker|name|decode|companions" of the catalogue's adapters.
            const QString text = ReadText(QStringLiteral("%1/standins/sdkinfo/CMakeLists.txt").arg(kSourceDir));
            QRegularExpressionMatchIterator it =
                QRegularExpression(QStringLiteral("\"[A-Za-z0-9_]+\\|\\d+\\|([^|\"]+)\\|")).globalMatch(text);
            bool any = false;
            while (it.hasNext()) {
                check.Add(it.next().captured(1), QStringLiteral("standins/sdkinfo/CMakeLists.txt"));
                any = true;
            }
            if (!any)
                problems << QStringLiteral("the catalogue names no maker");
        } else if (kind == QLatin1String("languages")) {
            QDirIterator it(QStringLiteral("%1/resources/Language").arg(kSourceDir), {"*.ini"}, QDir::Files);
            while (it.hasNext()) {
                const CKeyFile file(it.next());
                const QString name = file.Get(QStringLiteral("Info/Language"));
                if (!name.isEmpty())
                    check.Add(name, QStringLiteral("resources/Language (Info/Language)"));
            }
        } else if (kind != QLatin1String("forms")) {
            problems << QStringLiteral("%1: unknown source \"%2\"").arg(QLatin1String(r.file), source);
        }
      }
    }
    problems << check.Missing();
    QByteArray message;
    QVERIFY2(Report(problems, message), message.constData());
}

void TestLanguageKeys::everyPrefixedLiteralHasText()
{
    QSet<QString> notShown;
    for (const NotShown& n : kNotShown)
        notShown.insert(QString::fromUtf8(n.literal));
    QSet<QString> notShownSeen;
    KeyCheck check(*m_english);
    for (const SourceFile& f : m_files) {
        for (const Token& t : f.tokens) {
            if (t.kind != Token::Literal || !HasPrefix(t.text))
                continue;
            if (notShown.contains(t.text)) {
                notShownSeen.insert(t.text);
                continue;
            }
            check.Add(t.text, QStringLiteral("%1:%2").arg(f.path).arg(t.line));
        }
    }
    QStringList problems = check.Missing();
    for (const QString& n : notShown)
        if (!notShownSeen.contains(n))
            problems << QStringLiteral("\"%1\" of kNotShown is no longer in the code; take it out of the list").arg(n);
    QByteArray message;
    QVERIFY2(Report(problems, message), message.constData());
}

void TestLanguageKeys::everyFormKeyHasText()
{
    KeyCheck check(*m_english);
    const QRegularExpression string(QStringLiteral("<string(?: [^>]*)?>([^<]*)</string>"));
    for (const QString& path : FormFiles()) {
        const QString text = ReadText(path);
        QRegularExpressionMatchIterator it = string.globalMatch(text);
        while (it.hasNext()) {
            const QRegularExpressionMatch m = it.next();
            QString value = m.captured(1);
            value.replace(QLatin1String("&amp;"), QLatin1String("&"))
                .replace(QLatin1String("&lt;"), QLatin1String("<"))
                .replace(QLatin1String("&gt;"), QLatin1String(">"))
                .replace(QLatin1String("&quot;"), QLatin1String("\""))
                .replace(QLatin1String("&apos;"), QLatin1String("'"));
            if (!HasPrefix(value))
                continue;
            const int line = text.left(m.capturedStart()).count(QLatin1Char('\n')) + 1;
            check.Add(value, QStringLiteral("%1:%2").arg(QDir(kSourceDir).relativeFilePath(path)).arg(line));
        }
    }
    QByteArray message;
    QVERIFY2(Report(check.Missing(), message), message.constData());
}

// Every lookup of a key given at run time is known with the source of its
// keys; no entry of kRuntimeLookups is left over; nothing asks the
// translation service past Tr.
void TestLanguageKeys::everyLookupIsSeen()
{
    QSet<QString> listed;
    for (const RuntimeLookup& r : kRuntimeLookups)
        listed.insert(QStringLiteral("%1\t%2").arg(QLatin1String(r.file), QLatin1String(r.argument)));
    QSet<QString> seen;
    QStringList problems;
    for (const SourceFile& f : m_files) {
        for (const LookupCall& call : Calls(f.tokens, kLookups)) {
            for (const QString& argument : call.dynamic) {
                const QString id = QStringLiteral("%1\t%2").arg(f.path, argument);
                seen.insert(id);
                if (!listed.contains(id))
                    problems << QStringLiteral("%1:%2: a lookup of %3, a key the check cannot see; name where its "
                                               "keys come from in kRuntimeLookups")
                                    .arg(f.path)
                                    .arg(call.line)
                                    .arg(argument);
            }
        }
        const bool service = f.path.startsWith(QLatin1String("core/InitLanguage.")) || f.path == QLatin1String("core/Tr.cpp");
        for (int i = 0; i + 1 < f.tokens.size() && !service; ++i)
            if (f.tokens.at(i).text == QLatin1String("GetString") && f.tokens.at(i + 1).text == QLatin1String("("))
                problems << QStringLiteral("%1:%2: asks the translation service past Tr").arg(f.path).arg(f.tokens.at(i).line);
    }
    for (const QString& id : listed)
        if (!seen.contains(id))
            problems << QStringLiteral("kRuntimeLookups names %1, which the code no longer has").arg(QString(id).replace('\t', ' '));
    QByteArray message;
    QVERIFY2(Report(problems, message), message.constData());
}

// Texts an English reader reads: no text that is itself a key, no key that
// the file gives two different texts.
void TestLanguageKeys::textsReadAsWords()
{
    const QString path = m_english->Path();
    const QStringList lines = ReadText(path).split(QLatin1Char('\n'));
    QHash<QString, QString> texts;
    QStringList problems;
    bool strings = false;
    for (int i = 0; i < lines.size(); ++i) {
        QString line = lines.at(i);
        if (line.endsWith(QLatin1Char('\r')))
            line.chop(1);
        if (line.contains(QLatin1Char('[')) && line.contains(QLatin1Char(']'))) {
            strings = line == QLatin1String("[String]");
            continue;
        }
        if (!strings || !line.contains(QLatin1Char('=')))
            continue;
        const QString key = line.section(QLatin1Char('='), 0, 0);
        const QString text = line.section(QLatin1Char('='), 1, 1);
        const QString where = QStringLiteral("English.ini:%1").arg(i + 1);
        if (text.trimmed().isEmpty())
            problems << QStringLiteral("%1: \"%2\" has no text").arg(where, key);
        else if (HasPrefix(text.trimmed()))
            problems << QStringLiteral("%1: the text of \"%2\" reads like a key: \"%3\"").arg(where, key, text);
        if (texts.contains(key) && texts.value(key) != text)
            problems << QStringLiteral("%1: \"%2\" is in the file twice with different texts").arg(where, key);
        texts.insert(key, text);
    }
    QByteArray message;
    QVERIFY2(Report(problems, message), message.constData());
}

// Texts that become part of file names (the live page's snapshots: the
// channel word; the live module's alarm snapshots: the alarm kinds) are
// names as they stand: cleaning changes nothing in them.
void TestLanguageKeys::fileNameWords_data()
{
    QTest::addColumn<QString>("key");
    for (const char* key : {"Dev.Channel", "Alarm.Motion", "Alarm.Shelter", "Alarm.Lost", "Alarm.AlarmSensor"})
        QTest::newRow(key) << QString::fromLatin1(key);
}

void TestLanguageKeys::fileNameWords()
{
    QFETCH(QString, key);
    const QString text = m_english->Text(key);
    QVERIFY2(!text.trimmed().isEmpty(), qPrintable(key));
    QCOMPARE(CleanNamePart(text), text);
    QCOMPARE(text.trimmed(), text);
    QVERIFY2(!text.contains(QLatin1Char('.')), qPrintable(text));
}

QTEST_GUILESS_MAIN(TestLanguageKeys)
#include "tst_language_keys.moc"
