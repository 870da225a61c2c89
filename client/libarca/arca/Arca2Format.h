#pragma once

// Fixed values of the version-2 container file. They define the format: every
// writer and reader uses exactly these bytes, and they never change.

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

namespace libarca {
namespace arca2 {

// File head: "ARCA", the version byte, the header length (big-endian).
constexpr std::string_view magic{"ARCA"};
constexpr uint8_t versionByte = 0x02;
constexpr size_t headLength = 9;             // magic, version, header length
constexpr uint32_t maxHeaderLength = 0x100000; // 1 MiB
constexpr size_t headerHmacLength = 32;
constexpr size_t payloadNonceLength = 12;
constexpr size_t payloadTagLength = 16;
constexpr size_t keyLength = 32;             // FMK, KEK, CEK, HMAC key, salts

// Key-schedule labels (ASCII, no terminating zero).
constexpr std::string_view fmkSaltLabel{"ARCA20salt"};
constexpr std::string_view hmacKeyLabel{"ARCA20hmac"};
constexpr std::string_view cekLabel{"ARCA20cek"};
constexpr std::string_view kekLabel{"ARCA20kek"};
constexpr std::string_view kekPremasterSalt{"ARCA20kekpremaster"};
constexpr std::string_view payloadAadLabel{"ARCA20payload"};

// Second part of every KEK info: the FMK encryption method.
constexpr std::string_view fmkMethodXor{"XOR"};

static_assert(fmkSaltLabel.size() == 10);
static_assert(hmacKeyLabel.size() == 10);
static_assert(cekLabel.size() == 9);
static_assert(kekLabel.size() == 9);
static_assert(kekPremasterSalt.size() == 18);
static_assert(payloadAadLabel.size() == 13);

inline std::vector<uint8_t> bytes(std::string_view text)
{
    return std::vector<uint8_t>(text.begin(), text.end());
}

// Info of the KEK expansion of a symmetric or password lock: KEK label, FMK method, key label.
inline std::vector<uint8_t> kekInfo(std::string_view keyLabel)
{
    std::vector<uint8_t> info = bytes(kekLabel);
    info.insert(info.end(), fmkMethodXor.begin(), fmkMethodXor.end());
    info.insert(info.end(), keyLabel.begin(), keyLabel.end());
    return info;
}

// Info of the KEK expansion of an EC lock: KEK label, FMK method, recipient and sender keys.
inline std::vector<uint8_t> kekInfo(const std::vector<uint8_t> &recipientKey, const std::vector<uint8_t> &senderKey)
{
    std::vector<uint8_t> info = bytes(kekLabel);
    info.insert(info.end(), fmkMethodXor.begin(), fmkMethodXor.end());
    info.insert(info.end(), recipientKey.begin(), recipientKey.end());
    info.insert(info.end(), senderKey.begin(), senderKey.end());
    return info;
}

} // namespace arca2
} // namespace libarca
