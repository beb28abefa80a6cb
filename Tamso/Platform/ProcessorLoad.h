#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string_view>

namespace tamso {

// The time all processors together have spent idle and busy since the system started, in ticks,
// as the kernel counts it (/proc/stat).
struct ProcessorTimes {
    std::uint64_t idle = 0;  // idle, and waiting for input or output
    std::uint64_t busy = 0;  // running anything, the kernel and other systems' guests included
};

// The times of the kernel's first "cpu" line of /proc/stat; none when `stat` has no such line.
std::optional<ProcessorTimes> parseProcessorTimes(std::string_view stat);

// How many of `processors` were idle on average between two readings; none without time between
// them.
std::optional<double> idleProcessors(const ProcessorTimes& before, const ProcessorTimes& after, unsigned processors);

// How many of this machine's processors are idle on average over the next `duration`; none where
// the kernel does not tell. Blocks for `duration`.
std::optional<double> measureIdleProcessors(std::chrono::milliseconds duration);

}  // namespace tamso
