/*
 * Shows the program's settings in a scrolling form and writes them back at OK. Each show copies
 * the data store's settings into the controls and notes what some of them display, so that an
 * untouched control can keep a stored value it cannot display exactly. OK checks the four folders,
 * copies the controls into the settings, saves, and then asks about a restart and about the backup
 * program. When the save fails, the new settings stay in memory, a pending save tries again, and
 * the questions wait until the files are written.
 */
#include "pages/settings/SystemManagePage.h"

#include "ui_SystemManagePage.h"

#include "core/AppContext.h"
#include "core/Conversion.h"
#include "core/DataManager.h"
#include "core/FileCause.h"
#include "core/InitLanguage.h"
#include "core/StorageIndex.h"
#include "core/Tr.h"
#include "core/UserFolder.h"
#include "media/RealPlaySession.h"
#include "pages/shell/PageWiring.h"
#include "platform/AutoStart.h"
#include "widgets/ElasticWnd.h"
#include "widgets/PictureButton.h"

#include <QButtonGroup>
#include <QCoreApplication>
#include <QDir>
#include <QScrollArea>

#include <utility>

namespace {

// StoreControls replaces just these eight bits of isCheck and leaves the higher ones as they were.
constexpr int kWeekdayBits = 0xFF; // bit 0 the switch, bits 1-7 Monday to Sunday

} // namespace

// The order matters: the form comes first, then the panels with their texts and language, and the
// change flags are reset only after that, because filling the language box already runs its change
// slot.
CSystemManagePage::CSystemManagePage(QWidget* parent, const SettingsPagePorts& ports)
    : QWidget(parent), m_ui(new Ui::CSystemManagePage), m_ports(ports)
{
    // 1. The form; what the form itself ties together.
    m_ui->setupUi(this);
    // setupUi has also tied the slots named on_<object>_<signal> to the form's objects, so
    // renaming an object in the form silently cuts its slot off.
    Ui::CSystemManagePage* f = m_ui.get();
    // The casts give the list one element type. clicked comes from the operator only, not from
    // setChecked, so FillControls has to set enabled states itself.
    for (QWidget* w : {static_cast<QWidget*>(f->m_sound_preview), static_cast<QWidget*>(f->m_lbSoundPath),
                       static_cast<QWidget*>(f->m_leAlarmSoundPath)})
        connect(f->m_ckbAlarmSound, &QCheckBox::clicked, w, &QWidget::setEnabled);
    connect(f->m_ckbAlarmDialog, &QCheckBox::clicked, f->m_spbDlgWndCount, &QWidget::setEnabled);
    connect(f->m_ckbAlarmDialog, &QCheckBox::clicked, f->m_lbDlgWndCount, &QWidget::setEnabled);
    connect(f->m_ckbCheckTime, &QCheckBox::clicked, f->m_lbTime, &QWidget::setEnabled);
    connect(f->m_ckbCheckTime, &QCheckBox::clicked, f->m_teTime, &QWidget::setEnabled);

    // 2. The two radio pairs.
    m_picGroup = new QButtonGroup(this);
    // Radio buttons below one parent exclude each other by default; a group for each pair lets the
    // picture format and the record format be chosen independently.
    m_picGroup->addButton(f->m_radioJPEG);
    m_picGroup->addButton(f->m_radioBMP);
    m_recordGroup = new QButtonGroup(this);
    m_recordGroup->addButton(f->m_radioavi);
    m_recordGroup->addButton(f->m_radioh264);

    // 3. Panels, texts, the saved language.
    InitPanels();

    // 4. What is never shown.
    for (QWidget* w : std::initializer_list<QWidget*>{
             f->m_rowARSP, f->m_rowVVAddr, f->m_rowVVKey, f->m_ckbAlarmSound, f->m_soundRow, f->m_dlgRow,
             f->m_lbPicName, f->m_edPicName, f->m_lbTotalSpace, f->m_ckbCover, f->m_grbUserConf})
        w->hide();
    f->m_leARSPAddr->setReadOnly(true);
    f->m_leVVP2PServerAddr->setReadOnly(true);
    f->m_leVVP2Pkey->setReadOnly(true);

    // 5. Looks.
    InitLooks();

    // 6, 7.
    m_languageChanged = false;
    // Both flags describe edits of the operator, so whatever building the form set in them is
    // thrown away here.
    m_backupSettingsChanged = false;
    // The signal and the slot are matched by their text, so a changed name or signature must be
    // changed in these strings too. Without a parent nothing is wired.
    if (parentWidget())
        PageWiring::Connect(this, "sig_sendBackProgressInfo(int)", parentWidget(), "slot_SendBackUpProgress(int)");
    connect(f->m_btnChange, &QToolButton::clicked, this, &CSystemManagePage::slot_OnBtnChangeArsp);
    connect(f->m_btnVVAddrChange, &QToolButton::clicked, this, &CSystemManagePage::slot_OnVVP2PServerAddrChanged);
    connect(f->m_btnVVKey, &QToolButton::clicked, this, &CSystemManagePage::slot_OnVVP2PKeyChanged);
    connect(f->m_ckbCheckTime, &QCheckBox::clicked, this, &CSystemManagePage::slot_OnSetCheckTimeEnable);
}

