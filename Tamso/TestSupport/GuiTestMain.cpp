// GoogleTest entry point for tests of windows and widgets: one QApplication for the run.
#include <QApplication>
#include <QCoreApplication>

#include <gtest/gtest.h>

// Abandoned tasks end on the event loop: let them finish after each test, so that none outlives
// the test that started it (and nothing it holds shows up as a leak).
class FinishAbandonedTasks : public testing::EmptyTestEventListener {
    void OnTestEnd(const testing::TestInfo&) override {
        for (int round = 0; round < 20; ++round) {
            QCoreApplication::sendPostedEvents();
            QCoreApplication::processEvents();
        }
    }
};

int main(int argc, char** argv) {
    QApplication application(argc, argv);
    testing::InitGoogleTest(&argc, argv);
    testing::UnitTest::GetInstance()->listeners().Append(new FinishAbandonedTasks);
    return RUN_ALL_TESTS();
}
