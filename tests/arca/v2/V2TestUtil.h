/*
 * Gives tests small helpers for bytes, temporary directories, files and shell commands, plus a
 * consumer that runs out of room. Set-up failures in tempDir and runCommand are thrown as
 * std::runtime_error.
 */
#pragma once

#include <arca/DataConsumer.h>

#include "TestCerts.h"


#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <vector>

namespace v2test {

using arcatest::randomBytes;

inline std::vector<uint8_t> toBytes(const std::string &s)
{
    return std::vector<uint8_t>(s.begin(), s.end());
}

inline std::filesystem::path tempDir(const std::string &name)
{
    const char *tmp = std::getenv("TMPDIR");
    std::filesystem::path base = tmp && *tmp ? tmp : "/tmp";
    // mkdtemp replaces the six X characters in place, so the template has to be a writable string.
    // It creates the directory, and nothing here removes it again.
    std::string templ = (base / (name + ".XXXXXX")).string();
    if (!mkdtemp(templ.data()))
        throw std::runtime_error("mkdtemp");
    return templ;
}

inline void writeFile(const std::filesystem::path &path, const std::vector<uint8_t> &data)
{
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    f.write(reinterpret_cast<const char *>(data.data()), std::streamsize(data.size()));
}

inline std::vector<uint8_t> readFile(const std::filesystem::path &path)
{
    // A file that cannot be opened reads as an empty vector, not as an error.
    std::ifstream f(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

// Runs a shell command and returns its standard output; a non-zero exit throws.
inline std::string runCommand(const std::string &command)
{
    std::string out;
    FILE *p = popen(command.c_str(), "r");
    if (!p)
        throw std::runtime_error("popen: " + command);
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0)
        out.append(buf, n);
    // On Linux this is the wait status, not the bare exit code, so a command that exits with 1 is
    // reported as 256.
    int status = pclose(p);
    if (status != 0)
        throw std::runtime_error("command failed (" + std::to_string(status) + "): " + command + "\n" + out);
    return out;
}

// The system's python, which has the cryptography and flatbuffers modules.
inline std::string pythonCommand()
{
    return std::filesystem::exists("/usr/bin/python3") ? "/usr/bin/python3" : "python3";
}

// Takes at most limit bytes in total, then writes short.
class ShortConsumer : public libarca::DataConsumer {
public:
    explicit ShortConsumer(size_t limit) : left(limit) {}
    using DataConsumer::write;
    libarca::result_t write(const uint8_t *, size_t size) override
    {
        // With a limit of 10, two writes of 6 bytes return 6 and then 4, and later writes return
        // 0.
        size_t n = std::min(size, left);
        left -= n;
        return libarca::result_t(n);
    }
    libarca::result_t close() override { return 0; }
    bool isError() override { return false; }

private:
    size_t left;
};

} // namespace v2test
