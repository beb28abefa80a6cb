#include "TamsoCore/Async/Task.h"
#include "TamsoEncode/Support/Cancellation.h"
#include "TamsoEncode/Support/EngineLog.h"

#include "EventLoop.h"

#include <QLoggingCategory>

#include <gtest/gtest.h>

#include <functional>
#include <mutex>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace tamso {
namespace {

using testing::runEventLoopUntil;

// The messages logged while it lives, as "category: text", taken instead of printed. `rules`,
// written as in QT_LOGGING_RULES, apply meanwhile; none leaves every category as it starts.
class LoggedMessages {
public:
    explicit LoggedMessages(const QString& rules) {
        QLoggingCategory::setFilterRules(rules);
        current_ = this;
        previous_ = qInstallMessageHandler(&take);
    }
    ~LoggedMessages() {
        qInstallMessageHandler(previous_);
        current_ = nullptr;
        QLoggingCategory::setFilterRules({});
    }

    std::vector<std::string> messages() const {
        std::lock_guard guard(mutex_);
        return messages_;
    }

private:
    static void take(QtMsgType, const QMessageLogContext& context, const QString& text) {
        std::lock_guard guard(current_->mutex_);
        current_->messages_.push_back(std::string(context.category) + ": " + text.toStdString());
    }

    static inline LoggedMessages* current_ = nullptr;
    QtMessageHandler previous_ = nullptr;
    mutable std::mutex mutex_;
    std::vector<std::string> messages_;
};

// An error escaping a task's body has nobody to go to but the log: tamso.task shows it once a rule
// turns it on, and by default nothing shows. A cancellation is how a cancelled task ends, no
// failure, and never shows.
TEST(Logging, AnErrorEscapingATaskShowsOnlyWhenItsCategoryIsOn) {
    const std::vector<std::string> logged{"tamso.task: A task ended with an error: the body's own failure"};
    const struct {
        const char* rules;
        bool cancelled;
        std::vector<std::string> expected;
    } cases[] = {
        {"", false, {}},
        {"tamso.task.warning=true", false, logged},
        {"tamso.*=true", false, logged},
        {"tamso.workflow=true", false, {}},
        {"tamso.*=true", true, {}},
    };
    for (const auto& c : cases) {
        const LoggedMessages log(QString::fromUtf8(c.rules));
        const bool cancelled = c.cancelled;
        TaskHandle task = startTask([cancelled](std::stop_token) -> QCoro::Task<> {
            co_await NextTurn{};
            if (cancelled) throw CancellationError();
            throw std::runtime_error("the body's own failure");
        });
        ASSERT_TRUE(runEventLoopUntil([&] { return task.isFinished(); }));
        EXPECT_EQ(log.messages(), c.expected) << "rules \"" << c.rules << "\", cancelled " << cancelled;
    }
}

// The engine writes to no stream: what it gets over on its own reaches tamso.engine through the
// sink this library sets when it is loaded.
TEST(Logging, TheEnginesOwnReportsReachItsCategory) {
    {
        const LoggedMessages log("tamso.engine=true");
        logEngineFailure("The movie ends early");
        EXPECT_EQ(log.messages(), std::vector<std::string>{"tamso.engine: The movie ends early"});
    }
    const LoggedMessages log("");
    logEngineFailure("The movie ends early");
    EXPECT_TRUE(log.messages().empty());
}

}  // namespace
}  // namespace tamso
