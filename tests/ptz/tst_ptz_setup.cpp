// The two PTZ set-up pop-ups: the words of their requests, the limits of
// their inputs, which answers they take, and their tables after adding,
// deleting and clearing.
#include "tests/ptz/PtzTestUtil.h"

#include "core/MakerNumbers.h"
#include "core/Tr.h"
#include "pages/live/ptz/PtzFuncSetWidgetEx.h"
#include "pages/live/ptz/PtzFunctionSetWidget.h"
#include "widgets/FieldNote.h"
#include "widgets/PictureButton.h"

#include <QComboBox>
#include <QLineEdit>
#include <QSpinBox>
#include <QTableWidget>

// Drives both pop-ups without a device: a test shows a camera in a live window, binds a pop-up to
// it with SetChannel, works its widgets, and reads the outgoing requests back from a recording
// port. Answers are built from a recorded or handmade request and passed to OnPtzResponse, after
// which the tables are compared with the expected rows. Cached presets and cruise points stand for
// what the store holds before or after a request. The port and the camera ids are shared members
// that init() sets up again before a test, so no test depends on what an earlier one sent.
class TestPtzSetup : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    // Counts and tips pile up here until Clear(), so a test that compares totals has to allow for
    // its own earlier steps.
    RecordingPort m_port;
    // Device ids, assigned anew in init(). Data functions run before init(), so they must not put
    // these values in their rows.
    int m_ravn = 0, m_merlin = 0, m_lastPoint = 0, m_listing = 0;

    static QString Area(const LogicMsg& m)
    {
        // strnlen stops at the end of the array, so a text that fills area1 without a closing zero
        // is still read within bounds.
        return QString::fromUtf8(m.area1, static_cast<int>(strnlen(m.area1, sizeof(m.area1))));
    }
    static QList<QStringList> Rows(QTableWidget* t, int columns)
    {
        QList<QStringList> rows;
        for (int r = 0; r < t->rowCount(); ++r) {
            QStringList row;
            // A cell without an item reads as an empty string, so a missing cell fails the
            // comparison instead of crashing the test.
            for (int c = 0; c < columns; ++c)
                row << (t->item(r, c) ? t->item(r, c)->text() : QString());
            rows << row;
        }
        return rows;
    }
    // Sends what the last request of a command was answered with.
    template <class Popup>
    void AnswerLast(Popup& popup, int command, int result = 0)
    {
        // Last() is asked for the newest request of this command, and the next check makes sure
        // one was found. A failing QCOMPARE returns from this helper alone: the calling test is
        // marked failed but carries on with its next line.
        const LogicMsg req = m_port.Last(command);
        QCOMPARE(req.command, command);
        popup.OnPtzResponse(req, PtzTest::Answer(req, result));
    }

