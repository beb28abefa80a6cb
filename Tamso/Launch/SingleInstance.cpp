#include "Tamso/Launch/SingleInstance.h"

#include "TamsoCore/Support/Logging.h"
#include "TamsoEncode/Support/UserTemporaryDirectory.h"
#include "TamsoEncode/Support/ErrorDescription.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QLocalSocket>
#include <QRegularExpression>
#include <QSocketNotifier>
#include <QStandardPaths>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <optional>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace tamso {

namespace {

// The one request an instance understands, and its answer once it has acted on it.
constexpr char reopenMessage[] = "reopen\n";
constexpr char reopenedAnswer[] = "ok\n";

// How long accepting pauses when the process is out of descriptors or memory.
constexpr int acceptRetryMs = 200;

// Where the lock and the socket go: the user's runtime folder ($XDG_RUNTIME_DIR, or the private
// folder Qt makes in its place when it is not set), which Qt uses only when it is the user's own
// and closed to others; else the user's private folder in the temporary directory, which every
// start finds at the same place. Empty when neither is usable.
QString instanceFolder() {
    const QString runtime = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (!runtime.isEmpty()) return runtime;
    const std::optional<std::filesystem::path> common = UserTemporaryDirectory::shared().commonUserFolder();
    return common ? QFile::decodeName(common->c_str()) : QString();
}

QString systemError(int error) { return QString::fromLocal8Bit(describeSystemError(error).c_str()); }

// Clears whatever stands at `path` that is not ours to use (a folder, a link, a file we cannot
// open). The runtime folder is the user's own, so nothing of anyone else's is touched; a link is
// removed, never what it points to.
bool clearPath(const QByteArray& path) {
    struct stat status {};
    if (::lstat(path.constData(), &status) != 0) return errno == ENOENT;
    if (S_ISDIR(status.st_mode)) return ::rmdir(path.constData()) == 0;
    return ::unlink(path.constData()) == 0;
}

}  // namespace

SingleInstance::SingleInstance(QString name, QObject* parent)
    : QObject(parent), name_(std::move(name)), folder_(instanceFolder()) {}

SingleInstance::~SingleInstance() {
    notifier_.reset();
    if (listenFd_ >= 0) {
        // Still holding the lock, so the socket file is this instance's own to remove.
        ::unlink(QFile::encodeName(socketPath()).constData());
        ::close(listenFd_);
    }
    if (lockFd_ >= 0) ::close(lockFd_);
}

QString SingleInstance::normalizedDisplay(const QString& display) {
    const QString text = display.trimmed();
    QString normal = text;
    static const QRegularExpression socketPath(QStringLiteral("^/tmp/\\.X11-unix/X([0-9]+)(\\.[0-9]+)?$"));
    // [protocol/]host:display[.screen]
    static const QRegularExpression named(QStringLiteral("^(?:([A-Za-z0-9]*)/)?(.*):([0-9]+)(\\.[0-9]+)?$"));
    if (const auto match = socketPath.match(text); match.hasMatch()) {
        normal = u':' + QString::number(match.captured(1).toULongLong());
    } else if (const auto match = named.match(text); match.hasMatch()) {
        const QString protocol = match.captured(1).toLower();
        const QString host = match.captured(2).toLower();
        const QString number = QString::number(match.captured(3).toULongLong());
        const bool localSocket = (protocol.isEmpty() || protocol == u"unix" || protocol == u"local") &&
                                 (host.isEmpty() || host == u"unix");
        normal = (localSocket ? QString() : host) + u':' + number;
    }
    // Only characters that are safe in a file name, and not so many that the socket's path
    // gets too long.
    for (QChar& c : normal)
        if (!c.isLetterOrNumber() && c != u':' && c != u'.' && c != u'-') c = u'_';
    return normal.left(48);
}

QString SingleInstance::nameForDisplay(const QString& application) {
    return application + u'-' + normalizedDisplay(qEnvironmentVariable("DISPLAY", QStringLiteral(":0")));
}

QString SingleInstance::socketPath() const {
    return folder_.isEmpty() ? QString() : QDir(folder_).filePath(name_ + QStringLiteral(".socket"));
}

QString SingleInstance::lockPath() const {
    return folder_.isEmpty() ? QString() : QDir(folder_).filePath(name_ + QStringLiteral(".lock"));
}

SingleInstance::Claim SingleInstance::claim(int timeoutMs) {
    problem_.clear();
    if (folder_.isEmpty()) {
        problem_ = QStringLiteral("Tamso has no private folder for its lock; it starts without keeping a second "
                                  "instance out.");
        return Claim::running;
    }
    try {
        // A folder removed since it was found comes back private; what fails here, the lock reports.
        createPrivateDirectories(QFile::encodeName(folder_).toStdString());
    } catch (const std::filesystem::filesystem_error& error) {
        qCWarning(lcShell, "The lock's folder could not be made: %s", describeError(error).c_str());
    }
    const Lock lock = takeLock();
    if (lock == Lock::heldByAnother) return askToReopen(timeoutMs);
    if (lock == Lock::unusable) {
        // Without a lock, an instance that listens is the only sign of one running; otherwise
        // this start runs rather than stop at a file it cannot use.
        const QString why = problem_;
        if (askToReopen(std::min(timeoutMs, 500)) == Claim::reopened) {
            problem_.clear();
            return Claim::reopened;
        }
        problem_ = why;
    }
    listen();
    return Claim::running;
}

