#pragma once
// CSystemManagePage: the system settings page. It edits the data store's
// settings record (the global "../User/Config.ini" and the user's
// "Config.ini", written by CDataManager::SaveSettings) and the start with the
// desktop session (platform/AutoStart). Every show fills the controls from
// the record again; OK copies them back, saves, and asks for a restart when
// the language changed and for a restart of the backup program when one of
// six storage settings changed. Settings a file cannot take are said with
// the file and its cause and asked nothing for: the session goes on with
// them, they are written by themselves once there is room (PendingSave), and
// the questions come then.
//
// Made by the main window (its parent) the first time the system tab is
// chosen; sig_sendBackProgressInfo reaches the parent's
// slot_SendBackUpProgress(int) when the parent has it. GUI thread only.

#include <QStringList>
#include <QWidget>

#include <memory>

#include "core/PendingSave.h"
#include "pages/settings/SettingsPorts.h"

class QButtonGroup;
class QScrollArea;

namespace Ui {
class CSystemManagePage;
}

class CSystemManagePage : public QWidget
{
    Q_OBJECT
public:
    explicit CSystemManagePage(QWidget* parent = nullptr, const SettingsPagePorts& ports = SettingsPagePorts::Installed());
    ~CSystemManagePage() override;

    Ui::CSystemManagePage* Form() const { return m_ui.get(); }
    // Whether settings wait for room to be written.
    bool SettingsPending() const { return m_settingsSave.Pending(); }
    bool LanguageChanged() const { return m_languageChanged; }
    int LanguageIndex() const { return m_languageIndex; }

signals:
    void sig_sendBackProgressInfo(int command);

private slots:
    void on_m_btnOK_clicked();
    void on_m_cmblanguage_currentIndexChanged(int index);
    void on_m_btnPicturePreview_clicked();
    void on_m_btnHandlePreview_clicked();
    void on_m_btnRomotePreview_clicked();
    void on_m_btnBackupRd_clicked();
    void on_m_btnRestart_clicked();
    void on_m_leHandleRdPath_textChanged(const QString& text);
    void slot_OnBtnChangeArsp();
    void slot_OnVVP2PServerAddrChanged();
    void slot_OnVVP2PKeyChanged();
    void slot_OnSetCheckTimeEnable(bool on);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void InitPanels();
    void InitTexts();
    void InitLooks();
    void FillControls();
    // Copies the controls into the record; false when the start with the
    // session could not be set as asked (the record then says what holds).
    bool StoreControls();
    // Whether a picture or recording folder may be set: it fits the 255
    // bytes its files are named in, and it lies in no other user's folder;
    // else says why.
    bool FolderAllowed(const QString& folder);
    // The same for every folder of the form; the first refused gets the
    // focus at its chooser button.
    bool FoldersAllowed();
    void ChooseFolder(class QLineEdit* field);
    // The minimum free space's maximum from the size of the folder's drive;
    // false (the maximum unchanged) when the drive cannot be asked.
    bool BoundMinimumSpace(const QString& folder);
    QList<class QToolButton*> WeekdayButtons() const;

    std::unique_ptr<Ui::CSystemManagePage> m_ui;
    SettingsPagePorts m_ports;
    QScrollArea* m_pScrollArea = nullptr;
    int m_languageIndex = -1;
    bool m_languageChanged = false;
    bool m_backupSettingsChanged = false;
    // What the controls that cannot show every stored value as it is (a
    // number rounded to GiB or raised into its range, a choice of two for a
    // stored number) showed when the page was filled or last stored: while
    // a control still shows it, the stored value stays as it is.
    struct Shown {
        int miniLimitGiB = 0;
        int handlePack = 0;
        int timePack = 0;
        bool bmp = false;
        bool avi = false;
    } m_shown;
    void NoteShown();
    QButtonGroup* m_picGroup = nullptr;
    QButtonGroup* m_recordGroup = nullptr;

    // After a good save: the restart question for what takes effect at a
    // restart (the numbered lines of `notice`), then the backup program's.
    void AskAfterSave(const QString& notice, bool backupChanged);
    // The settings could not be written: said, kept and written once there
    // is room; the questions of this OK wait until then.
    void KeepSettings(const QString& notice, bool backupChanged);
    PendingSave m_settingsSave{"the settings of the System tab"};
    QStringList m_waitingFiles; // the settings files the kept settings wait for
    QString m_waitingNotice;
    bool m_waitingBackup = false;
};
