/*
 * Reads and writes the updater's keys in the application's QSettings store, which is held by
 * reference. Each getter reads the store afresh, so a value written there between calls is seen at
 * once.
 */
#include "Uplift/UpdaterSettings.h"

#include <QSettings>

namespace uplift {

QString UpdaterSettings::feedURL() const { return store_.value(feedURLKey).toString().trimmed(); }

QString UpdaterSettings::publicKey() const { return store_.value(publicKeyKey).toString().trimmed(); }

bool UpdaterSettings::automaticallyChecksForUpdates() const {
    const QVariant value = store_.value(automaticChecksKey);
    // A key never written reads as an invalid QVariant, so automatic checks default to on. Only a
    // stored false turns them off.
    return value.isValid() ? value.toBool() : true;
}

void UpdaterSettings::setAutomaticallyChecksForUpdates(bool on) { store_.setValue(automaticChecksKey, on); }

std::optional<QDateTime> UpdaterSettings::lastCheckTime() const {
    // A missing or unconvertible value gives an invalid QDateTime, which is reported as no
    // previous check.
    const QDateTime time = store_.value(lastCheckKey).toDateTime();
    if (!time.isValid()) return std::nullopt;
    return time;
}

// The time is converted to UTC before it is stored.
void UpdaterSettings::setLastCheckTime(const QDateTime& time) { store_.setValue(lastCheckKey, time.toUTC()); }

}  // namespace uplift
