/*
 * Keeps the application's task-bar visibility and raising in step with one process-wide policy,
 * and counts who needs the application in front. ApplicationActivation watches every Show event
 * through an application-wide event filter: it remembers the last shown top-level frame and marks
 * it for the current policy. A policy change re-marks all existing top-level windows.
 * ActivationClaims sits on top as a set of owners: each claim switches to regular and activates,
 * and the release that empties the set switches back to accessory.
 */
#include "Tamso/Shell/ActivationClaims.h"

#include "Tamso/Platform/WindowManagerHints.h"

#include <QCoreApplication>
#include <QEvent>
#include <QGuiApplication>
#include <QWindow>

namespace tamso {
namespace {

// The windows that take part in the policy: the application's own frames, not its menus, tool
// tips or the tray's helpers.
bool isApplicationWindow(const QWindow& window) {
    const Qt::WindowType type = window.type();
    return type == Qt::Window || type == Qt::Dialog || type == Qt::Tool;
}

}  // namespace

ApplicationActivation& ApplicationActivation::shared() {
    // Heap-allocated and never deleted, so no destructor runs at process exit.
    static ApplicationActivation* activation = new ApplicationActivation;  // lives as long as the process
    return *activation;
}

ApplicationActivation::ApplicationActivation() {
    // Only an application object that exists at the first shared() call gets the filter; without
    // one, shown windows are never marked or remembered.
    if (QCoreApplication* application = QCoreApplication::instance()) application->installEventFilter(this);
}

void ApplicationActivation::setPolicy(ActivationPolicy policy) {
    const bool changed = policy != policy_;
    policy_ = policy;
    // Every window is re-marked even when the policy is unchanged; only the signal depends on the
    // change.
    if (qGuiApp)
        for (QWindow* window : QGuiApplication::topLevelWindows()) apply(*window);
    if (changed) emit policyChanged();
}

void ApplicationActivation::activate() {
    if (qGuiApp) {
        for (QWindow* window : QGuiApplication::topLevelWindows())
            if (window->isVisible() && isApplicationWindow(*window)) window->raise();
        // Raised last, so the most recently shown frame ends up above the others raised in the
        // loop.
        if (lastShown_ && lastShown_->isVisible()) bringToFront(*lastShown_);
    }
    // Emitted even without a GUI application, where nothing was raised.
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
    // Returning false lets the Show event reach the window unchanged.
    return false;
}

void ApplicationActivation::apply(QWindow& window) const {
    // Guards the public entry too, so menus, tool tips and child windows are never marked.
    if (!isApplicationWindow(window) || window.parent()) return;
    // Tool windows (the floating panels) stay out of the task bar and the window cycle always.
    keepOutOfTaskbar(window, policy_ == ActivationPolicy::accessory || window.type() == Qt::Tool);
}

ActivationClaims::ActivationClaims(PolicySetter setPolicy, Activator activate)
    : setPolicy_(std::move(setPolicy)), activate_(std::move(activate)) {}

void ActivationClaims::claim(const void* owner) {
    // A duplicate owner leaves the set as it was, yet the policy is still set and the application
    // activated again.
    owners_.insert(owner);
    setPolicy_(ActivationPolicy::regular);
    activate_();
}

void ActivationClaims::release(const void* owner) {
    // erase returns 1 only for an owner in the set, so releasing an unknown owner never switches
    // to accessory, even when the set is already empty.
    if (owners_.erase(owner) == 1 && owners_.empty()) setPolicy_(ActivationPolicy::accessory);
}

ActivationClaims& ActivationClaims::shared() {
    // The closures look up ApplicationActivation::shared() at each call rather than holding it.
    static ActivationClaims claims([](ActivationPolicy policy) { ApplicationActivation::shared().setPolicy(policy); },
                                   [] { ApplicationActivation::shared().activate(); });
    return claims;
}

void claimActivation(const void* owner) { ActivationClaims::shared().claim(owner); }

void releaseActivation(const void* owner) { ActivationClaims::shared().release(owner); }

}  // namespace tamso
