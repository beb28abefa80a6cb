#include "Tamso/Capture/X11/ScreenStream.h"

#include "Tamso/Platform/HostClock.h"
#include "Tamso/Capture/X11/ExcludedWindows.h"
#include "Tamso/Capture/X11/PixelArea.h"
#include "Tamso/Platform/Logging.h"
#include "Tamso/Platform/XConnection.h"

#include <xcb/composite.h>
#include <xcb/damage.h>
#include <xcb/shm.h>
#include <xcb/xfixes.h>

#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <sys/ipc.h>
#include <sys/shm.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

namespace tamso::x11 {

void spreadRows(std::uint8_t* data, std::size_t usedBytes, int rows, std::size_t bytesPerRow, int totalRows) {
    for (int row = rows - 1; row >= 0; --row) {
        std::uint8_t* target = data + bytesPerRow * static_cast<std::size_t>(row);
        std::memmove(target, data + usedBytes * static_cast<std::size_t>(row), usedBytes);
        std::memset(target + usedBytes, 0, bytesPerRow - usedBytes);
    }
    const std::size_t filled = bytesPerRow * static_cast<std::size_t>(rows);
    std::memset(data + filled, 0, bytesPerRow * static_cast<std::size_t>(totalRows) - filled);
}

double nextSlot(double slot, double attempt, double interval) {
    const double onGrid = attempt - slot < interval ? slot + interval : attempt + interval;
    return std::max(onGrid, attempt + (1 - slotSlack) * interval);
}

void* attachNewSegment(std::size_t bytes, int& id) {
    id = shmget(IPC_PRIVATE, bytes, IPC_CREAT | 0600);
    if (id < 0) return nullptr;
    void* memory = shmat(id, nullptr, 0);
    if (memory != reinterpret_cast<void*>(-1)) return memory;
    // Nothing will ever attach it: without this it would outlive the process.
    shmctl(id, IPC_RMID, nullptr);
    id = -1;
    return nullptr;
}

namespace {

// The frames in flight: memory shared with the X server when it can (MIT-SHM), else plain
// memory that GetImage replies are copied into. Outlives the stream while samples hold buffers.
class FramePool {
public:
    FramePool(int count, std::size_t bytes) : bytes_(bytes), busy_(static_cast<std::size_t>(count), false) {}

    ~FramePool() {
        for (Slot& slot : slots_)
            if (slot.shared) shmdt(slot.memory);
    }

    // Shares every slot with the server; false (and plain memory) when it cannot.
    bool share(const Connection& c) {
        const xcb_query_extension_reply_t* shm = xcb_get_extension_data(c.get(), &xcb_shm_id);
        const bool available = shm && shm->present && c.isLocal();
        for (std::size_t index = 0; index < busy_.size(); ++index) {
            Slot slot;
            if (available) {
                int id = -1;
                void* memory = attachNewSegment(bytes_, id);
                if (memory) {
                    slot.segment = xcb_generate_id(c.get());
                    auto error = adopt(xcb_request_check(c.get(), xcb_shm_attach_checked(c.get(), slot.segment, id, 0)));
                    // Marked for removal now: the segment goes when both sides have detached.
                    shmctl(id, IPC_RMID, nullptr);
                    if (!error) {
                        slot.memory = static_cast<std::uint8_t*>(memory);
                        slot.shared = true;
                        // Touched now, while the capture is being prepared: the first frames
                        // would otherwise wait while the system finds memory for every page.
                        std::memset(slot.memory, 0, bytes_);
                    } else {
                        shmdt(memory);
                    }
                }
            }
            if (!slot.shared) {
                slot.owned.resize(bytes_);
                slot.memory = slot.owned.data();
            }
            slots_.push_back(std::move(slot));
        }
        return std::all_of(slots_.begin(), slots_.end(), [](const Slot& slot) { return slot.shared; });
    }

