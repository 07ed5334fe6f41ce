/*
 * Answers text lookups either from a replaceable function or, while none is set, from the
 * CInitLanguage service. The function sits behind a mutex-guarded shared pointer that both Tr
 * overloads copy for each lookup.
 */
#include "core/Tr.h"

#include "core/InitLanguage.h"
#include "core/KeyFile.h"

#include <memory>
#include <mutex>

namespace {

std::mutex g_lookupMutex;
std::shared_ptr<const TextLookup> g_lookup;

// Returning a copy lets the caller run the function outside the lock, and keeps it alive if
// SetTextLookup replaces it meanwhile.
std::shared_ptr<const TextLookup> Lookup()
{
    std::lock_guard<std::mutex> lock(g_lookupMutex);
    return g_lookup;
}

} // namespace

void SetTextLookup(TextLookup lookup)
{
    std::shared_ptr<const TextLookup> next;
    if (lookup)
        next = std::make_shared<const TextLookup>(std::move(lookup));
    std::lock_guard<std::mutex> lock(g_lookupMutex);
    g_lookup = std::move(next);
}

bool UseBuiltInTexts(const QString& path)
{
    auto texts = std::make_shared<const CKeyFile>(path);
    if (texts->Count() == 0)
        return false;
    // The lambda shares ownership of the key file, which therefore lives as long as this lookup
    // does.
    SetTextLookup([texts](const char* key) {
        const QString text = texts->Get(QStringLiteral("String/") + QString::fromUtf8(key));
        return text.isEmpty() ? QString::fromUtf8(key) : text;
    });
    return true;
}

QString Tr(const QString& key)
{
    if (key.isEmpty())
        return QString();
    if (const std::shared_ptr<const TextLookup> lookup = Lookup())
        return (*lookup)(key.toUtf8().constData());
    return CInitLanguage::Instance()->GetString(key);
}

QString Tr(const char* key)
{
    if (!key || !*key)
        return QString();
    if (const std::shared_ptr<const TextLookup> lookup = Lookup())
        return (*lookup)(key);
    return CInitLanguage::Instance()->GetString(QString::fromUtf8(key));
}