private slots:
    void initTestCase()
    {
        // A failure here makes Qt Test skip the test functions, none of which could work without
        // the temporary folder.
        QVERIFY(m_dir.isValid());
        PagesTest::UseProgramTree();
    }

    void init()
    {
        // Has to come before the cameras are added, as they belong to the fresh state. The final
        // Clear() makes the counts in a test start at zero.
        PtzTest::Fresh(m_dir, m_port);
        m_ravn = PtzTest::AddCamera("ravn", MAKER_RAVN);
        m_merlin = PtzTest::AddCamera("merlin", MAKER_MERLIN);
        m_lastPoint = PtzTest::AddCamera("last point", MAKER_LAST_POINT);
        m_listing = PtzTest::AddCamera("listing", MAKER_PRESET_LIST);
        m_port.Clear();
    }

    // Qt Test runs this after a failed test too, so LiveControl does not keep a pointer to m_port
    // between tests or after the test object is gone.
    void cleanup() { LiveControl::SetPort(nullptr); }

    // ---- default pop-up ----------------------------------------------------

    void defaultRequestWords()
    {
        // Window 5 and channel 2 differ on purpose: if the two words were swapped in a request,
        // the checks in the loop below would notice.
        PtzTest::Show(5, m_merlin, 2);
        CPtzFuncSetWidgetEx popup;
        popup.SetChannel(5, m_merlin, 2);
        QCOMPARE(m_port.Count(LMSG_PTZ_GET_CRUISES), 1);
        popup.m_spinPoint->setValue(7);
        popup.m_editName->setText(QStringLiteral("Gate"));
        popup.m_btnAddPoint->click();
        // Emptied before the delete so that the request has to fall back to the point number as
        // its text.
        popup.m_editName->clear();
        popup.m_btnDelPoint->click();
        popup.m_spinTrace->setValue(2);
        popup.m_spinPoint2->setValue(7);
        popup.m_spinTime2->setValue(30);
        popup.m_spinSpeed2->setValue(12);
        popup.m_btnAddPoint_2->click();
        popup.m_btnClear->click();

        // The requests are fetched by command after all the clicks, so these checks do not depend
        // on the order in which they were sent.
        const LogicMsg set = m_port.Last(LMSG_PTZ_SET_PRESET);
        const LogicMsg del = m_port.Last(LMSG_PTZ_DELETE_PRESET);
        const LogicMsg add = m_port.Last(LMSG_PTZ_ADD_CRUISE_POINT);
        const LogicMsg clear = m_port.Last(LMSG_PTZ_CLEAR_CRUISE);
        for (const LogicMsg& m : {set, del, add, clear}) {
            QCOMPARE(m.kind, int(LMSG_KIND_REQUEST));
            QCOMPARE(m.Word(LW_CONTEXT), 5);
            QCOMPARE(m.Word(LW_DEVICE), m_merlin);
            QCOMPARE(m.Word(LW_CHANNEL), 2);
        }
        // Word 11 is the point number. Words 5 and 6 carry speed and time, as the preset-list test
        // shows with 15 and 255; here both are 5 although the test sets no input for them.
        QCOMPARE((QList<int>{set.Word(5), set.Word(6), set.Word(11)}), (QList<int>{5, 5, 7}));
        QCOMPARE(Area(set), QStringLiteral("Gate"));
        QCOMPARE(del.Word(11), 7);
        QCOMPARE(Area(del), QStringLiteral("7"));   // an empty name travels as the number
        // Cruise 2, point 7, time 30, speed 12, and last the position within the cruise, which is
        // 0 because cruise 2 has no points yet.
        QCOMPARE((QList<int>{add.Word(5), add.Word(6), add.Word(11), add.Word(12), add.Word(13)}),
                 (QList<int>{2, 7, 30, 12, 0}));
        QCOMPARE(clear.Word(5), 2);
    }

    void inputLimits()
    {
        CPtzFuncSetWidgetEx ex;
        CPtzFunctionSetWidget two;
        QCOMPARE(ex.m_spinPoint->maximum(), 255);
        QCOMPARE(ex.m_spinPoint2->maximum(), 255);
        QCOMPARE(ex.m_spinPoint->minimum(), 1);
        QCOMPARE((QList<int>{ex.m_spinTime2->minimum(), ex.m_spinTime2->maximum()}), (QList<int>{1, 255}));
        QCOMPARE((QList<int>{ex.m_spinSpeed2->minimum(), ex.m_spinSpeed2->maximum()}), (QList<int>{1, 15}));
        QCOMPARE(two.m_spinPoint->maximum(), 255);
        // These two are starting values, not limits: speed 5 and time 10 in a newly built
        // preset-list pop-up.
        QCOMPARE((QList<int>{two.m_spinSpeed->value(), two.m_spinTime->value()}), (QList<int>{5, 10}));
        QCOMPARE(ex.m_spinTrace->maximum(), 8);
    }

    // The limit counts UTF-8 bytes, not characters, so the rows use characters of one to four
    // bytes and place the cut before, at or inside a character.
    void nameHeldToThirtyOneBytes_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("kept");
        QTest::newRow("short") << QStringLiteral("Gate") << QStringLiteral("Gate");
        QTest::newRow("ascii") << QString(40, QLatin1Char('a')) << QString(31, QLatin1Char('a'));
        // Two-byte characters: 15 fit (30 bytes), the 16th would be cut.
        QTest::newRow("two-byte") << QString(20, QChar(0xE9)) << QString(15, QChar(0xE9));
        // Three-byte characters after one byte: 1 + 10 x 3 = 31.
        QTest::newRow("three-byte") << (QStringLiteral("x") + QString(12, QChar(0x8DEF)))
                                    << (QStringLiteral("x") + QString(10, QChar(0x8DEF)));
        // A four-byte character is kept whole or dropped whole.
        QTest::newRow("four-byte") << (QString(29, QLatin1Char('b')) + QString::fromUcs4(U"\U0001F600"))
                                   << QString(29, QLatin1Char('b'));
    }

    // What the name field takes of a paste, what it says at the field of a
    // cut (its limit, in the words the other fixed-record fields use), and
    // what goes out: both pop-ups.
    void nameHeldToThirtyOneBytes()
    {
        QFETCH(QString, typed);
        QFETCH(QString, kept);
        // Both pop-ups go through the same steps in one row. The pointer is of the base type
        // because the name field and the add button live there, while SetChannel is called through
        // the concrete class.
        for (const bool presetList : {false, true}) {
            std::unique_ptr<CPtzSetupBase> popup;
            if (presetList)
                popup.reset(new CPtzFunctionSetWidget);
            else
                popup.reset(new CPtzFuncSetWidgetEx);
            const int camera = presetList ? m_listing : m_ravn;
            PtzTest::Show(0, camera, 0);
            if (presetList)
                static_cast<CPtzFunctionSetWidget*>(popup.get())->SetChannel(0, camera, 0);
            else
                static_cast<CPtzFuncSetWidgetEx*>(popup.get())->SetChannel(0, camera, 0);
            // A widget that is not shown cannot hold the keyboard focus, so the window has to be
            // exposed before the field is focused and typed into.
            popup->show();
            QVERIFY(QTest::qWaitForWindowExposed(popup.get()));
            QLineEdit* name = popup->m_editName;
            name->setFocus();
            // Clears any earlier note, so one found after the insert must come from this insert.
            // The same is done again before the typing step.
            CFieldNote::HideNote();
            name->insert(typed);   // as a paste
            QCOMPARE(name->text(), kept);
            if (kept != typed) {
                QVERIFY2(CFieldNote::Current(), presetList ? "preset list" : "default");
                QCOMPARE(CFieldNote::ShownText(), Tr("Dev.The field holds at most %1 bytes").arg(31));
            }
            CFieldNote::HideNote();
            popup->m_btnAddPoint->click();
            // Built from a plain char pointer, the array ends at the first zero byte. A size of at
            // most 31 therefore also shows that the text was terminated in time.
            const QByteArray sent(m_port.Last(LMSG_PTZ_SET_PRESET).area1);
            QVERIFY(sent.size() <= 31);
            QCOMPARE(QString::fromUtf8(sent), kept);
            // Typed on, a character that does not fit is not taken, and
            // the field says so again.
            name->end(false);
            // Moves the cursor to the end without selecting; otherwise the keys could replace or
            // split the text already there.
            QTest::keyClicks(name, QStringLiteral("zz"));
            // How many of the two typed letters still fit. The two-byte row keeps 30 bytes, so
            // room is 1 and the second z is refused; the four-byte row keeps 29, so both fit and
            // no note is expected; at 31 bytes room is 0.
            const int room = qBound(0, 31 - int(kept.toUtf8().size()), 2);
            QCOMPARE(name->text(), kept + QString(room, QLatin1Char('z')));
            if (room < 2) {
                QVERIFY(CFieldNote::Current());
                QCOMPARE(CFieldNote::ShownText(), Tr("Dev.The field holds at most %1 bytes").arg(31));
            }
            CFieldNote::HideNote();
        }
        // The helper has to cut at the same place as the field, so that what the user sees and
        // what is sent agree.
        QCOMPARE(Ptz::ClipName(typed), kept.toUtf8());
    }

    void detailsByMaker_data()
    {
        // An index into the ids array of the test, not a device id, because the cameras of this
        // run do not exist yet when the rows are built.
        QTest::addColumn<int>("camera");
        QTest::addColumn<bool>("details");
        QTest::newRow("ravn") << 0 << false;
        QTest::newRow("merlin") << 1 << true;
        QTest::newRow("last point") << 2 << true;
    }

    void detailsByMaker()
    {
        QFETCH(int, camera);
        QFETCH(bool, details);
        const int ids[] = {m_ravn, m_merlin, m_lastPoint};
        PtzTest::Show(1, ids[camera], 0);
        CPtzFuncSetWidgetEx popup;
        popup.SetChannel(1, ids[camera], 0);
        QCOMPARE(popup.DetailsShown(), details);
        // The pop-up itself is not shown, so isVisible() would be false for its children in either
        // case; isHidden() tells whether the widget itself is hidden.
        QCOMPARE(popup.m_tableTrace->isHidden(), !details);
        QCOMPARE(popup.m_spinTime2->isHidden(), !details);
        // The cruise list is asked for only when there is a table to show it in.
        QCOMPARE(m_port.Count(LMSG_PTZ_GET_CRUISES), details ? 1 : 0);
        // Points of a hidden table still go out with their values.
        popup.m_btnAddPoint_2->click();
        QCOMPARE(m_port.Count(LMSG_PTZ_ADD_CRUISE_POINT), 1);
    }

    void cruiseTableAfterAddDeleteClear()
    {
        PtzTest::Show(0, m_merlin, 0);
        // The arguments after the camera are channel, cruise, position, point, time and speed. The
        // table shows them as point, time, speed, position, so this entry becomes 3, 10, 2, 0.
        PtzTest::CachePoint(m_merlin, 0, 1, 0, 3, 10, 2);
        PtzTest::CachePoint(m_merlin, 0, 1, 1, 4, 11, 3);
        CPtzFuncSetWidgetEx popup;
        popup.SetChannel(0, m_merlin, 0);
        QCOMPARE(m_port.Count(LMSG_PTZ_GET_CRUISES), 0);   // cached
        QCOMPARE(Rows(popup.m_tableTrace, 4),
                 (QList<QStringList>{{"3", "10", "2", "0"}, {"4", "11", "3", "1"}}));
        // After loading, the current point is the last row, here 1 of rows 0 and 1.
        QCOMPARE(popup.CurrentPoint(), 1);

        popup.m_spinPoint2->setValue(9);
        popup.m_spinTime2->setValue(7);
        popup.m_spinSpeed2->setValue(15);
        popup.m_btnAddPoint_2->click();
        // The new point goes behind the two cached ones, so its position is 2. The row appears
        // once the answer has been taken.
        QCOMPARE(m_port.Last(LMSG_PTZ_ADD_CRUISE_POINT).Word(13), 2);
        AnswerLast(popup, LMSG_PTZ_ADD_CRUISE_POINT);
        QCOMPARE(Rows(popup.m_tableTrace, 4).last(), (QStringList{"9", "7", "15", "2"}));
        QCOMPARE(popup.CurrentPoint(), 2);

        // Delete the first point: the current point moves to the row that
        // took its place, never below the rows.
        popup.m_tableTrace->setCurrentCell(0, 0);
        // The slot is called directly with the row, so the test does not rely on which table
        // signal reaches it. It copies the row's point, 3, into the input.
        popup.slot_OnListSelected(0, 0);
        QCOMPARE(popup.CurrentPoint(), 0);
        QCOMPARE(popup.m_spinPoint2->value(), 3);
        popup.m_btnDelPoint_2->click();
        LogicMsg del = m_port.Last(LMSG_PTZ_DELETE_CRUISE_POINT);
        // Cruise 1, point 3, position 0: the delete request names both the point and its place.
        QCOMPARE((QList<int>{del.Word(5), del.Word(6), del.Word(13)}), (QList<int>{1, 3, 0}));
        popup.OnPtzResponse(del, PtzTest::Answer(del, 0));
        QCOMPARE(popup.m_tableTrace->rowCount(), 2);
        QCOMPARE(popup.CurrentPoint(), 1);
        QVERIFY(popup.CurrentPoint() >= 0);

        // Remove the rest; with no row left delete sends nothing.
        for (int i = 0; i < 2; ++i) {
            // Row 0 is selected again in each pass, because the remaining rows move up after a
            // delete.
            popup.m_tableTrace->setCurrentCell(0, 0);
            popup.slot_OnListSelected(0, 0);
            popup.m_btnDelPoint_2->click();
            del = m_port.Last(LMSG_PTZ_DELETE_CRUISE_POINT);
            QVERIFY(del.Word(13) >= 0);
            popup.OnPtzResponse(del, PtzTest::Answer(del, 0));
        }
        QCOMPARE(popup.m_tableTrace->rowCount(), 0);
        QVERIFY(!popup.m_btnDelPoint_2->isEnabled());
        const int before = m_port.Count(LMSG_PTZ_DELETE_CRUISE_POINT);
        // click() does nothing on a disabled button, so the slot is called directly to test its
        // own guard against an empty table. The count is compared with its earlier value because
        // the three deletes above are already in it.
        popup.slot_OnBtnDelTracepoint();
        QCOMPARE(m_port.Count(LMSG_PTZ_DELETE_CRUISE_POINT), before);

        // Clear.
        popup.m_btnAddPoint_2->click();
        AnswerLast(popup, LMSG_PTZ_ADD_CRUISE_POINT);
        popup.m_btnClear->click();
        AnswerLast(popup, LMSG_PTZ_CLEAR_CRUISE);
        QCOMPARE(popup.m_tableTrace->rowCount(), 0);
    }

    void sixtyFifthPointRefused()
    {
        PtzTest::Show(0, m_merlin, 0);
        // Fills positions 0 to 63 of cruise 1, which is exactly the limit: loading all 64 works,
        // and the next add gives a tip instead of a request.
        for (int i = 0; i < 64; ++i)
            PtzTest::CachePoint(m_merlin, 0, 1, i, 1 + i);
        CPtzFuncSetWidgetEx popup;
        popup.SetChannel(0, m_merlin, 0);
        QCOMPARE(popup.m_tableTrace->rowCount(), 64);
        popup.m_btnAddPoint_2->click();
        QCOMPARE(m_port.Count(LMSG_PTZ_ADD_CRUISE_POINT), 0);
        QCOMPARE(m_port.tips.size(), 1);
        // Another cruise has room.
        popup.m_spinTrace->setValue(2);
        popup.m_btnAddPoint_2->click();
        QCOMPARE(m_port.Count(LMSG_PTZ_ADD_CRUISE_POINT), 1);

        // The same for a hidden table (counted in the store) and the
        // preset-list pop-up.
        PtzTest::Show(1, m_ravn, 0);
        PtzTest::Show(2, m_listing, 0);
        for (int i = 0; i < 64; ++i) {
            PtzTest::CachePoint(m_ravn, 0, 1, i, 1);
            // No presets are stored for this camera, and points that are not listed presets get no
            // table row. The refusal therefore has to come from the stored points, not from
            // counting rows.
            PtzTest::CachePoint(m_listing, 0, 1, i, 1);
        }
        CPtzFuncSetWidgetEx hidden;
        hidden.SetChannel(1, m_ravn, 0);
        hidden.m_btnAddPoint_2->click();
        CPtzFunctionSetWidget two;
        two.SetChannel(2, m_listing, 0);
        two.m_btnAddPoint_2->click();
        // Still the one request from cruise 2. The two further refusals add one tip each, which
        // makes three.
        QCOMPARE(m_port.Count(LMSG_PTZ_ADD_CRUISE_POINT), 1);
        QCOMPARE(m_port.tips.size(), 3);
    }

    void lastPointOnlyMaker()
    {
        PtzTest::Show(0, m_lastPoint, 0);
        // Points 5, 6 and 7 at positions 0, 1 and 2. Row 1 is refused with a tip; row 2 is the
        // last, so its delete goes out with position 2 and point 7.
        for (int i = 0; i < 3; ++i)
            PtzTest::CachePoint(m_lastPoint, 0, 1, i, 5 + i);
        CPtzFuncSetWidgetEx popup;
        popup.SetChannel(0, m_lastPoint, 0);
        popup.m_tableTrace->setCurrentCell(1, 0);
        popup.slot_OnListSelected(1, 0);
        popup.m_btnDelPoint_2->click();
        QCOMPARE(m_port.Count(LMSG_PTZ_DELETE_CRUISE_POINT), 0);
        QCOMPARE(m_port.tips, QStringList{"Tip.Error,You can only delete the last point!"});
        popup.m_tableTrace->setCurrentCell(2, 0);
        popup.slot_OnListSelected(2, 0);
        popup.m_btnDelPoint_2->click();
        QCOMPARE(m_port.Last(LMSG_PTZ_DELETE_CRUISE_POINT).Word(13), 2);
        QCOMPARE(m_port.Last(LMSG_PTZ_DELETE_CRUISE_POINT).Word(6), 7);
    }

    void answerFiltering_data()
    {
        QTest::addColumn<int>("window");
        QTest::addColumn<int>("channel");
        QTest::addColumn<int>("cruise");
        QTest::addColumn<int>("result");
        QTest::addColumn<bool>("taken");
        // The pop-up under test is window 4, channel 1, cruise 1. Each later row changes a single
        // value of this one, so a failing row points to the check that let it through.
        QTest::newRow("own") << 4 << 1 << 1 << 0 << true;
        QTest::newRow("other window, same camera") << 6 << 1 << 1 << 0 << false;
        QTest::newRow("other channel") << 4 << 2 << 1 << 0 << false;
        QTest::newRow("other cruise") << 4 << 1 << 3 << 0 << false;
        QTest::newRow("failed") << 4 << 1 << 1 << -1 << false;
    }

    void answerFiltering()
    {
        QFETCH(int, window);
        QFETCH(int, channel);
        QFETCH(int, cruise);
        QFETCH(int, result);
        QFETCH(bool, taken);
        PtzTest::Show(4, m_merlin, 1);
        // Window 6 shows the same camera and channel, so the window number in the request is all
        // that tells its answers apart.
        PtzTest::Show(6, m_merlin, 1);
        CPtzFuncSetWidgetEx popup;
        popup.SetChannel(4, m_merlin, 1);
        CPtzFunctionSetWidget two;
        PtzTest::Show(4, m_merlin, 1);
        // Built by hand rather than by a click: the pop-up decides from the words of the request
        // and the result, not from having sent it.
        LogicMsg req = Ptz::NewRequest(LMSG_PTZ_ADD_CRUISE_POINT);
        req.SetWord(LW_CONTEXT, window);
        req.SetWord(LW_DEVICE, m_merlin);
        req.SetWord(LW_CHANNEL, channel);
        req.SetWord(5, cruise);
        req.SetWord(6, 8);
        popup.OnPtzResponse(req, PtzTest::Answer(req, result));
        QCOMPARE(popup.m_tableTrace->rowCount(), taken ? 1 : 0);
    }

    void goneCameraSendsNothing_data()
    {
        QTest::addColumn<int>("how");   // 0 window closed, 1 other camera in the window, 2 device deleted
        QTest::newRow("window closed") << 0;
        QTest::newRow("window shows another camera") << 1;
        QTest::newRow("device deleted") << 2;
    }

    void goneCameraSendsNothing()
    {
        QFETCH(int, how);
        PtzTest::Show(2, m_merlin, 0);
        CPtzFuncSetWidgetEx popup;
        popup.SetChannel(2, m_merlin, 0);
        PtzTest::Show(3, m_listing, 0);
        CPtzFunctionSetWidget two;
        two.SetChannel(3, m_listing, 0);
        // Sent while the camera is still in its window, and kept so that its answer can arrive
        // after the camera has gone.
        popup.m_btnAddPoint_2->click();
        const LogicMsg pending = m_port.Last(LMSG_PTZ_ADD_CRUISE_POINT);
        // Drops the request just sent and those of SetChannel, so the check for an empty list
        // covers the clicks after the change alone.
        m_port.Clear();
        if (how == 0) {
            PtzTest::Close(2);
            PtzTest::Close(3);
        } else if (how == 1) {
            PtzTest::Show(2, m_ravn, 0);
            PtzTest::Show(3, m_ravn, 0);
        } else {
            QCOMPARE(CDataManager::Instance()->DeleteDevice(m_merlin), 0);
            QCOMPARE(CDataManager::Instance()->DeleteDevice(m_listing), 0);
        }
        for (CPictureButton* b : {popup.m_btnAddPoint, popup.m_btnDelPoint, popup.m_btnAddPoint_2,
                                  popup.m_btnClear, two.m_btnAddPoint, two.m_btnDelPoint, two.m_btnAddPoint_2,
                                  two.m_btnClear})
            b->click();
        popup.slot_OnBtnDelTracepoint();
        QVERIFY(m_port.sent.empty());
        // A successful answer that comes too late must not add a row either, even though the
        // request was valid when it was sent.
        popup.OnPtzResponse(pending, PtzTest::Answer(pending, 0));
        QCOMPARE(popup.m_tableTrace->rowCount(), 0);
    }

    // ---- preset-list pop-up ----------------------------------------------------

    void presetListRequestsAndTables()
    {
        PtzTest::Show(7, m_listing, 3);
        CPtzFunctionSetWidget popup;
        popup.SetChannel(7, m_listing, 3);
        // Unlike the default pop-up, this one asks for the presets as well as the cruises.
        QCOMPARE(m_port.Count(LMSG_PTZ_GET_PRESETS), 1);
        QCOMPARE(m_port.Count(LMSG_PTZ_GET_CRUISES), 1);
        QCOMPARE(m_port.Last(LMSG_PTZ_GET_PRESETS).Word(LW_CONTEXT), 7);

        // The presets arrive in the store, then the answers.
        PtzTest::CachePresets(m_listing, 3, {PtzTest::Preset(3, 2, "Door", 4, 9), PtzTest::Preset(3, 6, "")});
        // Point 6 is a stored preset without a name, so its number stands in for the name in both
        // tables.
        PtzTest::CachePoint(m_listing, 3, 1, 0, 6);
        PtzTest::CachePoint(m_listing, 3, 1, 1, 99);   // not a listed preset: skipped
        // The answers are made from the request and a result code alone; the rows come from what
        // was stored above, so it must be cached first.
        AnswerLast(popup, LMSG_PTZ_GET_PRESETS);
        AnswerLast(popup, LMSG_PTZ_GET_CRUISES);
        // Number, name, time, speed: the preset stored with speed 4 and time 9 shows 9 before 4.
        // Preset 6, stored without those values, shows 5 and 5.
        QCOMPARE(Rows(popup.m_tablePoint, 4), (QList<QStringList>{{"2", "Door", "9", "4"}, {"6", "6", "5", "5"}}));
        QCOMPARE(popup.m_cmbPointNum->count(), 2);
        QCOMPARE(Rows(popup.m_tableTrace, 2), (QList<QStringList>{{"6", "6"}}));

        // Set preset 2 again: updated in place, no second combo entry.
        popup.m_spinPoint->setValue(2);
        popup.m_editName->setText(QStringLiteral("Back door"));
        popup.m_spinSpeed->setValue(15);
        popup.m_spinTime->setValue(255);
        popup.m_btnAddPoint->click();
        const LogicMsg set = m_port.Last(LMSG_PTZ_SET_PRESET);
        QCOMPARE((QList<int>{set.Word(5), set.Word(6), set.Word(11)}), (QList<int>{15, 255, 2}));
        // The configuration module stores the preset before it answers.
        CDataManager::Instance()->SetPreset(Ptz::ChannelKey(m_listing, 3), PtzTest::Preset(3, 2, "Back door", 15, 255));
        popup.OnPtzResponse(set, PtzTest::Answer(set, 0));
        QCOMPARE(Rows(popup.m_tablePoint, 4).first(), (QStringList{"2", "Back door", "255", "15"}));
        QCOMPARE(popup.m_cmbPointNum->count(), 2);

        // A new preset adds a row and a combo entry.
        popup.m_spinPoint->setValue(255);
        popup.m_editName->clear();
        popup.m_btnAddPoint->click();
        QCOMPARE(QByteArray(m_port.Last(LMSG_PTZ_SET_PRESET).area1), QByteArray("255"));
        // The test stores nothing for preset 255 before this answer, yet a third row and combo
        // entry are expected.
        AnswerLast(popup, LMSG_PTZ_SET_PRESET);
        QCOMPARE(popup.m_tablePoint->rowCount(), 3);
        QCOMPARE(popup.m_cmbPointNum->itemText(2), QStringLiteral("255"));

        // Clicking a row copies it into the inputs.
        popup.slot_OnTablePointListSel(0, 0);
        QCOMPARE(popup.m_spinPoint->value(), 2);
        QCOMPARE(popup.m_editName->text(), QStringLiteral("Back door"));

        // Add a cruise point from the combo; its answer lists the preset.
        popup.slot_OnBtnTour();
        QVERIFY(popup.m_widgetPreset->isHidden());
        popup.m_cmbPointNum->setCurrentIndex(0);
        popup.m_btnAddPoint_2->click();
        const LogicMsg add = m_port.Last(LMSG_PTZ_ADD_CRUISE_POINT);
        // Cruise 1 and preset 2, with time, speed and position all 0. Although the cruise already
        // has points, this pop-up does not send a position as the default one does.
        QCOMPARE((QList<int>{add.Word(5), add.Word(6), add.Word(11), add.Word(12), add.Word(13)}),
                 (QList<int>{1, 2, 0, 0, 0}));
        popup.OnPtzResponse(add, PtzTest::Answer(add, 0));
        QCOMPARE(Rows(popup.m_tableTrace, 2).last(), (QStringList{"2", "Back door"}));

        // Delete needs a selected row.
        popup.m_tableTrace->setCurrentCell(-1, -1);
        popup.slot_OnBtnDelTracepoint();
        QCOMPARE(m_port.Count(LMSG_PTZ_DELETE_CRUISE_POINT), 0);
        popup.m_tableTrace->setCurrentCell(0, 0);
        popup.m_btnDelPoint_2->click();
        // Row 0 is point 6. This delete is not answered, so the row stays in the table for the
        // preset delete that follows.
        QCOMPARE(m_port.Last(LMSG_PTZ_DELETE_CRUISE_POINT).Word(6), 6);

        // Deleting preset 6 removes its row, its combo entry and its cruise rows.
        popup.m_spinPoint->setValue(6);
        popup.m_btnDelPoint->click();
        AnswerLast(popup, LMSG_PTZ_DELETE_PRESET);
        QCOMPARE(popup.m_tablePoint->rowCount(), 2);
        // findText gives -1 when no entry matches. Presets 2 and 255 remain, and of the cruise
        // rows just the one for preset 2.
        QCOMPARE(popup.m_cmbPointNum->findText(QStringLiteral("6")), -1);
        QCOMPARE(Rows(popup.m_tableTrace, 1), (QList<QStringList>{{"2"}}));

        popup.m_btnClear->click();
        AnswerLast(popup, LMSG_PTZ_CLEAR_CRUISE);
        QCOMPARE(popup.m_tableTrace->rowCount(), 0);
    }

    void presetListEmptyComboSendsZero()
    {
        PtzTest::Show(0, m_listing, 0);
        CPtzFunctionSetWidget popup;
        popup.SetChannel(0, m_listing, 0);
        // With no presets the combo is empty; the request is still sent, with 0 as its point.
        popup.m_btnAddPoint_2->click();
        QCOMPARE(m_port.Last(LMSG_PTZ_ADD_CRUISE_POINT).Word(6), 0);
    }
};

// Supplies main() with the application object the widgets need. The moc file is included below
// because the Q_OBJECT class is declared in this source file rather than in a header.
QTEST_MAIN(TestPtzSetup)
#include "tst_ptz_setup.moc"
