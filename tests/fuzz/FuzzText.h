#pragma once

// Texts a target builds from its input bytes.
#include <QtCore/QString>
#include <QtCore/QStringDecoder>

#include <string>

namespace fuzztext {

// UTF-8 as it stands: a byte order mark at the start is a character too.
inline QString fromUtf8(const char *data, qsizetype size)
{
    QStringDecoder decode(QStringConverter::Utf8, QStringConverter::Flag::ConvertInitialBom);
    return decode(QByteArrayView(data, size));
}

// The bytes as UTF-8, or as UTF-16 units (little-endian; an odd last byte is dropped).
inline QString text(const std::string &bytes, bool utf16)
{
    if(!utf16)
        return fromUtf8(bytes.data(), qsizetype(bytes.size()));
    QString s;
    for(size_t i = 0; i + 1 < bytes.size(); i += 2)
        s.append(QChar(char16_t(uchar(bytes[i]) | uchar(bytes[i + 1]) << 8)));
    return s;
}

} // namespace fuzztext
