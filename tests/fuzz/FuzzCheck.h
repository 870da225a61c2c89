#pragma once

// A property a structure-aware target checks: when it does not hold, the target aborts, so
// that libFuzzer keeps the input as a crash.
#include <cstdio>
#include <cstdlib>

#define FUZZ_REQUIRE(condition)                                                                 \
    do {                                                                                        \
        if(!(condition)) {                                                                      \
            std::fprintf(stderr, "%s:%d: property does not hold: %s\n", __FILE__, __LINE__, #condition); \
            std::abort();                                                                       \
        }                                                                                       \
    } while(false)
