// The relative links of README.md and of the pages in docs/ name files that
// exist, and headings that the page they name has: a page moved, renamed or
// retitled without its links fails here. Links to other sites are not
// followed.
//
// Links are read as a Markdown viewer reads them: inline links and pictures,
// reference definitions; nothing inside code spans or fenced code blocks.
// Heading anchors are made the way the repository's web view makes them
// (lower case; letters, digits, spaces, hyphens and underscores kept; spaces
// become hyphens; a repeated heading gets "-1", "-2" ...).

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSet>
#include <QTemporaryDir>
#include <QUrl>
#include <QtTest>

namespace DocLinks {

// line counts from 1. target is kept as the page writes it, with percent escapes and "#heading"
// still in place; Check takes it apart.
struct Link {
    int line = 0;
    QString target;
};

// A file that cannot be opened gives the same empty text as an empty one, so Check tests that a
// link's file exists before it looks for headings in it.
QString ReadText(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

// True for an opening and a closing fence alike; callers keep their own flag and flip it at each
// such line. Four or more leading spaces make the line no fence.
bool IsFence(const QString& line)
{
    static const QRegularExpression fence(QStringLiteral("^ {0,3}(```|~~~)"));
    return fence.match(line).hasMatch();
}

// The text with fenced code blocks and the contents of code spans blanked
// (line breaks kept, so positions still give line numbers).
QString Prose(const QString& text)
{
    QStringList lines = text.split(QLatin1Char('\n'));
    bool fenced = false;
    for (QString& line : lines) {
        const bool fence = IsFence(line);
        // The fence lines are blanked too, or their backticks would be taken for code spans
        // further down. fill keeps each line's length, so offsets stay those of the original text.
        if (fenced || fence)
            line.fill(QLatin1Char(' '));
        if (fence)
            fenced = !fenced;
    }
    QString out = lines.join(QLatin1Char('\n'));
    // A code span runs from a run of backticks to the next run of the same
    // length within its paragraph; an unmatched run is literal.
    auto nextRun = [&](int from, int end, int* length) {
        // Looks for a run that starts in [from, end). With none there, the result is -1 and
        // *length is left alone.
        const int at = out.indexOf(QLatin1Char('`'), from);
        if (at < 0 || at >= end)
            return -1;
        *length = 0;
        while (at + *length < out.size() && out[at + *length] == QLatin1Char('`'))
            ++*length;
        return at;
    };
    // n is the length of the run that opens a span, m that of the run tried as its end.
    int n = 0;
    for (int open = nextRun(0, out.size(), &n); open >= 0;) {
        // A blank line ends the search. In "a `\n\n[c](d.md) `" the first backtick finds no
        // partner before the break, so both stay literal and the link survives.
        int paragraphEnd = out.indexOf(QStringLiteral("\n\n"), open);
        if (paragraphEnd < 0)
            paragraphEnd = out.size();
        // Runs of another length belong to the span's content and are stepped over. In "``a `
        // [a](b.md)`` [c](d.md)" n is 2, the single backtick at 4 is skipped and the pair at 15
        // closes, so 0 to 16 is blanked and only d.md is left to find.
        int m = 0, close = nextRun(open + n, paragraphEnd, &m);
        while (close >= 0 && m != n)
            close = nextRun(close + m, paragraphEnd, &m);
        if (close < 0) {
            // Only the unmatched run is passed over; the text after it is searched again, since a
            // later run may open a span of its own.
            open = nextRun(open + n, out.size(), &n);
            continue;
        }
        for (int k = open; k < close + n; ++k)
            if (out[k] != QLatin1Char('\n'))
                out[k] = QLatin1Char(' ');
        open = nextRun(close + n, out.size(), &n);
    }
    return out;
}

// Works on Prose's output, which has the length and line breaks of text, so a match position there
// gives the line in the page. A link is placed on the line where its match begins, even if its
// words run on to the next.
QList<Link> Extract(const QString& text)
{
    const QString prose = Prose(text);
    auto lineOf = [&](int pos) { return int(prose.leftRef(pos).count(QLatin1Char('\n'))) + 1; };
    QList<Link> links;
    // Group 1 is the target, either in angle brackets, where spaces are allowed, or a run without
    // spaces or ")". A quoted title after it is matched but not captured. The link's words may
    // hold a line break, as [^\]] matches one.
    static const QRegularExpression inlineLink(
        QStringLiteral(R"(!?\[[^\]]*\]\(\s*(<[^>\n]*>|[^)\s]+)(?:\s+"[^"]*")?\s*\))"));
    for (auto it = inlineLink.globalMatch(prose); it.hasNext();) {
        const QRegularExpressionMatch m = it.next();
        QString target = m.captured(1);
        if (target.startsWith(QLatin1Char('<')))
            target = target.mid(1, target.size() - 2);
        links.append({lineOf(m.capturedStart()), target});
    }
    // MultilineOption lets ^ match at the start of every line, not just of the whole text.
    static const QRegularExpression definition(QStringLiteral(R"(^ {0,3}\[[^\]]+\]:\s*(\S+))"),
                                               QRegularExpression::MultilineOption);
    for (auto it = definition.globalMatch(prose); it.hasNext();) {
        const QRegularExpressionMatch m = it.next();
        links.append({lineOf(m.capturedStart()), m.captured(1)});
    }
    // Inline links were all appended before the definitions; sorting by line merges the two
    // passes, so that Check reports a page's problems from top to bottom.
    std::sort(links.begin(), links.end(), [](const Link& a, const Link& b) { return a.line < b.line; });
    return links;
}

// Reads the raw text and not Prose's, because words in a code span count towards the anchor: "The
// passes of `./scripts/test`, in order" gives "the-passes-of-scriptstest-in-order". That is why
// fences are tracked here again.
QStringList Anchors(const QString& text)
{
    // The title is matched lazily so that closing hashes and trailing spaces fall outside group 1:
    // "### RavnSDK ###" gives "RavnSDK".
    static const QRegularExpression heading(QStringLiteral(R"(^ {0,3}#{1,6}\s+(.*?)(\s+#+)?\s*$)"));
    static const QRegularExpression linkText(QStringLiteral(R"(!?\[([^\]]*)\]\([^)]*\))"));
    QStringList anchors;
    QMap<QString, int> seen;
    bool fenced = false;
    for (const QString& line : text.split(QLatin1Char('\n'))) {
        if (IsFence(line)) {
            fenced = !fenced;
            continue;
        }
        const QRegularExpressionMatch m = heading.match(line);
        if (fenced || !m.hasMatch())
            continue;
        // Links shrink to their words before characters are filtered; otherwise the letters of the
        // target, such as "gmd" from "(g.md)", would end up in the anchor.
        const QString title = QString(m.captured(1)).replace(linkText, QStringLiteral("\\1")).toLower();
        QString anchor;
        // Each space gives its own hyphen and dropped characters leave nothing, so "a & b" becomes
        // "a--b".
        for (const QChar c : title) {
            if (c.isLetterOrNumber() || c == QLatin1Char('-') || c == QLatin1Char('_'))
                anchor += c;
            else if (c == QLatin1Char(' '))
                anchor += QLatin1Char('-');
        }
        // n is how many earlier headings gave this same anchor. Three "Notes" headings see 0, 1
        // and 2 and become "notes", "notes-1" and "notes-2".
        const int n = seen.value(anchor, 0);
        seen[anchor] = n + 1;
        anchors << (n == 0 ? anchor : anchor + QLatin1Char('-') + QString::number(n));
    }
    return anchors;
}

// One line per broken link: "<file>:<line>: <target>: <why>", the file
// relative to the root.
QStringList Check(const QString& root, const QStringList& files)
{
    // Matches targets that start with a scheme, such as "https:" or "mailto:", or with "//". A
    // relative path with a "/" ahead of its first colon does not match.
    static const QRegularExpression scheme(QStringLiteral("^([A-Za-z][A-Za-z0-9+.-]*:|//)"));
    const QDir rootDir(root);
    QStringList problems;
    for (const QString& file : files) {
        const QString path = rootDir.absoluteFilePath(file);
        const QString text = ReadText(path);
        for (const Link& link : Extract(text)) {
            if (scheme.match(link.target).hasMatch())
                continue;
            const int hash = link.target.indexOf(QLatin1Char('#'));
            // The "#" is found before decoding, so an escaped one (%23) stays part of the file
            // name. Decoding turns "p%20q.png" into "p q.png", the name on disk; the fragment is
            // compared undecoded.
            const QString part = QUrl::fromPercentEncoding((hash < 0 ? link.target : link.target.left(hash)).toUtf8());
            const QString fragment = hash < 0 ? QString() : link.target.mid(hash + 1);
            auto report = [&](const char* why) {
                // target and why are filled in by one arg call, so that a "%2F" in the target is
                // not itself taken for a place marker.
                problems << QStringLiteral("%1:%2: %3: %4").arg(file).arg(link.line).arg(link.target, QLatin1String(why));
            };
            // A target that is only a fragment, such as "#top", leaves this as the page itself,
            // and its own headings are searched.
            QString named = path;
            if (!part.isEmpty()) {
                // A leading "/" means the root, anything else the folder of the page. cleanPath
                // folds "..", which the comparison with the root below relies on.
                named = QDir::cleanPath(part.startsWith(QLatin1Char('/'))
                                            ? root + part
                                            : QFileInfo(path).absolutePath() + QLatin1Char('/') + part);
                // Comes before the existence test because a file outside the root may well exist
                // on this machine.
                if (rootDir.relativeFilePath(named).startsWith(QStringLiteral(".."))) {
                    report("outside the repository");
                    continue;
                }
                if (!QFileInfo::exists(named)) {
                    report("no such file");
                    continue;
                }
            }
            // Headings are looked up only in .md files; a fragment on another kind of file passes
            // once the file exists.
            if (!fragment.isEmpty() && named.endsWith(QStringLiteral(".md"))
                && !Anchors(ReadText(named)).contains(fragment))
                report("no such heading");
        }
    }
    return problems;
}

// README.md and every page below docs/, relative to the root.
QStringList Pages(const QString& root)
{
    QStringList pages{QStringLiteral("README.md")};
    QDirIterator it(root + QStringLiteral("/docs"), {QStringLiteral("*.md")}, QDir::Files,
                    QDirIterator::Subdirectories);
    while (it.hasNext())
        pages << QDir(root).relativeFilePath(it.next());
    // QDirIterator promises no order; sorting makes the order of Check's report repeatable. The
    // comparison is by character code, so "README.md" comes ahead of "docs/...".
    pages.sort();
    return pages;
}

} // namespace DocLinks

// The first two tests feed strings to Extract and Anchors, row by row from the _data slot of the
// same name. The next runs Check on a made-up tree, and the last on the real repository.
class TestDocLinks : public QObject
{
    Q_OBJECT