// Defined here because deleting the form needs its complete type, which the generated form header
// gives.
CSystemManagePage::~CSystemManagePage() = default;

// Moves the panel into a scroll area, fills the language list and selects the saved language. The
// section titles are tied to their panels last, so ticking them further up changes no panel's
// visibility.
void CSystemManagePage::InitPanels()
{
    Ui::CSystemManagePage* f = m_ui.get();
    f->m_languageLayout->setAlignment(Qt::AlignLeft);
    f->m_timeLayout->setAlignment(Qt::AlignLeft);
    f->m_dlgLayout->setAlignment(Qt::AlignLeft);
    f->m_logLayout->setAlignment(Qt::AlignLeft);
    f->m_recordLayout->setAlignment(Qt::AlignTop);
    f->m_panelLayout->setAlignment(Qt::AlignTop);

    // The item shows the translated name but carries the untranslated key as its data. The
    // settings hold that key, so findData and currentData work whatever language is shown.
    for (const LanguageRecord& language : CInitLanguage::Instance()->LanguageList())
        f->m_cmblanguage->addItem(Tr(language.language), language.language);

    // The panel leaves the layout before the scroll area takes it over as its child; the area then
    // goes in at index 0, ahead of what is left in the layout.
    f->m_sysLayout->removeWidget(f->m_widgetPanel);
    m_pScrollArea = new QScrollArea(this);
    m_pScrollArea->setObjectName(QStringLiteral("m_pScrollArea"));
    m_pScrollArea->setFrameShape(QFrame::NoFrame);
    m_pScrollArea->setWidgetResizable(true);
    m_pScrollArea->setStyleSheet(QStringLiteral("QScrollArea{border-style:none;background:transparent;}"));
    m_pScrollArea->setWidget(f->m_widgetPanel);
    f->m_sysLayout->insertWidget(0, m_pScrollArea);

    for (CEladticTitle* t : {f->m_lbBaseConf, f->m_lbAlarmConf, f->m_lbTimeCheckConf, f->m_lbRecordConf, f->m_lbOtherConf})
        t->setChecked(true);
    InitTexts();

    // A language that is not in the list gives -1, and the box stays on the item it has.
    const int index = f->m_cmblanguage->findData(CDataManager::Instance()->m_settings.Language);
    if (index >= 0) {
        f->m_cmblanguage->setCurrentIndex(index);
        m_languageIndex = index;
    }

    connect(f->m_lbBaseConf, &CEladticTitle::checked, f->m_basicConfPanel, &QWidget::setVisible);
    connect(f->m_lbAlarmConf, &CEladticTitle::checked, f->m_alarmConfPanel, &QWidget::setVisible);
    connect(f->m_lbTimeCheckConf, &CEladticTitle::checked, f->m_timeCheckConfPanel, &QWidget::setVisible);
    connect(f->m_lbRecordConf, &CEladticTitle::checked, f->m_recordConfPanel, &QWidget::setVisible);
    connect(f->m_lbOtherConf, &CEladticTitle::checked, f->m_otherConfPanel, &QWidget::setVisible);
}

