// The typed reading helper of the stand-ins and the simulator: every member
// of the wrong type, out of range, missing where required or in a value that
// is no object fails the read with a text naming it, and nothing throws.

#include <QtTest>

#include "standins/simlink/JsonFields.h"

#include <json/reader.h>

#include <climits>
#include <memory>

using simlink::Fields;
using simlink::Items;
using simlink::Reader;

namespace {

// Text that is not JSON ends the run through qFatal instead of returning a null value, which the
// reads under test would take for a message that is no object.
Json::Value parse(const QByteArray& text)
{
    Json::CharReaderBuilder b;
    std::unique_ptr<Json::CharReader> r(b.newCharReader());
    Json::Value v;
    std::string err;
    if (!r->parse(text.constData(), text.constData() + text.size(), &v, &err))
        qFatal("test JSON does not parse: %s", text.constData());
    return v;
}

} // namespace

// Qt Test runs each private slot as a test of its own. The readers are locals, so a failure
// recorded in one cannot leak into another slot or data row.
class TestJsonFields : public QObject
{
    Q_OBJECT

private slots:
    // One required read of member "m" of each kind against values of every type.
    void requiredMembers_data()
    {
        // Rows that must fail leave "value" empty because there is nothing to compare. The
        // "object" row leaves it empty too, although it must succeed.
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<QString>("kind");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<QString>("value");
        QTest::newRow("integer") << QByteArray(R"({"m":7})") << "int" << true << "7";
        // A real with no fraction counts as an integer, so 7.0 reads as 7, while 1.5 further down
        // is refused.
        QTest::newRow("integer as real") << QByteArray(R"({"m":7.0})") << "int" << true << "7";
        QTest::newRow("integer below range") << QByteArray(R"({"m":-1})") << "int" << false << "";
        QTest::newRow("integer above range") << QByteArray(R"({"m":11})") << "int" << false << "";
        // This is 2^64 - 1, which would turn into -1 if it were squeezed into a signed 64-bit
        // integer. The read has to report it as a failure.
        QTest::newRow("integer beyond 64 bits") << QByteArray(R"({"m":18446744073709551615})") << "int" << false << "";
        QTest::newRow("fraction for integer") << QByteArray(R"({"m":1.5})") << "int" << false << "";
        QTest::newRow("text for integer") << QByteArray(R"({"m":"7"})") << "int" << false << "";
        QTest::newRow("object for integer") << QByteArray(R"({"m":{}})") << "int" << false << "";
        QTest::newRow("true for integer") << QByteArray(R"({"m":true})") << "int" << false << "";
        QTest::newRow("missing integer") << QByteArray(R"({})") << "int" << false << "";
        // For a required member null is as bad as missing; only the optional reads accept it.
        QTest::newRow("null integer") << QByteArray(R"({"m":null})") << "int" << false << "";
        QTest::newRow("text") << QByteArray(R"({"m":"Gate"})") << "text" << true << "Gate";
        // Nine characters against the limit of 8 that the test passes.
        QTest::newRow("text too long") << QByteArray(R"({"m":"GateGate1"})") << "text" << false << "";
        // The JSON escape decodes to a real NUL inside the text. At three characters it is well
        // within the limit, so the NUL itself is what gets it refused.
        QTest::newRow("text with NUL") << QByteArray(R"({"m":"a\u0000b"})") << "text" << false << "";
        QTest::newRow("array for text") << QByteArray(R"({"m":["a"]})") << "text" << false << "";
        QTest::newRow("number for text") << QByteArray(R"({"m":5})") << "text" << false << "";
        // QString::number turns false into "0", hence the expected value.
        QTest::newRow("flag") << QByteArray(R"({"m":false})") << "flag" << true << "0";
        QTest::newRow("integer for flag") << QByteArray(R"({"m":1})") << "flag" << false << "";
        QTest::newRow("object") << QByteArray(R"({"m":{"x":1}})") << "object" << true << "";
        QTest::newRow("text for object") << QByteArray(R"({"m":"text"})") << "object" << false << "";
        QTest::newRow("array") << QByteArray(R"({"m":[1,2]})") << "array" << true << "2";
        QTest::newRow("object for array") << QByteArray(R"({"m":{"a":1}})") << "array" << false << "";
        QTest::newRow("array too long") << QByteArray(R"({"m":[1,2,3,4,5]})") << "array" << false << "";
        // In the last two rows the message itself is no object, so the read of "m" has nothing to
        // look into and must fail rather than throw.
        QTest::newRow("message is an array") << QByteArray(R"([1])") << "int" << false << "";
        QTest::newRow("message is a text") << QByteArray(R"("m")") << "text" << false << "";
    }
    void requiredMembers()
    {
        QFETCH(QByteArray, json);
        QFETCH(QString, kind);
        QFETCH(bool, ok);
        QFETCH(QString, value);
        const Json::Value v = parse(json);
        Reader in;
        Fields f = in.fields(v, "msg");
        QString got;
        // The limits are chosen so that the rows sit right at the edge: integers run from 0 to 10
        // (11 fails), texts hold up to 8 characters (nine fail) and arrays up to 4 entries (five
        // fail).
        if (kind == "int")
            got = QString::number(f.integer("m", 0, 10));
        else if (kind == "text")
            got = QString::fromStdString(f.text("m", 8));
        else if (kind == "flag")
            got = QString::number(f.flag("m"));
        else if (kind == "object")
            f.object("m");
        else if (kind == "array")
            got = QString::number(f.array("m", 4).size());
        // A read returns a value even when it fails, so success can be told only from the reader,
        // not from what came back.
        QCOMPARE(in.ok(), ok);
        if (ok) {
            QVERIFY(in.error().empty());
            if (!value.isEmpty())
                QCOMPARE(got, value);
        } else {
            // The failure names where it was.
            QVERIFY2(QString::fromStdString(in.error()).startsWith("msg"), in.error().c_str());
        }
    }

