#include "platform/CodePage.h"

#include <QTextCodec>

namespace {

// Codecs are looked up once; a codec object is immutable and its conversions
// keep their state in the per-call state object, so sharing is safe.
QTextCodec* GbkCodec()
{
    static QTextCodec* const codec = QTextCodec::codecForName("GBK");
    return codec;
}

} // namespace

QByteArray ToCodePage(const QString& text, CodePage page)
{
    if (page == CodePage::Gbk) {
        if (QTextCodec* codec = GbkCodec()) {
            QTextCodec::ConverterState state;   // default flags: replace what cannot be held
            return codec->fromUnicode(text.constData(), text.size(), &state);
        }
    }
    return text.toUtf8();
}

QString FromCodePage(const QByteArray& bytes, CodePage page)
{
    if (page == CodePage::Gbk) {
        if (QTextCodec* codec = GbkCodec()) {
            QTextCodec::ConverterState state;
            return codec->toUnicode(bytes.constData(), bytes.size(), &state);
        }
    }
    return QString::fromUtf8(bytes);
}
