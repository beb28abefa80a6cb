/*
 * Tests RecordingEvents: its compact JSON with sorted keys and exact doubles, the optional
 * droppedFrames key, and the rules and one-line error text of decode. It also checks that write
 * refuses non-finite numbers without disturbing an existing file, that normalized shifts times
 * onto the movie clock, and that cursorLocation interpolates between samples. Most tests start
 * from sampleEvents, change one thing, and compare by equality or by exact text.
 */
#include "TamsoEncode/Recording/RecordingEvents.h"

#include "support/RecordingFixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <nlohmann/json.hpp>

namespace tamso {
namespace {

using Button = RecordingEvents::Click::Button;

// Times start at 100 so that the shift made by normalized is visible, and every number here is
// exact in binary, so the expected texts hold.
RecordingEvents sampleEvents() {
    RecordingEvents events;
    events.firstFrameTime = 100;
    events.stopTime = 130;
    events.captureRect = Rect(10, 20, 800, 600);
    events.pointPixelScale = 2;
    events.clicks = {{101.5, {12, 34}, Button::left}, {102, {50, 60}, Button::right}};
    events.cursorSamples = {{100.5, {1, 2}}, {101, {3, 4}}};
    return events;
}

// Bitwise comparison tells −0.0 from 0.0, which == treats as equal.
bool sameBits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

TEST(RecordingEventsJSON, IsCompactWithSortedKeysAtEveryLevel) {
    // Every double is written with a fractional part (130 as 130.0) while version stays an
    // integer; keys are sorted inside each nested object as well, and the rect is written as two
    // nested pairs.
    EXPECT_EQ(sampleEvents().encoded(),
              R"({"captureRect":[[10.0,20.0],[800.0,600.0]],)"
              R"("clicks":[{"button":"left","location":[12.0,34.0],"time":101.5},)"
              R"({"button":"right","location":[50.0,60.0],"time":102.0}],)"
              R"("cursorSamples":[{"location":[1.0,2.0],"time":100.5},{"location":[3.0,4.0],"time":101.0}],)"
              R"("firstFrameTime":100.0,"pointPixelScale":2.0,"stopTime":130.0,"version":1})");
}

TEST(RecordingEventsJSON, RoundTripsEveryDoubleBitForBit) {
    // Covers negative zero, the smallest subnormal, the largest finite double and 1/3, which needs
    // all 17 significant digits to survive the text round trip.
    for (double value : {0.1, 1e-300, 123456.789, -0.0, 5e-324, 1.7976931348623157e308, 1.0 / 3}) {
        RecordingEvents events = sampleEvents();
        events.firstFrameTime = value;
        events.cursorSamples = {{value, {value, -value}}};
        const RecordingEvents decoded = RecordingEvents::decode(events.encoded());
        EXPECT_TRUE(sameBits(decoded.firstFrameTime, value)) << value;
        // The negated copy also checks the sign bit, which matters for −0.0.
        EXPECT_TRUE(sameBits(decoded.cursorSamples[0].location.y, -value)) << value;
        EXPECT_EQ(decoded, events);
    }
}

TEST(RecordingEventsJSON, EmptyArraysRoundTrip) {
    RecordingEvents events = sampleEvents();
    events.clicks.clear();
    events.cursorSamples.clear();
    const std::string json = events.encoded();
    // Empty arrays are written as [] rather than left out, and they read back as empty.
    EXPECT_NE(json.find(R"("clicks":[],"cursorSamples":[])"), std::string::npos);
    EXPECT_EQ(RecordingEvents::decode(json), events);
}

TEST(RecordingEventsJSON, DecodingRules) {
    // Each case edits its own copy of this parsed sample and then decodes the dumped text.
    const auto base = nlohmann::json::parse(sampleEvents().encoded());
    struct Case {
        const char* name;
        std::function<void(nlohmann::json&)> change;
        bool decodes;
    };
    // Extra keys and whole numbers in place of doubles are accepted; missing required keys, wrong
    // types, an unknown button, null, a fractional version and a wrong top-level shape are
    // refused. droppedFrames may be absent or null but otherwise must be a non-negative integer.
    const Case cases[] = {
        {"unchanged", [](auto&) {}, true},
        {"extra key", [](auto& j) { j["somethingElse"] = 7; }, true},
        {"whole numbers for doubles", [](auto& j) { j["stopTime"] = 130; }, true},
        {"missing cursorSamples", [](auto& j) { j.erase("cursorSamples"); }, false},
        {"missing version", [](auto& j) { j.erase("version"); }, false},
        {"missing click time", [](auto& j) { j["clicks"][0].erase("time"); }, false},
        {"missing sample location", [](auto& j) { j["cursorSamples"][0].erase("location"); }, false},
        {"middle button", [](auto& j) { j["clicks"][0]["button"] = "middle"; }, false},
        {"null value", [](auto& j) { j["stopTime"] = nullptr; }, false},
        {"string for number", [](auto& j) { j["stopTime"] = "130"; }, false},
        {"fractional version", [](auto& j) { j["version"] = 1.5; }, false},
        {"point with one number", [](auto& j) { j["clicks"][0]["location"] = {1}; }, false},
        {"rect not nested", [](auto& j) { j["captureRect"] = {1, 2, 3, 4}; }, false},
        {"clicks not an array", [](auto& j) { j["clicks"] = nlohmann::json::object(); }, false},
        {"top level array", [](auto& j) { j = nlohmann::json::array(); }, false},
        {"dropped frames counted", [](auto& j) { j["droppedFrames"] = 12; }, true},
        {"dropped frames null", [](auto& j) { j["droppedFrames"] = nullptr; }, true},
        {"negative dropped frames", [](auto& j) { j["droppedFrames"] = -1; }, false},
        {"fractional dropped frames", [](auto& j) { j["droppedFrames"] = 1.5; }, false},
        {"dropped frames as text", [](auto& j) { j["droppedFrames"] = "12"; }, false},
    };
    for (const auto& c : cases) {
        nlohmann::json document = base;
        c.change(document);
        if (c.decodes) EXPECT_NO_THROW(RecordingEvents::decode(document.dump())) << c.name;
        else EXPECT_THROW(RecordingEvents::decode(document.dump()), EventsDecodingError) << c.name;
    }
}

// A stream that counts the frames its capture dropped says so among its sorted keys; one that
// does not count them (as streams written before) has no such key, and reads back without it.
TEST(RecordingEventsJSON, DroppedFramesAreOptional) {
    RecordingEvents events = sampleEvents();
    // Zero is still written: the key appears whenever a count is set, and in sorted order it falls
    // between cursorSamples and firstFrameTime.
    events.droppedFrames = 0;
    EXPECT_NE(events.encoded().find(R"("cursorSamples":[{"location":[1.0,2.0],"time":100.5},)"
                                    R"({"location":[3.0,4.0],"time":101.0}],"droppedFrames":0,"firstFrameTime")"),
              std::string::npos);
    events.droppedFrames = 4021;
    EXPECT_EQ(RecordingEvents::decode(events.encoded()), events);

    const std::string uncounted = sampleEvents().encoded();
    EXPECT_EQ(uncounted.find("droppedFrames"), std::string::npos);
    // Without the key, decoding gives no count rather than zero.
    EXPECT_EQ(RecordingEvents::decode(uncounted).droppedFrames, std::nullopt);
}

TEST(RecordingEventsJSON, MalformedTextFailsCleanly) {
    const std::string json = sampleEvents().encoded();
    // Empty text, a cut-off document, the non-JSON literals NaN and Infinity, an exponent too
    // large for a double, and stray bytes all throw EventsDecodingError.
    for (std::string text : {std::string(), json.substr(0, json.size() / 2), std::string("{\"stopTime\": NaN}"),
                             std::string("{\"stopTime\": Infinity}"), std::string("{\"stopTime\": 1e999}"),
                             std::string("\xff\xfe garbage")})
        EXPECT_THROW(RecordingEvents::decode(text), EventsDecodingError) << text;
}

TEST(RecordingEventsJSON, NonFiniteNumbersAreNotWritten) {
    testing::TemporaryDirectory folder;
    const auto file = folder / "events.json";
    sampleEvents().write(file);
    // The size of a good file, kept to show that the refused writes below leave it unchanged.
    const auto before = std::filesystem::file_size(file);

    for (double bad : {NAN, INFINITY, -INFINITY}) {
        RecordingEvents events = sampleEvents();
        // A single non-finite coordinate deep in the arrays is enough for write to refuse the
        // whole document.
        events.cursorSamples[1].location.x = bad;
        EXPECT_THROW(events.write(file), EventsEncodingError);
    }
    EXPECT_EQ(std::filesystem::file_size(file), before);
    // The file still holds the first sample in full, not a partial or mixed write.
    EXPECT_EQ(RecordingEvents::decode([&] {
                  std::ifstream in(file);
                  return std::string(std::istreambuf_iterator<char>(in), {});
              }()),
              sampleEvents());
    // Only the target is left: no temporary file from the refused writes.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder.path()), {}), 1);
}

TEST(RecordingEvents, NormalizedMovesEveryTimeToTheMovieClock) {
    // Every time loses firstFrameTime (100): 130 becomes 30, 101.5 becomes 1.5 and 100.5 becomes
    // 0.5, while locations, rect and scale stay as they were.
    const RecordingEvents n = sampleEvents().normalized();
    EXPECT_EQ(n.firstFrameTime, 0);
    EXPECT_EQ(n.stopTime, 30);
    EXPECT_EQ(n.clicks[0].time, 1.5);
    EXPECT_EQ(n.clicks[0].location, (Point{12, 34}));
    EXPECT_EQ(n.clicks[1].button, Button::right);
    EXPECT_EQ(n.cursorSamples[0].time, 0.5);
    EXPECT_EQ(n.captureRect, sampleEvents().captureRect);
    EXPECT_EQ(n.pointPixelScale, 2);
}

TEST(RecordingEvents, CursorLocationInterpolatesAndHolds) {
    RecordingEvents events;
    // With no samples there is no location at all.
    EXPECT_FALSE(events.cursorLocation(1).has_value());

    events.cursorSamples = {{1, {10, 100}}, {3, {30, 300}}};
    struct Case { double time; Point expected; };
    // Linear between samples: time 2 is halfway from 1 to 3, giving (20, 200), and 1.5 is a
    // quarter of the way, giving (15, 150); before the first sample or after the last, the nearest
    // sample is held.
    for (const Case c : {Case{2, {20, 200}}, Case{0, {10, 100}}, Case{5, {30, 300}}, Case{1.5, {15, 150}}})
        EXPECT_EQ(events.cursorLocation(c.time), c.expected) << c.time;

    // A single sample is held at every time, before and after it.
    events.cursorSamples = {{2, {7, 7}}};
    EXPECT_EQ(events.cursorLocation(-10), (Point{7, 7}));
    EXPECT_EQ(events.cursorLocation(10), (Point{7, 7}));

    events.cursorSamples = {{1, {1, 1}}, {1, {5, 5}}};
    // Two samples at one time: exactly at that time the first wins, and after it the later one is
    // held.
    EXPECT_EQ(events.cursorLocation(1), (Point{1, 1}));
    EXPECT_EQ(events.cursorLocation(1.5), (Point{5, 5}));

    // A repeated time inside the stream: the later of the two samples starts the next interval.
    events.cursorSamples = {{0, {0, 0}}, {1, {1, 1}}, {1, {5, 5}}, {2, {6, 6}}};
    // From (5, 5) at time 1 to (6, 6) at time 2, so halfway gives 5.5.
    EXPECT_EQ(events.cursorLocation(1.5), (Point{5.5, 5.5}));

    // Many samples: the bisection lands in the right interval.
    events.cursorSamples.clear();
    // Samples every 0.008 s with x equal to the index, so 617.25 steps in must read x = 617.25.
    for (int i = 0; i < 1000; ++i) events.cursorSamples.push_back({i * 0.008, {double(i), 0}});
    EXPECT_NEAR(events.cursorLocation(0.008 * 617.25)->x, 617.25, 1e-9);
}

TEST(RecordingEventsJSON, DecodingErrorsSayWhereBrieflyOnOneLine) {
    // Returns the error text, or "decoded" when decode accepts the input.
    auto reason = [](const std::string& json) {
        try {
            RecordingEvents::decode(json);
        } catch (const EventsDecodingError& error) {
            return std::string(error.what());
        }
        return std::string("decoded");
    };
    // Every message starts with this fixed sentence and ends with the detail in parentheses.
    const std::string format = "The data couldn\u2019t be read because it isn\u2019t in the correct format. (";
    // A default RecordingEvents encodes with an empty clicks array; withClick swaps that
    // 11-character text for one click with the given button.
    const std::string valid = RecordingEvents().encoded();
    auto withClick = [&](const std::string& button) {
        std::string json = valid;
        json.replace(json.find("\"clicks\":[]"), 11,
                     "\"clicks\":[{\"button\":\"" + button + "\",\"location\":[1,2],\"time\":3}]");
        return json;
    };

    // A huge token is not repeated, and the place is given as line and column.
    EXPECT_EQ(reason("{\n  \"version\": 1,\n  \"clicks\": " + std::string(200000, 'x') + "\n}"),
              format + "Invalid JSON at line 3, column 13.)");
    // Twenty characters and then the end of input, so the error falls on column 21, the first
    // missing one.
    EXPECT_EQ(reason(valid.substr(0, 20)), format + "Invalid JSON at line 1, column 21.)");
    // An offending value is cut to a few dozen characters, its control characters escaped.
    EXPECT_EQ(reason(withClick(std::string(200000, 'm'))),
              format + "Cannot initialize Button from invalid String value \"" + std::string(40, 'm') +
                  "\u2026\" at clicks[0].button.)");
    // The JSON escapes decode to a newline and a control character, and the message escapes them
    // again so it stays on one line.
    EXPECT_EQ(reason(withClick("mid\\ndle\\u0007")),
              format + "Cannot initialize Button from invalid String value \"mid\\ndle\\u0007\" at clicks[0].button.)");
}

}  // namespace
}  // namespace tamso
