/*
 * Converts between Windows-1252 bytes and Qt's UTF-16 one unit at a time: bytes 0x80 to 0x9F go
 * through kHigh, indexed by the byte minus 0x80, and every other byte equals its code point.
 */
#include "platform/Text8.h"

#include <QFile>
#include <QStringDecoder>

#include <algorithm>
#include <iterator>

namespace {
// 0x80 to 0x9F; the rest of the code page is Latin-1.
constexpr char16_t kHigh[32] = {0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
                                0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
                                0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};
}  // namespace

QString Text8ToUnicode(std::string_view text)
{
    QString out;
    out.reserve(qsizetype(text.size()));
    for (char ch : text) {
        const auto c = static_cast<unsigned char>(ch);
        out.append(c >= 0x80 && c < 0xA0 ? QChar(kHigh[c - 0x80]) : QChar(c));
    }
    return out;
}

std::string UnicodeToText8(const QString& text)
{
    std::string out;
    out.reserve(size_t(text.size()));
    for (QChar qc : text) {
        const char16_t c = qc.unicode();
        if (c < 0x80 || (c >= 0xA0 && c <= 0xFF)) {
            out.push_back(static_cast<char>(c));
            continue;
        }
        const auto* it = std::find(std::begin(kHigh), std::end(kHigh), c);
        out.push_back(it != std::end(kHigh) ? static_cast<char>(0x80 + (it - std::begin(kHigh))) : '?');
    }
    return out;
}

std::string LocalFileName(std::string_view text)
{
    // Pure ASCII is returned untouched.
    if (std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; }))
        return std::string(text);
    QStringDecoder utf8(QStringConverter::Utf8, QStringConverter::Flag::Stateless);
    const QString asUtf8 = utf8(QByteArrayView(text.data(), qsizetype(text.size())));
    // Example: "\xC3\xA9" decodes as UTF-8 to é, while a lone "\xE9" is invalid UTF-8 and is read
    // as Windows-1252, also é.
    return QFile::encodeName(utf8.hasError() ? Text8ToUnicode(text) : asUtf8).toStdString();
}
