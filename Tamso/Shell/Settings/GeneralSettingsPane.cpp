/*
 * Builds the general settings form. A countdown picker and a shortcut recorder work on the app's
 * preferences. A caption row and an error row swap according to the hot key registration error. A
 * switch and a button drive the `UpdaterManager`. `refresh` re-reads every shown value from those
 * sources on each of the four signals connected in the constructor. The update switch also
 * refreshes right after writing, so it shows the value the update framework actually reports.
 */
#include "Tamso/Shell/Settings/GeneralSettingsPane.h"

#include "Tamso/Shell/AppController.h"
#include "Tamso/Shell/ShortcutRecorder.h"
#include "Tamso/Shell/Symbols.h"
#include "Tamso/Shell/UpdaterManager.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>

#include <algorithm>

namespace tamso {
namespace {

// Fixed width of the shortcut recorder, so the field does not resize with the shortcut's text.
constexpr int shortcutWidth = 140;

// A symbol drawn at the size of a line of text, sharp at any pixel ratio.
class SymbolView final : public QWidget {
public:
    // Fixed size policy: the symbol keeps its one-line size and never stretches with the row.
    SymbolView(QIcon icon, QWidget* parent = nullptr) : QWidget(parent), icon_(std::move(icon)) {
        setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    }

    QSize sizeHint() const override {
        // The side is the widget font's line height, so the symbol matches the height of the
        // message text beside it.
        const int side = fontMetrics().height();
        return {side, side};
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        icon_.paint(&painter, rect());
    }

private:
    QIcon icon_;
};

}  // namespace

// `app` and `updates` are held by reference, so both must outlive the pane.
GeneralSettingsPane::GeneralSettingsPane(AppController& app, UpdaterManager& updates, QWidget* parent)
    : SettingsForm(parent), app_(app), updates_(updates) {
    buildForm();
    AppPreferences& preferences = *app_.preferences();
    connect(&preferences, &AppPreferences::countdownChanged, this, &GeneralSettingsPane::refresh);
    connect(&app_, &AppController::hotKeyRegistrationErrorChanged, this, &GeneralSettingsPane::refresh);
    connect(&updates_, &UpdaterManager::canCheckForUpdatesChanged, this, &GeneralSettingsPane::refresh);
    connect(&updates_, &UpdaterManager::automaticallyChecksForUpdatesChanged, this, &GeneralSettingsPane::refresh);
    refresh();
}

void GeneralSettingsPane::buildForm() {
    AppPreferences& preferences = *app_.preferences();

    SettingsSection* recording = addSection(QStringLiteral("Recording"));
    countdown_ = new QComboBox;
    countdown_->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    for (CaptureCountdown countdown : CaptureCountdown::allCases)
        countdown_->addItem(QString::fromStdString(countdown.label()));
    recording->addRow(QStringLiteral("Countdown"), countdown_);
    // A picker index is a position in `CaptureCountdown::allCases`. A negative index, meaning no
    // current item, is ignored.
    connect(countdown_, &QComboBox::currentIndexChanged, this, [this](int index) {
        if (index >= 0) app_.preferences()->setCountdown(CaptureCountdown::allCases[index]);
    });

    // The recorder is built from the preferences, and this pane gives it no connection or refresh
    // of its own.
    shortcut_ = ShortcutRecorder::forHotKey(preferences);
    shortcut_->setFixedWidth(shortcutWidth);
    recording->addRow(QStringLiteral("Start or stop recording"), shortcut_);

    SettingsSection* globalShortcut = addSection(QStringLiteral("Global Shortcut"));
    auto* caption = new QLabel(QString::fromUtf8(shortcutCaption));
    caption->setWordWrap(true);
    settingsStyle::makeSecondary(*caption);
    // Kept so `refresh` can show it in place of the error row.
    captionRow_ = globalShortcut->addRow(caption);

    // The refusal replaces the caption: a warning symbol and the message, in red.
    auto* message = new QWidget;
    auto* messageLayout = new QHBoxLayout(message);
    messageLayout->setContentsMargins(0, 0, 0, 0);
    messageLayout->setSpacing(6);
    const QColor red = settingsStyle::errorRed(*this);
    auto* symbol = new SymbolView(symbolIcon("exclamationmark.triangle", red));
    // Top alignment keeps the symbol beside the first line when the message wraps.
    messageLayout->addWidget(symbol, 0, Qt::AlignTop);
    error_ = new QLabel;
    error_->setWordWrap(true);
    settingsStyle::setTextColor(*error_, red);
    // A stretch of 1 gives the message the rest of the row's width, so it wraps.
    messageLayout->addWidget(error_, 1);
    errorRow_ = globalShortcut->addRow(message);

    // The automatic check is the update framework's own setting, read from it each time.
    SettingsSection* updates = addSection(QStringLiteral("Updates"));
    automaticChecks_ = new SettingsSwitch;
    updates->addRow(QStringLiteral("Check for updates automatically"), automaticChecks_);
    connect(automaticChecks_, &SettingsSwitch::toggled, this, [this](bool on) {
        // The refresh right after writing snaps the switch to whatever value the manager then
        // reports.
        updates_.setAutomaticallyChecksForUpdates(on);
        refresh();
    });
    checkNow_ = new QPushButton(QStringLiteral("Check Now…"));
    // The row's label is a privacy note rather than a name for the button, though `addRow` still
    // makes it the button's buddy.
    updates->addRow(QStringLiteral("Recordings never leave this computer."), checkNow_);
    connect(checkNow_, &QPushButton::clicked, this, [this] { updates_.checkForUpdatesFromMenu(); });
}

void GeneralSettingsPane::refresh() {
    const AppPreferences& preferences = *app_.preferences();
    const auto& choices = CaptureCountdown::allCases;
    // The countdown's position in `allCases` becomes the picker index.
    const auto current = std::find(choices.begin(), choices.end(), preferences.countdown());
    setCurrentIndexQuietly(*countdown_, static_cast<int>(current - choices.begin()));

    const std::optional<std::string>& error = app_.hotKeyRegistrationError();
    // The text is set only when there is an error; a cleared error leaves the old text in the
    // hidden row.
    if (error) error_->setText(QString::fromStdString(*error));
    // Exactly one of the two rows is visible at a time.
    errorRow_->setVisible(error.has_value());
    captionRow_->setVisible(!error.has_value());

    setCheckedQuietly(*automaticChecks_, updates_.automaticallyChecksForUpdates());
    checkNow_->setEnabled(updates_.canCheckForUpdates());
}

}  // namespace tamso
