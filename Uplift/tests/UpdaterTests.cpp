// The updater end to end: a feed and downloads served on loopback, real signatures, the real
// windows (offscreen), answered by pressing their buttons.
#include "Uplift/StandardUpdaterController.h"
#include "Uplift/UpdaterSettings.h"

#include "EventLoop.h"
#include "LoopbackHttpServer.h"
#include "SigningKey.h"
#include "StreamingHttpServer.h"

#include <QDir>
#include <QFileInfo>
#include <QFile>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSettings>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <functional>
#include <vector>

namespace uplift {
namespace {

using namespace std::chrono_literals;
using tamso::testing::runEventLoopUntil;
using Stage = UpdateWindow::Stage;

// The most a TCP connection on this machine holds in the kernel's buffers between a sender and a
// receiver that has stopped reading: the largest receive and send buffers.
qint64 largestSocketBuffers() {
    // Each file holds three numbers: the minimum, default and maximum buffer size. Only the
    // maximum of each is summed; for example, maxima of 6291456 and 4194304 give 10485760. An
    // unreadable file adds zero.
    qint64 total = 0;
    for (const char* file : {"/proc/sys/net/ipv4/tcp_rmem", "/proc/sys/net/ipv4/tcp_wmem"}) {
        std::ifstream in(file);
        qint64 least = 0, usual = 0, most = 0;
        in >> least >> usual >> most;
        total += most;
    }
    return total;
}

// Counts the standard user driver's delegate notices, so a test can tell how many updates were
// shown and how many sessions finished.
struct NoticeCounter : StandardUserDriverDelegate {
    int updatesShown = 0;
    int sessionsFinished = 0;
    void standardUserDriverWillShowUpdate() override { ++updatesShown; }
    void standardUserDriverWillFinishUpdateSession() override { ++sessionsFinished; }
};

class UpdaterTest : public ::testing::Test {
protected:
    // Each test gets a fresh settings file inside its own temporary directory, with automatic
    // checks stored as off. The downloads path is only named here, not created.
    void SetUp() override {
        settings = std::make_unique<QSettings>(dir.filePath(QStringLiteral("settings.ini")), QSettings::IniFormat);
        settings->setValue(UpdaterSettings::automaticChecksKey, false);
        downloads = dir.filePath(QStringLiteral("Downloads"));
    }

    // Writes the two keys that make checks possible. The public key is the fixture's own, so
    // releases signed with `key` verify and those signed with any other key do not.
    void configure(const QUrl& feedURL) {
        settings->setValue(UpdaterSettings::feedURLKey, feedURL.toString());
        settings->setValue(UpdaterSettings::publicKeyKey, key.publicKeyBase64());
    }

    // Serves `payload` at /files/<name> and a feed for it at /feed.json, signed by `signer`.
    void publish(const QString& version, const QByteArray& payload, const testing::SigningKey& signer,
                 const QString& name = QStringLiteral("App-2.0.tar.gz")) {
        publishSigned(version, name, payload, signer.signRelease(version, name, payload));
    }
    // The same with any signature: what whoever serves the feed may offer.
    void publishSigned(const QString& version, const QString& name, const QByteArray& payload,
                       const QByteArray& signature, const QString& extra = {}) {
        // The file name is percent-encoded both in the served path and in the feed's relative url,
        // so names with spaces or reserved characters still lead to the same path.
        server.setResponse(QStringLiteral("/files/") + QString::fromLatin1(QUrl::toPercentEncoding(name)), payload);
        // The notes carry an escaped \n in the JSON text, so the parsed notes hold a real line
        // break, which the download test checks. `extra` adds further fields, such as a size,
        // inside the object.
        server.setResponse(QStringLiteral("/feed.json"),
                           QStringLiteral(R"({"version":"%1","url":"files/%2","signature":"%3","notes":"%4"%5})")
                               .arg(version, QString::fromLatin1(QUrl::toPercentEncoding(name)),
                                    QString::fromLatin1(signature.toBase64()),
                                    QStringLiteral("Smaller GIFs.\\nA new timer."), extra)
                               .toUtf8());
        // Each publish points the settings at this server's feed again and overwrites the previous
        // /feed.json answer.
        configure(server.url(QStringLiteral("/feed.json")));
    }

