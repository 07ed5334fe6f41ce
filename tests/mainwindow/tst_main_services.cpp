// The main window's services to the pages: device and group changes with
// their signals and login records (the mended cases included), notices,
// the toast, the daily clock check, the bound of kept requests, the backup
// state at closing, and the wait for local recordings.
#include "tests/mainwindow/MainWindowTestUtil.h"

#include "app/TipMessageWidget.h"
#include "core/AppContext.h"
#include "device/ConfigureHandle.h"
#include "logic/UiDispatchTable.h"
#include "pages/alarms/AlarmNoticeBar.h"

#include <QTextEdit>

#include <thread>

using namespace MainTest;

// Each test starts logged in as the administrator with three devices and an empty record of sent
// messages, so SentText() can be compared as a whole. In these texts the command number comes
// first and the device id second, as in 203:10.
class TestServices : public QObject
{
    Q_OBJECT

    Fixture m_f;

private slots:
    // Opening the window sends messages of its own. They are cleared here, or the comparisons of
    // whole lists in the tests would find them in front.
    void init()
    {
        QVERIFY(m_f.Open(ThreeDevices(), "admin", "adminPw1"));
        m_f.ClearSent();
    }
    void cleanup()
    {
        m_f.Close();
    }

    // An accepted device gives one signal to the pages, one to the playback window and one 203
    // record. A refused one returns -1 and gives none of these.
    void addDevice()
    {
        CMainWidget* w = m_f.window.get();
        QSignalSpy added(w, &CMainWidget::sig_AddDevice);
        QSignalSpy playback(w, &CMainWidget::sig_insertDeviceToPlaybackDlg);
        DEVICE_INFO dev;
        dev.OrgID = 1;
        dev.Port = 40001;
        DEVICE_INFO::SetText(dev.Adress, "127.0.0.1");
        QCOMPARE(w->AddDevice(dev), 0);
        QCOMPARE(added.count(), 1);
        // The id is chosen while the device is added, so the test takes it from the signal and
        // expects the same id in the login record.
        const int id = added[0][0].toInt();
        QCOMPARE(playback[0][1].toInt(), 1);
        QCOMPARE(m_f.SentText(), QStringList{QStringLiteral("203:%1").arg(id)});

        m_f.ClearSent();
        QCOMPARE(w->AddDevice(dev), -1); // the same address and port
        dev.OrgID = 99;
        // The port changes along with the group, so that the repeated address cannot be the reason
        // for this refusal.
        dev.Port = 40002;
        QCOMPARE(w->AddDevice(dev), -1); // no such group
        QCOMPARE(added.count(), 1);
        QCOMPARE(m_f.SentText(), QStringList());
    }

    // Records go out only where a running login is touched. A new name sends nothing, and neither
    // does a new password while the device is offline; a changed adapter sends 206 before the 205
    // that a changed password sends alone.
    void editDevice_data()
    {
        QTest::addColumn<bool>("loggedIn");
        QTest::addColumn<QString>("change");
        QTest::addColumn<QStringList>("records");
        QTest::newRow("password of a logged-in device") << true << "password" << QStringList{"205:10"};
        QTest::newRow("name only") << true << "name" << QStringList();
        QTest::newRow("adapter of a logged-in device") << true << "maker" << QStringList{"206:10:0", "205:10"};
        QTest::newRow("password of a device offline") << false << "password" << QStringList();
    }
    void editDevice()
    {
        QFETCH(bool, loggedIn);
        QFETCH(QString, change);
        QFETCH(QStringList, records);
        // 77 is just a login handle other than 0.
        if (loggedIn)
            SetLoggedIn(10, 77);
        DEVICE_INFO dev;
        // The change is made on a copy, so the store still holds the old values when EditDevice()
        // has to find out what differs.
        QVERIFY(CDataManager::Instance()->CopyDevice(10, dev));
        if (change == "password")
            DEVICE_INFO::SetText(dev.PassWord, "other");
        else if (change == "name")
            DEVICE_INFO::SetText(dev.DevName, "Renamed");
        else
            dev.DevFac = 3;
        QSignalSpy updated(m_f.window.get(), &CMainWidget::sig_UpdateDevice);
        QCOMPARE(m_f.window->EditDevice(dev), 0);
        QCOMPARE(updated.count(), 1);
        QCOMPARE(m_f.SentText(), records);

        // An id the store does not have: the edit fails and the signal count stays at 1.
        dev.ID = 4242;
        QCOMPARE(m_f.window->EditDevice(dev), -1);
        QCOMPARE(updated.count(), 1);
    }

