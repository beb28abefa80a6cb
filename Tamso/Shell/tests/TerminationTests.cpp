// The signals that quit Tamso as its Quit command does, raised in this process.
#include "Tamso/Shell/Termination.h"

#include "EventLoop.h"

#include <gtest/gtest.h>

#include <csignal>

namespace tamso {
namespace {

// Handlers are installed once per process: one test covers the signals that quit and the one
// that was ignored from the start.
TEST(Termination, TerminationSignalsAskToQuitAndASignalIgnoredAtStartStaysIgnored) {
    // As a job started in the background by a shell finds SIGINT.
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    ASSERT_EQ(sigaction(SIGINT, &ignore, nullptr), 0);

    int quits = 0;
    setShouldTerminate([&] {
        ++quits;
        return false;  // held back, as while a capture is being published
    });
    QObject owner;
    terminateOnSignals(owner);

    for (const int signal : {SIGTERM, SIGHUP}) {
        SCOPED_TRACE(strsignal(signal));
        const int before = quits;
        ASSERT_EQ(::raise(signal), 0);
        EXPECT_TRUE(testing::runEventLoopUntil([&] { return quits == before + 1; }));
    }
    struct sigaction interrupt {};
    ASSERT_EQ(sigaction(SIGINT, nullptr, &interrupt), 0);
    EXPECT_EQ(interrupt.sa_handler, SIG_IGN) << "SIGINT was ignored when the process started";
    setShouldTerminate({});
}

}  // namespace
}  // namespace tamso
