#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

namespace uplift {

// A signing key as the settings hold it: base64 of a 32-byte Ed25519 public key. None for
// anything else.
std::optional<QByteArray> decodePublicKey(const QString& base64);

// What a release's signature signs: the release's version and file name as the feed gives them,
// and the SHA-256 digest (32 bytes) of the file's bytes, as four lines of text:
//   Uplift release 1
//   version: <version>
//   file: <file name>
//   sha256: <digest in lowercase hex>
// None when the version or the name holds a line break or another control character, which
// could make two releases read alike.
std::optional<QByteArray> releaseStatement(const QString& version, const QString& fileName, const QByteArray& sha256);

// The SHA-256 digest of the whole file at `path`; none when it cannot be read, and then why in
// `error`. Safe to call off the main thread.
std::optional<QByteArray> fileSha256(const QString& path, QString* error = nullptr);

// True only when `signature` (64 bytes) is a valid Ed25519 signature under `publicKey`
// (32 bytes) of the release statement of `version`, `fileName` and a file whose SHA-256 digest
// is `sha256`.
bool verifyReleaseSignature(const QByteArray& sha256, const QString& version, const QString& fileName,
                            const QByteArray& signature, const QByteArray& publicKey);

}  // namespace uplift
