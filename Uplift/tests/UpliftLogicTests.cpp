/*
 * Unit tests pin down the updater's logic one piece at a time: version ordering, feed parsing and
 * URL policy, release signature checks over a file digest, download naming and non-replacing
 * moves, and the delay before the next scheduled check. Each test builds its inputs in memory or
 * in a QTemporaryDir and calls the library function directly, so no network and no running Updater
 * are involved. The signature test uses testing::SigningKey to make both matching and mismatching
 * signatures. The feed tests read their limits from maximumFeedBytes and maximumDownloadBytes
 * rather than fixed numbers.
 */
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
    // "1.10" sorts after "1.9" because components compare as numbers (10 > 9), not as text. "1.2"
    // equals "1.2.0" because a missing component counts as zero. A "-beta" suffix sorts before the
    // bare version.
    const Case cases[] = {
        {"1.0", "1.0", 0},         {"1.2", "1.2.0", 0},      {"1.10", "1.9", 1},   {"2", "10", -1},
        {"1.2.3", "1.2.4", -1},    {"1.3", "1.2.99", 1},     {"1.0-beta", "1.0", -1}, {"1.0-beta", "1.0-rc", -1},
        {" 1.1 ", "1.1", 0},       {"0.1.0", "0.1", 0},
        // Only 0 to 9 are digits: another script's "10" is no number at all, not the highest one.
        {"\u0661\u0660", "2", -1}, {"1.\u0662", "1.1", -1},
    };
    for (const Case& c : cases) {
        const int order = compareVersions(QString::fromUtf8(c.a), QString::fromUtf8(c.b));
        // (order > 0) - (order < 0) folds any magnitude into -1, 0 or 1, so compareVersions may
        // return any negative or positive value; a return of 7, for example, becomes 1.
        EXPECT_EQ((order > 0) - (order < 0), c.order) << c.a << " vs " << c.b;
        // Each pair is also checked swapped, so the ordering must be antisymmetric: if a sorts
        // before b, then b must sort after a.
        const int reverse = compareVersions(QString::fromUtf8(c.b), QString::fromUtf8(c.a));
        EXPECT_EQ((reverse > 0) - (reverse < 0), -c.order) << c.b << " vs " << c.a;
    }
    // A version with no leading number, one written in digits outside 0 to 9, and a null string
    // are all not comparable, matching the feed test's refusal of the same kinds of version.
    EXPECT_FALSE(isComparableVersion(QStringLiteral("beta")));
    EXPECT_FALSE(isComparableVersion(QStringLiteral("\u0662.\u0660")));
    EXPECT_FALSE(isComparableVersion(QString()));
}

// Encodes the JSON text as UTF-8 bytes, the form parseUpdateFeed takes.
QByteArray feed(const QString& body) { return body.toUtf8(); }

TEST(UpliftFeed, ReadsAFeedAndResolvesItsDownloadAgainstTheFeed) {
    // The signature is 64 arbitrary bytes that no key produced, yet parsing accepts it, so the
    // parser does not verify it; the next test shows a shorter one refused.
    const QByteArray signature(64, 'x');
    const QUrl feedURL(QStringLiteral("https://updates.example.org/app/feed.json"));
    // The relative url is resolved against the feed's directory, so files/… under …/app/feed.json
    // becomes …/app/files/…. The query stays on downloadURL, while fileName is the percent-decoded
    // last path segment without the query.
    const UpdateItem item = parseUpdateFeed(
        feed(QStringLiteral(R"({"version":"1.4.2","notes":"Faster exports.","url":"files/app%20one-1.4.2.tar.gz?mirror=2",)"
                            R"("signature":"%1","size":1234})")
                 .arg(QString::fromLatin1(signature.toBase64()))),
        feedURL);
    EXPECT_EQ(item.version, QStringLiteral("1.4.2"));
    EXPECT_EQ(item.notes, QStringLiteral("Faster exports."));
    EXPECT_EQ(item.downloadURL,
              QUrl(QStringLiteral("https://updates.example.org/app/files/app%20one-1.4.2.tar.gz?mirror=2")));
    EXPECT_EQ(item.fileName, QStringLiteral("app one-1.4.2.tar.gz"));
    EXPECT_EQ(item.signature, signature);
    EXPECT_EQ(item.size, 1234);
}

