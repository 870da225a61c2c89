#pragma once

// The start shared by every fuzz target; each target includes this header once.
#include <arca/Crypto.h>
#include <arca/Logger.h>

#include <chrono>

// Keeps the library's log out of the fuzzer's output.
struct QuietLogger : libarca::Logger {
    QuietLogger() { setMinLevel(libarca::FATAL); }
    void logMessage(libarca::LogLevel, std::string_view, int, std::string_view) override {}
};

// A quiet log, and failed decryptions that do not wait.
extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    static QuietLogger logger;
    libarca::setLogger(&logger);
    libarca::Crypto::setThrottleSleep([](std::chrono::milliseconds) {});
    return 0;
}
