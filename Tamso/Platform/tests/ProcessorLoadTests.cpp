// Reading how busy the processors are from the kernel's counters.
#include "Tamso/Platform/ProcessorLoad.h"

#include <gtest/gtest.h>

namespace tamso {
namespace {

TEST(ProcessorLoad, ReadsTheFirstLineOfTheKernelsCounters) {
    // user nice system idle iowait irq softirq steal guest guest_nice
    const auto times = parseProcessorTimes("cpu  100 2 30 400 5 6 7 8 50 1\ncpu0 1 2 3 4 5 6 7 8 9 10\n");
    ASSERT_TRUE(times);
    EXPECT_EQ(times->idle, 405u);
    EXPECT_EQ(times->busy, 153u);
    for (const char* bad : {"", "cpu0 1 2 3 4 5 6 7 8", "cpu  1 2 3", "intr 1 2 3 4 5 6 7 8", "cpu  1 2 x 4 5 6 7 8"})
        EXPECT_FALSE(parseProcessorTimes(bad)) << bad;
}

TEST(ProcessorLoad, IdleProcessorsBetweenTwoReadings) {
    // Of 8 processors, 600 of 800 ticks idle: 6 idle on average.
    EXPECT_DOUBLE_EQ(*idleProcessors({1000, 2000}, {1600, 2200}, 8), 6.0);
    EXPECT_DOUBLE_EQ(*idleProcessors({1000, 2000}, {1000, 2800}, 8), 0.0);
    EXPECT_FALSE(idleProcessors({1000, 2000}, {1000, 2000}, 8));
    // Counters that went backwards (another reading's) tell nothing.
    EXPECT_FALSE(idleProcessors({1000, 2000}, {900, 2100}, 8));
}

}  // namespace
}  // namespace tamso
