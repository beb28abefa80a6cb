/*
 * Helpers for tests that check results with an outside command. commandOutput runs a shell command
 * and gathers its standard output. TemporaryFile writes bytes to a uniquely named temporary path,
 * gives that path quoted for use in such a command, and deletes the file when the object is
 * destroyed.
 */
#pragma once

#include <array>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <unistd.h>
#include <vector>

namespace dravlib::testing {

// What a shell command (an independent decoder) prints on standard output.
inline std::string commandOutput(const std::string& command) {
    std::string output;
    FILE* pipe = ::popen(command.c_str(), "r");
    // popen fails only when the command cannot be started. A command that runs and then fails
    // still reaches the read loop.
    if (!pipe) throw std::runtime_error("could not run " + command);
    std::array<char, 65536> buffer{};
    while (std::size_t n = std::fread(buffer.data(), 1, buffer.size(), pipe)) output.append(buffer.data(), n);
    ::pclose(pipe);
    // pclose's exit status is discarded, so the caller sees only what the command printed.
    return output;
}

// A file in the temporary directory holding `bytes`, removed with the object.
class TemporaryFile {
public:
    // The name joins the process id with a per-process counter. For example, pid 4242 and the
    // third file with ".bin" gives dravlib-test-4242-2.bin. The pid separates concurrent test
    // processes, and the counter separates files within one process.
    TemporaryFile(const std::vector<std::uint8_t>& bytes, const std::string& extension)
        : path_(std::filesystem::temp_directory_path() /
                ("dravlib-test-" + std::to_string(::getpid()) + "-" + std::to_string(counter()++) + extension)) {
        std::ofstream(path_, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }
    ~TemporaryFile() { std::filesystem::remove(path_); }
    // Copying is disabled so that only one object ever deletes a given path.
    TemporaryFile(const TemporaryFile&) = delete;
    TemporaryFile& operator=(const TemporaryFile&) = delete;

    // Single quotes keep the path as one shell word even if the temporary directory contains
    // spaces.
    std::string quoted() const { return "'" + path_.string() + "'"; }

private:
    // A function-local static gives one counter shared by every TemporaryFile in the process.
    static int& counter() {
        static int value = 0;
        return value;
    }
    std::filesystem::path path_;
};

}  // namespace dravlib::testing
