// Any bytes through the text conversions: no crash, no read past the input.
#include "core/Conversion.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char*>(data), int(size));
    // Walk the input as the code-page conversion does.
    size_t pos = 0;
    while (pos < size) {
        uint16_t code = 0;
        const int n = Utf8DecodeChar(code, data + pos, size - pos);
        if (n == -1)
            abort();
        pos += (n == 8) ? 1 : size_t(n);
    }
    Utf8ToAnsi(bytes, CodePage::Gbk);
    std::vector<char> out(64);
    Utf8ToAnsi(bytes, out.data(), out.size(), CodePage::Gbk);
    const QString text = QString::fromUtf8(bytes);
    ParseRgbColor(text);
    RgbStyleText(text);
    int a = 0, b = 0, c = 0, d = 0;
    ParseFourInts(text, a, b, c, d);
    QString l, r;
    SplitAtColon(text, l, r);
    return 0;
}
