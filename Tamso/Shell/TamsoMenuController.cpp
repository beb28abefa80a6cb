/*
 * Builds the working menu anew on every makeMenu() call from the workflow's current phase and the
 * preferences, and carries out what its items ask. Countdown items keep their raw value and folder
 * items keep a file URL in their data; chooseCountdown and chooseSaveDirectory read those values
 * back and write the preferences. The other items forward to the workflow, the updater manager or
 * the window callbacks given at construction. Phase and preference changes are relayed as
 * itemsChanged, so a holder knows when to build a new menu.
 */
#include "Tamso/Shell/TamsoMenuController.h"

#include "Tamso/Shell/ActivationClaims.h"
#include "Tamso/Shell/AppController.h"
#include "Tamso/Shell/Termination.h"
#include "Tamso/Shell/UpdaterManager.h"
#include "TamsoCore/Workflow/SaveDirectory.h"

#include <QAction>
#include <QActionGroup>
#include <QFileDialog>
#include <QMenu>
#include <QStandardPaths>
#include <QUrl>

#include <algorithm>

namespace tamso {
namespace fs = std::filesystem;
namespace {

using Case = AppWorkflowPhase::Case;

// Menu texts treat "&" as a mnemonic marker; folder names must show it as it is.
QString literal(QString text) { return text.replace(u'&', QStringLiteral("&&")); }

// A section's title: greyed, bold, not choosable; the separator before it draws the rule.
void addSectionHeader(QMenu& menu, const QString& title) {
    // A disabled action is greyed and cannot be chosen; its font is 0.9 of the action's own, so a
    // 10-point menu font gives a 9-point title.
    QAction* header = menu.addAction(title);
    header->setEnabled(false);
    QFont font = header->font();
    font.setBold(true);
    font.setPointSizeF(font.pointSizeF() * 0.9);
    header->setFont(font);
}

// Empty for the root and for a path ending in a separator, which is why callers standardize first.
QString fileName(const fs::path& path) { return QString::fromStdString(path.filename().string()); }

}  // namespace

// Any callback may be empty; every slot that uses one checks it first, so an empty callback makes
// its item do nothing.
TamsoMenuController::TamsoMenuController(AppController& app, Callback showPanel, Callback showSettings,
                                         Callback showExport, UpdaterManager* updaterManager, QObject* parent)
    : QObject(parent),
      app_(app),
      showPanel_(std::move(showPanel)),
      showSettings_(std::move(showSettings)),
      showExport_(std::move(showExport)),
      updaterManager_(updaterManager) {
    // These four signals cover what makeMenu reads from the phase and preferences: the primary
    // title, the hot key text, the Timer check mark and the Save to items.
    connect(app_.workflow().get(), &AppWorkflow::phaseChanged, this, &TamsoMenuController::itemsChanged);
    const AppPreferences* preferences = app_.preferences().get();
    connect(preferences, &AppPreferences::countdownChanged, this, &TamsoMenuController::itemsChanged);
    connect(preferences, &AppPreferences::hotKeyChanged, this, &TamsoMenuController::itemsChanged);
    connect(preferences, &AppPreferences::saveDirectoryChanged, this, &TamsoMenuController::itemsChanged);
}

// The injected manager wins; without one, the process-wide manager is made on first use here.
UpdaterManager& TamsoMenuController::updaterManager() const {
    return updaterManager_ ? *updaterManager_ : UpdaterManager::shared();
}

// Failed and idle both offer a new recording; the return after the switch is reached only for a
// kind none of the cases name.
QString TamsoMenuController::primaryTitle(const AppWorkflowPhase& phase) {
    switch (phase.kind()) {
    case Case::picking: return QStringLiteral("Cancel Selection");
    case Case::countdown: return QStringLiteral("Cancel Recording");
    case Case::recording: return QStringLiteral("Stop Recording");
    case Case::finalizing: return QStringLiteral("Finishing Recording…");
    case Case::exporting: return QStringLiteral("Show Export");
    case Case::failed:
    case Case::idle: return QStringLiteral("Start Recording");
    case Case::arming: return QStringLiteral("Starting…");
    }
    return {};
}

// Arming and finalizing are the two in-between phases whose titles end in "…", and the item cannot
// be chosen while either lasts.
bool TamsoMenuController::isPrimaryEnabled(const AppWorkflowPhase& phase) {
    return phase.kind() != Case::arming && phase.kind() != Case::finalizing;
}

QString TamsoMenuController::primaryTitle() const { return primaryTitle(app_.workflow()->phase()); }

std::unique_ptr<QMenu> TamsoMenuController::makeMenu(QWidget* parent) {
    auto menu = std::make_unique<QMenu>(parent);
    const AppWorkflowPhase& phase = app_.workflow()->phase();
    const auto& preferences = *app_.preferences();

    // The hot key follows after three spaces, as in "Start Recording   " plus its display text;
    // literal() then keeps any "&" in it visible.
    QString primary = primaryTitle(phase);
    if (const auto& hotKey = preferences.hotKey())
        primary += QStringLiteral("   ") + QString::fromStdString(hotKey->displayText());
    QAction* primaryItem = menu->addAction(literal(primary), this, &TamsoMenuController::primaryAction);
    primaryItem->setEnabled(isPrimaryEnabled(phase));
    menu->addSeparator();

    addSectionHeader(*menu, QStringLiteral("Timer"));
    // The group is owned by the menu and makes the timer items exclusive, so choosing one unchecks
    // the rest.
    auto* countdowns = new QActionGroup(menu.get());
    for (const CaptureCountdown countdown : CaptureCountdown::allCases) {
        QAction* item = menu->addAction(QString::fromStdString(countdown.label()));
        item->setData(countdown.rawValue());
        item->setCheckable(true);
        item->setChecked(countdown == preferences.countdown());
        item->setActionGroup(countdowns);
        // The item is owned by the menu, and Qt drops the connection when the item is destroyed,
        // so the captured pointer is only used while the item lives.
        connect(item, &QAction::triggered, this, [this, item] { chooseCountdown(*item); });
    }
    menu->addSeparator();

    addSectionHeader(*menu, QStringLiteral("Save to"));
    // The items and their group are parented to the menu, so they are destroyed with it.
    for (QAction* item : saveDirectoryItems(menu.get())) menu->addAction(item);
    menu->addAction(QStringLiteral("Other Location…"), this, &TamsoMenuController::chooseOtherSaveDirectory);
    menu->addSeparator();

    menu->addAction(QStringLiteral("Show Panel"), this, &TamsoMenuController::openPanel);
    QAction* settings = menu->addAction(QStringLiteral("Settings…"), this, &TamsoMenuController::openSettings);
    settings->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Comma));
    QAction* updates = menu->addAction(QStringLiteral("Check for Updates…"), this, &TamsoMenuController::checkForUpdates);
    // Whether a check can start is read once, at build time; a menu already open keeps that state.
    updates->setEnabled(updaterManager().canCheckForUpdates());
    menu->addSeparator();
    QAction* quitItem = menu->addAction(QStringLiteral("Quit Tamso"), this, &TamsoMenuController::quit);
    quitItem->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q));
    return menu;
}

