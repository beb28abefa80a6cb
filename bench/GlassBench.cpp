// glass-bench: painting the capture panel's capsule (its shadow, then its glass) at the sizes a
// glide passes through, from the export window down to the panel, at one and two device pixels
// per point. Every size is new to the painter, as at each step of a glide.
#include "Tamso/RecordingWindow/Glass.h"

#include <benchmark/benchmark.h>

#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QPalette>

namespace {

using namespace tamso;

// Arguments: capsule width, height (points), device pixels per point. The size moves by a
// fraction of a point at each iteration, so no picture of an earlier size can be reused.
void paintCapsule(benchmark::State& state, bool glass) {
    const double width = double(state.range(0)), height = double(state.range(1)), ratio = double(state.range(2));
    QImage image((QSizeF(width + 40, height + 40) * ratio).toSize(), QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(ratio);
    double nudge = 0;
    for (auto _ : state) {
        image.fill(Qt::transparent);
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        nudge = nudge > 0.9 ? 0 : nudge + 0.013;
        const QRectF bounds(16, 16, width - nudge, height - nudge);
        if (glass)
            paintGlassCapsule(painter, bounds, GlassStyle{}, QPalette());
        else
            paintCapsuleShadow(painter, bounds);
    }
}

void capsuleShadow(benchmark::State& state) { paintCapsule(state, false); }
void glassCapsule(benchmark::State& state) { paintCapsule(state, true); }

void glideSizes(benchmark::internal::Benchmark* benchmark) {
    benchmark->Args({1746, 968, 1})->Args({1200, 660, 1})->Args({357, 56, 1})->Args({357, 56, 2});
    benchmark->Unit(benchmark::kMillisecond);
}
BENCHMARK(capsuleShadow)->Apply(glideSizes);
BENCHMARK(glassCapsule)->Apply(glideSizes);

}  // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication application(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
