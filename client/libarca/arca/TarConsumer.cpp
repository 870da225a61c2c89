/*
 * Writes files as a tar stream into another consumer, each as a header block, its data and zero
 * padding to a multiple of 512 bytes. The caller opens an entry, writes exactly the announced
 * size, and then opens the next one or closes the archive. _entrySize and _written track the
 * current entry, whose padding is written by the following open or close. A name or size that does
 * not suit the plain header is first announced in a PAX entry.
 */
#include <arca/TarConsumer.h>

#include <arca/Logger.h>

#include <array>
#include <cstring>

namespace libarca {

namespace {

constexpr size_t blockSize = 512;
constexpr int64_t maxPlainSize = 0x1FFFFF; // larger sizes also get a PAX "size" record
const std::array<uint8_t, blockSize> zeroBlock{};

// Fills backwards from index last and pads with zeros: 1000 with last 134 and 11 digits puts
// "00000001750" into bytes 124 to 134.
void writeOctal(uint8_t *block, size_t last, size_t digits, uint64_t value)
{
    for (size_t i = 0; i < digits; ++i) {
        block[last - i] = uint8_t('0' + (value & 7));
        value >>= 3;
    }
}

} // namespace

TarConsumer::TarConsumer(DataConsumer *dst, bool take_ownership)
    : _dst(dst), _owns(take_ownership)
{
}

TarConsumer::~TarConsumer()
{
    if (_owns)
        delete _dst;
}

std::string TarConsumer::paxRecord(const std::string &key, const std::string &value)
{
    std::string body = " " + key + "=" + value + "\n";
    size_t length = body.size() + 2;
    // The length counts its own digits. For a path of 100 characters body has 107 bytes; the
    // search starts at 109, finds 3 + 107 = 110 and stops there.
    while (std::to_string(length).size() + body.size() != length)
        ++length;
    return std::to_string(length) + body;
}

int64_t TarConsumer::writeHeader(const std::string &name, int64_t size, char typeflag)
{
    std::array<uint8_t, blockSize> block{};
    block[156] = uint8_t(typeflag);
    std::memset(block.data() + 148, ' ', 8);
    std::memcpy(block.data(), name.data(), std::min<size_t>(name.size(), 100));
    std::memset(block.data() + 124, ' ', 12);
    writeOctal(block.data(), 134, 11, uint64_t(size));
    // The sum counts the checksum field as eight spaces, so it is taken before the seven digits
    // are written there.
    unsigned sum = 0;
    for (uint8_t b : block)
        sum += b;
    std::memset(block.data() + 148, ' ', 8);
    writeOctal(block.data(), 154, 7, sum);
    int64_t result = _dst->write(block.data(), blockSize);
    if (result == int64_t(blockSize))
        return OK;
    return result < 0 ? result : OUTPUT_ERROR;
}

int64_t TarConsumer::writePadding(uint64_t length)
{
    // zeroBlock is a single block, so length must not exceed 512.
    if (length == 0)
        return OK;
    int64_t result = _dst->write(zeroBlock.data(), length);
    if (result == int64_t(length))
        return OK;
    return result < 0 ? result : OUTPUT_ERROR;
}

int64_t TarConsumer::open(const std::string &name, int64_t size)
{
    if (_entrySize >= 0 && _written < _entrySize)
        return WORKFLOW_ERROR;
    // An entry of unknown length cannot be described by a header block.
    if (size < 0)
        return WRONG_ARGUMENTS;
    if (_written > 0) {
        // Fills up the last block of the previous entry: 700 bytes need 324 more, 512 bytes need
        // none.
        if (int64_t result = writePadding(blockSize - 1 - ((_written + blockSize - 1) % blockSize)))
            return result;
    }
    _entrySize = size;
    _written = 0;

    bool needPath = name.size() >= 100;
    for (char c : name) {
        // Bytes above 127 are negative as signed char, so this catches non-ASCII names together
        // with control characters.
        if (static_cast<signed char>(c) <= 31) {
            needPath = true;
            break;
        }
    }
    bool needSize = size > maxPlainSize;
    if (!needPath && !needSize)
        return writeHeader(name, size, '0');

    ARCA_DEBUG("Writing Pax header: name {} size {}", name, size);
    std::string records;
    if (needPath)
        records += paxRecord("path", name);
    if (needSize)
        records += paxRecord("size", std::to_string(size));

    std::string paxName;
    size_t slash = name.rfind('/');
    if (slash != std::string::npos)
        paxName = name.substr(0, slash) + "/PaxHeaders.X/" + name.substr(slash + 1);
    else
        paxName = "./PaxHeaders.X/" + name;
    ARCA_DEBUG("Pax path: {}", paxName);

    if (int64_t result = writeHeader(paxName, int64_t(records.size()), 'x'))
        return result;
    int64_t result = _dst->write(reinterpret_cast<const uint8_t *>(records.data()), records.size());
    if (result != int64_t(records.size()))
        return result < 0 ? result : OUTPUT_ERROR;
    if (int64_t result = writePadding(blockSize - 1 - ((records.size() + blockSize - 1) % blockSize)))
        return result;
    // The name field is cut at 100 bytes; the full path stands in the PAX record before it.
    return writeHeader(name, size, '0');
}

int64_t TarConsumer::write(const uint8_t *src, size_t size)
{
    if (_entrySize >= 0 && uint64_t(_written) + size > uint64_t(_entrySize))
        return WORKFLOW_ERROR;
    _written += int64_t(size);
    return _dst->write(src, size);
}

int64_t TarConsumer::close()
{
    if (_entrySize >= 0 && _written < _entrySize) {
        if (_owns) {
            if (int64_t result = _dst->close())
                return result;
        }
        // The promised data is missing, so no end marker is written, though an owned destination
        // has been closed.
        return DATA_FORMAT_ERROR;
    }
    if (_written > 0) {
        if (int64_t result = writePadding(blockSize - 1 - ((_written + blockSize - 1) % blockSize)))
            return result;
    }
    // Two zero blocks mark the end of a tar archive.
    if (int64_t result = writePadding(blockSize))
        return result;
    if (int64_t result = writePadding(blockSize))
        return result;
    if (_owns)
        return _dst->close();
    return OK;
}

bool TarConsumer::isError()
{
    return _dst->isError();
}

} // namespace libarca