// lexically_normal resolves "." and ".." without touching the disk but keeps a trailing separator:
// "/home/alice/Videos/" normalizes to itself, has an empty filename and a relative part, so it
// becomes "/home/alice/Videos". The root "/" has no relative part and stays as it is.
fs::path TamsoMenuController::standardized(const fs::path& folder) {
    fs::path normal = folder.lexically_normal();
    if (!normal.has_filename() && normal.has_relative_path()) normal = normal.parent_path();
    return normal;
}

std::vector<QAction*> TamsoMenuController::saveDirectoryItems(QObject* parent) {
    const fs::path current = standardized(app_.preferences()->saveDirectory());
    std::vector<fs::path> folders;
    for (const fs::path& choice : AppPreferences::saveDirectoryChoices()) folders.push_back(standardized(choice));
    // Both sides are standardized, so "/a/b/" and "/a/b" compare equal and the current folder is
    // added as an extra item only when it really is none of the choices.
    if (std::find(folders.begin(), folders.end(), current) == folders.end()) folders.push_back(current);

    auto* group = new QActionGroup(parent);
    std::vector<QAction*> items;
    for (const fs::path& folder : folders) {
        auto* item = new QAction(literal(saveFolderDisplayName(folder)), parent);
        // chooseSaveDirectory accepts only a local file URL, which this always is.
        item->setData(QUrl::fromLocalFile(QString::fromStdString(folder.string())));
        item->setCheckable(true);
        item->setChecked(folder == current);
        item->setActionGroup(group);
        // The text shows at most two path components, so the tooltip gives the full path.
        item->setToolTip(QString::fromStdString(folder.string()));
        connect(item, &QAction::triggered, this, [this, item] { chooseSaveDirectory(*item); });
        items.push_back(item);
    }
    return items;
}

