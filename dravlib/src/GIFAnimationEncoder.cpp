#include "GIFAnimationEncoder.h"

#include "Failure.h"
#include "Quantization.h"

#include <gif_lib.h>

#include <algorithm>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>

namespace dravlib {
namespace {

// A pixel counts as changed when one of its channels moved by more than this since the colour
// last written there; smaller moves (the movie's noise, a slow fade's single steps) keep showing
// the earlier image, and cost nothing. Measured on desktop recordings: 5 keeps the decoded
// frames within about 46 dB PSNR of the composed ones, 9 % smaller than 3 at 1 dB less.
constexpr int visibleChange = 5;

// libimagequant's speed for the frames' palettes: a good palette, at a cost that a frame's
// changed rectangle can bear.
constexpr int quantizationSpeed = 8;

// Half-strength error diffusion, which libimagequant confines to areas where it helps
// (gradients, photos), keeping edges and flat areas clean. With a palette per changed area
// little banding is left to hide: full strength made files 4 % larger and 1 dB less faithful.
constexpr float ditheringLevel = 0.5f;

constexpr std::uint32_t channelMask = 0x00FFFFFF;

// ---- GIF blocks through giflib ----

int appendOutput(GifFileType* gif, const GifByteType* bytes, int length) {
    auto* output = static_cast<std::vector<std::uint8_t>*>(gif->UserData);
    try {
        output->insert(output->end(), bytes, bytes + length);
    } catch (...) {
        return 0;  // giflib turns a short write into its write error
    }
    return length;
}

// One giflib encoder writing into `output`. Its trailer byte is dropped on close: the pieces it
// writes (the file's head, one frame) are joined by the animation, which ends the file itself.
class GIFWriter {
public:
    explicit GIFWriter(std::vector<std::uint8_t>& output) : output_(output) {
        int error = 0;
        gif_ = EGifOpen(&output_, appendOutput, &error);
        if (!gif_) throw Failure{error == E_GIF_ERR_NOT_ENOUGH_MEM ? DRAVLIB_OUT_OF_MEMORY : DRAVLIB_WRITE_FAILED};
    }
    ~GIFWriter() {
        const std::size_t size = output_.size();
        int error = 0;
        EGifCloseFile(gif_, &error);
        output_.resize(size);
    }
    GIFWriter(const GIFWriter&) = delete;
    GIFWriter& operator=(const GIFWriter&) = delete;

    GifFileType* get() const { return gif_; }