// Uses the form's own texts as language keys. It relies on the texts still being keys, so a form
// text that needs translating must begin with "Sys." or be set by name here.
void CSystemManagePage::InitTexts()
{
    Ui::CSystemManagePage* f = m_ui.get();
    f->m_lbBaseConf->SetText(Tr("Sys.Basic Setting"));
    f->m_lbAlarmConf->SetText(Tr("Sys.Alarm Setting"));
    f->m_lbTimeCheckConf->SetText(Tr("Sys.Time Checking"));
    f->m_lbRecordConf->SetText(Tr("Sys.Record Store"));
    f->m_lbOtherConf->SetText(Tr("Sys.Other Options"));
    // Every other text of the form is its language key ("JPEG", "BMP", "AVI",
    // "h264" and "..." are plain text).
    const auto translate = [](auto* w) {
        if (w->text().startsWith(QLatin1String("Sys.")))
            w->setText(Tr(w->text()));
    };
    // The section titles were given their text through SetText above, so they are left out.
    for (QLabel* w : findChildren<QLabel*>())
        if (!qobject_cast<CEladticTitle*>(w))
            translate(w);
    for (QAbstractButton* w : findChildren<QAbstractButton*>())
        translate(w);
    // A group box has a title instead of a text, so these are named one by one, and their titles
    // are looked up without the prefix check.
    for (QGroupBox* g : {f->m_grbLogConf, f->m_grbUserConf})
        g->setTitle(Tr(g->title()));
}

void CSystemManagePage::InitLooks()
{
    Ui::CSystemManagePage* f = m_ui.get();
    CAppContext* hub = CAppContext::Instance();
    const QString border = hub->Style().m_borderColorText;
    // The selectors name the object, so the border and background stay on that widget and are not
    // inherited by the widgets inside it.
    f->m_widgetPanel->setStyleSheet(QStringLiteral("QWidget#m_widgetPanel{border:1px solid %1; %2}")
                                        .arg(border, hub->StyleValue(QStringLiteral("/MultiView/SUB_BKGround"))));
    f->maintenance->setStyleSheet(
        QStringLiteral("QWidget#maintenance{%1}").arg(hub->StyleValue(QStringLiteral("/MultiView/TAIL_BKGround"))));
    hub->SetupPictureButton(f->m_sound_preview, QStringLiteral("UIInside_Operate_MiniChk"));
    hub->SetupPictureButton(f->m_btnUserExport, QStringLiteral("UIInside_Operate_MiniChk"));
    hub->SetupPictureButton(f->m_btnUserImport, QStringLiteral("UIInside_Operate_MiniChk"));
    // The style call hands back the button size through w and h. If either is still 0, the button
    // keeps the size the layout gives it.
    for (QToolButton* b : {f->m_btnOK, f->m_btnRestart}) {
        int w = 0, h = 0;
        b->setStyleSheet(hub->ToolButtonStyleSheet(QStringLiteral("MainWig_Operate_Btn"), w, h, false, false));
        if (w > 0 && h > 0)
            b->setFixedSize(w, h);
    }
    for (QToolButton* b : WeekdayButtons()) {
        int w = 0, h = 0;
        b->setStyleSheet(hub->ToolButtonStyleSheet(QStringLiteral("Weeday_chk"), w, h, true, false));
        if (w > 0 && h > 0)
            b->setFixedSize(w, h);
    }
    // Set on the two panels, this rule reaches the tool buttons inside them.
    const QString frame = QStringLiteral("QToolButton{border:1px solid #cccccc;border-radius:3px;}");
    f->m_recordConfPanel->setStyleSheet(frame);
    f->m_otherConfPanel->setStyleSheet(frame);
}

// The order is part of the stored format: the button at index d stands for bit d + 1 of isCheck,
// so Monday must stay first and Sunday last.
QList<QToolButton*> CSystemManagePage::WeekdayButtons() const
{
    Ui::CSystemManagePage* f = m_ui.get();
    return {f->m_btnMonday, f->m_btnTuesday, f->m_btnWednesday, f->m_btnThursday,
            f->m_btnFriday, f->m_btnSaturday, f->m_btnSunday};
}

bool CSystemManagePage::eventFilter(QObject* watched, QEvent* event)
{
    return QWidget::eventFilter(watched, event);
}

