// Boundary queries at scattered positions: 10,000 Following and Preceding
// calls on texts of 64 KB and 1 MB, for each kind of boundary, beside ICU's
// break iterators on the same texts and positions. A query works on the
// text around its position, so its cost grows with the number of queries,
// not with the length of the text: the table at the end (bench/support)
// gives, per kind, the ratio to ICU on both texts and the engine's time on
// the 1 MB text against the 64 KB one (about 1).
#include <benchmark/benchmark.h>
#include <unicode/ubrk.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "vornbase/breaks.h"
#include "vornbase/strings.h"
#include "ratio.h"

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

}  // namespace

int main(int argc, char** argv) {
  ndk_bench::Table table("breaks");
  static const char* kNames[4] = {"grapheme", "word", "line", "sentence"};
  for (int kind = 0; kind < 4; ++kind) {
    const std::string k = "/kind:" + std::to_string(kind);
    table.row(std::string(kNames[kind]) + " queries, 64 KB", "Queries_Vorn" + k + "/1MB:0", "Queries_ICU" + k + "/1MB:0")
        .row(std::string(kNames[kind]) + " queries, 1 MB", "Queries_Vorn" + k + "/1MB:1", "Queries_ICU" + k + "/1MB:1")
        .row(std::string(kNames[kind]) + " queries, 1 MB against 64 KB", "Queries_Vorn" + k + "/1MB:1",
             "Queries_Vorn" + k + "/1MB:0", 0, "the engine's growth (about 1)");
  }
  return ndk_bench::runBenchmarks(&argc, argv, table);
}
