// Countdown choices and the system clock's instants (its sleeps are covered with the tasks).
#include "TamsoCore/Clock/CaptureCountdown.h"
#include "TamsoCore/Clock/WorkflowClock.h"

#include <gtest/gtest.h>

#include <time.h>

#include <chrono>
#include <unordered_set>

namespace tamso {
namespace {

// allCases must be off, three, five and ten in that order. The raw value and the id are both the
// number of seconds, and off is 0, labelled "None".
TEST(CaptureCountdownTest, CasesRawValuesAndLabels) {
    ASSERT_EQ(CaptureCountdown::allCases.size(), 4u);
    const CaptureCountdown expected[] = {CaptureCountdown::off, CaptureCountdown::three, CaptureCountdown::five,
                                         CaptureCountdown::ten};
    const char* labels[] = {"None", "3 seconds", "5 seconds", "10 seconds"};
    const int seconds[] = {0, 3, 5, 10};
    for (std::size_t index = 0; index < 4; ++index) {
        const CaptureCountdown countdown = CaptureCountdown::allCases[index];
        EXPECT_EQ(countdown, expected[index]);
        EXPECT_EQ(countdown.label(), labels[index]);
        EXPECT_EQ(countdown.rawValue(), seconds[index]);
        EXPECT_EQ(countdown.id(), seconds[index]);
        EXPECT_EQ(CaptureCountdown::fromRawValue(seconds[index]), countdown);
    }
}

TEST(CaptureCountdownTest, OtherNumbersGiveNoChoice) {
    // Only 0, 3, 5 and 10 map to a choice; neighbouring and negative numbers give nullopt.
    for (int seconds : {4, -3, 1, 11, 30}) EXPECT_EQ(CaptureCountdown::fromRawValue(seconds), std::nullopt) << seconds;
    EXPECT_EQ(CaptureCountdown::fromRawValue(10), CaptureCountdown::ten);
}

// The hash must equal std::hash<int> of the seconds, and inserting five a second time must leave
// the set at four entries.
TEST(CaptureCountdownTest, HashesByItsSeconds) {
    const std::hash<CaptureCountdown> hash;
    for (const CaptureCountdown countdown : CaptureCountdown::allCases)
        EXPECT_EQ(hash(countdown), std::hash<int>{}(countdown.rawValue())) << countdown.rawValue();
    std::unordered_set<CaptureCountdown> set(CaptureCountdown::allCases.begin(), CaptureCountdown::allCases.end());
    set.insert(CaptureCountdown::five);
    EXPECT_EQ(set.size(), 4u);
}

// Reads CLOCK_BOOTTIME, Linux's clock that keeps counting while the system is suspended, as a
// duration in nanoseconds.
std::chrono::nanoseconds bootTime() {
    timespec now{};
    clock_gettime(CLOCK_BOOTTIME, &now);
    return std::chrono::seconds(now.tv_sec) + std::chrono::nanoseconds(now.tv_nsec);
}

// Every now() must fall between two boot-clock readings taken around it, so the workflow clock
// reads that same clock with the same zero. Over 1000 readings it must also never go backwards.
TEST(SystemWorkflowClockTest, ReadsTheClockThatCountsSleep) {
    SystemWorkflowClock clock;
    ContinuousInstant previous = clock.now();
    for (int reading = 0; reading < 1000; ++reading) {
        const auto before = bootTime();
        const ContinuousInstant now = clock.now();
        const auto after = bootTime();
        ASSERT_LE(before, now.time_since_epoch());
        ASSERT_LE(now.time_since_epoch(), after);
        ASSERT_LE(previous, now);
        previous = now;
    }
}

}  // namespace
}  // namespace tamso