// Refills before the page appears. Edits that were not confirmed with OK are therefore replaced by
// the settings at the next show.
void CSystemManagePage::showEvent(QShowEvent* event)
{
    FillControls();
    QWidget::showEvent(event);
}

void CSystemManagePage::FillControls()
{
    Ui::CSystemManagePage* f = m_ui.get();
    const SystemSettings& s = CDataManager::Instance()->m_settings;

    // Selecting the item runs the change slot while m_languageIndex still holds the old index,
    // which can set the flag. So the index is noted and the flag cleared afterwards.
    const int index = f->m_cmblanguage->findData(s.Language);
    if (index >= 0) {
        f->m_cmblanguage->setCurrentIndex(index);
        m_languageIndex = index;
        m_languageChanged = false;
    }

    // The server addresses are for display only; StoreControls does not read them back.
    f->m_leARSPAddr->setText(QStringLiteral("%1:%2").arg(s.DdnsServerIP).arg(s.DdnsServerPort));
    f->m_leVVP2PServerAddr->setText(QStringLiteral("%1:%2").arg(s.P2PServerIP).arg(s.P2PServerPort));
    // The P2P login key is a secret: no field holds it, shown or not.
    f->m_leVVP2Pkey->clear();

    f->m_ckbAutoStart->setChecked(s.AutoStart);
    f->m_ckAutoLogin->setChecked(s.AutoLogin);
    f->m_ckbRecordePlan->setChecked(s.StartRecordPlan);
    f->m_ckbRecoveryPreview->setChecked(s.RecoverPreview);
    // The alarm sound controls are hidden, like the cover box further down, but they are filled
    // all the same: StoreControls reads them at OK and would otherwise overwrite the stored values
    // with the form's defaults.
    f->m_ckbAlarmSound->setChecked(s.Sound);
    f->m_leAlarmSoundPath->setText(s.SoundFile);
    f->m_leAlarmSoundPath->setEnabled(s.Sound);
    f->m_ckbAlarmDialog->setChecked(s.PopDialog);
    f->m_spbDlgWndCount->setValue(s.WindowsCount);
    f->m_spbDlgWndCount->setEnabled(s.PopDialog);
    f->m_ckEmap->setChecked(s.PopEmap);
    f->m_ckbAcceptAll->setChecked(s.AcceptAll);

    // Bit 0 switches the time check on. With isCheck 11 (binary 1011) the switch is on and bits 1
    // and 3 tick Monday and Wednesday.
    const bool timeOn = (s.isCheck & 1) != 0;
    f->m_ckbCheckTime->setChecked(timeOn);
    f->m_teTime->setTime(s.CheckTime);
    f->m_lbTime->setEnabled(timeOn);
    f->m_teTime->setEnabled(timeOn);
    const QList<QToolButton*> days = WeekdayButtons();
    for (int d = 0; d < days.size(); ++d) {
        days[d]->setChecked((s.isCheck >> (d + 1)) & 1);
        days[d]->setEnabled(timeOn);
    }

    f->m_lePicturePath->setText(s.PicturePath);
    // Setting this text can already run the textChanged slot, which bounds the minimum space.
    f->m_leHandleRdPath->setText(s.HandleRecordPath);
    f->m_leRemoteRdPath->setText(s.RemoteRecordPath);
    f->m_leBackupRdPath->setText(s.BackupRecordPath);
    // Any number but 0 chooses BMP pictures and AVI downloads.
    (s.PicBMP == 0 ? f->m_radioJPEG : f->m_radioBMP)->setChecked(true);
    (s.RecordType == 0 ? f->m_radioh264 : f->m_radioavi)->setChecked(true);

    // Bounded before its value is set (the text may not have changed): by
    // the drive's size, or, when the drive cannot be asked, by the stored
    // number itself, so that the stored value shows as it is and the next OK
    // writes it back unchanged.
    if (!BoundMinimumSpace(s.HandleRecordPath))
        f->m_spbMiniLimitSpace->setMaximum(qMax(1, s.MiniLimitSpace));
    // The setting is in MiB and the box in GiB, with the rest dropped: 1536 shows as 1. A value
    // outside the box's range shows as the nearest limit, and the noted display value lets OK keep
    // the stored one.
    f->m_spbMiniLimitSpace->setValue(s.MiniLimitSpace / 1024);

    // The length the live recorder splits at (a missing key's 0 stands for
    // 30 minutes); unchanged, OK keeps the stored value.
    f->m_spbHandPackInterval->setValue(ManualFileMinutes(s.HandlePackInterval));
    f->m_ckbCover->setChecked(s.isCover);
    f->m_spbAlarmLogSV->setValue(s.AlarmLogSaveTime);
    f->m_spbSysLogSV->setValue(s.SystemLogSaveTime);
    f->m_spTimePackInterval->setValue(s.TimePackInterval);
    f->m_ckTimeCover->setChecked(s.isTimeCover);
    NoteShown();
}

