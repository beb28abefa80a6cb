#pragma once

#include "Uplift/UpdateWindow.h"
#include "Uplift/UserDriver.h"

#include <QObject>
#include <QPointer>

namespace uplift {

// Told by the standard user driver about the moments an application may want to react to.
class StandardUserDriverDelegate {
public:
    virtual ~StandardUserDriverDelegate() = default;
    // An update is about to be shown, whether the user asked for the check or the schedule found it.
    virtual void standardUserDriverWillShowUpdate() = 0;
    // The session is about to end and its window to close.
    virtual void standardUserDriverWillFinishUpdateSession() = 0;
};

// Shows an update session in the updater's own window.
class StandardUserDriver : public QObject, public UserDriver {
    Q_OBJECT

public:
    StandardUserDriver(QString applicationName, QString currentVersion, StandardUserDriverDelegate* delegate,
                       QObject* parent = nullptr);
    ~StandardUserDriver() override;

    // The session's window while one shows something; none otherwise.
    UpdateWindow* window() const { return window_; }

    void showCheckingForUpdates(std::function<void()> cancel) override;
    void showUpToDate(std::function<void()> acknowledge) override;
    void showUpdateFound(const UpdateItem& item, std::function<void(UpdateChoice)> reply) override;
    void showDownloadStarted(std::function<void()> cancel) override;
    void showDownloadProgress(qint64 received, qint64 expected) override;
    void showVerifyingDownload() override;
    void showDownloaded(const QString& path, std::function<void()> acknowledge) override;
    void showError(const UpdateError& error, std::function<void()> acknowledge) override;
    void showUpdateInFocus() override;
    void dismissUpdateSession() override;

private:
    UpdateWindow& presentWindow();
    void answer(UpdateWindow::Choice choice);

    QString applicationName_;
    QString currentVersion_;
    StandardUserDriverDelegate* delegate_;
    QPointer<UpdateWindow> window_;
    QString downloadedPath_;
    std::function<void()> cancel_;
    std::function<void()> acknowledge_;
    std::function<void(UpdateChoice)> reply_;
};

}  // namespace uplift