    std::optional<int> acquire() {
        std::lock_guard guard(lock_);
        for (std::size_t index = 0; index < busy_.size(); ++index) {
            if (!busy_[index]) {
                busy_[index] = true;
                return static_cast<int>(index);
            }
        }
        return std::nullopt;
    }

    void release(int index) {
        std::lock_guard guard(lock_);
        busy_[static_cast<std::size_t>(index)] = false;
    }

    int count() const { return static_cast<int>(slots_.size()); }
    std::uint8_t* memory(int index) const { return slots_[static_cast<std::size_t>(index)].memory; }
    bool isShared(int index) const { return slots_[static_cast<std::size_t>(index)].shared; }
    xcb_shm_seg_t segment(int index) const { return slots_[static_cast<std::size_t>(index)].segment; }

private:
    struct Slot {
        std::uint8_t* memory = nullptr;
        bool shared = false;
        xcb_shm_seg_t segment = 0;
        std::vector<std::uint8_t> owned;
    };

    std::size_t bytes_;
    std::vector<Slot> slots_;
    std::mutex lock_;
    std::vector<bool> busy_;
};

}  // namespace

struct ScreenStream::Grabber {
    const ContentFilter filter;
    const StreamConfiguration configuration;
    const Output output;
    SerialQueue& queue;
    const std::shared_ptr<std::atomic<std::int64_t>> dropped;
    const std::shared_ptr<std::atomic<double>> lastChange;
    const std::shared_ptr<std::atomic<int>> waiting;  // samples on the queue

    Connection connection;
    std::shared_ptr<FramePool> pool;
    std::size_t bytesPerRow = 0;
    xcb_drawable_t drawable = XCB_NONE;  // the root, or the window's composite pixmap
    int grabX = 0;
    int grabY = 0;
    int sourceWidth = 0;  // what the drawable holds from the grab origin on
    int sourceHeight = 0;
    xcb_damage_damage_t damage = XCB_NONE;
    // Window filters with parts only the screen shows: where the frame window is on the root, and
    // the screen's damage, which tells when those parts change.
    Point frameWindowOrigin;
    xcb_damage_damage_t screenDamage = XCB_NONE;
    bool screenNotified = false;
    xcb_xfixes_region_t region = XCB_NONE;
    std::uint8_t damageEventBase = 0;
    int wake = -1;  // eventfd that ends the waiting at stop
    bool notified = false;  // an event said the recorded content may have changed
    std::unique_ptr<ExcludedWindows> excluded;  // display filters that leave windows out
    std::shared_ptr<FramePool> scratch;         // where repainted or screen-only parts are read into
    std::shared_ptr<const PixelBuffer> lastFrame;  // with excluded windows: the last frame delivered
    std::vector<PixelRect> suspect;  // damage since it that may be the excluded windows' alone
    std::jthread thread;

    Grabber(ContentFilter filter, StreamConfiguration configuration, Output output, SerialQueue& queue,
            std::shared_ptr<std::atomic<std::int64_t>> dropped, std::shared_ptr<std::atomic<double>> lastChange,
            std::shared_ptr<std::atomic<int>> waiting)
        : filter(std::move(filter)), configuration(std::move(configuration)), output(std::move(output)), queue(queue),
          dropped(std::move(dropped)), lastChange(std::move(lastChange)), waiting(std::move(waiting)) {}

    ~Grabber() {
        if (thread.joinable()) {
            thread.request_stop();
            const std::uint64_t one = 1;
            [[maybe_unused]] const ssize_t written = ::write(wake, &one, sizeof one);
            thread.join();
        }
        if (wake >= 0) ::close(wake);
        // Closing the connection frees the damage, the region, the pixmap, the redirection and
        // the shared segments on the server's side.
    }

