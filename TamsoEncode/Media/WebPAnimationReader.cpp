/*
 * Reads WebP animations by memory-mapping the file and handing the mapping to libwebp's animation
 * decoder, which composes each frame onto its own premultiplied BGRA canvas. next() steps through
 * the frames, going back to the first after the last, and derives each frame's duration from
 * successive timestamps. After each frame the mapped pages are released with madvise.
 */
#include "TamsoEncode/Media/WebPAnimationReader.h"

#include <webp/demux.h>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <utility>

namespace tamso {

struct WebPAnimationReader::State {
    // MAP_FAILED means nothing is mapped; the destructor unmaps only a real mapping.
    void* mapping = MAP_FAILED;
    std::size_t size = 0;
    WebPAnimDecoder* decoder = nullptr;
    WebPAnimInfo info{};
    std::uint8_t* canvas = nullptr;
    // -1 before the first frame, so the first next() makes it 0.
    int index = -1;
    int previousTimestamp = 0;
    int duration = 0;

    ~State() {
        // The decoder reads from the mapping, so it is deleted before the mapping goes.
        WebPAnimDecoderDelete(decoder);
        if (mapping != MAP_FAILED) munmap(mapping, size);
    }
};

std::unique_ptr<WebPAnimationReader> WebPAnimationReader::open(const std::filesystem::path& file) {
    const int descriptor = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (descriptor < 0) return nullptr;
    auto state = std::make_unique<State>();
    struct stat status {};
    // Only a non-empty regular file is mapped; otherwise mapping stays MAP_FAILED and open returns
    // null.
    if (fstat(descriptor, &status) == 0 && S_ISREG(status.st_mode) && status.st_size > 0) {
        state->size = static_cast<std::size_t>(status.st_size);
        state->mapping = mmap(nullptr, state->size, PROT_READ, MAP_PRIVATE, descriptor, 0);
    }
    ::close(descriptor);
    // The mapping stays valid after its descriptor is closed.
    if (state->mapping == MAP_FAILED) return nullptr;

    WebPAnimDecoderOptions options;
    if (!WebPAnimDecoderOptionsInit(&options)) return nullptr;
    options.color_mode = MODE_bgrA;
    options.use_threads = 0;
    const WebPData data{static_cast<const std::uint8_t*>(state->mapping), state->size};
    state->decoder = WebPAnimDecoderNew(&data, &options);
    // A file the decoder accepts but that has no frames is refused.
    if (!state->decoder || !WebPAnimDecoderGetInfo(state->decoder, &state->info) || state->info.frame_count == 0)
        return nullptr;
    return std::unique_ptr<WebPAnimationReader>(new WebPAnimationReader(std::move(state)));
}

WebPAnimationReader::WebPAnimationReader(std::unique_ptr<State> state) : state_(std::move(state)) {}
WebPAnimationReader::~WebPAnimationReader() = default;

int WebPAnimationReader::width() const { return static_cast<int>(state_->info.canvas_width); }
int WebPAnimationReader::height() const { return static_cast<int>(state_->info.canvas_height); }
int WebPAnimationReader::frameCount() const { return static_cast<int>(state_->info.frame_count); }
const std::uint8_t* WebPAnimationReader::pixels() const { return state_->canvas; }
int WebPAnimationReader::frameIndex() const { return state_->index; }
int WebPAnimationReader::frameDuration() const { return state_->duration; }

bool WebPAnimationReader::next() {
    State& s = *state_;
    // After the last frame, rewind and restart the timestamps, so the first frame's duration is
    // again its own timestamp.
    if (!WebPAnimDecoderHasMoreFrames(s.decoder)) {
        WebPAnimDecoderReset(s.decoder);
        s.index = -1;
        s.previousTimestamp = 0;
    }
    std::uint8_t* canvas = nullptr;
    int timestamp = 0;
    if (!WebPAnimDecoderGetNext(s.decoder, &canvas, &timestamp)) return false;
    s.canvas = canvas;
    ++s.index;
    // Example: timestamps 100 then 250 give durations 100 and 150 ms.
    s.duration = timestamp - s.previousTimestamp;
    s.previousTimestamp = timestamp;
    // The frame's bytes are decoded: let their pages go (they come back from the page cache if
    // the animation goes round again).
    madvise(s.mapping, s.size, MADV_DONTNEED);
    return true;
}

}  // namespace tamso
