/*
 * Streams bytes into a temporary file in the target's directory and renames it over the target
 * once close() succeeds. The descriptor and the failed and committed flags carry the state between
 * calls: after a failure both write() and close() refuse. The destructor discards anything not
 * committed, so the owner must call close() to keep the output.
 */
#include "AtomicFileConsumer.h"

#include <arca/Logger.h>

#include <openssl/rand.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace libarca {

namespace {

// With the dots, the random suffix and ".part", a cut name takes at most 1 + 200 + 1 + 8 + 5 = 215
// bytes.
constexpr size_t maxBaseInTempName = 200;

std::string randomSuffix()
{
    static const char alphabet[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    unsigned char raw[8] = {};
    if (RAND_bytes(raw, sizeof(raw)) != 1) {
        for (size_t i = 0; i < sizeof(raw); ++i)
            raw[i] = static_cast<unsigned char>(std::rand());
    }
    std::string s;
    for (unsigned char c : raw)
        s.push_back(alphabet[c % (sizeof(alphabet) - 1)]);
    return s;
}

} // namespace

AtomicFileConsumer::AtomicFileConsumer(const std::string &p)
    : path(p)
{
    if (path.empty())
        return;
    // For "out/a.bin" dir is "out/" and base is "a.bin". The temporary file must share the
    // target's directory because rename() cannot cross file systems.
    std::string::size_type slash = path.rfind('/');
    std::string dir = slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
    std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
    // The temporary name must fit where the target's name fits (255 bytes).
    if (base.size() > maxBaseInTempName)
        base.resize(maxBaseInTempName);
    // O_EXCL refuses a name that exists, so a collision draws another suffix, up to 16 times;
    // other errors end the loop at once.
    for (int attempt = 0; attempt < 16 && fd < 0; ++attempt) {
        tmpPath = dir + "." + base + "." + randomSuffix() + ".part";
        fd = ::open(tmpPath.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd < 0 && errno != EEXIST)
            break;
    }
    if (fd < 0) {
        LIBARCA_LOG(ERROR, "Cannot create {}: {}", tmpPath, std::strerror(errno));
        tmpPath.clear();
        failed = true;
    }
}

AtomicFileConsumer::~AtomicFileConsumer()
{
    if (fd >= 0)
        ::close(fd);
    if (!committed && !tmpPath.empty())
        ::unlink(tmpPath.c_str());
}

result_t AtomicFileConsumer::write(const uint8_t *src, size_t size)
{
    if (fd < 0 || failed)
        return OUTPUT_STREAM_ERROR;
    size_t done = 0;
    while (done < size) {
        // The system may accept fewer bytes than offered, so the loop continues from done.
        ssize_t n = ::write(fd, src + done, size - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            LIBARCA_LOG(ERROR, "Cannot write {}: {}", tmpPath, std::strerror(errno));
            failed = true;
            return OUTPUT_STREAM_ERROR;
        }
        done += size_t(n);
    }
    return result_t(size);
}

result_t AtomicFileConsumer::close()
{
    if (committed)
        return OK;
    if (fd < 0 || failed)
        return OUTPUT_STREAM_ERROR;
    // The data is flushed before the rename gives it the final name. fd is reset even on failure,
    // so the destructor cannot close the same descriptor number twice.
    int r = ::fsync(fd);
    int closed = ::close(fd);
    fd = -1;
    if (r != 0 || closed != 0) {
        LIBARCA_LOG(ERROR, "Cannot write {}: {}", tmpPath, std::strerror(errno));
        failed = true;
        return OUTPUT_STREAM_ERROR;
    }
    if (::rename(tmpPath.c_str(), path.c_str()) != 0) {
        LIBARCA_LOG(ERROR, "Cannot move {} to {}: {}", tmpPath, path, std::strerror(errno));
        failed = true;
        return OUTPUT_ERROR;
    }
    committed = true;
    return OK;
}

} // namespace libarca
