#pragma once

#include "EventLoop.h"
#include "TamsoCore/Async/MainThread.h"
#include "support/RecordingFixture.h"

#include <gtest/gtest.h>

#include <QSettings>

#include <memory>

namespace tamso::testing {

// A settings file of the test's own, in the application's native format, opened afresh for each
// "launch".
class SettingsFile {
public:
    std::shared_ptr<QSettings> open() const {
        return std::make_shared<QSettings>(path(), QSettings::NativeFormat);
    }
    QString path() const { return QString::fromStdString((folder_ / "tamso.conf").string()); }

    // Writes `value` under `key` as another program would, and saves it.
    void put(const QString& key, const QVariant& value) const {
        QSettings settings(path(), QSettings::NativeFormat);
        settings.setValue(key, value);
    }
    QVariant read(const QString& key) const { return QSettings(path(), QSettings::NativeFormat).value(key); }
    QStringList keys() const { return QSettings(path(), QSettings::NativeFormat).allKeys(); }

private:
    TemporaryDirectory folder_;
};

// Lets the main loop run what is already posted, and what that posts in turn.
inline void drainMainThread() {
    for (int round = 0; round < 8; ++round) {
        bool reached = false;
        postToMainThread([&reached] { reached = true; });
        ASSERT_TRUE(runEventLoopUntil([&reached] { return reached; }));
    }
}

}  // namespace tamso::testing
