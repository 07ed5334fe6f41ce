#pragma once
// Where a user's files live: the "User" folder beside the program folder
// holds one folder per user. A user name becomes a folder name, so it must be
// letters and digits only; folders are matched without regard to case, so the
// administrator's folder is found however its name was typed.

#include <QString>

#include <functional>
#include <vector>

namespace UserFolder {

// True for a non-empty name of ASCII letters and digits only.
bool IsValidUserName(const QString& name);

// The absolute path of "../User" seen from the program folder.
QString UserRoot();

// The folder of the user below `root`: the folder of exactly that name when it
// exists, else the one folder whose name matches without regard to case, else
// `root` + "/" + name (not created). Empty for an invalid name.
QString Resolve(const QString& root, const QString& typedName);

// The administrator's folder ("admin", any case) below `root`; empty when
// there is none.
QString FindAdminFolder(const QString& root);

// A path as the file system resolves it: absolute, its links and ".." taken
// as far as the path exists, the rest cleaned. Empty for an empty path.
QString ResolvedPath(const QString& path);

// Whose folder a path lies in, seen by one user: the rule of every place that
// sets a folder for the user's files or removes such files. Every folder
// directly in the "User" folder is a user's folder (its name matched without
// regard to case); a folder outside all of them that another user's
// "Config.ini" names as a storage folder ("Storage/PicturePath",
// "Storage/HandleRecordPath", "Storage/RemoteRecordPath",
// "Storage/BackupRecordPath") is that user's too once the record index holds
// files in it. A path in the own user's folder is the own; one in no user's
// folder is nobody's. Paths are compared as resolved (links, "..").
//
// The other users' settings are read when the object is made; make one for a
// decision, not for a session. Not thread-safe; any thread.
class OtherUsersFolders
{
public:
    // Whether the record index holds files in (or below) a folder.
    using HoldsFiles = std::function<bool(const QString& folder)>;

    // `ownFolder` the user's own folder; the "User" folder is the one that
    // holds it, or `root` when no own folder is known (then every user's
    // folder is another's; neither known: no path is another user's).
    explicit OtherUsersFolders(const QString& ownFolder, HoldsFiles holdsFiles = HoldsFiles(),
                               const QString& root = QString());

    struct Owner {
        QString user;     // the other user (its folder's name); empty: none
        QString folder;   // that user's folder the path lies in
        bool IsOther() const { return !user.isEmpty(); }
    };
    // The other user whose folder the path lies in (the folder itself or
    // anything below it).
    Owner Of(const QString& path) const;

private:
    struct Shared {
        QString user;
        QString folder;         // resolved
        QString named;          // as the settings name it, cleaned
        mutable int holds = -1; // whether the index holds files in it; -1 not asked yet
    };
    QString m_root;             // resolved
    QString m_ownName;
    std::vector<Shared> m_shared;
    HoldsFiles m_holdsFiles;
};

} // namespace UserFolder
