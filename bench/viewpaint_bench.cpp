// The viewer's image display on a 1920 x 1080 window: what one paint costs once the picture is in
// the back buffer (the repaint after an overlay change, every frame of a transition's end state),
// what putting a new picture on screen costs when it is already decoded at screen size (the
// prefetched next image), and what a 24 MP picture fitted into the window costs (scaled once into
// the back buffer). The target for the next image is one frame at 60 Hz, 16 ms.
#include "app/viewer/imageview.h"
#include "imaging/container/iebitmap.h"

#include <QApplication>
#include <QImage>
#include <QPainter>

#include <benchmark/benchmark.h>

#include <memory>

namespace {

constexpr int ScreenW = 1920, ScreenH = 1080;

// A camera-like picture: smooth gradients, so that scaling has real work.
std::unique_ptr<imaging::TIEBitmap> Photo(int W, int H) {
    auto bitmap = std::make_unique<imaging::TIEBitmap>(W, H, imaging::TIEPixelFormat::ie24RGB);
    for (int y = 0; y < H; ++y) {
        auto* row = reinterpret_cast<imaging::TRGB*>(bitmap->GetScanLine(y));
        for (int x = 0; x < W; ++x)
            row[x] = imaging::TRGB{static_cast<uint8_t>(x * 255 / W), static_cast<uint8_t>(y * 255 / H),
                                   static_cast<uint8_t>((x + y) & 0xFF)};
    }
    return bitmap;
}

struct TScreen {
    app::TRovodErView view;
    QImage target{ScreenW, ScreenH, QImage::Format_RGB32};
    TScreen() {
        view.resize(ScreenW, ScreenH);
        view.show();
    }
    // One paint of the whole view, as the window system would ask for it.
    void Paint() {
        QPainter painter(&target);
        view.render(&painter);
    }
};

// Repainting a fitted 24 MP picture from its back buffer.
void BM_RepaintFitted24MP(benchmark::State& state) {
    TScreen screen;
    screen.view.SetAutoFit(true);
    auto photo = Photo(6000, 4000);
    screen.view.Assign(photo.get());
    screen.Paint();  // builds the back buffer
    for (auto _ : state) screen.Paint();
}
BENCHMARK(BM_RepaintFitted24MP)->Unit(benchmark::kMillisecond);

// The prefetched next image: a screen-sized picture put in the view at 100 % and painted.
void BM_ShowScreenSizedPicture(benchmark::State& state) {
    TScreen screen;
    auto first = Photo(1620, 1080), second = Photo(1620, 1080);
    bool flip = false;
    for (auto _ : state) {
        screen.view.BeginUpdate();
        screen.view.SetZoom(100);
        screen.view.Assign(flip ? first.get() : second.get());
        screen.view.EndUpdate();
        screen.Paint();
        flip = !flip;
    }
}
BENCHMARK(BM_ShowScreenSizedPicture)->Unit(benchmark::kMillisecond);

// A 24 MP picture put in the view and fitted: copied, converted and scaled once, then painted.
void BM_ShowFitted24MP(benchmark::State& state) {
    TScreen screen;
    screen.view.SetAutoFit(true);
    auto photo = Photo(6000, 4000);
    for (auto _ : state) {
        screen.view.Assign(photo.get());
        screen.Paint();
    }
}
BENCHMARK(BM_ShowFitted24MP)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