    void check(int result) const {
        if (result == GIF_OK) return;
        throw Failure{gif_->Error == E_GIF_ERR_NOT_ENOUGH_MEM ? DRAVLIB_OUT_OF_MEMORY : DRAVLIB_WRITE_FAILED};
    }

private:
    std::vector<std::uint8_t>& output_;
    GifFileType* gif_ = nullptr;
};

// The header, the logical screen without a global colour table (every frame brings its own)
// and the extension that loops the animation forever.
std::vector<std::uint8_t> fileHead(std::uint32_t width, std::uint32_t height) {
    std::vector<std::uint8_t> bytes;
    GIFWriter writer(bytes);
    GifFileType* gif = writer.get();
    EGifSetGifVersion(gif, true);
    writer.check(EGifPutScreenDesc(gif, static_cast<int>(width), static_cast<int>(height), 8, 0, nullptr));
    static const GifByteType application[] = {'N', 'E', 'T', 'S', 'C', 'A', 'P', 'E', '2', '.', '0'};
    static const GifByteType loopForever[] = {1, 0, 0};
    writer.check(EGifPutExtensionLeader(gif, APPLICATION_EXT_FUNC_CODE));
    writer.check(EGifPutExtensionBlock(gif, sizeof application, application));
    writer.check(EGifPutExtensionBlock(gif, sizeof loopForever, loopForever));
    writer.check(EGifPutExtensionTrailer(gif));
    return bytes;
}

struct Rectangle {
    int left = 0;
    int top = 0;
    int width = 0;
    int height = 0;
};

// Where a frame block keeps its 16-bit delay: after 0x21 0xF9 0x04 and the packed byte.
constexpr std::size_t delayOffsetInBlock = 4;

// A graphic control extension (leave the frame in place, `transparent` or −1) and one image
// with its local colour table.
std::vector<std::uint8_t> frameBlock(const Rectangle& area, const std::vector<GifColorType>& palette,
                                     std::vector<GifPixelType>& indices, int transparent, std::uint16_t delay) {
    int bits = 1;
    while ((std::size_t{1} << bits) < palette.size()) ++bits;
    std::vector<GifColorType> table(std::size_t{1} << bits, GifColorType{0, 0, 0});
    std::copy(palette.begin(), palette.end(), table.begin());

    std::vector<std::uint8_t> bytes;
    GIFWriter writer(bytes);
    GifFileType* gif = writer.get();
    const GraphicsControlBlock control{DISPOSE_DO_NOT, false, delay, transparent};
    GifByteType extension[4];
    EGifGCBToExtension(&control, extension);
    writer.check(EGifPutExtension(gif, GRAPHICS_EXT_FUNC_CODE, sizeof extension, extension));

    std::unique_ptr<ColorMapObject, decltype(&GifFreeMapObject)> map(
        GifMakeMapObject(static_cast<int>(table.size()), table.data()), GifFreeMapObject);
    if (!map) throw std::bad_alloc();
    writer.check(EGifPutImageDesc(gif, area.left, area.top, area.width, area.height, false, map.get()));
    for (int y = 0; y < area.height; ++y)
        writer.check(EGifPutLine(gif, indices.data() + static_cast<std::size_t>(y) * area.width, area.width));
    return bytes;
}

// A 1 × 1 transparent frame: shows nothing new, only makes the picture stay `delay` longer.
std::vector<std::uint8_t> pauseBlock(std::uint16_t delay) {
    std::vector<GifPixelType> index{0};
    return frameBlock({0, 0, 1, 1}, {{0, 0, 0}, {0, 0, 0}}, index, 0, delay);
}

// ---- Frames ----

// One frame's work: the changed rectangle's pixels (unchanged ones transparent), and once a
// worker has quantised and written it, its block.
struct FrameJob {
    std::uint16_t delay = 0;
    bool changed = false;  // false: nothing visibly changed, the frame only adds its delay
    Rectangle area;
    std::vector<std::uint8_t> rgba;  // area.width × area.height pixels; alpha 0 = unchanged
    bool hasTransparency = false;

    std::vector<std::uint8_t> block;
    int status = DRAVLIB_OK;
    bool done = false;
};

// Quantises the job's pixels for a palette of their own, dithers them onto it and writes the
// frame block.
void encodeFrame(FrameJob& job) {
    const Rectangle& area = job.area;
    LiqAttr attributes = makeAttributes(256, quantizationSpeed);
    LiqImage image(liq_image_create_rgba(attributes.get(), job.rgba.data(), area.width, area.height, 0));
    if (!image) throw Failure{DRAVLIB_QUANTIZATION_FAILED};
    liq_result* quantized = nullptr;
    const liq_error error = liq_image_quantize(image.get(), attributes.get(), &quantized);
    LiqResult result(quantized);
    if (error == LIQ_OUT_OF_MEMORY) throw std::bad_alloc();
    if (error != LIQ_OK || !result) throw Failure{DRAVLIB_QUANTIZATION_FAILED};
    liq_set_dithering_level(result.get(), ditheringLevel);

    const std::size_t pixels = static_cast<std::size_t>(area.width) * area.height;
    std::vector<GifPixelType> indices(pixels);
    if (liq_write_remapped_image(result.get(), image.get(), indices.data(), indices.size()) != LIQ_OK)
        throw Failure{DRAVLIB_QUANTIZATION_FAILED};
    const liq_palette* remapped = liq_get_palette(result.get());

    std::vector<GifColorType> palette(std::max(remapped->count, 2u), GifColorType{0, 0, 0});
    int transparent = -1;
    for (unsigned i = 0; i < remapped->count; ++i) {
        const liq_color& c = remapped->entries[i];
        palette[i] = {c.r, c.g, c.b};
        if (job.hasTransparency && c.a == 0 && transparent < 0) transparent = static_cast<int>(i);
    }
    if (job.hasTransparency) {
        // Unchanged pixels must show the earlier image exactly, whatever the dither did.
        if (transparent < 0) throw Failure{DRAVLIB_QUANTIZATION_FAILED};
        for (std::size_t i = 0; i < pixels; ++i)
            if (job.rgba[i * 4 + 3] == 0) indices[i] = static_cast<GifPixelType>(transparent);
    }
    job.rgba = {};
    job.block = frameBlock(area, palette, indices, transparent, job.delay);
}

// The frames' changes against what the GIF shows so far. `reference` holds, for every pixel,
// the colour last written there; a frame's pixels that moved visibly away from it form the
// frame's job, and become the new reference.
class ChangeTracker {
public:
    ChangeTracker(int width, int height)
        : width_(width), height_(height), reference_(static_cast<std::size_t>(width) * height),
          changed_(reference_.size()) {}

