#pragma once

#include "Uplift/UpdateFeed.h"
#include "Uplift/UpdaterSettings.h"
#include "Uplift/UserDriver.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>

#include <chrono>
#include <functional>
#include <memory>

class QNetworkAccessManager;
class QNetworkReply;
class QSettings;

namespace uplift {

// What an updater is told about the application it updates.
struct UpdaterConfiguration {
    QSettings* settings = nullptr;  // the application's settings store; must outlive the updater
    QString currentVersion;
    // Where verified downloads go; empty for the user's downloads folder.
    QString downloadDirectory;
    // Shows a saved download in the file manager; empty for the desktop's file manager.
    std::function<void(const QString& path)> reveal;
    std::chrono::seconds checkInterval{std::chrono::hours(24)};
    // The largest download kept; a feed's smaller "size" lowers it.
    qint64 downloadLimitBytes = maximumDownloadBytes;
};

// When the next scheduled check is due, from the last check (none if never checked), now and
// the interval between checks: never sooner than `settle` after now, never later than one
// interval after now.
std::chrono::milliseconds nextScheduledCheckDelay(const std::optional<QDateTime>& lastCheck, const QDateTime& now,
                                                  std::chrono::seconds interval, std::chrono::seconds settle);

// Finds, downloads and verifies updates, one session at a time, and tells its user driver what
// to show. A session is a user-initiated check (every step is shown) or a scheduled one (shown
// only when it finds an update). A verified download is saved to the downloads folder and
// revealed; the updater never replaces the running program's files.
class Updater : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool canCheckForUpdates READ canCheckForUpdates NOTIFY canCheckForUpdatesChanged)
    Q_PROPERTY(bool automaticallyChecksForUpdates READ automaticallyChecksForUpdates WRITE
                   setAutomaticallyChecksForUpdates NOTIFY automaticallyChecksForUpdatesChanged)

public:
    Updater(UpdaterConfiguration configuration, UserDriver& driver, QObject* parent = nullptr);
    ~Updater() override;

    // Reads the feed settings, makes checks possible and starts the daily schedule. Once only.
    void start();
    bool started() const { return started_; }

    // True once started, while no session runs, when a feed and a valid signing key are set.
    bool canCheckForUpdates() const { return canCheck_; }

    bool automaticallyChecksForUpdates() const;
    void setAutomaticallyChecksForUpdates(bool on);

    // The user asked: shows every step (before start(), that updates are not set up). While a
    // session runs it brings that session forward.
    void checkForUpdates();
    // The schedule's check: silent unless it finds an update.
    void checkForUpdatesInBackground();
    bool sessionInProgress() const { return session_ != nullptr; }

    const UpdaterConfiguration& configuration() const { return configuration_; }

signals:
    void canCheckForUpdatesChanged(bool canCheck);
    void automaticallyChecksForUpdatesChanged(bool on);

private:
    struct Session;

    bool isConfigured() const;
    void beginSession(bool userInitiated);
    QNetworkReply* get(const QUrl& url);
    void fetchFeed();
    void feedFinished();
    void offer(const UpdateItem& item);
    void download();
    void downloadReadyRead();
    void downloadFinished();
    void verify();
    void keep();
    void fail(const UpdateError& error);
    void endSession();
    void updateCanCheck();
    void schedule();
    QString downloadDirectory() const;
    // Runs `step` only while session `id` is still the current one.
    std::function<void()> guarded(std::function<void()> step);

    UpdaterConfiguration configuration_;
    UpdaterSettings settings_;
    UserDriver& driver_;
    QNetworkAccessManager* network_;
    QTimer scheduleTimer_;
    std::unique_ptr<Session> session_;
    quint64 sessionCount_ = 0;
    QString feedURL_;
    QByteArray publicKey_;
    bool started_ = false;
    bool canCheck_ = false;
};

}  // namespace uplift
