/*
 * Presents an update session in one UpdateWindow, created on first use, and turns the window's
 * chosen signal back into the one-shot callbacks the updater handed in. Each show method stores
 * the callback its stage answers with, clears the cancel callback where it no longer applies,
 * switches the window's stage and brings it to the front. answer routes a choice to the matching
 * callback through callOnce, so each stored callback runs at most once. dismissUpdateSession
 * notifies the delegate, drops the callbacks and downloaded path, and releases the window, so the
 * next session builds a fresh one.
 */
#include "Uplift/StandardUserDriver.h"

#include "Uplift/Reveal.h"

namespace uplift {
namespace {

// Calls a one-shot reply once, leaving it empty so a second answer does nothing.
template <typename Function, typename... Args>
void callOnce(Function& function, Args&&... args) {
    if (!function) return;
    // The slot is emptied before the call, so an answer arriving from inside the callback finds
    // nothing, and a new callback that the call itself stores is not wiped afterwards.
    auto taken = std::move(function);
    function = nullptr;
    taken(std::forward<Args>(args)...);
}

}  // namespace

StandardUserDriver::StandardUserDriver(QString applicationName, QString currentVersion,
                                       StandardUserDriverDelegate* delegate, QObject* parent)
    : QObject(parent),
      applicationName_(std::move(applicationName)),
      currentVersion_(std::move(currentVersion)),
      delegate_(delegate) {}

// window_ is a QPointer, so once the deleteLater from dismissUpdateSession has run it reads null
// and this delete does nothing.
StandardUserDriver::~StandardUserDriver() { delete window_; }

UpdateWindow& StandardUserDriver::presentWindow() {
    if (!window_) {
        window_ = new UpdateWindow(applicationName_, currentVersion_);
        // Connected only when the window is created; connecting on every show would deliver each
        // choice several times.
        connect(window_, &UpdateWindow::chosen, this, &StandardUserDriver::answer);
    }
    return *window_;
}

void StandardUserDriver::showCheckingForUpdates(std::function<void()> cancel) {
    cancel_ = std::move(cancel);
    presentWindow().showChecking();
    showUpdateInFocus();
}

void StandardUserDriver::showUpToDate(std::function<void()> acknowledge) {
    cancel_ = nullptr;
    acknowledge_ = std::move(acknowledge);
    presentWindow().showUpToDate();
    showUpdateInFocus();
}

void StandardUserDriver::showUpdateFound(const UpdateItem& item, std::function<void(UpdateChoice)> reply) {
    cancel_ = nullptr;
    reply_ = std::move(reply);
    if (delegate_) delegate_->standardUserDriverWillShowUpdate();
    presentWindow().showUpdateFound(item);
    showUpdateInFocus();
}

void StandardUserDriver::showDownloadStarted(std::function<void()> cancel) {
    cancel_ = std::move(cancel);
    // An expected size of -1 means unknown, so the bar runs as a busy indicator until progress
    // with a size arrives.
    presentWindow().showDownloading(0, -1);
    showUpdateInFocus();
}

void StandardUserDriver::showDownloadProgress(qint64 received, qint64 expected) {
    // Progress never creates or raises a window, so late progress after dismissUpdateSession does
    // nothing.
    if (window_) window_->showDownloading(received, expected);
}

void StandardUserDriver::showVerifyingDownload() {
    if (window_) window_->showVerifying();
}

void StandardUserDriver::showDownloaded(const QString& path, std::function<void()> acknowledge) {
    cancel_ = nullptr;
    downloadedPath_ = path;
    acknowledge_ = std::move(acknowledge);
    presentWindow().showDownloaded(path);
    showUpdateInFocus();
}

void StandardUserDriver::showError(const UpdateError& error, std::function<void()> acknowledge) {
    cancel_ = nullptr;
    acknowledge_ = std::move(acknowledge);
    presentWindow().showError(error);
    showUpdateInFocus();
}

void StandardUserDriver::showUpdateInFocus() {
    if (!window_) return;
    window_->show();
    window_->raise();
    window_->activateWindow();
}

void StandardUserDriver::dismissUpdateSession() {
    if (delegate_) delegate_->standardUserDriverWillFinishUpdateSession();
    cancel_ = nullptr;
    acknowledge_ = nullptr;
    reply_ = nullptr;
    downloadedPath_.clear();
    if (window_) {
        window_->hide();
        // deleteLater rather than delete: this can run inside the window's own chosen emission,
        // through answer and a callback that ends the session.
        window_->deleteLater();
        window_ = nullptr;
    }
}

void StandardUserDriver::answer(UpdateWindow::Choice choice) {
    switch (choice) {
    case UpdateWindow::Choice::cancel:
        callOnce(cancel_);
        break;
    case UpdateWindow::Choice::acknowledge:
        callOnce(acknowledge_);
        break;
    case UpdateWindow::Choice::download:
        callOnce(reply_, UpdateChoice::download);
        break;
    case UpdateWindow::Choice::later:
        callOnce(reply_, UpdateChoice::later);
        break;
    case UpdateWindow::Choice::showInFolder:
        if (!downloadedPath_.isEmpty()) revealInFileManager(downloadedPath_);
        break;
    }
}

}  // namespace uplift
