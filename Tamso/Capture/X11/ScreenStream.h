#pragma once

#include "Tamso/Platform/SerialQueue.h"
#include "Tamso/Capture/X11/ContentFilter.h"
#include "TamsoEncode/Support/Geometry.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

namespace tamso::x11 {

// One frame's pixels: 8-bit B, G, R and an unused fourth byte, rows `bytesPerRow` apart. The
// memory belongs to the stream's pool and returns to it when the last holder lets go.
struct PixelBuffer {
    int width = 0;
    int height = 0;
    std::size_t bytesPerRow = 0;
    const std::uint8_t* data = nullptr;
};

// `complete`: new pixels of a region that changed. `suspended`: the content changed but could not
// be read (a window that was unmapped, say); no pixels.
enum class FrameStatus { complete, suspended };

struct StreamSample {
    FrameStatus status = FrameStatus::complete;
    double presentationTime = 0;  // host media clock, when the pixels were read
    std::shared_ptr<const PixelBuffer> imageBuffer;
};

struct StreamConfiguration {
    int width = 0;   // pixels
    int height = 0;
    std::optional<Rect> sourceRect;  // display filters only: the region, relative to the display
    double minimumFrameInterval = 1.0 / 60;
    int queueDepth = 8;  // frames delivered and not yet released; a frame beyond them is dropped
};

// Records the content of a filter from the X server: a frame whenever XDamage reported a change
// in the recorded region since the last one (the first frame always comes), read with MIT-SHM,
// about one per `minimumFrameInterval` at most, on a steady grid (see nextSlot). Pixels never
// contain the pointer. Window filters read the visible window from its own composite pixmap, so
// windows in front of it do not show, except in the parts only the screen shows (decorations a
// compositor paints), which are read from the screen as it is. Display filters leave the windows
// of their excluded processes out (see ExcludedWindows). Samples go to the output on its queue.
// Start and stop on one thread; the grabbing runs on a thread of its own.
class ScreenStream {
public:
    using Output = std::function<void(const StreamSample&)>;

    ScreenStream(ContentFilter filter, StreamConfiguration configuration);
    ~ScreenStream();
    ScreenStream(const ScreenStream&) = delete;
    ScreenStream& operator=(const ScreenStream&) = delete;

    // Before starting: where the samples go.
    void addStreamOutput(Output output, SerialQueue& queue);

    // Connects, prepares the grabbing and starts it; throws XError.
    void startCapture();
    // Ends the grabbing; samples already handed to the queue still arrive there.
    void stopCapture();

    // Frames that changed but found the queue full.
    std::int64_t droppedFrames() const { return dropped_->load(); }

private:
    struct Grabber;

    ContentFilter filter_;
    StreamConfiguration configuration_;
    Output output_;
    SerialQueue* queue_ = nullptr;
    std::shared_ptr<std::atomic<std::int64_t>> dropped_ = std::make_shared<std::atomic<std::int64_t>>(0);
    std::unique_ptr<Grabber> grabber_;
};

// Spreads `rows` rows of `usedBytes` packed bytes each over rows `bytesPerRow` apart in place,
// filling the rest of each row and the rows below with zeros up to `totalRows`: a smaller grab
// laid out as a full frame.
void spreadRows(std::uint8_t* data, std::size_t usedBytes, int rows, std::size_t bytesPerRow, int totalRows);

// How much of an interval a read may be pulled forward to keep to its grid.
constexpr double slotSlack = 0.1;

// When the frame after one read at `attempt` may be read, given the slot the read was due in:
// frames keep to one grid of `interval`-long slots while the screen keeps changing, so a read
// that starts a little late does not push every later one back (which would lose frames). Two
// reads are never closer than 1 − slotSlack intervals; a read later than that, after an idle
// screen say, starts a new grid.
double nextSlot(double slot, double attempt, double interval);

// A new private shared-memory segment of `bytes`, attached to this process, with its id; null
// (and no segment left behind) when it cannot be created or attached. The caller marks it for
// removal once the X server has attached it too.
void* attachNewSegment(std::size_t bytes, int& id);

}  // namespace tamso::x11