TEST(UpliftFeed, RefusesWhatIsNotAUsableFeed) {
    const QString signature = QString::fromLatin1(QByteArray(64, 'x').toBase64());
    const QUrl feedURL(QStringLiteral("https://updates.example.org/feed.json"));
    // One case per way a feed can fail: broken JSON, a non-object top level, a missing or
    // non-numeric version, a missing url or signature, a short or non-base64 signature, a refused
    // scheme, a negative, huge or fractional size, and non-string notes.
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
        // Sizes out of range are refused before anything converts them.
        QStringLiteral(R"({"version":"2.0","url":"a.zip","signature":"%1","size":1e300})").arg(signature),
        QStringLiteral(R"({"version":"2.0","url":"a.zip","signature":"%1","size":9223372036854775808})").arg(signature),
        QStringLiteral(R"({"version":"2.0","url":"a.zip","signature":"%1","size":%2})")
            .arg(signature).arg(maximumDownloadBytes + 1),
        QStringLiteral(R"({"version":"2.0","url":"a.zip","signature":"%1","size":10.5})").arg(signature),
        QStringLiteral(R"({"version":"\u0662.\u0660","url":"a.zip","signature":"%1"})").arg(signature),
        QStringLiteral(R"({"version":"2.0","url":"a.zip","signature":"%1","notes":7})").arg(signature),
    };
    // Each case must throw UpdateError of kind badFeed; a normal return, or a different kind,
    // fails that case.
    for (const QString& text : cases) {
        try {
            parseUpdateFeed(feed(text), feedURL);
            ADD_FAILURE() << "accepted " << text.toStdString();
        } catch (const UpdateError& error) {
            EXPECT_EQ(error.kind(), UpdateError::Kind::badFeed) << text.toStdString();
        }
    }
    // Input one byte past maximumFeedBytes must throw; only the exception type is checked here,
    // not its kind.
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

