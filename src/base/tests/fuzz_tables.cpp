// Fuzz target: the normalisation forms, the character fold and Nameprep
// over any code points, and collation over hostile tables. The first byte
// chooses the part.
//
// Normalisation: each form of a sequence of code points (valid ones, and
// now and then any 32-bit values) fits the count it reports, gives the same
// code points into a room too small as into a large one, and, for valid
// code points, is stable (the form of the form is the form; NFD of NFC is
// NFD). A fold is at most kMaxFoldLength code points; Nameprep answers one
// of its results.
//
// Tables: a language's built-in root and tailoring tables copied into
// blocks of their exact size, then changed by the input (bytes overwritten,
// the end cut off), or the input itself as a tailoring. Comparing and
// searching texts with them stays inside the tables and answers one of the
// results the collator names; a text equals itself; the comparison of two
// texts is antisymmetric.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "vornbase/collation.h"
#include "vornbase/normalise.h"
#include "vornbase/strings.h"

using namespace VornBase;

#define CHECK(c)            \
  do {                      \
    if (!(c)) std::abort(); \
  } while (0)

namespace {

std::vector<int32_t> Normalise(int32_t mode, const std::vector<int32_t>& codes) {
  int32_t count = 0;
  std::vector<int32_t> out(codes.size() * kMaxFoldLength + 4);
  CHECK(NormalizeText(mode, codes.data(), int32_t(codes.size()), out.data(), int32_t(out.size()), &count) == 0);
  CHECK(count >= 0 && size_t(count) <= out.size());
  out.resize(size_t(count));
  return out;
}

void Normalisation(const uint8_t* data, size_t size, bool anyValues) {
  std::vector<int32_t> codes;
  for (size_t i = 0; i + 3 <= size && codes.size() < 512; i += 3) {
    const uint32_t v = uint32_t(data[i]) | uint32_t(data[i + 1]) << 8 | uint32_t(data[i + 2]) << 16;
    // Mostly the BMP, where the tables are; a byte's top bit reaches beyond.
    codes.push_back(anyValues ? int32_t(v * 0x9E3779B1u) : int32_t(data[i + 2] & 0x80 ? v % 0x110000 : v & 0xFFFF));
  }
  const int32_t n = int32_t(codes.size());
  const uint8_t control = size ? data[0] : 0;
  for (int32_t mode : {kNfd, kNfc, kNfkd, kNfkc}) {
    const std::vector<int32_t> full = Normalise(mode, codes);
    // A room too small: the same start, the same full count.
    const int32_t room = int32_t(control % 8);
    std::vector<int32_t> small(size_t(room) + 1, -7);
    int32_t count = 0;
    CHECK(NormalizeText(mode, codes.data(), n, small.data(), room, &count) == 0);
    CHECK(size_t(count) == full.size());
    for (int32_t i = 0; i < room && size_t(i) < full.size(); ++i) CHECK(small[size_t(i)] == full[size_t(i)]);
    CHECK(small[size_t(room)] == -7);
    if (!anyValues) CHECK(Normalise(mode, full) == full);
    if (!anyValues && mode == kNfc) CHECK(Normalise(kNfd, full) == Normalise(kNfd, codes));
  }
  int32_t folded[kMaxFoldLength];
  for (int32_t i = 0; i < n && i < 64; ++i) {
    int32_t count = 0;
    FoldChar(codes[size_t(i)], int32_t(control) & 0x3F, folded, kMaxFoldLength, &count);
    CHECK(count >= 0 && count <= kMaxFoldLength);
    count = 0;
    DecomposeChar(codes[size_t(i)], folded, 2, &count, control & 0x40);
    CHECK(count >= 0 && count <= kMaxFoldLength);
  }
  std::vector<int32_t> prepared(size_t(n) * kMaxFoldLength + 4);
  int32_t count = 0;
  const int32_t r = NamePrep(control & 1, codes.data(), n, prepared.data(), int32_t(prepared.size()), &count);
  CHECK(r == 0 || r == kErrNamePrepProhibited || r == kErrNamePrepUnassigned || r == kErrNamePrepMixedDirection ||
        r == kErrNamePrepBadRightToLeft);
  if (r == 0) CHECK(count >= 0 && size_t(count) <= prepared.size());
}

// A block of exactly the table's size, so that a read past it is caught.
std::unique_ptr<uint8_t[]> Copy(const uint8_t* from, uint32_t size) {
  std::unique_ptr<uint8_t[]> p(new uint8_t[size ? size : 1]);
  if (size) std::memcpy(p.get(), from, size);
  return p;
}

void Tables(const uint8_t* data, size_t size) {
  if (size < 4) return;
  static const int32_t kLanguages[] = {0, 1, 2, 3, 6, 7, 8, 13, 14, 15, 17};
  const uint8_t control = data[0], edits = data[1];
  TCollationTables tables;
  if (GetCollationTables(kLanguages[data[2] % 11], &tables) != 0) return;
  data += 3;
  size -= 3;
  const bool onRoot = control & 2, inputTable = control & 4;
  // The input's own bytes as a tailoring, or edits of a built-in table.
  std::unique_ptr<uint8_t[]> root = Copy(tables.root, tables.rootSize);
  std::unique_ptr<uint8_t[]> tailoring;
  uint32_t tailoringSize = tables.tailoringSize;
  size_t used = 0;
  if (inputTable) {
    tailoringSize = uint32_t(size / 2);
    tailoring = Copy(data, tailoringSize);
    used = tailoringSize;
  } else {
    tailoring = Copy(tables.tailoring, tables.tailoringSize);
    uint8_t* target = onRoot || !tables.tailoring ? root.get() : tailoring.get();
    uint32_t& targetSize = onRoot || !tables.tailoring ? tables.rootSize : tailoringSize;
    for (int e = 0; e < edits % 16 && used + 4 <= size; ++e, used += 4) {
      const uint32_t at = (uint32_t(data[used]) | uint32_t(data[used + 1]) << 8 | uint32_t(data[used + 2]) << 16);
      // Mostly the header and the first records, where the offsets are.
      const uint32_t where = targetSize ? (e % 2 ? at % 64 : at) % targetSize : 0;
      if (targetSize) target[where] = data[used + 3];
    }
    // Cut its end off (a size of 0 would mean a built-in table, unchecked).
    if (control & 8 && targetSize > 1) targetSize -= 1 + (edits * 131u) % (targetSize - 1);
  }
  tables.root = root.get();
  tables.tailoring = (tables.tailoring || inputTable) && tailoringSize ? tailoring.get() : nullptr;
  tables.tailoringSize = tables.tailoring ? tailoringSize : 0;
  tables.flags |= uint32_t(control >> 5) | ((control & 0x10) ? kCollateUpperFirst : 0);

  // One unit more than the text, so that an empty text is never a null
  // pointer (the collator takes a null one for "no units given").
  const int32_t n = int32_t((size - used) / 2), half = n / 2;
  std::vector<char16_t> text(size_t(n) + 1);
  std::memcpy(text.data(), data + used, size_t(n) * 2);
  TCollator c(1 + control % 5, tables);
  int32_t err1 = 0, err2 = 0;
  const int32_t ab = c.CompareStrings(&err1, text.data(), half, text.data() + half, n - half);
  const int32_t ba = c.CompareStrings(&err2, text.data() + half, n - half, text.data(), half);
  CHECK(err1 == 0 || err1 == kErrCollationInvalidElement || err1 == 1);
  CHECK(err1 == err2);
  CHECK(ab >= -2 && ab <= 2);
  if (err1 == 0) CHECK(ab == -ba);
  int32_t err = 0;
  const int32_t self = c.CompareStrings(&err, text.data(), n, text.data(), n);
  if (err == 0) CHECK(self == 0);
  if (n > 4) {  // a piece of the text, inside it
    TCollationPosition start, end;
    const int32_t r = c.FindInStrings(&start, &end, text.data(), n, text.data() + n / 3, 1 + n % 4);
    CHECK(r == 0 || r == kErrCollationNoMatch || r == kErrCollationInvalidElement || r == 1);
    if (r == 0) CHECK(start.position >= 0 && start.position <= end.position && end.position <= n);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1 || size > 4096) return 0;
  switch (data[0] % 3) {
    case 0: Normalisation(data + 1, size - 1, false); break;
    case 1: Normalisation(data + 1, size - 1, true); break;
    default: Tables(data + 1, size - 1);
  }
  return 0;
}