    // In the last row the handle is 0 and yet 206 is sent before 204. The device state counts as
    // well as the handle: state 3 still has a login to end, state 0 has none.
    void deleteDevice_data()
    {
        QTest::addColumn<int>("handle");
        QTest::addColumn<int>("state");
        QTest::addColumn<QStringList>("records");
        QTest::newRow("offline") << 0 << 0 << QStringList{"204:11"};
        QTest::newRow("logged in") << 55 << 2 << QStringList{"206:11:0", "204:11"};
        QTest::newRow("connection lost") << 0 << 3 << QStringList{"206:11:0", "204:11"};
    }
    void deleteDevice()
    {
        QFETCH(int, handle);
        QFETCH(int, state);
        QFETCH(QStringList, records);
        SetLoggedIn(11, handle);
        // Set after SetLoggedIn(), so that the row's state stands whatever that call left there.
        CDataManager::Instance()->SetDeviceState(11, state);
        DEVICE_INFO dev;
        QVERIFY(CDataManager::Instance()->CopyDevice(11, dev));
        CMainWidget* w = m_f.window.get();
        QSignalSpy tree(w, &CMainWidget::sig_DelDevTreeItem);
        QSignalSpy deleted(w, &CMainWidget::sig_DelDevice);
        QSignalSpy video(w, &CMainWidget::sig_delVideoGroup);
        QSignalSpy playback(w, &CMainWidget::sig_delGroupDevFromPlaybackDlg);
        w->DeleteDevice(dev);
        QCOMPARE(m_f.SentText(), records);
        QCOMPARE(tree.count(), 1);
        QCOMPARE(deleted.count(), 1);
        QCOMPARE(deleted[0][0].toInt(), 11);
        QCOMPARE(video.count(), 1);
        // One signal covers the whole device: the group is 0 and the channel number is
        // uint32_t(-1), that is 4294967295, in place of one signal for each channel.
        const Video_Channel all = video[0][0].value<Video_Channel>();
        QCOMPARE(all.ID, 11u);
        QCOMPARE(all.OrgID, 0u);
        QCOMPARE(all.ChannelNo, uint32_t(-1));
        QCOMPARE(playback[0][2].toInt(), 3);
        // The deletion reaches the store itself, not only the pages, so the lookup gives null.
        DEVICE_INFO* gone = CDataManager::Instance()->GetDevice(11);
        QVERIFY(!gone);
    }

