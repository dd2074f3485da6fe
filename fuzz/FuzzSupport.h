#pragma once

#include "platform/Error.h"

#include <QByteArray>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

// An input as the application would hold it after reading it.
inline QByteArray fuzzBytes(const uint8_t *data, size_t size)
{
    return QByteArray(reinterpret_cast<const char *>(data), qsizetype(size));
}

// A broken invariant: report it the way a crash is reported, so libFuzzer
// keeps the input.
[[noreturn]] inline void fuzzFailure(const char *what)
{
    std::fprintf(stderr, "invariant broken: %s\n", what);
    std::abort();
}

#define FUZZ_CHECK(condition)                                                                                \
    do {                                                                                                     \
        if (!(condition))                                                                                    \
            fuzzFailure(#condition);                                                                         \
    } while (false)
