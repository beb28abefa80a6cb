#pragma once

#include <QByteArray>
#include <QObject>

#include <cstdint>
#include <memory>
#include <string>

class QSocketNotifier;

namespace tamso {

namespace x11 {
class Connection;
}

// Follows the owner of one X selection, the way desktop services announce themselves: a
// compositing manager owns _NET_WM_CM_S<screen>, a tray host _NET_SYSTEM_TRAY_S<screen>. XFixes
// tells a connection of its own when an owner appears, is replaced, or goes (its window destroyed,
// its client gone), so nothing is asked of the server again. Without an X server nobody owns it.
// Main thread.
class SelectionOwnerWatch : public QObject {
    Q_OBJECT

public:
    // `prefix` followed by the default screen's number names the selection.
    explicit SelectionOwnerWatch(const std::string& prefix, QObject* parent = nullptr);
    ~SelectionOwnerWatch() override;

    // The owner's window; 0 when nobody owns the selection.
    std::uint32_t owner() const { return owner_; }

    // Also follows the property `name` of the owner's window, where a desktop service keeps what
    // it publishes and rewrites it on every change (an XSETTINGS manager its settings). Its
    // contents come at once and after every change, and whenever the owner changes.
    void followOwnerProperty(const std::string& name);

signals:
    // The selection has a new owner (0 for none).
    void ownerChanged(std::uint32_t owner);
    // The followed property of the owner's window holds `contents` now; empty without an owner
    // or without the property.
    void ownerPropertyChanged(const QByteArray& contents);

private:
    void readEvents();
    void watchOwnerWindow();
    void readOwnerProperty();

    std::unique_ptr<x11::Connection> connection_;
    QSocketNotifier* notifier_ = nullptr;
    std::uint8_t notifyEvent_ = 0;
    std::uint32_t selection_ = 0;
    std::uint32_t owner_ = 0;
    std::uint32_t property_ = 0;  // none until followOwnerProperty
};

// The compositing manager of the default screen, watched once for the whole process.
SelectionOwnerWatch& compositingManagerWatch();

// Whether a compositing manager runs now, asked of the server over `connection`.
bool compositingManagerRuns(const x11::Connection& connection);
// The same on a connection of its own (the watch hears of a change on a later turn of the event
// loop); false without an X server.
bool compositingManagerRunsNow();

// Whether translucent windows show what lies behind them: a compositing manager runs on X11
// (compositingManagerWatch has an owner), or the platform composes windows itself.
bool windowsCanBeTranslucent();

// A watch of the system tray host of the default screen (the owner of
// _NET_SYSTEM_TRAY_S<screen>); none when the application does not run on X11.
std::unique_ptr<SelectionOwnerWatch> systemTrayHostWatch();

}  // namespace tamso