    // Builds a group with three devices, logs in the middle one and deletes the group. Every
    // member must go through the same steps as a device deleted by itself, in the order of the
    // member list.
    void deleteGroupTakesItsDevicesOffTheReconnectList()
    {
        CMainWidget* w = m_f.window.get();
        ORG_INFO group;
        group.OrgID = 1;
        DEVICE_INFO::SetText(group.OrgName, "Yard");
        // AddGroup() writes the new id into group.ID, which is why it takes a pointer. The refused
        // second call must leave that id alone, since the lookup below uses it.
        QCOMPARE(w->AddGroup(&group), 0);
        QCOMPARE(w->AddGroup(&group), -1); // the same name again
        ORG_INFO yard;
        yard.ID = group.ID;
        QVERIFY(CDataManager::Instance()->GetGroup(group.ID, yard) == 0);
        for (int i = 0; i < 3; ++i) {
            DEVICE_INFO dev;
            dev.OrgID = yard.ID;
            // Ports 41000 to 41002: devices with the same address and port would be refused.
            dev.Port = 41000 + i;
            DEVICE_INFO::SetText(dev.Adress, "127.0.0.1");
            QCOMPARE(w->AddDevice(dev), 0);
        }
        QList<GroupDeviceEntry> members;
        QCOMPARE(CDataManager::Instance()->CollectGroupDevices(yard.ID, members), 0);
        QCOMPARE(members.size(), 3);
        SetLoggedIn(members[1].DeviceId, 9);
        // Drops the login records that adding the three devices has just caused.
        m_f.ClearSent();
        QSignalSpy deleted(w, &CMainWidget::sig_DelDevice);
        QSignalSpy playback(w, &CMainWidget::sig_delGroupDevFromPlaybackDlg);
        QSignalSpy groups(w, &CMainWidget::sig_DelGroupOrg);
        QCOMPARE(w->DeleteGroup(yard), 0);
        // For members a, b and c the list is 204:a, 206:b:0, 204:b, 204:c. The logged-in device
        // gets its 206 directly before its own 204, not in a pass ahead of the others.
        QStringList expected;
        for (int i = 0; i < 3; ++i) {
            if (i == 1)
                expected << QStringLiteral("206:%1:0").arg(members[i].DeviceId);
            expected << QStringLiteral("204:%1").arg(members[i].DeviceId);
        }
        QCOMPARE(m_f.SentText(), expected);
        // The pages hear of each device singly, but of the group once.
        QCOMPARE(deleted.count(), 3);
        QCOMPARE(playback.count(), 3);
        QCOMPARE(groups.count(), 1);
    }

    // Worker threads may call these methods directly; the signals still have to arrive at the
    // window's own thread, with the window number already checked.
    void emittersFromAnotherThreadArriveQueued()
    {
        CMainWidget* w = m_f.window.get();
        QSignalSpy titles(w, &CMainWidget::sig_SetWndTitle);
        QSignalSpy active(w, &CMainWidget::sig_setActiceWnd);
        std::thread worker([w] {
            w->SetWndTitle(3, 0, QStringLiteral("Gate:1"));
            w->SetActiveWnd(9); // beyond the 4 shown windows: window 0
            w->ResetWnd(2, 2);  // no grid of kind 2
        });
        // Joined before the spies are read, so the worker's calls have returned. The retrying
        // compare then runs the event loop, which delivers what was posted to this thread.
        worker.join();
        QTRY_COMPARE(titles.count(), 1);
        QCOMPARE(active.count(), 1);
        QCOMPARE(active[0][0].toInt(), 0);
    }

