/*
 * Turns a fetched feed document into an UpdateItem, checking in order the size, the JSON, the
 * version, the download address, the signature and the optional notes and size, and throwing
 * badFeed with a reason at the first check that fails. isAllowedUpdateURL is the address rule the
 * network code shares.
 */
#include "Uplift/UpdateFeed.h"

#include "Uplift/UpdateError.h"
#include "Uplift/Version.h"

#include <QHostAddress>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>

#include <cmath>

namespace uplift {
namespace {

[[noreturn]] void reject(const QString& why) { throw UpdateError(UpdateError::Kind::badFeed, why); }

QString requiredText(const QJsonObject& feed, const char* key) {
    const QJsonValue value = feed.value(QLatin1String(key));
    // A missing key, a non-string value and whitespace-only text are all rejected; the result is
    // trimmed.
    if (!value.isString() || value.toString().trimmed().isEmpty())
        reject(QStringLiteral("The feed has no \"%1\".").arg(QLatin1String(key)));
    return value.toString().trimmed();
}

}  // namespace

bool isAllowedUpdateURL(const QUrl& url) {
    if (!url.isValid() || url.isRelative() || url.host().isEmpty()) return false;
    const QString scheme = url.scheme().toLower();
    if (scheme == u"https") return true;
    if (scheme != u"http") return false;
    const QString host = url.host().toLower();
    return host == u"localhost" || QHostAddress(host).isLoopback();
}

UpdateItem parseUpdateFeed(const QByteArray& json, const QUrl& feedURL) {
    // Checked before parsing, so an oversized answer is never parsed.
    if (json.size() > maximumFeedBytes) reject(QStringLiteral("The feed is too large."));
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(json, &parseError);
    if (parseError.error != QJsonParseError::NoError) reject(parseError.errorString());
    if (!document.isObject()) reject(QStringLiteral("The feed is not a JSON object."));
    const QJsonObject feed = document.object();

    UpdateItem item;
    item.version = requiredText(feed, "version");
    if (!isComparableVersion(item.version)) reject(QStringLiteral("The feed's version is not a version number."));

    item.downloadURL = feedURL.resolved(QUrl(requiredText(feed, "url")));
    if (!isAllowedUpdateURL(item.downloadURL))
        reject(QStringLiteral("The download address is not a secure web address."));
    item.fileName = item.downloadURL.fileName(QUrl::FullyDecoded);

    const auto signature = QByteArray::fromBase64Encoding(requiredText(feed, "signature").toLatin1(),
                                                          QByteArray::AbortOnBase64DecodingErrors);
    // Any character outside base64 fails the decode, and only exactly 64 decoded bytes are
    // accepted.
    if (!signature || signature.decoded.size() != 64) reject(QStringLiteral("The feed's signature is malformed."));
    item.signature = signature.decoded;

    const QJsonValue notes = feed.value(QLatin1String("notes"));
    // Absent or null notes leave the notes empty; any other non-string value is rejected.
    if (!notes.isUndefined() && !notes.isNull()) {
        if (!notes.isString()) reject(QStringLiteral("The feed's notes are not text."));
        item.notes = notes.toString().trimmed();
    }

    const QJsonValue size = feed.value(QLatin1String("size"));
    if (!size.isUndefined() && !size.isNull()) {
        // For example 1048576 passes, 1.5 fails the floor test and 3e9 exceeds
        // maximumDownloadBytes.
        const double bytes = size.toDouble(-1);
        // Checked as a double first: only a value in range may be converted.
        if (!size.isDouble() || !(bytes >= 0) || bytes > double(maximumDownloadBytes) || bytes != std::floor(bytes))
            reject(QStringLiteral("The feed's size is not a byte count of at most %1.").arg(maximumDownloadBytes));
        item.size = static_cast<qint64>(bytes);
    }
    return item;
}

}  // namespace uplift