    static bool Write(const QString& path, const QByteArray& text)
    {
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile f(path);
        return f.open(QIODevice::WriteOnly) && f.write(text) == text.size();
    }

private slots:
    void extractsWhatAViewerLinks_data()
    {
        QTest::addColumn<QString>("markdown");
        QTest::addColumn<QStringList>("targets");
        QTest::newRow("inline") << "see [a](b.md) and [c](d/e.md#x)" << QStringList{"b.md", "d/e.md#x"};
        QTest::newRow("picture") << "![The live view](docs/images/live.png)" << QStringList{"docs/images/live.png"};
        QTest::newRow("title") << "[a](b.md \"The title\")" << QStringList{"b.md"};
        QTest::newRow("angle brackets") << "[a](<my file.md>)" << QStringList{"my file.md"};
        QTest::newRow("text over two lines") << "[two\nwords](f.md)" << QStringList{"f.md"};
        QTest::newRow("reference definition") << "text\n\n[ref]: other.md\n" << QStringList{"other.md"};
        // Extract returns links to other sites as well; it is Check that passes over them.
        QTest::newRow("other site") << "[w](https://example.org/x)" << QStringList{"https://example.org/x"};
        QTest::newRow("code span") << "`[a](b.md)` and [c](d.md)" << QStringList{"d.md"};
        QTest::newRow("code span over two lines") << "`x\n[a](b.md)` [c](d.md)" << QStringList{"d.md"};
        QTest::newRow("double backticks") << "``a ` [a](b.md)`` [c](d.md)" << QStringList{"d.md"};
        QTest::newRow("unmatched backtick") << "a ` b [c](d.md)" << QStringList{"d.md"};
        QTest::newRow("backtick of another paragraph") << "a `\n\n[c](d.md) `" << QStringList{"d.md"};
        QTest::newRow("fenced block") << "```\n[a](b.md)\n```\n[c](d.md)" << QStringList{"d.md"};
        QTest::newRow("indented command") << "    ./scripts/run\n\n[c](d.md)" << QStringList{"d.md"};
    }
    void extractsWhatAViewerLinks()
    {
        QFETCH(QString, markdown);
        QFETCH(QStringList, targets);
        QStringList found;
        for (const DocLinks::Link& l : DocLinks::Extract(markdown))
            found << l.target;
        QCOMPARE(found, targets);
    }

