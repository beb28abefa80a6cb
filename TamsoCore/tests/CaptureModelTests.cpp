// The capture vocabulary: modes, targets and their JSON form, failures, and the prepared and
// active captures' run-once rules.
#include "TamsoCore/Async/Task.h"
#include "TamsoCore/Capture/ActiveCapture.h"
#include "TamsoCore/Capture/CaptureFailure.h"
#include "TamsoCore/Capture/CaptureMode.h"
#include "TamsoCore/Capture/CaptureTarget.h"
#include "TamsoCore/tests/EventLoop.h"
#include "TamsoEncode/Recording/RecordingError.h"
#include "TamsoEncode/Support/Cancellation.h"

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <stdexcept>
#include <unordered_set>

namespace tamso {
namespace {

using testing::runEventLoopUntil;
using Json = nlohmann::json;
using Kind = CaptureTarget::Kind;

// Each mode's raw value also serves as its id. fromRawValue accepts only the exact raw text, so
// the capitalised title and the empty string both give nullopt. Three entries in the set show that
// the three modes hash and compare as distinct values.
TEST(CaptureModeTest, CasesInOrderWithTheirTexts) {
    const struct {
        CaptureMode mode;
        const char* raw;
        const char* title;
        const char* image;
    } cases[] = {{CaptureMode::display, "display", "Display", "macwindow.on.rectangle"},
                 {CaptureMode::window, "window", "Window", "macwindow"},
                 {CaptureMode::area, "area", "Area", "rectangle.dashed"}};
    // allCases must hold display, window and area in that order, matching the cases table.
    ASSERT_EQ(CaptureMode::allCases.size(), 3u);
    for (std::size_t index = 0; index < 3; ++index) {
        const auto& c = cases[index];
        EXPECT_EQ(CaptureMode::allCases[index], c.mode);
        EXPECT_EQ(c.mode.rawValue(), c.raw);
        EXPECT_EQ(c.mode.id(), c.raw);
        EXPECT_EQ(c.mode.title(), c.title);
        EXPECT_EQ(c.mode.systemImage(), c.image);
        EXPECT_EQ(CaptureMode::fromRawValue(c.raw), c.mode);
        EXPECT_EQ(CaptureMode::fromRawValue(c.title), std::nullopt) << "raw values are case-sensitive";
    }
    EXPECT_EQ(CaptureMode::fromRawValue(""), std::nullopt);
    std::unordered_set<CaptureMode> set(CaptureMode::allCases.begin(), CaptureMode::allCases.end());
    EXPECT_EQ(set.size(), 3u);
}

TEST(CaptureTargetTest, Equality) {
    // Area equality compares the covered region, not the stored numbers. Origin (310, 220) with
    // size (-300, -200) spans x 10 to 310 and y 20 to 220, the same as (10, 20, 300, 200).
    const Kind area = Kind::area(1, Rect(10, 20, 300, 200));
    EXPECT_EQ(area, Kind::area(1, Rect(10, 20, 300, 200)));
    EXPECT_EQ(area, Kind::area(1, Rect(310, 220, -300, -200))) << "a negative size is the same region";
    EXPECT_NE(area, Kind::area(2, Rect(10, 20, 300, 200))) << "the same rectangle on another display";
    EXPECT_NE(area, Kind::area(1, Rect(10, 20, 300, 201)));
    // A NaN coordinate makes an area unequal even to an identical copy.
    EXPECT_NE(Kind::area(1, Rect(NAN, 0, 1, 1)), Kind::area(1, Rect(NAN, 0, 1, 1)));
    // Kinds of different cases stay unequal even when both carry identifier 5.
    EXPECT_NE(Kind::display(5), Kind::window(5));
    EXPECT_EQ(Kind::window(5), Kind::window(5));
    EXPECT_NE(Kind::display(5), Kind::area(5, Rect()));

    // Target equality also takes in the name, compared case by case.
    const CaptureTarget target{Kind::display(1), "Built-in"};
    EXPECT_EQ(target, (CaptureTarget{Kind::display(1), "Built-in"}));
    EXPECT_NE(target, (CaptureTarget{Kind::display(1), "built-in"})) << "names compare exactly";
}

TEST(CaptureTargetTest, ModeFollowsTheKind) {
    EXPECT_EQ((CaptureTarget{Kind::display(1), ""}).mode(), CaptureMode::display);
    EXPECT_EQ((CaptureTarget{Kind::window(1), ""}).mode(), CaptureMode::window);
    EXPECT_EQ((CaptureTarget{Kind::area(1, Rect(0, 0, 1, 1)), ""}).mode(), CaptureMode::area);
}

// Display and window put their identifier under "_0". An area stores its display and its rect as
// [[x, y], [width, height]], and the whole numbers are written as doubles, such as 40.0. Window
// 4294967295, the largest unsigned 32-bit value, must encode without loss.
TEST(CaptureTargetTest, JSONFormOfEveryKindRoundTrips) {
    const struct {
        CaptureTarget target;
        const char* json;
    } cases[] = {
        {{Kind::display(69733378), "Studio Display"}, R"({"kind":{"display":{"_0":69733378}},"name":"Studio Display"})"},
        {{Kind::window(4294967295u), "Terminal"}, R"({"kind":{"window":{"_0":4294967295}},"name":"Terminal"})"},
        {{Kind::area(2, Rect(-100.5, 40, 640, 480)), "Area"},
         R"({"kind":{"area":{"display":2,"rect":[[-100.5,40.0],[640.0,480.0]]}},"name":"Area"})"},
    };
    for (const auto& c : cases) {
        // The encoded text is compared as a string, so key order and number formatting must match
        // exactly.
        EXPECT_EQ(c.target.encoded(), c.json);
        EXPECT_EQ(CaptureTarget::decode(c.json), c.target) << c.json;
    }
}

// Keys are found by name in any order. The unrelated "extra" key inside kind is not counted as a
// case, so kind still has exactly one case. The whole numbers in rect decode as coordinates.
TEST(CaptureTargetTest, DecodingIgnoresKeyOrderAndUnrelatedKeys) {
    const CaptureTarget target =
        CaptureTarget::decode(R"({"name":"Area","kind":{"extra":1,"area":{"rect":[[1,2],[3,4]],"display":9}}})");
    EXPECT_EQ(target, (CaptureTarget{Kind::area(9, Rect(1, 2, 3, 4)), "Area"}));
}

// Returns the error that decode throws. If decode succeeds, it records a test failure and returns
// an empty dataCorrupted error so the caller's checks can still run.
CaptureTargetDecodingError decodingError(const std::string& json) {
    try {
        CaptureTarget::decode(json);
    } catch (const CaptureTargetDecodingError& error) {
        return error;
    }
    ADD_FAILURE() << "decoded: " << json;
    return CaptureTargetDecodingError(CaptureTargetDecodingError::Case::dataCorrupted, {}, "");
}

TEST(CaptureTargetTest, KindObjectNeedsExactlyOneCaseKey) {
    // Zero recognised case keys (an empty object, or only "other") and two case keys all fail the
    // same way: typeMismatch, with the path ending at "kind".
    for (const char* kind : {R"({})", R"({"other":{}})", R"({"display":{"_0":1},"window":{"_0":1}})"}) {
        const auto error = decodingError(std::string(R"({"name":"x","kind":)") + kind + "}");
        EXPECT_EQ(error.kind(), CaptureTargetDecodingError::Case::typeMismatch) << kind;
        EXPECT_EQ(error.debugDescription(), "Invalid number of keys found, expected one.") << kind;
        EXPECT_EQ(error.codingPath(), std::vector<std::string>{"kind"}) << kind;
    }
    // captureTargetKindFromJSON, given the kind object directly, rejects two case keys too.
    EXPECT_THROW(captureTargetKindFromJSON(Json::parse(R"({"area":{},"window":{}})")), CaptureTargetDecodingError);
}

TEST(CaptureTargetTest, IdentifiersOutsideUnsigned32BitsFailToDecode) {
    // An identifier must be a JSON integer from 0 to 4294967295. A negative number, 4294967296, a
    // fraction, a string, a boolean and null all fail.
    for (const char* id : {"-1", "4294967296", "1.5", "\"7\"", "true", "null"}) {
        const std::string json = std::string(R"({"name":"w","kind":{"window":{"_0":)") + id + "}}}";
        EXPECT_THROW(CaptureTarget::decode(json), CaptureTargetDecodingError) << id;
    }
    // The coding path names every key down to the rejected value.
    EXPECT_EQ(decodingError(R"({"name":"w","kind":{"window":{"_0":-1}}})").codingPath(),
              (std::vector<std::string>{"kind", "window", "_0"}));
    EXPECT_EQ(CaptureTarget::decode(R"({"name":"w","kind":{"window":{"_0":4294967295}}})").kind.identifier(),
              4294967295u);
}

TEST(CaptureTargetTest, MissingOrMistypedValuesFailToDecode) {
    // Every missing or mistyped field throws CaptureTargetDecodingError. So do a top-level array
    // and text that is not JSON, so parse failures surface as this type as well.
    for (const char* json : {
             R"({"kind":{"display":{"_0":1}}})",                                // no name
             R"({"name":"x"})",                                                 // no kind
             R"({"name":3,"kind":{"display":{"_0":1}}})",                       // name not a string
             R"({"name":"x","kind":{"display":{}}})",                           // no identifier
             R"({"name":"x","kind":{"area":{"display":1}}})",                   // no rect
             R"({"name":"x","kind":{"area":{"display":1,"rect":[[0,0]]}}})",    // no size
             R"({"name":"x","kind":{"area":{"display":1,"rect":[[0],[1,1]]}}})",  // short origin
             R"({"name":"x","kind":{"area":{"display":1,"rect":{"x":0}}}})",    // rect not an array
             R"([1])",
             R"(not json)",
         })
        EXPECT_THROW(CaptureTarget::decode(json), CaptureTargetDecodingError) << json;
}

TEST(CaptureTargetTest, NonFiniteRectanglesCannotBeEncoded) {
    // An infinite width makes encoded() throw CaptureTargetEncodingError, since JSON has no way to
    // write infinity.
    const CaptureTarget target{Kind::area(1, Rect(0, 0, INFINITY, 10)), "Area"};
    EXPECT_THROW(target.encoded(), CaptureTargetEncodingError);
}

TEST(CaptureFailureTest, MessagesAndConversionFromAnyError) {
    // what() and message() both give the failure's text.
    EXPECT_STREQ(CaptureFailure::unavailable("The display is gone.").what(), "The display is gone.");
    EXPECT_EQ(CaptureFailure::screenRecordingPermission().message(),
              "Allow Tamso to record your screen in the desktop's settings, then try again.");
    EXPECT_EQ(CaptureFailure::noWindows().message(),
              "No windows available. Open a window, or choose a display or area.");

    // A CaptureFailure stays exactly itself, whichever way it arrives.
    EXPECT_EQ(CaptureFailure(CaptureFailure::noWindows()), CaptureFailure::noWindows());
    const std::exception& asException = CaptureFailure::noWindows();
    EXPECT_EQ(CaptureFailure(asException), CaptureFailure::noWindows());
    EXPECT_EQ(CaptureFailure(std::make_exception_ptr(CaptureFailure::screenRecordingPermission())),
              CaptureFailure::screenRecordingPermission());

    // The RecordingError becomes unavailable with the text shown, and a thrown non-exception value
    // such as 42 also becomes unavailable.
    const CaptureFailure wrapped(std::make_exception_ptr(RecordingError::destinationExists("/tmp/x.tamso")));
    EXPECT_EQ(wrapped, CaptureFailure::unavailable("A recording already exists at that location."));
    EXPECT_EQ(CaptureFailure(std::make_exception_ptr(42)).kind(), CaptureFailure::Case::unavailable);

    // Equality compares both case and text: two unavailable failures with different texts differ,
    // and unavailable carrying noWindows' text still differs from noWindows.
    EXPECT_NE(CaptureFailure::unavailable("a"), CaptureFailure::unavailable("b"));
    EXPECT_NE(CaptureFailure::unavailable(CaptureFailure::noWindows().message()), CaptureFailure::noWindows());
}

// Counts the runs of a capture's two operations; each awaits a turn of the loop, as real ones do.
struct CaptureProbe {
    // finishes and cancels count calls, not completions. Each operation increments its counter
    // before its first await, so a call is counted even while it is suspended.
    int finishes = 0;
    int cancels = 0;
    bool finishFails = false;

