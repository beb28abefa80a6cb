#include "Uplift/Signature.h"

#include <QFile>

#include <sodium.h>

namespace uplift {

std::optional<QByteArray> decodePublicKey(const QString& base64) {
    const auto key = QByteArray::fromBase64Encoding(base64.trimmed().toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    if (!key || key.decoded.size() != crypto_sign_PUBLICKEYBYTES) return std::nullopt;
    return key.decoded;
}

bool verifyFileSignature(const QString& path, const QByteArray& signature, const QByteArray& publicKey) {
    if (sodium_init() < 0) return false;
    if (signature.size() != crypto_sign_BYTES || publicKey.size() != crypto_sign_PUBLICKEYBYTES) return false;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return false;
    const qint64 size = file.size();
    // The whole file is mapped rather than read: an installer may be large, and Ed25519 needs the
    // message in one piece.
    const uchar* bytes = nullptr;
    if (size > 0) {
        bytes = file.map(0, size);
        if (!bytes) return false;
    }
    const auto* sig = reinterpret_cast<const unsigned char*>(signature.constData());
    const auto* key = reinterpret_cast<const unsigned char*>(publicKey.constData());
    const bool valid = crypto_sign_verify_detached(sig, bytes, static_cast<unsigned long long>(size), key) == 0;
    if (bytes) file.unmap(const_cast<uchar*>(bytes));
    return valid;
}

}  // namespace uplift
