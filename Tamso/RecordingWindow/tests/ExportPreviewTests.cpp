// The export preview over real exports from the engine: GIF and WebP through the image plugins,
// MP4 through the media player.
#include "Tamso/RecordingWindow/ExportPreview.h"
#include "Tamso/RecordingWindow/tests/ExportFixtures.h"
#include "TamsoCore/tests/EventLoop.h"

#include <QImageReader>
#include <QMediaPlayer>
#include <QPainter>

#include <filesystem>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

namespace tamso {
namespace {

using testing::TemporaryDirectory;
using tamso::testing::idle;
using tamso::testing::runEventLoopUntil;
using tamso::testing::urlOf;

QImage firstFrame(const Export& exported) {
    QImageReader reader(QString::fromStdString(exported.url.string()));
    return reader.read().convertToFormat(QImage::Format_ARGB32_Premultiplied);
}

// Frames are due on one clock started with the playing: the time spent decoding a frame does
// not add up, a late frame is followed sooner, and only after a stall does the clock start afresh.
TEST(FramePacerTest, FramesAreDueOnOneClockFromTheStart) {
    FramePacer pacer;
    EXPECT_EQ(pacer.start(1000, 50), 50);
    for (int k = 1; k <= 20; ++k) EXPECT_EQ(pacer.advance(1000 + 50 * k + 7, 50), 43) << "frame " << k << " took 7 ms";
    // Frame 21 was due at 2050: shown 80 ms late, frame 22 (due at 2100) is due at once, and
    // frame 23 keeps its place.
    EXPECT_EQ(pacer.advance(2130, 50), 0);
    EXPECT_EQ(pacer.advance(2131, 50), 19);
    // A stall of seconds: the clock starts again from the frame shown.
    EXPECT_EQ(pacer.advance(2190 + FramePacer::maximumLag + 1, 40), 40);

    for (const auto& [file, shown] : std::vector<std::pair<int, int>>{{0, 100}, {9, 100}, {10, 10}, {40, 40}})
        EXPECT_EQ(shownFrameDuration(file), shown) << file;
}

class ExportPreviewTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        folder = new TemporaryDirectory;
        const Recording recording = testing::exportFixtureRecording(*folder, 20);
        gif = new Export(testing::renderFixtureExport(recording, ExportFormat::gif));
        webp = new Export(testing::renderFixtureExport(recording, ExportFormat::webp));
        mp4 = new Export(testing::renderFixtureExport(recording, ExportFormat::mp4));
        otherFolder = new TemporaryDirectory;
        const Recording second = testing::exportFixtureRecording(*otherFolder, 6, 120, 120);
        otherGIF = new Export(testing::renderFixtureExport(second, ExportFormat::gif));
    }
    static void TearDownTestSuite() {
        delete gif;
        delete webp;
        delete mp4;
        delete otherGIF;
        delete folder;
        delete otherFolder;
    }

    static inline TemporaryDirectory* folder = nullptr;
    static inline TemporaryDirectory* otherFolder = nullptr;
    static inline Export* gif = nullptr;
    static inline Export* webp = nullptr;
    static inline Export* mp4 = nullptr;
    static inline Export* otherGIF = nullptr;
};

TEST_F(ExportPreviewTest, PausingKeepsTheFrameAndPlayingResumesFromIt) {
    for (const Export* exported : {gif, webp}) {
        SCOPED_TRACE(exported->url.extension().string());
        AnimatedImageView view;
        view.resize(320, 240);
        view.update(urlOf(*exported), true);
        ASSERT_TRUE(runEventLoopUntil([&] { return view.frameIndex() >= 3; }));

        view.update(urlOf(*exported), false);
        const int pausedAt = view.frameIndex();
        const QImage pausedImage = view.image();
        idle(400);
        EXPECT_EQ(view.frameIndex(), pausedAt);
        EXPECT_EQ(view.image(), pausedImage);

        view.update(urlOf(*exported), true);
        ASSERT_TRUE(runEventLoopUntil([&] { return view.frameIndex() != pausedAt; }));
        EXPECT_EQ(view.frameIndex(), (pausedAt + 1) % 20) << "resumes after the paused frame, not from the first";
    }
}