    void prepare() {
        xcb_connection_t* c = connection.get();
        requireExtensions();
        bytesPerRow = static_cast<std::size_t>(configuration.width) * 4;
        xcb_window_t damaged = connection.root();
        if (filter.kind == ContentFilter::Kind::window) {
            damaged = filter.frameWindow;
            const std::uint32_t events = XCB_EVENT_MASK_STRUCTURE_NOTIFY;
            xcb_change_window_attributes(c, damaged, XCB_CW_EVENT_MASK, &events);
            if (auto error = adopt(xcb_request_check(
                    c, xcb_composite_redirect_window_checked(c, damaged, XCB_COMPOSITE_REDIRECT_AUTOMATIC))))
                throw XError("The window could not be recorded (X error " + std::to_string(error->error_code) + ").");
            // The new pixmap starts as a copy of the screen, windows in front included: the
            // window's clients repaint it all.
            exposeTree(damaged);
            // The visible window within the frame window's pixels, which may reach further.
            grabX = static_cast<int>(std::lround(filter.frameOffset.x));
            grabY = static_cast<int>(std::lround(filter.frameOffset.y));
            // An unmapped window has no pixmap yet: it gets one, and frames, once it is mapped.
            nameWindowPixmap();
            if (!filter.screenOnlyParts.empty()) watchScreenParts();
        } else {
            drawable = connection.root();
            const Rect region = filter.recordedPixels(configuration.sourceRect);
            grabX = static_cast<int>(std::floor(region.minX()));
            grabY = static_cast<int>(std::floor(region.minY()));
            sourceWidth = configuration.width;
            sourceHeight = configuration.height;
            if (!filter.excludedProcessIDs.empty()) leaveOutWindows();
        }
        requireThirtyTwoBitPixels(damaged);
        damage = xcb_generate_id(c);
        xcb_damage_create(c, damage, damaged, XCB_DAMAGE_REPORT_LEVEL_NON_EMPTY);
        region = xcb_generate_id(c);
        xcb_xfixes_create_region(c, region, 0, nullptr);
        // One more frame with excluded windows: the last one, kept to compare with.
        pool = std::make_shared<FramePool>(configuration.queueDepth + (excluded ? 1 : 0),
                                           bytesPerRow * static_cast<std::size_t>(configuration.height));
        pool->share(connection);
        touchSharedMemory(*pool);
        connection.checkAlive();
        wake = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
        if (wake < 0) throw XError("The screen stream could not be started.");
    }

    void leaveOutWindows() {
        try {
            excluded = std::make_unique<ExcludedWindows>(connection, filter.excludedProcessIDs,
                                                         PixelRect{grabX, grabY, sourceWidth, sourceHeight},
                                                         damageEventBase);
        } catch (const XError& error) {
            // A server that cannot leave windows out still records the screen as it is.
            qCWarning(lcPlatform, "The recording shows the windows it should leave out: %s", error.what());
            excluded.reset();
            connection.checkAlive();
            return;
        }
        scratch = std::make_shared<FramePool>(1, bytesPerRow * static_cast<std::size_t>(configuration.height));
        scratch->share(connection);
        touchSharedMemory(*scratch);
    }

    // Has the X server read the screen once into every shared slot of `frames`: the server finds
    // memory for a segment's pages on its first write into them, which makes a frame's first read
    // fifty times slower than the next (measured: 50 ms against 1 ms for 1920 × 1080); better
    // while the capture is being prepared than on its first frames.
    void touchSharedMemory(FramePool& frames) {
        const xcb_screen_t& screen = connection.screen();
        const PixelRect whole{0, 0, std::min<int>(configuration.width, screen.width_in_pixels),
                              std::min<int>(configuration.height, screen.height_in_pixels)};
        std::vector<PendingRead> reads;
        for (int slot = 0; slot < frames.count(); ++slot)
            if (frames.isShared(slot)) reads.push_back(requestRead(connection.root(), whole, frames, slot));
        for (const PendingRead& read : reads) finishRead(read);
    }

