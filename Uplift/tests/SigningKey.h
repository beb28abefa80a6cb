#pragma once

#include <QByteArray>
#include <QString>

#include <sodium.h>

namespace uplift::testing {

// A fresh Ed25519 key pair, as a distributor would make one for signing releases.
class SigningKey {
public:
    SigningKey() {
        if (sodium_init() < 0) throw std::runtime_error("libsodium did not initialise");
        publicKey_.resize(crypto_sign_PUBLICKEYBYTES);
        secretKey_.resize(crypto_sign_SECRETKEYBYTES);
        crypto_sign_keypair(reinterpret_cast<unsigned char*>(publicKey_.data()),
                            reinterpret_cast<unsigned char*>(secretKey_.data()));
    }

    QString publicKeyBase64() const { return QString::fromLatin1(publicKey_.toBase64()); }
    const QByteArray& publicKey() const { return publicKey_; }

    QByteArray sign(const QByteArray& message) const {
        QByteArray signature(crypto_sign_BYTES, '\0');
        crypto_sign_detached(reinterpret_cast<unsigned char*>(signature.data()), nullptr,
                             reinterpret_cast<const unsigned char*>(message.constData()),
                             static_cast<unsigned long long>(message.size()),
                             reinterpret_cast<const unsigned char*>(secretKey_.constData()));
        return signature;
    }

    // Signs a release as a distributor does: the statement of its version, its file name and the
    // SHA-256 of its bytes, written out here as the distributors' notes give it.
    QByteArray signRelease(const QString& version, const QString& fileName, const QByteArray& payload) const {
        QByteArray digest(crypto_hash_sha256_BYTES, '\0');
        crypto_hash_sha256(reinterpret_cast<unsigned char*>(digest.data()),
                           reinterpret_cast<const unsigned char*>(payload.constData()),
                           static_cast<unsigned long long>(payload.size()));
        return sign("Uplift release 1\nversion: " + version.toUtf8() + "\nfile: " + fileName.toUtf8() +
                    "\nsha256: " + digest.toHex() + "\n");
    }

private:
    QByteArray publicKey_;
    QByteArray secretKey_;
};

}  // namespace uplift::testing