    // Each call builds a new controller and destroys the previous one, so settings and
    // downloadLimit changed since the last start take effect. `reveal` records the path instead of
    // opening a file manager.
    void start(const QString& currentVersion = QStringLiteral("1.0")) {
        UpdaterConfiguration configuration;
        configuration.settings = settings.get();
        configuration.currentVersion = currentVersion;
        configuration.downloadDirectory = downloads;
        configuration.reveal = [this](const QString& path) { revealed << path; };
        configuration.downloadLimitBytes = downloadLimit;
        controller = std::make_unique<StandardUpdaterController>(QStringLiteral("Tamso"), configuration, &notices);
        controller->startUpdater();
    }

    // Publishes the file a streaming server sends, signed by `key` for its bytes `payload`.
    void publishStreamed(testing::StreamingHttpServer& stream, const QByteArray& payload) {
        // The feed announces no size. Its signature is for `payload`, which need not match what
        // the server streams; the unknown-length test signs other bytes because it never reaches
        // verification.
        stream.setFeed(QStringLiteral(R"({"version":"2.0","url":"files/App-2.0.tar.gz","signature":"%1"})")
                           .arg(QString::fromLatin1(key.signRelease("2.0", "App-2.0.tar.gz", payload).toBase64()))
                           .toUtf8());
        configure(stream.url(QStringLiteral("/feed.json")));
    }

    // Null while no session window exists.
    UpdateWindow* window() { return controller->userDriver().window(); }
    // A label counts only when its whole text matches exactly.
    bool shows(const QString& text) {
        const QList<QLabel*> labels = window() ? window()->findChildren<QLabel*>() : QList<QLabel*>();
        return std::any_of(labels.begin(), labels.end(), [&](QLabel* label) { return label->text() == text; });
    }
    // Runs the event loop until the window is visible at `stage`, and reports whether that
    // happened.
    bool reaches(Stage stage) {
        return runEventLoopUntil([&] { return window() && window()->stage() == stage && window()->isVisible(); });
    }
    bool sessionEnds() { return runEventLoopUntil([&] { return !controller->updater().sessionInProgress(); }); }
    // Clicks the first visible button whose text matches exactly, skipping buttons hidden at the
    // current stage.
    void press(const QString& text) {
        ASSERT_TRUE(window());
        for (QPushButton* button : window()->findChildren<QPushButton*>())
            if (button->text() == text && button->isVisible()) return button->click();
        FAIL() << "no button " << text.toStdString();
    }
    // Hidden files are listed too, so a dot-named partial file left behind would still be counted.
    QStringList downloadedFiles() const {
        return QDir(downloads).entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot);
    }