// Must run once all these controls are set, because it reads back what they really show after
// rounding and range limits. StoreControls compares with these values to tell an edit from an
// untouched control.
void CSystemManagePage::NoteShown()
{
    Ui::CSystemManagePage* f = m_ui.get();
    m_shown.miniLimitGiB = f->m_spbMiniLimitSpace->value();
    m_shown.handlePack = f->m_spbHandPackInterval->value();
    m_shown.timePack = f->m_spTimePackInterval->value();
    m_shown.bmp = f->m_radioBMP->isChecked();
    m_shown.avi = f->m_radioavi->isChecked();
}

// Copies the controls into the settings in memory without saving them; the caller does that. The
// result speaks only of the start with the session: false still means that every other setting was
// taken over.
bool CSystemManagePage::StoreControls()
{
    Ui::CSystemManagePage* f = m_ui.get();
    SystemSettings& s = CDataManager::Instance()->m_settings;

    // What would be stored: a control that still shows what it showed
    // keeps the stored value (1 MiB shows as 1 GiB, a missing manual length
    // as 30 minutes, a missing backup length as 5, BMP 2 as BMP), one the
    // operator changed gives its own. The
    // backup question compares that with what is stored.
    const auto kept = [](bool unchanged, int stored, int chosen) { return unchanged ? stored : chosen; };
    // Stored 1536 MiB shows as 1 GiB. Left at 1, it stays 1536; changed to 2, it becomes 2048.
    const int miniLimit = kept(f->m_spbMiniLimitSpace->value() == m_shown.miniLimitGiB, s.MiniLimitSpace,
                               f->m_spbMiniLimitSpace->value() * 1024);
    const int handlePack = kept(f->m_spbHandPackInterval->value() == m_shown.handlePack, s.HandlePackInterval,
                                f->m_spbHandPackInterval->value());
    const int timePack = kept(f->m_spTimePackInterval->value() == m_shown.timePack, s.TimePackInterval,
                              f->m_spTimePackInterval->value());
    // A stored 2 shows as BMP and stays 2 while BMP remains chosen; switching to JPEG writes 0.
    const int picBmp = kept(f->m_radioBMP->isChecked() == m_shown.bmp, s.PicBMP, f->m_radioBMP->isChecked() ? 1 : 0);
    const int recordType =
        kept(f->m_radioavi->isChecked() == m_shown.avi, s.RecordType, f->m_radioavi->isChecked() ? 1 : 0);
    // Has to be worked out before the assignments below, since afterwards the settings equal the
    // controls and no difference would be found.
    m_backupSettingsChanged = s.BackupRecordPath != f->m_leBackupRdPath->text() || s.MiniLimitSpace != miniLimit
                              || s.TimePackInterval != timePack || s.isTimeCover != f->m_ckTimeCover->isChecked()
                              || s.PicBMP != picBmp || s.RecordType != recordType;

    s.Language = f->m_cmblanguage->currentData().toString();
    s.AutoLogin = f->m_ckAutoLogin->isChecked();
    s.StartRecordPlan = f->m_ckbRecordePlan->isChecked();
    s.RecoverPreview = f->m_ckbRecoveryPreview->isChecked();
    s.Sound = f->m_ckbAlarmSound->isChecked();
    s.SoundFile = f->m_leAlarmSoundPath->text();
    s.PopDialog = f->m_ckbAlarmDialog->isChecked();
    s.WindowsCount = f->m_spbDlgWndCount->value();
    s.PopEmap = f->m_ckEmap->isChecked();
    s.AcceptAll = f->m_ckbAcceptAll->isChecked();
    // Builds the same bits FillControls reads: switch, Monday and Wednesday give 1 + 2 + 8 = 11.
    int bits = f->m_ckbCheckTime->isChecked() ? 1 : 0;
    const QList<QToolButton*> days = WeekdayButtons();
    for (int d = 0; d < days.size(); ++d)
        if (days[d]->isChecked())
            bits |= 1 << (d + 1);
    // Clears the eight known bits before adding the new ones, so an unticked day really goes away
    // while higher bits survive.
    s.isCheck = (s.isCheck & ~kWeekdayBits) | bits;
    s.CheckTime = f->m_teTime->time();
    s.PicturePath = f->m_lePicturePath->text();
    s.HandleRecordPath = f->m_leHandleRdPath->text();
    s.RemoteRecordPath = f->m_leRemoteRdPath->text();
    s.BackupRecordPath = f->m_leBackupRdPath->text();
    s.PicBMP = picBmp;
    s.RecordType = recordType;
    s.MiniLimitSpace = miniLimit;
    s.HandlePackInterval = handlePack;
    s.isCover = f->m_ckbCover->isChecked();
    s.TimePackInterval = timePack;
    s.isTimeCover = f->m_ckTimeCover->isChecked();
    s.AlarmLogSaveTime = f->m_spbAlarmLogSV->value();
    s.SystemLogSaveTime = f->m_spbSysLogSV->value();

    // The stored language is now the one to compare with. on_m_btnOK_clicked must therefore read
    // the flag before it calls this method.
    m_languageChanged = false;
    m_languageIndex = f->m_cmblanguage->currentIndex();
    // The controls as they stand become the new comparison, so a second OK without edits keeps
    // what was just stored.
    NoteShown();

    // The start with the session is written (or removed) at every OK; the
    // setting says what holds afterwards.
    const bool wanted = f->m_ckbAutoStart->isChecked();
    const bool done = AutoStart::Set(wanted, QCoreApplication::applicationFilePath());
    // When the change failed, the system is asked for its real state, and both the setting and the
    // tick box follow that instead of the wish.
    s.AutoStart = done ? wanted : AutoStart::IsSet();
    f->m_ckbAutoStart->setChecked(s.AutoStart);
    return done;
}

