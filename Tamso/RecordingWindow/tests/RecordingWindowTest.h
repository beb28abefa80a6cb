#pragma once

#include "Tamso/RecordingWindow/tests/ExportFixtures.h"

#include <gtest/gtest.h>

#include <memory>

namespace tamso {
class RecordingWindowController;
class TamsoMenuController;
}  // namespace tamso

namespace tamso::testing {

// A test of the recording window on the test command's X server, made as the application makes
// it: over a hub like `makeAppController`'s, with a tray menu that does nothing, the pointer on
// the first screen (where the window opens). Tear-down ends a selection still running and closes
// the window.
class RecordingWindowTest : public ::testing::Test {
protected:
    RecordingWindowTest();
    ~RecordingWindowTest() override;

    // Makes the hub (choosing with `selector`, or choosing nothing without), the menu and the
    // window.
    void makeWindow(std::shared_ptr<CaptureTargetSelecting> selector = nullptr);
    void TearDown() override;

    TemporaryDirectory scratch;
    std::unique_ptr<AppController> app;
    std::unique_ptr<TamsoMenuController> menu;
    std::unique_ptr<RecordingWindowController> controller;
};

}  // namespace tamso::testing