    QTemporaryDir dir;
    std::unique_ptr<QSettings> settings;
    QString downloads;
    // This value is copied into the configuration at start(), so changing it affects only later
    // starts.
    qint64 downloadLimit = maximumDownloadBytes;
    testing::LoopbackHttpServer server;
    testing::SigningKey key;
    NoticeCounter notices;
    QStringList revealed;
    std::unique_ptr<StandardUpdaterController> controller;
};

// Feed version 1.0.0 equals the current 1.0 because missing components count as zero. The feed is
// not newer, so the file is never requested.
TEST_F(UpdaterTest, ReportsUpToDateWhenTheFeedIsNotNewer) {
    publish(QStringLiteral("1.0.0"), "same", key);
    start(QStringLiteral("1.0"));
    ASSERT_TRUE(controller->updater().canCheckForUpdates());
    controller->checkForUpdates();
    // A running session makes the updater report that it cannot check.
    EXPECT_FALSE(controller->updater().canCheckForUpdates()) << "no second check while one runs";
    ASSERT_TRUE(reaches(Stage::upToDate));
    EXPECT_EQ(notices.updatesShown, 0);
    press(QStringLiteral("OK"));
    ASSERT_TRUE(sessionEnds());
    // Once the session ends, its window is gone.
    EXPECT_EQ(window(), nullptr);
    EXPECT_TRUE(controller->updater().canCheckForUpdates());
    EXPECT_EQ(notices.sessionsFinished, 1);
    EXPECT_EQ(server.requestCount(QStringLiteral("/files/App-2.0.tar.gz")), 0);
}

TEST_F(UpdaterTest, DownloadsVerifiesAndKeepsANewerSignedVersion) {
    // The payload is 15 bytes repeated 50 000 times, 750 000 bytes in all.
    const QByteArray payload = QByteArray("signed release ").repeated(50'000);
    publish(QStringLiteral("2.0"), payload, key);
    start();
    controller->checkForUpdates();
    ASSERT_TRUE(reaches(Stage::updateFound));
    EXPECT_EQ(notices.updatesShown, 1);
    const auto notes = window()->findChild<QPlainTextEdit*>();
    ASSERT_TRUE(notes);
    EXPECT_EQ(notes->toPlainText(), QStringLiteral("Smaller GIFs.\nA new timer."));

    press(QStringLiteral("Download"));
    ASSERT_TRUE(reaches(Stage::downloaded));
    const QString kept = QDir(downloads).filePath(QStringLiteral("App-2.0.tar.gz"));
    // Only the final name exists, so nothing written while receiving remains under another name.
    EXPECT_EQ(downloadedFiles(), QStringList{QStringLiteral("App-2.0.tar.gz")}) << "no partial file is left";
    QFile file(kept);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), payload);
    EXPECT_EQ(revealed, QStringList{kept});

    press(QStringLiteral("OK"));
    ASSERT_TRUE(sessionEnds());
    EXPECT_EQ(notices.sessionsFinished, 1);

    // A second download of the same release never replaces the first.
    controller->checkForUpdates();
    ASSERT_TRUE(reaches(Stage::updateFound));
    press(QStringLiteral("Download"));
    ASSERT_TRUE(reaches(Stage::downloaded));
    EXPECT_EQ(revealed.last(), QDir(downloads).filePath(QStringLiteral("App-2.0 (2).tar.gz")));
}

TEST_F(UpdaterTest, RefusesAndDeletesADownloadWithABadSignature) {
    // A key pair other than the configured one: its signature is well formed but does not verify
    // against the configured public key.
    const testing::SigningKey stranger;
    publish(QStringLiteral("2.0"), "tampered release", stranger);
    start();
    controller->checkForUpdates();
    ASSERT_TRUE(reaches(Stage::updateFound));
    press(QStringLiteral("Download"));
    ASSERT_TRUE(reaches(Stage::error));
    EXPECT_TRUE(window()->findChildren<QLabel*>().size() > 0);
    bool saysWhy = false;
    for (QLabel* label : window()->findChildren<QLabel*>())
        saysWhy |= label->text() == UpdateError::messageFor(UpdateError::Kind::badSignature);
    EXPECT_TRUE(saysWhy);
    // The rejected download is removed rather than kept or revealed.
    EXPECT_TRUE(downloadedFiles().isEmpty());
    EXPECT_TRUE(revealed.isEmpty());
    press(QStringLiteral("OK"));
    ASSERT_TRUE(sessionEnds());
    EXPECT_TRUE(controller->updater().canCheckForUpdates());
}