// Used for a folder just chosen and again for all four at OK. It tells the operator why a folder
// is refused, so callers add no message of their own.
bool CSystemManagePage::FolderAllowed(const QString& folder)
{
    // The live view and playback name their files in these folders in
    // texts of 255 bytes: a longer folder is refused where it is set, not
    // at the first snapshot or recording.
    if (QDir::cleanPath(folder).toUtf8().size() > CRealPlaySession::MAX_TEXT_BYTES) {
        m_ports.Ask("Tip.The path is too long!", true);
        return false;
    }
    // Another user's folder is never the own: its files are that user's.
    const QString own = CDataManager::Instance()->UserFolder();
    // The port may be empty or give no index; the owner is then judged from the user folders
    // alone.
    CStorageIndex* index = m_ports.recordIndex ? m_ports.recordIndex() : nullptr;
    const UserFolder::OtherUsersFolders others = index ? index->OtherUsersOf(own) : UserFolder::OtherUsersFolders(own);
    const UserFolder::OtherUsersFolders::Owner owner = others.Of(folder);
    if (!owner.IsOther())
        return true;
    m_ports.AskText(Tr("Tip.The folder lies in another user's folder!").arg(folder, owner.user), true);
    return false;
}

bool CSystemManagePage::FoldersAllowed()
{
    // A folder the settings file brought: the operator is put at its button.
    Ui::CSystemManagePage* f = m_ui.get();
    // Pairs each field with the button that opens its chooser, so the focus lands where the folder
    // can be replaced.
    const std::pair<QLineEdit*, QAbstractButton*> folders[] = {{f->m_lePicturePath, f->m_btnPicturePreview},
                                                               {f->m_leHandleRdPath, f->m_btnHandlePreview},
                                                               {f->m_leRemoteRdPath, f->m_btnRomotePreview},
                                                               {f->m_leBackupRdPath, f->m_btnBackupRd}};
    // Stops at the first refused folder, so one OK brings at most one of these prompts.
    for (const auto& folder : folders) {
        if (FolderAllowed(folder.first->text()))
            continue;
        folder.second->setFocus();
        return false;
    }
    return true;
}