    void makeJob(const std::uint32_t* frame, FrameJob& job) {
        Rectangle area;
        if (first_) {
            area = {0, 0, width_, height_};
            std::fill(changed_.begin(), changed_.end(), 1);
            first_ = false;
        } else {
            area = markChanges(frame);
            if (area.width == 0) return;
        }
        job.changed = true;
        job.area = area;
        job.rgba.resize(static_cast<std::size_t>(area.width) * area.height * 4);
        std::uint8_t* out = job.rgba.data();
        for (int y = area.top; y < area.top + area.height; ++y) {
            const std::size_t row = static_cast<std::size_t>(y) * width_;
            for (int x = area.left; x < area.left + area.width; ++x, out += 4) {
                const std::size_t i = row + x;
                if (changed_[i]) {
                    std::memcpy(out, &frame[i], 4);
                    out[3] = 255;
                    reference_[i] = frame[i];
                } else {
                    std::memset(out, 0, 4);
                    job.hasTransparency = true;
                }
            }
        }
    }

private:
    static bool visiblyDifferent(std::uint32_t a, std::uint32_t b) {
        if (((a ^ b) & channelMask) == 0) return false;
        for (int shift = 0; shift < 24; shift += 8) {
            const int d = static_cast<int>((a >> shift) & 0xFF) - static_cast<int>((b >> shift) & 0xFF);
            if (d > visibleChange || d < -visibleChange) return true;
        }
        return false;
    }

    // Marks the visibly changed pixels; their bounding rectangle, empty when none changed.
    Rectangle markChanges(const std::uint32_t* frame) {
        int left = width_, right = -1, top = height_, bottom = -1;
        for (int y = 0; y < height_; ++y) {
            const std::size_t row = static_cast<std::size_t>(y) * width_;
            for (int x = 0; x < width_; ++x) {
                const bool changed = visiblyDifferent(frame[row + x], reference_[row + x]);
                changed_[row + x] = changed;
                if (!changed) continue;
                left = std::min(left, x);
                right = std::max(right, x);
                top = std::min(top, y);
                bottom = y;
            }
        }
        if (right < 0) return {};
        return {left, top, right - left + 1, bottom - top + 1};
    }

    int width_;
    int height_;
    std::vector<std::uint32_t> reference_;
    std::vector<std::uint8_t> changed_;
    bool first_ = true;
};

// Workers that encode frame jobs in parallel; the caller hands jobs out in order and collects
// them in the same order.
class FramePool {
public:
    explicit FramePool(unsigned workers) {
        for (unsigned i = 0; i < workers; ++i) threads_.emplace_back([this] { work(); });
    }
    ~FramePool() {
        {
            std::lock_guard lock(mutex_);
            stopping_ = true;
        }
        ready_.notify_all();
        for (auto& thread : threads_) thread.join();
    }
    FramePool(const FramePool&) = delete;
    FramePool& operator=(const FramePool&) = delete;

    void submit(FrameJob* job) {
        {
            std::lock_guard lock(mutex_);
            queue_.push_back(job);
        }
        ready_.notify_one();
    }

    void wait(FrameJob& job) {
        std::unique_lock lock(mutex_);
        finished_.wait(lock, [&] { return job.done; });
    }

private:
    void work() {
        std::unique_lock lock(mutex_);
        for (;;) {
            ready_.wait(lock, [&] { return stopping_ || !queue_.empty(); });
            if (stopping_) return;
            FrameJob* job = queue_.front();
            queue_.pop_front();
            lock.unlock();
            const int status = guarded([&] {
                encodeFrame(*job);
                return DRAVLIB_OK;
            });
            lock.lock();
            job->status = status;
            job->done = true;
            finished_.notify_all();
        }
    }

