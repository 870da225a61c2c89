/*
 * Replaces the key server and its configuration with in-memory versions, so capsule tests need no
 * network. sendKey stores a capsule under a transaction id and hands the id back, and fetchKey
 * finds the key material again by that id. Tests steer both through the public fields: a non-empty
 * failure text makes either call return NETWORK_ERROR.
 */
#pragma once

#include <arca/Configuration.h>
#include <arca/NetworkBackend.h>

#include "MemoryFiles.h"

#include <map>
#include <string>
#include <vector>

namespace v2test {

using File = arcatest::MemFile;
using ListSource = arcatest::MemorySource;
using arcatest::CollectConsumer;

// Key-server URLs per server id.
class TestConfiguration : public libarca::Configuration {
public:
    std::string getValue(std::string_view domain, std::string_view param) override
    {
        // The key is domain and parameter joined by a bar, so domain "a" with parameter "b" is
        // stored as "a|b". set() must build it the same way.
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
        // The counter rises before use, so the first id is "tx1". With emptyTransactionId the
        // counter stands still and capsules share the empty key, a later one replacing the
        // earlier.
        std::string id = emptyTransactionId ? std::string() : "tx" + std::to_string(++counter);
        capsules[id] = {url, rcpt_key, key_material, type, expiry_ts};
        dst.transaction_id = id;
        dst.expiry_time = grantedExpiry;
        return 0;
    }
    libarca::result_t fetchKey(std::vector<uint8_t> &dst, const std::string &url,
                               const std::string &transaction_id) override
    {
        // Recorded before the lookup, so failed fetches are listed too.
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
