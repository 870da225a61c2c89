#pragma once

#include <arca/Configuration.h>
#include <arca/MultiDataConsumer.h>
#include <arca/MultiDataSource.h>
#include <arca/NetworkBackend.h>

#include <map>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

namespace v2test {

struct File {
    std::string name;
    std::vector<uint8_t> data;
    bool operator==(const File &o) const { return name == o.name && data == o.data; }
};

// Files in memory handed to a writer; a declared size may differ from the data.
class ListSource : public libarca::MultiDataSource {
public:
    explicit ListSource(std::vector<File> files) : files(std::move(files)) {}
    void declareSize(size_t idx, int64_t size) { sizes[idx] = size; }

    libarca::result_t read(uint8_t *dst, size_t size) override
    {
        if (current < 0 || size_t(current) >= files.size())
            return 0;
        const std::vector<uint8_t> &d = files[size_t(current)].data;
        size_t n = std::min(size, d.size() - pos);
        std::copy(d.begin() + long(pos), d.begin() + long(pos + n), dst);
        pos += n;
        return libarca::result_t(n);
    }
    bool isError() override { return false; }
    bool isEof() override { return current < 0 || size_t(current) >= files.size() || pos >= files[size_t(current)].data.size(); }
    libarca::result_t fileCount() override { return libarca::result_t(files.size()); }
    libarca::result_t next(std::string &name, int64_t &size) override
    {
        if (current + 1 >= int64_t(files.size())) {
            current = int64_t(files.size());
            return libarca::END_OF_STREAM;
        }
        ++current;
        pos = 0;
        name = files[size_t(current)].name;
        auto it = sizes.find(size_t(current));
        size = it != sizes.end() ? it->second : int64_t(files[size_t(current)].data.size());
        return libarca::OK;
    }

private:
    std::vector<File> files;
    std::map<size_t, int64_t> sizes;
    int64_t current = -1;
    size_t pos = 0;
};

// Collects the decrypted files in memory.
class CollectConsumer : public libarca::MultiDataConsumer {
public:
    using DataConsumer::write;
    libarca::result_t write(const uint8_t *src, size_t size) override
    {
        if (files.empty())
            return libarca::OUTPUT_ERROR;
        files.back().data.insert(files.back().data.end(), src, src + size);
        return libarca::result_t(size);
    }
    libarca::result_t close() override { return 0; }
    bool isError() override { return false; }
    libarca::result_t open(const std::string &name, int64_t size) override
    {
        files.push_back({name, {}});
        sizes.push_back(size);
        return 0;
    }

    std::vector<File> files;
    std::vector<int64_t> sizes;
};

// Key-server URLs per server id.
class TestConfiguration : public libarca::Configuration {
public:
    std::string getValue(std::string_view domain, std::string_view param) override
    {
        auto it = values.find(std::string(domain) + "|" + std::string(param));
        return it == values.end() ? std::string() : it->second;
    }
    void set(const std::string &domain, std::string_view param, const std::string &value)
    {
        values[domain + "|" + std::string(param)] = value;
    }
    std::map<std::string, std::string> values;
};

// A key server that keeps the capsules in memory.
class MemoryNetworkBackend : public libarca::NetworkBackend {
public:
    struct Capsule {
        std::string url;
        std::vector<uint8_t> rcptKey;
        std::vector<uint8_t> keyMaterial;
        std::string type;
        uint64_t expiry;
    };

    std::string errorText(libarca::result_t code) override
    {
        return code == -300 ? "memory key server: " + failure : NetworkBackend::errorText(code);
    }
    libarca::result_t sendKey(CapsuleInfo &dst, const std::string &url, const std::vector<uint8_t> &rcpt_key,
                              const std::vector<uint8_t> &key_material, const std::string &type,
                              uint64_t expiry_ts) override
    {
        if (!failure.empty())
            return NETWORK_ERROR;
        std::string id = emptyTransactionId ? std::string() : "tx" + std::to_string(++counter);
        capsules[id] = {url, rcpt_key, key_material, type, expiry_ts};
        dst.transaction_id = id;
        dst.expiry_time = grantedExpiry;
        return 0;
    }
    libarca::result_t fetchKey(std::vector<uint8_t> &dst, const std::string &url,
                               const std::string &transaction_id) override
    {
        fetchedUrls.push_back(url);
        auto it = capsules.find(transaction_id);
        if (it == capsules.end() || !failure.empty())
            return NETWORK_ERROR;
        dst = it->second.keyMaterial;
        return 0;
    }

    std::map<std::string, Capsule> capsules;
    std::vector<std::string> fetchedUrls;
    uint64_t grantedExpiry = 0;
    bool emptyTransactionId = false;
    std::string failure;
    int counter = 0;
};

} // namespace v2test

namespace v2test {
// Readable comparison of two file lists.
inline void PrintTo(const File &f, std::ostream *os)
{
    *os << "{" << f.name << ", " << f.data.size() << " bytes}";
}
} // namespace v2test
