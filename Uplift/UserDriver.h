#pragma once

#include "Uplift/UpdateError.h"
#include "Uplift/UpdateFeed.h"

#include <QString>

#include <functional>

namespace uplift {

// What the updater shows the user during an update session, and how the user answers. The
// updater calls these on the main thread; a reply callback may be called at most once, and one
// that arrives after its session ended does nothing.
class UserDriver {
public:
    enum class UpdateChoice { download, later };

    virtual ~UserDriver() = default;

    // A check the user asked for has started; `cancel` abandons it.
    virtual void showCheckingForUpdates(std::function<void()> cancel) = 0;
    virtual void showUpToDate(std::function<void()> acknowledge) = 0;
    // A newer release than the running one: the user downloads it or leaves it for later.
    virtual void showUpdateFound(const UpdateItem& item, std::function<void(UpdateChoice)> reply) = 0;
    virtual void showDownloadStarted(std::function<void()> cancel) = 0;
    // `expected` is -1 while the size is unknown.
    virtual void showDownloadProgress(qint64 received, qint64 expected) = 0;
    virtual void showVerifyingDownload() = 0;
    // The verified download lies at `path`.
    virtual void showDownloaded(const QString& path, std::function<void()> acknowledge) = 0;
    virtual void showError(const UpdateError& error, std::function<void()> acknowledge) = 0;
    // The user asked for a check while a session runs: bring it to the front.
    virtual void showUpdateInFocus() = 0;
    // The session is over: close whatever it showed.
    virtual void dismissUpdateSession() = 0;
};

}  // namespace uplift
