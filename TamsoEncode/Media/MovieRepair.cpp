/*
 * Finds where a fragmented MP4 or QuickTime file stops being whole, can cut it there, and measures
 * a movie's video track. The box walk reads headers through a callback, so it can run on memory as
 * well as on a file. The path overloads open the file through File, which refuses anything but a
 * regular file owned by the effective user, then feed pread into the walk. trimToCompleteFragments
 * truncates only when the file is longer than the complete extent. movieTrackDuration uses
 * FFmpeg's demuxer and never decodes.
 */
#include "TamsoEncode/Media/MovieRepair.h"

#include "TamsoEncode/Media/FFmpeg.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <limits>

namespace tamso {

namespace {

// Reads `count` bytes, most significant first, as one unsigned number; `count` is at most 8.
std::uint64_t bigEndian(const unsigned char* bytes, int count) {
    std::uint64_t value = 0;
    for (int index = 0; index < count; ++index) value = value << 8 | bytes[index];
    return value;
}

// An open movie file, closed when it goes. Only a regular file of the user's own is opened, and
// never through a link: repairing writes to it, and a folder on a shared disk may hold anything
// under the movie's name.
class File {
public:
    File(const std::filesystem::path& url, int flags)
        : fd_(::open(url.c_str(), flags | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY)) {
        if (fd_ < 0) fail("Could not open the movie");
        struct stat status {};
        if (::fstat(fd_, &status) != 0) {
            // close may overwrite errno, which fail reads for its message.
            const int error = errno;
            ::close(fd_);
            errno = error;
            fail("Could not open the movie");
        }
        if (!S_ISREG(status.st_mode) || status.st_uid != ::geteuid()) {
            ::close(fd_);
            throw MediaError(S_ISREG(status.st_mode) ? "Could not open the movie: it belongs to another user."
                                                     : "Could not open the movie: it is not a regular file.");
        }
    }
    ~File() { ::close(fd_); }
    File(const File&) = delete;
    File& operator=(const File&) = delete;

    int fd() const { return fd_; }

    [[noreturn]] static void fail(const std::string& what) {
        throw MediaError(what + ": " + std::strerror(errno));
    }

private:
    int fd_;
};

FragmentedMovieExtent extentOf(const File& file) {
    // pread takes its own offset, so moving the file position here does not affect the reads; a
    // failed read returns 0, which ends the walk as though the file stopped there.
    const off_t size = ::lseek(file.fd(), 0, SEEK_END);
    if (size < 0) File::fail("Could not read the movie");
    return fragmentedMovieExtent(static_cast<std::uint64_t>(size),
                                 [&](std::uint64_t offset, unsigned char* buffer, std::size_t count) -> std::size_t {
                                     const ssize_t read = ::pread(file.fd(), buffer, count, static_cast<off_t>(offset));
                                     return read < 0 ? 0 : static_cast<std::size_t>(read);
                                 });
}

}  // namespace

FragmentedMovieExtent fragmentedMovieExtent(
    std::uint64_t fileSize, const std::function<std::size_t(std::uint64_t, unsigned char*, std::size_t)>& readHeader) {
    FragmentedMovieExtent extent;
    std::uint64_t offset = 0;
    bool fragmentOpen = false;  // a complete "moof" waiting for its "mdat"
    // offset only ever moves to a box end that is at most fileSize, so this subtraction cannot
    // wrap.
    while (fileSize - offset >= 8) {
        unsigned char header[16] = {};
        const std::size_t read = readHeader(offset, header, sizeof header);
        if (read < 8) break;
        std::uint64_t size = bigEndian(header, 4);
        std::uint64_t headerSize = 8;
        // A size of 1 means a 64-bit size follows the type, in bytes 8 to 15, and the header is 16
        // bytes long.
        if (size == 1) {
            if (read < 16) break;
            size = bigEndian(header + 8, 8);
            headerSize = 16;
        }
        // Size 0 ("up to the end of the file") is what a writer leaves when it never came back to
        // fill the size in: not a complete box.
        if (size < headerSize || size > fileSize - offset) break;
        const std::uint64_t end = offset + size;
        const bool moof = std::memcmp(header + 4, "moof", 4) == 0;
        const bool mdat = std::memcmp(header + 4, "mdat", 4) == 0;
        // A "moof" followed by anything other than "mdat", even another "moof", ends the walk, so
        // completeLength stays before that "moof".
        if (fragmentOpen && !mdat) break;
        if (moof) {
            fragmentOpen = true;
        } else {
            // Any box other than "moof" extends the kept length; e.g. ftyp(32) moov(800) moof(200)
            // mdat(5000) moof(200) gives completeLength 6032 and one fragment.
            if (fragmentOpen) ++extent.fragments;
            fragmentOpen = false;
            extent.completeLength = end;
        }
        offset = end;
    }
    return extent;
}

FragmentedMovieExtent fragmentedMovieExtent(const std::filesystem::path& url) {
    const File file(url, O_RDONLY);
    return extentOf(file);
}

FragmentedMovieExtent trimToCompleteFragments(const std::filesystem::path& url) {
    const File file(url, O_RDWR);
    const FragmentedMovieExtent extent = extentOf(file);
    const off_t size = ::lseek(file.fd(), 0, SEEK_END);
    if (size < 0) File::fail("Could not read the movie");
    // The file is only ever shortened, never grown.
    if (static_cast<std::uint64_t>(size) > extent.completeLength &&
        ::ftruncate(file.fd(), static_cast<off_t>(extent.completeLength)) != 0)
        File::fail("Could not repair the movie");
    return extent;
}

double movieTrackDuration(const std::filesystem::path& url) {
    ffmpeg::silenceLogging();
    AVFormatContext* format = nullptr;
    int status = avformat_open_input(&format, url.c_str(), nullptr, nullptr);
    if (status < 0) throw MediaError(describeMediaError("Could not open the movie", status));
    AVPacket* packet = av_packet_alloc();
    const int video = av_find_best_stream(format, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    std::int64_t first = std::numeric_limits<std::int64_t>::max();
    std::int64_t last = std::numeric_limits<std::int64_t>::min();
    // With no video stream, or no packet, first stays above last and the call throws.
    if (video >= 0 && packet) {
        // A read error ends the walk like the end of the file: what came before it counts.
        while (av_read_frame(format, packet) >= 0) {
            if (packet->stream_index == video && packet->pts != AV_NOPTS_VALUE) {
                first = std::min(first, packet->pts);
                // Minimum and maximum are taken because packets arrive in decoding order; e.g.
                // stamps 0, 20 and 40 with duration 20 in a 1/600 time base give last 60, so 0.1
                // s.
                last = std::max(last, packet->pts + std::max<std::int64_t>(packet->duration, 0));
            }
            av_packet_unref(packet);
        }
    }
    const AVRational timeBase = video >= 0 ? format->streams[video]->time_base : AVRational{1, 1};
    av_packet_free(&packet);
    avformat_close_input(&format);
    if (first > last) throw MediaError("The movie holds no frames.");
    return static_cast<double>(last - first) * av_q2d(timeBase);
}

}  // namespace tamso
