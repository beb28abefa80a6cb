#include "Tamso/Platform/WindowTakedown.h"

#include "Tamso/Platform/Logging.h"
#include "Tamso/Platform/XConnection.h"
#include "TamsoCore/Async/Continuation.h"

#include <QRegion>
#include <QSocketNotifier>
#include <QTimer>

#include <xcb/damage.h>
#include <xcb/shape.h>
#include <xcb/xfixes.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <utility>

namespace tamso::windowTakedown {
namespace {

// A window beneath that never draws (a hung client) must not keep a selection from starting.
constexpr int longestWait = 2000;  // milliseconds

class Watch {
    // A top-level window being taken down, and where it covers the screen.
    struct Shown {
        xcb_window_t window;
        QRect frame;
    };

public:
    // Throws XError when the server cannot be reached or lacks DAMAGE.
    explicit Watch(const std::vector<WId>& windows) {
        xcb_connection_t* c = connection_.get();
        const xcb_query_extension_reply_t* extension = xcb_get_extension_data(c, &xcb_damage_id);
        if (!extension || !extension->present) throw x11::XError("The X server cannot report screen changes.");
        damageEventBase_ = extension->first_event;
        x11::adopt(xcb_damage_query_version_reply(c, xcb_damage_query_version(c, 1, 1), nullptr));
        const xcb_query_extension_reply_t* fixes = xcb_get_extension_data(c, &xcb_xfixes_id);
        if (!fixes || !fixes->present) throw x11::XError("The X server cannot report window shapes.");
        x11::adopt(xcb_xfixes_query_version_reply(c, xcb_xfixes_query_version(c, 5, 0), nullptr));

        // Their going and every drawing on the screen arrive in the order the server did them.
        const xcb_window_t root = connection_.root();
        const std::uint32_t events = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
        xcb_change_window_attributes(c, root, XCB_CW_EVENT_MASK, &events);
        damage_ = xcb_generate_id(c);
        xcb_damage_create(c, damage_, root, XCB_DAMAGE_REPORT_LEVEL_RAW_RECTANGLES);

        const QRect screen(0, 0, connection_.screen().width_in_pixels, connection_.screen().height_in_pixels);
        for (const WId window : windows) {
            const std::optional<xcb_window_t> topLevel = topLevelOf(static_cast<xcb_window_t>(window));
            if (!topLevel || std::any_of(shown_.begin(), shown_.end(), [&](const Shown& s) { return s.window == *topLevel; }))
                continue;
            auto attributes = x11::adopt(
                xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, *topLevel), nullptr));
            auto geometry = x11::adopt(xcb_get_geometry_reply(c, xcb_get_geometry(c, *topLevel), nullptr));
            if (!attributes || !geometry || attributes->map_state != XCB_MAP_STATE_VIEWABLE) continue;
            const int border = geometry->border_width;
            const QRect onScreen =
                QRect(geometry->x, geometry->y, geometry->width + 2 * border, geometry->height + 2 * border) & screen;
            if (onScreen.isEmpty()) continue;
            shown_.push_back({*topLevel, onScreen});
        }
        if (shown_.empty()) {
            finished_ = true;
            return;
        }
        // What other windows in front of them hide need not be repainted: it never showed them.
        auto tree = x11::adopt(xcb_query_tree_reply(c, xcb_query_tree(c, root), nullptr));
        const xcb_window_t* children = tree ? xcb_query_tree_children(tree.get()) : nullptr;
        const int count = tree ? xcb_query_tree_children_length(tree.get()) : 0;
        for (const Shown& shown : shown_) {
            // Where the application's own windows showed through it, nothing needs repainting.
            QRegion visible = outline(shown.window) & shown.frame;
            const xcb_window_t* const end = children + count;
            const xcb_window_t* above = std::find(children, end, shown.window);
            for (above = above == end ? end : above + 1; above != end; ++above)
                if (std::none_of(shown_.begin(), shown_.end(), [&](const Shown& s) { return s.window == *above; }))
                    visible -= outline(*above);
            unpainted_ += visible;
        }
        // In place before the windows are hidden on the application's own connection.
        free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
        connection_.checkAlive();

        notifier_ = std::make_unique<QSocketNotifier>(xcb_get_file_descriptor(c), QSocketNotifier::Read);
        QObject::connect(notifier_.get(), &QSocketNotifier::activated, [this] { readEvents(); });
        guard_.setSingleShot(true);
        QObject::connect(&guard_, &QTimer::timeout, [this] { finish(); });
        guard_.start(longestWait);
        readEvents();
    }

    bool isFinished() const { return finished_; }
    // Settled when the watch ends; one for each task that awaits it.
    Continuation<void> done() {
        Continuation<void> waiter;
        if (finished_)
            waiter.resume();
        else
            waiters_.push_back(waiter);
        return waiter;
    }

private:
    // The child of the root that holds `window`: itself, or the window manager's frame.
    std::optional<xcb_window_t> topLevelOf(xcb_window_t window) {
        xcb_connection_t* c = connection_.get();
        for (;;) {
            auto tree = x11::adopt(xcb_query_tree_reply(c, xcb_query_tree(c, window), nullptr));
            if (!tree) return std::nullopt;
            if (tree->parent == tree->root) return window;
            window = tree->parent;
        }
    }

