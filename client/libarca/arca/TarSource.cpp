/*
 * Reads a tar stream as a sequence of regular files. next() skips what is left of the current
 * entry, works through headers, PAX records and GNU long names, passes over entries of other kinds
 * while counting some of them, and stops at the next regular file. read() then delivers that
 * file's bytes. _size, _position and _paddedSize describe the current entry and tie the two
 * together. A failure recorded by fail() stays in _error, and both methods return it from then on.
 */
#include <arca/TarSource.h>

#include <arca/Logger.h>

#include <algorithm>
#include <array>
#include <limits>

namespace libarca {

namespace {

constexpr size_t blockSize = 512;
constexpr int64_t maxPaxLength = 65536;
constexpr int64_t maxOtherEntry = 65536;
constexpr uint64_t maxFileSize = 0x200000000; // 8 GiB

// Every octal digit of the field, in order; other characters are skipped.
// Returns false when the value does not fit in 64 bits.
bool parseOctal(const uint8_t *field, size_t length, uint64_t &value)
{
    value = 0;
    for (size_t i = 0; i < length; ++i) {
        uint8_t c = field[i];
        if (c < '0' || c > '7')
            continue;
        // Above this limit the shift by three bits would push set bits out of the value.
        if (value > (std::numeric_limits<uint64_t>::max() >> 3))
            return false;
        value = (value << 3) | uint64_t(c - '0');
    }
    return true;
}

bool checksumMatches(const uint8_t *block)
{
    uint64_t stored = 0;
    if (!parseOctal(block + 148, 8, stored))
        return false;
    int64_t unsignedSum = 0;
    int64_t signedSum = 0;
    for (size_t i = 0; i < blockSize; ++i) {
        // The checksum was formed with its own field, bytes 148 to 155, counted as spaces, so the
        // same is done here. An all-zero block sums to 256 but stores 0, so it does not pass this
        // check and has to be recognized beforehand.
        uint8_t b = (i >= 148 && i < 156) ? uint8_t(' ') : block[i];
        unsignedSum += b;
        signedSum += static_cast<signed char>(b);
    }
    // Some old tar programs summed the bytes as signed characters. The two sums differ only when
    // the header holds bytes above 127, and either one is accepted.
    return int64_t(stored) == unsignedSum || int64_t(stored) == signedSum;
}

bool isZeroBlock(const uint8_t *block)
{
    return std::all_of(block, block + blockSize, [](uint8_t b) { return b == 0; });
}

// The size field, or -1 when it overflows or exceeds 8 GiB.
int64_t fileSizeField(const uint8_t *block)
{
    uint64_t value = 0;
    // Twelve octal digits reach just under 64 GiB, so the 8 GiB limit needs its own comparison.
    if (!parseOctal(block + 124, 12, value) || value > maxFileSize)
        return -1;
    return int64_t(value);
}

std::string field(const uint8_t *start, size_t length)
{
    // A field filled to its last byte has no NUL; find then returns the end of the field and the
    // whole length is taken.
    const uint8_t *end = std::find(start, start + length, uint8_t(0));
    return std::string(reinterpret_cast<const char *>(start), size_t(end - start));
}

// The entry's name; a POSIX ustar header ("ustar" NUL "00") may hold its leading part in the
// prefix field. GNU headers ("ustar  ") keep other data there.
std::string headerName(const uint8_t *block)
{
    std::string name = field(block, 100);
    static constexpr uint8_t posixMagic[8] = {'u', 's', 't', 'a', 'r', 0, '0', '0'};
    // The comparison covers magic and version together, which is what keeps GNU headers out.
    if (std::equal(posixMagic, posixMagic + 8, block + 257)) {
        std::string prefix = field(block + 345, 155);
        if (!prefix.empty())
            name = prefix + "/" + name;
    }
    return name;
}

bool isRegularFile(uint8_t typeflag)
{
    return typeflag == '0' || typeflag == 0;
}

// Entries that describe the entry after them, or the archive, rather than being one.
bool isExtension(uint8_t typeflag)
{
    return typeflag == 'x' || typeflag == 'g' || typeflag == 'L' || typeflag == 'K';
}

uint64_t padded(uint64_t size)
{
    // Rounds up to whole blocks: 0 stays 0, 1 gives 512, 512 stays 512 and 513 gives 1024.
    return (size + blockSize - 1) / blockSize * blockSize;
}

} // namespace

TarSource::TarSource(DataSource *src, bool take_ownership)
    : _src(src), _owns(take_ownership)
{
}

TarSource::~TarSource()
{
    if (_owns)
        delete _src;
}

// Records the code so that later calls of read() and next() return it, and hands it back for use
// in a return statement.
int64_t TarSource::fail(int32_t code)
{
    _error = code;
    return code;
}

// Reads one whole block, also from sources that deliver less than asked per call.
int64_t TarSource::readBlock(uint8_t *block)
{
    return _src->readFully(block, blockSize);
}

int64_t TarSource::read(uint8_t *dst, size_t size)
{
    if (_error)
        return _error;
    if (size == 0)
        return 0;
    int64_t n = 0;
    // A _size of -1 turns into the largest unsigned value, so an entry of unknown size is read
    // until the source has no more data.
    if (uint64_t(_position) < uint64_t(_size)) {
        uint64_t left = uint64_t(_size) - uint64_t(_position);
        n = _src->read(dst, size_t(std::min<uint64_t>(size, left)));
        if (n < 0)
            return n;
        if (n > 0) {
            _position += n;
            return n;
        }
        // The archive ends inside the file's data.
        if (_size >= 0) {
            ARCA_ERROR("Tar entry cut short after {} of {} bytes", _position, _size);
            return fail(DATA_FORMAT_ERROR);
        }
    }
    // Reached when all bytes of the entry are delivered, or when the source ends in an entry of
    // unknown size. The end is only noticed by the read after the last byte.
    _end = true;
    return 0;
}

bool TarSource::isError()
{
    return _error != 0;
}

bool TarSource::isEof()
{
    return _end;
}

int64_t TarSource::fileCount()
{
    return NOT_IMPLEMENTED;
}

// Parses records of the form "12 path=abc": the number counts itself, the blank, the pair and the
// line break. Only path and size are used, other keys are checked for form and dropped, and a
// repeated key overwrites the earlier value. Outputs not named in the text keep what the caller
// put there.
int64_t TarSource::parsePax(const std::string &text, std::string &path, int64_t &size, bool &hasSize)
{
    size_t pos = 0;
    while (pos < text.size()) {
        size_t eol = text.find('\n', pos);
        bool hasNewline = eol != std::string::npos;
        if (!hasNewline)
            eol = text.size();
        std::string line = text.substr(pos, eol - pos);
        pos = hasNewline ? eol + 1 : eol;
        if (line.empty())
            break;
        size_t blank = line.find(' ');
        if (blank == std::string::npos || blank == 0)
            return DATA_FORMAT_ERROR;
        size_t eq = line.find('=', blank + 1);
        if (eq == std::string::npos)
            return DATA_FORMAT_ERROR;
        uint64_t declared = 0;
        for (size_t i = 0; i < blank; ++i) {
            char c = line[i];
            if (c < '0' || c > '9')
                return DATA_FORMAT_ERROR;
            declared = declared * 10 + uint64_t(c - '0');
            // Checked after every digit, so declared cannot overflow however long the number is.
            if (declared > std::numeric_limits<uint32_t>::max())
                return DATA_FORMAT_ERROR;
        }
        // The line was cut before its line break, hence the 1: "12 path=abc" has 11 characters and
        // declares 12.
        if (declared != line.size() + 1)
            return DATA_FORMAT_ERROR;
        std::string key = line.substr(blank + 1, eq - blank - 1);
        std::string value = line.substr(eq + 1);
        ARCA_DEBUG("PAX {} : {}", key, value);
        if (key == "path") {
            path = value;
        } else if (key == "size") {
            // Eleven digits fit easily into 64 bits, so the loop below needs no overflow check;
            // the 8 GiB limit is applied to the finished value.
            if (value.empty() || value.size() > 11)
                return DATA_FORMAT_ERROR;
            uint64_t v = 0;
            for (char c : value) {
                if (c < '0' || c > '9')
                    return DATA_FORMAT_ERROR;
                v = v * 10 + uint64_t(c - '0');
            }
            if (v > maxFileSize)
                return DATA_FORMAT_ERROR;
            size = int64_t(v);
            hasSize = true;
        }
    }
    return OK;
}

// A size of 0 or more comes from a PAX record and takes precedence; a negative one means the
// length is read from the header's own size field.
int64_t TarSource::skipEntry(const uint8_t *block, int64_t size)
{
    uint64_t length = uint64_t(size);
    if (size < 0 && !parseOctal(block + 124, 12, length))
        return fail(DATA_FORMAT_ERROR);
    // Entries that are not regular files are expected to carry little data; more than 64 KiB
    // counts as a format error.
    if (length > uint64_t(maxOtherEntry))
        return fail(DATA_FORMAT_ERROR);
    _src->skip(padded(length));
    // Kinds that describe other entries or the archive, and folders, are left out of the counts.
    switch (block[156]) {
    case '5': // folder
    case 'D': // GNU folder listing
    case 'g': // PAX records for the whole archive
    case 'K': // GNU long link name
    case 'V': // volume label
        break;
    case '1':
        ++_skipped.hardLinks;
        break;
    case '2':
        ++_skipped.symbolicLinks;
        break;
    default:
        ++_skipped.other;
        break;
    }
    ARCA_DEBUG("Passed over entry typeflag {} name {}", char(block[156]), headerName(block));
    return OK;
}

int64_t TarSource::next(std::string &name, int64_t &size)
{
    if (_error)
        return _error;
    // The caller may leave a file unread or half read. For a file of 1000 bytes, padded to 1024,
    // of which 400 were read, 624 bytes are skipped and 600 of them are file data.
    if (_position < _paddedSize) {
        int64_t skipped = _src->skip(uint64_t(_paddedSize - _position));
        int64_t unread = _size - _position;
        _paddedSize = _size = _position = 0;
        if (skipped < 0)
            return fail(INPUT_STREAM_ERROR);
        // Only missing file data is an error; an archive that ends within the padding of its last
        // file passes.
        if (skipped < unread) {
            ARCA_ERROR("Tar entry cut short");
            return fail(DATA_FORMAT_ERROR);
        }
    }
    std::array<uint8_t, blockSize> block{};
    // A GNU long-name entry names the entry that follows it.
    std::string longName;
    bool hasLongName = false;
    while (true) {
        if (_src->isEof()) {
            // A long name with no entry after it means the archive was cut.
            if (hasLongName)
                return fail(DATA_FORMAT_ERROR);
            _end = true;
            return END_OF_STREAM;
        }
        if (readBlock(block.data()) != int64_t(blockSize))
            return fail(INPUT_STREAM_ERROR);
        // This test must come before the checksum test, which a zero block fails. The end marker
        // is taken as a pair, so another full block has to follow.
        if (isZeroBlock(block.data())) {
            ARCA_DEBUG("NULL header");
            std::array<uint8_t, blockSize> second{};
            if (readBlock(second.data()) != int64_t(blockSize))
                return fail(INPUT_STREAM_ERROR);
            ARCA_DEBUG("EOF");
            if (hasLongName)
                return fail(DATA_FORMAT_ERROR);
            _end = true;
            return END_OF_STREAM;
        }
        if (!checksumMatches(block.data()))
            return fail(DATA_FORMAT_ERROR);
        uint8_t typeflag = block[156];
        ARCA_DEBUG("Header typeflag {} name {} size {}", char(typeflag),
                  headerName(block.data()), fileSizeField(block.data()));

        std::string paxPath;
        int64_t paxSize = -1;
        bool hasPaxSize = false;
        if (typeflag == 'x') {
            uint64_t length = 0;
            // The limit is applied before the buffer is allocated, so a header cannot demand more
            // than 64 KiB of memory.
            if (!parseOctal(block.data() + 124, 12, length) || length > uint64_t(maxPaxLength))
                return fail(DATA_FORMAT_ERROR);
            std::string text(size_t(length), '\0');
            if (_src->readFully(reinterpret_cast<uint8_t *>(text.data()), size_t(length)) != int64_t(length))
                return fail(INPUT_STREAM_ERROR);
            _src->skip(padded(length) - length);
            if (int64_t result = parsePax(text, paxPath, paxSize, hasPaxSize))
                return fail(int32_t(result));
            // From here block holds the header of the described entry, which supplies name and
            // size where the records give none.
            if (readBlock(block.data()) != int64_t(blockSize))
                return fail(INPUT_STREAM_ERROR);
            // The records describe the entry that follows, whatever its kind.
            if (isZeroBlock(block.data()) || !checksumMatches(block.data()) || isExtension(block[156]))
                return fail(DATA_FORMAT_ERROR);
            if (!isRegularFile(block[156])) {
                if (int64_t result = skipEntry(block.data(), hasPaxSize ? paxSize : -1))
                    return result;
                // The long name applied to the entry just passed over and must not reach the next
                // file.
                hasLongName = false;
                longName.clear();
                continue;
            }
        } else if (typeflag == 'L') {
            uint64_t length = 0;
            if (!parseOctal(block.data() + 124, 12, length) || length == 0 || length > uint64_t(maxPaxLength))
                return fail(DATA_FORMAT_ERROR);
            std::string text(size_t(length), '\0');
            if (_src->readFully(reinterpret_cast<uint8_t *>(text.data()), size_t(length)) != int64_t(length) ||
                _src->skip(padded(length) - length) != int64_t(padded(length) - length))
                return fail(INPUT_STREAM_ERROR);
            // The stored name normally ends with a NUL, which is cut off here; without one the
            // whole text is the name.
            longName = text.substr(0, text.find('\0'));
            hasLongName = true;
            ARCA_DEBUG("GNU long name {}", longName);
            continue;
        } else if (!isRegularFile(typeflag)) {
            if (int64_t result = skipEntry(block.data(), -1))
                return result;
            // A long name belongs to the entry passed over.
            hasLongName = false;
            longName.clear();
            continue;
        }

        // A PAX path wins over a GNU long name, and both win over the name in the header.
        if (!paxPath.empty())
            name = paxPath;
        else if (hasLongName)
            name = longName;
        else
            name = headerName(block.data());
        size = hasPaxSize ? paxSize : fileSizeField(block.data());
        _size = size;
        _position = 0;
        _end = false;
        // With an unknown size there is no end to skip to, so 0 makes the following next()
        // continue where reading stopped.
        _paddedSize = size < 0 ? 0 : int64_t(padded(uint64_t(size)));
        return OK;
    }
}

} // namespace libarca