    void watchScreenParts() {
        xcb_connection_t* c = connection.get();
        auto geometry = adopt(xcb_get_geometry_reply(c, xcb_get_geometry(c, filter.frameWindow), nullptr));
        if (!geometry) throw XError("The recorded content is no longer on screen.");
        frameWindowOrigin = {double(geometry->x), double(geometry->y)};
        screenDamage = xcb_generate_id(c);
        xcb_damage_create(c, screenDamage, connection.root(), XCB_DAMAGE_REPORT_LEVEL_NON_EMPTY);
        scratch = std::make_shared<FramePool>(1, bytesPerRow * static_cast<std::size_t>(configuration.height));
        scratch->share(connection);
    }

    // What a window filter records, on the root as the window lies now.
    PixelRect recordedOnRoot() const {
        return {static_cast<int>(frameWindowOrigin.x) + grabX, static_cast<int>(frameWindowOrigin.y) + grabY, sourceWidth,
                sourceHeight};
    }

    // The screen-only parts of a window filter on the root as the window lies now, cut to the
    // screen and to what is recorded.
    std::vector<PixelRect> screenPartsOnRoot() const {
        const xcb_screen_t& screen = connection.screen();
        const PixelRect recorded = recordedOnRoot();
        const PixelRect root{0, 0, screen.width_in_pixels, screen.height_in_pixels};
        std::vector<PixelRect> parts;
        for (const Rect& part : filter.screenOnlyParts) {
            const PixelRect onRoot{recorded.x + static_cast<int>(part.minX()), recorded.y + static_cast<int>(part.minY()),
                                   static_cast<int>(part.width()), static_cast<int>(part.height())};
            const std::optional<PixelRect> onScreen = intersection(onRoot, root);
            if (const auto shown = onScreen ? intersection(*onScreen, recorded) : std::nullopt) parts.push_back(*shown);
        }
        return parts;
    }

    void requireExtensions() {
        xcb_connection_t* c = connection.get();
        const xcb_query_extension_reply_t* damageExtension = xcb_get_extension_data(c, &xcb_damage_id);
        const xcb_query_extension_reply_t* fixes = xcb_get_extension_data(c, &xcb_xfixes_id);
        if (!damageExtension || !damageExtension->present || !fixes || !fixes->present)
            throw XError("The X server cannot report screen changes (DAMAGE and XFIXES are missing).");
        damageEventBase = damageExtension->first_event;
        adopt(xcb_xfixes_query_version_reply(c, xcb_xfixes_query_version(c, 5, 0), nullptr));
        adopt(xcb_damage_query_version_reply(c, xcb_damage_query_version(c, 1, 1), nullptr));
        if (filter.kind == ContentFilter::Kind::window) {
            const xcb_query_extension_reply_t* composite = xcb_get_extension_data(c, &xcb_composite_id);
            if (!composite || !composite->present)
                throw XError("The X server cannot record single windows (Composite is missing).");
            adopt(xcb_composite_query_version_reply(c, xcb_composite_query_version(c, 0, 4), nullptr));
        }
    }

    // Frames are read as 32-bit pixels; other depths would need converting.
    void requireThirtyTwoBitPixels(xcb_window_t window) {
        xcb_connection_t* c = connection.get();
        auto geometry = adopt(xcb_get_geometry_reply(c, xcb_get_geometry(c, window), nullptr));
        if (!geometry) throw XError("The recorded content is no longer on screen.");
        const xcb_setup_t* setup = xcb_get_setup(c);
        for (auto it = xcb_setup_pixmap_formats_iterator(setup); it.rem; xcb_format_next(&it))
            if (it.data->depth == geometry->depth && it.data->bits_per_pixel == 32) return;
        throw XError("Only displays with 24-bit colour can be recorded.");
    }

