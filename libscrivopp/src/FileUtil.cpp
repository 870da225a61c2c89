/*
 * Wraps POSIX calls for size-limited reading, atomic replacement of files and small path queries.
 * Writing goes through a temporary file beside the target: createTempNextTo makes it,
 * writeStreamAtomic fills it, and commitTemp sets its mode, syncs it and renames it over the
 * target. As the rename comes last, the path shows either the old or the new content. Failed
 * writes throw, while readFile, listDir and ageSeconds report failure through their return value.
 */
#include "FileUtil.h"

#include <scrivo/Exception.h>

#include <cerrno>
#include <ctime>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace scrivo {
namespace file {

bool readFile(const std::string &path, std::vector<unsigned char> &data, size_t maxSize)
{
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if(fd < 0)
        return false;
    struct stat st {};
    // Tested on the open descriptor, so the checks apply to the very file that is read even if the
    // path is replaced meanwhile.
    if(fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || size_t(st.st_size) > maxSize)
    {
        ::close(fd);
        return false;
    }
    data.clear();
    data.reserve(size_t(st.st_size));
    unsigned char buf[65536];
    for(;;)
    {
        ssize_t n = ::read(fd, buf, sizeof(buf));
        if(n < 0 && errno == EINTR)
            continue;
        if(n < 0)
        {
            ::close(fd);
            return false;
        }
        if(n == 0)
            break;
        // The file may grow after fstat, so the limit is applied again before each block is added.
        if(data.size() + size_t(n) > maxSize)
        {
            ::close(fd);
            return false;
        }
        data.insert(data.end(), buf, buf + n);
    }
    ::close(fd);
    return true;
}

std::vector<unsigned char> readFileOrThrow(const std::string &path, size_t maxSize)
{
    std::vector<unsigned char> data;
    if(!readFile(path, data, maxSize))
        THROW_SCRIVO(Exception::General, "Failed to read file " + path);
    return data;
}

std::string dirName(const std::string &path)
{
    size_t pos = path.find_last_of('/');
    if(pos == std::string::npos)
        return ".";
    // For "/etc" the slash is at 0, and an empty substring would not name the root.
    if(pos == 0)
        return "/";
    return path.substr(0, pos);
}

std::string baseName(const std::string &path)
{
    size_t pos = path.find_last_of('/');
    return pos == std::string::npos ? path : path.substr(pos + 1);
}

bool fileExists(const std::string &path)
{
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0;
}

void makePath(const std::string &path, unsigned mode)
{
    if(path.empty() || fileExists(path))
        return;
    // The recursion ends because dirName reaches a fixed point: "a/b" gives "a", then ".", and "/"
    // gives itself.
    std::string parent = dirName(path);
    if(parent != path)
        makePath(parent, mode);
    // EEXIST is accepted because another process may create the folder between the check above and
    // this call.
    if(::mkdir(path.c_str(), mode) != 0 && errno != EEXIST)
        THROW_SCRIVO(Exception::General, "Failed to create folder " + path + ": " + std::strerror(errno));
}

std::string createTempNextTo(const std::string &path)
{
    std::string temp = path + ".XXXXXX";
    // mkstemp replaces the six X in place, so temp holds the real name afterwards.
    int fd = ::mkstemp(temp.data());
    if(fd < 0)
        THROW_SCRIVO(Exception::General, "Failed to create a temporary file next to " + path + ": " + std::strerror(errno));
    ::close(fd);
    return temp;
}

void commitTemp(const std::string &temp, const std::string &path, unsigned mode)
{
    int fd = ::open(temp.c_str(), O_RDONLY | O_CLOEXEC);
    // The data is synced before the rename, so that after a crash the new name does not stand for
    // content that never reached the disk.
    bool ok = fd >= 0 && ::fchmod(fd, mode) == 0 && ::fsync(fd) == 0;
    if(fd >= 0)
        ::close(fd);
    if(!ok || ::rename(temp.c_str(), path.c_str()) != 0)
    {
        // Kept before unlink, which may set errno itself.
        int err = errno;
        ::unlink(temp.c_str());
        THROW_SCRIVO(Exception::General, "Failed to replace " + path + ": " + std::strerror(err));
    }
}

void writeStreamAtomic(const std::string &path, unsigned mode, const std::function<void(const Writer &)> &produce)
{
    std::string temp = createTempNextTo(path);
    int fd = ::open(temp.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
    int err = errno;
    auto writeAll = [&](const unsigned char *data, size_t size) {
        while(size)
        {
            // write may take fewer bytes than asked, so the loop moves on by n until nothing is
            // left.
            ssize_t n = ::write(fd, data, size);
            if(n < 0 && errno == EINTR)
                continue;
            if(n <= 0)
                THROW_SCRIVO(Exception::General, "Failed to write " + path + ": " + std::strerror(n < 0 ? errno : ENOSPC));
            data += n;
            size -= size_t(n);
        }
    };
    try {
        if(fd < 0)
            THROW_SCRIVO(Exception::General, "Failed to write " + path + ": " + std::strerror(err));
        produce(writeAll);
        // A delayed write error may show up only at close, so its result counts. fd is cleared
        // before the throw, or the handler below would close it a second time.
        int rc = ::close(fd);
        fd = -1;
        if(rc != 0)
            THROW_SCRIVO(Exception::General, "Failed to write " + path + ": " + std::strerror(errno));
    } catch(...) {
        if(fd >= 0)
            ::close(fd);
        ::unlink(temp.c_str());
        // An exception from produce also lands here and goes on unchanged once the temporary file
        // is removed.
        throw;
    }
    commitTemp(temp, path, mode);
}

void writeFileAtomic(const std::string &path, const std::vector<unsigned char> &data, unsigned mode)
{
    writeStreamAtomic(path, mode, [&data](const Writer &write) { write(data.data(), data.size()); });
}

std::vector<std::string> listDir(const std::string &path)
{
    std::vector<std::string> result;
    DIR *dir = ::opendir(path.c_str());
    // A folder that cannot be opened looks the same to the caller as an empty one.
    if(!dir)
        return result;
    while(dirent *entry = ::readdir(dir))
    {
        std::string name = entry->d_name;
        if(name != "." && name != "..")
            result.push_back(name);
    }
    ::closedir(dir);
    return result;
}

long long ageSeconds(const std::string &path)
{
    struct stat st {};
    if(::stat(path.c_str(), &st) != 0)
        return -1;
    return (long long)(std::time(nullptr) - st.st_mtime);
}

void touch(const std::string &path)
{
    ::utimensat(AT_FDCWD, path.c_str(), nullptr, 0);
}

} // namespace file
} // namespace scrivo
