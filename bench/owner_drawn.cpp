// Painting an owner-drawn button into its 96-dpi screen image: one with a
// bitmap face and one classic button with a word-wrapped caption. The
// hover timer repaints at most once a period of 30 ms, so "paints_per_30ms"
// says how many paints fit in one period (well above 1 is the aim).
#include <benchmark/benchmark.h>

#include <chrono>
#include <utility>

#include "QN_TEKRA/controls/BMButton.h"
#include "platform/drawing/bitmap.h"
#include "platform/window/window.h"

namespace {

constexpr int kWidth = 120;
constexpr int kHeight = 40;

void Paint(benchmark::State& state, tekra::CBMButton& button) {
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state) {
        button.Invalidate(false);
        button.UpdateWindow();
    }
    const std::chrono::duration<double> spent = std::chrono::steady_clock::now() - start;
    if (state.iterations() > 0 && spent.count() > 0)
        state.counters["paints_per_30ms"] =
            0.030 / (spent.count() / static_cast<double>(state.iterations()));
}

void BM_PaintFacedButton(benchmark::State& state) {
    platform::Wnd parent;
    parent.CreateWindow("Bench");
    parent.MoveWindow({0, 0, 400, 200});
    platform::Bitmap picture;
    picture.Create(kWidth, kHeight, 24);
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x)
            picture.SetRawPixel(x, y, picture.ValueOf(platform::RGB(x * 2, y * 6, 128)));
    tekra::CSprite face;
    face.FromBitmap(std::move(picture), true);
    tekra::CBMButton button;
    button.Create("Close", 0, {10, 10, 10 + kWidth, 10 + kHeight}, parent, 100);
    button.SetFaces(&face);
    Paint(state, button);
    button.DestroyWindow();
    parent.DestroyWindow();
}
BENCHMARK(BM_PaintFacedButton);

void BM_PaintClassicWrappedButton(benchmark::State& state) {
    platform::Wnd parent;
    parent.CreateWindow("Bench");
    parent.MoveWindow({0, 0, 400, 200});
    tekra::CBMButton button;
    button.SingleLineCaption = false;
    button.Create("Start the settlement process with the bank", platform::BS_MULTILINE,
                  {10, 10, 10 + kWidth, 10 + kHeight}, parent, 101);
    Paint(state, button);
    button.DestroyWindow();
    parent.DestroyWindow();
}
BENCHMARK(BM_PaintClassicWrappedButton);

}  // namespace

BENCHMARK_MAIN();
