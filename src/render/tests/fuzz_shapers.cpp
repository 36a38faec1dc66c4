// libFuzzer target: the shaper set (simple, Arabic, Thai and fallback
// shapers) over random UTF-16 drawn mostly from Arabic letters, harakat and
// presentation forms, the Thai block, combining marks, controls and
// spaces, in logical and display order, reversed or not, with a random run
// inside the text and a case transform; and the Arabic and Thai shapers on
// their own over the same runs. Every cluster must move the cursor forward
// within the run and hold at most 12 units.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "fuzzinput.h"
#include "vornrender/arabicshaper.h"
#include "vornrender/shaper.h"
#include "vornrender/thaishaper.h"

using namespace VornRender;

namespace {

void Check(bool ok) {
  if (!ok) __builtin_trap();
}

char16_t Unit(TFuzzInput& in) {
  switch (in.Small(10)) {
    case 0: return char16_t(0x621 + in.Small(0x6D4 - 0x621));  // Arabic letters and marks
    case 1: return char16_t(0x64B + in.Small(11));              // harakat
    case 2: return in.Small(2) ? u'\u0644' : char16_t(u"\u0622\u0623\u0625\u0627"[in.Small(4)]);
    case 3: return char16_t(0xFE70 + in.Small(0x90));           // forms-B
    case 4: case 5: return char16_t(0xE00 + in.Small(0x80));    // Thai
    case 6: return char16_t(0x300 + in.Small(0x70));            // combining marks
    case 7: return char16_t(in.Small(0x21));                    // controls and the space
    case 8: {
      static const char16_t KOthers[] = {0xA0, 0x200C, 0x200D, 0x2028, 0x640, 0xD800, 0xDC00, 'a'};
      return KOthers[in.Small(8)];
    }
    default: return char16_t(in.Byte() << 8 | in.Byte());
  }
}

// One shaper alone over the run: answers whether it took the unit, and
// checks that a taken cluster ends within the run.
void ShapeAlone(MShaper& shaper, const TShapingRun& run) {
  const char16_t* cursor = run.runStart;
  while (cursor < run.runEnd) {
    TShapedCluster c, pending;
    c.count = pending.count = 0;
    const char16_t* before = cursor;
    if (!shaper.Shape(&cursor, run, &c)) {
      Check(cursor == before);
      ++cursor;
      continue;
    }
    shaper.FlushPending(&pending);
    Check(cursor > before && cursor <= run.runEnd);
    Check(c.count >= 1 && c.count <= TShapedCluster::KMaxUnits);
    Check(pending.count >= 0 && pending.count <= TShapedCluster::KMaxUnits);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static CShaperSet* set = [] {
    int32_t err = 0;
    return CShaperSet::New(&err, 0xFFFFFFFFu);
  }();
  TFuzzInput in(data, size);
  const int32_t reverse = in.Small(2);
  const uint8_t visual = uint8_t(in.Small(2));
  const int32_t caseTransform = in.Small(6) == 0 ? 1 + in.Small(4) : 0;
  const int32_t length = 1 + in.Small(200);
  std::vector<char16_t> text;
  while (int32_t(text.size()) < length) text.push_back(Unit(in));
  const int32_t from = in.Small(length), to = from + 1 + in.Small(length - from);
  const char16_t* p = text.data();
  const TShapingRun run{p, p + length, p + from, p + to, visual, {}, caseTransform, nullptr};

  if (set->Prepare(run, reverse) == 0) {
    int32_t consumed = 0, total = 0, clusters = 0;
    TShapedCluster c, pending;
    while (set->Next(&consumed, &c, &pending)) {
      Check(c.count <= TShapedCluster::KMaxUnits && pending.count <= TShapedCluster::KMaxUnits);
      Check(consumed >= 0);
      total += consumed;
      Check(++clusters <= 3 * length + 8);
    }
    // Without a case transform every unit of the run is consumed once.
    if (!caseTransform) Check(total == to - from);
  }
  set->Unbind();

  TShapingRun plain = run;
  plain.caseTransform = 0;
  TArabicShaper arabic;
  ShapeAlone(arabic, plain);
  TThaiShaper thai;
  ShapeAlone(thai, plain);
  return 0;
}
