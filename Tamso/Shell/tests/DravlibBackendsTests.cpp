/*
 * Tests the dravlib-backed GIF encoder and colour quantizer, and how they are installed into the
 * process-wide backend registries. LibraryPlay supplies functions that replace single entries of a
 * copy of the linked library's function table, so a test can count calls, record the colour count
 * requested or force a failure; linkedWith builds each such table. The GIF tests check that bad
 * geometry is refused before the library runs, that frames and delays reach the file, and that the
 * caller's own exceptions win over the library's status. Later tests swap the shared registries
 * and restore them, since every test in the process sees them.
 */
#include "Tamso/Shell/DravlibBackends.h"

#include "TamsoEncode/Render/RecordingRenderer.h"
#include "TamsoEncode/Support/Cancellation.h"
#include "support/RecordingFixture.h"

#include <gtest/gtest.h>

#include <csignal>
#include <fstream>
#include <sys/resource.h>

namespace tamso {
namespace {

using testing::commandOutput;

// Frames of `width` × `height` RGBA whose colour depends on the index.
GIFAnimationBackend::FrameReader framesOf(int width, int height, std::vector<int>* reads = nullptr) {
    // Captures by value, so the optional `reads` pointer must still be valid whenever a frame is
    // read; each call records its index first.
    return [=](int index) {
        if (reads) reads->push_back(index);
        // Four bytes per pixel, every byte starting at 255, so the fourth byte of each pixel stays
        // 255.
        std::vector<std::uint8_t> frame(static_cast<std::size_t>(width) * height * 4, 255);
        for (std::size_t i = 0; i < frame.size(); i += 4) {
            // The first byte depends on the frame and the byte offset, the second on the column,
            // and the casts wrap modulo 256. For frame 1 the first pixel starts 60, 0 and the
            // second 64, 4.
            frame[i] = static_cast<std::uint8_t>(index * 60 + i % 97);
            frame[i + 1] = static_cast<std::uint8_t>(i / 4 % width * 4);
        }
        return frame;
    };
}

// The linked library with some functions replaced: a library that misbehaves, or that counts.
struct LibraryPlay {
    // Process-wide counters: tests reset encodeCalls before counting, and askedColors holds only
    // the latest request.
    static inline int encodeCalls = 0;
    static inline std::uint32_t askedColors = 0;