// Frames are read from the file as they are shown: the first one as another reader decodes it,
// and round after round, also once the export's file is gone from its folder.
TEST_F(ExportPreviewTest, AnimationsLoopOnAfterTheFileIsRemoved) {
    for (const Export* exported : {gif, webp}) {
        SCOPED_TRACE(exported->url.extension().string());
        TemporaryDirectory scratch;
        const auto copy = scratch / exported->url.filename().string();
        std::filesystem::copy_file(exported->url, copy);
        const QUrl url = QUrl::fromLocalFile(QString::fromStdString(copy.string()));
        AnimatedImageView view;
        view.resize(320, 240);
        view.update(url, false);
        EXPECT_EQ(view.image().convertToFormat(QImage::Format_ARGB32_Premultiplied), firstFrame(*exported));

        view.update(url, true);
        ASSERT_TRUE(runEventLoopUntil([&] { return view.frameIndex() >= 2; }));
        std::filesystem::remove(copy);
        for (int round = 0; round < 2; ++round) {
            ASSERT_TRUE(runEventLoopUntil([&] { return view.frameIndex() == 19; }, 20000)) << "round " << round;
            ASSERT_TRUE(runEventLoopUntil([&] { return view.frameIndex() == 1; }, 20000)) << "round " << round;
        }
    }
}

TEST_F(ExportPreviewTest, ANewFileShowsItsFirstFrameAnimatingOnlyWhenPlaying) {
    AnimatedImageView view;
    view.resize(320, 240);
    view.update(urlOf(*gif), true);
    ASSERT_TRUE(runEventLoopUntil([&] { return view.frameIndex() >= 2; }));
    view.update(urlOf(*gif), false);

    view.update(urlOf(*otherGIF), false);
    EXPECT_EQ(view.frameIndex(), 0);
    EXPECT_EQ(view.image().convertToFormat(QImage::Format_ARGB32_Premultiplied), firstFrame(*otherGIF));
    idle(400);
    EXPECT_EQ(view.frameIndex(), 0) << "a paused preview stays on the new file's first frame";

    view.update(urlOf(*gif), true);
    EXPECT_EQ(view.frameIndex(), 0);
    ASSERT_TRUE(runEventLoopUntil([&] { return view.frameIndex() >= 1; }));
}

TEST_F(ExportPreviewTest, TheSameFileAgainChangesNothing) {
    AnimatedImageView view;
    view.resize(320, 240);
    view.update(urlOf(*gif), true);
    ASSERT_TRUE(runEventLoopUntil([&] { return view.frameIndex() >= 2; }));
    const int playingAt = view.frameIndex();
    view.update(urlOf(*gif), true);
    EXPECT_EQ(view.frameIndex(), playingAt) << "not reloaded, not restarted";
    EXPECT_TRUE(view.isPlaying());
}

TEST_F(ExportPreviewTest, UnreadableFilesLeaveThePreviewEmpty) {
    TemporaryDirectory scratch;
    const auto notAnImage = scratch / "Tamso-x.gif";
    FILE* file = std::fopen(notAnImage.c_str(), "w");
    std::fputs("not a picture", file);
    std::fclose(file);
    for (const QString& path : {QString::fromStdString(notAnImage.string()), QString::fromStdString((scratch / "gone.gif").string())}) {
        AnimatedImageView view;
        view.update(QUrl::fromLocalFile(path), true);
        idle(100);
        EXPECT_TRUE(view.image().isNull()) << path.toStdString();
        view.resize(80, 60);
        QImage shown(view.size(), QImage::Format_ARGB32_Premultiplied);
        shown.fill(Qt::transparent);
        view.render(&shown, QPoint(), QRegion(), QWidget::DrawChildren);
        EXPECT_EQ(qAlpha(shown.pixel(40, 30)), 0) << "nothing painted";
    }
}

