// The MP4 preview on the X11 platform, where the player's frames meet the desktop's graphics
// stack: a full-HD export plays, loops and pauses in place, in the colours an independent
// decoder gives.
#include "Tamso/RecordingWindow/ExportPreview.h"
#include "Tamso/RecordingWindow/tests/ExportFixtures.h"
#include "TamsoCore/tests/EventLoop.h"

#include <QElapsedTimer>
#include <QMediaPlayer>
#include <QWindow>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>

namespace tamso {
namespace {

using testing::TemporaryDirectory;
using tamso::testing::idle;
using tamso::testing::runEventLoopUntil;
using tamso::testing::urlOf;

class ExportPreviewX11Test : public ::testing::Test {
protected:
    // Full HD: the size at which a slow hand-over of the first frame stopped the player.
    static void SetUpTestSuite() {
        if (qEnvironmentVariableIsEmpty("DISPLAY")) return;
        folder = new TemporaryDirectory;
        const Recording recording = testing::exportFixtureRecording(*folder, 30, 1920, 1080);
        mp4 = new Export(testing::renderFixtureExport(recording, ExportFormat::mp4));
    }
    static void TearDownTestSuite() {
        delete mp4;
        delete folder;
        mp4 = nullptr;
        folder = nullptr;
    }
    void SetUp() override {
        if (qEnvironmentVariableIsEmpty("DISPLAY")) GTEST_SKIP() << "needs the test command's X server";
    }

