#include "Tamso/Shell/Launch/SingleInstance.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QLocalSocket>
#include <QStandardPaths>
#include <QThread>

namespace tamso {

namespace {

// The one message an instance understands.
constexpr char reopenMessage[] = "reopen\n";

QString runtimeFolder() {
    // $XDG_RUNTIME_DIR, or a private folder Qt makes for the user when it is not set.
    return QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
}

}  // namespace

SingleInstance::SingleInstance(QString name, QObject* parent) : QObject(parent), name_(std::move(name)) {}

SingleInstance::~SingleInstance() = default;

QString SingleInstance::nameForDisplay(const QString& application) {
    QString display = qEnvironmentVariable("DISPLAY", QStringLiteral(":0"));
    // Only characters that are safe in a file name.
    for (QChar& c : display)
        if (!c.isLetterOrNumber() && c != u':' && c != u'.' && c != u'-') c = u'_';
    return application + u'-' + display;
}

QString SingleInstance::socketPath() const { return QDir(runtimeFolder()).filePath(name_ + QStringLiteral(".socket")); }

bool SingleInstance::claim(int timeoutMs) {
    const QString folder = runtimeFolder();
    QDir().mkpath(folder);
    lock_ = std::make_unique<QLockFile>(QDir(folder).filePath(name_ + QStringLiteral(".lock")));
    lock_->setStaleLockTime(0);  // a lock is stale only when its process is gone
    if (lock_->tryLock(0)) {
        // A socket file left by a process that died would refuse the listen.
        QLocalServer::removeServer(socketPath());
        server_ = std::make_unique<QLocalServer>();
        server_->setSocketOptions(QLocalServer::UserAccessOption);
        if (server_->listen(socketPath()))
            connect(server_.get(), &QLocalServer::newConnection, this, &SingleInstance::acceptConnections);
        return true;
    }
    lock_.reset();

    // The running instance may be starting and not listen yet: try until the deadline.
    const QDeadlineTimer deadline(timeoutMs);
    do {
        QLocalSocket socket;
        socket.connectToServer(socketPath());
        if (socket.waitForConnected(std::max<qint64>(1, deadline.remainingTime()))) {
            socket.write(reopenMessage);
            socket.waitForBytesWritten(std::max<qint64>(1, deadline.remainingTime()));
            socket.disconnectFromServer();
            return false;
        }
        QThread::msleep(50);
    } while (!deadline.hasExpired());
    return false;
}

void SingleInstance::acceptConnections() {
    while (QLocalSocket* socket = server_->nextPendingConnection()) {
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] {
            // Anything but the reopen message is ignored; a line is enough to act.
            while (socket->canReadLine())
                if (socket->readLine(64) == reopenMessage) emit reopenRequested();
            if (socket->bytesAvailable() > 64) socket->abort();
        });
    }
}

}  // namespace tamso
