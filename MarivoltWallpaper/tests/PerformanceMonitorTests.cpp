/*
 * Checks how a process monitor turns raw uptime, CPU time and memory readings into a percentage
 * and a footprint, and how it formats and parses such values. The first test swaps the three
 * sources for scripted values, so its expected numbers are exact, while the last one measures the
 * running process and can only check lower bounds. Sampling is stateful: each call compares with
 * the sample stored by the call before, so the order of the steps matters.
 */
#include "MarivoltWallpaper/Trackers/PerformanceMonitor.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <memory>

using namespace marivolt;

namespace {

// A monitor whose uptime, CPU time and footprint the test sets before each sample.
struct Scripted {
    double uptime = 100;
    double cpu = 10;
    std::optional<std::uint64_t> memory = 50u << 20;
    // The lambdas capture this and read the fields anew at each sample, so the object must stay
    // where it was built. The monitor is declared last so that the fields already hold their
    // values when it is constructed.
    PerformanceMonitor monitor{PerformanceMonitor::Sources{[this] { return uptime; }, [this] { return cpu; },
                                                           [this] { return memory; }}};
};

} // namespace

TEST(PerformanceMonitor, CPUPercentageComparesWithThePreviousSample) {
    Scripted s;
    auto first = s.monitor.sample();
    EXPECT_EQ(first.cpuPercentage, std::nullopt) << "nothing to compare with yet";
    EXPECT_EQ(first.memoryFootprintBytes, 50u << 20);

    struct Step {
        double uptimeDelta;
        double cpuDelta;
        std::optional<double> percentage;
    };
    // The steps run in sequence on one monitor and the deltas add up. In the second, uptime goes
    // from 101 to 103 and CPU time from 10.5 to 14.5, so 4 s of work in 2 s gives 200.
    const Step steps[] = {
        {1.0, 0.5, 50.0},         // half a core
        {2.0, 4.0, 200.0},        // two busy cores: not divided by the core count
        {0.0, 1.0, std::nullopt}, // no time passed
        {1.0, -3.0, 0.0},         // CPU time went backwards: never negative
        {-1.0, 1.0, std::nullopt},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.uptimeDelta);
        s.uptime += step.uptimeDelta;
        s.cpu += step.cpuDelta;
        auto reading = s.monitor.sample();
        // Stops the test when only one side has a value, because reading an empty optional below
        // would be undefined.
        ASSERT_EQ(reading.cpuPercentage.has_value(), step.percentage.has_value());
        if (step.percentage) {
            EXPECT_NEAR(*reading.cpuPercentage, *step.percentage, 1e-9);
        }
        // The raw sample is stored even when no percentage came out. After the step without
        // elapsed time the base is 15.5 s of CPU time, and the step of -3 starts from there.
        EXPECT_EQ(s.monitor.previousSample, (PerformanceMonitor::RawSample{s.uptime, s.cpu, s.memory}));
    }

    // A failed memory read: no value, and the stored sample keeps none.
    s.memory.reset();
    s.uptime += 1;
    auto reading = s.monitor.sample();
    EXPECT_EQ(reading.memoryFootprintBytes, std::nullopt);
    EXPECT_EQ(s.monitor.previousSample->memoryFootprintBytes, std::nullopt);

    // Clearing the previous sample starts afresh.
    s.monitor.previousSample.reset();
    // A second has passed, so the missing percentage can only come from the cleared sample.
    s.uptime += 1;
    EXPECT_EQ(s.monitor.sample().cpuPercentage, std::nullopt);
}