    std::mutex mutex_;
    std::condition_variable ready_;
    std::condition_variable finished_;
    std::deque<FrameJob*> queue_;
    bool stopping_ = false;
    std::vector<std::thread> threads_;  // last: they use the members above
};

// The file assembled from the frames' blocks, in order, going out as it is made. Every block
// but the last is final and written at once; the last is held back, since frames after it that
// change nothing lengthen its delay. The first frame always changes the picture, so a block is
// held before any delay is extended.
class AnimationAssembler {
public:
    AnimationAssembler(const std::vector<std::uint8_t>& head, const ByteSink& write) : write_(write) {
        write_(head.data(), head.size());
    }

    void appendFrame(std::vector<std::uint8_t> block) {
        writeLast();
        last_ = std::move(block);
    }

    // The picture on screen stays `delay` longer: the last frame's delay grows, and once it is
    // full, transparent pauses carry the rest.
    void extendLastDelay(std::uint32_t delay) {
        while (delay > 0) {
            const std::uint32_t current = last_[delayOffsetInBlock] | last_[delayOffsetInBlock + 1] << 8;
            const std::uint32_t added = std::min<std::uint32_t>(delay, 0xFFFF - current);
            writeDelay(current + added);
            delay -= added;
            if (delay > 0) {
                const auto pause = static_cast<std::uint16_t>(std::min<std::uint32_t>(delay, 0xFFFF));
                appendFrame(pauseBlock(pause));
                delay -= pause;
            }
        }
    }

    void finish() {
        writeLast();
        static constexpr std::uint8_t trailer = 0x3B;
        write_(&trailer, 1);
    }

private:
    void writeDelay(std::uint32_t delay) {
        last_[delayOffsetInBlock] = static_cast<std::uint8_t>(delay & 0xFF);
        last_[delayOffsetInBlock + 1] = static_cast<std::uint8_t>(delay >> 8);
    }

    void writeLast() {
        if (!last_.empty()) write_(last_.data(), last_.size());
        last_ = {};
    }

    const ByteSink& write_;
    std::vector<std::uint8_t> last_;
};

unsigned workerCount(std::size_t frameCount) {
    const unsigned hardware = std::max(1u, std::thread::hardware_concurrency());
    return static_cast<unsigned>(std::min<std::size_t>({hardware, 8, frameCount}));
}

}  // namespace

void encodeGIFAnimation(std::uint32_t width, std::uint32_t height, std::size_t frameCount,
                        dravlib_read_frame readFrame, void* context, const ByteSink& write) {
    const int w = static_cast<int>(width);
    const int h = static_cast<int>(height);
    const std::size_t frameBytes = static_cast<std::size_t>(w) * h * 4;
    std::vector<std::uint32_t> frame(static_cast<std::size_t>(w) * h);  // R, G, B, A bytes per pixel
    ChangeTracker tracker(w, h);
    AnimationAssembler animation(fileHead(width, height), write);

    // A few frames are in flight at a time, so memory stays that of a handful of frames.
    std::deque<std::unique_ptr<FrameJob>> inFlight;
    const unsigned workers = workerCount(frameCount);
    FramePool pool(workers);
    auto retireOldest = [&] {
        FrameJob& job = *inFlight.front();
        if (job.changed) {
            pool.wait(job);
            if (job.status != DRAVLIB_OK) throw Failure{job.status};
            animation.appendFrame(std::move(job.block));
        } else {
            animation.extendLastDelay(job.delay);
        }
        inFlight.pop_front();
    };

    for (std::size_t index = 0; index < frameCount; ++index) {
        auto job = std::make_unique<FrameJob>();
        if (readFrame(context, index, reinterpret_cast<std::uint8_t*>(frame.data()), frameBytes, &job->delay) != 0)
            throw Failure{DRAVLIB_STOPPED};
        tracker.makeJob(frame.data(), *job);
        if (job->changed) pool.submit(job.get());
        inFlight.push_back(std::move(job));
        while (inFlight.size() > 2 * workers || (!inFlight.empty() && !inFlight.front()->changed)) retireOldest();
    }
    while (!inFlight.empty()) retireOldest();
    animation.finish();
}

}  // namespace dravlib
