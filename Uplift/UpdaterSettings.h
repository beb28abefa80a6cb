#pragma once

#include <QDateTime>
#include <QString>

#include <optional>

class QSettings;

namespace uplift {

// The updater's own keys in the application's settings store. Nothing is built in: a
// distributor who publishes updates sets the feed address and the signing key; until then
// checks stay off.
class UpdaterSettings {
public:
    static constexpr const char* feedURLKey = "updateFeedURL";
    static constexpr const char* publicKeyKey = "updatePublicKey";
    static constexpr const char* automaticChecksKey = "automaticallyCheckForUpdates";
    static constexpr const char* lastCheckKey = "lastUpdateCheckTime";

    explicit UpdaterSettings(QSettings& store) : store_(store) {}

    QString feedURL() const;
    QString publicKey() const;
    // On unless switched off: with no feed configured it does nothing anyway.
    bool automaticallyChecksForUpdates() const;
    void setAutomaticallyChecksForUpdates(bool on);
    std::optional<QDateTime> lastCheckTime() const;
    void setLastCheckTime(const QDateTime& time);

private:
    QSettings& store_;
};

}  // namespace uplift