    // Optional members: missing or null give the default; a present one of
    // the wrong type still fails.
    void optionalMembers()
    {
        // "i" holds a digit as text, so it is present with the wrong type and must not be
        // converted.
        const Json::Value v = parse(R"({"n":null,"t":"x","i":"5"})");
        Reader in;
        Fields f = in.fields(v);
        QCOMPARE(f.integerOr("missing", 0, 9, 4), 4);
        QCOMPARE(f.integerOr("n", 0, 9, 3), 3);
        QCOMPARE(f.textOr("t", 4, "d"), std::string("x"));
        QCOMPARE(f.flagOr("missing", true), true);
        // Checked before the next read, because a reader that has failed once stays failed.
        QVERIFY(in.ok());
        // The failed read gives 0, not the default 1: defaults stand in for absent members, not
        // for bad ones.
        QCOMPARE(f.integerOr("i", 0, 9, 1), 0);
        QVERIFY(!in.ok());
        // No name was given to fields() here, so the path starts with "message".
        QCOMPARE(in.error(), std::string("message.i: expected an integer from 0 to 9, got a text"));
    }

    // Nested reads name the whole path; the first failure is the one kept,
    // and reads through a failed object fail too without throwing.
    void nestedPathsAndFirstError()
    {
        // Both members of "device" are bad, which gives the reader two failures in a row, and the
        // second entry of "files" is a number among objects.
        const Json::Value v = parse(R"({"device":{"channels":-4,"name":["a"]},"files":[{"size":1},7]})");
        Reader in;
        Fields root = in.fields(v, "login answer");
        Fields dev = root.object("device");
        dev.integer("channels", 0, 256);
        dev.text("name");
        // The later failure on "name" must not replace the one on "channels", so the text still
        // names the member that went wrong first.
        QCOMPARE(in.error(), std::string("login answer.device.channels: expected an integer from 0 to 256, got an "
                                         "integer out of range"));
        // A fresh reader is needed because the first one keeps its failure.
        Reader in2;
        Items files = in2.fields(v, "search").array("files", 10);
        QCOMPARE(int(files.size()), 2);
        QCOMPARE(files.object(0).integer("size", 0, 9), 1);
        QVERIFY(in2.ok());
        Fields bad = files.object(1);
        QVERIFY(!in2.ok());
        QCOMPARE(in2.error(), std::string("search.files[1]: expected an object, got an integer"));
        // Reading on through the failed entry gives 0, and index 5 in an array of two gives an
        // empty text. Callers may therefore finish their reads and check the reader once at the
        // end.
        QCOMPARE(bad.integer("size", 0, 9), 0);
        QCOMPARE(files.text(5), std::string());

        Reader in3;
        // "name" is an array, so the second object() fails. The read of "x" below it must leave
        // the error at device.name and not extend it to device.name.x.
        Fields gone = in3.fields(v).object("device").object("name");
        QCOMPARE(gone.text("x"), std::string());
        QCOMPARE(in3.error(), std::string("message.device.name: expected an object, got an array"));
    }

    // The op of a message, whatever the message is.
    void opOfAnything()
    {
        Reader in;
        QCOMPARE(in.fields(parse(R"({"op":"login"})")).op(), std::string("login"));
        const Json::Value arr = parse(R"([1,2])");
        QCOMPARE(in.fields(arr).op(), std::string());
        const Json::Value num = parse(R"({"op":5})");
        QCOMPARE(in.fields(num).op(), std::string());
        // op() gave an empty text for an array and for a numeric op without recording a failure,
        // so looking at the op does not spoil the reader for later reads.
        QVERIFY(in.ok());
    }
};

QTEST_GUILESS_MAIN(TestJsonFields)
#include "tst_jsonfields.moc"
