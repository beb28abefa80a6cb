#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

namespace uplift {

// A signing key as the settings hold it: base64 of a 32-byte Ed25519 public key. None for
// anything else.
std::optional<QByteArray> decodePublicKey(const QString& base64);

// True only when `signature` (64 bytes) is a valid Ed25519 signature of the whole file at `path`
// under `publicKey` (32 bytes). An unreadable file does not verify. Safe to call off the main
// thread.
bool verifyFileSignature(const QString& path, const QByteArray& signature, const QByteArray& publicKey);

}  // namespace uplift
