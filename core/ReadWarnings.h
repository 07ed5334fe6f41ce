#pragma once
// The warnings of a stored-file reader, said once per file and cause. A file
// that is read again and again (a setting looked up every second, a plan
// read at every change) says what is wrong with it once; a cause is said
// again only after a read that no longer found it (the file read whole, or
// wrong in another way, in between). Each reader keeps its own record, so
// that readers with other rules never count a file whole for one another.
//
// Files are named by their absolute clean path ("bin/../User/Config.ini" and
// "User/Config.ini" are one file). Thread-safe.

#include <QString>
#include <QStringList>

#include <map>
#include <mutex>
#include <set>

class CReadWarnings
{
public:
    // This read of the file found these causes: those to be said now, in
    // their order (the ones not said since they were last found).
    QStringList Found(const QString& file, const QStringList& causes);
    // This read found one cause: true when it is to be said now.
    bool Found(const QString& file, const QString& cause) { return !Found(file, QStringList{cause}).isEmpty(); }
    // The file was read whole: each cause is said again when it comes back.
    void Whole(const QString& file) { Found(file, QStringList()); }

private:
    std::mutex m_mutex;
    std::map<QString, std::set<QString>> m_said;
};