    // Asks `window` and everything inside it to repaint.
    void exposeTree(xcb_window_t window) {
        xcb_connection_t* c = connection.get();
        xcb_clear_area(c, 1, window, 0, 0, 0, 0);
        auto tree = adopt(xcb_query_tree_reply(c, xcb_query_tree(c, window), nullptr));
        if (!tree) return;
        const xcb_window_t* children = xcb_query_tree_children(tree.get());
        for (int index = 0; index < xcb_query_tree_children_length(tree.get()); ++index) exposeTree(children[index]);
    }

    // The window's current pixmap, whose size follows the window's; none while it is unmapped.
    void nameWindowPixmap() {
        xcb_connection_t* c = connection.get();
        if (drawable != XCB_NONE) xcb_free_pixmap(c, drawable);
        drawable = xcb_generate_id(c);
        if (auto error = adopt(xcb_request_check(c, xcb_composite_name_window_pixmap_checked(c, filter.frameWindow, drawable)))) {
            drawable = XCB_NONE;
            return;
        }
        auto geometry = adopt(xcb_get_geometry_reply(c, xcb_get_geometry(c, drawable), nullptr));
        sourceWidth = geometry ? std::clamp<int>(geometry->width - grabX, 0, configuration.width) : 0;
        sourceHeight = geometry ? std::clamp<int>(geometry->height - grabY, 0, configuration.height) : 0;
    }

    // Reads pending events; true when one of them says the recorded content changed.
    bool readEvents() {
        bool changed = false;
        while (auto event = adopt(xcb_poll_for_event(connection.get()))) {
            const std::uint8_t type = event->response_type & 0x7f;
            if (excluded && excluded->handle(*event)) {
                changed = true;
            } else if (type == damageEventBase + XCB_DAMAGE_NOTIFY) {
                const auto* notify = reinterpret_cast<const xcb_damage_notify_event_t*>(event.get());
                if (screenDamage != XCB_NONE && notify->damage == screenDamage) screenNotified = true;
                changed = true;
            } else if (filter.kind == ContentFilter::Kind::window && (type == XCB_CONFIGURE_NOTIFY || type == XCB_MAP_NOTIFY)) {
                if (type == XCB_CONFIGURE_NOTIFY) {
                    const auto* configure = reinterpret_cast<const xcb_configure_notify_event_t*>(event.get());
                    frameWindowOrigin = {double(configure->x), double(configure->y)};
                }
                // A resized or remapped window has a new pixmap.
                nameWindowPixmap();
                changed = true;
            }
        }
        return changed;
    }

    // What the damage since the last look says about the recorded region.
    enum class Change { none, possible, certain };

    // Takes the damage collected since the last call.
    Change takeDamage() {
        xcb_connection_t* c = connection.get();
        xcb_damage_subtract(c, damage, XCB_NONE, region);
        auto fetched = adopt(xcb_xfixes_fetch_region_reply(c, xcb_xfixes_fetch_region(c, region), nullptr));
        if (!fetched) return Change::none;
        const xcb_rectangle_t* rectangles = xcb_xfixes_fetch_region_rectangles(fetched.get());
        const int count = xcb_xfixes_fetch_region_rectangles_length(fetched.get());
        if (filter.kind == ContentFilter::Kind::window) {
            const bool screenParts = std::exchange(screenNotified, false) && screenPartsDamaged();
            return count > 0 || screenParts ? Change::certain : Change::none;
        }
        // Damage touching where excluded windows show or showed may be theirs alone: a move or a
        // repaint of one of them. Events queued before the reply (such a move, say) are read first.
        std::vector<PixelRect> theirs;
        bool nearby = false;
        if (excluded) {
            notified = readEvents() || notified;
            nearby = excluded->takeChangeNearby();
            theirs = excluded->coveredArea();
        }
        const PixelRect grabbed{grabX, grabY, sourceWidth, sourceHeight};
        // A compositing manager may report a move as one box around both places: damage within
        // the box around their places is worth comparing, damage beyond it is a change.
        const PixelRect around = bounds(theirs);
        for (int index = 0; index < count; ++index) {
            const xcb_rectangle_t& r = rectangles[index];
            const std::optional<PixelRect> inside = intersection({r.x, r.y, r.width, r.height}, grabbed);
            if (!inside) continue;
            if (!intersects(theirs, *inside) || intersection(*inside, around) != inside) return Change::certain;
            suspect.push_back(*inside);
            nearby = true;
        }
        return nearby ? Change::possible : Change::none;
    }