    // The configuration handle sends through the window's one path (the
    // request numbered and kept), hears of logins, and its answers come
    // through the window's dispatch; its channel-image setter names the
    // device's tree item.
    void configureHandleIsWired()
    {
        CMainWidget* w = m_f.window.get();
        CConfigureHandle* handle = CConfigureHandle::Instance();
        CAppContext* hub = CAppContext::Instance();
        QSignalSpy logins(handle, &CConfigureHandle::sig_deviceLogined);
        QSignalSpy names(handle, &CConfigureHandle::sig_RefreshChannelName);
        QSignalSpy images(w, &CMainWidget::sig_SetChannelImage);

        // One call has two effects: a 270 request goes out for device 11, and the handle passes
        // the login on as its own signal.
        w->NotifyDeviceLogined(11);
        QCOMPARE(m_f.SentText(), QStringList{QStringLiteral("270:11")});
        QCOMPARE(logins.count(), 1);
        QCOMPARE(logins[0][0].toInt(), 11);
        const LogicMsg division = m_f.Sent().first();
        QVERIFY(division.seq > 0);
        LogicMsg kept;
        // The request can be fetched by its number, so it was kept on the way out. A request that
        // went around the window's path would have no number and no kept copy.
        QCOMPARE(hub->TakeRequest(division.seq, kept), 0);

        handle->RequestChannelNames(10);
        handle->RequestIoControl(12, 1, 1, 1);
        const QList<LogicMsg> sent = m_f.Sent();
        // The 270 is still in the list, so the channel names stand at index 1 and the output
        // control at index 2.
        QCOMPARE(sent.size(), 3);
        // Answers as the message thread routes them: by the kept request.
        for (const LogicMsg& request : {sent[1], sent[2]}) {
            LogicMsg request0;
            QCOMPARE(hub->TakeRequest(request.seq, request0), 0);
            // The answer is a copy of the kept request with the kind and the result changed. It
            // therefore carries the device and output words of the request, from which the handler
            // finds what to update.
            LogicMsg answer = request0;
            answer.kind = LMSG_KIND_RESPONSE;
            answer.result = 0;
            UiDispatchTable::RouteResponse(request0, answer, *w);
        }
        QCOMPARE(names.count(), 1);
        QCOMPARE(names[0][0].toInt(), 10);
        DEVICE_INFO dev;
        QVERIFY(CDataManager::Instance()->CopyDevice(12, dev));
        QCOMPARE(images.count(), 1);
        // The request named device 12, but the signal carries the TreeItem of that device, which
        // the tree uses to find its row.
        QCOMPARE(images[0][0].toUInt(), dev.TreeItem); // the device's tree item
        QCOMPARE(images[0][1].toInt(), 1);              // the output
        QCOMPARE(images[0][2].toInt(), 0);              // on
        QCOMPARE(images[0][4].toBool(), true);          // an alarm output

        // An answer for a device that is gone draws nothing.
        LogicMsg gone = sent[2];
        // The output answer again, with an id that is not in the store. Without a device there is
        // no tree item to name, so the image count stays at 1.
        gone.SetWord(LW_DEVICE, 999);
        LogicMsg goneAnswer = gone;
        goneAnswer.kind = LMSG_KIND_RESPONSE;
        goneAnswer.result = 0;
        UiDispatchTable::RouteResponse(gone, goneAnswer, *w);
        QCOMPARE(images.count(), 1);
    }

    // Follows an alarm from the message words to the stored notice and on to the text in the bar.
    // The ring is held by reference, so it shows the new entry without being fetched again.
    void noticesReachTheBar()
    {
        CMainWidget* w = m_f.window.get();
        QVERIFY(w->m_pAlarmNoticeBar);
        // The login line was written while the window was built.
        const NoticeRing& ring = w->m_pAlarmNoticeBar->Ring();
        QCOMPARE(ring.ActiveCount(), 1);
        QCOMPARE(QString::fromUtf8(ring.At(ring.Index()).text), "[admin]" + DialogTest::Tr("Tip.Login System"));
        QSignalSpy alarms(w, &CMainWidget::sig_InsertAlarmInfo);
        LogicMsg m;
        m.Clear();
        m.SetWord(LW_DEVICE, 10);
        m.SetWord(LW_CHANNEL, 0x102); // the low byte: channel 2
        // Word 5 comes back below as the alarm type and word 11 as the time.
        m.SetWord(5, 1);
        m.SetWord(11, 1700000000);
        w->InsertAlarmInfo(m);
        QCOMPARE(alarms.count(), 1);
        ::AlarmNotice notice;
        // The signal carries just the notice's id; the receiver looks up the content in the hub.
        QVERIFY(CAppContext::Instance()->FindAlarmNotice(alarms[0][0].toInt(), notice));
        QCOMPARE(int(notice.channel), 2);
        QCOMPARE(int(notice.alarmType), 1);
        QCOMPARE(notice.time, int64_t(1700000000));
        // The alarm stands first, to be shown next; its device is Camera 1.
        QCOMPARE(ring.ActiveCount(), 2);
        QCOMPARE(ring.At(ring.Index()).noticeId, alarms[0][0].toInt());
        // The channel is stored counting from 0 and shown counting from 1, so channel 2 ends the
        // text as 3.
        QVERIFY(QString::fromUtf8(ring.At(ring.Index()).text).endsWith(" Camera 1_" + DialogTest::Tr("Alarm.ChannelNo") + "3"));
    }

