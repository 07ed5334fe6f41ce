#pragma once
// Helpers of the TV-wall tests: a data store in a temporary user folder with
// decoders (DevType 4) and cameras, drags made by the option panel's models,
// and a prompt port that notes every prompt.

#include "tests/pages/PagesTestUtil.h"

#include "core/DataManager.h"
#include "pages/live/MyDeviceListModel.h"
#include "pages/shell/PagePorts.h"

#include <QMimeData>
#include <QStandardItem>
#include <QStringList>
#include <QTemporaryDir>

#include <memory>

namespace TVWallTest {

struct Prompt {
    QString text, title;
    bool okOnly = false;
    int icon = 0;
};

// Notes prompts and answers each with `answer`.
struct Prompts {
    QList<Prompt> seen;
    int answer = 1;
    AskPort Port()
    {
        return [this](const QString& text, const QString& title, bool okOnly, int icon) {
            seen << Prompt{text, title, okOnly, icon};
            return answer;
        };
    }
};

class Store
{
public:
    Store()
    {
        PagesTest::UseProgramTree();
        PagesTest::FreshStore(m_dir);
        CDataManager::Instance()->SetUserFolder(m_dir.path());
    }
    ~Store() { CDataManager::DestroyInstance(); }

    QString Folder() const { return m_dir.path(); }
    QString LayoutPath() const { return m_dir.filePath(QStringLiteral("TVWall.xml")); }

    // A device of the store; devType 4 makes it a decoder; port 0 gives each
    // device a port of its own (the store refuses a second device at one
    // address and port). Returns its id.
    int Add(const char* name, int devType, int channels = 4, const char* address = "127.0.0.1", int port = 0,
            int loginHandle = 0, int digitChannels = 0)
    {
        DEVICE_INFO d;
        d.OrgID = 0;
        d.Port = port != 0 ? port : 30000 + m_nextPort++;
        d.DevFac = 0;
        d.DevType = devType;
        d.TotalChannel = channels;
        DEVICE_INFO::SetText(d.DevName, name);
        DEVICE_INFO::SetText(d.Adress, address);
        DEVICE_INFO::SetText(d.UserName, "admin");
        DEVICE_INFO::SetText(d.PassWord, "pw");
        CDataManager* store = CDataManager::Instance();
        const int id = store->AddDevice(d);
        store->EditDevice(id, [&](DEVICE_INFO& dev) {
            dev.LoginHandle = loginHandle;
            dev.DigitChannel = digitChannels;
        });
        return id;
    }

private:
    QTemporaryDir m_dir;
    int m_nextPort = 0;
};

// A drag of device or channel rows of a per-page model.
inline std::unique_ptr<QMimeData> DragOf(CMyDeviceListModeModel& model, const QList<QPair<int, int>>& rows)
{
    QModelIndexList indexes;
    for (const auto& r : rows) {
        QStandardItem* dev = model.FindDeviceItem(r.first, 0);
        if (!dev)
            continue;
        indexes << (r.second < 0 ? dev->index() : dev->child(r.second)->index());
    }
    return std::unique_ptr<QMimeData>(model.mimeData(indexes));
}

} // namespace TVWallTest
