/*
 * Turns the runs that Google Benchmark reports into one median time per benchmark name and prints
 * them in pairs with their ratio. runBenchmarks hands the library a Reporter, which passes each
 * finished run to the table and prints the table once all are done. Rows hold only benchmark names
 * and meet the samples at printing, so they can be added before anything has run.
 */
#include "ratio.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

namespace ndk_bench {
namespace {

// A negative time is median's sign for "did not run" and becomes "-". Otherwise the size picks the
// unit: 1500 gives "1500.0 ns", 25000 gives "25.00 us".
std::string formatTime(double ns) {
  char buf[32];
  if (ns < 0) return "-";
  if (ns < 10)  // per pixel or per item: three places, so that 0.03 ns is not 0.0
    std::snprintf(buf, sizeof buf, "%.3f ns", ns);
  else if (ns < 1e4)
    std::snprintf(buf, sizeof buf, "%.1f ns", ns);
  else if (ns < 1e7)
    std::snprintf(buf, sizeof buf, "%.2f us", ns / 1e3);
  else
    std::snprintf(buf, sizeof buf, "%.2f ms", ns / 1e6);
  return buf;
}

}  // namespace

Table& Table::row(std::string name, std::string ours, std::string reference, double target,
                  std::string note) {
  rows_.push_back(Row{std::move(name), std::move(ours), std::move(reference), std::move(note), target});
  return *this;
}

void Table::record(const benchmark::BenchmarkReporter::Run& run) {
  // With repetitions the library also reports aggregates such as mean and median; counted as
  // samples, they would distort the median taken here.
  if (run.run_type != benchmark::BenchmarkReporter::Run::RT_Iteration || run.error_occurred) return;
  // Units per second: for a run in milliseconds it is 1000, so 2.5 becomes 2.5 x 1e9 / 1000 =
  // 2,500,000 ns.
  const double perSecond = benchmark::GetTimeUnitMultiplier(run.time_unit);
  double ns = run.GetAdjustedRealTime() * 1e9 / perSecond;
  // A benchmark that counts items gives the time per item (its rate is per
  // second of the time it reports: real time for real_time ones, else CPU).
  auto it = run.counters.find("items_per_second");
  if (it != run.counters.end() && it->second.value > 0) {
    const bool real = run.run_name.time_type == "real_time";
    const double iteration = (real ? run.GetAdjustedRealTime() : run.GetAdjustedCPUTime()) / perSecond;
    // Rate times seconds per iteration gives the items per iteration: 2e9 per second x 5 us =
    // 10,000, so 5000 ns become 0.5 ns per item.
    const double items = it->second.value * iteration;
    if (items > 0) ns /= items;
  }
  samples_[run.run_name.str()].push_back(ns);
}

double Table::median(const std::string& benchmark) const {
  auto it = samples_.find(benchmark);
  if (it == samples_.end() || it->second.empty()) return -1;
  std::vector<double> v = it->second;
  std::sort(v.begin(), v.end());
  const size_t n = v.size();
  // An even count takes the mean of the middle two: 4, 6, 8, 10 gives 7.
  return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

void Table::print() const {
  // Counts only "ours" samples, so a run filtered down to reference benchmarks prints no table.
  size_t reps = 0;
  for (const Row& r : rows_) {
    auto it = samples_.find(r.ours);
    if (it != samples_.end()) reps = std::max(reps, it->second.size());
  }
  if (reps == 0) return;  // nothing of the table ran (a filter)
  std::printf("\n%s: ratio = ours / reference, median real time of %zu run%s (below 1: ours is faster)\n",
              program_.c_str(), reps, reps == 1 ? " (use --benchmark_repetitions for more)" : "s");
  size_t width = 4;
  for (const Row& r : rows_) width = std::max(width, r.name.size());
  std::printf("%-*s %12s %12s %7s %8s\n", int(width), "row", "ours", "reference", "ratio", "target");
  FILE* out = nullptr;
  // Opened for appending, so several programs can collect in one file. If it can't be opened, the
  // table is still printed.
  if (const char* path = std::getenv("NDK_BENCH_TABLE"); path && *path) out = std::fopen(path, "a");
  for (const Row& r : rows_) {
    const double a = median(r.ours), b = median(r.reference);
    if (a < 0 && b < 0) continue;  // filtered out
    const bool both = a > 0 && b > 0;
    const double ratio = both ? a / b : 0;
    char ratioText[16] = "-", targetText[16] = "-";
    if (both) std::snprintf(ratioText, sizeof ratioText, "%.2f", ratio);
    if (r.target > 0) std::snprintf(targetText, sizeof targetText, "<= %.2f", r.target);
    // Compares the unrounded ratio, so 1.004 against a target of 1 prints as 1.00 and is still
    // marked.
    const bool over = both && r.target > 0 && ratio > r.target;
    std::printf("%-*s %12s %12s %7s %8s%s%s%s\n", int(width), r.name.c_str(), formatTime(a).c_str(),
                formatTime(b).c_str(), ratioText, r.target > 0 ? targetText : "",
                over ? " over" : "", r.note.empty() ? "" : "  ", r.note.c_str());
    if (out) {
      auto count = [&](const std::string& n) {
        auto it = samples_.find(n);
        return it == samples_.end() ? size_t(0) : it->second.size();
      };
      // Times go out as raw nanoseconds, with -1 for a side that did not run; the repetitions are
      // the smaller count of the two sides.
      std::fprintf(out, "%s\t%s\t%.6g\t%.6g\t%s\t%s\t%zu\t%s\n", program_.c_str(), r.name.c_str(), a, b,
                   ratioText, targetText,
                   std::min(count(r.ours), count(r.reference)), r.note.c_str());
    }
  }
  if (out) std::fclose(out);
}

void Reporter::ReportRuns(const std::vector<Run>& runs) {
  for (const Run& r : runs) table_.record(r);
  ConsoleReporter::ReportRuns(runs);
}

void Reporter::Finalize() {
  ConsoleReporter::Finalize();
  table_.print();
  if (after) after();
  std::fflush(stdout);
}

int runBenchmarks(int* argc, char** argv, Table& table, std::function<void()> after) {
  benchmark::Initialize(argc, argv);
  // Initialize has removed the flags it knows, so whatever is left is unknown. Returning here
  // means that nothing runs and `after` isn't called.
  if (benchmark::ReportUnrecognizedArguments(*argc, argv)) return 1;
  Reporter reporter(table);
  reporter.after = std::move(after);
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}

}  // namespace ndk_bench