QString TamsoMenuController::saveFolderDisplayName(const fs::path& folder) {
    const fs::path standard = standardized(folder);
    // The default folder is named after the last component of the Videos location plus "/Tamso",
    // whatever the default folder's own path is.
    if (standard == standardized(AppWorkflow::defaultSaveDirectory())) {
        const QString videos = QStandardPaths::writableLocation(QStandardPaths::MoviesLocation);
        return fileName(standardized(fs::path(videos.toStdString()))) + QStringLiteral("/Tamso");
    }
    const QString name = fileName(standard);
    // For "/" the filename is empty, so the whole path "/" is shown.
    if (name.isEmpty()) return QString::fromStdString(standard.string());  // the root itself
    const QString parentName = fileName(standard.parent_path());
    // A folder directly under the root gives the name alone ("/tmp" shows "tmp");
    // "/home/alice/Desktop" shows "alice/Desktop".
    if (parentName.isEmpty() || parentName == u"/") return name;
    return parentName + u'/' + name;
}

void TamsoMenuController::primaryAction() {
    // While exporting, the item reads "Show Export" and opens the export window instead of asking
    // the workflow.
    if (app_.workflow()->phase().kind() == Case::exporting) {
        if (showExport_) showExport_();
        return;
    }
    app_.workflow()->primaryAction();
}

void TamsoMenuController::openPanel() {
    if (showPanel_) showPanel_();
}

void TamsoMenuController::openSettings() {
    if (showSettings_) showSettings_();
}

void TamsoMenuController::openExport() {
    if (showExport_) showExport_();
}

void TamsoMenuController::quit() { terminateApplication(); }

void TamsoMenuController::checkForUpdates() { updaterManager().checkForUpdatesFromMenu(); }

void TamsoMenuController::chooseCountdown(const QAction& sender) {
    const QVariant data = sender.data();
    // Data that is not an int is ignored, and fromRawValue turns away ints that are no countdown,
    // so the preference never gets an unknown value.
    if (data.typeId() != QMetaType::Int) return;
    if (const auto countdown = CaptureCountdown::fromRawValue(data.toInt()))
        app_.preferences()->setCountdown(*countdown);
}

void TamsoMenuController::chooseSaveDirectory(const QAction& sender) {
    const QVariant data = sender.data();
    // A missing URL or one that is not a local file leaves the preference unchanged.
    if (data.typeId() != QMetaType::QUrl) return;
    const QUrl url = data.toUrl();
    if (!url.isLocalFile()) return;
    app_.preferences()->setSaveDirectory(fs::path(url.toLocalFile().toStdString()));
}

void TamsoMenuController::chooseOtherSaveDirectory() {
    // The dialog has no parent window; activation is asked for before exec(), which blocks in its
    // own event loop until the dialog closes.
    QFileDialog dialog(nullptr, QStringLiteral("Choose where Tamso saves recordings."));
    dialog.setFileMode(QFileDialog::Directory);
    dialog.setOption(QFileDialog::ShowDirsOnly);
    dialog.setLabelText(QFileDialog::Accept, QStringLiteral("Choose"));
    // The start folder comes from the current save folder, with the home folder passed along as
    // the other choice.
    dialog.setDirectory(QString::fromStdString(dialogStartDirectory(app_.preferences()->saveDirectory(), homeDirectory()).string()));
    ApplicationActivation::shared().activate();
    if (dialog.exec() != QDialog::Accepted) return;
    const QList<QUrl> chosen = dialog.selectedUrls();
    // Only the first selected URL is used, and only when it is a local file; cancelling returns
    // before this.
    if (chosen.isEmpty() || !chosen.first().isLocalFile()) return;
    app_.preferences()->setSaveDirectory(fs::path(chosen.first().toLocalFile().toStdString()));
}

}  // namespace tamso
