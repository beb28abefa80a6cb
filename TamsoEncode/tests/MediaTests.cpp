/*
 * Tests the movie layer: MovieWriter encodes BGRA frames to H.264 or HEVC, MovieReader decodes
 * them back with their times, and the repair functions measure and trim a fragmented movie to its
 * last complete fragment. The round-trip tests check frame times, colours and error messages, and
 * external ffprobe and ffmpeg commands check that the files are standard. The capture-style tests
 * drive the writer the way a live capture does. They call open after construction, then
 * drainEncoder and writeFragment on a quiet screen, then restartEncoder with less effort, and
 * check what a crash at any moment would leave on disk.
 */
#include "TamsoEncode/Media/MovieReader.h"
#include "TamsoEncode/Media/MovieRepair.h"
#include "TamsoEncode/Media/MovieWriter.h"
#include "TamsoEncode/Recording/Recording.h"

#include "support/RecordingFixture.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <thread>

namespace tamso {
namespace {

namespace fs = std::filesystem;
using testing::FixtureOptions;
using testing::TemporaryDirectory;

// Reads until nextFrame returns empty and collects each frame's time in seconds.
std::vector<double> decodedTimes(const fs::path& movie) {
    MovieReader reader(movie);
    std::vector<double> times;
    while (auto frame = reader.nextFrame()) times.push_back(frame->time());
    return times;
}

TEST(MovieRoundTrip, FixturePackageDecodesToItsFramesAndTimes) {
    TemporaryDirectory folder;
    FixtureOptions options;
    // Uneven gaps between frames check that times are carried individually rather than derived
    // from a fixed rate.
    options.frameTimes = {0, 0.04, 0.1, 0.5, 0.52, 1.3};  // variable frame rate
    options.duration = 1.5;
    const Recording recording = testing::makeRecording(folder / "vfr.tamso", options);
    EXPECT_EQ(recording.duration, 1.5);

    MovieReader reader(recording.movieURL);
    EXPECT_EQ(reader.pixelSize(), (Size{160, 120}));
    const auto times = decodedTimes(recording.movieURL);
    ASSERT_EQ(times.size(), options.frameTimes.size());
    // Times survive within a millisecond, because the timestamps pass through a fixed time base.
    for (std::size_t i = 0; i < times.size(); ++i) EXPECT_NEAR(times[i], options.frameTimes[i], 0.001) << i;
}

TEST(MovieRoundTrip, FlatColoursSurviveWithinTwoLevels) {
    const std::array<std::array<std::uint8_t, 3>, 5> colours{{{0, 0, 0}, {255, 255, 255}, {200, 30, 60},
                                                              {16, 128, 235}, {90, 90, 91}}};
    // All four chroma and codec pairs are tested; a flat frame has no detail that 4:2:0
    // subsampling could blur.
    for (auto chroma : {MovieWriter::Chroma::yuv444, MovieWriter::Chroma::yuv420}) {
        for (auto codec : {MovieWriter::Codec::hevc, MovieWriter::Codec::h264}) {
            TemporaryDirectory folder;
            const fs::path movie = folder / (codec == MovieWriter::Codec::hevc ? "flat.mov" : "flat.mp4");
            MovieWriter::Settings settings;
            settings.codec = codec;
            settings.width = 64;
            settings.height = 48;
            settings.chroma = chroma;
            settings.preset = "ultrafast";
            settings.averageBitRate = 2'000'000;
            {
                MovieWriter writer(movie, settings);
                BGRAImage image(64, 48);
                for (std::size_t i = 0; i < colours.size(); ++i) {
                    for (int p = 0; p < 64 * 48; ++p) {
                        image.pixels[p * 4 + 0] = colours[i][0];
                        image.pixels[p * 4 + 1] = colours[i][1];
                        image.pixels[p * 4 + 2] = colours[i][2];
                        image.pixels[p * 4 + 3] = 255;
                    }
                    // Timestamps are in the writer's time units, 20 apart; only the frames' order
                    // and contents are checked here.
                    writer.append(image.pixels.data(), image.bytesPerRow, static_cast<std::int64_t>(i) * 20);
                }
                writer.finish();
            }
            MovieReader reader(movie);
            for (std::size_t i = 0; i < colours.size(); ++i) {
                auto frame = reader.nextFrame();
                ASSERT_TRUE(frame);
                EXPECT_EQ(frame->matrix(), ColorMatrix::bt709);
                // Writer output is tagged BT.709 with limited range, and toBGRA must undo both to
                // come within 2 levels.
                EXPECT_FALSE(frame->fullRange());
                const BGRAImage image = frame->toBGRA();
                // The pixel checked is the centre one, (32, 24), of the 64 × 48 frame.
                const std::uint8_t* centre = image.row(24) + 32 * 4;
                for (int c = 0; c < 3; ++c)
                    EXPECT_NEAR(centre[c], colours[i][c], 2) << "colour " << i << " channel " << c;
                EXPECT_EQ(centre[3], 255);
            }
            EXPECT_FALSE(reader.nextFrame());
        }
    }
}

TEST(MovieWriter, H264FastStartMovieIsReadByFFprobe) {
    TemporaryDirectory folder;
    const fs::path movie = folder / "out.mp4";
    MovieWriter::Settings settings;
    settings.width = 320;
    settings.height = 240;
    settings.frameRate = 30;
    settings.averageBitRate = 500'000;
    settings.fastStart = true;
    settings.preset = "ultrafast";
    MovieWriter writer(movie, settings);
    BGRAImage image(320, 240);
    for (int i = 0; i < 30; ++i) {
        testing::paintMovingPattern(image, i, 0);
        writer.append(image.pixels.data(), image.bytesPerRow, i * 20);
    }
    writer.finish();
    EXPECT_GT(writer.bytesWritten(), 0);

    // ffprobe decodes every frame so that nb_read_frames counts what is actually readable, here
    // 30.
    const std::string probe = testing::commandOutput("ffprobe -v error -select_streams v:0 -count_frames -show_entries "
                                  "stream=codec_name,width,height,nb_read_frames,color_space -of csv=p=0 '" +
                                  movie.string() + "'");
    EXPECT_EQ(probe, "h264,320,240,bt709,30\n");
    // faststart puts the index ("moov") before the media data ("mdat").
    std::ifstream in(movie, std::ios::binary);
    // With fast start the index sits near the front, so the first 4096 bytes must hold both box
    // names.
    std::string head(4096, '\0');
    in.read(head.data(), head.size());
    EXPECT_LT(head.find("moov"), head.find("mdat"));
}

TEST(MovieWriter, RefusesBadSizesAndWorkAfterFinishing) {
    TemporaryDirectory folder;
    MovieWriter::Settings settings;
    // An odd width is refused, as are a zero width and a missing destination folder.
    settings.width = 33;
    settings.height = 32;
    EXPECT_THROW(MovieWriter(folder / "odd.mp4", settings), MediaError);
    settings.width = 0;
    EXPECT_THROW(MovieWriter(folder / "zero.mp4", settings), MediaError);
    EXPECT_THROW(MovieWriter(folder / "missing-folder" / "x.mp4", MovieWriter::Settings{.width = 32, .height = 32}),
                 MediaError);

    MovieWriter writer(folder / "ok.mp4", {.width = 32, .height = 32, .preset = "ultrafast"});
    BGRAImage image(32, 32);
    writer.append(image.pixels.data(), image.bytesPerRow, 0);
    writer.finish();
    // Once finish has been called the writer accepts no more frames.
    EXPECT_THROW(writer.append(image.pixels.data(), image.bytesPerRow, 20), MediaError);
}

TEST(MovieReader, BadFilesGiveClearErrors) {
    TemporaryDirectory folder;
    EXPECT_THROW(MovieReader(folder / "absent.mov"), MediaError);

    const fs::path garbage = folder / "garbage.mov";
    {
        std::ofstream out(garbage, std::ios::binary);
        // The multiplier spreads the bytes so that the file matches no container's signature.
        for (int i = 0; i < 10000; ++i) out.put(static_cast<char>((i * 7919) & 0xFF));
    }
    EXPECT_THROW(MovieReader{garbage}, MediaError);

    const fs::path audio = folder / "audio.m4a";
    // A 0.2 s sine tone gives an audio-only file, which opens as a container but has no video
    // track.
    testing::commandOutput("ffmpeg -v error -f lavfi -i sine=duration=0.2 -y '" + audio.string() + "'");
    ASSERT_TRUE(fs::exists(audio));
    try {
        MovieReader reader(audio);
        FAIL() << "opened a movie without video";
    } catch (const MediaError& error) {
        EXPECT_STREQ(error.what(), "The movie has no video track.");
    }
}

TEST(MovieReader, TruncatedMovieEndsWithTheFramesItHolds) {
    TemporaryDirectory folder;
    FixtureOptions options;
    options.frameTimes = testing::uniformFrameTimes(20, 20);
    const Recording recording = testing::makeRecording(folder / "t.tamso", options);
    // The index first, as a movie cut short by a crash after a fast-start write would have it:
    // the frames before the cut stay readable.
    const fs::path movie = folder / "faststart.mov";
    testing::commandOutput("ffmpeg -v error -i '" + recording.movieURL.string() +
                           "' -c copy -movflags +faststart -y '" + movie.string() + "'");
    // Cutting the file to two thirds keeps the whole index but only part of the media data.
    fs::resize_file(movie, fs::file_size(movie) * 2 / 3);

    MovieReader reader(movie);
    int frames = 0;
    try {
        while (reader.nextFrame()) ++frames;
    } catch (const MediaError&) {
        // The cut may fall inside a frame: the reader reports it once it gets there.
    }
    EXPECT_GT(frames, 0);
    EXPECT_LT(frames, 20);
}

// A top-level box of `type` with `payload` bytes, its size in the short or the long form.
std::string box(const char* type, std::size_t payload, bool largeSize = false) {
    std::string bytes;
    // Writes value big-endian in count bytes.
    const auto put = [&](std::uint64_t value, int count) {
        for (int index = count - 1; index >= 0; --index) bytes.push_back(static_cast<char>(value >> (8 * index)));
    };
    // The size includes the header: 8 bytes in the short form, 16 in the long one. For example,
    // box("mdat", 300, true) is 316 bytes.
    const std::uint64_t total = payload + (largeSize ? 16 : 8);
    // The long form puts 1 in the 32-bit size field and the real size in the 8 bytes after the
    // type.
    put(largeSize ? 1 : total, 4);
    bytes += type;
    if (largeSize) put(total, 8);
    bytes.append(payload, '\0');
    return bytes;
}

TEST(MovieRepair, KeepsWhatEndsWithTheLastCompleteFragment) {
    const std::string head = box("ftyp", 12) + box("moov", 700);
    const std::string fragment = box("moof", 90) + box("mdat", 4000);
    struct Case {
        const char* name;
        std::string file;
        std::uint64_t length;
        int fragments;
    };
    const std::string two = head + fragment + fragment;
    // completeLength ends after the last whole moof plus mdat pair, or after a trailing mfra,
    // which is why the complete case adds 40 + 8. A zero size, a size below its header or two moof
    // boxes in a row stop the scan. For example, the long-form case keeps head + 98 + 316.
    const Case cases[] = {
        {"complete, with an index after the fragments", two + box("mfra", 40), two.size() + 48, 2},
        {"a fragment whose data was cut", two + box("moof", 90) + box("mdat", 4000).substr(0, 1500), two.size(), 2},
        {"a fragment header that was cut", two + box("moof", 90).substr(0, 60), two.size(), 2},
        {"a fragment header without its data", two + box("moof", 90), two.size(), 2},
        {"a few stray bytes", two + "\0\0\1", two.size(), 2},
        {"data in the long size form", head + box("moof", 90) + box("mdat", 300, true), head.size() + 98 + 316, 1},
        {"a size left at zero", two + box("moof", 90) + std::string("\0\0\0\0mdat", 8) + "xyz", two.size(), 2},
        {"a size smaller than its header", head + std::string("\0\0\0\4moof", 8) + fragment, head.size(), 0},
        {"a fragment header after another", head + box("moof", 90) + fragment, head.size(), 0},
        {"only the header", head, head.size(), 0},
        {"nothing", "", 0, 0},
    };
    for (const Case& c : cases) {
        const FragmentedMovieExtent extent =
            fragmentedMovieExtent(c.file.size(), [&](std::uint64_t offset, unsigned char* buffer, std::size_t count) {
                const std::size_t read = std::min<std::size_t>(count, c.file.size() - offset);
                std::memcpy(buffer, c.file.data() + offset, read);
                return read;
            });
        EXPECT_EQ(extent.completeLength, c.length) << c.name;
        EXPECT_EQ(extent.fragments, c.fragments) << c.name;
    }
}

// A capture's movie as a killed process leaves it: the file as it stands while its writer is
// still running, read through a copy.
TEST(MovieRepair, AFragmentEverySecondKeepsAllButTheLastSecondOfAWriterThatDies) {
    TemporaryDirectory folder;
    // A fragment duration of 0 writes no fragments until the end, while 1 s writes about one a
    // second.
    for (const double fragmentDuration : {0.0, 1.0}) {
        const MovieWriter::Settings settings = testing::captureMovieSettings(160, 120, fragmentDuration);
        const fs::path movie = folder / "live.mov";
        const fs::path copy = folder / "copy.mov";
        MovieWriter writer(movie, settings);
        BGRAImage image(160, 120);
        // 3.5 s at 30 frames a second, then nothing: a screen that went quiet.
        for (int index = 0; index < 105; ++index) {
            testing::paintMovingPattern(image, index, index / 30.0);
            // A timestamp is index × timeBase / 30, so 105 frames span 3.5 s.
            writer.append(image.pixels.data(), image.bytesPerRow, index * settings.timeBase / 30);
        }
        // Copying the file while the writer is still open gives the file as a crash at this moment
        // would leave it.
        fs::copy_file(movie, copy, fs::copy_options::overwrite_existing);
        const FragmentedMovieExtent extent = trimToCompleteFragments(copy);
        if (fragmentDuration == 0) {
            // Key frames 250 frames apart: nothing of the recording is on disk yet.
            EXPECT_EQ(extent.fragments, 0);
            continue;
        }
        ASSERT_GE(extent.fragments, 2);
        const double kept = movieTrackDuration(copy);
        // At most about the last 1.5 s may be lost: the unfinished fragment plus frames still
        // inside the encoder.
        EXPECT_GE(kept, 3.5 - 1.5);
        EXPECT_EQ(testing::decodingErrors(copy), "");

        // On a quiet screen the frames the encoder and the muxer hold are written when asked.
        ASSERT_TRUE(writer.oldestHeldFrame());
        // Draining flushes the frames the encoder holds, so none remains held.
        writer.drainEncoder();
        EXPECT_FALSE(writer.oldestHeldFrame());
        writer.writeFragment();
        EXPECT_FALSE(writer.pendingFragmentStart());
        fs::copy_file(movie, copy, fs::copy_options::overwrite_existing);
        // After writeFragment the whole file is complete fragments, and all 105 frames decode.
        EXPECT_EQ(fs::file_size(copy), fragmentedMovieExtent(copy).completeLength);
        EXPECT_EQ(decodedTimes(copy).size(), 105u);

        // The screen changes again: a new encoder goes on in the same movie.
        for (int index = 0; index < 30; ++index) {
            testing::paintMovingPattern(image, index, index / 30.0);
            // Timestamps restart at 200 / 30 s, leaving a gap after the quiet stretch, and the new
            // frames continue in the same movie.
            writer.append(image.pixels.data(), image.bytesPerRow, (200 + index) * settings.timeBase / 30);
        }
        writer.finish();
        EXPECT_EQ(decodedTimes(movie).size(), 135u);
        EXPECT_EQ(testing::decodingErrors(movie), "");
    }
}

// A capture's writer: its encoder prepared before there is a file, the file created by open(),
// and an encoder that goes on with less effort in the same movie, which an independent decoder
// reads whole — with each frame by a thread of its own, and with row workers.
TEST(MovieWriter, PreparedAheadAndGoingOnWithLessEffort) {
    TemporaryDirectory folder;
    // Two frame threads without row workers, then two with two row workers each.
    for (const MovieWriter::EncoderThreads threads : {MovieWriter::EncoderThreads{2, 0}, MovieWriter::EncoderThreads{2, 2}}) {
        MovieWriter::Settings settings = testing::captureMovieSettings(160, 120, 0.5);
        settings.threads = threads;
        settings.lookAhead = false;
        const fs::path movie = folder / ("threads-" + std::to_string(threads.rowWorkers) + ".mov");
        // Constructed from settings alone: no file exists until open is called.
        MovieWriter writer(settings);
        EXPECT_FALSE(fs::exists(movie));
        writer.open(movie);
        BGRAImage image(160, 120);
        for (int index = 0; index < 60; ++index) {
            if (index == 30) {
                // Restarting at frame 30 flushes the old encoder, so no frame is held right after
                // it.
                writer.restartEncoder(MovieWriter::Effort::light);
                EXPECT_EQ(writer.effort(), MovieWriter::Effort::light);
                EXPECT_FALSE(writer.oldestHeldFrame());
            }
            testing::paintMovingPattern(image, index, index / 30.0);
            writer.append(image.pixels.data(), image.bytesPerRow, index * settings.timeBase / 30);
            // A frame leaves the encoder when the next one comes.
            if (index > 0 && index != 30) EXPECT_LE(writer.oldestHeldFrame().value_or(0), (index - 1) * settings.timeBase / 30);
        }
        writer.finish();
        EXPECT_EQ(decodedTimes(movie).size(), 60u) << threads.rowWorkers;
        EXPECT_EQ(testing::decodingErrors(movie), "") << threads.rowWorkers;
    }
}

// An HEVC movie with the encoder's B-frames that ends before the encoder learnt how far they
// delay decoding: a package of two frames, as the gallery's and the tests' fixtures write, several
// at once in one process, where the encoder's decoding stamps came out as whatever its memory held.
TEST(MovieWriter, ShortHEVCMoviesWithBFramesWrittenAtOnce) {
    TemporaryDirectory folder;
    std::vector<std::string> failures(4);
    std::vector<std::thread> writers;
    // Four threads each write four two-frame HEVC movies at the same time; each thread writes only
    // its own failures slot.
    for (std::size_t thread = 0; thread < failures.size(); ++thread)
        writers.emplace_back([&, thread] {
            // A thread stops at its first failure, so its slot keeps the first error.
            for (int movie = 0; movie < 4 && failures[thread].empty(); ++movie) {
                MovieWriter::Settings settings;
                settings.codec = MovieWriter::Codec::hevc;
                settings.width = 640;
                settings.height = 400;
                settings.preset = "ultrafast";
                settings.frameRate = 10;
                const fs::path url = folder / ("movie-" + std::to_string(thread) + "-" + std::to_string(movie) + ".mov");
                try {
                    MovieWriter writer(url, settings);
                    BGRAImage image(settings.width, settings.height);
                    for (int frame = 0; frame < 2; ++frame) {
                        testing::paintMovingPattern(image, frame, frame / 10.0);
                        writer.append(image.pixels.data(), image.bytesPerRow, frame * settings.timeBase / 10);
                    }
                    writer.finish();
                    // Two frames at 10 fps must decode at exactly 0 and 0.1 s; anything else
                    // records the movie's name.
                    if (decodedTimes(url) != std::vector<double>{0, 0.1}) failures[thread] = url.filename().string();
                } catch (const std::exception& failure) {
                    failures[thread] = failure.what();
                }
            }
        });
    for (std::thread& writer : writers) writer.join();
    // An empty string in each slot means every movie decoded as expected.
    EXPECT_EQ(failures, std::vector<std::string>(4));
    EXPECT_EQ(testing::decodingErrors(folder / "movie-0-0.mov"), "");
}

TEST(RecordingPoster, FirstFrameScaledToFit) {
    TemporaryDirectory folder;
    FixtureOptions small;
    small.frameTimes = {0, 0.1};
    const BGRAImage poster = testing::makeRecording(folder / "small.tamso", small).posterImage();
    EXPECT_EQ(poster.width, 160);
    EXPECT_EQ(poster.height, 120);
    // Frame 0's marker is 4 pixels wide; frame 1's is 6.
    EXPECT_GT(poster.row(1)[2 * 4], 200);
    EXPECT_LT(poster.row(1)[5 * 4 + 1], 100);

    FixtureOptions large;
    large.captureRect = Rect(0, 0, 2200, 1100);
    large.frameTimes = {0};
    const BGRAImage scaled = testing::makeRecording(folder / "large.tamso", large).posterImage();
    // 2200 × 1100 is reduced to a width of 2048 while keeping its 2:1 ratio, giving 1024 rows; the
    // 160 × 120 poster was left at its size.
    EXPECT_EQ(scaled.width, 2048);
    EXPECT_EQ(scaled.height, 1024);
}

}  // namespace
}  // namespace tamso
