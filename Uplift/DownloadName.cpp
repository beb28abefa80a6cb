#include "Uplift/DownloadName.h"

#include <QDir>
#include <QFileInfo>

namespace uplift {
namespace {

// Splits "name.tar.gz" into "name" and ".tar.gz", "Tamso-1.2.0.zip" into "Tamso-1.2.0" and ".zip".
std::pair<QString, QString> splitExtension(const QString& name) {
    const qsizetype dot = name.lastIndexOf(u'.');
    if (dot <= 0) return {name, QString()};
    qsizetype start = dot;
    if (name.left(dot).endsWith(QLatin1String(".tar"), Qt::CaseInsensitive)) start = dot - 4;
    return {name.left(start), name.mid(start)};
}

}  // namespace

QString downloadFileName(const QUrl& url, const QString& version) {
    QString name;
    for (const QChar c : url.fileName(QUrl::FullyDecoded))
        if (c.isPrint() && c != u'/' && c != u'\\') name.append(c);
    while (name.startsWith(u'.')) name.remove(0, 1);
    name = name.trimmed();
    if (name.isEmpty()) {
        QString safeVersion;
        for (const QChar c : version)
            if (c.isLetterOrNumber() || c == u'.' || c == u'-') safeVersion.append(c);
        name = QStringLiteral("update-") + safeVersion;
    }
    return name;
}

QString uniqueFilePath(const QString& directory, const QString& name) {
    const QDir folder(directory);
    QString candidate = folder.filePath(name);
    const auto [stem, extension] = splitExtension(name);
    for (int copy = 2; QFileInfo::exists(candidate) || QFileInfo(candidate).isSymLink(); ++copy)
        candidate = folder.filePath(QStringLiteral("%1 (%2)%3").arg(stem).arg(copy).arg(extension));
    return candidate;
}

}  // namespace uplift