TEST_F(UpdaterTest, AnAbandonedOrOversizedDownloadLeavesNothingBehind) {
    // Cancelled while the server is still sending: the partial file goes.
    server.setStalling(QStringLiteral("/files/slow.tar.gz"));
    server.setResponse(QStringLiteral("/feed.json"),
                       QStringLiteral(R"({"version":"2.0","url":"files/slow.tar.gz","signature":"%1"})")
                           .arg(QString::fromLatin1(key.signRelease("2.0", "slow.tar.gz", "x").toBase64()))
                           .toUtf8());
    configure(server.url(QStringLiteral("/feed.json")));
    start();
    controller->checkForUpdates();
    ASSERT_TRUE(reaches(Stage::updateFound));
    press(QStringLiteral("Download"));
    ASSERT_TRUE(reaches(Stage::downloading));
    // Waits until the request has reached the server, so Cancel interrupts a transfer that is
    // already open.
    ASSERT_TRUE(runEventLoopUntil([&] { return server.requestCount(QStringLiteral("/files/slow.tar.gz")) == 1; }));
    press(QStringLiteral("Cancel"));
    ASSERT_TRUE(sessionEnds());
    EXPECT_TRUE(downloadedFiles().isEmpty());

    // A server sending more than the feed announced, or with no size announced more than the
    // largest download kept, is stopped, even with a valid signature.
    const QByteArray payload(4096, 'p');
    const QString name = QStringLiteral("big.tar.gz");
    const QByteArray signature = key.signRelease(QStringLiteral("2.0"), name, payload);
    // First the feed announces 100 bytes while 4096 are sent. Then it announces no size, leaving
    // the 1000-byte limit to stop the 4096 bytes.
    for (const QString announced : {QStringLiteral(R"(,"size":100)"), QString()}) {
        SCOPED_TRACE(announced.toStdString());
        publishSigned(QStringLiteral("2.0"), name, payload, signature, announced);
        // This is set before start, so the new controller takes the 1000-byte limit.
        downloadLimit = 1000;
        start();
        controller->checkForUpdates();
        ASSERT_TRUE(reaches(Stage::updateFound));
        press(QStringLiteral("Download"));
        ASSERT_TRUE(reaches(Stage::error));
        EXPECT_TRUE(shows(UpdateError::messageFor(UpdateError::Kind::tooLarge))) << "it says what happened";
        EXPECT_TRUE(downloadedFiles().isEmpty());
        EXPECT_TRUE(revealed.isEmpty());
        press(QStringLiteral("OK"));
        ASSERT_TRUE(sessionEnds());
    }
}

// A server that sends a large file without announcing its length, to an updater whose main
// thread is busy: the network stops taking the file until the updater has saved what it has,
// so the file never stands in memory whole.
TEST_F(UpdaterTest, AFileOfUnknownLengthIsTakenNoFasterThanItIsSaved) {
    // The margin is 64 MiB. With 65536-byte blocks, the file runs to the kernel's buffer maxima
    // plus 256 MiB, far more than the buffers hold.
    testing::StreamingHttpServer stream;
    const qint64 buffers = largestSocketBuffers();
    const qint64 margin = qint64(64) << 20;
    stream.setFile(QByteArray(1 << 16, 'u'), buffers + 4 * margin);
    // These signed bytes differ from those streamed; the test cancels before verification.
    publishStreamed(stream, "never verified");
    start();
    controller->checkForUpdates();
    ASSERT_TRUE(reaches(Stage::updateFound));
    press(QStringLiteral("Download"));
    ASSERT_TRUE(reaches(Stage::downloading));
    // Waits until the transfer has begun.
    ASSERT_TRUE(runEventLoopUntil([&] { return stream.fileBytesSent() > 0; }));

    // The main thread takes nothing while the server goes on sending.
    const qint64 before = stream.fileBytesSent();
    // Blocks the main thread, so the updater's event loop cannot run. The wait ends when the
    // server has sent the whole file, or when the client has taken nothing for 500 ms after taking
    // some, within 120 s.
    ASSERT_TRUE(stream.waitUntilSentOrRefused(500ms, 120s));
    const qint64 taken = stream.fileBytesSent() - before;
    // The bound is the buffer maxima plus 64 MiB, while the file is the buffer maxima plus 256
    // MiB. Taking the file whole while blocked would exceed the bound by 192 MiB.
    EXPECT_LT(taken, buffers + margin) << "taken while nothing was saved: " << taken << " bytes";

    press(QStringLiteral("Cancel"));
    ASSERT_TRUE(sessionEnds());
    EXPECT_TRUE(downloadedFiles().isEmpty());
}

