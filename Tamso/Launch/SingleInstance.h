#pragma once

#include <QObject>
#include <QSet>
#include <QString>

#include <memory>

class QLocalSocket;
class QSocketNotifier;

namespace tamso {

// One running Tamso per user and X display. The first process holds a kernel lock (flock) on a
// file in a private folder of the user's (the runtime folder, else the user's folder in the
// temporary directory) and listens on a local socket beside it; a later start finds the lock
// held, asks the running process over the socket to reopen (show its recording window) and
// waits for its answer. The lock goes with the process that holds it, so it never goes stale,
// and whatever else stands at its path is cleared away.
class SingleInstance : public QObject {
    Q_OBJECT

public:
    enum class Claim {
        running,      // this process is the instance now
        reopened,     // another instance runs and has answered that it shows itself
        unreachable,  // another instance holds the lock but did not answer
    };

    // At most this many reopen requests are served at once; more wait in the socket's backlog.
    static constexpr int maximumClients = 8;
    // A client that has not sent its request within this time is dropped.
    static constexpr int clientTimeoutMs = 1000;

    // `name` tells instances apart: the application and its display ("tamso-:0").
    explicit SingleInstance(QString name, QObject* parent = nullptr);
    ~SingleInstance() override;

    // The instance name of this application on the display in $DISPLAY.
    static QString nameForDisplay(const QString& application);
    // The display part of the name: one spelling for every way of naming the same local
    // display (":0", ":0.1", "unix:0", "/tmp/.X11-unix/X0" are all ":0"). A display reached over
    // TCP ("localhost:10", often a forwarded one) stays apart from the local display of the same
    // number. Safe as part of a file name.
    static QString normalizedDisplay(const QString& display);

    // Takes the instance's place or asks the running instance to reopen, waiting up to
    // `timeoutMs` for its answer (it may still be starting). problem() says what went wrong
    // when the result is `unreachable`, and why a `running` instance cannot be reached by later
    // starts or does not keep others out, when that is so.
    Claim claim(int timeoutMs = 10000);
    const QString& problem() const { return problem_; }

    // Empty when the user has no private folder for them.
    QString socketPath() const;
    QString lockPath() const;

signals:
    // Another start of the application asked this one to show itself.
    void reopenRequested();

private:
    enum class Lock { taken, heldByAnother, unusable };
    Lock takeLock();
    void listen();
    Claim askToReopen(int timeoutMs);
    void acceptConnections();
    void serve(QLocalSocket* socket);
    void finish(QLocalSocket* socket);
    void resumeAccepting();

    QString name_;
    QString folder_;  // where the lock and the socket are
    QString problem_;
    int lockFd_ = -1;
    int listenFd_ = -1;
    std::unique_ptr<QSocketNotifier> notifier_;
    QSet<QLocalSocket*> clients_;
    bool retryPending_ = false;
};

}  // namespace tamso
