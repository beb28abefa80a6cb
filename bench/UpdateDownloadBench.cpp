// update-download-bench: the updater's memory while it downloads a large update, through its
// standard windows (offscreen) from an HTTP server on loopback that runs on a thread of its own,
// as a remote server would, and streams the file without announcing its length. Reports how the
// session ended, the bytes the server sent, the peak resident memory, what stays resident after the
// session and the time taken.
#include "Uplift/StandardUpdaterController.h"
#include "Uplift/UpdaterSettings.h"
#include "Uplift/tests/StreamingHttpServer.h"

#include "BenchSupport.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QPushButton>
#include <QSettings>
#include <QTemporaryDir>
#include <QTimer>

#include <sodium.h>

#include <array>
#include <cstdio>
#include <string>

namespace {

// Each option but --announce takes a value; --bytes and --limit are read with std::stoll.
constexpr const char* usage =
    "update-download-bench [--bytes N] [--limit N] [--announce]\n"
    "  --bytes     bytes the server sends (default 2.25 GiB)\n"
    "  --limit     the largest download kept (default the updater's own, 2 GiB)\n"
    "  --announce  the feed gives the file's size";

constexpr std::size_t blockBytes = 1 << 16;

// The file's bytes: one block of noise over and over.
QByteArray fileBlock() {
    // One 64 KiB block; the whole file is this block repeated, so the server's bytes and the hash
    // below come from 64 KiB of memory, not gigabytes.
    QByteArray block(blockBytes, Qt::Uninitialized);
    // Deterministic noise from a constant seed gives the same block on every run.
    randombytes_buf_deterministic(block.data(), block.size(), std::array<unsigned char, 32>{}.data());
    return block;
}

QByteArray fileSha256(const QByteArray& block, qint64 bytes) {
    crypto_hash_sha256_state state;
    crypto_hash_sha256_init(&state);
    // Hashes the block repeated up to `bytes`, the last copy cut short: for 100000 bytes, 65536
    // then 34464.
    for (qint64 sent = 0; sent < bytes; sent += block.size())
        crypto_hash_sha256_update(&state, reinterpret_cast<const unsigned char*>(block.constData()),
                                  static_cast<unsigned long long>(std::min<qint64>(block.size(), bytes - sent)));
    QByteArray digest(crypto_hash_sha256_BYTES, '\0');
    crypto_hash_sha256_final(&state, reinterpret_cast<unsigned char*>(digest.data()));
    return digest;
}

// Resident memory of this process in bytes, now ("VmRSS") or at its peak ("VmHWM").
qint64 residentBytes(const char* field) {
    std::ifstream in("/proc/self/status");
    std::string key;
    qint64 kilobytes = 0;
    // Reads "/proc/self/status" a word at a time; a line whose first word is not the field is
    // skipped up to its newline.
    while (in >> key) {
        if (key == std::string(field) + ":") {
            in >> kilobytes;
            // The file gives these fields in kB, so 2048 becomes 2097152 bytes.
            return kilobytes * 1024;
        }
        in.ignore(1 << 12, '\n');
    }
    // Returns -1 if the field is absent, and that prints as a negative size.
    return -1;
}

void press(uplift::UpdateWindow& window, const QString& text) {
    // Clicks the first visible button whose text matches exactly; if there is none, nothing
    // happens.
    for (QPushButton* button : window.findChildren<QPushButton*>())
        if (button->text() == text && button->isVisible()) return button->click();
}

}  // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    // 9 × 2^30 / 4 = 2415919104 bytes, a quarter GiB over the default limit.
    qint64 bytes = (qint64(9) << 30) / 4;
    qint64 limit = uplift::maximumDownloadBytes;
    bool announce = false;
    tamso::bench::ArgumentWalk arguments(argc, argv, "update-download-bench", usage);
    while (arguments.next()) {
        // Each key is matched exactly; any other key ends the program through fail.
        if (arguments.key() == "--bytes") bytes = std::stoll(arguments.value());
        else if (arguments.key() == "--limit") limit = std::stoll(arguments.value());
        else if (arguments.key() == "--announce") announce = true;
        else arguments.fail("unknown argument " + arguments.key());
    }
    QApplication application(argc, argv);
    if (sodium_init() < 0) return 1;

    unsigned char publicKey[crypto_sign_PUBLICKEYBYTES];
    unsigned char secretKey[crypto_sign_SECRETKEYBYTES];
    // A new key pair each run: the statement is signed with the secret key and the public key goes
    // into the settings.
    crypto_sign_keypair(publicKey, secretKey);
    const QByteArray block = fileBlock();
    // The signed statement names the version, file and SHA-256 of all `bytes`, so the update can
    // only be kept if every byte arrives.
    const QByteArray statement =
        "Uplift release 1\nversion: 2.0\nfile: App-2.0.tar.gz\nsha256: " + fileSha256(block, bytes).toHex() + "\n";
    QByteArray signature(crypto_sign_BYTES, '\0');
    crypto_sign_detached(reinterpret_cast<unsigned char*>(signature.data()), nullptr,
                         reinterpret_cast<const unsigned char*>(statement.constData()), statement.size(), secretKey);
    // The feed carries a "size" field only with --announce; without it the file's length is
    // unknown until the stream ends.
    const QByteArray feed = R"({"version":"2.0","url":"files/App-2.0.tar.gz","signature":")" + signature.toBase64() +
                            "\"" + (announce ? ",\"size\":" + QByteArray::number(bytes) : QByteArray()) + "}";
    uplift::testing::StreamingHttpServer server;
    server.setFeed(feed);
    server.setFile(block, bytes);

    QTemporaryDir folder;
    QSettings settings(folder.filePath(QStringLiteral("settings.ini")), QSettings::IniFormat);
    // Automatic checks are off, so the only check is the one started below.
    settings.setValue(uplift::UpdaterSettings::automaticChecksKey, false);
    settings.setValue(uplift::UpdaterSettings::feedURLKey, server.url(QStringLiteral("/feed.json")).toString());
    const QByteArray publicKeyBytes(reinterpret_cast<const char*>(publicKey), sizeof(publicKey));
    settings.setValue(uplift::UpdaterSettings::publicKeyKey, QString::fromLatin1(publicKeyBytes.toBase64()));
    uplift::UpdaterConfiguration configuration;
    configuration.settings = &settings;
    configuration.currentVersion = QStringLiteral("1.0");
    configuration.downloadDirectory = folder.filePath(QStringLiteral("Downloads"));
    configuration.reveal = [](const QString&) {};
    configuration.downloadLimitBytes = limit;
    uplift::StandardUpdaterController controller(QStringLiteral("Tamso"), configuration, nullptr);
    controller.startUpdater();

    // Taken before the check, so it excludes the download's own memory.
    const qint64 residentBefore = residentBytes("VmRSS");
    QElapsedTimer clock;
    QString outcome;
    QTimer poll;
    poll.setInterval(5);
    // Every 5 ms, looks at the update window: it presses Download when an update is found, and
    // ends the event loop when the window reaches a final stage.
    QObject::connect(&poll, &QTimer::timeout, [&] {
        uplift::UpdateWindow* window = controller.userDriver().window();
        if (!window) return;
        using Stage = uplift::UpdateWindow::Stage;
        if (window->stage() == Stage::updateFound) {
            // The clock starts at the Download press, so the time reported covers the download,
            // not the feed check.
            clock.start();
            press(*window, QStringLiteral("Download"));
        } else if (window->stage() == Stage::downloaded || window->stage() == Stage::error) {
            // On error, the texts of the visible non-empty labels are appended to give the reason.
            outcome = window->stage() == Stage::downloaded ? QStringLiteral("kept") : QStringLiteral("refused: ");
            if (window->stage() == Stage::error)
                for (QLabel* label : window->findChildren<QLabel*>())
                    if (label->isVisible() && !label->text().isEmpty()) outcome += label->text() + u' ';
            // Closes the window before the loop stops.
            press(*window, QStringLiteral("OK"));
            application.quit();
        }
    });
    poll.start();
    controller.checkForUpdates();
    application.exec();
    const double seconds = static_cast<double>(clock.elapsed()) / 1000;
    // Whatever the session still held is given back with its events.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    // Runs what the deferred deletes left queued, so the "after" reading reflects memory given
    // back.
    QCoreApplication::processEvents();

    // A double, so the byte counts divide without truncation.
    const double mib = 1 << 20;
    std::printf("a file of %.0f MiB without a length, limit %.0f MiB%s; load %s\n", bytes / mib, limit / mib,
                announce ? ", size in the feed" : "", tamso::bench::loadAverage().c_str());
    std::printf("outcome: %s\n", qPrintable(outcome.trimmed()));
    // VmHWM is this process's peak over its whole life, hashing and startup included.
    std::printf("server sent %.0f MiB; resident before %.0f MiB, peak %.0f MiB, after %.0f MiB; %.1f s\n",
                server.fileBytesSent() / mib, residentBefore / mib, residentBytes("VmHWM") / mib,
                residentBytes("VmRSS") / mib, seconds);
}
