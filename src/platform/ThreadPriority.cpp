#include "ThreadPriority.h"

#include <sys/resource.h>
#include <unistd.h>

void ThreadPriority::lowerCurrent()
{
    // On Linux a thread's nice value is its own, set through its thread id.
    constexpr int background = 10;
    ::setpriority(PRIO_PROCESS, id_t(::gettid()), background);
}