// A correctly signed release whose folder is taken away, or closed, while it arrives could not be
// saved: that is what the updater says, not that the signature is wrong.
TEST_F(UpdaterTest, ASignedReleaseThatCannotBeSavedIsNotCalledTampered) {
    struct Case {
        const char* what;
        std::function<void(const QString& folder)> spoil;
    };
    std::vector<Case> cases = {
        {"the folder moved away", [](const QString& folder) { ASSERT_TRUE(QDir().rename(folder, folder + "-moved")); }},
    };
    // Permissions do not stop the superuser.
    if (::geteuid() != 0)
        cases.push_back(
            {"the folder closed", [](const QString& folder) { ASSERT_TRUE(QFile::setPermissions(folder, {})); }});
    // Each block is 15 × 4096 = 61440 bytes, and the payload is four blocks. The server stops
    // after the first block, so the folder can be spoiled while the download is still open.
    const QByteArray block = QByteArray("signed release ").repeated(4096);
    const QByteArray payload = block.repeated(4);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        testing::StreamingHttpServer stream;
        stream.setFile(block, payload.size());
        stream.holdAfter(block.size());
        publishStreamed(stream, payload);
        start();
        controller->checkForUpdates();
        ASSERT_TRUE(reaches(Stage::updateFound));
        press(QStringLiteral("Download"));
        // Blocks the main thread until the server's thread has sent the first block and stopped.
        ASSERT_TRUE(stream.waitUntilHeld(60s));
        ASSERT_NO_FATAL_FAILURE(c.spoil(downloads));
        // The rest of the file now arrives after the downloads folder has moved or become
        // unwritable.
        stream.release();
        ASSERT_TRUE(reaches(Stage::error));
        EXPECT_TRUE(shows(UpdateError::messageFor(UpdateError::Kind::saveFailed)));
        EXPECT_FALSE(shows(UpdateError::messageFor(UpdateError::Kind::badSignature)));
        EXPECT_TRUE(revealed.isEmpty());
        press(QStringLiteral("OK"));
        ASSERT_TRUE(sessionEnds());
        // Restores owner permissions and removes both folder names, so the next case starts, as
        // the first did, with no downloads folder.
        QFile::setPermissions(downloads, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        QDir(downloads + "-moved").removeRecursively();
        QDir(downloads).removeRecursively();
    }
}