    // Takes the screen's damage; whether it touched the window's screen-only parts.
    bool screenPartsDamaged() {
        xcb_connection_t* c = connection.get();
        xcb_damage_subtract(c, screenDamage, XCB_NONE, region);
        auto fetched = adopt(xcb_xfixes_fetch_region_reply(c, xcb_xfixes_fetch_region(c, region), nullptr));
        if (!fetched) return false;
        const xcb_rectangle_t* rectangles = xcb_xfixes_fetch_region_rectangles(fetched.get());
        const std::vector<PixelRect> parts = screenPartsOnRoot();
        for (int index = 0; index < xcb_xfixes_fetch_region_rectangles_length(fetched.get()); ++index) {
            const xcb_rectangle_t& r = rectangles[index];
            if (intersects(parts, {r.x, r.y, r.width, r.height})) return true;
        }
        return false;
    }

    // Paints the window's screen-only parts into `frame` as the screen shows them now.
    void paintScreenParts(std::uint8_t* frame) {
        const PixelRect recorded = recordedOnRoot();
        for (const PixelRect& part : screenPartsOnRoot()) {
            if (!finishRead(requestRead(connection.root(), part, *scratch, 0))) continue;
            const std::uint8_t* source = scratch->memory(0);
            const std::size_t rowBytes = static_cast<std::size_t>(part.width) * 4;
            for (int y = 0; y < part.height; ++y)
                std::memcpy(frame + bytesPerRow * static_cast<std::size_t>(part.y - recorded.y + y) +
                                static_cast<std::size_t>(part.x - recorded.x) * 4,
                            source + rowBytes * static_cast<std::size_t>(y), rowBytes);
        }
    }

    // Whether `frame` shows the same as `last` in `area` (root coordinates): with no damage
    // elsewhere, the same frame.
    bool sameIn(const std::vector<PixelRect>& area, const std::uint8_t* frame, const PixelBuffer& last) const {
        for (const PixelRect& part : area) {
            const std::optional<PixelRect> inside = intersection(part, {grabX, grabY, sourceWidth, sourceHeight});
            if (!inside) continue;
            for (int y = inside->y - grabY; y < inside->y - grabY + inside->height; ++y) {
                const std::size_t offset = bytesPerRow * static_cast<std::size_t>(y) +
                                           static_cast<std::size_t>(inside->x - grabX) * 4;
                if (std::memcmp(frame + offset, last.data + offset, static_cast<std::size_t>(inside->width) * 4) != 0)
                    return false;
            }
        }
        return true;
    }

    // Waits for the server's events (or only for `seconds` when given and not watching
    // events); false when the stream is stopping or the connection broke. The timeout is kept
    // to the microsecond: rounding it up to milliseconds would lose frames at 60 a second.
    bool wait(std::optional<double> seconds, bool forEvents) {
        xcb_flush(connection.get());
        pollfd watched[2] = {{wake, POLLIN, 0}, {xcb_get_file_descriptor(connection.get()), POLLIN, 0}};
        timespec timeout{};
        if (seconds) {
            const auto micros = static_cast<long long>(std::ceil(std::max(0.0, *seconds) * 1e6));
            timeout = {static_cast<time_t>(micros / 1000000), static_cast<long>(micros % 1000000) * 1000};
        }
        ::ppoll(watched, forEvents ? 2 : 1, seconds ? &timeout : nullptr, nullptr);
        return !thread.get_stop_token().stop_requested() && !xcb_connection_has_error(connection.get());
    }

