/*
 * Looks signals and slots up by text at run time through Qt's meta-objects, so a missing member
 * gives false, not a failed connect. Both public functions go through IndexOf, where a null object
 * counts as lacking the member.
 */
#include "pages/shell/PageWiring.h"

#include <QMetaMethod>
#include <QMetaObject>
#include <QObject>

namespace PageWiring {

namespace {

int IndexOf(const QObject* object, const char* signature, bool signalOnly)
{
    if (!object)
        return -1;
    // The lookups below compare text exactly; normalising makes "f( const QString & )" match
    // "f(QString)".
    const QByteArray normalized = QMetaObject::normalizedSignature(signature);
    const QMetaObject* meta = object->metaObject();
    return signalOnly ? meta->indexOfSignal(normalized.constData()) : meta->indexOfMethod(normalized.constData());
}

} // namespace

bool Has(const QObject* object, const char* signature)
{
    return IndexOf(object, signature, false) >= 0;
}

bool Connect(QObject* sender, const char* signal, QObject* receiver, const char* member)
{
    const int s = IndexOf(sender, signal, true);
    const int r = IndexOf(receiver, member, false);
    if (s < 0 || r < 0)
        return false;
    return bool(QObject::connect(sender, sender->metaObject()->method(s), receiver, receiver->metaObject()->method(r)));
}

} // namespace PageWiring