    // Counts each stream call, then forwards every argument to the real encoder.
    static int countingStream(uint32_t w, uint32_t h, size_t n, const void* r, dravlib_read_frame f, void* c,
                              dravlib_write_bytes write, void* writeContext) {
        ++encodeCalls;
        return dravlib_stream_gif_animation(w, h, n, r, f, c, write, writeContext);
    }
    static int recordingRemapperNew(const uint32_t* s, size_t n, uint32_t colors, dravlib_remapper** r) {
        askedColors = colors;
        return dravlib_remapper_new(s, n, colors, r);
    }
    // Records the request, then fails with no remapper, as a library that cannot quantize would.
    static int refusingRemapperNew(const uint32_t*, size_t, uint32_t colors, dravlib_remapper** r) {
        askedColors = colors;
        *r = nullptr;
        return DRAVLIB_QUANTIZATION_FAILED;
    }
    // Returns a null palette with a nonzero count of five, so the count alone would claim five
    // colours.
    static size_t nullPalette(const dravlib_remapper*, const uint8_t** palette) {
        *palette = nullptr;
        return 5;
    }
    static int failingIndexFrame(dravlib_remapper*, const uint8_t*, size_t, uint32_t, uint32_t, uint32_t, uint32_t,
                                 uint8_t*) {
        return DRAVLIB_QUANTIZATION_FAILED;
    }
    // Writes an empty string when there is room and reports zero; the installation test shows this
    // makes the library count as missing.
    static int noVersion(char* buffer, size_t capacity) {
        if (capacity) buffer[0] = '\0';
        return 0;
    }
};

// Copies the linked function table and applies `change` to the copy; the `auto` parameter makes
// this a function template taking any callable.
DravlibLibrary linkedWith(auto change) {
    DravlibLibrary library = DravlibLibrary::linked();
    change(library);
    return library;
}

// Captures `bytes` by reference, so the vector must outlive the writer.
GIFAnimationBackend::ByteWriter appendingTo(std::vector<std::uint8_t>& bytes) {
    return [&bytes](std::span<const std::uint8_t> piece) { bytes.insert(bytes.end(), piece.begin(), piece.end()); };
}

// ---- The GIF backend ----

TEST(DravlibGIFBackendTest, RefusesGeometryAndDelaysAGIFCannotHoldWithoutCallingTheLibrary) {
    // Static, so the table lives for the rest of the process.
    static const DravlibLibrary counting =
        linkedWith([](auto& l) { l.streamGIFAnimation = LibraryPlay::countingStream; });
    DravlibGIFBackend backend(counting);
    struct Case {
        const char* name;
        int width, height, frames, delay;
    };
    // GIF stores sizes and frame delays in 16 bits, so 65536 cannot be held; zero height, zero
    // delay and zero frames are refused too.
    const Case cases[] = {{"65536 wide", 65536, 10, 2, 5}, {"0 high", 10, 0, 2, 5},   {"delay 0", 10, 10, 2, 0},
                          {"delay 65536", 10, 10, 2, 65536}, {"no frames", 10, 10, 0, 5}};
    LibraryPlay::encodeCalls = 0;
    for (const Case& c : cases) {
        std::vector<int> reads;
        std::vector<std::uint8_t> written;
        try {
            backend.encodeAnimation(c.width, c.height, c.frames, c.delay, framesOf(4, 4, &reads), appendingTo(written));
            ADD_FAILURE() << c.name << ": no error";
        } catch (const GIFError& error) {
            EXPECT_EQ(error, GIFError::invalidInput()) << c.name;
        }
        // Each case was refused before any frame was read or any byte written.
        EXPECT_TRUE(reads.empty()) << c.name;
        EXPECT_TRUE(written.empty()) << c.name;
    }
    // The counting stream was never called for any case.
    EXPECT_EQ(LibraryPlay::encodeCalls, 0);
    EXPECT_STREQ(GIFError::invalidInput().what(), "The operation couldn’t be completed. (GIFError.invalidInput)");
}

TEST(DravlibGIFBackendTest, EncodesEveryFrameWithTheDelay) {
    DravlibGIFBackend backend;
    std::vector<int> reads;
    std::vector<std::uint8_t> gif;
    backend.encodeAnimation(24, 16, 3, 7, framesOf(24, 16, &reads), appendingTo(gif));
    // Each frame is read exactly once, in order.
    EXPECT_EQ(reads, (std::vector<int>{0, 1, 2}));
    testing::TemporaryDirectory folder;
    const auto path = folder / "made.gif";
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(gif.data()), std::streamsize(gif.size()));
    // Each of the three frames comes back 24×16 with a delay of 7, the value passed in.
    EXPECT_EQ(commandOutput("identify -format '%m %W×%H %T,' '" + path.string() + "'"),
              "GIF 24×16 7,GIF 24×16 7,GIF 24×16 7,");
}

TEST(DravlibGIFBackendTest, TheCallersErrorsWinOverTheLibrarysStatus) {
    DravlibGIFBackend backend;
    std::vector<std::uint8_t> ignored;
    // A cancellation in the middle of the animation: the library stops with a status of its own,
    // and the engine gets its cancellation back.
    const auto cancelAtTwo = [reader = framesOf(16, 16)](int index) {
        if (index == 2) throw CancellationError();
        return reader(index);
    };
    EXPECT_THROW(backend.encodeAnimation(16, 16, 5, 5, cancelAtTwo, appendingTo(ignored)), CancellationError);

    // A frame of the wrong size never reaches the library's buffer.
    try {
        // Frames of 16×15 pixels for a 16×16 animation are too short and are refused as invalid
        // input.
        backend.encodeAnimation(16, 16, 3, 5, framesOf(16, 15), appendingTo(ignored));
        ADD_FAILURE() << "no error";
    } catch (const GIFError& error) {
        EXPECT_EQ(error, GIFError::invalidInput());
    }

    // A writer that fails, its disk full, stops the library, which gets no further frame.
    std::vector<int> reads;
    int writes = 0;
    // The first write succeeds and the second throws a disk-full error.
    const auto fullAfterTheHead = [&](std::span<const std::uint8_t>) {
        if (++writes == 2)
            throw std::filesystem::filesystem_error("Could not write the file",
                                                    std::make_error_code(std::errc::no_space_on_device));
    };
    try {
        backend.encodeAnimation(16, 16, 40, 5, framesOf(16, 16, &reads), fullAfterTheHead);
        ADD_FAILURE() << "no error";
    } catch (const std::filesystem::filesystem_error& error) {
        EXPECT_EQ(error.code(), std::errc::no_space_on_device);
    }
    // No write after the failing one reached the writer.
    EXPECT_EQ(writes, 2);
    // The failure stopped reading before all 40 frames.
    EXPECT_LT(reads.size(), 40u);
}

// ---- The palette backend ----

std::vector<std::uint32_t> manyColours(int count) {
    std::vector<std::uint32_t> samples;
    // Masked to the low 24 bits; the samples are varied enough that the fallback palette below has
    // more than 48 colours, which that test asserts.
    for (int i = 0; i < count; ++i) samples.push_back(static_cast<std::uint32_t>(i * 2654435761u) & 0xFFFFFF);
    return samples;
}

TEST(DravlibQuantizerBackendTest, AsksTheLibraryForAtMost48Colours) {
    static const DravlibLibrary recording =
        linkedWith([](auto& l) { l.remapperNew = LibraryPlay::recordingRemapperNew; });
    DravlibQuantizerBackend backend(recording);
    const std::vector<std::uint32_t> samples = manyColours(1000);
    // The library is asked for the smaller of maxColors and 48: 255 asks 48, 48 asks 48, 16 asks
    // 16.
    for (const auto& [maxColors, asked] : {std::pair{255, 48}, std::pair{48, 48}, std::pair{16, 16}}) {
        const auto quantizer = backend.makeQuantizer(samples, maxColors);
        EXPECT_EQ(LibraryPlay::askedColors, static_cast<std::uint32_t>(asked)) << maxColors;
        ASSERT_NE(dynamic_cast<const DravlibPreparedQuantizer*>(quantizer.get()), nullptr) << maxColors;
        EXPECT_GE(quantizer->palette().size(), 2u);
        // The palette never exceeds what the library was asked for.
        EXPECT_LE(quantizer->palette().size(), static_cast<std::size_t>(asked)) << maxColors;
    }
}

TEST(DravlibQuantizerBackendTest, FallsBackToMedianCutWithTheColoursAskedFor) {
    static const DravlibLibrary refusing = linkedWith([](auto& l) { l.remapperNew = LibraryPlay::refusingRemapperNew; });
    static const DravlibLibrary paletteless = linkedWith([](auto& l) { l.remapperPalette = LibraryPlay::nullPalette; });
    const std::vector<std::uint32_t> samples = manyColours(1000);
    // The fallback built directly with 255 colours has more than 48, so matching it proves the
    // fallback used the 255 asked for, not the library's cap.
    const auto expected = SwiftQuantizerBackend().makeQuantizer(samples, 255)->palette();
    ASSERT_GT(expected.size(), 48u);

    const auto refused = DravlibQuantizerBackend(refusing).makeQuantizer(samples, 255);
    // The library was still asked for 48 before it refused.
    EXPECT_EQ(LibraryPlay::askedColors, 48u);
    EXPECT_NE(dynamic_cast<const SwiftPreparedQuantizer*>(refused.get()), nullptr);
    EXPECT_EQ(refused->palette(), expected);

    // A remapper without a palette could map no frame either.
    const auto withoutPalette = DravlibQuantizerBackend(paletteless).makeQuantizer(samples, 255);
    EXPECT_EQ(withoutPalette->palette(), expected);
}

TEST(DravlibQuantizerBackendTest, ANullPalettePointerReadsAsAnEmptyPalette) {
    static const DravlibLibrary paletteless = linkedWith([](auto& l) { l.remapperPalette = LibraryPlay::nullPalette; });
    const std::uint32_t samples[] = {0x102030, 0xA0B0C0};
    dravlib_remapper* raw = nullptr;
    // A real remapper; only the palette function of the table is replaced.
    ASSERT_EQ(dravlib_remapper_new(samples, 2, 16, &raw), DRAVLIB_OK);
    // Though the count says five, the null pointer gives an empty palette.
    EXPECT_TRUE(readPalette(Handle(raw, paletteless)).empty());
}

TEST(DravlibQuantizerBackendTest, MapsFramesThroughTheLibrary) {
    const std::uint32_t samples[] = {0x000000, 0xFFFFFF, 0xFF0000};
    // Three distinct samples give a palette of exactly three colours.
    const auto quantizer = DravlibQuantizerBackend().makeQuantizer(samples, 255);
    const auto& palette = quantizer->palette();
    ASSERT_EQ(palette.size(), 3u);
    // Two rows of two pixels, rows 12 bytes apart.
    const std::vector<std::uint8_t> frame{0, 0, 250, 255, 255, 255, 255, 255, 9, 9, 9, 9,
                                          2, 2, 2, 255, 0, 0, 255, 255, 9, 9, 9, 9};
    // Filled with 0xEE, so an entry left unwritten would show.
    std::vector<std::uint8_t> indices(4, 0xEE);
    quantizer->indexFrame(frame, 2, 2, 12, true, indices, 10);
    const PaletteColor expected[] = {{255, 0, 0}, {255, 255, 255}, {0, 0, 0}, {255, 0, 0}};
    for (int i = 0; i < 4; ++i) EXPECT_EQ(palette.at(indices[i]), expected[i]) << i;

    std::vector<std::uint8_t> tooShort(3);
    // A buffer of three indices for four pixels is refused with GIFError.
    EXPECT_THROW(quantizer->indexFrame(frame, 2, 2, 12, false, tooShort, 0), GIFError);
}

// A failure to map a frame ends the render that asked with the library's status, and leaves no
// file; the process goes on.
TEST(DravlibQuantizerBackendTest, AMappingFailureEndsTheGIFRender) {
    static const DravlibLibrary failing =
        linkedWith([](auto& l) { l.remapperIndexFrame = LibraryPlay::failingIndexFrame; });
    testing::TemporaryDirectory folder;
    const Recording recording = testing::makeRecording(folder / "failing.tamso");
    // The registry is process-wide, so the test saves the quantizer it replaces and restores it
    // after the render.
    const auto saved = QuantizerBackendRegistry::shared();
    QuantizerBackendRegistry::shared() = std::make_shared<DravlibQuantizerBackend>(failing);
    const RecordingRenderer::GIFOptions options{160, 10, true, 12, 255, 60, std::nullopt, false};
    const auto output = folder / "out.gif";
    try {
        RecordingRenderer::renderGIF(recording, testing::fixtureCamera, options, output);
        ADD_FAILURE() << "no error";
    } catch (const GIFError& error) {
        // The error carries the library's own status.
        EXPECT_EQ(error, GIFError::encoding(DRAVLIB_QUANTIZATION_FAILED));
    }
    QuantizerBackendRegistry::shared() = saved;
    // Checked after the registry is restored: the failed render left no file.
    EXPECT_FALSE(std::filesystem::exists(output));
}

// ---- Installation ----

TEST(DravlibInstallationTest, AnEmptyVersionLeavesBothSlotsAtTheirDefaults) {
    static const DravlibLibrary versionless = linkedWith([](auto& l) { l.libwebpVersion = LibraryPlay::noVersion; });
    const auto savedQuantizer = QuantizerBackendRegistry::shared();
    const auto savedGIF = GIFAnimationBackendRegistry::shared();
    // Precondition: no GIF backend is installed before this test.
    ASSERT_EQ(savedGIF, nullptr);

    EXPECT_TRUE(isDravlibMissing(versionless));
    // With an empty version the library counts as missing and installation declines, leaving no
    // GIF backend and the Swift quantizer.
    EXPECT_FALSE(installDravlibBackends(versionless));
    EXPECT_EQ(GIFAnimationBackendRegistry::shared(), nullptr);
    EXPECT_NE(dynamic_cast<SwiftQuantizerBackend*>(QuantizerBackendRegistry::shared().get()), nullptr);

    EXPECT_FALSE(isDravlibMissing());
    // The real linked library reports a version and installs both backends.
    EXPECT_TRUE(installDravlibBackends());
    EXPECT_NE(dynamic_cast<DravlibGIFBackend*>(GIFAnimationBackendRegistry::shared().get()), nullptr);
    EXPECT_NE(dynamic_cast<DravlibQuantizerBackend*>(QuantizerBackendRegistry::shared().get()), nullptr);
    QuantizerBackendRegistry::shared() = savedQuantizer;
    GIFAnimationBackendRegistry::shared() = savedGIF;
}

// With the backends installed, a GIF export is encoded by the library, not the engine's own
// writer, and is a valid GIF.
TEST(DravlibInstallationTest, AnInstalledBackendWritesTheRendersGIF) {
    static const DravlibLibrary counting =
        linkedWith([](auto& l) { l.streamGIFAnimation = LibraryPlay::countingStream; });
    testing::TemporaryDirectory folder;
    const Recording recording = testing::makeRecording(folder / "outside.tamso");
    const auto savedQuantizer = QuantizerBackendRegistry::shared();
    LibraryPlay::encodeCalls = 0;
    ASSERT_TRUE(installDravlibBackends(counting));
    const RecordingRenderer::GIFOptions options{160, 10, true, 12, 255, 60, std::nullopt, false};
    const auto output = folder / "out.gif";
    // renderGIF returns the number of bytes written, checked below against the file size.
    const std::int64_t bytes = RecordingRenderer::renderGIF(recording, testing::fixtureCamera, options, output);
    QuantizerBackendRegistry::shared() = savedQuantizer;
    GIFAnimationBackendRegistry::shared() = nullptr;
    // One stream call encodes the whole animation.
    EXPECT_EQ(LibraryPlay::encodeCalls, 1);
    EXPECT_EQ(bytes, static_cast<std::int64_t>(std::filesystem::file_size(output)));
    // The external probe sees a 160×120 GIF with ten frames.
    EXPECT_EQ(commandOutput("ffprobe -v error -count_frames -select_streams v:0 -show_entries "
                            "stream=codec_name,width,height,nb_read_frames -of csv=p=0 '" + output.string() + "'"),
              "gif,160,120,10\n");
}

// The GIF goes to its file while the library encodes: a file that cannot grow ends the render
// with the system's error before the last frame is encoded, and leaves neither the file nor a
// temporary one.
TEST(DravlibInstallationTest, AWriteFailureMidwayEndsTheRenderAndLeavesNoFile) {
    testing::TemporaryDirectory folder;
    testing::FixtureOptions fixture;
    fixture.frameTimes = testing::uniformFrameTimes(40, 10);
    const Recording recording = testing::makeRecording(folder / "long.tamso", fixture);
    const auto outputFolder = folder / "out";
    std::filesystem::create_directories(outputFolder);
    const auto savedQuantizer = QuantizerBackendRegistry::shared();
    ASSERT_TRUE(installDravlibBackends());

    // Once the library reads frames, no file may grow past its first byte: the GIF's head is
    // written, its next piece is refused.
    const auto savedHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit saved{};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
    const auto stopGrowth = [&](const RecordingRenderer::Progress& progress) {
        // Growth is stopped only once progress passes one half.
        if (progress.fraction <= 0.5) return;
        // Only the soft limit drops to one byte; the hard limit is kept, so the saved limits can
        // be restored afterwards.
        rlimit tiny = saved;
        tiny.rlim_cur = 1;
        ::setrlimit(RLIMIT_FSIZE, &tiny);
    };
    double lastFraction = 0;
    const RecordingRenderer::GIFOptions options{160, 10, true, 12, 255, 60, std::nullopt, false};
    try {
        RecordingRenderer::renderGIF(recording, testing::fixtureCamera, options, outputFolder / "out.gif",
                                     [&](const auto& progress) {
                                         lastFraction = progress.fraction;
                                         stopGrowth(progress);
                                     });
        ADD_FAILURE() << "no error";
    } catch (const std::filesystem::filesystem_error& error) {
        // EFBIG, reported with the output path rather than that of a temporary file.
        EXPECT_EQ(error.code(), std::errc::file_too_large);
        EXPECT_EQ(error.path1(), outputFolder / "out.gif");
    }
    ::setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, savedHandler);
    QuantizerBackendRegistry::shared() = savedQuantizer;
    GIFAnimationBackendRegistry::shared() = nullptr;
    EXPECT_LT(lastFraction, 0.75) << "the library had not read every frame yet";
    EXPECT_TRUE(std::filesystem::is_empty(outputFolder));
}

}  // namespace
}  // namespace tamso
