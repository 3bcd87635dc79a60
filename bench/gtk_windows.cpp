// The real window backend beside the headless one: the time from DoModal to
// the dialog's first painted frame, and the cost of one message posted to a
// dialog in its modal loop (PostMessage, the loop's take and dispatch; with
// GTK the loop also runs GTK's main context when it idles). The GTK side
// needs a display (run under xvfb-run); without one it is skipped.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <memory>
#include <thread>

#include "platform/gtk/gtkbackend.h"
#include "platform/window/dialog.h"
#include "platform/window/headless.h"
#include "platform/window/messagebox.h"
#include "platform/window/uibackend.h"
#include "platform/window/window.h"

namespace {

constexpr unsigned kMessage = platform::WM_APP + 1;
constexpr char kCaption[] = "Bench Form";

// A dialog of the usual make: a few labelled edits, a status, OK and Cancel.
class Form : public platform::Dialog {
  public:
    Form() : Dialog(1, kCaption) {
        using platform::ControlKind;
        for (int i = 0; i < 6; ++i)
            DeclareControl(
                {100 + i, ControlKind::Edit, "", "Field " + std::to_string(i) + ":", "", i, 0, 20});
        DeclareControl({200, ControlKind::ColouredStatic, "Ready", "", "", 7});
        DeclareControl({platform::IDOK, ControlKind::Button, "OK", "", "", 8});
        DeclareControl({platform::IDCANCEL, ControlKind::Button, "Cancel", "", "", 9});
    }

  protected:
    bool OnInitDialog() override {
        SetTimer(1, 1);
        return Dialog::OnInitDialog();
    }
};

bool UseBackend(benchmark::State& state, bool gtk) {
    if (!gtk) {
        platform::SetUiBackend(nullptr);
        return true;
    }
    const char* display = std::getenv("DISPLAY");
    if (!display || !*display) {
        state.SkipWithError("no display (run under xvfb-run)");
        return false;
    }
    platform::SetUiBackend(&platform::GtkUi());
    return true;
}

// DoModal until the first frame is on the screen (headless: the first look
// of the timer, a millisecond on), then the dialog ends.
void FirstFrame(benchmark::State& state) {
    const bool gtk = state.range(0) != 0;
    if (!UseBackend(state, gtk)) return;
    for (auto _ : state) {
        Form form;
        // Looks every millisecond (a timer lets the loop idle, and GTK run).
        form.MapMessage(platform::WM_TIMER, [&](platform::WPARAM, platform::LPARAM) {
            bool painted = !gtk;
            for (const platform::ShownWindow& w : platform::GtkShownWindows())
                if (w.caption == kCaption && w.frames > 0) painted = true;
            if (painted) form.EndDialog(platform::IDOK);
            return 0;
        });
        benchmark::DoNotOptimize(form.DoModal());
    }
    platform::SetUiBackend(nullptr);
    platform::Headless().Clear();
}

class Receiver : public platform::Dialog {
  public:
    explicit Receiver(std::int64_t count) : Dialog(1, "Receiver"), count_(count) {
        MapMessage(kMessage, [this](platform::WPARAM, platform::LPARAM) -> platform::LRESULT {
            if (++received_ == count_) EndDialog(1);
            return 0;
        });
    }
    std::thread worker;

  protected:
    bool OnInitDialog() override {
        const platform::HWND hwnd = GetSafeHwnd();
        auto busy = std::make_shared<platform::BusyWorker>();
        const std::int64_t count = count_;
        worker = std::thread([hwnd, busy, count] {
            for (std::int64_t i = 0; i < count; ++i) platform::PostMessage(hwnd, kMessage, 0);
        });
        return true;
    }

  private:
    std::int64_t count_;
    std::int64_t received_ = 0;
};

void PostedMessage(benchmark::State& state) {
    const bool gtk = state.range(0) != 0;
    if (!UseBackend(state, gtk)) return;
    constexpr std::int64_t kCount = 20000;
    for (auto _ : state) {
        Receiver receiver(kCount);
        benchmark::DoNotOptimize(receiver.DoModal());
        receiver.worker.join();
    }
    state.SetItemsProcessed(state.iterations() * kCount);
    platform::SetUiBackend(nullptr);
    platform::Headless().Clear();
}

}  // namespace

BENCHMARK(FirstFrame)->ArgName("gtk")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(PostedMessage)->ArgName("gtk")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
