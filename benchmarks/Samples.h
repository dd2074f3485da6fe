#pragma once

#include <algorithm>
#include <chrono>
#include <functional>
#include <time.h>
#include <vector>

// Wall time and the CPU time of this process, per run, in milliseconds. The CPU
// figure includes kernel work such as page faults and adds up the threads a
// scan is shared among: on a busy shared machine it shows what the work costs
// with a core to itself.
struct Samples
{
    std::vector<double> wall; // ascending
    std::vector<double> cpu; // ascending

    static double cpuMilliseconds()
    {
        timespec now {};
        clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
        return double(now.tv_sec) * 1e3 + double(now.tv_nsec) / 1e6;
    }

    static Samples measure(int runs, const std::function<void()> &work)
    {
        Samples samples;
        for (int i = 0; i < runs; ++i) {
            const auto start = std::chrono::steady_clock::now();
            const double cpuStart = cpuMilliseconds();
            work();
            samples.cpu.push_back(cpuMilliseconds() - cpuStart);
            samples.wall.push_back(
                std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
        }
        std::sort(samples.wall.begin(), samples.wall.end());
        std::sort(samples.cpu.begin(), samples.cpu.end());
        return samples;
    }

    static double median(const std::vector<double> &sorted) { return sorted[sorted.size() / 2]; }
};
