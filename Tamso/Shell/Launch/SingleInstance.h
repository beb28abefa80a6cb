#pragma once

#include <QLocalServer>
#include <QLockFile>
#include <QObject>
#include <QString>

#include <memory>

namespace tamso {

// One running Tamso per user and X display. The first process holds a lock file and listens on a
// local socket, both in the user's private runtime folder; a later start finds the lock taken,
// asks the running process over the socket to reopen (show its recording window) and exits.
// A lock left by a process that died is taken over.
class SingleInstance : public QObject {
    Q_OBJECT

public:
    // `name` tells instances apart: the application and its display ("tamso-:0").
    explicit SingleInstance(QString name, QObject* parent = nullptr);
    ~SingleInstance() override;

    // The instance name of this application on the display in $DISPLAY.
    static QString nameForDisplay(const QString& application);

    // True when this process is now the running instance, listening for reopen requests. False
    // when another instance runs; it has then been asked to reopen, if it answered within
    // `timeoutMs` (it may still be starting).
    bool claim(int timeoutMs = 5000);

    QString socketPath() const;

signals:
    // Another start of the application asked this one to show itself.
    void reopenRequested();

private:
    void acceptConnections();

    QString name_;
    std::unique_ptr<QLockFile> lock_;
    std::unique_ptr<QLocalServer> server_;
};

}  // namespace tamso
