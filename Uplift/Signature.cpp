/*
 * Checks a downloaded release against an Ed25519 signature with libsodium. fileSha256 hashes the
 * file, releaseStatement turns the version, file name and digest into the signed text, and
 * verifyReleaseSignature checks the signature over that text under a key from decodePublicKey.
 */
#include "Uplift/Signature.h"

#include <QFile>

#include <sodium.h>

#include <algorithm>

namespace uplift {
namespace {

bool hasControlCharacters(const QString& text) {
    return std::any_of(text.begin(), text.end(), [](QChar c) { return c.category() == QChar::Other_Control; });
}

}  // namespace

std::optional<QByteArray> decodePublicKey(const QString& base64) {
    // Decoding aborts on any invalid character rather than skipping it, so a key with stray
    // symbols yields none instead of a different key.
    const auto key = QByteArray::fromBase64Encoding(base64.trimmed().toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    if (!key || key.decoded.size() != crypto_sign_PUBLICKEYBYTES) return std::nullopt;
    return key.decoded;
}

std::optional<QByteArray> releaseStatement(const QString& version, const QString& fileName, const QByteArray& sha256) {
    // The digest must be the raw 32 bytes, so a 64-character hex digest passed here is rejected.
    if (hasControlCharacters(version) || hasControlCharacters(fileName) || sha256.size() != crypto_hash_sha256_BYTES)
        return std::nullopt;
    // toHex writes lowercase, 64 characters for 32 bytes; the final line break is part of the
    // signed bytes, so it must stay for signatures to match.
    return "Uplift release 1\nversion: " + version.toUtf8() + "\nfile: " + fileName.toUtf8() +
           "\nsha256: " + sha256.toHex() + "\n";
}

std::optional<QByteArray> fileSha256(const QString& path, QString* error) {
    // Initialisation comes before the hash state is used, and an init failure returns none without
    // setting `error`.
    if (sodium_init() < 0) return std::nullopt;
    QFile file(path);
    const auto failed = [&]() -> std::optional<QByteArray> {
        if (error) *error = file.errorString();
        return std::nullopt;
    };
    if (!file.open(QIODevice::ReadOnly)) return failed();
    crypto_hash_sha256_state state;
    crypto_hash_sha256_init(&state);
    // A 1 MiB buffer is refilled on each pass, so a large file never has to fit in memory at once.
    QByteArray chunk(1 << 20, Qt::Uninitialized);
    for (;;) {
        const qint64 read = file.read(chunk.data(), chunk.size());
        if (read < 0) return failed();
        if (read == 0) break;
        crypto_hash_sha256_update(&state, reinterpret_cast<const unsigned char*>(chunk.constData()),
                                  static_cast<unsigned long long>(read));
    }
    QByteArray digest(crypto_hash_sha256_BYTES, Qt::Uninitialized);
    crypto_hash_sha256_final(&state, reinterpret_cast<unsigned char*>(digest.data()));
    return digest;
}

bool verifyReleaseSignature(const QByteArray& sha256, const QString& version, const QString& fileName,
                            const QByteArray& signature, const QByteArray& publicKey) {
    // The lengths are checked first because libsodium reads fixed sizes through these pointers.
    if (sodium_init() < 0) return false;
    if (signature.size() != crypto_sign_BYTES || publicKey.size() != crypto_sign_PUBLICKEYBYTES) return false;
    const std::optional<QByteArray> statement = releaseStatement(version, fileName, sha256);
    if (!statement) return false;
    const auto* sig = reinterpret_cast<const unsigned char*>(signature.constData());
    const auto* key = reinterpret_cast<const unsigned char*>(publicKey.constData());
    // libsodium returns zero only for a valid signature.
    return crypto_sign_verify_detached(sig, reinterpret_cast<const unsigned char*>(statement->constData()),
                                       static_cast<unsigned long long>(statement->size()), key) == 0;
}

}  // namespace uplift
