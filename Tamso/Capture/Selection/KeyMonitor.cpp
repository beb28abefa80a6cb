#include "Tamso/Capture/Selection/KeyMonitor.h"

#include "Tamso/Platform/KeyCodes.h"

#include <QCoreApplication>
#include <QKeyEvent>

namespace tamso {

std::optional<int> virtualKeyCode(const QKeyEvent& event) {
    const std::optional<std::uint32_t> code = keyCodeForQtKey(event.key());
    if (code != KeyCode::tab && code != KeyCode::escape) return std::nullopt;
    return static_cast<int>(*code);
}

KeyMonitor::KeyMonitor(Handler handler) : handler_(std::move(handler)) {
    if (QCoreApplication* application = QCoreApplication::instance()) application->installEventFilter(this);
}

KeyMonitor::~KeyMonitor() {
    if (QCoreApplication* application = QCoreApplication::instance()) application->removeEventFilter(this);
}

void KeyMonitor::remove() {
    if (QCoreApplication* application = QCoreApplication::instance()) application->removeEventFilter(this);
    deleteLater();
}

bool KeyMonitor::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::ShortcutOverride) {
        // Shortcuts are tried before the key press is delivered. Claiming the keys the monitor
        // may swallow keeps them from any shortcut, so the monitor sees the press first.
        if (!virtualKeyCode(*static_cast<QKeyEvent*>(event))) return false;
        event->accept();
        return true;
    }
    if (event->type() != QEvent::KeyPress) return false;
    const std::optional<int> code = virtualKeyCode(*static_cast<QKeyEvent*>(event));
    if (!code) return false;
    return handler_(*code);
}

}  // namespace tamso
