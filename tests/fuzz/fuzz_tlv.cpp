// The card's replies as the TLV parser reads them: every element the card layers look for,
// and a walk through nested elements, reading each value the parser hands out.
#include "TLV.h"

#include <cstddef>
#include <cstdint>

namespace {
const quint32 TAGS[] = {0x62, 0x6F, 0x70, 0x80, 0x81, 0x83, 0x8A, 0x9B, 0xA0, 0xA1, 0xA5,
                        0x5F20, 0x5F2C, 0xDF21, 0xDF2F, 0xBF8101, 0xBF8102, 0xBF8105, 0x7F49};

unsigned sum = 0;

void use(const TLV &t)
{
    for(quint32 i = 0; i < t.length; ++i)
        sum += t.data[i];
}

void walk(const TLV &t, int depth)
{
    if(!t)
        return;
    use(t);
    if(depth == 0)
        return;
    for(quint32 tag: TAGS)
        walk(t.find(tag), depth - 1);
}
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    walk(TLV(data, qint64(size)), 4);
    walk(TLV(QByteArray(reinterpret_cast<const char *>(data), int(size))), 1);
    return 0;
}
