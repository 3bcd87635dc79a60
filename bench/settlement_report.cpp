// The settled batches report over a year of settled United States
// transactions (10,000, 50,000 and 100,000, three providers, a batch a day
// and provider, refunds and hand-settled lines among them): laid out and
// drawn to a PDF file, laid out and drawn as preview pages (100 dots an
// inch, every page), beside a plain walk of the same records through the
// settled-date index (reads and card-field deciphering only). The store
// grows from one size to the next, so each trio runs on the same records.
//
// Counters: `pages`; `peak_MiB`, the process's resident high-water mark
// during the run (reset before it through /proc/self/clear_refs), and
// `start_MiB`, what the process held resident when the run began (freed
// heap of earlier runs included), so the run's own peak is the difference.
//
//     bash tools/bench.sh --benchmark_filter=Settled
#include <benchmark/benchmark.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>

#include "QN_TEKRA/cards/SettlementReports.h"
#include "QN_TEKRA/data/SysDate.h"
#include "QN_TEKRA/records/cardkeys/CardDataKeys.h"
#include "QN_TEKRA/records/host/LoadSequence.h"
#include "QN_TEKRA/records/payments/VisanetTransLib.h"
#include "QN_TEKRA/records/schema/RegisteredFiles.h"
#include "QN_TEKRA/settings/PaymentSettings.h"
#include "bench/card_store.h"
#include "platform/drawing/cairodc.h"

namespace {

using namespace tekra;

const std::uint16_t kProviders[] = {100, 59999, 60001};
constexpr int kDays = 365;

double StatusMiB(const char* key) {
    std::ifstream status("/proc/self/status");
    const std::string prefix = std::string(key) + ":";
    for (std::string line; std::getline(status, line);)
        if (line.rfind(prefix, 0) == 0) return std::stod(line.substr(prefix.size())) / 1024.0;
    return 0;
}

// Resets the high-water mark; what is resident now.
double ResetPeak() {
    std::ofstream("/proc/self/clear_refs") << "5";
    return StatusMiB("VmRSS");
}

double PeakMiB() {
    return StatusMiB("VmHWM");
}

struct Session {
    BenchCardStore store{"tekra-bench-settlement-report"};
    std::uint16_t first = SYSDATE::FromParts(1, 1, 2025);

    // Spreads each size over the year: day by the record's number.
    bool Grow(std::uint32_t count) {
        return store.Grow(count, [this](BaseVISANETTRANS_LIB& record, std::uint32_t n) {
            const std::uint32_t day = n % kDays;
            record.Code = n % 7 == 0 ? "CR" : "54";
            record.PatientName = "HOLLOWAY, SAM";
            record.AuthCode = "OK1234";
            record.Identifier = "ID778899";
            record.Time.SetValue(93005);
            record.ProviderId.SetValue(kProviders[n % 3]);
            record.bAuthorized.SetValue(true);
            record.DateSettled.SetSerial(static_cast<std::uint16_t>(first + day));
            record.wBatchNum.SetValue(
                n % 50 == 0 ? 0 : static_cast<std::uint16_t>(1 + (day * 3 + n % 3) % 999));
        });
    }
    void Range(CPrintOldSettlement& report) const {
        report.FromDate.SetSerial(first);
        report.ToDate.SetSerial(static_cast<std::uint16_t>(first + kDays - 1));
    }
};

Session& TheSession() {
    static Session session;
    return session;
}

void BM_SettledReportPdf(benchmark::State& state) {
    Session& session = TheSession();
    if (!session.Grow(static_cast<std::uint32_t>(state.range(0)))) {
        state.SkipWithError("no session");
        return;
    }
    const std::string path = (session.store.Path() / "report.pdf").string();
    int pages = 0;
    const double start = ResetPeak();
    for (auto _ : state) {
        CPrintOldSettlement report;
        session.Range(report);
        platform::PdfDC dc(path);
        dc.StartDoc("bench");
        platform::PrintInfo info;
        report.PreparePrinting(info);
        report.BeginPrinting(dc, info);
        for (int page = 1; page <= report.PageCount(); ++page) {
            dc.StartPage();
            info.currentPage = page;
            report.PrintPage(dc, info);
            dc.EndPage();
        }
        dc.EndDoc();
        pages = dc.PagesDone();
    }
    state.counters["pages"] = pages;
    state.counters["peak_MiB"] = PeakMiB();
    state.counters["start_MiB"] = start;
    std::filesystem::remove(path);
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

void BM_SettledReportPreview(benchmark::State& state) {
    Session& session = TheSession();
    if (!session.Grow(static_cast<std::uint32_t>(state.range(0)))) {
        state.SkipWithError("no session");
        return;
    }
    const platform::DeviceCaps caps = platform::DeviceCaps::LetterPrinter();
    const double scale = 100.0 / caps.logPixelsX;
    const int width = static_cast<int>(caps.physicalWidth * scale + 0.5);
    const int height = static_cast<int>(caps.physicalHeight * scale + 0.5);
    int pages = 0;
    const double start = ResetPeak();
    for (auto _ : state) {
        CPrintOldSettlement report;
        session.Range(report);
        platform::PrintInfo info;
        report.PreparePrinting(info);
        for (int page = 1; page <= report.PageCount(); ++page) {
            platform::ImageDC dc(width, height, caps, scale);
            if (page == 1) report.BeginPrinting(dc, info);
            info.currentPage = page;
            report.PrintPage(dc, info);
            benchmark::DoNotOptimize(dc.GetPixel(1, 1));
        }
        pages = report.PageCount();
    }
    state.counters["pages"] = pages;
    state.counters["peak_MiB"] = PeakMiB();
    state.counters["start_MiB"] = start;
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

void BM_SettledPlainWalk(benchmark::State& state) {
    Session& session = TheSession();
    if (!session.Grow(static_cast<std::uint32_t>(state.range(0)))) {
        state.SkipWithError("no session");
        return;
    }
    DBFile& file = *HostDBFile(HostFile::CreditcardTransaction);
    const IndexDefinition& settled = *IndexNamed(file, "BY DATE-PROVIDER SETTLED");
    const double start = ResetPeak();
    for (auto _ : state) {
        BaseVISANETTRANS_LIB record(file);
        std::int64_t cents = 0;
        for (std::int32_t at = record.FindFirst(settled, nullptr, nullptr); at > 0;
             at = record.FindNext(settled, false, nullptr, nullptr))
            cents += record.AuthAmt.Cents();
        benchmark::DoNotOptimize(cents);
    }
    state.counters["peak_MiB"] = PeakMiB();
    state.counters["start_MiB"] = start;
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

// Interleaved, so that each trio sees the same store.
BENCHMARK(BM_SettledReportPdf)->Arg(10000)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_SettledReportPreview)->Arg(10000)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_SettledPlainWalk)->Arg(10000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SettledReportPdf)->Arg(50000)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_SettledReportPreview)->Arg(50000)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_SettledPlainWalk)->Arg(50000)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_SettledReportPdf)->Arg(100000)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_SettledReportPreview)->Arg(100000)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_SettledPlainWalk)->Arg(100000)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