    static inline TemporaryDirectory* folder = nullptr;
    static inline Export* mp4 = nullptr;
};

// Counts the different pictures a view shows, by their content.
class PictureCounter {
public:
    explicit PictureCounter(const LoopingVideoView& view) : view(view) {}
    int changes = 0;
    void look() {
        const QImage& now = view.image();
        if (now.isNull() || now == last) return;
        last = now;
        ++changes;
    }

private:
    const LoopingVideoView& view;
    QImage last;
};

TEST_F(ExportPreviewX11Test, AnMP4PlaysOnTheDisplayLoopsAndPausesInPlace) {
    LoopingVideoView view;
    view.setWindowFlag(Qt::FramelessWindowHint);
    view.resize(960, 540);
    view.show();
    ASSERT_TRUE(runEventLoopUntil([&] { return view.isVisible() && view.windowHandle() && view.windowHandle()->isExposed(); }));
    view.update(urlOf(*mp4), true);
    QMediaPlayer* player = view.player();

    // Frames keep coming: the picture changes again and again and the position runs on past the
    // export's end, starting over.
    PictureCounter counter{view};
    qint64 furthest = 0;
    bool wrapped = false;
    QObject::connect(player, &QMediaPlayer::positionChanged, [&](qint64 position) {
        if (furthest > player->duration() / 2 && position < furthest / 2) wrapped = true;
        furthest = std::max(furthest, position);
    });
    ASSERT_TRUE(runEventLoopUntil([&] {
        counter.look();
        return counter.changes >= 8;
    }, 20000)) << "only " << counter.changes << " pictures; " << player->errorString().toStdString();
    ASSERT_TRUE(runEventLoopUntil([&] { return wrapped; }, 30000)) << player->errorString().toStdString();
    const int beforeSecondRound = counter.changes;
    ASSERT_TRUE(runEventLoopUntil([&] {
        counter.look();
        return counter.changes >= beforeSecondRound + 5;
    }, 20000)) << "the picture stood still after the loop";
    EXPECT_EQ(player->error(), QMediaPlayer::NoError) << player->errorString().toStdString();

    // Pausing keeps the picture and the position; playing goes on from there.
    view.update(urlOf(*mp4), false);
    ASSERT_TRUE(runEventLoopUntil([&] { return player->playbackState() == QMediaPlayer::PausedState; }));
    idle(200);  // a frame already on its way may still land
    const qint64 pausedAt = player->position();
    const QImage pausedPicture = view.image();
    idle(600);
    EXPECT_EQ(player->position(), pausedAt);
    EXPECT_EQ(view.image(), pausedPicture);
    view.update(urlOf(*mp4), true);
    ASSERT_TRUE(runEventLoopUntil([&] { return player->position() != pausedAt; }, 20000));
    EXPECT_GT(player->position(), pausedAt) << "resumed where it paused, not from the start";
}

// A player that fails mid-play: its file gives nothing but zeros for a moment, which stops the
// pipeline for good. The view notices, loads the file again and the
// picture moves on.
TEST_F(ExportPreviewX11Test, APlayerThatFailsMidPlayIsReplacedAndThePictureMovesOn) {
    TemporaryDirectory scratch;
    const std::filesystem::path copy = scratch / mp4->url.filename().string();
    std::filesystem::copy_file(mp4->url, copy);
    const std::string contents = testing::fileContents(copy);

    LoopingVideoView view;
    view.setWindowFlag(Qt::FramelessWindowHint);
    view.resize(960, 540);
    view.show();
    ASSERT_TRUE(runEventLoopUntil([&] { return view.isVisible() && view.windowHandle() && view.windowHandle()->isExposed(); }));
    view.update(QUrl::fromLocalFile(QString::fromStdString(copy.string())), true);
    QMediaPlayer* const first = view.player();
    PictureCounter counter{view};
    ASSERT_TRUE(runEventLoopUntil([&] {
        counter.look();
        return counter.changes >= 3;
    }, 20000)) << first->errorString().toStdString();

    // Zeros until the player has stopped delivering pictures (it failed, or the picture has stood
    // still for a second), then the file as it was.
    std::ofstream(copy, std::ios::binary | std::ios::in | std::ios::out) << std::string(contents.size(), '\0');
    QElapsedTimer still;
    still.start();
    int seen = counter.changes;
    ASSERT_TRUE(runEventLoopUntil([&] {
        counter.look();
        if (counter.changes != seen) {
            seen = counter.changes;
            still.restart();
        }
        return first->error() != QMediaPlayer::NoError || view.player() != first || still.elapsed() > 1000;
    }, 30000));
    std::ofstream(copy, std::ios::binary | std::ios::in | std::ios::out) << contents;

    const int afterFailure = counter.changes;
    ASSERT_TRUE(runEventLoopUntil([&] {
        counter.look();
        return counter.changes >= afterFailure + 10;
    }, 30000)) << "the picture stood still after the failure; " << view.player()->errorString().toStdString();
    EXPECT_EQ(view.player()->playbackState(), QMediaPlayer::PlayingState);
}

TEST_F(ExportPreviewX11Test, TheFirstFrameHasTheColoursAnIndependentDecoderGives) {
    const std::string path = mp4->url.string();
    // The export's first frame as FFmpeg decodes it, by the colour matrix and range the file is
    // tagged with.
    const std::string decoded = testing::commandOutput("ffmpeg -v error -i '" + path +
                                                       "' -frames:v 1 -f rawvideo -pix_fmt bgra -");
    ASSERT_EQ(decoded.size(), std::size_t(1920) * 1080 * 4);

    // Shown at its own size in pixels, paused on its first frame.
    LoopingVideoView view;
    view.resize((QSizeF(1920, 1080) / view.devicePixelRatioF()).toSize());
    view.update(urlOf(*mp4), false);
    ASSERT_TRUE(runEventLoopUntil([&] { return !view.image().isNull(); }, 20000))
        << view.player()->errorString().toStdString();
    const QImage shown = view.image().convertToFormat(QImage::Format_RGB32);
    ASSERT_EQ(shown.size(), QSize(1920, 1080));

    // Flat blocks of colour: apart from a few pixels at their edges, where the two scalers
    // spread the halved chroma differently, every channel within a few levels.
    long offPixels = 0;
    int worstInside = 0;
    for (int y = 0; y < 1080; ++y) {
        const auto* ours = reinterpret_cast<const std::uint8_t*>(shown.constScanLine(y));
        const auto* theirs = reinterpret_cast<const std::uint8_t*>(decoded.data()) + std::size_t(y) * 1920 * 4;
        for (int x = 0; x < 1920; ++x) {
            int difference = 0;
            for (int c = 0; c < 3; ++c) difference = std::max(difference, std::abs(ours[4 * x + c] - theirs[4 * x + c]));
            if (difference > 4) ++offPixels;
            if (x % 64 == 32 && y % 64 == 32) worstInside = std::max(worstInside, difference);
        }
    }
    EXPECT_LT(offPixels, 1920 * 1080 / 100) << "pixels off by more than 4 levels";
    EXPECT_LE(worstInside, 4);
}

}  // namespace
}  // namespace tamso
