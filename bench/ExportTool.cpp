// tamso-export PACKAGE [--format gif|mp4|webp] [--quality Q]
//              [--resolution compact|half|standard|oneAndHalf|retina|original]
//              [--auto-zoom on|off] [--cursor none|actual|large|huge]
//              [--ripples on|off] [--workspace DIR] [--repeat N]
//              [--gif-backend engine|outside]
//
// Exports a Recording package through the Exporter, as the export window would, and prints
//   estimate width=W height=H fps=F duration=D bytes=B|none
//   export path=P bytes=N wall_s=S cpu_s=C peak_kib=K        (once per repetition; --repeat 0
//                                                             prints the estimate alone)
// --gif-backend outside installs libdravlib's GIF and palette backends as the application does at
// launch, so the application's own GIF path can be measured on any package; engine (the
// default) keeps the engine's writer and quantizer. Progress goes to standard error. The figures of the renderers' performance goals come from here.

#include "Tamso/Platform/CursorTheme.h"
#include "Tamso/Shell/DravlibBackends.h"
#include "TamsoCore/Export/ArrowCursorArtwork.h"
#include "TamsoCore/Export/ExportPreferences.h"
#include "TamsoCore/Support/FreedMemory.h"
#include "TamsoEncode/Export/Exporter.h"
#include "bench/BenchSupport.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <exception>
#include <string>
#include <sys/resource.h>

namespace {

using namespace tamso;

struct Arguments {
    std::string package;
    ExportFormat format = ExportFormat::gif;
    double quality = 0.5;
    ExportPreferences::Resolution resolution = ExportPreferences::Resolution::compact;
    bool autoZoom = true;
    std::optional<CursorTreatment> cursor = CursorTreatment::actual;
    bool ripples = true;
    std::filesystem::path workspace;
    int repeat = 1;
    bool outsideGIFBackend = false;
};

[[noreturn]] void usage(const std::string& problem) {
    std::fprintf(stderr,
                 "tamso-export: %s\n"
                 "usage: tamso-export PACKAGE [--format gif|mp4|webp] [--quality Q]\n"
                 "       [--resolution compact|half|standard|oneAndHalf|retina|original]\n"
                 "       [--auto-zoom on|off] [--cursor none|actual|large|huge] [--ripples on|off]\n"
                 "       [--workspace DIR] [--repeat N] [--gif-backend engine|outside]\n",
                 problem.c_str());
    std::exit(2);
}

bool onOff(const std::string& key, const std::string& value) {
    if (value == "on") return true;
    if (value == "off") return false;
    usage(key + " takes on or off");
}

Arguments parse(int argc, char** argv) {
    Arguments a;
    for (int i = 1; i < argc; ++i) {
        const std::string key = argv[i];
        if (!key.starts_with("--")) {
            if (!a.package.empty()) usage("more than one package");
            a.package = key;
            continue;
        }
        if (i + 1 >= argc) usage("missing value for " + key);
        const std::string value = argv[++i];
        if (key == "--format") {
            const auto format = exportFormatFromRawValue(value);
            if (!format) usage("unknown format " + value);
            a.format = *format;
        } else if (key == "--quality") {
            char* end = nullptr;
            a.quality = std::strtod(value.c_str(), &end);
            if (end == value.c_str() || *end) usage("--quality takes a number");
        } else if (key == "--resolution") {
            const auto resolution = ExportPreferences::Resolution::fromRawValue(value);
            if (!resolution) usage("unknown resolution " + value);
            a.resolution = *resolution;
        } else if (key == "--auto-zoom") {
            a.autoZoom = onOff(key, value);
        } else if (key == "--cursor") {
            if (value == "none") a.cursor.reset();
            else if (const auto treatment = cursorTreatmentFromRawValue(value)) a.cursor = *treatment;
            else usage("unknown cursor " + value);
        } else if (key == "--ripples") {
            a.ripples = onOff(key, value);
        } else if (key == "--workspace") {
            a.workspace = value;
        } else if (key == "--repeat") {
            a.repeat = std::atoi(value.c_str());
            if (a.repeat < 0) usage("--repeat takes a count");
        } else if (key == "--gif-backend") {
            if (value != "engine" && value != "outside") usage("--gif-backend takes engine or outside");
            a.outsideGIFBackend = value == "outside";
        } else {
            usage("unknown option " + key);
        }
    }
    if (a.package.empty()) usage("no package given");
    if (a.workspace.empty()) a.workspace = std::filesystem::temp_directory_path() / "tamso-export";
    return a;
}

long peakKiB() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

}  // namespace

int main(int argc, char** argv) {
    limitAllocatorArenas();  // as tamso's own main() does, so that the peaks are the application's
    const Arguments a = parse(argc, argv);
    if (a.outsideGIFBackend && !installDravlibBackends()) {
        std::fprintf(stderr, "tamso-export: libdravlib reports no libwebp version; it cannot be used\n");
        return 1;
    }
    bool progressLineOpen = false;  // an error starts a line of its own
    try {
        const Recording recording = Recording::open(a.package);
        std::optional<CursorArtwork> artwork;
        // The desktop's pointer, as the application installs it at launch.
        setArrowCursorSource(desktopArrowCursor);
        if (a.cursor) artwork = arrowCursorArtwork(recording.events.pointPixelScale);
        Exporter exporter(a.workspace, artwork);
        const ExportIntent intent(a.format, a.quality, a.autoZoom, a.cursor.value_or(CursorTreatment::actual),
                                  a.resolution.output(recording), a.ripples);

        const ExportEstimate estimate = exporter.estimate(recording, intent);
        std::printf("estimate width=%.0f height=%.0f fps=%g duration=%g bytes=%s\n",
                    estimate.specification.pixelSize.width, estimate.specification.pixelSize.height,
                    estimate.specification.frameRate, estimate.specification.duration,
                    estimate.bytes ? std::to_string(*estimate.bytes).c_str() : "none");
        std::fflush(stdout);

        for (int run = 0; run < a.repeat; ++run) {
            const auto start = std::chrono::steady_clock::now();
            const double cpuStart = bench::processCPUSeconds();
            int lastPercent = -1;
            const Export made = exporter.exportRecording(recording, intent, [&](const ExportProgress& p) {
                const int percent = static_cast<int>(p.fraction * 100);
                if (percent != lastPercent) std::fprintf(stderr, "\rexporting %3d%%", lastPercent = percent);
                progressLineOpen = true;
            });
            std::fprintf(stderr, "\n");
            progressLineOpen = false;
            const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
            std::printf("export path=%s bytes=%lld wall_s=%.3f cpu_s=%.3f peak_kib=%ld\n", made.url.c_str(),
                        static_cast<long long>(made.bytes), wall, bench::processCPUSeconds() - cpuStart, peakKiB());
            std::fflush(stdout);
        }
    } catch (const std::exception& error) {
        if (progressLineOpen) std::fputc('\n', stderr);
        std::fprintf(stderr, "tamso-export: %s\n", error.what());
        return 1;
    }
    return 0;
}