TEST_F(ExportPreviewTest, PicturesAreFittedWholeAndCentred) {
    struct Case {
        QSize image;
        QSize area;
        QRect expected;
    } cases[] = {
        {{100, 100}, {400, 100}, {150, 0, 100, 100}},  // square in a wide area: full height, centred
        {{40, 30}, {400, 300}, {0, 0, 400, 300}},      // small picture enlarged to fit
        {{200, 50}, {100, 100}, {0, 38, 100, 25}},     // reduced, letterboxed
    };
    for (const Case& c : cases) {
        QImage picture(c.image, QImage::Format_ARGB32_Premultiplied);
        picture.fill(Qt::red);
        QImage canvas(c.area, QImage::Format_ARGB32_Premultiplied);
        canvas.fill(Qt::transparent);
        {
            QPainter painter(&canvas);
            paintFitted(painter, picture, QRectF(QPointF(), QSizeF(c.area)), 0);
        }
        QRect painted;
        for (int y = 0; y < canvas.height(); ++y)
            for (int x = 0; x < canvas.width(); ++x)
                if (qAlpha(canvas.pixel(x, y)) > 127) painted |= QRect(x, y, 1, 1);
        EXPECT_LE((painted.topLeft() - c.expected.topLeft()).manhattanLength(), 1) << c.area.width();
        EXPECT_LE(std::abs(painted.width() - c.expected.width()) + std::abs(painted.height() - c.expected.height()), 1);
    }
}

TEST_F(ExportPreviewTest, AnMP4PlaysMutedAndLoopsPastItsEnd) {
    LoopingVideoView view;
    view.resize(320, 240);
    view.update(urlOf(*mp4), true);
    QMediaPlayer* player = view.player();
    ASSERT_NE(player, nullptr);
    EXPECT_EQ(player->audioOutput(), nullptr) << "a preview has no sound output";
    EXPECT_EQ(player->loops(), QMediaPlayer::Infinite);

    // Past the end the position starts over while the player keeps playing.
    qint64 furthest = 0;
    bool wrapped = false;
    QObject::connect(player, &QMediaPlayer::positionChanged, [&](qint64 position) {
        if (furthest > player->duration() / 2 && position < furthest / 2) wrapped = true;
        furthest = std::max(furthest, position);
    });
    ASSERT_TRUE(runEventLoopUntil([&] { return wrapped; }, 30000));
    EXPECT_EQ(player->playbackState(), QMediaPlayer::PlayingState);
    EXPECT_FALSE(view.image().isNull());

    // The same URL keeps the player: pausing and playing go on from where it was.
    view.update(urlOf(*mp4), false);
    EXPECT_EQ(view.player(), player);
    EXPECT_EQ(player->playbackState(), QMediaPlayer::PausedState);
    view.update(urlOf(*mp4), true);
    EXPECT_EQ(view.player(), player);
    EXPECT_EQ(player->playbackState(), QMediaPlayer::PlayingState);
}

// A video whose file cannot be read is not loaded again and again: the preview stays empty.
TEST_F(ExportPreviewTest, AnMP4ThatCannotBeReadLeavesThePreviewEmpty) {
    TemporaryDirectory scratch;
    LoopingVideoView view;
    view.resize(80, 60);
    view.update(QUrl::fromLocalFile(QString::fromStdString((scratch / "gone.mp4").string())), true);
    QMediaPlayer* const player = view.player();
    ASSERT_TRUE(runEventLoopUntil([&] { return player->error() != QMediaPlayer::NoError; }));
    idle(1000);  // longer than the pause before a first reload
    EXPECT_EQ(view.player(), player);
    EXPECT_TRUE(view.image().isNull());
}

TEST_F(ExportPreviewTest, TheFormatChoosesThePlayer) {
    ExportPreview preview;
    preview.resize(320, 240);
    preview.update(urlOf(*gif), ExportFormat::gif, false);
    ASSERT_NE(preview.animatedImage(), nullptr);
    EXPECT_EQ(preview.video(), nullptr);
    preview.update(urlOf(*mp4), ExportFormat::mp4, false);
    EXPECT_EQ(preview.animatedImage(), nullptr);
    ASSERT_NE(preview.video(), nullptr);
    EXPECT_EQ(preview.video()->geometry(), preview.rect());
}

}  // namespace
}  // namespace tamso
