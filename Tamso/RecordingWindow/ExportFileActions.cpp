/*
 * Moves a finished export out of the application: onto the clipboard, into a copy command's or
 * drag's data, through a save dialog, or into the file manager. The clipboard and copy-command
 * paths first stage a private copy in a "copied" folder and fall back to the export's own file;
 * both then carry the same MIME data that fileMimeData builds. Saving opens a non-modal dialog
 * whose finished signal runs saveExportCompletion, which copies the file atomically. Revealing
 * asks the file manager over the session bus and falls back to opening the containing folder. A
 * failed save or reveal is shown in a modal warning box.
 */
#include "Tamso/RecordingWindow/ExportFileActions.h"

#include "TamsoCore/Session/ExportSession.h"
#include "TamsoCore/Support/Logging.h"
#include "TamsoCore/Workflow/SaveDirectory.h"
#include "TamsoEncode/Support/AtomicFile.h"
#include "TamsoEncode/Support/ErrorDescription.h"
#include "TamsoEncode/Support/UserTemporaryDirectory.h"

#include <QClipboard>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDesktopServices>
#include <QFileDialog>
#include <QGuiApplication>
#include <QMessageBox>
#include <QMimeData>
#include <QUrl>

#include <system_error>

namespace tamso {

namespace fs = std::filesystem;

namespace {

QString toQString(const fs::path& path) { return QString::fromStdString(path.string()); }

QUrl fileURL(const fs::path& file) { return QUrl::fromLocalFile(toQString(file)); }

// Gives the staged copy's path when staging worked, else the export's own file, so callers always
// have a path to offer.
fs::path stagedOrOriginal(const Export& exported, const fs::path& directory) {
    return stagedCopy(exported.url, directory).value_or(exported.url);
}

// A file action that failed: one modal message box, `details` under the headline.
void showFailure(const QString& text, const QString& details) {
    QMessageBox alert(QMessageBox::Warning, QObject::tr("Tamso"), text, QMessageBox::Ok);
    alert.setInformativeText(details);
    alert.exec();
}

void showRevealFailure(const fs::path& file) {
    showFailure(QObject::tr("The folder of “%1” couldn’t be shown.").arg(toQString(file.filename())),
                QObject::tr("No file manager could be opened. The file is in “%1”.").arg(toQString(file.parent_path())));
}

// Opens `file`'s folder with the desktop's opener; says so when there is none.
void openContainingFolder(const fs::path& file) {
    if (!QDesktopServices::openUrl(fileURL(file.parent_path()))) showRevealFailure(file);
}

}  // namespace

std::optional<fs::path> stagedCopy(const fs::path& exportURL, const fs::path& directory) {
    const fs::path folder = directory / "copied";
    const fs::path target = folder / exportURL.filename();
    try {
        createPrivateDirectories(folder);
        // Uses symlink_status so that an earlier copy, or a dangling link of that name, is removed
        // rather than followed; copy_file with default options throws when the target exists.
        if (fs::exists(fs::symlink_status(target))) fs::remove(target);
        fs::copy_file(exportURL, target);
        makePrivateFile(target);
        return target;
    } catch (const fs::filesystem_error& error) {
        // Staging failures are only logged; stagedOrOriginal then hands out the original path.
        qCWarning(lcExport, "The export is shared from its own folder: %s", describeError(error).c_str());
        return std::nullopt;
    }
}

std::unique_ptr<QMimeData> fileMimeData(const fs::path& file) {
    auto data = std::make_unique<QMimeData>();
    const QUrl url = fileURL(file);
    data->setUrls({url});
    const QByteArray encoded = url.toEncoded();
    // GNOME-family file managers paste files from this list; "copy" keeps the source in place.
    data->setData("x-special/gnome-copied-files", "copy\n" + encoded);
    data->setData("x-special/mate-copied-files", "copy\n" + encoded);
    data->setText(toQString(file));
    return data;
}

bool copyExportToPasteboard(const Export& exported, const fs::path& directory) {
    QClipboard* clipboard = QGuiApplication::clipboard();
    clipboard->clear();
    const fs::path file = stagedOrOriginal(exported, directory);
    clipboard->setMimeData(fileMimeData(file).release());
    // Reads back what the clipboard now holds: true only when its URL list is exactly this one
    // file, so a clipboard that refused or dropped the data reports false.
    const QMimeData* taken = clipboard->mimeData();
    return taken && taken->urls() == QList<QUrl>{fileURL(file)};
}

std::unique_ptr<QMimeData> exportItemProviders(const Export& exported, const fs::path& directory) {
    const fs::path file = stagedOrOriginal(exported, directory);
    std::error_code error;
    // The error_code overload does not throw; a missing path or a directory gives null rather than
    // empty data.
    if (!fs::is_regular_file(file, error)) return nullptr;
    return fileMimeData(file);
}

QFileDialog* saveExport(const Export& exported, const fs::path& saveDirectory, QWidget* parent) {
    // A window of its own: the export window stays usable while the dialog is open.
    auto* panel = new QFileDialog(nullptr);
    panel->setAttribute(Qt::WA_DeleteOnClose);
    panel->setAcceptMode(QFileDialog::AcceptSave);
    panel->setFileMode(QFileDialog::AnyFile);
    // Not the working directory, which is "/" for an application the desktop starts.
    panel->setDirectory(toQString(dialogStartDirectory(saveDirectory, homeDirectory())));
    panel->selectFile(toQString(exported.url.filename()));
    // The dialog has no Qt parent, so it is centred on the parent's top-level window by hand.
    if (parent) panel->move(parent->window()->geometry().center() - panel->rect().center());
    // The lambda keeps its own copy of `exported`, because saveExport returns long before the user
    // picks a file.
    QObject::connect(panel, &QDialog::finished, panel, [panel, exported](int result) {
        saveExportCompletion(static_cast<QDialog::DialogCode>(result), *panel, exported);
    });
    // Shown, not opened: open() would make it modal to the whole application.
    panel->show();
    panel->raise();
    panel->activateWindow();
    return panel;
}

std::optional<QString> copyExport(const Export& exported, const fs::path& destination) {
    // Built beside the destination and renamed over it, so a file already there is replaced only
    // by a complete copy and survives a copy that fails.
    try {
        copyFileAtomically(exported.url, destination);
        return std::nullopt;
    } catch (const fs::filesystem_error& error) {
        qCWarning(lcExport, "Saving the export failed: %s", describeError(error).c_str());
        // The message box gets the system description of the error code, not the longer logged
        // text.
        return QString::fromStdString(describeSystemError(error.code().value()));
    }
}

void saveExportCompletion(QDialog::DialogCode response, const QFileDialog& panel, const Export& exported) {
    if (response != QDialog::Accepted) return;
    const QStringList chosen = panel.selectedFiles();
    // A cancelled dialog or an empty selection copies nothing.
    if (chosen.isEmpty() || chosen.first().isEmpty()) return;
    const fs::path destination = chosen.first().toStdString();
    const std::optional<QString> error = copyExport(exported, destination);
    if (!error) return;
    // The headline names the file and only the last folder of its path: saving to
    // /home/u/Videos/a.gif reads "a.gif" in "Videos".
    showFailure(QObject::tr("“%1” couldn’t be saved in “%2”.")
                    .arg(toQString(destination.filename()), toQString(destination.parent_path().filename())),
                *error);
}

std::unique_ptr<QMimeData> dragItemProvider(const fs::path& file) {
    std::error_code error;
    // Unlike exportItemProviders, a file that is gone yields empty data, never null, so a drag
    // still has something to carry.
    if (!fs::is_regular_file(file, error)) return std::make_unique<QMimeData>();
    return fileMimeData(file);
}

void revealExport(const ExportSession& session) {
    if (const std::optional<Export> shareable = session.shareableExport()) revealInFileManager(shareable->url);
}

void revealInFileManager(const fs::path& file) {
    // ShowItems takes a list of URIs and a startup id; the empty QString passed after the list is
    // that id.
    QDBusMessage call = QDBusMessage::createMethodCall("org.freedesktop.FileManager1", "/org/freedesktop/FileManager1",
                                                       "org.freedesktop.FileManager1", "ShowItems");
    call << QStringList{fileURL(file).toString()} << QString();
    QDBusConnection bus = QDBusConnection::sessionBus();
    // Without a session bus there is nobody to ask, so the folder is opened directly.
    if (!bus.isConnected()) {
        openContainingFolder(file);
        return;
    }
    // Asked without waiting: a file manager that is slow to start must not freeze the window.
    auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(call));
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, [watcher, file] {
        // Deleted later, not at once, because the watcher is still emitting this signal.
        watcher->deleteLater();
        // Any reply error, such as no service owning the file manager name, falls back to opening
        // the folder.
        if (watcher->isError()) openContainingFolder(file);
    });
}

}  // namespace tamso