    void toastsAreChildrenOfTheWindow()
    {
        // With manual ticks the toast does not run out by itself, so it is still there when the
        // test looks at it.
        CTipMessageWidget::SetManualTicks(true);
        // The flag decides whether a toast appears at all: of the two calls one is shown, hence
        // the count of 1.
        m_f.window->ShowTipMessage("not shown", false);
        m_f.window->ShowTipMessage("Devices added", true);
        QCOMPARE(CTipMessageWidget::AliveToasts().size(), 1);
        CTipMessageWidget* toast = CTipMessageWidget::AliveToasts().first();
        QCOMPARE(toast->parentWidget(), static_cast<QWidget*>(m_f.window.get()));
        QCOMPARE(toast->TextEdit()->toPlainText(), QStringLiteral("Devices added"));
        toast->slot_Closewindow();
        // A deferred delete waits for an event loop, and none runs here. Sending it by hand
        // removes the toast before the ticks go back to normal.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        CTipMessageWidget::SetManualTicks(false);
    }

    // Bit 0 of the setting switches the check on and bit n allows weekday n, so Monday alone is 1
    // | 2 = 3. The expected numbers are running totals: two devices are logged in, so each sync
    // adds 2.
    void clockSyncOncePerEnabledDay_data()
    {
        QTest::addColumn<int>("bits");
        QTest::addColumn<QStringList>("ticks");   // local times of successive ticks
        QTest::addColumn<QList<int>>("sentAt");   // how many 276 after each tick
        // 2026-03-02 is a Monday (weekday 1).
        const int monday = 1 | (1 << 1);
        // Nothing at 02:59:59, both devices at 03:00:00.400, and nothing more a second later,
        // because the day is done.
        QTest::newRow("at the second") << monday << QStringList{"2026-03-02T02:59:59", "2026-03-02T03:00:00.400",
                                                                "2026-03-02T03:00:01"}
                                       << QList<int>{0, 2, 2};
        // The tick need not hit the exact second: the first one at or after 03:00:00 syncs, here
        // at 03:00:07.
        QTest::newRow("late tick still syncs") << monday << QStringList{"2026-03-02T03:00:07", "2026-03-02T04:00:00"}
                                               << QList<int>{2, 2};
        // The setting is 7, Monday and Tuesday. The second day brings the total from 2 to 4.
        QTest::newRow("next enabled day again") << (monday | (1 << 2))
                                                << QStringList{"2026-03-02T03:00:00", "2026-03-03T03:00:00"}
                                                << QList<int>{2, 4};
        // These two rows each leave out one of the needed bits: 1 has the switch without Monday,
        // and 2 has Monday without the switch.
        QTest::newRow("weekday off") << 1 << QStringList{"2026-03-02T03:00:00"} << QList<int>{0};
        QTest::newRow("check off") << (1 << 1) << QStringList{"2026-03-02T03:00:00"} << QList<int>{0};
    }
    void clockSyncOncePerEnabledDay()
    {
        QFETCH(int, bits);
        QFETCH(QStringList, ticks);
        QFETCH(QList<int>, sentAt);
        CDataManager* store = CDataManager::Instance();
        store->m_settings.isCheck = bits;
        store->m_settings.CheckTime = QTime(3, 0, 0);
        // Devices 10 and 12 are logged in and 11 is not; the check of the device word below makes
        // sure that 11 gets no sync.
        SetLoggedIn(10, 5);
        SetLoggedIn(12, 6);
        for (int i = 0; i < ticks.size(); ++i) {
            // The time is handed in, so the ticks need no waiting and do not depend on the
            // machine's clock.
            m_f.window->CheckClockSync(QDateTime::fromString(ticks[i], Qt::ISODateWithMs));
            int sync = 0;
            for (const LogicMsg& m : m_f.Sent()) {
                if (m.command != LMSG_SYNC_DEVICE_TIME)
                    continue;
                ++sync;
                QVERIFY(m.Word(LW_DEVICE) == 10 || m.Word(LW_DEVICE) == 12);
                QCOMPARE(m.kind, int(LMSG_KIND_NOTIFY));
            }
            QCOMPARE(sync, sentAt[i]);
        }
    }

