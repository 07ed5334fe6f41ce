#pragma once
// CUserInfoWidget: one user as a card of the user page: picture, name, type,
// rights and phone number above a table of the devices assigned to the user;
// the table folds away when the upper area is clicked, and the click goes to
// the page. The page keeps one more card, always open, as its editor: device
// checks of the page's tree reach it through slot_SingleDevice, and it writes
// the user's files.
//
// A card holds a copy of the user record, the user's data.xml model (shared
// with another card after ShareDeviceFile: std::shared_ptr, never a save
// thread of its own) and the devices assigned in the card. It writes the
// user's "userinfo.xml" and "data.xml" in the folder UserFolder::Resolve finds
// below "../User", nothing else: no remembered login, and never the
// administrator's data.xml (the device catalogue of every user). What the
// user's files name of devices this login could not know (the catalogue was
// not read whole) is neither shown nor dropped: both files keep it.
// GUI thread only.

#include <QFrame>
#include <QMap>

#include <memory>
#include <vector>

#include "core/DataTypes.h"
#include "core/XmlUserInfo.h"

class CElasticWnd;
class QTableWidget;
class MadeFolders;
class XMLDeviceInfo;

namespace Ui {
class CUserInfoWidget;
}

class CUserInfoWidget : public QFrame
{
    Q_OBJECT
public:
    CUserInfoWidget(bool alwaysExpanded, QWidget* parent = nullptr);
    ~CUserInfoWidget() override;

    // Replaces the card's record with a copy (the view is not refreshed).
    void SetUserInfo(const CUserInfoXml& record);
    // Shows the record and rebuilds the assigned devices from the device file.
    void UpdateView();
    // Reads the user's data.xml into the card's model, then UpdateView; the
    // load's result.
    int LoadDeviceFile(const QString& path);
    // Works on the other card's device file from now on, then UpdateView.
    void ShareDeviceFile(const std::shared_ptr<XMLDeviceInfo>& other);
    void AddDevice(const DEVICE_INFO& record);
    void RemoveDevice(long deviceId);
    // Writes userinfo.xml (its device list rebuilt from the assigned
    // devices, one entry per id); 0, or the store's negative result. The
    // user's folder is made when missing; `made` (optional) notes it, for a
    // caller whose save as a whole is refused to take it away again.
    int SaveUserInfo(MadeFolders* made = nullptr);
    // Writes data.xml from the assigned devices: only the "Device" elements
    // change. newPath: the file of the user's folder (a new user). 0 also when
    // there is nothing to write (no file and no device), or for the
    // administrator, whose file the card never writes; else Save's result.
    int SaveDeviceFile(bool newPath);
    void SetPage(QObject* page);
    void Expand(bool expand);

    // "../User" beside the program folder.
    static QString UserRootFolder();
    // The folder of the card's user (empty for a name that is not a user name).
    QString UserFolderPath() const;
    bool IsAdministrator() const;

    const QMap<long, DEVICE_INFO>& DeviceMap() const { return m_deviceMap; }
    QTableWidget* DeviceTable() const;
    CElasticWnd* Panel() const { return m_elasticWnd; }
    Ui::CUserInfoWidget* Form() const { return m_ui.get(); }

    CUserInfoXml m_userInfo;
    std::shared_ptr<XMLDeviceInfo> m_deviceXml;

signals:
    void sig_activeWidger(CUserInfoWidget* card);

public slots:
    void slot_activeWidget();
    void slot_SingleDevice(long deviceId, bool removed);
    void slot_AllDevice(bool, int) {}

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void InitTexts();

    std::unique_ptr<Ui::CUserInfoWidget> m_ui;
    CElasticWnd* m_elasticWnd = nullptr;
    QObject* m_ownerPage = nullptr;
    QMap<long, DEVICE_INFO> m_deviceMap;
};

// The rights text of a card: the names of the set bits 0-7 in that order,
// one space between two (no space before the first, held or not).
QString UserRightsText(int32_t power);
// A picture file scaled to a size (aspect ratio not kept); a null pixmap for
// a file that is not a picture.
class QPixmap UserPicture(const QString& path, const QSize& size);
