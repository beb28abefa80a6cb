// The settings window: the General tab with and without a refused shortcut, the Export tab while
// idle, and the Export tab while a recording is exported whose file is over the inline limit.
#include "Gallery.h"

#include "Tamso/Shell/AppController.h"
#include "Tamso/Shell/Settings/ExportSettingsPane.h"
#include "Tamso/Shell/Settings/SettingsPaneView.h"
#include "Tamso/Shell/Settings/SettingsWindowController.h"
#include "TamsoCore/Clock/WorkflowClock.h"
#include "TamsoEncode/Media/MovieWriter.h"
#include "TamsoEncode/Recording/StagedCapture.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QSettings>
#include <QTemporaryDir>
#include <QVBoxLayout>

#include <filesystem>

namespace tamso::gallery {
namespace {

namespace fs = std::filesystem;

// A real two-frame Recording package of a 1280 × 800 capture, enough to export from.
Recording writeRecording(const fs::path& package) {
    auto staged = Recording::stageCapture(package);
    MovieWriter::Settings settings;
    settings.codec = MovieWriter::Codec::hevc;
    settings.width = 1280;
    settings.height = 800;
    settings.preset = "ultrafast";
    settings.frameRate = 10;
    {
        MovieWriter writer(staged->movieURL(), settings);
        BGRAImage image(settings.width, settings.height);
        std::fill(image.pixels.begin(), image.pixels.end(), std::uint8_t{200});
        for (int frame = 0; frame < 2; ++frame)
            writer.append(image.pixels.data(), image.bytesPerRow, frame * settings.timeBase / 10);
        writer.finish();
    }
    RecordingEvents events;
    events.firstFrameTime = 100;
    events.stopTime = 100.2;
    events.captureRect = Rect(0, 0, 1280, 800);
    return staged->publish(events);
}

// An engine whose exports are 12.4 MB GIFs, made at once.
class OversizedExporting final : public Exporting {
public:
    static constexpr std::int64_t bytes = 12'400'000;

    QCoro::Task<ExportEstimate> estimate(Recording, ExportIntent) override {
        co_return ExportEstimate{bytes, specification};
    }
    QCoro::Task<std::optional<double>> qualityFitting(std::int64_t, Recording, ExportIntent) override {
        co_return std::nullopt;
    }
    QCoro::Task<Export> exportRecording(Recording recording, ExportIntent intent, ProgressHandler,
                                        std::stop_token) override {
        co_return Export{recording.url.parent_path() / "Tamso-Demo.gif", intent.format(), bytes, specification};
    }

private:
    const ExportSpecification specification{{800, 500}, 20, 0.2};
};

void settle(const std::function<bool()>& done) {
    QDeadlineTimer deadline(10000);
    while (!done() && !deadline.hasExpired()) QApplication::processEvents(QEventLoop::AllEvents, 10);
}

// Lets the panes lay out and the window finish fitting itself, then makes it tall enough for the
// whole pane: the offscreen screen is shorter than a desktop's.
void fitWhole(QWidget& window, SettingsTabViewController& tabs) {
    window.show();
    for (int turn = 0; turn < 5; ++turn) QApplication::processEvents();
    settle([&] { return !tabs.isResizing(); });
    const std::optional<QSize> content = tabs.contentSize(tabs.selectedPane());
    if (!content) return;
    window.setFixedSize(content->width(), window.height() - tabs.selectedPane()->height() + content->height());
}

}  // namespace

void addSettingsViews(Gallery& gallery) {
    QTemporaryDir folder;
    auto preferences =
        std::make_shared<AppPreferences>(std::make_shared<QSettings>(folder.filePath("settings.ini"), QSettings::IniFormat));
    preferences->setSaveDirectory(folder.filePath("Recordings").toStdString());
    AppController app(preferences, nullptr, nullptr);

    {
        SettingsWindowController window(app);
        SettingsTabViewController& tabs = *window.tabViewController();
        fitWhole(*window.window(), tabs);
        gallery.shoot("settings-general", *window.window());

        // A shortcut without Ctrl, Alt or Super is refused: its message replaces the caption.
        preferences->setHotKey(HotKeyShortcut{15, 0x0200, "R"});
        fitWhole(*window.window(), tabs);
        gallery.shoot("settings-general-registration-message", *window.window());
        preferences->setHotKey(HotKeyShortcut{15, 0x1900, "R"});

        tabs.selectIndex(SettingsTab(SettingsTab::export_).index());
        fitWhole(*window.window(), tabs);
        gallery.shoot("settings-export-idle", *window.window());
        window.window()->hide();
    }

    // While exporting, over the inline limit: the window's tabs around a workflow whose engine
    // always makes an oversized file.
    auto clock = std::make_shared<SystemWorkflowClock>();
    auto workflow = AppWorkflow::make(
        nullptr, nullptr, [] { return CaptureCountdown(CaptureCountdown::off); }, nullptr,
        [&] { return fs::path(folder.path().toStdString()); }, std::nullopt, clock,
        [&](Recording recording) {
            return ExportSession::make(std::move(recording), std::make_shared<OversizedExporting>(),
                                       fs::path(folder.filePath("share").toStdString()), preferences->exports(), clock);
        },
        nullptr, nullptr);
    workflow->openExport(writeRecording(fs::path(folder.filePath("Demo.tamso").toStdString())).url);
    const std::shared_ptr<ExportSession> session = workflow->phase().session();
    session->start();
    session->generate();
    settle([&] { return session->shareableExport().has_value(); });

    QWidget window;
    window.setWindowTitle(QString::fromUtf8(SettingsTabViewController::windowTitle));
    auto* layout = new QVBoxLayout(&window);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSizeConstraint(QLayout::SetNoConstraint);
    auto* tabs = new SettingsTabViewController;
    layout->addWidget(tabs);
    tabs->addTab(SettingsTab::general, new SettingsPaneView(SettingsTab::general, app, nullptr));
    SettingsPaneLayout* exportPane = nullptr;
    exportPane = new SettingsPaneLayout(new ExportSettingsPane(preferences->exports(), workflow),
                                        [tabs, &exportPane](QSize size) { tabs->contentSizeDidChange(exportPane, size); });
    tabs->addTab(SettingsTab::export_, exportPane);
    tabs->selectIndex(SettingsTab(SettingsTab::export_).index());
    window.ensurePolished();
    exportPane->reportContentSize();
    window.show();
    fitWhole(window, *tabs);
    gallery.shoot("settings-export-exporting-file-size", window);
}

}  // namespace tamso::gallery