TEST(PerformanceMonitor, FormatsCPUAndMemory) {
    const std::pair<std::optional<double>, const char*> cpu[] = {
        {std::nullopt, "--"}, {100.0, "100%"},  {250.4, "250%"},   {12.34, "12.3%"},
        {0.0, "0.0%"},        {99.94, "99.9%"}, {99.95, "100.0%"}, // below 100, so one decimal, even where it
                                                                   // rounds up
    };
    for (const auto& [value, text] : cpu)
        EXPECT_EQ(PerformanceMonitor::formatCPU(value), text);

    constexpr std::uint64_t MiB = 1u << 20;
    // Units step by 1024, so 1280 MiB reads 1.25 GB, and trailing zeros are dropped. The last row
    // is 1023.97 MiB, which one decimal would round up to 1024, so the larger unit is used.
    const std::pair<std::uint64_t, const char*> memory[] = {
        {0, "0 MB"},
        {MiB / 2, "0.5 MB"},
        {150 * MiB + 3 * MiB / 10, "150.3 MB"},
        {1024 * MiB, "1 GB"},
        {1280 * MiB, "1.25 GB"},
        {1023 * MiB + 97 * MiB / 100, "1 GB"}, // would read 1024 MB
    };
    MemoryFootprintFormatter formatter;
    for (const auto& [bytes, text] : memory)
        EXPECT_EQ(formatter.string(bytes), text) << bytes;
}

TEST(PerformanceMonitor, ParsesTheFootprintFromTheProcessStatus) {
    const char* status = "Name:\tagent\nVmRSS:\t  90000 kB\nRssAnon:\t   40000 kB\nRssFile:\t   45000 kB\n"
                         "RssShmem:\t    5000 kB\nVmSwap:\t    1000 kB\n";
    // Anonymous, shared and swapped memory add up to 46000 kB. The file pages, and the resident
    // total that includes them, are left out.
    EXPECT_EQ(PerformanceMonitor::parseMemoryFootprint(status), (40000u + 5000u + 1000u) * 1024u);
    EXPECT_EQ(PerformanceMonitor::parseMemoryFootprint("RssAnon:\t 10 kB\nRssShmem:\t 2 kB\n"), 12u * 1024u)
        << "no swap line: no swap";
    // Unlike swap, the shared memory line is required.
    EXPECT_EQ(PerformanceMonitor::parseMemoryFootprint("RssAnon:\t 10 kB\n"), std::nullopt);
    EXPECT_EQ(PerformanceMonitor::parseMemoryFootprint("RssAnon:\t many kB\nRssShmem:\t 2 kB\n"),
              std::nullopt);
    // The name must match up to its colon; a longer name with the same start does not count.
    EXPECT_EQ(PerformanceMonitor::parseMemoryFootprint("RssAnonymous:\t 10 kB\nRssShmem:\t 2 kB\n"),
              std::nullopt);
    EXPECT_EQ(PerformanceMonitor::processMemoryFootprint("/nonexistent/status"), std::nullopt);
}

TEST(PerformanceMonitor, MeasuresThisProcess) {
    PerformanceMonitor monitor;
    // Serves as the base for both later checks: the CPU percentage needs a previous sample, and
    // the footprint must be read before the block exists.
    auto before = monitor.sample();
    ASSERT_TRUE(before.memoryFootprintBytes);

    // Touch 64 MiB and burn some CPU: both readings must move.
    constexpr std::size_t size = 64u << 20;
    auto block = std::make_unique<char[]>(size);
    std::memset(block.get(), 1, size);
    // Spin until getrusage reports 30 ms more CPU time (bounded, for a loaded machine).
    const double cpuBefore = PerformanceMonitor::processCPUTime();
    // Volatile keeps the compiler from removing a loop whose result nobody uses.
    volatile double sink = 0;
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (PerformanceMonitor::processCPUTime() < cpuBefore + 0.03 &&
           std::chrono::steady_clock::now() < limit)
        for (int i = 0; i < 100000; ++i)
            sink = sink + 1.0;
    // Fails if the loop ended on its time limit, which tells a starved machine apart from a wrong
    // percentage.
    EXPECT_GE(PerformanceMonitor::processCPUTime(), cpuBefore + 0.03);

    auto after = monitor.sample();
    ASSERT_TRUE(after.cpuPercentage);
    EXPECT_GT(*after.cpuPercentage, 0.0);
    ASSERT_TRUE(after.memoryFootprintBytes);
    // Allows 4 MiB for memory the process may give back between the samples, so at least 60 MiB of
    // growth must show.
    EXPECT_GE(*after.memoryFootprintBytes, *before.memoryFootprintBytes + size - (4u << 20));
    // Reading the block after the second sample keeps its contents needed until then.
    EXPECT_EQ(block[size - 1], 1);
}
