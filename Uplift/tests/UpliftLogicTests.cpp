#include "Uplift/DownloadName.h"
#include "Uplift/Signature.h"
#include "Uplift/UpdateError.h"
#include "Uplift/UpdateFeed.h"
#include "Uplift/Updater.h"
#include "Uplift/Version.h"

#include "SigningKey.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTimeZone>

#include <gtest/gtest.h>

namespace uplift {
namespace {

TEST(UpliftVersion, ComparesComponentByComponent) {
    struct Case {
        const char* a;
        const char* b;
        int order;
    };
    const Case cases[] = {
        {"1.0", "1.0", 0},         {"1.2", "1.2.0", 0},      {"1.10", "1.9", 1},   {"2", "10", -1},
        {"1.2.3", "1.2.4", -1},    {"1.3", "1.2.99", 1},     {"1.0-beta", "1.0", -1}, {"1.0-beta", "1.0-rc", -1},
        {" 1.1 ", "1.1", 0},       {"0.1.0", "0.1", 0},
    };
    for (const Case& c : cases) {
        const int order = compareVersions(QString::fromLatin1(c.a), QString::fromLatin1(c.b));
        EXPECT_EQ((order > 0) - (order < 0), c.order) << c.a << " vs " << c.b;
        const int reverse = compareVersions(QString::fromLatin1(c.b), QString::fromLatin1(c.a));
        EXPECT_EQ((reverse > 0) - (reverse < 0), -c.order) << c.b << " vs " << c.a;
    }
    EXPECT_FALSE(isComparableVersion(QStringLiteral("beta")));
    EXPECT_FALSE(isComparableVersion(QString()));
}

QByteArray feed(const QString& body) { return body.toUtf8(); }

TEST(UpliftFeed, ReadsAFeedAndResolvesItsDownloadAgainstTheFeed) {
    const QByteArray signature(64, 'x');
    const QUrl feedURL(QStringLiteral("https://updates.example.org/app/feed.json"));
    const UpdateItem item = parseUpdateFeed(
        feed(QStringLiteral(R"({"version":"1.4.2","notes":"Faster exports.","url":"files/app-1.4.2.tar.gz",)"
                            R"("signature":"%1","size":1234})")
                 .arg(QString::fromLatin1(signature.toBase64()))),
        feedURL);
    EXPECT_EQ(item.version, QStringLiteral("1.4.2"));
    EXPECT_EQ(item.notes, QStringLiteral("Faster exports."));
    EXPECT_EQ(item.downloadURL, QUrl(QStringLiteral("https://updates.example.org/app/files/app-1.4.2.tar.gz")));
    EXPECT_EQ(item.signature, signature);
    EXPECT_EQ(item.size, 1234);
}

TEST(UpliftFeed, RefusesWhatIsNotAUsableFeed) {
    const QString signature = QString::fromLatin1(QByteArray(64, 'x').toBase64());
    const QUrl feedURL(QStringLiteral("https://updates.example.org/feed.json"));
    const QString cases[] = {
        QStringLiteral("{not json"),
        QStringLiteral("[1, 2]"),
        QStringLiteral(R"({"url":"a.zip","signature":"%1"})").arg(signature),
        QStringLiteral(R"({"version":"next","url":"a.zip","signature":"%1"})").arg(signature),
        QStringLiteral(R"({"version":"2.0","signature":"%1"})").arg(signature),
        QStringLiteral(R"({"version":"2.0","url":"a.zip"})"),
        QStringLiteral(R"({"version":"2.0","url":"a.zip","signature":"c2hvcnQ="})"),
        QStringLiteral(R"({"version":"2.0","url":"a.zip","signature":"not base64!"})"),
        // Downloads travel over HTTPS (or stay on this machine), never plain HTTP or other schemes.
        QStringLiteral(R"({"version":"2.0","url":"http://evil.example/a.zip","signature":"%1"})").arg(signature),
        QStringLiteral(R"({"version":"2.0","url":"file:///etc/passwd","signature":"%1"})").arg(signature),
        QStringLiteral(R"({"version":"2.0","url":"a.zip","signature":"%1","size":-5})").arg(signature),
        QStringLiteral(R"({"version":"2.0","url":"a.zip","signature":"%1","notes":7})").arg(signature),
    };
    for (const QString& text : cases) {
        try {
            parseUpdateFeed(feed(text), feedURL);
            ADD_FAILURE() << "accepted " << text.toStdString();
        } catch (const UpdateError& error) {
            EXPECT_EQ(error.kind(), UpdateError::Kind::badFeed) << text.toStdString();
        }
    }
    EXPECT_THROW(parseUpdateFeed(QByteArray(maximumFeedBytes + 1, ' '), feedURL), UpdateError);
}

TEST(UpliftFeed, AllowsPlainHttpOnlyToThisMachine) {
    EXPECT_TRUE(isAllowedUpdateURL(QUrl(QStringLiteral("https://example.org/feed.json"))));
    EXPECT_TRUE(isAllowedUpdateURL(QUrl(QStringLiteral("http://127.0.0.1:8080/feed.json"))));
    EXPECT_TRUE(isAllowedUpdateURL(QUrl(QStringLiteral("http://[::1]/feed.json"))));
    EXPECT_TRUE(isAllowedUpdateURL(QUrl(QStringLiteral("http://localhost/feed.json"))));
    EXPECT_FALSE(isAllowedUpdateURL(QUrl(QStringLiteral("http://example.org/feed.json"))));
    EXPECT_FALSE(isAllowedUpdateURL(QUrl(QStringLiteral("ftp://example.org/feed.json"))));
    EXPECT_FALSE(isAllowedUpdateURL(QUrl(QStringLiteral("feed.json"))));
}

TEST(UpliftSignature, VerifiesTheWholeFileAgainstTheKey) {
    const testing::SigningKey key;
    const testing::SigningKey otherKey;
    QTemporaryDir dir;
    const QByteArray payload = QByteArray("release bytes ").repeated(1000);
    const QString path = dir.filePath(QStringLiteral("update.bin"));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(payload);
    file.close();

    EXPECT_TRUE(verifyFileSignature(path, key.sign(payload), key.publicKey()));
    EXPECT_FALSE(verifyFileSignature(path, otherKey.sign(payload), key.publicKey()));
    EXPECT_FALSE(verifyFileSignature(path, key.sign(payload + "!"), key.publicKey()));
    EXPECT_FALSE(verifyFileSignature(dir.filePath(QStringLiteral("missing")), key.sign(payload), key.publicKey()));
    EXPECT_FALSE(verifyFileSignature(path, key.sign(payload).left(63), key.publicKey()));

    const QString empty = dir.filePath(QStringLiteral("empty.bin"));
    QFile(empty).open(QIODevice::WriteOnly);
    EXPECT_TRUE(verifyFileSignature(empty, key.sign({}), key.publicKey()));

    EXPECT_EQ(decodePublicKey(key.publicKeyBase64()), key.publicKey());
    EXPECT_FALSE(decodePublicKey(QStringLiteral("c2hvcnQ=")));
    EXPECT_FALSE(decodePublicKey(QString()));
}

TEST(UpliftDownloadName, KeepsOnlyASafeVisibleNameAndNeverOverwrites) {
    const QString version = QStringLiteral("1.2.0");
    EXPECT_EQ(downloadFileName(QUrl(QStringLiteral("https://x.org/r/App-1.2.0.tar.gz?x=1")), version),
              QStringLiteral("App-1.2.0.tar.gz"));
    EXPECT_EQ(downloadFileName(QUrl(QStringLiteral("https://x.org/r/..%2F..%2F.bashrc")), version),
              QStringLiteral("bashrc"));
    EXPECT_EQ(downloadFileName(QUrl(QStringLiteral("https://x.org/")), version), QStringLiteral("update-1.2.0"));
    EXPECT_EQ(downloadFileName(QUrl(QStringLiteral("https://x.org/...")), QStringLiteral("1/2")),
              QStringLiteral("update-12"));

    QTemporaryDir dir;
    EXPECT_EQ(uniqueFilePath(dir.path(), QStringLiteral("App-1.2.0.tar.gz")), dir.filePath(QStringLiteral("App-1.2.0.tar.gz")));
    QFile(dir.filePath(QStringLiteral("App-1.2.0.tar.gz"))).open(QIODevice::WriteOnly);
    QFile(dir.filePath(QStringLiteral("App-1.2.0 (2).tar.gz"))).open(QIODevice::WriteOnly);
    EXPECT_EQ(uniqueFilePath(dir.path(), QStringLiteral("App-1.2.0.tar.gz")),
              dir.filePath(QStringLiteral("App-1.2.0 (3).tar.gz")));
    QFile(dir.filePath(QStringLiteral("App.zip"))).open(QIODevice::WriteOnly);
    EXPECT_EQ(uniqueFilePath(dir.path(), QStringLiteral("App.zip")), dir.filePath(QStringLiteral("App (2).zip")));
}

TEST(UpliftSchedule, ChecksDailyButNeverRightAtLaunch) {
    using namespace std::chrono;
    const QDateTime now = QDateTime::fromSecsSinceEpoch(1800000000, Qt::UTC);
    const seconds day = hours(24);
    const seconds settle{10};
    EXPECT_EQ(nextScheduledCheckDelay(std::nullopt, now, day, settle), settle);
    EXPECT_EQ(nextScheduledCheckDelay(now.addSecs(-3600), now, day, settle), hours(23));
    EXPECT_EQ(nextScheduledCheckDelay(now.addDays(-3), now, day, settle), settle);
    // A clock set back, or a last check stored in the future, waits no longer than one interval.
    EXPECT_EQ(nextScheduledCheckDelay(now.addDays(5), now, day, settle), day);
}

}  // namespace
}  // namespace uplift
