/*
 * Keeps one dlopen handle per object and answers lookups from it. A successful load fills the
 * handle; a lookup by ordinal is itself a lookup by name, of a table function that is then called
 * with the number. After a failed load the handle stays null, so lookups give null while the path
 * and error text remain readable.
 */
#include "platform/DynLibrary.h"

#include "platform/DebugOutput.h"

#include <QDir>
#include <QFileInfo>

#include <dlfcn.h>
#include <mutex>

namespace {

// The current directory belongs to the whole process: loads that change it are
// serialised.
std::mutex& LoadMutex()
{
    static std::mutex m;
    return m;
}

} // namespace

bool CDynLibrary::Load(const QString& path, const QString& loadFolder, const QString& returnFolder)
{
    if (m_handle) {
        m_error = QStringLiteral("already loaded");
        return false;
    }
    // Made absolute before the current directory changes, otherwise a relative path would be
    // looked for under loadFolder.
    m_path = QFileInfo(path).absoluteFilePath();
    m_error.clear();

    std::lock_guard<std::mutex> lock(LoadMutex());
    if (!loadFolder.isEmpty()) {
        if (!QDir::setCurrent(loadFolder))
            DebugPrint("Directory %s cannot be made current", qUtf8Printable(loadFolder));
        DebugPrint("Directory %s", qUtf8Printable(loadFolder));
    }
    DebugPrint("FilePath %s", qUtf8Printable(m_path));

    // Clears any older error text, so that what dlerror returns after a failed dlopen belongs to
    // this load.
    dlerror();
    m_handle = dlopen(QFile::encodeName(m_path).constData(), RTLD_NOW | RTLD_LOCAL);
    if (!m_handle) {
        const char* err = dlerror();
        m_error = QString::fromLocal8Bit(err ? err : "unknown error");
    }
    if (!loadFolder.isEmpty() && !returnFolder.isEmpty())
        QDir::setCurrent(returnFolder);
    return m_handle != nullptr;
}

void* CDynLibrary::Symbol(const char* name) const
{
    if (!m_handle || !name)
        return nullptr;
    return dlsym(m_handle, name);
}

QString CDynLibrary::OrdinalPrefixOf(const QString& path)
{
    QString base = QFileInfo(path).fileName();
    // Cutting at the first dot drops all suffixes: libCorvid.so.1 becomes libCorvid, then Corvid.
    // A file called lib.so keeps lib, because the size test stops the prefix from becoming empty.
    const int dot = base.indexOf(QLatin1Char('.'));
    if (dot >= 0)
        base.truncate(dot);
    if (base.startsWith(QLatin1String("lib")) && base.size() > 3)
        base.remove(0, 3);
    return base;
}

QString CDynLibrary::OrdinalPrefix() const
{
    return m_ordinalPrefix.isEmpty() ? OrdinalPrefixOf(m_path) : m_ordinalPrefix;
}

void* CDynLibrary::Ordinal(int ordinal) const
{
    typedef void* (*OrdinalFunc)(int);
    const QByteArray name = (OrdinalPrefix() + QLatin1String("_Ordinal")).toLatin1();
    OrdinalFunc table = SymbolAs<OrdinalFunc>(name.constData());
    if (!table)
        return nullptr;
    return table(ordinal);
}

bool CDynLibrary::Unload()
{
    if (!m_handle)
        return false;
    const bool ok = dlclose(m_handle) == 0;
    // Cleared even when dlclose reports failure, so Load can be used again afterwards.
    m_handle = nullptr;
    return ok;
}
