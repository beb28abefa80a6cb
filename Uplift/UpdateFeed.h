#pragma once

#include <QByteArray>
#include <QString>
#include <QUrl>

#include <optional>

namespace uplift {

// The newest release a feed describes.
struct UpdateItem {
    QString version;
    QString notes;       // plain text, shown as is; not signed
    QUrl downloadURL;    // absolute, resolved against the feed's address
    QString fileName;    // the last segment of the download's address, decoded: the signed name
    QByteArray signature;  // raw Ed25519 signature of the release statement (64 bytes)
    std::optional<qint64> size;  // the download's byte count when the feed gives it

    friend bool operator==(const UpdateItem&, const UpdateItem&) = default;
};

// The largest feed document read; a larger answer is not a feed.
inline constexpr qint64 maximumFeedBytes = 1 << 20;
// The largest download accepted, whether or not the feed gives its size.
inline constexpr qint64 maximumDownloadBytes = qint64(2) << 30;

// Reads a feed: a JSON object with "version" (text starting with a number), "url" (the download,
// absolute or relative to `feedURL`), "signature" (base64 of the Ed25519 signature of the
// release statement, see releaseStatement) and optionally "notes" (text) and "size" (bytes, at
// most maximumDownloadBytes). Throws UpdateError::badFeed for anything else, including a
// download address that is not allowed (see isAllowedUpdateURL).
UpdateItem parseUpdateFeed(const QByteArray& json, const QUrl& feedURL);

// Feeds and downloads travel over HTTPS; plain HTTP only to this machine itself.
bool isAllowedUpdateURL(const QUrl& url);

}  // namespace uplift
