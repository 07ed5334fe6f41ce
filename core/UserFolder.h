#pragma once
// Where a user's files live: the "User" folder beside the program folder
// holds one folder per user. A user name becomes a folder name, so it must be
// letters and digits only; folders are matched without regard to case, so the
// administrator's folder is found however its name was typed.

#include <QString>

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

} // namespace UserFolder
