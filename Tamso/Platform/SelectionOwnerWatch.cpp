/*
 * Follows which client owns a per-screen selection, named by the prefix plus the screen number, on
 * an X connection of its own. XFixes reports each change of owner, and a socket notifier calls
 * readEvents, which drains xcb's queue, keeps the last owner reported and emits ownerChanged. Once
 * followOwnerProperty names a property, the owner's window is watched for changes to it. Each new
 * owner or change of that property reads it again and emits ownerPropertyChanged. The free
 * functions below use such a watch for the compositing manager and the system tray host, or check
 * a selection once.
 */
#include "Tamso/Platform/SelectionOwnerWatch.h"

#include "Tamso/Platform/Logging.h"
#include "Tamso/Platform/XConnection.h"

#include <QSocketNotifier>

#include <xcb/xfixes.h>

namespace tamso {

SelectionOwnerWatch::SelectionOwnerWatch(const std::string& prefix, QObject* parent) : QObject(parent) {
    try {
        // On failure connection_ stays null and no notifier is made, so followOwnerProperty only
        // emits empty contents.
        connection_ = std::make_unique<x11::Connection>();
    } catch (const x11::XError& error) {
        qCWarning(lcPlatform, "The owner of %s is not watched: %s", prefix.c_str(), error.what());
        return;
    }
    xcb_connection_t* c = connection_->get();
    const xcb_query_extension_reply_t* xfixes = xcb_get_extension_data(c, &xcb_xfixes_id);
    if (!xfixes || !xfixes->present) {
        // Without XFixes no notifier is made, so ownerChanged never fires and followOwnerProperty
        // emits empty contents.
        connection_.reset();
        return;
    }
    // XFixes requests need the version negotiated first; the reply is only waited for and dropped.
    x11::adopt(xcb_xfixes_query_version_reply(c, xcb_xfixes_query_version(c, 5, 0), nullptr));
    // XFixes numbers its events from the extension's first event code, and selection notify sits
    // at this offset.
    notifyEvent_ = static_cast<std::uint8_t>(xfixes->first_event + XCB_XFIXES_SELECTION_NOTIFY);
    selection_ = connection_->atom(prefix + std::to_string(connection_->screenNumber()));
    // Watched before the owner is read, so no change falls between the two.
    xcb_xfixes_select_selection_input(c, connection_->root(), selection_,
                                      XCB_XFIXES_SELECTION_EVENT_MASK_SET_SELECTION_OWNER |
                                          XCB_XFIXES_SELECTION_EVENT_MASK_SELECTION_WINDOW_DESTROY |
                                          XCB_XFIXES_SELECTION_EVENT_MASK_SELECTION_CLIENT_CLOSE);
    auto owner = x11::adopt(xcb_get_selection_owner_reply(c, xcb_get_selection_owner(c, selection_), nullptr));
    owner_ = owner ? owner->owner : XCB_NONE;
    notifier_ = new QSocketNotifier(xcb_get_file_descriptor(c), QSocketNotifier::Read, this);
    connect(notifier_, &QSocketNotifier::activated, this, &SelectionOwnerWatch::readEvents);
    // Events that came in with the replies wait in xcb's queue, where the notifier does not see them.
    readEvents();
}

SelectionOwnerWatch::~SelectionOwnerWatch() = default;

void SelectionOwnerWatch::readEvents() {
    xcb_connection_t* c = connection_->get();
    std::uint32_t latest = owner_;
    bool propertyChanged = false;
    // Every queued event is read before anything is emitted, so several changes of owner in one
    // batch give one ownerChanged, carrying the last owner.
    while (auto event = x11::adopt(xcb_poll_for_event(c))) {
        const std::uint8_t type = event->response_type & 0x7f;
        if (type == notifyEvent_) {
            const auto* notify = reinterpret_cast<const xcb_xfixes_selection_notify_event_t*>(event.get());
            if (notify->selection == selection_) latest = notify->owner;
        } else if (type == XCB_PROPERTY_NOTIFY) {
            const auto* notify = reinterpret_cast<const xcb_property_notify_event_t*>(event.get());
            // A property change counts only when a property is followed, and only when it happens
            // on the current owner's window.
            propertyChanged |= property_ != XCB_NONE && notify->window == owner_ && notify->atom == property_;
        }
    }
    if (xcb_connection_has_error(c)) {
        // The server went away: nobody owns anything any more.
        notifier_->setEnabled(false);
        latest = XCB_NONE;
    }
    // With the same owner, only a change of the followed property needs a new read.
    if (latest == owner_) {
        if (propertyChanged) readOwnerProperty();
        return;
    }
    owner_ = latest;
    emit ownerChanged(owner_);
    if (property_ == XCB_NONE) return;
    // A new owner's window has not been asked for property events yet.
    watchOwnerWindow();
    readOwnerProperty();
}

void SelectionOwnerWatch::followOwnerProperty(const std::string& name) {
    if (!connection_) {
        emit ownerPropertyChanged({});
        return;
    }
    property_ = connection_->atom(name);
    watchOwnerWindow();
    readOwnerProperty();
}

// Changes of the owner's properties reach this connection from now on; the window of an owner
// that has just gone answers with an error, which the event loop passes over.
void SelectionOwnerWatch::watchOwnerWindow() {
    if (owner_ == XCB_NONE) return;
    const std::uint32_t events = XCB_EVENT_MASK_PROPERTY_CHANGE;
    xcb_change_window_attributes(connection_->get(), owner_, XCB_CW_EVENT_MASK, &events);
}

void SelectionOwnerWatch::readOwnerProperty() {
    QByteArray contents;
    if (owner_ != XCB_NONE) {
        xcb_connection_t* c = connection_->get();
        auto reply = x11::adopt(xcb_get_property_reply(
            c, xcb_get_property(c, 0, owner_, property_, XCB_GET_PROPERTY_TYPE_ANY, 0, 1 << 20), nullptr));
        if (reply)
            contents = QByteArray(static_cast<const char*>(xcb_get_property_value(reply.get())),
                                  xcb_get_property_value_length(reply.get()));
    }
    emit ownerPropertyChanged(contents);
    // Events that came in with the reply wait in xcb's queue, where the notifier does not see them.
    QMetaObject::invokeMethod(this, &SelectionOwnerWatch::readEvents, Qt::QueuedConnection);
}

SelectionOwnerWatch& compositingManagerWatch() {
    static SelectionOwnerWatch* watch = new SelectionOwnerWatch("_NET_WM_CM_S");  // lives as long as the process
    return *watch;
}

bool compositingManagerRuns(const x11::Connection& connection) {
    const xcb_atom_t selection = connection.atom("_NET_WM_CM_S" + std::to_string(connection.screenNumber()));
    // A selection with no atom gives false, with no request for its owner.
    if (selection == XCB_ATOM_NONE) return false;
    auto owner = x11::adopt(
        xcb_get_selection_owner_reply(connection.get(), xcb_get_selection_owner(connection.get(), selection), nullptr));
    return owner && owner->owner != XCB_WINDOW_NONE;
}

bool compositingManagerRunsNow() {
    try {
        return compositingManagerRuns(x11::Connection());
    } catch (const x11::XError& error) {
        qCWarning(lcPlatform, "Whether the screen is composited is unknown: %s", error.what());
        return false;
    }
}

bool windowsCanBeTranslucent() {
    // Off X11 there is no compositing manager to ask, so translucency is taken as available.
    if (!x11::applicationConnection()) return true;
    // A zero owner means that no compositing manager holds the selection.
    return compositingManagerWatch().owner() != 0;
}

std::unique_ptr<SelectionOwnerWatch> systemTrayHostWatch() {
    // Off X11 there is no tray host to watch, so callers get null.
    if (!x11::applicationConnection()) return nullptr;
    return std::make_unique<SelectionOwnerWatch>("_NET_SYSTEM_TRAY_S");
}

}  // namespace tamso
