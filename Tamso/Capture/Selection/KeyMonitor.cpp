#include "Tamso/Capture/Selection/KeyMonitor.h"

#include <QCoreApplication>
#include <QKeyEvent>

namespace tamso {

std::optional<int> virtualKeyCode(const QKeyEvent& event) {
    switch (event.key()) {
    case Qt::Key_Tab:
    case Qt::Key_Backtab: return 48;
    case Qt::Key_Escape: return 53;
    default: return std::nullopt;
    }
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