// Nothing is stored while a folder is refused. Otherwise the settings are taken over first and
// then saved, and the restart and backup questions come only after a save that worked.
void CSystemManagePage::on_m_btnOK_clicked()
{
    if (!FoldersAllowed())
        return;
    QString notice;
    int n = 1;
    // Read here because StoreControls clears the flag. The entry is numbered from 1 and starts on
    // its own line below the heading AskAfterSave puts before it.
    if (m_languageChanged) {
        notice += QStringLiteral("\n  %1.%2").arg(n).arg(Tr("Tip.Change language."));
        ++n;
    }
    if (!StoreControls())
        m_ports.Ask("Tip.Start with the OS could not be set!", true);
    if (!CDataManager::Instance()->SaveSettings()) {
        // Nothing to restart for yet: the files do not hold the new settings.
        KeepSettings(notice, m_backupSettingsChanged);
        return;
    }
    // This save wrote the current settings, so an earlier pending one has nothing left to do, and
    // its files need no message in the log.
    m_settingsSave.Drop();
    m_waitingFiles.clear();
    AskAfterSave(notice, m_backupSettingsChanged);
}

// Called after a failed save. It remembers the open questions, names the files to the operator and
// hands the save over to be tried again.
void CSystemManagePage::KeepSettings(const QString& notice, bool backupChanged)
{
    // What an earlier OK still waits to ask stays with it.
    if (!notice.isEmpty())
        m_waitingNotice = notice;
    // Once set, this stays set until AskAfterSave: a later OK finds the backup settings already
    // equal in memory and would report no change, although the question is still open.
    m_waitingBackup = m_waitingBackup || backupChanged;
    CDataManager* store = CDataManager::Instance();
    QList<CDataManager::SettingsFailure> failures = store->SettingsWriteFailures();
    // With no failure listed, the user's Config.ini is named without a cause, so that the prompt
    // and the first() below have an entry.
    if (failures.isEmpty())
        failures << CDataManager::SettingsFailure{store->UserFolder() + QStringLiteral("/Config.ini"), FileCause::None};
    // Each file that could not be written is named with its cause; the
    // notice once they are written names each of them too.
    QString words;
    for (const CDataManager::SettingsFailure& failure : failures) {
        words += SaveFailureWords(failure.path, failure.cause) + QLatin1Char(' ');
        // Repeated failures of one file add it once, so the log gets one line for it when the save
        // succeeds.
        if (!m_waitingFiles.contains(failure.path))
            m_waitingFiles << failure.path;
    }
    // Said first: the retries start once the operator has read it.
    m_ports.AskText(words + Tr(failures.size() > 1 ? "Tip.The settings files could not be saved!"
                                                   : "Tip.The settings could not be saved!"),
                    true);
    // Each try saves the settings as they are in memory at that time, not a copy from this OK. If
    // it fails, the path is updated, since another file may now be the one that cannot be written.
    m_settingsSave.Keep(
        failures.first().path,
        [](QString* failedPath) {
            CDataManager* data = CDataManager::Instance();
            if (data->SaveSettings())
                return true;
            if (!data->SettingsWriteFailures().isEmpty())
                *failedPath = data->SettingsWriteFailures().first().path;
            return false;
        },
        [this](const QString&) {
            for (const QString& path : m_waitingFiles)
                CAppContext::Instance()->PostOperationLog(Tr("Tip.A kept change is saved now").arg(ShownPath(path)));
            m_waitingFiles.clear();
            // Empty arguments make AskAfterSave use only what was kept in the waiting members.
            AskAfterSave(QString(), false);
        });
}