    // A request that gets no answer must not be kept for ever. The test moves a clock of its own
    // up to the bound and looks at the number of kept requests on both sides of it.
    void unansweredRequestsAreDroppedAfterTheBound()
    {
        // The options are taken when the window is opened, so the one from init() has to go first.
        m_f.Close();
        MainWidgetOptions options;
        options.requestTimeoutMs = 60000;
        QVERIFY(m_f.Open(ThreeDevices(), "admin", "adminPw1", {}, options));
        // Atomic, since the hub may ask for the time from another thread while the test moves it.
        std::atomic<int64_t> now{1000};
        CAppContext::Instance()->SetRequestClock([&now] { return now.load(); });
        LogicMsg request;
        request.Clear();
        request.command = LMSG_LOGIN_DEVICE;
        request.kind = LMSG_KIND_REQUEST;
        m_f.window->SendMsgToLogic(&request);
        QVERIFY(request.seq > 0);
        // Compared relative to this count, as the window may have kept requests of its own.
        const int kept = CAppContext::Instance()->KeptRequestCount();
        // An age of 59999 ms is inside the bound and 60000 ms, set next, is not: the request is
        // dropped as soon as its age reaches the bound.
        now = 1000 + 59999;
        m_f.window->DropStaleRequests();
        QCOMPARE(CAppContext::Instance()->KeptRequestCount(), kept);
        now = 1000 + 60000;
        m_f.window->DropStaleRequests();
        QCOMPARE(CAppContext::Instance()->KeptRequestCount(), kept - 1);
        // The clock function refers to a local variable, so it is taken out before that variable
        // ends.
        CAppContext::Instance()->SetRequestClock(nullptr);
    }

    // The state says that a backup runs, but no backup program is there to answer. Closing must
    // neither wait for it nor stay open, and it leaves the state at stopped.
    void backupStateWithoutProgramStillCloses()
    {
        CMainWidget* w = m_f.window.get();
        w->show();
        CAppContext::Instance()->m_backupState = BACKUP_RUNNING;
        w->on_closeBtn_clicked(false, false);
        QVERIFY(!w->isVisible());
        QCOMPARE(CAppContext::Instance()->m_backupState.load(), int(BACKUP_STOPPED));
    }

    void recordingWaitIsBounded()
    {
        m_f.Close();
        MainWidgetOptions options;
        options.stopRecordingWaitMs = 300;
        QVERIFY(m_f.Open(ThreeDevices(), "admin", "adminPw1", {}, options));
        // The flag is set by hand and nothing is really recorded, so no answer to the stop request
        // will clear it.
        CDataManager::Instance()->SetChannelRecording(CDataManager::ChannelKey(10, 1), true);
        m_f.ClearSent();
        m_f.window->StopRecordingAndWait(); // the flag never clears: the bound ends the wait
        const QList<LogicMsg> sent = m_f.Sent();
        QVERIFY(!sent.isEmpty());
        QCOMPARE(sent[0].command, int(LMSG_STOP_RECORD));
        QCOMPARE(sent[0].Word(LW_DEVICE), 10);
        QCOMPARE(sent[0].Word(LW_CHANNEL), 1);
        // Cleared by hand, or the close in cleanup() would find the channel still recording.
        CDataManager::Instance()->SetChannelRecording(CDataManager::ChannelKey(10, 1), false);
    }
};

// The test class is declared in this source file, which is why its moc output is included below.
QTEST_MAIN(TestServices)
#include "tst_main_services.moc"
