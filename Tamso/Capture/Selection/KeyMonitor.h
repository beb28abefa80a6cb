#pragma once

#include <QObject>

#include <functional>
#include <optional>

class QKeyEvent;

namespace tamso {

// The virtual key code of a key press that a selection watches: Tab (Shift+Tab too) or Escape;
// none for every other key.
std::optional<int> virtualKeyCode(const QKeyEvent& event);

// A local monitor of key presses: while it exists it sees every key press of the application
// before any widget or shortcut does. The handler gets the press's virtual key code and returns
// whether to swallow it.
class KeyMonitor : public QObject {
    Q_OBJECT

public:
    using Handler = std::function<bool(int keyCode)>;

    explicit KeyMonitor(Handler handler);
    ~KeyMonitor() override;

    // Stops watching at once and deletes the monitor on a later turn of the event loop, so that it
    // may be removed from inside its own handler.
    void remove();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    Handler handler_;
};

}  // namespace tamso
