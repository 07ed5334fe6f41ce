/*
 * Looks up a UTF-8 language key through the shared CInitLanguage instance.
 */
#include "widgets/KitText.h"

#include "core/InitLanguage.h"

QString KitText(const char* key)
{
    return CInitLanguage::Instance()->GetString(QString::fromUtf8(key));
}
