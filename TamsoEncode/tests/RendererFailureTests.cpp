// Every renderer, stopped partway or given a movie it cannot read, fails and leaves no file of its
// own behind, neither the output nor a temporary one.
#include "TamsoEncode/Render/RecordingRenderer.h"
#include "TamsoEncode/Support/Cancellation.h"

#include "support/RecordingFixture.h"

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <string>

namespace tamso {
namespace {

namespace fs = std::filesystem;
using testing::FixtureOptions;
using testing::TemporaryDirectory;

using Render = std::function<std::int64_t(const Recording&, const fs::path&, const RecordingRenderer::ProgressHandler&,
                                          std::stop_token)>;

struct Renderer {
    const char* extension;
    Render render;
};

// Each entry adapts one render function to the shared Render signature so the tests loop over all
// three formats. The fixture camera and the option lists are passed as they are.
const Renderer renderers[] = {
    {"gif",
     [](const Recording& recording, const fs::path& url, const auto& progress, std::stop_token stop) {
         return RecordingRenderer::renderGIF(recording, testing::fixtureCamera,
                                             {160, 10, true, 17, 192, 87, std::nullopt, true}, url, progress, stop);
     }},
    {"mp4",
     [](const Recording& recording, const fs::path& url, const auto& progress, std::stop_token stop) {
         return RecordingRenderer::renderMovie(recording, testing::fixtureCamera,
                                               {320, 30, 1'000'000, std::nullopt, true}, url, progress, stop);
     }},
    {"webp",
     [](const Recording& recording, const fs::path& url, const auto& progress, std::stop_token stop) {
         return RecordingRenderer::renderWebP(recording, testing::fixtureCamera, {160, 10, std::nullopt, true}, url,
                                              progress, stop);
     }},
};

// What a failed render left in `folder` besides the package.
std::vector<fs::path> leftovers(const fs::path& folder) {
    // Anything without the .tamso extension counts as a leftover. This catches the output file and
    // any temporary file next to it, while the package folder is ignored.
    std::vector<fs::path> found;
    for (const auto& entry : fs::directory_iterator(folder))
        if (entry.path().extension() != ".tamso") found.push_back(entry.path());
    return found;
}

TEST(RendererFailure, AStopPartwayEndsWithTheCancellationAndNoFile) {
    for (const Renderer& renderer : renderers) {
        SCOPED_TRACE(renderer.extension);
        TemporaryDirectory folder;
        FixtureOptions options;
        options.frameTimes = testing::uniformFrameTimes(20, 10);
        const Recording recording = testing::makeRecording(folder / "r.tamso", options);
        std::stop_source stop;
        bool stoppedPartway = false;
        // Ignores progress up to 0.3, then requests a stop once; the stop_requested check keeps it
        // from firing again. stoppedPartway records whether that came before the render reported
        // completion.
        const auto stopPartway = [&](const RecordingRenderer::Progress& progress) {
            if (progress.fraction <= 0.3 || stop.stop_requested()) return;
            stoppedPartway = progress.fraction < 1;
            stop.request_stop();
        };
        // The stop must surface as a CancellationError rather than a finished render or another
        // error.
        EXPECT_THROW(renderer.render(recording, folder / ("c." + std::string(renderer.extension)), stopPartway,
                                     stop.get_token()),
                     CancellationError);
        // Makes sure the cancellation struck mid-render, so the empty-folder check below covers a
        // partly written output.
        EXPECT_TRUE(stoppedPartway);
        EXPECT_EQ(leftovers(folder.path()), std::vector<fs::path>{});
    }
}

// Each renderer is tried against two damaged movies: one cut to 300 bytes and one whose content is
// replaced by 2,000 'x' characters.
TEST(RendererFailure, AMovieThatCannotBeReadFailsTheRenderAndLeavesNoFile) {
    const struct {
        const char* damage;
        std::function<void(const fs::path&)> apply;
    } damages[] = {
        {"cut short", [](const fs::path& movie) { fs::resize_file(movie, 300); }},
        {"not a movie", [](const fs::path& movie) { std::ofstream(movie, std::ios::trunc) << std::string(2000, 'x'); }},
    };
    for (const Renderer& renderer : renderers)
        for (const auto& damage : damages) {
            SCOPED_TRACE(std::string(renderer.extension) + ", " + damage.damage);
            TemporaryDirectory folder;
            FixtureOptions options;
            options.frameTimes = testing::uniformFrameTimes(10, 10);
            const Recording recording = testing::makeRecording(folder / "r.tamso", options);
            damage.apply(recording.movieURL);
            const fs::path output = folder / ("b." + std::string(renderer.extension));
            // There is no progress handler and a default stop token that never stops, so the
            // failure can only come from reading the movie. Any exception type is accepted.
            EXPECT_ANY_THROW(renderer.render(recording, output, nullptr, {}));
            EXPECT_EQ(leftovers(folder.path()), std::vector<fs::path>{});
        }
}

}  // namespace
}  // namespace tamso
