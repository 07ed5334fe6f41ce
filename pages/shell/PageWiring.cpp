#include "pages/shell/PageWiring.h"


#include <QLabel>
#include <QMetaMethod>
#include <QMetaObject>
#include <QVBoxLayout>
#include <QWidget>
#include "core/Tr.h"

namespace PageWiring {

namespace {

int IndexOf(const QObject* object, const char* signature, bool signalOnly)
{
    if (!object)
        return -1;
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

void BuildPlaceholder(QWidget* page, const char* titleKey, const char* noteKey)
{
    auto* layout = new QVBoxLayout(page);
    layout->setContentsMargins(16, 12, 16, 12);
    auto* title = new QLabel(Tr(titleKey), page);
    title->setObjectName(QStringLiteral("PageTitle"));
    QFont font = title->font();
    font.setPointSizeF(font.pointSizeF() * 1.4);
    font.setBold(true);
    title->setFont(font);
    auto* note = new QLabel(Tr(noteKey), page);
    note->setObjectName(QStringLiteral("PageNote"));
    note->setWordWrap(true);
    layout->addWidget(title);
    layout->addWidget(note);
    layout->addStretch(1);
}

} // namespace PageWiring
