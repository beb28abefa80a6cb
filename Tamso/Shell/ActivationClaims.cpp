#include "Tamso/Shell/ActivationClaims.h"

#include "Tamso/Capture/X11/XConnection.h"

#include <QCoreApplication>
#include <QEvent>
#include <QGuiApplication>
#include <QWindow>
#include <qguiapplication_platform.h>

#include <xcb/xcb.h>

#include <array>
#include <cstring>

namespace tamso {
namespace {

xcb_atom_t internAtom(xcb_connection_t* connection, const char* name) {
    auto reply = x11::adopt(xcb_intern_atom_reply(
        connection, xcb_intern_atom(connection, 0, static_cast<std::uint16_t>(std::strlen(name)), name), nullptr));
    return reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
}

// The windows that take part in the policy: the application's own frames, not its menus, tool
// tips or the tray's helpers.
bool isApplicationWindow(const QWindow& window) {
    const Qt::WindowType type = window.type();
    return type == Qt::Window || type == Qt::Dialog || type == Qt::Tool;
}

// Adds or removes the window manager's "skip task bar" and "skip pager" states of `window`: asked
// of the window manager while the window is mapped, written into its state before.
void setSkipTaskbar(QWindow& window, bool skip) {
    auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    if (!x11 || !x11->connection() || !window.handle()) return;
    xcb_connection_t* connection = x11->connection();
    const auto id = static_cast<xcb_window_t>(window.winId());
    const xcb_atom_t state = internAtom(connection, "_NET_WM_STATE");
    const std::array<xcb_atom_t, 2> skips{internAtom(connection, "_NET_WM_STATE_SKIP_TASKBAR"),
                                         internAtom(connection, "_NET_WM_STATE_SKIP_PAGER")};

    auto attributes = x11::adopt(
        xcb_get_window_attributes_reply(connection, xcb_get_window_attributes(connection, id), nullptr));
    if (attributes && attributes->map_state != XCB_MAP_STATE_UNMAPPED) {
        xcb_client_message_event_t message{};
        message.response_type = XCB_CLIENT_MESSAGE;
        message.format = 32;
        message.window = id;
        message.type = state;
        message.data.data32[0] = skip ? 1 : 0;  // _NET_WM_STATE_ADD or _REMOVE
        message.data.data32[1] = skips[0];
        message.data.data32[2] = skips[1];
        message.data.data32[3] = 1;  // from an application
        const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(connection)).data->root;
        xcb_send_event(connection, 0, root,
                       XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                       reinterpret_cast<const char*>(&message));
    } else {
        // Qt keeps the states it finds when it maps the window.
        auto reply = x11::adopt(xcb_get_property_reply(
            connection, xcb_get_property(connection, 0, id, state, XCB_ATOM_ATOM, 0, 64), nullptr));
        std::vector<xcb_atom_t> atoms;
        if (reply && reply->format == 32) {
            const auto* values = static_cast<const xcb_atom_t*>(xcb_get_property_value(reply.get()));
            atoms.assign(values, values + xcb_get_property_value_length(reply.get()) / 4);
        }
        std::erase_if(atoms, [&](xcb_atom_t atom) { return atom == skips[0] || atom == skips[1]; });
        if (skip) atoms.insert(atoms.end(), skips.begin(), skips.end());
        xcb_change_property(connection, XCB_PROP_MODE_REPLACE, id, state, XCB_ATOM_ATOM, 32,
                            static_cast<std::uint32_t>(atoms.size()), atoms.data());
    }
    xcb_flush(connection);
}

}  // namespace

ApplicationActivation& ApplicationActivation::shared() {
    static ApplicationActivation* activation = new ApplicationActivation;  // lives as long as the process
    return *activation;
}

ApplicationActivation::ApplicationActivation() {
    if (QCoreApplication* application = QCoreApplication::instance()) application->installEventFilter(this);
}

void ApplicationActivation::setPolicy(ActivationPolicy policy) {
    const bool changed = policy != policy_;
    policy_ = policy;
    if (qGuiApp)
        for (QWindow* window : QGuiApplication::topLevelWindows()) apply(*window);
    if (changed) emit policyChanged();
}

void ApplicationActivation::activate() {
    if (qGuiApp) {
        for (QWindow* window : QGuiApplication::topLevelWindows())
            if (window->isVisible() && isApplicationWindow(*window)) window->raise();
        QWindow* front = lastShown_ && lastShown_->isVisible() ? lastShown_.data() : nullptr;
        if (front) {
            front->raise();
            front->requestActivate();
        }
    }
    emit activated();
}

bool ApplicationActivation::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::Show && watched->isWindowType()) {
        auto* window = static_cast<QWindow*>(watched);
        if (isApplicationWindow(*window) && !window->parent()) {
            lastShown_ = window;
            apply(*window);
        }
    }
    return false;
}

void ApplicationActivation::apply(QWindow& window) const {
    if (!isApplicationWindow(window) || window.parent()) return;
    setSkipTaskbar(window, policy_ == ActivationPolicy::accessory);
}

ActivationClaims::ActivationClaims(PolicySetter setPolicy, Activator activate)
    : setPolicy_(std::move(setPolicy)), activate_(std::move(activate)) {}

void ActivationClaims::claim(const void* owner) {
    owners_.insert(owner);
    setPolicy_(ActivationPolicy::regular);
    activate_();
}

void ActivationClaims::release(const void* owner) {
    if (owners_.erase(owner) == 1 && owners_.empty()) setPolicy_(ActivationPolicy::accessory);
}

ActivationClaims& ActivationClaims::shared() {
    static ActivationClaims claims([](ActivationPolicy policy) { ApplicationActivation::shared().setPolicy(policy); },
                                   [] { ApplicationActivation::shared().activate(); });
    return claims;
}

void claimActivation(const void* owner) { ActivationClaims::shared().claim(owner); }

void releaseActivation(const void* owner) { ActivationClaims::shared().release(owner); }

}  // namespace tamso
