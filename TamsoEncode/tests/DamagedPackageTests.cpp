// Damaged Recording packages on disk, exported as the export window would: a damaged package
// fails with a clear error or exports what can be read, and never reports an empty file as done.
#include "TamsoEncode/Export/Exporter.h"
#include "TamsoEncode/Recording/RecordingError.h"

#include "support/RecordingFixture.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>

namespace tamso {
namespace {

namespace fs = std::filesystem;
using testing::FixtureOptions;
using testing::TemporaryDirectory;
using RenderError = RecordingRenderer::RenderError;

const ExportFormat allFormats[] = {ExportFormat::gif, ExportFormat::mp4, ExportFormat::webp};

ExportIntent intent(ExportFormat format) {
    return ExportIntent(format, 0.3, true, CursorTreatment::actual, std::nullopt, true);
}

std::string bytesOf(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

void writeBytes(const fs::path& file, const std::string& bytes) {
    std::ofstream(file, std::ios::binary | std::ios::trunc) << bytes;
}

// The files an export left in the workspace, under any name.
std::vector<fs::path> filesIn(const fs::path& workspace) {
    std::vector<fs::path> files;
    std::error_code error;
    for (const auto& entry : fs::recursive_directory_iterator(workspace, error))
        if (entry.is_regular_file()) files.push_back(entry.path());
    return files;
}

std::string probe(const fs::path& file, const std::string& entries) {
    return testing::commandOutput("ffprobe -v error -count_frames -select_streams v:0 -show_entries " + entries +
                                  " -of csv=p=0 '" + file.string() + "' 2>&1");
}

Recording twentyFrames(const TemporaryDirectory& folder) {
    FixtureOptions options;
    options.frameTimes = testing::uniformFrameTimes(20, 10);
    options.clicks = {{0.5, {150, 100}, RecordingEvents::Click::Button::left}};
    options.cursorSamples = {{0, {120, 70}}, {1.5, {220, 150}}};
    return testing::makeRecording(folder / "r.tamso", options);
}

TEST(DamagedMovie, AnUnknownCodecIsARenderFailure) {
    TemporaryDirectory folder;
    const Recording recording = twentyFrames(folder);
    std::string movie = bytesOf(recording.movieURL);
    const auto tag = movie.find("hvc1");
    ASSERT_NE(tag, std::string::npos);
    movie.replace(tag, 4, "zzzz");
    writeBytes(recording.movieURL, movie);

    for (const ExportFormat format : allFormats) {
        Exporter exporter(folder / "workspace", std::nullopt);
        try {
            exporter.exportRecording(recording, intent(format));
            FAIL() << fileExtension(format) << " exported";
        } catch (const RenderError& error) {
            EXPECT_EQ(error.kind(), RenderError::Case::writerFailed) << fileExtension(format);
            EXPECT_TRUE(std::string(error.what()).starts_with("Rendering failed: ")) << error.what();
        }
    }
}

TEST(DamagedMovie, ADamagedTailExportsWhatCanBeRead) {
    TemporaryDirectory folder;
    const Recording recording = twentyFrames(folder);
    // Scramble the second half of the frame data: the decoder fails part-way through.
    std::string movie = bytesOf(recording.movieURL);
    const auto data = movie.find("mdat");
    const auto index = movie.find("moov");
    ASSERT_LT(data, index);
    for (auto at = data + (index - data) / 2; at + 8 < index; at += 7) movie[at] = static_cast<char>(movie[at] ^ 0x5a);
    writeBytes(recording.movieURL, movie);

    for (const ExportFormat format : allFormats) {
        Exporter exporter(folder / "workspace", std::nullopt);
        const Export done = exporter.exportRecording(recording, intent(format));
        EXPECT_GT(done.bytes, 0) << fileExtension(format);
        const std::string width = std::to_string(static_cast<int>(done.specification.pixelSize.width));
        if (format == ExportFormat::webp) {
            const std::string info = testing::commandOutput("webpmux -info '" + done.url.string() + "'");
            EXPECT_NE(info.find("Canvas size: " + width + " x"), std::string::npos) << info;
        } else {
            const std::string stream = probe(done.url, "stream=width,nb_read_frames");
            EXPECT_TRUE(stream.starts_with(width + ",")) << stream;
        }
    }
}

TEST(DamagedMovie, AMovieWithNoFrameInTheRecordingIsAnEmptyRecording) {
    TemporaryDirectory folder;
    FixtureOptions options;
    options.frameTimes = {10, 10.1, 10.2};  // every frame after the recording's end
    options.duration = 2;
    const Recording recording = testing::makeRecording(folder / "late.tamso", options);

    for (const ExportFormat format : {ExportFormat::gif, ExportFormat::mp4}) {
        const fs::path workspace = folder / ("workspace-" + std::string(fileExtension(format)));
        Exporter exporter(workspace, std::nullopt);
        try {
            exporter.exportRecording(recording, intent(format));
            FAIL() << fileExtension(format) << " exported";
        } catch (const RenderError& error) {
            EXPECT_EQ(error, RenderError::emptyRecording()) << error.what();
        }
        EXPECT_TRUE(filesIn(workspace).empty()) << fileExtension(format);
    }
}

}  // namespace
}  // namespace tamso