TEST(UpliftSignature, VerifiesTheReleaseItsSignatureNames) {
    const testing::SigningKey key;
    const testing::SigningKey otherKey;
    QTemporaryDir dir;
    // 14 bytes repeated 200,000 times gives a 2,800,000-byte file.
    const QByteArray payload = QByteArray("release bytes ").repeated(200'000);
    const QString path = dir.filePath(QStringLiteral("download.part"));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(payload);
    file.close();
    const QString version = QStringLiteral("2.0");
    const QString name = QStringLiteral("Tamso-2.0.tar.gz");
    // signRelease binds version, file name and payload together; each later case changes one of
    // them, or the key or the signature's form, and must fail.
    const QByteArray good = key.signRelease(version, name, payload);

    struct Case {
        const char* what;
        QString version;
        QString name;
        QByteArray signature;
        bool verifies;
    };
    // The last case is genuinely signed by key yet must fail, so a version holding a line break is
    // refused even with a valid signature.
    const Case cases[] = {
        {"the signed release", version, name, good, true},
        {"another key", version, name, otherKey.signRelease(version, name, payload), false},
        {"an old release offered as a newer version", QStringLiteral("99.0"), name, good, false},
        {"the file offered under another name", version, QStringLiteral("Tamso-99.0.tar.gz"), good, false},
        {"other bytes", version, name, key.signRelease(version, name, payload + "!"), false},
        {"a signature of the bare file", version, name, key.sign(payload), false},
        {"a cut signature", version, name, good.left(63), false},
        {"a line break in the version", version + QStringLiteral("\nfile: x"), name,
         key.signRelease(version + QStringLiteral("\nfile: x"), name, payload), false},
    };
    // The digest is computed once and reused for every case, since verifyReleaseSignature takes
    // the digest, not the file, and only version, name and signature vary.
    const std::optional<QByteArray> digest = fileSha256(path);
    ASSERT_TRUE(digest);
    for (const Case& c : cases)
        EXPECT_EQ(verifyReleaseSignature(*digest, c.version, c.name, c.signature, key.publicKey()), c.verifies)
            << c.what;

    // A file that cannot be read has no digest, and says why.
    QString error;
    EXPECT_FALSE(fileSha256(dir.filePath(QStringLiteral("missing")), &error));
    EXPECT_FALSE(error.isEmpty());

    // An empty file still has a digest, and a release signed over empty bytes verifies against it,
    // so zero length is not treated as failure.
    const QString empty = dir.filePath(QStringLiteral("empty.bin"));
    // Opening for writing creates the file, and the temporary QFile closes it at once.
    QFile(empty).open(QIODevice::WriteOnly);
    const std::optional<QByteArray> emptyDigest = fileSha256(empty);
    ASSERT_TRUE(emptyDigest);
    EXPECT_TRUE(
        verifyReleaseSignature(*emptyDigest, version, name, key.signRelease(version, name, {}), key.publicKey()));

    // decodePublicKey round-trips the key's base64 form and yields nothing for other input, such
    // as this short text or an empty string.
    EXPECT_EQ(decodePublicKey(key.publicKeyBase64()), key.publicKey());
    EXPECT_FALSE(decodePublicKey(QStringLiteral("c2hvcnQ=")));
    EXPECT_FALSE(decodePublicKey(QString()));
}

TEST(UpliftDownloadName, KeepsOnlyASafeVisibleNameAndNeverOverwrites) {
    const QString version = QStringLiteral("1.2.0");
    EXPECT_EQ(downloadFileName(QUrl(QStringLiteral("https://x.org/r/App-1.2.0.tar.gz?x=1")), version),
              QStringLiteral("App-1.2.0.tar.gz"));
    // The percent-encoded slashes and dots do not survive: only bashrc remains, with no separator
    // and no leading dot.
    EXPECT_EQ(downloadFileName(QUrl(QStringLiteral("https://x.org/r/..%2F..%2F.bashrc")), version),
              QStringLiteral("bashrc"));
    // A URL with no file name falls back to update-<version>.
    EXPECT_EQ(downloadFileName(QUrl(QStringLiteral("https://x.org/")), version), QStringLiteral("update-1.2.0"));
    // A name of only dots counts as empty too, and the slash in the version 1/2 is dropped, giving
    // update-12.
    EXPECT_EQ(downloadFileName(QUrl(QStringLiteral("https://x.org/...")), QStringLiteral("1/2")),
              QStringLiteral("update-12"));

    QTemporaryDir dir;
    // A free name comes back unchanged inside dir.
    EXPECT_EQ(uniqueFilePath(dir.path(), QStringLiteral("App-1.2.0.tar.gz")), dir.filePath(QStringLiteral("App-1.2.0.tar.gz")));
    QFile(dir.filePath(QStringLiteral("App-1.2.0.tar.gz"))).open(QIODevice::WriteOnly);
    QFile(dir.filePath(QStringLiteral("App-1.2.0 (2).tar.gz"))).open(QIODevice::WriteOnly);
    // With the name and its (2) copy both taken, the count goes on to (3), and the suffix goes
    // before the whole .tar.gz, not before .gz.
    EXPECT_EQ(uniqueFilePath(dir.path(), QStringLiteral("App-1.2.0.tar.gz")),
              dir.filePath(QStringLiteral("App-1.2.0 (3).tar.gz")));
    QFile(dir.filePath(QStringLiteral("App.zip"))).open(QIODevice::WriteOnly);
    EXPECT_EQ(uniqueFilePath(dir.path(), QStringLiteral("App.zip")), dir.filePath(QStringLiteral("App (2).zip")));
}

TEST(UpliftDownloadName, NamesAreCutToTheFileSystemsLimitKeepingTheirExtension) {
    const QString longStem = QString(300, u'a');
    // Each of these characters takes two UTF-8 bytes and the emoji four, so cutting by character
    // count would overshoot a byte limit.
    const QString wide = QString(200, QChar(0xE9)) + QString::fromUtf8("\xF0\x9F\x8E\xA5");  // é… and an emoji
    struct Case {
        QString name;
        QString extension;
    };
    // The third name has its only dot near the start followed by 300 characters, so no extension
    // is expected to survive and the whole name is cut as a stem.
    const Case cases[] = {
        {longStem + QStringLiteral(".tar.gz"), QStringLiteral(".tar.gz")},
        {wide + wide + QStringLiteral(".zip"), QStringLiteral(".zip")},
        {QStringLiteral("a.") + longStem, QString()},
    };
    for (const Case& c : cases) {
        const QString fitted = fitFileName(c.name, 255);
        // The result must land within 15 bytes under 255, and must equal itself after a UTF-8
        // round trip, which fails if a multi-byte character or surrogate pair was split.
        EXPECT_LE(fitted.toUtf8().size(), 255);
        EXPECT_GT(fitted.toUtf8().size(), 240) << "cut no shorter than needed";
        EXPECT_TRUE(fitted.endsWith(c.extension));
        EXPECT_EQ(QString::fromUtf8(fitted.toUtf8()), fitted) << "no character cut in half";
        // What precedes the extension must be a prefix of the original name, so cutting only
        // removes characters from the end of the stem.
        EXPECT_TRUE(c.name.startsWith(fitted.left(fitted.size() - c.extension.size())));
    }
    EXPECT_EQ(fitFileName(QStringLiteral("App.zip"), 255), QStringLiteral("App.zip"));

    // Each copy's number fits too, and a name the file system refuses is never tried.
    QTemporaryDir dir;
    const QString name = longStem + QStringLiteral(".tar.gz");
    // The second path carries " (2)" yet must still open, so the stem is cut further to make room
    // for the number.
    for (const QString expectedEnd : {QStringLiteral("a.tar.gz"), QStringLiteral("a (2).tar.gz")}) {
        const QString path = uniqueFilePath(dir.path(), name);
        EXPECT_TRUE(path.endsWith(expectedEnd)) << path.toStdString();
        QFile file(path);
        // Creating each file makes the next call see its name as taken.
        ASSERT_TRUE(file.open(QIODevice::WriteOnly)) << file.errorString().toStdString();
    }
}

TEST(UpliftDownloadName, AMoveNeverReplacesAndKeepsItsSourceWhenRefused) {
    QTemporaryDir dir;
    const auto write = [&](const char* name, const QByteArray& bytes) {
        QFile file(dir.filePath(QString::fromLatin1(name)));
        file.open(QIODevice::WriteOnly);
        file.write(bytes);
    };
    const auto read = [&](const char* name) {
        QFile file(dir.filePath(QString::fromLatin1(name)));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
    };
    write(".download.part", "verified");
    write("taken.zip", "earlier");
    // A taken destination is reported as taken, not failed, and its earlier bytes stay.
    EXPECT_EQ(moveWithoutReplacing(dir.filePath(".download.part"), dir.filePath("taken.zip")), MoveResult::taken);
    EXPECT_EQ(read("taken.zip"), "earlier");
    QString error;
    // A 300-character name, longer than the 255-byte limit used above, makes the move fail, and
    // error must carry the reason.
    EXPECT_EQ(moveWithoutReplacing(dir.filePath(".download.part"), dir.filePath(QString(300, u'n')), &error),
              MoveResult::failed);
    EXPECT_FALSE(error.isEmpty());
    EXPECT_EQ(read(".download.part"), "verified") << "a refused move keeps the file";
    // Only a free destination accepts the move, and then the source is gone.
    EXPECT_EQ(moveWithoutReplacing(dir.filePath(".download.part"), dir.filePath("free.zip")), MoveResult::moved);
    EXPECT_EQ(read("free.zip"), "verified");
    EXPECT_EQ(read(".download.part"), "<missing>");
}

TEST(UpliftSchedule, ChecksDailyButNeverRightAtLaunch) {
    using namespace std::chrono;
    // A fixed UTC instant keeps the arithmetic exact.
    const QDateTime now = QDateTime::fromSecsSinceEpoch(1800000000, Qt::UTC);
    const seconds day = hours(24);
    const seconds settle{10};
    // With no previous check, the delay is the settle time, never zero.
    EXPECT_EQ(nextScheduledCheckDelay(std::nullopt, now, day, settle), settle);
    // The last check was an hour ago: 24 h minus 1 h leaves 23 h.
    EXPECT_EQ(nextScheduledCheckDelay(now.addSecs(-3600), now, day, settle), hours(23));
    // A check overdue by days waits just the settle time, rather than a zero or negative delay.
    EXPECT_EQ(nextScheduledCheckDelay(now.addDays(-3), now, day, settle), settle);
    // A clock set back, or a last check stored in the future, waits no longer than one interval.
    EXPECT_EQ(nextScheduledCheckDelay(now.addDays(5), now, day, settle), day);
}

}  // namespace
}  // namespace uplift