    // Where a viewable `window` covers the screen, following its shape; nothing when unmapped.
    QRegion outline(xcb_window_t window) {
        xcb_connection_t* c = connection_.get();
        auto attributes = x11::adopt(xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, window), nullptr));
        auto geometry = x11::adopt(xcb_get_geometry_reply(c, xcb_get_geometry(c, window), nullptr));
        if (!attributes || !geometry || attributes->map_state != XCB_MAP_STATE_VIEWABLE) return {};
        const xcb_xfixes_region_t region = xcb_generate_id(c);
        xcb_xfixes_create_region_from_window(c, region, window, XCB_SHAPE_SK_BOUNDING);
        auto fetched = x11::adopt(xcb_xfixes_fetch_region_reply(c, xcb_xfixes_fetch_region(c, region), nullptr));
        xcb_xfixes_destroy_region(c, region);
        if (!fetched) return {};
        // Relative to the window's origin, inside its border.
        const int originX = geometry->x + geometry->border_width;
        const int originY = geometry->y + geometry->border_width;
        const xcb_rectangle_t* rectangles = xcb_xfixes_fetch_region_rectangles(fetched.get());
        QRegion parts;
        for (int index = 0; index < xcb_xfixes_fetch_region_rectangles_length(fetched.get()); ++index)
            parts += QRect(originX + rectangles[index].x, originY + rectangles[index].y, rectangles[index].width,
                           rectangles[index].height);
        return parts;
    }

    void readEvents() {
        while (auto event = x11::adopt(xcb_poll_for_event(connection_.get()))) {
            const std::uint8_t type = event->response_type & 0x7f;
            xcb_window_t gone = XCB_NONE;
            if (type == XCB_UNMAP_NOTIFY) gone = reinterpret_cast<const xcb_unmap_notify_event_t*>(event.get())->window;
            if (type == XCB_DESTROY_NOTIFY)
                gone = reinterpret_cast<const xcb_destroy_notify_event_t*>(event.get())->window;
            if (gone != XCB_NONE) std::erase_if(shown_, [&](const Shown& s) { return s.window == gone; });
            // Drawing counts where none of them shows any more: there it is what lies beneath.
            if (type == damageEventBase_ + XCB_DAMAGE_NOTIFY) {
                const auto& notify = *reinterpret_cast<const xcb_damage_notify_event_t*>(event.get());
                QRegion drawn(notify.area.x, notify.area.y, notify.area.width, notify.area.height);
                for (const Shown& still : shown_) drawn -= still.frame;
                unpainted_ -= drawn;
            }
        }
        if ((shown_.empty() && unpainted_.isEmpty()) || xcb_connection_has_error(connection_.get())) finish();
    }

    void finish() {
        if (finished_) return;
        finished_ = true;
        if (notifier_) notifier_->setEnabled(false);
        guard_.stop();
        // Nothing more to hear until the watch is dropped.
        xcb_connection_t* c = connection_.get();
        const std::uint32_t none = XCB_EVENT_MASK_NO_EVENT;
        xcb_change_window_attributes(c, connection_.root(), XCB_CW_EVENT_MASK, &none);
        xcb_damage_destroy(c, damage_);
        xcb_flush(c);
        for (Continuation<void>& waiter : std::exchange(waiters_, {})) waiter.resume();
    }

    x11::Connection connection_;
    std::uint8_t damageEventBase_ = 0;
    xcb_damage_damage_t damage_ = XCB_NONE;
    std::vector<Shown> shown_;               // top-level windows still mapped
    QRegion unpainted_;                      // their pixels not drawn since they went
    std::unique_ptr<QSocketNotifier> notifier_;
    QTimer guard_;
    bool finished_ = false;
    std::vector<Continuation<void>> waiters_;
};

// The watches not yet finished, oldest first; finished ones are dropped when the next starts.
// Never destroyed: their notifiers and timers must not outlive the application object.
std::vector<std::unique_ptr<Watch>>& watches() {
    static auto* all = new std::vector<std::unique_ptr<Watch>>;
    return *all;
}

}  // namespace

void watch(const std::vector<WId>& windows) {
    std::erase_if(watches(), [](const std::unique_ptr<Watch>& watch) { return watch->isFinished(); });
    try {
        auto watch = std::make_unique<Watch>(windows);
        if (!watch->isFinished()) watches().push_back(std::move(watch));
    } catch (const x11::XError& error) {
        // Without the server's word the next picture is taken at once, as before.
        qCWarning(lcPlatform, "The overlays' removal is not watched: %s", error.what());
    }
}

QCoro::Task<> repainted() {
    std::vector<Continuation<void>> pending;
    for (const std::unique_ptr<Watch>& watch : watches())
        if (!watch->isFinished()) pending.push_back(watch->done());
    for (Continuation<void>& done : pending) co_await done;
}

}  // namespace tamso::windowTakedown
