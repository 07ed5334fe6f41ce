#pragma once
// Loading of shared libraries at run time: by file path with the folder rule,
// functions looked up by name or by ordinal number.
//
// Folder rule: while a library loads, its load folder is the process's current
// directory; afterwards the given return folder (normally the program's folder)
// is made current, not whatever was current before. Libraries that need
// companions beside them carry the run path $ORIGIN, so the companions are found
// in the library's own folder.
//
// Ordinals: a library bound by ordinal exports
//     extern "C" void* <Lib>_Ordinal(int ordinal);
// returning the function of that ordinal, or null for an ordinal it does not
// have. <Lib> is the library's base name without a leading "lib" and without
// suffixes ("SDK/Corvid/libCorvid.so" gives Corvid_Ordinal); SetOrdinalPrefix
// names another prefix.
//
// A library stays loaded when its CDynLibrary object is destroyed (the program
// never unloads its adapters and players); Unload unloads it explicitly.

#include <QString>

class CDynLibrary
{
public:
    CDynLibrary() = default;
    ~CDynLibrary() = default;
    CDynLibrary(const CDynLibrary&) = delete;
    CDynLibrary& operator=(const CDynLibrary&) = delete;

    // Loads the library at path (made absolute against the current directory
    // first). When loadFolder is not empty it is current during the load and
    // returnFolder (when not empty) is made current afterwards, also on failure.
    // Returns true on success; ErrorString tells why not.
    bool Load(const QString& path, const QString& loadFolder = QString(),
              const QString& returnFolder = QString());
    bool IsLoaded() const { return m_handle != nullptr; }

    // The exported symbol of that name, or null (also when not loaded).
    void* Symbol(const char* name) const;
    template <class F>
    F SymbolAs(const char* name) const { return reinterpret_cast<F>(Symbol(name)); }

    // The function of that ordinal through <Lib>_Ordinal, or null when the
    // library has no ordinal export or not that ordinal.
    void* Ordinal(int ordinal) const;
    template <class F>
    F OrdinalAs(int ordinal) const { return reinterpret_cast<F>(Ordinal(ordinal)); }

    void SetOrdinalPrefix(const QString& prefix) { m_ordinalPrefix = prefix; }
    QString OrdinalPrefix() const;

    bool Unload();

    QString FilePath() const { return m_path; }
    QString ErrorString() const { return m_error; }

    // The prefix of <Lib>_Ordinal for a library file name.
    static QString OrdinalPrefixOf(const QString& path);

private:
    void* m_handle = nullptr;
    QString m_path;
    QString m_error;
    QString m_ordinalPrefix;
};
