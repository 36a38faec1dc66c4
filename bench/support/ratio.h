// The ratio rule every benchmark program follows, and its one table.
//
// A program names the rows it compares: each row is a benchmark of this
// system ("ours") and one of the reference library on the same input, run
// in the same process. A row's time is the median, over the repetitions
// (--benchmark_repetitions), of the real time per iteration, or per item
// for benchmarks that count items; its ratio is ours / reference (below 1:
// this system is faster). After the run the
// table lists every row with both times, the ratio and the target beside
// it. Rows whose reference takes a slow general path say so in their name,
// and have a fair row beside them where the reference has a fast one.
//
// With NDK_BENCH_TABLE naming a file, the rows are also appended to it as
// tab-separated lines (program, row, ours ns, reference ns, ratio, target,
// repetitions), for scripts/bench-table.sh.
#pragma once

#include <benchmark/benchmark.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

namespace ndk_bench {

class Table {
 public:
  explicit Table(std::string program) : program_(std::move(program)) {}

  // A row: `ours` and `reference` are benchmark names as they are
  // registered (the base name the console shows, without "_median").
  // target: the ratio to stay at or below (0: none); note: a few words
  // beside the row.
  Table& row(std::string name, std::string ours, std::string reference, double target = 0,
             std::string note = {});

  // Records one run (the reporter calls it).
  void record(const benchmark::BenchmarkReporter::Run& run);
  // Prints the table (and appends to NDK_BENCH_TABLE).
  void print() const;
  // A row's median time in ns, or a negative value when it did not run.
  double median(const std::string& benchmark) const;

 private:
  struct Row {
    std::string name, ours, reference, note;
    double target;
  };
  std::string program_;
  std::vector<Row> rows_;
  std::map<std::string, std::vector<double>> samples_;  // ns per iteration
};

// The console reporter that feeds a table and prints it at the end.
class Reporter : public benchmark::ConsoleReporter {
 public:
  explicit Reporter(Table& table) : table_(table) {}
  void ReportRuns(const std::vector<Run>& runs) override;
  void Finalize() override;
  // Called after the table, for figures of the program's own (footprints).
  std::function<void()> after;

 private:
  Table& table_;
};

// Initialises Google Benchmark, runs the selected benchmarks with a
// Reporter over `table` and prints the table; 1 on unknown arguments.
int runBenchmarks(int* argc, char** argv, Table& table, std::function<void()> after = {});

}  // namespace ndk_bench