// Runs after a successful save, at once from OK or later from the pending save. The restart
// question comes first; the backup question follows only if the program is not restarted.
void CSystemManagePage::AskAfterSave(const QString& noticeNow, bool backupNow)
{
    // A good save also answers for what an OK before it kept.
    const QString notice = noticeNow.isEmpty() ? m_waitingNotice : noticeNow;
    const bool backupChanged = backupNow || m_waitingBackup;
    // Cleared before the prompts, so that each kept change is asked about once, whatever the
    // answer.
    m_waitingNotice.clear();
    m_waitingBackup = false;
    if (!notice.isEmpty()) {
        const QString text = Tr("Tip.The following change will be in effect after restart application:") + notice
                             + QLatin1Char('\n') + Tr("Tip.Do you want to restart the application?");
        // The operator has just agreed, so restart is told not to ask a second time.
        if (m_ports.AskText(text, false) == 1) {
            if (m_ports.restart)
                m_ports.restart(false);
            // The program is going down: the backup program is not started again.
            return;
        }
    }
    if (backupChanged
        && m_ports.Ask("Tip.If you change the time backup configure,you need to restart the backup progress?", false)
               == 1)
        emit sig_sendBackProgressInfo(4);
}

void CSystemManagePage::on_m_cmblanguage_currentIndexChanged(int index)
{
    // Compared with the index of the stored language, so going back to it takes the change back
    // and no restart is proposed.
    m_languageChanged = index != m_languageIndex;
}

// Shared by the four folder buttons. A cancelled chooser gives an empty text and leaves the field
// alone; a chosen folder reaches the settings only at the next OK.
void CSystemManagePage::ChooseFolder(QLineEdit* field)
{
    FileChoiceRequest request;
    request.kind = FileChoice::Folder;
    request.title = Tr("Preview Directory");
    request.start = QDir::currentPath();
    QString chosen = m_ports.Choose(this, request);
    if (chosen.isEmpty())
        return;
    // Done before the check, so the folder that is tested is exactly the text the field gets.
    chosen.replace(QLatin1Char('\\'), QLatin1Char('/'));
    // Refused, the field keeps the folder it had.
    if (!FolderAllowed(chosen))
        return;
    field->setText(chosen);
}

void CSystemManagePage::on_m_btnPicturePreview_clicked() { ChooseFolder(m_ui->m_lePicturePath); }
void CSystemManagePage::on_m_btnHandlePreview_clicked() { ChooseFolder(m_ui->m_leHandleRdPath); }
void CSystemManagePage::on_m_btnRomotePreview_clicked() { ChooseFolder(m_ui->m_leRemoteRdPath); }
void CSystemManagePage::on_m_btnBackupRd_clicked() { ChooseFolder(m_ui->m_leBackupRdPath); }

void CSystemManagePage::on_m_btnRestart_clicked()
{
    // Here the operator has not been asked yet, so restart is told to confirm first.
    if (m_ports.restart)
        m_ports.restart(true);
}

// Runs for every change of the text, typed or set by the program, so the space limit follows the
// drive of the manual record folder.
void CSystemManagePage::on_m_leHandleRdPath_textChanged(const QString& text)
{
    // A drive that cannot be asked leaves the bound as it is.
    BoundMinimumSpace(text);
}

// Returns false, with the limit untouched, when the size cannot be read; FillControls then sets a
// limit of its own.
bool CSystemManagePage::BoundMinimumSpace(const QString& folder)
{
    // The drive's size in whole GiB bounds the minimum free space.
    unsigned int totalGiB = 0;
    if (!DiskSpace(totalGiB, folder, DISK_TOTAL_GIB))
        return false;
    // A drive below 1 GiB still gives a maximum of 1. Lowering the maximum also lowers a larger
    // value in the box: with 800 shown, a 500 GiB drive makes it 500, which OK then takes for an
    // edit unless NoteShown has run since.
    m_ui->m_spbMiniLimitSpace->setMaximum(int(qBound(1u, totalGiB, unsigned(INT_MAX))));
    return true;
}

// Serves the operator's click on the switch. The days keep their ticks while disabled, and
// StoreControls still stores them, so switching on again brings back the same days.
void CSystemManagePage::slot_OnSetCheckTimeEnable(bool on)
{
    m_ui->m_lbTime->setEnabled(on);
    m_ui->m_teTime->setEnabled(on);
    for (QToolButton* b : WeekdayButtons())
        b->setEnabled(on);
}

// Their buttons lie in the server rows, which are never shown.
void CSystemManagePage::slot_OnBtnChangeArsp() {}
void CSystemManagePage::slot_OnVVP2PServerAddrChanged() {}
void CSystemManagePage::slot_OnVVP2PKeyChanged() {}