    // A read of pixels sent to the server, whose reply has not been taken yet.
    struct PendingRead {
        bool shared = false;
        xcb_shm_get_image_cookie_t sharedCookie{};
        xcb_get_image_cookie_t plainCookie{};
        std::uint8_t* memory = nullptr;
        std::size_t bytes = 0;
    };

    // Asks for `rect` of `source`, to land in the slot's memory with its rows packed.
    PendingRead requestRead(xcb_drawable_t source, const PixelRect& rect, FramePool& into, int slot) {
        xcb_connection_t* c = connection.get();
        const auto x = static_cast<std::int16_t>(rect.x);
        const auto y = static_cast<std::int16_t>(rect.y);
        const auto width = static_cast<std::uint16_t>(rect.width);
        const auto height = static_cast<std::uint16_t>(rect.height);
        PendingRead read{into.isShared(slot), {}, {}, into.memory(slot), static_cast<std::size_t>(width) * 4 * height};
        if (read.shared)
            read.sharedCookie =
                xcb_shm_get_image(c, source, x, y, width, height, ~0u, XCB_IMAGE_FORMAT_Z_PIXMAP, into.segment(slot), 0);
        else
            read.plainCookie = xcb_get_image(c, XCB_IMAGE_FORMAT_Z_PIXMAP, source, x, y, width, height, ~0u);
        return read;
    }

    // Waits for the pixels; false when the server could not give them.
    bool finishRead(const PendingRead& read) {
        xcb_connection_t* c = connection.get();
        if (read.shared) return adopt(xcb_shm_get_image_reply(c, read.sharedCookie, nullptr)) != nullptr;
        auto reply = adopt(xcb_get_image_reply(c, read.plainCookie, nullptr));
        if (!reply || static_cast<std::size_t>(xcb_get_image_data_length(reply.get())) < read.bytes) return false;
        std::memcpy(read.memory, xcb_get_image_data(reply.get()), read.bytes);
        return true;
    }

    bool grab(int slot) {
        if (drawable == XCB_NONE || sourceWidth <= 0 || sourceHeight <= 0) return false;
        std::uint8_t* memory = pool->memory(slot);
        // What lies under the excluded windows is painted and read in the same trip as the screen.
        const std::vector<PixelRect> parts = excluded ? excluded->compose() : std::vector<PixelRect>{};
        const PendingRead screen = requestRead(drawable, {grabX, grabY, sourceWidth, sourceHeight}, *pool, slot);
        std::optional<PendingRead> under;
        if (!parts.empty()) under = requestRead(excluded->canvas(), bounds(parts), *scratch, 0);
        const bool gotScreen = finishRead(screen);
        const bool gotUnder = under && finishRead(*under);
        if (!gotScreen) return false;
        if (sourceWidth < configuration.width || sourceHeight < configuration.height)
            spreadRows(memory, static_cast<std::size_t>(sourceWidth) * 4, sourceHeight, bytesPerRow,
                       configuration.height);
        if (gotUnder) paintOver(memory, parts);
        if (screenDamage != XCB_NONE) paintScreenParts(memory);
        return true;
    }

    // Copies the composed `parts` (region coordinates) from the scratch memory into `frame`.
    void paintOver(std::uint8_t* frame, const std::vector<PixelRect>& parts) {
        const PixelRect all = bounds(parts);
        const std::size_t scratchRow = static_cast<std::size_t>(all.width) * 4;
        const std::uint8_t* source = scratch->memory(0);
        for (const PixelRect& part : parts)
            for (int y = part.y; y < part.y + part.height; ++y)
                std::memcpy(frame + bytesPerRow * static_cast<std::size_t>(y) + static_cast<std::size_t>(part.x) * 4,
                            source + scratchRow * static_cast<std::size_t>(y - all.y) +
                                static_cast<std::size_t>(part.x - all.x) * 4,
                            static_cast<std::size_t>(part.width) * 4);
    }

