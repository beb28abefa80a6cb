#pragma once

#include <QString>
#include <QUrl>

namespace uplift {

// The file name a download is saved under: the last segment of its address, stripped of
// anything that would hide it or leave its folder; "update-<version>" when nothing is left.
QString downloadFileName(const QUrl& url, const QString& version);

// `name` in `directory`, or with " (2)", " (3)", … before its extension while that is taken, so
// an earlier download is never overwritten.
QString uniqueFilePath(const QString& directory, const QString& name);

}  // namespace uplift
