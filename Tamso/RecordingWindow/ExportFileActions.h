#pragma once

#include "TamsoEncode/Export/ExportValues.h"

#include <QDialog>
#include <QMimeData>

#include <filesystem>
#include <memory>
#include <optional>

class QFileDialog;
class QWidget;

namespace tamso {

class ExportSession;

// The ways an export leaves the application: copied to the clipboard as a file, saved through a
// file dialog, dragged out of the preview, revealed in the file manager. Main thread only.

// Copies the export file at `exportURL` into the folder "copied" inside `directory` under its
// own name, replacing an earlier copy of that name; the folder is made 0700 and the copy is
// 0600, as working files are. None on any failure.
std::optional<std::filesystem::path> stagedCopy(const std::filesystem::path& exportURL,
                                                const std::filesystem::path& directory);

// What the clipboard and a drag carry for the file at `file`: its URL as "text/uri-list", the
// file managers' copy formats, and its path as text.
std::unique_ptr<QMimeData> fileMimeData(const std::filesystem::path& file);

// Clears the clipboard, then puts the staged copy of `exported` on it (the export's own file
// when staging fails). Whether the clipboard took the file.
bool copyExportToPasteboard(const Export& exported, const std::filesystem::path& directory);

// The copy command's data: the staged copy of `exported` (or the export's own file) as a file;
// none when there is no file to offer.
std::unique_ptr<QMimeData> exportItemProviders(const Export& exported, const std::filesystem::path& directory);

// Opens a file dialog, as a window of its own, to save `exported` under a name the user picks,
// starting in `saveDirectory` (or its nearest existing parent, or the home folder); `parent` only
// places the dialog. When it ends, `saveExportCompletion` runs.
QFileDialog* saveExport(const Export& exported, const std::filesystem::path& saveDirectory, QWidget* parent = nullptr);

// Copies `exported` to the file chosen in `panel`, replacing a file there, unless the dialog was
// cancelled. A failure is shown in one modal message box.
void saveExportCompletion(QDialog::DialogCode response, const QFileDialog& panel, const Export& exported);

// Copies the export to `destination`, replacing a file there only once the copy is complete;
// the error's description on failure, with any file at `destination` left as it was.
std::optional<QString> copyExport(const Export& exported, const std::filesystem::path& destination);

// What dragging the preview carries: the file at `file`, or empty data when it is gone.
std::unique_ptr<QMimeData> dragItemProvider(const std::filesystem::path& file);

// Shows the session's shareable export in the file manager (its containing folder when no file
// manager answers); does nothing without one.
void revealExport(const ExportSession& session);

// Asks the desktop's file manager to show `file` selected, else opens its folder with the
// desktop's opener. When neither can, one modal message box says so and where the file is.
void revealInFileManager(const std::filesystem::path& file);

}  // namespace tamso