    void deliver(StreamSample sample) {
        lastChange->store(sample.presentationTime);
        ++*waiting;
        queue.async([output = output, waiting = waiting, sample = std::move(sample)]() mutable {
            sample.samplesBehind = --*waiting;
            output(sample);
        });
    }

    std::shared_ptr<const PixelBuffer> buffer(int slot) {
        auto* buffer = new PixelBuffer{configuration.width, configuration.height, bytesPerRow, pool->memory(slot)};
        return std::shared_ptr<const PixelBuffer>(buffer, [pool = pool, slot](const PixelBuffer* released) {
            pool->release(slot);
            delete released;
        });
    }

    void run() {
        const double interval = configuration.minimumFrameInterval;
        bool dirty = true;  // the first frame always counts
        bool possible = false;  // only the pixels can tell: grab and compare with the last frame
        double due = -1e300;
        for (;;) {
            notified = readEvents() || notified;
            if (!dirty && !possible && !notified) {
                if (!wait(std::nullopt, true)) return;
                continue;
            }
            if (const double now = hostMediaTime(); now < due) {
                if (!wait(due - now, false)) return;
                notified = readEvents() || notified;
            }
            if (thread.get_stop_token().stop_requested()) return;
            if (notified) {
                notified = false;
                const Change change = takeDamage();
                dirty = dirty || change == Change::certain;
                possible = possible || change == Change::possible;
            }
            if (!dirty && !possible) continue;
            due = nextSlot(due, hostMediaTime(), interval);
            const std::optional<int> slot = pool->acquire();
            if (!slot) {
                ++*dropped;
                lastChange->store(hostMediaTime());
                continue;
            }
            const double time = hostMediaTime();
            const bool certain = dirty || !lastFrame;
            std::vector<PixelRect> compared;
            if (!certain) {
                compared = excluded->coveredArea();
                compared.insert(compared.end(), suspect.begin(), suspect.end());
            }
            suspect.clear();
            dirty = false;
            possible = false;
            if (grab(*slot)) {
                if (!certain && sameIn(compared, pool->memory(*slot), *lastFrame)) {
                    pool->release(*slot);
                    continue;
                }
                std::shared_ptr<const PixelBuffer> frame = buffer(*slot);
                if (excluded) lastFrame = frame;
                deliver({FrameStatus::complete, time, std::move(frame)});
            } else {
                pool->release(*slot);
                if (xcb_connection_has_error(connection.get())) return;
                deliver({FrameStatus::suspended, time, nullptr});
            }
        }
    }
};

ScreenStream::ScreenStream(ContentFilter filter, StreamConfiguration configuration)
    : filter_(std::move(filter)), configuration_(std::move(configuration)) {}

ScreenStream::~ScreenStream() { stopCapture(); }

void ScreenStream::addStreamOutput(Output output, SerialQueue& queue) {
    output_ = std::move(output);
    queue_ = &queue;
}

void ScreenStream::prepareCapture() {
    if (grabber_ || !queue_) throw XError("The screen stream cannot start.");
    if (configuration_.width <= 0 || configuration_.height <= 0 || configuration_.queueDepth <= 0)
        throw XError("The screen stream's size is invalid.");
    auto grabber =
        std::make_unique<Grabber>(filter_, configuration_, output_, *queue_, dropped_, lastChange_, waiting_);
    grabber->prepare();
    grabber_ = std::move(grabber);
}

void ScreenStream::startCapture() {
    if (started_) throw XError("The screen stream cannot start.");
    if (!grabber_) prepareCapture();
    Grabber* running = grabber_.get();
    running->thread = std::jthread([running] {
        pthread_setname_np(pthread_self(), "tamso-grab");
        running->run();
    });
    started_ = true;
}

void ScreenStream::stopCapture() { grabber_.reset(); }

}  // namespace tamso::x11
