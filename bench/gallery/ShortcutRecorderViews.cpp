// The shortcut recorder of the General settings: with no shortcut, waiting for keys, and showing
// the default shortcut.
#include "Gallery.h"

#include "Tamso/Shell/ShortcutRecorder.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>

namespace tamso::gallery {
namespace {

// The recorder as the settings pane lays it out: a caption and the button on one row.
struct RecorderRow {
    QWidget row;
    std::optional<HotKeyShortcut> value;
    ShortcutRecorder* recorder;

    explicit RecorderRow(std::optional<HotKeyShortcut> shortcut) : value(std::move(shortcut)) {
        auto* layout = new QHBoxLayout(&row);
        layout->setContentsMargins(16, 12, 16, 12);
        layout->addWidget(new QLabel("Global shortcut:"));
        recorder = new ShortcutRecorder([this] { return value; },
                                        [this](const std::optional<HotKeyShortcut>& shortcut) { value = shortcut; });
        layout->addWidget(recorder);
        layout->addStretch();
        row.resize(row.sizeHint().expandedTo(QSize(360, 0)));
    }
};

}  // namespace

void addShortcutRecorderViews(Gallery& gallery) {
    {
        RecorderRow empty(std::nullopt);
        gallery.shoot("shortcut-recorder-empty", empty.row);
    }
    {
        RecorderRow recording(HotKeyShortcut::defaultShortcut());
        recording.row.show();
        recording.row.activateWindow();
        QApplication::processEvents();
        recording.recorder->button().beginRecording();
        gallery.shoot("shortcut-recorder-recording", recording.row);
    }
    {
        RecorderRow shortcut(HotKeyShortcut::defaultShortcut());
        gallery.shoot("shortcut-recorder-shortcut", shortcut.row);
    }
}

}  // namespace tamso::gallery