    // Both operations capture this, so the probe must outlive every capture it makes and every
    // operation still running.
    std::shared_ptr<ActiveCapture> make() {
        return std::make_shared<ActiveCapture>(
            ContinuousClock::now(),
            [this]() -> QCoro::Task<Recording> {
                ++finishes;
                co_await NextTurn{};
                // finishFails makes finish throw after its turn of the loop, so the failure
                // arrives asynchronously.
                if (finishFails) throw std::runtime_error("The stream failed.");
                Recording recording;
                recording.duration = 2;
                co_return recording;
            },
            [this]() -> QCoro::Task<> {
                ++cancels;
                co_await NextTurn{};
            });
    }
};

// Runs `body` as a main-thread task and waits for it.
template <typename Body>
void runTask(Body body) {
    // A failed ASSERT here returns only from runTask, so the calling test goes on to its EXPECT
    // checks.
    TaskHandle task = startTask(std::move(body));
    ASSERT_TRUE(runEventLoopUntil([&] { return task.isFinished(); }));
}

// The second finish throws captureAlreadyFinished without running the finish operation. A cancel
// after finish returns without running the cancel operation.
TEST(ActiveCaptureTest, FinishRunsOnceAndASecondFinishFails) {
    CaptureProbe probe;
    auto capture = probe.make();
    std::optional<double> duration;
    std::optional<RecordingError> second;
    runTask([&](std::stop_token) -> QCoro::Task<> {
        duration = (co_await capture->finish()).duration;
        try {
            co_await capture->finish();
        } catch (const RecordingError& error) {
            second = error;
        }
        co_await capture->cancel();
    });
    EXPECT_EQ(duration, 2);
    EXPECT_EQ(second, RecordingError::captureAlreadyFinished());
    EXPECT_EQ(probe.finishes, 1);
    EXPECT_EQ(probe.cancels, 0) << "cancel after finish must not run the cancel operation";
}

// The finish operation's own runtime_error reaches the caller unwrapped. The capture still counts
// as finished, so a retry gets captureAlreadyFinished and the operation is not run twice.
TEST(ActiveCaptureTest, AFailedFinishStillEndsTheCapture) {
    CaptureProbe probe;
    probe.finishFails = true;
    auto capture = probe.make();
    std::string first;
    std::optional<RecordingError> second;
    runTask([&](std::stop_token) -> QCoro::Task<> {
        try {
            co_await capture->finish();
        } catch (const std::runtime_error& error) {
            first = error.what();
        }
        try {
            co_await capture->finish();
        } catch (const RecordingError& error) {
            second = error;
        }
    });
    EXPECT_EQ(first, "The stream failed.");
    EXPECT_EQ(second, RecordingError::captureAlreadyFinished());
    EXPECT_EQ(probe.finishes, 1);
}

// A second cancel does nothing, and a finish after cancel fails without running the finish
// operation.
TEST(ActiveCaptureTest, CancelRunsOnceAndFinishAfterCancelFails) {
    CaptureProbe probe;
    auto capture = probe.make();
    std::optional<RecordingError> finishError;
    runTask([&](std::stop_token) -> QCoro::Task<> {
        co_await capture->cancel();
        co_await capture->cancel();
        try {
            co_await capture->finish();
        } catch (const RecordingError& error) {
            finishError = error;
        }
    });
    EXPECT_EQ(probe.cancels, 1);
    EXPECT_EQ(probe.finishes, 0);
    EXPECT_EQ(finishError, RecordingError::captureAlreadyFinished());
}

// Once finish() has been called, cancel runs nothing, even though the returned task has not yet
// been awaited. Dropping the test's pointer to the capture meanwhile must not stop finishing from
// producing its recording.
TEST(ActiveCaptureTest, CancelWhileFinishingDoesNothingAndTheCaptureMayBeReleasedMeanwhile) {
    CaptureProbe probe;
    auto capture = probe.make();
    std::optional<double> duration;
    runTask([&](std::stop_token) -> QCoro::Task<> {
        QCoro::Task<Recording> finishing = capture->finish();
        co_await capture->cancel();
        // This drops the test's only shared_ptr to the capture before the finish result is
        // awaited.
        capture.reset();
        duration = (co_await finishing).duration;
    });
    EXPECT_EQ(duration, 2);
    EXPECT_EQ(probe.finishes, 1);
    EXPECT_EQ(probe.cancels, 0);
}

TEST(PreparedCaptureTest, StartPassesOnTheCaptureOrTheErrorEveryTime) {
    CaptureProbe probe;
    int starts = 0;
    // start() is called twice on a const PreparedCapture, and each call runs the start operation
    // again.
    const PreparedCapture prepared([&]() -> QCoro::Task<std::shared_ptr<ActiveCapture>> {
        ++starts;
        co_await NextTurn{};
        // The second start fails, and the CaptureFailure must reach the caller unchanged.
        if (starts == 2) throw CaptureFailure::unavailable("The window closed.");
        co_return probe.make();
    });
    std::shared_ptr<ActiveCapture> first;
    std::optional<CaptureFailure> second;
    runTask([&](std::stop_token) -> QCoro::Task<> {
        first = co_await prepared.start();
        try {
            co_await prepared.start();
        } catch (const CaptureFailure& failure) {
            second = failure;
        }
    });
    EXPECT_NE(first, nullptr);
    EXPECT_EQ(second, CaptureFailure::unavailable("The window closed."));
    EXPECT_EQ(starts, 2);
}

}  // namespace
}  // namespace tamso