    void anchorsOfHeadings_data()
    {
        QTest::addColumn<QString>("markdown");
        QTest::addColumn<QStringList>("anchors");
        QTest::newRow("words") << "## What each tab does" << QStringList{"what-each-tab-does"};
        QTest::newRow("code and punctuation") << "## The passes of `./scripts/test`, in order"
                                              << QStringList{"the-passes-of-scriptstest-in-order"};
        QTest::newRow("closing hashes") << "### RavnSDK ###" << QStringList{"ravnsdk"};
        QTest::newRow("link in heading") << "# See [the guide](g.md)" << QStringList{"see-the-guide"};
        QTest::newRow("repeated") << "## Notes\ntext\n## Notes\n## Notes"
                                  << QStringList{"notes", "notes-1", "notes-2"};
        QTest::newRow("not in a fence") << "```\n# comment\n```\n## Real" << QStringList{"real"};
    }
    void anchorsOfHeadings()
    {
        QFETCH(QString, markdown);
        QFETCH(QStringList, anchors);
        QCOMPARE(DocLinks::Anchors(markdown), anchors);
    }

    // A small tree with good and broken links: exactly the broken ones are
    // reported, each with its line.
    void reportsEachBrokenLink()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        // The root sits one level below the temporary folder, so that outside.md can exist beside
        // it and "../outside.md" is reported for its place, not for being missing.
        const QString root = dir.path() + QStringLiteral("/repo");
        QVERIFY(Write(root + "/README.md",
                      "# Top\n"
                      "[a](docs/a.md) [gone](docs/missing.md)\n"
                      "[here](docs/a.md#present) [there](docs/a.md#absent)\n"
                      "[self](#top) [nowhere](#nowhere) [site](https://example.org/x)\n"
                      "[up](../outside.md) ![pic](docs/images/p%20q.png) [root](/docs/a.md)\n"));
        QVERIFY(Write(dir.path() + "/outside.md", "# Outside\n"));
        QVERIFY(Write(root + "/docs/images/p q.png", "png"));
        QVERIFY(Write(root + "/docs/a.md", "## Present\n[back](../README.md#top) [none](images/none.png)\n"));
        const QStringList problems = DocLinks::Check(root, DocLinks::Pages(root));
        // The whole list is compared, so a good link reported by mistake fails as well, and so
        // does a change of order: pages as sorted by Pages, then lines.
        QCOMPARE(problems, (QStringList{
                               "README.md:2: docs/missing.md: no such file",
                               "README.md:3: docs/a.md#absent: no such heading",
                               "README.md:4: #nowhere: no such heading",
                               "README.md:5: ../outside.md: outside the repository",
                               "docs/a.md:2: images/none.png: no such file",
                           }));
    }

    // The repository's own pages.
    void linksOfTheReadmeAndDocsResolve()
    {
        const QString root = QStringLiteral(VANTOR_SOURCE_DIR);
        const QStringList pages = DocLinks::Pages(root);
        // Without this and the next check, a wrong source folder would pass: Pages would list just
        // README.md, which would read as empty and have no broken links.
        QVERIFY2(pages.contains("docs/architecture.md"), qPrintable(pages.join(' ')));
        QVERIFY(!DocLinks::Extract(DocLinks::ReadText(root + "/README.md")).isEmpty());
        const QStringList problems = DocLinks::Check(root, pages);
        QVERIFY2(problems.isEmpty(), qPrintable(problems.join('\n')));
    }
};

// Runs the tests under a QCoreApplication, so no display is needed.
QTEST_GUILESS_MAIN(TestDocLinks)
#include "tst_doc_links.moc"
