#pragma once

// Small pieces the measuring tools share: reading their arguments, CPU time, the load average and
// medians.

#include <sys/resource.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

namespace tamso::bench {

// Walks a command line of "--key value" options and plain words. A missing value, or any
// complaint of the tool's own through fail(), prints the problem and the tool's usage line and
// ends the program with status 2.
class ArgumentWalk {
public:
    ArgumentWalk(int argc, char** argv, const char* tool, const char* usage)
        : argc_(argc), argv_(argv), tool_(tool), usage_(usage) {}

    // Moves to the next word; false after the last.
    bool next() {
        if (++index_ >= argc_) return false;
        key_ = argv_[index_];
        return true;
    }
    const std::string& key() const { return key_; }
    bool isOption() const { return key_.starts_with("--"); }

    // The word after the current option, which it consumes.
    std::string value() {
        if (index_ + 1 >= argc_) fail("missing value for " + key_);
        return argv_[++index_];
    }

    [[noreturn]] void fail(const std::string& problem) const {
        std::fprintf(stderr, "%s: %s\nusage: %s\n", tool_, problem.c_str(), usage_);
        std::exit(2);
    }

private:
    int argc_;
    char** argv_;
    const char* tool_;
    const char* usage_;
    int index_ = 0;
    std::string key_;
};

// CPU seconds, user and system, of this process (RUSAGE_SELF) or of its waited-for children.
inline double processCPUSeconds(int who = RUSAGE_SELF) {
    rusage usage{};
    getrusage(who, &usage);
    const auto seconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) * 1e-6; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

// The 1, 5 and 15 minute load averages as /proc/loadavg gives them.
inline std::string loadAverage() {
    std::ifstream in("/proc/loadavg");
    std::string one, five, fifteen;
    in >> one >> five >> fifteen;
    return one + " " + five + " " + fifteen;
}

inline double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

}  // namespace tamso::bench
