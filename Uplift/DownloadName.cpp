#include "Uplift/DownloadName.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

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

qsizetype utf8Size(const QString& text) { return text.toUtf8().size(); }

// Drops characters from the end of `text` until it takes at most `maxBytes` bytes of UTF-8.
QString cutEnd(QString text, qsizetype maxBytes) {
    while (!text.isEmpty() && utf8Size(text) > maxBytes) {
        const bool pair = text.size() > 1 && text.back().isLowSurrogate() && text[text.size() - 2].isHighSurrogate();
        text.chop(pair ? 2 : 1);
    }
    return text;
}

// The longest file name the file system of `directory` takes, in bytes.
qsizetype nameLimit(const QString& directory) {
    const long limit = ::pathconf(QFile::encodeName(directory).constData(), _PC_NAME_MAX);
    return limit > 0 ? limit : 255;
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

QString fitFileName(const QString& name, qsizetype maxBytes) {
    if (utf8Size(name) <= maxBytes) return name;
    const auto [stem, extension] = splitExtension(name);
    const qsizetype extensionBytes = utf8Size(extension);
    // The stem keeps a few characters at least, or the extension gives way.
    if (extensionBytes + 8 > maxBytes) return cutEnd(name, maxBytes);
    return cutEnd(stem, maxBytes - extensionBytes).trimmed() + extension;
}

QString uniqueFilePath(const QString& directory, const QString& name) {
    const QDir folder(directory);
    const qsizetype limit = nameLimit(directory);
    const auto [stem, extension] = splitExtension(name);
    QString candidate = folder.filePath(fitFileName(name, limit));
    for (int copy = 2; QFileInfo::exists(candidate) || QFileInfo(candidate).isSymLink(); ++copy) {
        // The copy's number stays whole; the stem is what gets shorter.
        const QString number = QStringLiteral(" (%1)").arg(copy);
        const QString fitted = fitFileName(stem + extension, limit - utf8Size(number));
        const auto [fittedStem, fittedExtension] = splitExtension(fitted);
        candidate = folder.filePath(fittedStem + number + fittedExtension);
    }
    return candidate;
}

MoveResult moveWithoutReplacing(const QString& from, const QString& to, QString* error) {
    const QByteArray source = QFile::encodeName(from);
    const QByteArray destination = QFile::encodeName(to);
    int result = ::renameat2(AT_FDCWD, source.constData(), AT_FDCWD, destination.constData(), RENAME_NOREPLACE);
    if (result != 0 && (errno == EINVAL || errno == ENOSYS || errno == ENOTSUP)) {
        // File systems without the no-replace rename: a hard link fails too when the name is taken.
        result = ::link(source.constData(), destination.constData());
        if (result == 0) ::unlink(source.constData());
    }
    if (result == 0) return MoveResult::moved;
    if (errno == EEXIST) return MoveResult::taken;
    if (error) *error = QString::fromLocal8Bit(std::strerror(errno));
    return MoveResult::failed;
}

}  // namespace uplift
