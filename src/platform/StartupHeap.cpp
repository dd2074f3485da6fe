#include "StartupHeap.h"

#include <array>
#include <cstdint>
#include <cstdlib>

#if defined(__GLIBC__)
#include <malloc.h>
#include <sys/mman.h>
#include <unistd.h>
#endif

namespace {
constexpr int step = 32 << 20;
// glibc's defaults.
constexpr int usualTopPad = 128 << 10;
constexpr int usualThreshold = 128 << 10;
} // namespace

void StartupHeap::prepare()
{
#if defined(__GLIBC__)
    // The heap grows by what a block needs plus the top pad. Blocks under the
    // mapping threshold come from the heap, so the first that does not fit
    // into what is left makes it grow by the whole step.
    // One heap for every thread: the threads reading at start-up fill this
    // one too, instead of each growing an arena of its own a page at a time,
    // every step a change to the address space the other threads wait on.
    mallopt(M_ARENA_MAX, 1);
    mallopt(M_TOP_PAD, step);
    auto *before = static_cast<char *>(sbrk(0));
    if (before == reinterpret_cast<char *>(-1))
        return;
    std::array<void *, 8> blocks {};
    size_t taken = 0;
    while (taken < blocks.size() && sbrk(0) == before)
        blocks[taken++] = std::malloc(usualThreshold / 2);
    auto *after = static_cast<char *>(sbrk(0));
    while (taken > 0)
        std::free(blocks[--taken]);
    // Only whole 2 MiB pages inside the heap can be huge ones.
    constexpr uintptr_t huge = uintptr_t(2) << 20;
    const uintptr_t first = (reinterpret_cast<uintptr_t>(before) + huge - 1) & ~(huge - 1);
    const uintptr_t last = reinterpret_cast<uintptr_t>(after) & ~(huge - 1);
    if (last > first)
        madvise(reinterpret_cast<void *>(first), last - first, MADV_HUGEPAGE);
#endif
}

void StartupHeap::finish()
{
#if defined(__GLIBC__)
    mallopt(M_TOP_PAD, usualTopPad);
#endif
}
