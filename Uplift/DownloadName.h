#pragma once

#include <QString>
#include <QUrl>

namespace uplift {

// The file name a download is saved under: the last segment of its address, stripped of
// anything that would hide it or leave its folder; "update-<version>" when nothing is left.
QString downloadFileName(const QUrl& url, const QString& version);

// `name` shortened to at most `maxBytes` bytes of UTF-8: its stem loses characters from its end
// (never half a character) so that its extension ("tar.gz" counts as one) stays; a name whose
// extension alone is too long is cut at its end.
QString fitFileName(const QString& name, qsizetype maxBytes);

// `name` in `directory`, or with " (2)", " (3)", … before its extension while that is taken, so
// an earlier download is never overwritten; every candidate is cut to the longest name the
// folder's file system takes.
QString uniqueFilePath(const QString& directory, const QString& name);

// Moves the file at `from` to `to` unless something is at `to` already, which is never replaced.
// `from` stays where it is unless the move succeeds.
enum class MoveResult { moved, taken, failed };
MoveResult moveWithoutReplacing(const QString& from, const QString& to, QString* error = nullptr);

}  // namespace uplift