// Whoever serves the feed chooses its version, file name and file; only a release signed under
// that very version and name is kept.
TEST_F(UpdaterTest, KeepsOnlyTheReleaseTheSignatureNames) {
    // A genuine signature, but over a statement naming version 1.5 and file App-1.5.tar.gz.
    const QByteArray oldRelease = QByteArray("old release with a known flaw ").repeated(1000);
    const QByteArray signedOld = key.signRelease(QStringLiteral("1.5"), QStringLiteral("App-1.5.tar.gz"), oldRelease);
    struct Case {
        const char* what;
        QString version;
        QString name;
        QByteArray signature;
    };
    // The signed statement names the version and the file. Reusing it under version 99.0, under
    // another name, or with a signature over the bare bytes must not verify.
    const Case cases[] = {
        {"an old release offered as a new version", QStringLiteral("99.0"), QStringLiteral("App-1.5.tar.gz"), signedOld},
        {"an old release under a new name", QStringLiteral("99.0"), QStringLiteral("App-99.0.tar.gz"), signedOld},
        {"a signature of the bare file", QStringLiteral("99.0"), QStringLiteral("App-99.0.tar.gz"), key.sign(oldRelease)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        publishSigned(c.version, c.name, oldRelease, c.signature);
        start();
        controller->checkForUpdates();
        ASSERT_TRUE(reaches(Stage::updateFound));
        press(QStringLiteral("Download"));
        ASSERT_TRUE(reaches(Stage::error));
        bool saysWhy = false;
        for (QLabel* label : window()->findChildren<QLabel*>())
            saysWhy |= label->text() == UpdateError::messageFor(UpdateError::Kind::badSignature);
        EXPECT_TRUE(saysWhy);
        EXPECT_TRUE(downloadedFiles().isEmpty());
        press(QStringLiteral("OK"));
        ASSERT_TRUE(sessionEnds());
    }
    // No case ever revealed a file.
    EXPECT_TRUE(revealed.isEmpty());
}

// A release whose name is longer than the file system takes is kept under a shorter name.
TEST_F(UpdaterTest, KeepsAReleaseWithAnOverlongName) {
    const QByteArray payload = QByteArray("signed release ").repeated(1000);
    // 250 'T's plus "-2.0.tar.gz" make 261 characters, beyond the 255-byte name limit common on
    // Linux file systems.
    const QString name = QString(250, u'T') + QStringLiteral("-2.0.tar.gz");
    publish(QStringLiteral("2.0"), payload, key, name);
    start();
    for (int copy = 1; copy <= 2; ++copy) {
        SCOPED_TRACE(copy);
        controller->checkForUpdates();
        ASSERT_TRUE(reaches(Stage::updateFound));
        press(QStringLiteral("Download"));
        ASSERT_TRUE(reaches(Stage::downloaded));
        ASSERT_EQ(revealed.size(), copy);
        const QFileInfo kept(revealed.last());
        // The shortened name keeps the ".tar.gz" ending, and the second copy gets " (2)" just
        // before it.
        EXPECT_TRUE(kept.fileName().endsWith(copy == 1 ? QStringLiteral("TT.tar.gz") : QStringLiteral("T (2).tar.gz")))
            << kept.fileName().toStdString();
        QFile file(kept.filePath());
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        EXPECT_EQ(file.readAll(), payload);
        press(QStringLiteral("OK"));
        ASSERT_TRUE(sessionEnds());
    }
    // Both copies remain, and nothing else is in the folder.
    EXPECT_EQ(downloadedFiles().size(), 2) << "no partial file is left";
}

TEST_F(UpdaterTest, ExplainsAFeedThatCannotBeUsedAndCanCheckAgain) {
    struct Case {
        const char* name;
        std::function<QUrl(testing::LoopbackHttpServer&)> feed;
        UpdateError::Kind kind;
    };
    const Case cases[] = {
        {"unreachable",
         [](testing::LoopbackHttpServer&) {
             // Binds a free port and closes it at once, so connecting there is refused.
             QTcpServer closed;
             closed.listen(QHostAddress::LocalHost);
             const quint16 port = closed.serverPort();
             closed.close();
             return QUrl(QStringLiteral("http://127.0.0.1:%1/feed.json").arg(port));
         },
         UpdateError::Kind::feedUnreachable},
        {"missing", [](testing::LoopbackHttpServer& s) { return s.url(QStringLiteral("/nothing-here.json")); },
         UpdateError::Kind::feedUnreachable},
        {"malformed",
         [](testing::LoopbackHttpServer& s) {
             // The JSON is cut off mid-object, so it cannot be parsed.
             s.setResponse(QStringLiteral("/broken.json"), "{\"version\": \"2.0\", ");
             return s.url(QStringLiteral("/broken.json"));
         },
         UpdateError::Kind::badFeed},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // One fixture server serves every case; each start replaces the controller, so the new
        // feed address is read.
        configure(c.feed(server));
        start();
        controller->checkForUpdates();
        ASSERT_TRUE(reaches(Stage::error));
        bool saysWhy = false;
        for (QLabel* label : window()->findChildren<QLabel*>()) saysWhy |= label->text() == UpdateError::messageFor(c.kind);
        EXPECT_TRUE(saysWhy);
        press(QStringLiteral("OK"));
        ASSERT_TRUE(sessionEnds());
        EXPECT_TRUE(controller->updater().canCheckForUpdates());
    }
}

TEST_F(UpdaterTest, CancellingACheckEndsTheSession) {
    server.setStalling(QStringLiteral("/slow.json"));
    configure(server.url(QStringLiteral("/slow.json")));
    start();
    controller->checkForUpdates();
    ASSERT_TRUE(reaches(Stage::checking));
    ASSERT_TRUE(runEventLoopUntil([&] { return server.requestCount(QStringLiteral("/slow.json")) == 1; }));
    // A second request for a check while one runs brings the running one forward.
    controller->checkForUpdates();
    press(QStringLiteral("Cancel"));
    ASSERT_TRUE(sessionEnds());
    EXPECT_EQ(notices.sessionsFinished, 1);
    // Bringing the check forward did not send a second request.
    EXPECT_EQ(server.requestCount(QStringLiteral("/slow.json")), 1);
    EXPECT_TRUE(controller->updater().canCheckForUpdates());
}

TEST_F(UpdaterTest, AScheduledCheckShowsOnlyAnUpdate) {
    // The feed's version equals the current one, so a background check has nothing to show.
    publish(QStringLiteral("1.0"), "same", key);
    start();
    controller->updater().checkForUpdatesInBackground();
    ASSERT_TRUE(sessionEnds());
    EXPECT_EQ(window(), nullptr);
    EXPECT_EQ(notices.updatesShown, 0);

    // This feed path is never set, so the server answers 404.
    configure(server.url(QStringLiteral("/nothing-here.json")));
    start();
    controller->updater().checkForUpdatesInBackground();
    ASSERT_TRUE(sessionEnds());
    EXPECT_EQ(window(), nullptr) << "a failed scheduled check stays silent";

    // A newer version, so the background check does show a window.
    publish(QStringLiteral("3.1"), "new", key);
    start();
    controller->updater().checkForUpdatesInBackground();
    ASSERT_TRUE(reaches(Stage::updateFound));
    EXPECT_EQ(notices.updatesShown, 1);
    // Choosing Later ends the session without downloading anything.
    press(QStringLiteral("Later"));
    ASSERT_TRUE(sessionEnds());
    EXPECT_TRUE(downloadedFiles().isEmpty());
}

TEST_F(UpdaterTest, CannotCheckUntilStartedOrWithoutAFeedAndKey) {
    UpdaterConfiguration configuration;
    configuration.settings = settings.get();
    configuration.currentVersion = QStringLiteral("1.0");
    // A feed and key are set, but the controller is never started, so checks stay off.
    configure(QUrl(QStringLiteral("https://updates.example.org/feed.json")));
    StandardUpdaterController notStarted(QStringLiteral("Tamso"), configuration, &notices);
    EXPECT_FALSE(notStarted.updater().canCheckForUpdates());

    // Each pair lacks one usable setting: no feed, no key, a key that is not a valid signing key,
    // or a feed over plain http rather than https.
    const std::pair<QString, QString> unusable[] = {
        {QString(), key.publicKeyBase64()},
        {QStringLiteral("https://updates.example.org/feed.json"), QString()},
        {QStringLiteral("https://updates.example.org/feed.json"), QStringLiteral("c2hvcnQ=")},
        {QStringLiteral("http://updates.example.org/feed.json"), key.publicKeyBase64()},
    };
    for (const auto& [feedURL, publicKey] : unusable) {
        settings->setValue(UpdaterSettings::feedURLKey, feedURL);
        settings->setValue(UpdaterSettings::publicKeyKey, publicKey);
        StandardUpdaterController updater(QStringLiteral("Tamso"), configuration, &notices);
        updater.startUpdater();
        EXPECT_FALSE(updater.updater().canCheckForUpdates()) << feedURL.toStdString();
        // Asked anyway, it says that updates are not set up.
        updater.checkForUpdates();
        ASSERT_TRUE(updater.userDriver().window());
        EXPECT_EQ(updater.userDriver().window()->stage(), Stage::error);
        // After the window closes, no session is left running.
        updater.userDriver().window()->close();
        EXPECT_FALSE(updater.updater().sessionInProgress());
    }
}

}  // namespace
}  // namespace uplift
