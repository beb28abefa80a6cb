/*
 * Measures processor load from the aggregate "cpu" line of /proc/stat. parseProcessorTimes sums
 * that line's first eight counters into idle and busy ticks, idleProcessors turns the growth
 * between two such readings into an average count of idle processors, and measureIdleProcessors
 * takes one reading, sleeps for the given duration, takes another and scales by the hardware
 * thread count.
 */
#include "Tamso/Platform/ProcessorLoad.h"

#include <charconv>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>

namespace tamso {

std::optional<ProcessorTimes> parseProcessorTimes(std::string_view stat) {
    const std::string_view line = stat.substr(0, stat.find('\n'));
    if (!line.starts_with("cpu ")) return std::nullopt;
    // user nice system idle iowait irq softirq steal, then the guests, which user and nice count
    // already.
    std::uint64_t fields[8] = {};
    // Starts past the "cpu " prefix; the loop skips any run of spaces before each number.
    std::size_t position = 4;
    for (std::uint64_t& field : fields) {
        while (position < line.size() && line[position] == ' ') ++position;
        // A field that is missing or not a number fails here, so a line with fewer than eight
        // counters gives none.
        const auto [end, error] = std::from_chars(line.data() + position, line.data() + line.size(), field);
        if (error != std::errc()) return std::nullopt;
        position = static_cast<std::size_t>(end - line.data());
    }
    // Idle is idle plus iowait; busy is user, nice, system, irq, softirq and steal.
    return ProcessorTimes{fields[3] + fields[4], fields[0] + fields[1] + fields[2] + fields[5] + fields[6] + fields[7]};
}

std::optional<double> idleProcessors(const ProcessorTimes& before, const ProcessorTimes& after, unsigned processors) {
    // A counter that went backwards gives none rather than a huge wrapped unsigned difference.
    if (after.idle < before.idle || after.busy < before.busy) return std::nullopt;
    const std::uint64_t idle = after.idle - before.idle;
    const std::uint64_t total = idle + after.busy - before.busy;
    if (total == 0) return std::nullopt;
    // For example, with 4 processors, idle growing by 300 ticks and busy by 100, the total is 400
    // and the result is 4 × 300 / 400 = 3.0 idle processors.
    return static_cast<double>(processors) * static_cast<double>(idle) / static_cast<double>(total);
}

namespace {

std::optional<ProcessorTimes> readProcessorTimes() {
    std::ifstream file("/proc/stat");
    std::string line;
    if (!std::getline(file, line)) return std::nullopt;
    return parseProcessorTimes(line);
}

}  // namespace

std::optional<double> measureIdleProcessors(std::chrono::milliseconds duration) {
    const std::optional<ProcessorTimes> before = readProcessorTimes();
    std::this_thread::sleep_for(duration);
    const std::optional<ProcessorTimes> after = readProcessorTimes();
    const unsigned processors = std::thread::hardware_concurrency();
    // A count the system does not tell leaves the load unknown, not the machine busy.
    if (!before || !after || processors == 0) return std::nullopt;
    return idleProcessors(*before, *after, processors);
}

}  // namespace tamso
