#pragma once

#include "EventLoop.h"
#include "TamsoCore/Async/MainThread.h"
#include "support/RecordingFixture.h"

#include <gtest/gtest.h>

#include <QSettings>

#include <cstdlib>
#include <memory>
#include <string>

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

// The X server's keyboard switched with setxkbmap (for example "fr", or "-keycodes xfree86 -layout
// us") for one test, and back to the US layout the tests start with afterwards.
class KeyboardLayoutSwitch {
public:
    explicit KeyboardLayoutSwitch(const std::string& arguments) { to(arguments); }
    ~KeyboardLayoutSwitch() { std::system("setxkbmap -layout us -option"); }
    KeyboardLayoutSwitch(const KeyboardLayoutSwitch&) = delete;
    KeyboardLayoutSwitch& operator=(const KeyboardLayoutSwitch&) = delete;

    // Switches again while the test runs.
    void to(const std::string& arguments) {
        ASSERT_EQ(std::system(("setxkbmap " + arguments).c_str()), 0) << arguments;
    }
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
