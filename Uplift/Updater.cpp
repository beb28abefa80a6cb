/*
 * Runs one update session at a time: fetch the feed, compare versions, download to a temporary
 * file once the user agrees, hash it on a worker thread and check the signature, then move it to a
 * free final name, reporting each stage through the UserDriver. The session lives in session_, and
 * asynchronous callbacks are wrapped by guarded, so anything arriving for an ended session or a
 * destroyed updater does nothing. fail and endSession are the ways out; endSession drops the
 * session, dismisses the driver, updates canCheck and reschedules. Before start neither the timer
 * nor background checks run.
 */
#include "Uplift/Updater.h"

#include "Uplift/DownloadName.h"
#include "Uplift/Logging.h"
#include "Uplift/Reveal.h"
#include "Uplift/Signature.h"
#include "Uplift/Version.h"

#include <QDir>
#include <QFutureWatcher>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryFile>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>

namespace uplift {
namespace {

// Qt aborts a transfer once no data has moved for this long.
constexpr int transferTimeoutMilliseconds = 30'000;
// How far the network may read ahead of what the updater has taken: it waits for the updater
// beyond that, so that a large answer never stands in memory whole.
constexpr qint64 readAheadBytes = 1 << 20;
// How long after launch (or after a check that could not run) a due scheduled check waits, so
// it never competes with the application's own start.
constexpr std::chrono::seconds settleDelay{10};

QNetworkRequest requestFor(const QUrl& url, const QString& version) {
    QNetworkRequest request(url);
    request.setTransferTimeout(transferTimeoutMilliseconds);
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    // AlwaysNetwork skips any cache, and NoLessSafeRedirectPolicy refuses a redirect from HTTPS
    // down to HTTP.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
    request.setHeader(QNetworkRequest::UserAgentHeader, QStringLiteral("Uplift/1 (version %1)").arg(version));
    return request;
}

// The reason a finished reply failed, or empty when it brought a successful answer.
QString replyFailure(QNetworkReply& reply) {
    // Checked in order: a network error, then an HTTP status outside 2xx, such as 404 giving "The
    // server answered 404.", then whether the final address after redirects is still allowed.
    if (reply.error() != QNetworkReply::NoError)
        return QStringLiteral("%1 (network error %2)").arg(reply.errorString()).arg(int(reply.error()));
    const QVariant status = reply.attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (status.isValid() && (status.toInt() < 200 || status.toInt() > 299))
        return QStringLiteral("The server answered %1.").arg(status.toInt());
    if (!isAllowedUpdateURL(reply.url())) return QStringLiteral("The server redirected to an address that is not secure.");
    return {};
}

}  // namespace

std::chrono::milliseconds nextScheduledCheckDelay(const std::optional<QDateTime>& lastCheck, const QDateTime& now,
                                                  std::chrono::seconds interval, std::chrono::seconds settle) {
    using namespace std::chrono;
    if (!lastCheck) return settle;
    // With a day's interval and 10 s settle: a check 23 h ago gives 1 h, one 2 days ago gives a
    // negative due raised to 10 s, and a future time beyond a day is capped at the interval.
    // std::clamp needs settle no larger than interval.
    const milliseconds due = milliseconds(now.msecsTo(lastCheck->addSecs(interval.count())));
    return std::clamp<milliseconds>(due, settle, interval);
}

struct Updater::Session {
    quint64 id = 0;
    // Shown to the user: a check the user asked for, or a scheduled one once it offered an update.
    bool visible = false;
    // QPointer, so a reply that has been deleted reads as null.
    QPointer<QNetworkReply> reply;
    QByteArray feed;
    UpdateItem item;
    // Destroying the temporary file deletes it from disk unless auto-removal was turned off, as
    // keep does.
    std::unique_ptr<QTemporaryFile> download;
    qint64 received = 0;
};

Updater::Updater(UpdaterConfiguration configuration, UserDriver& driver, QObject* parent)
    : QObject(parent),
      configuration_(std::move(configuration)),
      settings_(*configuration_.settings),
      driver_(driver),
      network_(new QNetworkAccessManager(this)) {
    if (!configuration_.reveal) configuration_.reveal = revealInFileManager;
    scheduleTimer_.setSingleShot(true);
    connect(&scheduleTimer_, &QTimer::timeout, this, [this] {
        // A session still running when the timer fires pushes the check back by settleDelay rather
        // than starting a second one.
        if (session_) schedule();
        else checkForUpdatesInBackground();
    });
}

Updater::~Updater() {
    if (session_ && session_->reply) {
        // Disconnected first so the finished signal that abort emits cannot reach this updater
        // while it is being destroyed.
        session_->reply->disconnect(this);
        session_->reply->abort();
    }
}

void Updater::start() {
    if (started_) return;
    started_ = true;
    feedURL_ = settings_.feedURL();
    // Settings are read once here; a key that does not decode leaves publicKey_ empty, which
    // isConfigured treats as not set up.
    publicKey_ = decodePublicKey(settings_.publicKey()).value_or(QByteArray());
    updateCanCheck();
    schedule();
}

bool Updater::isConfigured() const {
    return !publicKey_.isEmpty() && isAllowedUpdateURL(QUrl(feedURL_));
}

bool Updater::automaticallyChecksForUpdates() const { return settings_.automaticallyChecksForUpdates(); }

void Updater::setAutomaticallyChecksForUpdates(bool on) {
    // Compared before storing, so only a real change reschedules and emits.
    const bool changed = on != automaticallyChecksForUpdates();
    settings_.setAutomaticallyChecksForUpdates(on);
    if (!changed) return;
    schedule();
    emit automaticallyChecksForUpdatesChanged(on);
}

void Updater::checkForUpdates() {
    // Before start() the session only says that updates are not set up yet.
    if (session_) {
        // A running background session becomes visible, so its outcome, up to date or an error, is
        // now shown.
        session_->visible = true;
        driver_.showUpdateInFocus();
        return;
    }
    beginSession(true);
}

void Updater::checkForUpdatesInBackground() {
    // Background checks never start before start, during a session or without configuration; they
    // simply return.
    if (!started_ || session_ || !isConfigured()) return;
    beginSession(false);
}

void Updater::beginSession(bool userInitiated) {
    // Created before the configuration check because fail works on session_.
    session_ = std::make_unique<Session>();
    // Ids start at 1 and only grow, so a guard taken for one session never matches a later one.
    session_->id = ++sessionCount_;
    session_->visible = userInitiated;
    updateCanCheck();
    if (!isConfigured()) {
        fail(UpdateError(UpdateError::Kind::notConfigured));
        return;
    }
    // Stamped before fetching, so a check that fails still spaces the next scheduled one by the
    // interval.
    settings_.setLastCheckTime(QDateTime::currentDateTimeUtc());
    if (userInitiated) driver_.showCheckingForUpdates(guarded([this] { endSession(); }));
    fetchFeed();
}

QNetworkReply* Updater::get(const QUrl& url) {
    QNetworkReply* reply = network_->get(requestFor(url, configuration_.currentVersion));
    reply->setReadBufferSize(readAheadBytes);
    return reply;
}

void Updater::fetchFeed() {
    QNetworkReply* reply = get(QUrl(feedURL_));
    session_->reply = reply;
    connect(reply, &QNetworkReply::readyRead, this, guarded([this] {
        session_->feed += session_->reply->readAll();
        // Over maximumFeedBytes the fetch is aborted through fail rather than read to the end.
        if (session_->feed.size() > maximumFeedBytes)
            fail(UpdateError(UpdateError::Kind::badFeed, QStringLiteral("The feed is too large.")));
    }));
    connect(reply, &QNetworkReply::finished, this, guarded([this] { feedFinished(); }));
}

void Updater::feedFinished() {
    QNetworkReply& reply = *session_->reply;
    // deleteLater takes effect only later, so the reply stays readable for the rest of this call.
    reply.deleteLater();
    if (const QString failure = replyFailure(reply); !failure.isEmpty()) {
        fail(UpdateError(UpdateError::Kind::feedUnreachable, failure));
        return;
    }
    session_->feed += reply.readAll();
    try {
        // reply.url() is the address after redirects, so a relative download url resolves against
        // where the feed really came from.
        offer(parseUpdateFeed(session_->feed, reply.url()));
    } catch (const UpdateError& error) {
        fail(error);
    }
}

void Updater::offer(const UpdateItem& item) {
    session_->item = item;
    // Equal or older counts as up to date; a background check then ends without a word.
    if (compareVersions(item.version, configuration_.currentVersion) <= 0) {
        if (session_->visible) driver_.showUpToDate(guarded([this] { endSession(); }));
        else endSession();
        return;
    }
    // Offering an update makes the session visible, so later errors are shown too.
    session_->visible = true;
    const quint64 id = session_->id;
    QPointer<Updater> self(this);
    // The reply takes a choice, so guarded cannot wrap it; the same id check is written out here.
    driver_.showUpdateFound(item, [self, id](UserDriver::UpdateChoice choice) {
        if (!self || !self->session_ || self->session_->id != id) return;
        if (choice == UserDriver::UpdateChoice::download) self->download();
        else self->endSession();
    });
}

void Updater::download() {
    const QString directory = downloadDirectory();
    if (!QDir().mkpath(directory)) {
        fail(UpdateError(UpdateError::Kind::saveFailed, directory));
        return;
    }
    // Written under a hidden temporary name beside its destination, and named only once verified.
    session_->download = std::make_unique<QTemporaryFile>(QDir(directory).filePath(QStringLiteral(".update-XXXXXX.part")));
    if (!session_->download->open()) {
        fail(UpdateError(UpdateError::Kind::saveFailed, session_->download->errorString()));
        return;
    }
    // Cancel ends the session, which destroys the temporary file and so deletes the partial
    // download.
    driver_.showDownloadStarted(guarded([this] { endSession(); }));
    QNetworkReply* reply = get(session_->item.downloadURL);
    session_->reply = reply;
    connect(reply, &QNetworkReply::readyRead, this, guarded([this] { downloadReadyRead(); }));
    connect(reply, &QNetworkReply::finished, this, guarded([this] { downloadFinished(); }));
}

void Updater::downloadReadyRead() {
    const QByteArray bytes = session_->reply->readAll();
    session_->received += bytes.size();
    const std::optional<qint64> announced = session_->item.size;
    // Checked before writing, so excess bytes never reach disk: with 1000 bytes announced, chunks
    // of 600 and 500 fail on the second, leaving 600 written.
    if (announced && session_->received > *announced) {
        fail(UpdateError(UpdateError::Kind::tooLarge,
                         QStringLiteral("The feed gave its size as %1 bytes.").arg(*announced)));
        return;
    }
    if (session_->received > configuration_.downloadLimitBytes) {
        fail(UpdateError(UpdateError::Kind::tooLarge, QStringLiteral("No update larger than %1 bytes is accepted.")
                                                          .arg(configuration_.downloadLimitBytes)));
        return;
    }
    if (session_->download->write(bytes) != bytes.size()) {
        fail(UpdateError(UpdateError::Kind::saveFailed, session_->download->errorString()));
        return;
    }
    const QVariant length = session_->reply->header(QNetworkRequest::ContentLengthHeader);
    // The feed's size wins over Content-Length; with neither, -1 leaves the bar busy.
    const qint64 expected = announced ? *announced : length.isValid() ? length.toLongLong() : -1;
    driver_.showDownloadProgress(session_->received, expected);
}

void Updater::downloadFinished() {
    QNetworkReply& reply = *session_->reply;
    reply.deleteLater();
    if (const QString failure = replyFailure(reply); !failure.isEmpty()) {
        fail(UpdateError(UpdateError::Kind::downloadFailed, failure));
        return;
    }
    // Bytes still unread at finish go through the same checks; if these failed, the session is
    // gone or no longer holds this reply, so stop here.
    if (reply.bytesAvailable() > 0) {
        downloadReadyRead();
        if (!session_ || session_->reply != &reply) return;
    }
    // Flushed so the worker thread, which reads the file by its path, sees every byte.
    if (!session_->download->flush()) {
        fail(UpdateError(UpdateError::Kind::saveFailed, session_->download->errorString()));
        return;
    }
    verify();
}

void Updater::verify() {
    // The reply already has deleteLater pending; clearing it keeps fail and endSession from
    // aborting a finished transfer.
    session_->reply = nullptr;
    driver_.showVerifyingDownload();
    // The file is read back from where it was written: the signature covers what is kept.
    struct Digest {
        std::optional<QByteArray> sha256;
        QString error;
    };
    // Owned by the updater and deleted once finished. If the session ended meanwhile, for example
    // the window was closed during verification, the guard drops the result.
    auto* watcher = new QFutureWatcher<Digest>(this);
    connect(watcher, &QFutureWatcher<Digest>::finished, watcher, &QObject::deleteLater);
    connect(watcher, &QFutureWatcher<Digest>::finished, this, guarded([this, watcher] {
        const Digest digest = watcher->result();
        const UpdateItem& item = session_->item;
        // No digest means the file could not be read back; otherwise the signature must match this
        // digest together with the feed's version and file name under the configured key.
        if (!digest.sha256)
            fail(UpdateError(UpdateError::Kind::saveFailed,
                             QStringLiteral("The download could not be read back: %1").arg(digest.error)));
        else if (verifyReleaseSignature(*digest.sha256, item.version, item.fileName, item.signature, publicKey_))
            keep();
        else
            fail(UpdateError(UpdateError::Kind::badSignature));
    }));
    // Only the path is captured, so the worker thread touches no session state.
    watcher->setFuture(QtConcurrent::run([path = session_->download->fileName()] {
        Digest digest;
        digest.sha256 = fileSha256(path, &digest.error);
        return digest;
    }));
}

void Updater::keep() {
    QTemporaryFile& file = *session_->download;
    const QString temporary = file.fileName();
    const QString name = downloadFileName(session_->item.downloadURL, session_->item.version);
    QString destination;
    QString problem;
    // A name taken meanwhile moves on to the next; the verified file stays under its temporary
    // name until it has one.
    for (int attempt = 0; attempt < 100 && destination.isEmpty() && problem.isEmpty(); ++attempt) {
        // At most 100 rounds; a reported problem stops the loop at once and becomes the saveFailed
        // detail.
        const QString candidate = uniqueFilePath(downloadDirectory(), name);
        if (moveWithoutReplacing(temporary, candidate, &problem) == MoveResult::moved) destination = candidate;
    }
    if (destination.isEmpty()) {
        fail(UpdateError(UpdateError::Kind::saveFailed, problem));
        return;
    }
    // Auto-removal is turned off before the object is dropped, so its destruction leaves the moved
    // file alone.
    file.setAutoRemove(false);
    session_->download.reset();
    QFile::setPermissions(destination, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther);
    configuration_.reveal(destination);
    driver_.showDownloaded(destination, guarded([this] { endSession(); }));
}

void Updater::fail(const UpdateError& error) {
    qCWarning(lcUpdate, "%s%s%s", qUtf8Printable(error.message()), error.detail().isEmpty() ? "" : " ",
              qUtf8Printable(error.detail()));
    // Disconnected before abort, so the finished signal abort emits does not run the feed or
    // download handlers again.
    if (session_->reply) {
        session_->reply->disconnect(this);
        session_->reply->abort();
        session_->reply->deleteLater();
        session_->reply = nullptr;
    }
    // A download that did not verify, or did not finish, leaves nothing behind.
    session_->download.reset();
    // A visible session stays open until the error is acknowledged; an unseen one ends now.
    if (session_->visible) driver_.showError(error, guarded([this] { endSession(); }));
    else endSession();
}

void Updater::endSession() {
    // Moved out first, so session_ is already null when the driver, updateCanCheck and schedule
    // run; the old session, with any temporary file, is destroyed on return.
    const std::unique_ptr<Session> session = std::move(session_);
    if (session->reply) {
        session->reply->disconnect(this);
        session->reply->abort();
        session->reply->deleteLater();
    }
    driver_.dismissUpdateSession();
    updateCanCheck();
    schedule();
}

void Updater::updateCanCheck() {
    const bool canCheck = started_ && !session_ && isConfigured();
    if (canCheck == canCheck_) return;
    canCheck_ = canCheck;
    emit canCheckForUpdatesChanged(canCheck);
}

void Updater::schedule() {
    if (!started_ || !isConfigured() || !automaticallyChecksForUpdates()) {
        scheduleTimer_.stop();
        return;
    }
    // During a session the timer only retries after settleDelay.
    const auto delay = session_ ? std::chrono::milliseconds(settleDelay)
                                : nextScheduledCheckDelay(settings_.lastCheckTime(), QDateTime::currentDateTimeUtc(),
                                                          configuration_.checkInterval, settleDelay);
    scheduleTimer_.start(delay);
}

QString Updater::downloadDirectory() const {
    if (!configuration_.downloadDirectory.isEmpty()) return configuration_.downloadDirectory;
    const QString downloads = QStandardPaths::writableLocation(QStandardPaths::DownloadLocation);
    // The configured directory first, then the system Downloads folder, then the home directory.
    return downloads.isEmpty() ? QDir::homePath() : downloads;
}

std::function<void()> Updater::guarded(std::function<void()> step) {
    QPointer<Updater> self(this);
    // Requires a session: the current one's id is captured, and the step runs only while this
    // updater exists and that same session is current.
    const quint64 id = session_->id;
    return [self, id, step = std::move(step)] {
        if (self && self->session_ && self->session_->id == id) step();
    };
}

}  // namespace uplift
