// Boundary queries at scattered positions: 10,000 Following and Preceding
// calls on texts of 64 KB and 1 MB, for each kind of boundary, beside ICU's
// break iterators on the same texts and positions. A query works on the
// text around its position, so its cost grows with the number of queries,
// not with the length of the text: the table at the end gives, per kind,
// the time of the 1 MB run over the 64 KB run (about 1) and the ratio to
// ICU.
#include <benchmark/benchmark.h>
#include <unicode/ubrk.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "vornbase/breaks.h"
#include "vornbase/strings.h"

using namespace VornBase;

namespace {

constexpr int kQueries = 10000;

// Mixed-script paragraphs of about 1 KB each, to the given size in units.
const std::u16string& Text(size_t units) {
  static std::map<size_t, std::u16string> texts;
  std::u16string& t = texts[units];
  if (!t.empty()) return t;
  const std::u16string pieces[] = {
      u"The quick brown fox jumps over the lazy dog. It can't stop; 3.14 is pi! ",
      u"R\u00E9sum\u00E9s, na\u00EFve caf\u00E9s (co\u00F6perate) \u2014 e.g. this one. ",
      u"\u0393\u03B5\u03B9\u03AC \u03C3\u03BF\u03C5 \u03BA\u03CC\u03C3\u03BC\u03B5. ",
      u"\u041F\u0440\u0438\u0432\u0435\u0442, \u043C\u0438\u0440! ",
      u"\u65E5\u672C\u8A9E\u306E\u6587\u7AE0\u3067\u3059\u3002",
      u"\uD55C\uAD6D\uC5B4 \uBB38\uC7A5\uC785\uB2C8\uB2E4. "};
  size_t paragraph = 0;
  while (t.size() < units) {
    for (const auto& p : pieces) {
      t += p;
      paragraph += p.size();
    }
    if (paragraph > 1000) {
      t += u"\n";
      paragraph = 0;
    }
  }
  t.resize(units);
  return t;
}

// The same scattered positions for every run.
std::vector<int32_t> Positions(size_t units) {
  std::vector<int32_t> out;
  uint32_t seed = 12345;
  for (int i = 0; i < kQueries; ++i) {
    seed = seed * 1103515245u + 12345u;
    out.push_back(int32_t((uint64_t(seed >> 8) * units) >> 24));
  }
  return out;
}

size_t Units(const benchmark::State& state) { return state.range(1) == 0 ? 65536 : 1048576; }

void Queries_Vorn(benchmark::State& state) {
  const std::u16string& text = Text(Units(state));
  const std::vector<int32_t> positions = Positions(text.size());
  TTextIterator it(text.data(), int32_t(text.size()));
  TBreakIterator b(&it, int32_t(state.range(0)), nullptr, 0);
  for (auto _ : state) {
    int64_t sum = 0;
    for (size_t i = 0; i < positions.size(); ++i) {
      sum += i % 2 ? b.Following(positions[i]) : b.Preceding(positions[i]);
    }
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * kQueries);
}

void Queries_ICU(benchmark::State& state) {
  static const UBreakIteratorType kTypes[4] = {UBRK_CHARACTER, UBRK_WORD, UBRK_LINE, UBRK_SENTENCE};
  const std::u16string& text = Text(Units(state));
  const std::vector<int32_t> positions = Positions(text.size());
  UErrorCode status = U_ZERO_ERROR;
  UBreakIterator* b = ubrk_open(kTypes[state.range(0)], "", reinterpret_cast<const UChar*>(text.data()),
                                int32_t(text.size()), &status);
  if (U_FAILURE(status)) {
    state.SkipWithError("ICU has no break iterator");
    return;
  }
  for (auto _ : state) {
    int64_t sum = 0;
    for (size_t i = 0; i < positions.size(); ++i) {
      sum += i % 2 ? ubrk_following(b, positions[i]) : ubrk_preceding(b, positions[i]);
    }
    benchmark::DoNotOptimize(sum);
  }
  ubrk_close(b);
  state.SetItemsProcessed(int64_t(state.iterations()) * kQueries);
}

void Arguments(benchmark::internal::Benchmark* b) {
  b->ArgNames({"kind", "1MB"});
  for (int kind = 0; kind < 4; ++kind) {
    for (int large = 0; large < 2; ++large) b->Args({kind, large});
  }
}

BENCHMARK(Queries_Vorn)->Apply(Arguments);
BENCHMARK(Queries_ICU)->Apply(Arguments);

// Console output, then per kind: the 1 MB / 64 KB time of each side and the
// engine / ICU ratio at 1 MB.
class GrowthReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& r : runs) {
      if (r.run_type != Run::RT_Iteration || r.error_occurred) continue;
      const std::string name = r.run_name.function_name;
      const std::string& args = r.run_name.args;  // "kind:K/1MB:L"
      const int kind = args.size() > 5 ? args[5] - '0' : 0;
      const bool large = !args.empty() && args.back() == '1';
      times_[kind][name + (large ? " 1MB" : " 64KB")] = r.GetAdjustedRealTime();
    }
  }
  void Finalize() override {
    ConsoleReporter::Finalize();
    static const char* kNames[4] = {"grapheme", "word", "line", "sentence"};
    std::printf("\n%-10s %16s %16s %18s\n", "kind", "engine 1MB/64KB", "ICU 1MB/64KB", "engine/ICU at 1MB");
    for (auto& [kind, t] : times_) {
      auto ratio = [&](const std::string& a, const std::string& b) {
        return t.count(a) && t.count(b) && t[b] > 0 ? t[a] / t[b] : 0.0;
      };
      std::printf("%-10s %16.2f %16.2f %18.2f\n", kNames[kind & 3],
                  ratio("Queries_Vorn 1MB", "Queries_Vorn 64KB"), ratio("Queries_ICU 1MB", "Queries_ICU 64KB"),
                  ratio("Queries_Vorn 1MB", "Queries_ICU 1MB"));
    }
  }

 private:
  std::map<int, std::map<std::string, double>> times_;
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  GrowthReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}
