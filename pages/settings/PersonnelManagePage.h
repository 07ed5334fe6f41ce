#pragma once
// CPersonnelManagePage: the user page. Every user is a card (CUserInfoWidget)
// in a scrolling list; the administrator adds a user, changes a user's
// password, phone number, picture, rights and devices, and deletes a user
// with the user's folder. The devices a user may see are ticked in the
// checkable tree of CUserDeviceModel in the side panel.
//
// Each user lives in the folder of its name below "../User" (userinfo.xml,
// data.xml); "userlist.xml" of the logged-in administrator's folder lists the
// users (kept through the data store). Passwords are stored as hashes
// (UserPassword); a form never shows one: Modify opens with empty password
// fields, and an empty pair keeps the stored value. The password fields
// take at most 32 characters and say at the field what they did not take.
//
// A change the drive cannot take is said with the file and its cause, and
// nothing on the page says it was done: an added user that could not be
// written whole is taken back (no card, no list entry, no folder, a folder of
// the name moved aside is put back); a change of a user that could not be
// written leaves the user's files as they were and the form open. A deleted
// user's folder is gone at once; a user list that cannot be written then is
// kept and written by itself once there is room.
//
// Made by the main window (its parent) the first time the users tab is
// clicked, with the main window's ports. GUI thread only.

#include <QWidget>

#include <map>
#include <memory>
#include <utility>
#include <vector>

#include "core/FileCause.h"
#include "core/PendingSave.h"
#include "pages/settings/SettingsPorts.h"
#include "widgets/TreeItemNode.h"

class CMyToolBox;
class CUserInfoWidget;
class QModelIndex;
class QScrollArea;
class QStandardItem;
class QVBoxLayout;
class XMLDeviceInfo;

namespace Ui {
class CPersonnelManagePage;
}

class CPersonnelManagePage : public QWidget
{
    Q_OBJECT
public:
    explicit CPersonnelManagePage(QWidget* parent = nullptr,
                                  const SettingsPagePorts& ports = SettingsPagePorts::Installed());
    ~CPersonnelManagePage() override;

    // Removes a folder with everything in it: symbolic links are removed
    // themselves (never followed, never changed), folders depth first,
    // read-only files too. True when the folder is gone (or never was).
    static bool DeleteDirectory(const QString& path);

    // For the main window's tests and the dialog gallery.
    Ui::CPersonnelManagePage* Form() const { return m_ui.get(); }
    CUserInfoWidget* EditCard() const { return m_pEditCard; }
    CUserInfoWidget* ActiveCard() const { return m_pActiveCard; }
    // The cards of the list, top to bottom.
    QList<CUserInfoWidget*> Cards() const;
    int Operation() const { return m_operation; }
    QScrollArea* ListArea() const { return m_pListArea; }
    // The check state the page last saw for a tree item (kind, id).
    int SeenCheckState(uint32_t kind, uint32_t id) const;

signals:
    void sig_SingleDevice(long deviceId, bool removed);

public slots:
    void SetUIWidget(int mode);
    void slot_activeWidger(CUserInfoWidget* card);

private slots:
    void slot_OnBtnAdd();
    void slot_OnBtdDel();
    void slot_OnBtnEdit();
    void slot_OnBtnOK();
    void slot_OnBtnCancel();
    void slot_OnBtnUpdate();
    void slot_OnClickTree(const QModelIndex& index);
    void slot_OnBtnEdit2();

private:
    void InitTexts();
    void InitStyle();
    void LoadUsers();
    void AddUserCard(CUserInfoWidget* card);
    void CheckUserDevices(const std::shared_ptr<XMLDeviceInfo>& deviceFile);
    void ApplyItemCheck(QStandardItem* item);
    // The checks OK makes for adding and editing; false after the prompt.
    bool PasswordsMatch();
    bool PictureFits();
    bool AddUser();
    bool EditUser();
    void DeleteUser(CUserInfoWidget* card);
    void CommonEnd();
    int RightBits() const;
    QList<class CPictureButton*> RightButtons() const;
    // A write of the page that failed: the file and why.
    struct Failure {
        QString path;
        FileCause cause = FileCause::None;
    };
    using Moves = std::vector<std::pair<QString, QString>>;
    // Moves every folder named like the user (any case) aside, noting each
    // move in *moved; false when one could not be moved.
    bool MoveLeftoverFolders(const QString& name, Moves* moved) const;
    // Puts folders moved aside back, the last first.
    void MoveBack(const Moves& moved) const;
    // Forgets the remembered login of the user; false, with the file and
    // why, when the settings file could not be written.
    bool ForgetRememberedLogin(const QString& name, Failure* failure) const;
    // The same, and the operator is told when it could not be written.
    void ForgetRememberedLoginOrSay(const QString& name);
    // Writes the user list; false with the file and why. A good write
    // leaves nothing pending.
    bool SaveUserList(Failure* failure);
    // The user list in memory could not be written: kept, written by itself
    // once there is room, and the operator told.
    void KeepUserList(const Failure& failure);
    void SayFailure(const Failure& failure, const char* whatHappens);
    bool RefuseUnlessAdmin();
    void Log(const char* key, const QString& name);

    std::unique_ptr<Ui::CPersonnelManagePage> m_ui;
    SettingsPagePorts m_ports;
    CMyToolBox* m_pToolBox = nullptr;
    QScrollArea* m_pListArea = nullptr;
    QVBoxLayout* m_pListLayout = nullptr;
    QWidget* m_pListWidget = nullptr;
    Tree_Item_Node m_clickedNode;      // the last clicked tree item's record (a copy)
    bool m_hasClickedNode = false;
    CUserInfoWidget* m_pEditCard = nullptr;
    CUserInfoWidget* m_pActiveCard = nullptr;
    std::map<std::pair<uint32_t, uint32_t>, int> m_checkStates; // (kind, id) -> Qt::CheckState
    int m_operation = 0;
    QString m_picturePath;
    PendingSave m_listSave{"the user list"};
};
