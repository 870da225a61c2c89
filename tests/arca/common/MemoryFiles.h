/*
 * Provides in-memory ends for code that reads or writes a series of files. The source is a cursor
 * over a vector: next() moves to a file and read() then drains it in pieces. The consumer works
 * the other way, with open() starting an entry and write() filling the last one. Both keep their
 * state without locking.
 */
#pragma once

#include <arca/MultiDataConsumer.h>
#include <arca/MultiDataSource.h>

#include <algorithm>
#include <map>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

namespace arcatest {

struct MemFile {
    std::string name;
    std::vector<uint8_t> data;
    bool operator==(const MemFile &o) const { return name == o.name && data == o.data; }
};

// Readable form of a file in test failures.
inline void PrintTo(const MemFile &f, std::ostream *os)
{
    *os << "{" << f.name << ", " << f.data.size() << " bytes}";
}

// Hands out files held in memory. knownCount false makes fileCount unknown, reportSizes false
// reports -1 as every size, and declareSize gives one file a size that differs from its data.
class MemorySource : public libarca::MultiDataSource {
public:
    explicit MemorySource(std::vector<MemFile> files, bool knownCount = true, bool reportSizes = true)
        : files(std::move(files)), knownCount(knownCount), reportSizes(reportSizes)
    {
    }
    // A size set here wins over reportSizes but does not change the data: a 10-byte file declared
    // as 20 still yields 10 bytes from read().
    void declareSize(size_t idx, int64_t size) { sizes[idx] = size; }

    libarca::result_t fileCount() override
    {
        return knownCount ? libarca::result_t(files.size()) : libarca::NOT_IMPLEMENTED;
    }
    libarca::result_t next(std::string &name, int64_t &size) override
    {
        // With two files, the third call finds current at 1, and 1 + 1 >= 2 ends the series.
        // Parking current at the file count makes read() return 0 and isEof() true, and further
        // calls end the same way.
        if (current + 1 >= int64_t(files.size())) {
            current = int64_t(files.size());
            return libarca::END_OF_STREAM;
        }
        ++current;
        pos = 0;
        name = files[size_t(current)].name;
        auto it = sizes.find(size_t(current));
        if (it != sizes.end())
            size = it->second;
        else
            size = reportSizes ? int64_t(files[size_t(current)].data.size()) : -1;
        return libarca::OK;
    }
    libarca::result_t read(uint8_t *dst, size_t size) override
    {
        if (current < 0 || size_t(current) >= files.size())
            return 0;
        const std::vector<uint8_t> &d = files[size_t(current)].data;
        // Clamps to what is left: 10 bytes read with size 8 give 8, then 2, then 0.
        size_t n = std::min(size, d.size() - pos);
        std::copy(d.begin() + long(pos), d.begin() + long(pos + n), dst);
        pos += n;
        return libarca::result_t(n);
    }
    bool isError() override { return false; }
    bool isEof() override
    {
        return current < 0 || size_t(current) >= files.size() || pos >= files[size_t(current)].data.size();
    }

private:
    std::vector<MemFile> files;
    bool knownCount;
    bool reportSizes;
    std::map<size_t, int64_t> sizes;
    // Index of the open file; -1 until the first next(), so a read before it yields 0 bytes.
    int64_t current = -1;
    size_t pos = 0;
};

// Collects the files a reader delivers, with the sizes announced by open().
class CollectConsumer : public libarca::MultiDataConsumer {
public:
    libarca::result_t open(const std::string &name, int64_t size) override
    {
        files.push_back({name, {}});
        sizes.push_back(size);
        return libarca::OK;
    }
    using DataConsumer::write;
    libarca::result_t write(const uint8_t *src, size_t size) override
    {
        // Data needs an open() first, since there is no entry to append to before it.
        if (files.empty())
            return libarca::OUTPUT_ERROR;
        files.back().data.insert(files.back().data.end(), src, src + size);
        return libarca::result_t(size);
    }
    libarca::result_t close() override
    {
        ++closes;
        return libarca::OK;
    }
    bool isError() override { return false; }

    std::vector<MemFile> files;
    // Runs parallel to files: the same index gives the announced size, which may differ from the
    // bytes received.
    std::vector<int64_t> sizes;
    int closes = 0;
};

} // namespace arcatest
