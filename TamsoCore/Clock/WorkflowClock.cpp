#include "TamsoCore/Clock/WorkflowClock.h"

#include "TamsoCore/Async/CancellationHandler.h"
#include "TamsoCore/Async/Continuation.h"
#include "TamsoEncode/Support/Cancellation.h"

#include <QSocketNotifier>

#include <sys/timerfd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <functional>
#include <memory>
#include <system_error>

namespace tamso {
namespace {

// A one-shot timer on CLOCK_BOOTTIME that calls `fired` from the main event loop once the clock
// has reached `deadline`. Time the computer spends asleep counts towards it.
class ContinuousDeadlineTimer {
public:
    ContinuousDeadlineTimer(ContinuousInstant deadline, std::function<void()> fired)
        : fd_(timerfd_create(CLOCK_BOOTTIME, TFD_CLOEXEC | TFD_NONBLOCK)) {
        if (fd_ < 0) throw std::system_error(errno, std::generic_category(), "timerfd_create");
        const auto sinceBoot = deadline.time_since_epoch();
        itimerspec spec{};
        spec.it_value.tv_sec = static_cast<time_t>(std::chrono::floor<std::chrono::seconds>(sinceBoot).count());
        spec.it_value.tv_nsec = static_cast<long>((sinceBoot % std::chrono::seconds(1)).count());
        if (timerfd_settime(fd_, TFD_TIMER_ABSTIME, &spec, nullptr) != 0) {
            const int error = errno;
            close(fd_);
            throw std::system_error(error, std::generic_category(), "timerfd_settime");
        }
        notifier_ = std::make_unique<QSocketNotifier>(fd_, QSocketNotifier::Read);
        QObject::connect(notifier_.get(), &QSocketNotifier::activated, [this, fired = std::move(fired)] {
            notifier_->setEnabled(false);
            fired();
        });
    }

    ~ContinuousDeadlineTimer() {
        notifier_.reset();
        close(fd_);
    }

    ContinuousDeadlineTimer(const ContinuousDeadlineTimer&) = delete;
    ContinuousDeadlineTimer& operator=(const ContinuousDeadlineTimer&) = delete;

private:
    int fd_;
    std::unique_ptr<QSocketNotifier> notifier_;
};

// The deadline `duration` from now, rounded up to whole nanoseconds. A duration that is not
// positive (or not a number) is due at once; an absurdly long one waits a century.
ContinuousInstant deadlineAfter(Duration duration) {
    constexpr double century = 100.0 * 365 * 24 * 3600;
    const double seconds = duration.count() > 0 ? std::min(duration.count(), century) : 0.0;
    return ContinuousClock::now() + std::chrono::ceil<std::chrono::nanoseconds>(Duration(seconds));
}

}  // namespace

ContinuousInstant SystemWorkflowClock::now() const { return ContinuousClock::now(); }

QCoro::Task<> SystemWorkflowClock::sleep(Duration duration, std::stop_token cancellation) {
    checkCancellation(cancellation);
    Continuation<void> woke;
    ContinuousDeadlineTimer timer(deadlineAfter(duration), [woke]() mutable { woke.resume(); });
    CancellationHandler onCancel(cancellation, [woke]() mutable {
        woke.fail(std::make_exception_ptr(CancellationError()));
    });
    co_await woke;
}

}  // namespace tamso