SingleInstance::Lock SingleInstance::takeLock() {
    const QByteArray path = QFile::encodeName(lockPath());
    int fd = -1;
    int error = 0;
    for (int attempt = 0; attempt < 2 && fd < 0; ++attempt) {
        fd = ::open(path.constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NOCTTY | O_NONBLOCK, 0600);
        error = errno;
        struct stat status {};
        if (fd >= 0 && (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode) || status.st_uid != ::geteuid())) {
            ::close(fd);
            fd = -1;
            error = EEXIST;
        }
        if (fd < 0 && attempt == 0 && !clearPath(path)) {
            error = errno;
            break;
        }
    }
    if (fd < 0) {
        problem_ = QStringLiteral("Tamso cannot use its lock file %1 (%2); it starts without keeping a second "
                                  "instance out.")
                       .arg(lockPath(), systemError(error));
        return Lock::unusable;
    }
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0) {
        lockFd_ = fd;
        return Lock::taken;
    }
    error = errno;
    ::close(fd);
    if (error == EWOULDBLOCK) return Lock::heldByAnother;  // a live process holds it
    problem_ = QStringLiteral("Tamso cannot lock %1 (%2); it starts without keeping a second instance out.")
                   .arg(lockPath(), systemError(error));
    return Lock::unusable;
}

void SingleInstance::listen() {
    const QByteArray path = QFile::encodeName(socketPath());
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (path.size() >= qsizetype(sizeof(address.sun_path))) {
        problem_ = QStringLiteral("Tamso cannot listen at %1: the path is too long; a later start will not reach "
                                  "this one.")
                       .arg(socketPath());
        return;
    }
    std::memcpy(address.sun_path, path.constData(), path.size());
    // A socket file left by a process that died would refuse the bind.
    clearPath(path);
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0 || ::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0 ||
        ::chmod(path.constData(), 0600) != 0 || ::listen(fd, 16) != 0) {
        problem_ = QStringLiteral("Tamso cannot listen at %1 (%2); a later start will not reach this one.")
                       .arg(socketPath(), systemError(errno));
        if (fd >= 0) ::close(fd);
        return;
    }
    listenFd_ = fd;
    notifier_ = std::make_unique<QSocketNotifier>(fd, QSocketNotifier::Read);
    connect(notifier_.get(), &QSocketNotifier::activated, this, &SingleInstance::acceptConnections);
}

SingleInstance::Claim SingleInstance::askToReopen(int timeoutMs) {
    // The running instance may be starting and not listen yet: try until the deadline.
    const QDeadlineTimer deadline(timeoutMs);
    const auto remaining = [&] { return int(std::max<qint64>(1, deadline.remainingTime())); };
    do {
        QLocalSocket socket;
        socket.connectToServer(socketPath());
        if (socket.waitForConnected(remaining())) {
            socket.write(reopenMessage);
            socket.flush();
            while (!socket.canReadLine() && socket.state() == QLocalSocket::ConnectedState && !deadline.hasExpired())
                socket.waitForReadyRead(remaining());
            if (socket.canReadLine() && socket.readLine(16) == reopenedAnswer) return Claim::reopened;
            break;  // reached, but it did not act on the request
        }
        QThread::msleep(50);
    } while (!deadline.hasExpired());
    problem_ = QStringLiteral("Tamso is already running on this display but did not answer at %1.").arg(socketPath());
    return Claim::unreachable;
}

void SingleInstance::acceptConnections() {
    while (clients_.size() < maximumClients) {
        const int fd = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
        if (fd < 0) {
            if (errno == EINTR || errno == ECONNABORTED) continue;
            if (errno == EAGAIN || errno == EWOULDBLOCK) return;
            // Out of descriptors or memory: keep listening, and try again a little later.
            notifier_->setEnabled(false);
            if (!retryPending_) {
                retryPending_ = true;
                QTimer::singleShot(acceptRetryMs, this, [this] {
                    retryPending_ = false;
                    resumeAccepting();
                });
            }
            return;
        }
        ucred peer{};
        socklen_t length = sizeof(peer);
        if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &length) != 0 || peer.uid != ::geteuid()) {
            ::close(fd);
            continue;
        }
        auto* socket = new QLocalSocket(this);
        if (!socket->setSocketDescriptor(fd)) {
            ::close(fd);
            delete socket;
            continue;
        }
        serve(socket);
    }
    // At the bound: later clients wait in the backlog until a served one leaves.
    notifier_->setEnabled(false);
}

void SingleInstance::serve(QLocalSocket* socket) {
    clients_.insert(socket);
    QTimer::singleShot(clientTimeoutMs, socket, [this, socket] { finish(socket); });
    connect(socket, &QLocalSocket::disconnected, this, [this, socket] { finish(socket); });
    connect(socket, &QLocalSocket::readyRead, this, [this, socket] {
        if (!socket->canReadLine()) {
            if (socket->bytesAvailable() > 64) finish(socket);
            return;
        }
        if (socket->readLine(64) == reopenMessage) {
            emit reopenRequested();
            socket->write(reopenedAnswer);
            socket->flush();
        }
        finish(socket);
    });
}

void SingleInstance::finish(QLocalSocket* socket) {
    if (!clients_.remove(socket)) return;
    socket->disconnect(this);
    socket->abort();
    socket->deleteLater();
    resumeAccepting();
}

void SingleInstance::resumeAccepting() {
    if (notifier_ && !retryPending_ && clients_.size() < maximumClients) notifier_->setEnabled(true);
}

}  // namespace tamso
