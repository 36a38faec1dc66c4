// The shaper set, the simple and fallback shapers, generic clusters, the
// Hebrew cluster routine, mark placement and cluster reversal.
#include <cstring>

#include "vornbase/normalise.h"
#include "vornbase/unicode.h"
#include "vornrender/errors.h"
#include "vornrender/shaper.h"

namespace VornRender {

namespace {

// Turns a run of UTF-16 text into clusters, each a base code with its marks, and works out where
// the marks go. Prepare binds a provider's shaper if there is one, then reverses the text and
// applies case mapping as the run asks. Next is called until it returns 0, and offers each
// position to the provider's shaper first and then to the set's own shapers in order. A cluster
// may come with a pending record that spells the same character as separate base and mark.
// PlaceClusterUnits later positions the units from their boxes and attachment kinds.
bool IsHighSurrogate(char16_t u) { return u >= 0xD800 && u <= 0xDBFF; }
bool IsLowSurrogate(char16_t u) { return u >= 0xDC00 && u <= 0xDFFF; }
// These marks all fit in one UTF-16 unit, so callers can test text unit by unit without decoding
// surrogates.
bool IsDiacritic(int32_t c) { return c >= 0x300 && c <= 0x36F; }

// Base and mark of the precomposed letters U+00C0-U+00DF (entry n is
// U+00C0 + n; U+00E0 + n is the lower-case letter, base + 0x20). A base of
// 0 marks letters without decomposition.
struct TLatinEntry {
  uint8_t base;
  // The combining mark that goes with base; it is 0 where base is 0.
  uint16_t mark;
};
// Entry 9, for example, is U+00C9: 'E' with 0x301. The same entry serves U+00E9, with 'e' found as
// 'E' + 0x20.
constexpr TLatinEntry KLatin1[32] = {
    {'A', 0x300}, {'A', 0x301}, {'A', 0x302}, {'A', 0x303}, {'A', 0x308}, {'A', 0x30A},
    {0, 0},       {'C', 0x327}, {'E', 0x300}, {'E', 0x301}, {'E', 0x302}, {'E', 0x308},
    {'I', 0x300}, {'I', 0x301}, {'I', 0x302}, {'I', 0x308}, {0, 0},       {'N', 0x303},
    {'O', 0x300}, {'O', 0x301}, {'O', 0x302}, {'O', 0x303}, {'O', 0x308}, {0, 0},
    {0, 0},       {'U', 0x300}, {'U', 0x301}, {'U', 0x302}, {'U', 0x308}, {'Y', 0x301},
    {0, 0},       {0, 0},
};

// A decomposed pair in the pending record, with "i" as the dotless i so
// that the mark does not sit on a dot.
void SetPendingPair(TShapedCluster* pending, int32_t base, int32_t mark, bool dotless) {
  pending->count = 0;
  // With dotless set, U+00ED becomes 0x131 followed by 0x301.
  pending->Append(base == 'i' && dotless ? 0x131 : base);
  pending->Append(mark, DiacriticAttachment(mark));
}

}  // namespace

// ---- clusters ----

int32_t TShapedCluster::Append(int32_t code, int32_t kind, int32_t x, int32_t y, int32_t unit) {
  // A full cluster is left unchanged and 0 is returned, so a caller that must not lose a mark has
  // to check the count first.
  if (count >= KMaxUnits) return 0;
  codes[count] = code;
  placements[count] = {kind, x, y, unit};
  ++count;
  return 1;
}

// Gives the attachment kind that AttachMark will act on. The ranges do not overlap, so their order
// is free. U+0327 gives 11, centred and touching the bottom; U+0301 is in no range and gets 2,
// centred above with a gap.
int32_t DiacriticAttachment(int32_t c) {
  struct TRange {
    uint16_t first, last;
    uint8_t kind;
  };
  static constexpr TRange kRanges[] = {
      {0x340, 0x340, 1},  {0x315, 0x315, 3},  {0x341, 0x341, 3},  {0x358, 0x358, 3},
      {0x35D, 0x35E, 3},  {0x360, 0x361, 3},  {0x30A, 0x30A, 5},  {0x31B, 0x31B, 6},
      {0x316, 0x319, 8},  {0x31C, 0x320, 8},  {0x323, 0x326, 8},  {0x329, 0x331, 8},
      {0x333, 0x333, 8},  {0x339, 0x33C, 8},  {0x345, 0x345, 8},  {0x347, 0x349, 8},
      {0x34D, 0x34E, 8},  {0x353, 0x356, 8},  {0x359, 0x35A, 8},  {0x35C, 0x35C, 9},
      {0x35F, 0x35F, 9},  {0x362, 0x362, 9},  {0x327, 0x328, 11}, {0x321, 0x322, 12},
      {0x334, 0x338, 13}, {0x34F, 0x34F, 13}, {0x332, 0x332, 14},
  };
  for (const TRange& r : kRanges)
    if (c >= r.first && c <= r.last) return r.kind;
  return 2;
}

int32_t ShapeGenericCluster(const char16_t** cursor, const TShapingRun& run,
                            TShapedCluster* cluster, TShapedCluster* pending) {
  int32_t c;
  // A unit that cannot be decoded, such as a lone surrogate, is taken as it stands. The cursor
  // still moves by one, so the caller's loop cannot stall. The cursor must be inside the run on
  // entry.
  if (VornBase::DecodeUtf16(cursor, run.runEnd, &c)) {
    c = **cursor;
    ++*cursor;
  }
  cluster->count = 0;
  cluster->Append(c);
  // Marks beyond KMaxUnits are not dropped: the cursor stops in front of them, and they begin the
  // next cluster.
  while (*cursor < run.runEnd && cluster->count < TShapedCluster::KMaxUnits &&
         IsDiacritic(**cursor)) {
    const int32_t m = **cursor;
    cluster->Append(m, DiacriticAttachment(m));
    ++*cursor;
  }
  // A caller without a pending record, such as the fallback shaper, gets the text as written, with
  // no composing.
  if (!pending) return 1;
  pending->count = 0;
  // Base plus one mark: the cluster is changed to the single composed letter, and the pair is kept
  // in pending. For 'e' and 0x301, entry 9 matches in lower case, so the cluster holds 0xE9 and
  // pending holds 'e', 0x301.
  if (cluster->count == 2) {
    const int32_t b = cluster->codes[0], m = cluster->codes[1];
    for (int32_t n = 0; n < 32; ++n) {
      const TLatinEntry& e = KLatin1[n];
      if (!e.base || e.mark != m) continue;
      int32_t composite = 0;
      if (b == e.base)
        composite = 0xC0 + n;
      else if (b == e.base + 0x20)
        composite = 0xE0 + n;
      // The mark fits but the base does not. Several entries share a mark, so the search goes on.
      if (!composite) continue;
      *pending = *cluster;
      if (pending->codes[0] == 'i') pending->codes[0] = 0x131;
      cluster->count = 0;
      cluster->Append(composite);
      return 1;
    }
    // The table covers a limited set of letters; other pairs with a base up to 'z' go to the
    // general composition data. Both codes must be consumed, or the result would not stand for the
    // whole cluster.
    if (b <= 'z') {
      int32_t composite = 0, consumed = 0;
      const int32_t codes[2] = {b, m};
      if (VornBase::ComposePair(&composite, codes, 2, &consumed) && consumed == 2) {
        *pending = *cluster;
        // U+012F keeps its ordinary i, because its mark hangs below the letter and does not
        // collide with the dot.
        if (pending->codes[0] == 'i' && composite != 0x12F) pending->codes[0] = 0x131;
        cluster->count = 0;
        cluster->Append(composite);
      }
    }
    return 1;
  }
  // A base with two or more marks stays decomposed, and pending stays empty.
  if (cluster->count != 1) return 1;
  if (c >= 0xC0 && c <= 0xFD) {
    const bool upper = c < 0xE0;
    // Upper and lower case share the table, so U+00ED uses entry 13, as U+00CD does. Letters with
    // a base of 0 leave pending empty.
    const TLatinEntry& e = KLatin1[upper ? c - 0xC0 : c - 0xE0];
    if (e.base) SetPendingPair(pending, upper ? e.base : e.base + 0x20, e.mark, true);
  } else if (c >= 0xFE && c <= 0x17E) {
    // Letters from U+00FE to U+017E are split by the general data. U+00FF belongs here because its
    // table slot is that of U+00DF, which has no parts.
    int32_t parts[TShapedCluster::KMaxUnits];
    int32_t count = 0;
    VornBase::DecomposeChar(c, parts, TShapedCluster::KMaxUnits, &count, false);
    // The reported count is held to the size of parts, so the loop cannot read beyond the array.
    if (count > TShapedCluster::KMaxUnits) count = TShapedCluster::KMaxUnits;
    if (count > 1) {
      for (int32_t i = 0; i < count; ++i) {
        int32_t code = parts[i];
        if (i == 0 && code == 'i' && c != 0x12F) code = 0x131;
        pending->Append(code, i == 0 ? 0 : DiacriticAttachment(code));
      }
    }
  }
  return 1;
}

// ---- the simple and fallback shapers ----

int32_t TSimpleShaper::Shape(const char16_t** cursor, const TShapingRun& run,
                             TShapedCluster* cluster) {
  // Cleared before the early returns below, so FlushPending cannot deliver a pair left over from
  // an earlier cluster.
  iPending.count = 0;
  const char16_t c = **cursor;
  // Units from 0x3100 to 0x9FFF each form a cluster of their own, and no marks are gathered after
  // them.
  if (c >= 0x3100 && c <= 0x9FFF) {
    cluster->count = 0;
    cluster->Append(c);
    ++*cursor;
    return 1;
  }
  // Two ranges go on to the generic routine: up to 0x2DD, and 0x370 to 0x58F. Kana from 0x3040 to
  // 0x30FF are handled here. Anything else is refused with 0, so that the next shaper in the set
  // can have it.
  if (c > 0x2DD && !(c >= 0x370 && c <= 0x58F)) {
    if (c < 0x3040 || c > 0x30FF) return 0;
    cluster->count = 0;
    cluster->Append(c);
    ++*cursor;
    // The voicing mark is looked for up to textEnd, which may lie beyond the run; Next then cuts
    // the cursor back to runEnd.
    if (*cursor < run.textEnd && (**cursor == 0x3099 || **cursor == 0x309A)) {
      const int32_t codes[2] = {c, **cursor};
      int32_t composite = 0, consumed = 0;
      // U+304B followed by U+3099 gives U+304C in the cluster and the two codes in pending. If no
      // composed form exists, the mark is not consumed and is left for the next cluster.
      if (VornBase::ComposePair(&composite, codes, 2, &consumed) && consumed == 2) {
        iPending.count = 0;
        iPending.Append(codes[0]);
        iPending.Append(codes[1]);
        cluster->codes[0] = composite;
        ++*cursor;
      }
    }
    return 1;
  }
  return ShapeGenericCluster(cursor, run, cluster, &iPending);
}

void TSimpleShaper::FlushPending(TShapedCluster* pending) {
  // Copies only when there is something to give, so the caller's record, which Next has already
  // emptied, otherwise stays empty.
  if (iPending.count) *pending = iPending;
}

int32_t TFallbackShaper::Shape(const char16_t** cursor, const TShapingRun& run,
                               TShapedCluster* cluster) {
  // The generic routine returns 1 on each of its paths, so this shaper accepts whatever the others
  // refused.
  return ShapeGenericCluster(cursor, run, cluster, nullptr);
}

// ---- the Hebrew cluster routine ----

namespace {

// Letters can carry points, in-word marks do not end a word, and break marks do. Only KHebrewOther
// makes the cluster routine refuse a character.
enum THebrewClass : uint8_t { KHebrewOther = 0, KHebrewLetter, KHebrewPoint, KHebrewInWord, KHebrewBreak };

THebrewClass HebrewClass(int32_t c) {
  if (c >= 0x5D0 && c <= 0x5EA) return KHebrewLetter;
  if (c >= 0x5F0 && c <= 0x5F2) return KHebrewLetter;  // ligatures of yod and vav
  if (c >= 0xFB1D && c <= 0xFB4F) return KHebrewLetter;
  if (c >= 0x591 && c <= 0x5C7) {
    // These four lie inside the range of points but stand alone, so they must be picked out before
    // the rest are called points.
    if (c == 0x5BE || c == 0x5C0 || c == 0x5C3 || c == 0x5C6) return KHebrewBreak;
    return KHebrewPoint;
  }
  if (c == 0x5F3 || c == 0x5F4) return KHebrewInWord;  // geresh, gershayim
  // Ordinary quotes and the apostrophe often replace gershayim and geresh, so they count as part
  // of the word.
  if (c == 0x22 || c == 0x27 || c == 0x2019) return KHebrewInWord;
  if (c == 0xB7 || c == 0x2027) return KHebrewBreak;
  return KHebrewOther;
}

// Where a point sits: above (2), above at the left (1), above at the right
// (3), below (8), centred in the letter (13).
int32_t HebrewPointAttachment(int32_t c) {
  // The switch must come before the ranges below. U+05B9, for instance, lies within 0x5B0 to 0x5BB
  // and would be placed below the letter if the range were tested first.
  switch (c) {
    case 0x5B9: case 0x5BA: case 0x5C2: return 1;
    case 0x5C1: return 3;
    case 0x5BC: return 13;
    case 0x5BF: case 0x5C4: return 2;
    case 0x591: case 0x596: case 0x59A: case 0x59B: case 0x5AA: case 0x5AD: case 0x5BD:
    case 0x5C5: case 0x5C7:
      return 8;
    default:
      break;
  }
  if (c >= 0x5A2 && c <= 0x5A7) return 8;
  if (c >= 0x5B0 && c <= 0x5BB) return 8;
  return 2;
}

// In Unicode the final form of each of these five letters is the code just before it, such as
// 0x5DA for 0x5DB; the cluster routine relies on this when it subtracts 1.
bool HasFinalForm(int32_t c) {
  return c == 0x5DB || c == 0x5DE || c == 0x5E0 || c == 0x5E4 || c == 0x5E6;
}

}  // namespace

// Returns 0 for a character that is not its own, or at the end of the run, leaving both cursor and
// cluster untouched. Otherwise it takes one character, gives a letter its points, and chooses the
// final form at the end of a word.
int32_t ShapeHebrewCluster(const char16_t** cursor, const TShapingRun& run,
                           TShapedCluster* cluster) {
  const char16_t* p = *cursor;
  if (p >= run.runEnd) return 0;
  const int32_t c = *p;
  const THebrewClass cls = HebrewClass(c);
  if (cls == KHebrewOther) return 0;
  cluster->count = 0;
  int32_t base = c;
  ++p;
  if (cls == KHebrewLetter && HasFinalForm(c)) {
    // The end of a word: no letter follows (points and in-word
    // punctuation skipped).
    const char16_t* q = p;
    // Looks ahead to textEnd rather than runEnd, so a run that stops in the middle of a word does
    // not produce a final form there.
    while (q < run.textEnd && (HebrewClass(*q) == KHebrewPoint || HebrewClass(*q) == KHebrewInWord))
      ++q;
    bool wordEnd = q >= run.textEnd || HebrewClass(*q) != KHebrewLetter;
    if (wordEnd) {
      // An abbreviation: a gershayim-like quote right after a letter.
      for (const char16_t* b = *cursor; b > run.textStart;) {
        --b;
        const THebrewClass k = HebrewClass(*b);
        if (k != KHebrewLetter && k != KHebrewPoint && k != KHebrewInWord) break;
        // A straight quote directly after a letter marks the word as an abbreviation, whose last
        // letter keeps its normal form. The walk back stops at the first character that cannot
        // belong to the word.
        if (*b == 0x22 && b > run.textStart && HebrewClass(b[-1]) == KHebrewLetter) {
          wordEnd = false;
          break;
        }
      }
    }
    if (wordEnd) base = c - 1;
  }
  cluster->Append(base);
  // Points are gathered only behind a letter; in-word and break marks form clusters of one unit.
  // Points that do not fit remain for the next call.
  if (cls == KHebrewLetter) {
    while (p < run.runEnd && cluster->count < TShapedCluster::KMaxUnits &&
           HebrewClass(*p) == KHebrewPoint) {
      cluster->Append(*p, HebrewPointAttachment(*p));
      ++p;
    }
  }
  *cursor = p;
  return 1;
}

// ---- mark placement ----

void PlacementOffset(const TPlacement& placement, VornBase::TFixed pixelSize, VornBase::TFixed* x,
                     VornBase::TFixed* y) {
  if (placement.x == 0 && placement.y == 0) {
    *x = *y = 0;
    return;
  }
  // The unit selects the scale. With unit 0, an x of 1024 at 12 pixels gives 1024 x 384 = 393216,
  // which is 6 pixels in 16.16, half the size. With other units each step is 1/64 pixel, so 64
  // gives exactly one pixel.
  if (placement.unit == 0) {
    // 1/2048 of the pixel size: offset x size x 32 in 16.16 (size whole
    // pixels).
    const int64_t s = int64_t(VornBase::FixedToIntRound(pixelSize)) * 32;
    *x = VornBase::Saturate(int64_t(placement.x) * s);
    *y = VornBase::Saturate(int64_t(placement.y) * s);
  } else {
    *x = VornBase::Saturate(int64_t(placement.x) * 1024);
    *y = VornBase::Saturate(int64_t(placement.y) * 1024);
  }
}

// Works out how far a mark must move to sit against the group's box, and then grows the group so
// that the next mark stacks beyond this one. Y grows downwards, so "above" means smaller values.
void AttachMark(VornBase::TPoint* move, VornBase::TRect* group, const VornBase::TRect& mark,
                const TPlacement& placement, VornBase::TFixed pixelSize,
                const VornBase::TFontMetrics& metrics, int32_t penY) {
  const int32_t w = mark.Width(), h = mark.Height();
  const int32_t size = VornBase::FixedToIntRound(pixelSize);
  // The gap is a tenth of the pixel size, rounded, but at least one pixel: 12 gives 1 and 16 gives
  // 2. Without the minimum, marks at small sizes would touch the letter.
  int32_t g = (size + 5) / 10;
  if (g < 1) g = 1;
  VornBase::TRect base = *group;
  // A base with no ink, such as a space, has no box to attach to. One is made from the font
  // metrics around the pen line, with the mark's own left and right edges.
  if (base.IsEmpty())
    base = VornBase::TRect(mark.iLeft, penY - metrics.iMetric[1], mark.iRight,
                           penY + metrics.iMetric[3]);
  const int32_t left = base.iLeft;
  const int32_t centred = base.iLeft + (base.Width() - w) / 2;
  const int32_t right = base.iRight - w;
  int32_t x, y;
  // The mask removes flags such as KPlacementWidens that share the field. Kinds 1 to 3 sit above
  // with a gap, 4 to 6 touch the top, 7 to 9 sit below with a gap and 10 to 12 touch the bottom.
  // In each trio the order is left, centred, right. Kind 2 and unknown kinds take the default.
  switch (placement.kind & KPlacementKindMask) {
    case 1: x = left; y = base.iTop - h - g; break;
    case 3: x = right; y = base.iTop - h - g; break;
    case 4: x = left; y = base.iTop - h; break;
    case 5: x = centred; y = base.iTop - h; break;
    case 6: x = right; y = base.iTop - h; break;
    case 7: x = left; y = base.iBottom + g; break;
    case 8: x = centred; y = base.iBottom + g; break;
    case 9: x = right; y = base.iBottom + g; break;
    case 10: x = left; y = base.iBottom; break;
    case 11: x = centred; y = base.iBottom; break;
    case 12: x = right; y = base.iBottom; break;
    case 13: x = centred; y = base.iTop + (base.Height() - h) / 2; break;
    case 14: x = centred; y = penY + metrics.iMetric[5]; break;
    case 15: x = centred; y = penY + metrics.iMetric[3] - h; break;
    default: x = centred; y = base.iTop - h - g; break;
  }
  VornBase::TFixed ox, oy;
  PlacementOffset(placement, pixelSize, &ox, &oy);
  // The result is a distance to move, not a position. If the mark's box starts at -9 and should
  // start at 5, iY becomes 14 before the extra offset is added.
  move->iX = x - mark.iLeft + VornBase::FixedToIntRound(ox);
  move->iY = y - mark.iTop + VornBase::FixedToIntRound(oy);
  // Only the top and bottom grow. The sides stay those of the base, so a wide mark does not pull
  // the next one off centre.
  if (!mark.IsEmpty()) {
    const int32_t top = mark.iTop + move->iY, bottom = mark.iBottom + move->iY;
    if (group->IsEmpty()) {
      *group = VornBase::TRect(base.iLeft, top, base.iRight, bottom);
    } else {
      if (top < group->iTop) group->iTop = top;
      if (bottom > group->iBottom) group->iBottom = bottom;
    }
  }
}

// Units come in with their boxes and advances and leave with x and y set. A unit of kind 0 starts
// a group, and the marks after it are attached to that group. The cluster's box is the union of
// its groups.
void PlaceClusterUnits(const TShapedCluster& cluster, TPlacedUnit* units, VornBase::TFixed pixelSize,
                       const VornBase::TFontMetrics& metrics, VornBase::TRect* clusterBox,
                       VornBase::TFixed* clusterAdvance) {
  clusterBox->Clear();
  // pen is where the current group starts. largest remembers the furthest point reached, so a
  // negative advance cannot shrink the cluster, and the total is never below 0.
  VornBase::TFixed pen = 0, largest = 0, groupAdvance = 0;
  VornBase::TRect group;
  int32_t groupStart = 0;
  auto closeGroup = [&]() {
    if (!group.IsEmpty()) {
      // An empty box is replaced, not joined, so the cleared rectangle's own coordinates do not
      // enter the union.
      if (clusterBox->IsEmpty())
        *clusterBox = group;
      else
        clusterBox->Union(group);
    }
  };
  for (int32_t i = 0; i < cluster.count; ++i) {
    TPlacedUnit& u = units[i];
    const TPlacement& p = cluster.placements[i];
    // The first unit is treated as a base even if it is a mark, because there is no group yet to
    // attach it to.
    if ((p.kind & KPlacementKindMask) == 0 || i == 0) {
      if (i > 0) {
        closeGroup();
        // The pen moves on only when the next base arrives, since marks may still have widened the
        // group's advance.
        pen = VornBase::WrapAdd(pen, groupAdvance);
        if (pen > largest) largest = pen;
      }
      VornBase::TFixed ox, oy;
      PlacementOffset(p, pixelSize, &ox, &oy);
      u.x = VornBase::WrapAdd(pen, ox);
      u.y = oy;
      const int32_t dx = VornBase::FixedToIntRound(u.x), dy = VornBase::FixedToIntRound(u.y);
      group = u.box;
      if (!group.IsEmpty())
        group = VornBase::TRect(group.iLeft + dx, group.iTop + dy, group.iRight + dx,
                                group.iBottom + dy);
      groupAdvance = u.advance;
      groupStart = i;
      continue;
    }
    // A mark against the group of the last base.
    const int32_t penX = VornBase::FixedToIntRound(pen);
    // The group is held in cluster coordinates, while AttachMark works from the group's own
    // origin, so the pen is taken off here and added back after the move.
    VornBase::TRect local = group;
    if (!local.IsEmpty())
      local = VornBase::TRect(local.iLeft - penX, local.iTop, local.iRight - penX, local.iBottom);
    const int32_t oldLeft = local.IsEmpty() ? 0 : local.iLeft;
    VornBase::TPoint move;
    AttachMark(&move, &local, u.box, p, pixelSize, metrics, 0);
    u.x = VornBase::WrapAdd(pen, VornBase::IntToFixed(move.iX));
    u.y = VornBase::IntToFixed(move.iY);
    const int32_t markLeft = u.box.iLeft + move.iX;
    if (!u.box.IsEmpty() && !group.IsEmpty() && markLeft < oldLeft) {
      // The mark reaches left of the group: the whole group moves right.
      const int32_t shift = oldLeft - markLeft;
      // If the group starts at 0 and the mark would start at -3, each unit from groupStart to this
      // mark moves right by 3. Moving them together keeps the mark in its place on the letter.
      for (int32_t k = groupStart; k <= i; ++k) units[k].x = VornBase::WrapAdd(units[k].x, VornBase::IntToFixed(shift));
      local.iLeft += shift;
      local.iRight += shift;
    }
    if (!local.IsEmpty())
      group = VornBase::TRect(local.iLeft + penX, local.iTop, local.iRight + penX, local.iBottom);
    if (p.kind & KPlacementWidens) {
      // Only marks flagged to widen affect the advance, which then extends to the mark's right
      // edge. Other marks may overhang the next cluster.
      const VornBase::TFixed reach =
          VornBase::WrapSub(VornBase::WrapAdd(u.x, VornBase::IntToFixed(u.box.iRight)), pen);
      if (reach > groupAdvance) groupAdvance = reach;
    }
  }
  closeGroup();
  // No further base follows to move the pen over the last group, so its advance is added here.
  pen = VornBase::WrapAdd(pen, groupAdvance);
  if (pen > largest) largest = pen;
  *clusterAdvance = largest;
}

// ---- reversal ----

int32_t ReverseClusters(const char16_t* start, const char16_t* end, char16_t** buffer,
                        int32_t* capacity, const char16_t** position1,
                        const char16_t** position2) {
  const int32_t n = int32_t(end - start);
  // The old contents are dropped, not copied, so the source text must not lie in *buffer. Reverse
  // passes a fresh pointer for that reason.
  if (*capacity < n || !*buffer) {
    char16_t* grown = VornBase::NewArray<char16_t>(uint32_t(n < 16 ? 16 : n));
    if (!grown) return KErrNoMemory;
    VornBase::DeleteArray(*buffer);
    *buffer = grown;
    *capacity = n < 16 ? 16 : n;
  }
  // Source is read forwards while output is filled from the end. "a", "b" with a mark, "c" comes
  // out as "c", "b" with its mark, "a".
  char16_t* out = *buffer + n;
  const char16_t* p = start;
  while (p < end) {
    // A cluster: a code point and the units of nonzero combining class
    // after it.
    const char16_t* q = p;
    // Joins a surrogate pair into one code point, so the two halves are not swapped by the
    // reversal. An unpaired surrogate passes through as one unit.
    auto next = [&](const char16_t* at, int32_t* code) {
      int32_t c = *at++;
      if (IsHighSurrogate(char16_t(c)) && at < end && IsLowSurrogate(*at))
        c = 0x10000 + ((c - 0xD800) << 10) + (*at++ - 0xDC00);
      *code = c;
      return at;
    };
    int32_t code;
    q = next(q, &code);
    while (q < end) {
      int32_t m;
      const char16_t* r = next(q, &m);
      if (VornBase::GetCombiningClass(m) == 0) break;
      q = r;
    }
    // The cluster keeps its own order at its new place.
    out -= q - p;
    char16_t* w = out;
    bool firstUnit = true;
    for (const char16_t* s = p; s < q;) {
      int32_t c;
      s = next(s, &c);
      // A cluster that opens with a combining mark has no base to sit on, so the mark's spacing
      // form is used where there is one.
      if (firstUnit && c >= 0x300 && VornBase::GetCombiningClass(c) != 0) {
        const int32_t spacing = VornBase::GetSpacingForm(c);
        if (spacing > 0 && (spacing >= 0x10000) == (c >= 0x10000)) c = spacing;
      }
      firstUnit = false;
      const int32_t mirrored = VornBase::GetMirrorChar(c);
      // Brackets and similar signs are swapped for their mirror image. The space set aside is
      // exactly the source length, so a replacement is taken only if it needs as many UTF-16 units
      // as the original.
      if ((mirrored >= 0x10000) == (c >= 0x10000)) c = mirrored;
      if (c >= 0x10000) {
        *w++ = char16_t(0xD800 + ((c - 0x10000) >> 10));
        *w++ = char16_t(0xDC00 + ((c - 0x10000) & 0x3FF));
      } else {
        *w++ = char16_t(c);
      }
    }
    p = q;
  }
  // A range [position1, position2) of the span lands at [n - p2, n - p1).
  if (position1 && position2) {
    // Positions outside the text are held to 0 and n, so the results stay inside the buffer.
    auto offset = [&](const char16_t* q) {
      const int32_t o = int32_t(q - start);
      return o < 0 ? 0 : o > n ? n : o;
    };
    // The ends change places as well as sides: with n = 10, the range from 2 to 5 lands at 5 to 8.
    const int32_t a = offset(*position1), b = offset(*position2);
    *position1 = *buffer + (n - b);
    *position2 = *buffer + (n - a);
  }
  return 0;
}

// ---- the set ----

CShaperSet::CShaperSet() { iShapers.Init(sizeof(MShaper*), 4); }

// The provider's shaper goes back to its provider first; the set's own shapers are owned and
// deleted here.
CShaperSet::~CShaperSet() {
  Unbind();
  VornBase::DeleteArray(iBuffer);
  VornBase::DeleteArray(iSourceMap);
  for (int32_t i = 0; i < iShapers.iCount; ++i) delete iShapers.Item<MShaper*>(i);
  iShapers.Reset();
}

// Adds shapers in the order in which Next will ask them. A bit in scripts that matches none of the
// tests adds nothing, but the fallback is added in any case.
CShaperSet* CShaperSet::New(int32_t* err, uint32_t scripts) {
  *err = 0;
  CShaperSet* set = new CShaperSet;
  if (!set) {
    *err = KErrNoMemory;
    return nullptr;
  }
  auto add = [&](MShaper* s) {
    // Add takes ownership only on success, so a refused shaper is deleted here; for null the
    // delete does nothing.
    if (!s || set->Add(s)) {
      delete s;
      return false;
    }
    return true;
  };
  bool ok = true;
  if (scripts & 0x4000000Fu) ok = add(new TSimpleShaper);
  if (ok && (scripts & 0x20u)) {
    MShaper* arabic = NewArabicShaper(err);
    // Null with no error means the shaper is not available, and the set is built without it. Only
    // a reported error makes New fail.
    if (arabic) ok = add(arabic);
    else if (*err) ok = false;
  }
  if (ok && (scripts & 0x40000u)) {
    MShaper* thai = NewThaiShaper(err);
    if (thai) ok = add(thai);
    else if (*err) ok = false;
  }
  // Must stay last: the fallback accepts any character, so a shaper placed after it would never be
  // asked.
  if (ok) ok = add(new TFallbackShaper);
  if (!ok) {
    // The destructor also deletes the shapers added so far, so nothing else needs undoing.
    delete set;
    if (!*err) *err = KErrNoMemory;
    return nullptr;
  }
  return set;
}

int32_t CShaperSet::Add(MShaper* shaper) {
  if (!shaper) return KErrNoMemory;
  return iShapers.Append(&shaper) ? KErrNoMemory : 0;
}

// The shaper belongs to the provider that created it and is released there, not deleted. Both
// pointers are cleared, so a second call does nothing.
void CShaperSet::Unbind() {
  if (iProviderShaper && iProvider) iProvider->ReleaseShaper(iProviderShaper);
  iProviderShaper = nullptr;
  iProvider = nullptr;
}

int32_t CShaperSet::Reserve(int32_t units) {
  // A buffer that is large enough is kept with its contents; growing replaces it, and the old text
  // is lost.
  if (iBuffer && iCapacity >= units) return 0;
  char16_t* grown = VornBase::NewArray<char16_t>(uint32_t(units < 16 ? 16 : units));
  if (!grown) return KErrNoMemory;
  VornBase::DeleteArray(iBuffer);
  iBuffer = grown;
  iCapacity = units < 16 ? 16 : units;
  return 0;
}

// Converts a distance in the working text into units of the text before case mapping. If one unit
// became two, the map reads 0, 0, 1, and stepping over both counts as 1.
int32_t CShaperSet::SourceUnits(const char16_t* from, const char16_t* to) const {
  if (!iSourceMap) return int32_t(to - from);
  return iSourceMap[to - iRun.textStart] - iSourceMap[from - iRun.textStart];
}

// Readies the set for one run. Whatever an earlier run left bound or mapped is released first.
// Text pointers in the run must remain valid until Next has finished, unless reversal or case
// mapping copies the text.
int32_t CShaperSet::Prepare(const TShapingRun& run, int32_t reverse) {
  Unbind();
  VornBase::DeleteArray(iSourceMap);
  iSourceMap = nullptr;
  int32_t err = 0;
  if (run.provider) {
    iProvider = run.provider;
    iProviderShaper = run.provider->CreateShaper(&err, run);
    // A provider that made no shaper is forgotten, so iRun.provider is set only while a shaper is
    // bound.
    if (!iProviderShaper) iProvider = nullptr;
  }
  iCursor = run.runStart;
  iRun = run;
  iRun.provider = iProvider;
  if (err) return err;
  if (reverse) {
    // Reversal comes before case mapping because the map indexes the text that it is built from;
    // reversing afterwards would leave its entries in the wrong order.
    err = Reverse();
    if (err) return err;
  }
  if (iRun.caseTransform) err = ApplyCase();
  return err;
}

// Replaces the working text with a reversed copy and moves the run's bounds to match. On failure
// the set keeps its old buffer.
int32_t CShaperSet::Reverse() {
  // Keep at most 8 units of context on either side.
  if (iCursor - iRun.textStart > 8) iRun.textStart = iCursor - 8;
  if (iRun.textEnd - iRun.runEnd > 8) iRun.textEnd = iRun.runEnd + 8;
  const int32_t n = int32_t(iRun.textEnd - iRun.textStart);
  // The source may be the set's own buffer (a run of an earlier reversal):
  // reverse from a copy.
  char16_t* fresh = nullptr;
  int32_t capacity = 0;
  const char16_t* runStart = iRun.runStart;
  const char16_t* runEnd = iRun.runEnd;
  const int32_t e = ReverseClusters(iRun.textStart, iRun.textEnd, &fresh, &capacity, &runStart,
                                    &runEnd);
  if (e) return e;
  // Freed only now, because the text just read may have been in this buffer.
  VornBase::DeleteArray(iBuffer);
  iBuffer = fresh;
  iCapacity = capacity;
  iRun.textStart = iBuffer;
  iRun.textEnd = iBuffer + n;
  iRun.runStart = runStart;
  iRun.runEnd = runEnd;
  iCursor = runStart;
  // Toggled, not set, so reversing text that is already in visual order marks it as back in
  // logical order.
  iRun.visualOrder ^= 1;
  return 0;
}

// Writes a case-mapped copy of the text and, beside it, a map from each new unit to the index of
// the unit it came from. The run's pointers are carried over to the copy.
int32_t CShaperSet::ApplyCase() {
  const int32_t n = int32_t(iRun.textEnd - iRun.textStart);
  // Each unit maps to at most three.
  uint32_t units;
  // Guards the multiplication by three, so a huge length reports an error instead of allocating
  // too little.
  if (!VornBase::CheckedMulSize(uint32_t(n), 3, &units)) return KErrNoMemory;
  char16_t* out = VornBase::NewArray<char16_t>(units < 16 ? 16 : units);
  // One entry more than there are units, so that a position at the very end of the text can be
  // looked up too.
  int32_t* map = VornBase::NewArray<int32_t>(units + 1);
  if (!out || !map) {
    VornBase::DeleteArray(out);
    VornBase::DeleteArray(map);
    return KErrNoMemory;
  }
  int32_t written = 0;
  const char16_t* runStart = nullptr;
  const char16_t* runEnd = nullptr;
  const char16_t* cursor = nullptr;
  // Goes one step past the last unit so that pointers equal to textEnd are translated as well; the
  // break keeps that step from reading text.
  for (int32_t i = 0; i <= n; ++i) {
    const char16_t* at = iRun.textStart + i;
    if (at == iRun.runStart) runStart = out + written;
    if (at == iRun.runEnd) runEnd = out + written;
    if (at == iCursor) cursor = out + written;
    if (i == n) break;
    char16_t mapped[3];
    int32_t count = 0;
    // Gets the whole text and an index, not just one unit, so the mapping can depend on the
    // neighbours. A count of 0 removes the unit from the copy.
    VornBase::SpecialCaseAt(iRun.textStart, n, iRun.caseTransform, 0, i, mapped, &count);
    for (int32_t k = 0; k < count && k < 3; ++k) {
      map[written] = i;
      out[written++] = mapped[k];
    }
  }
  map[written] = n;
  // The loop above may have been reading this buffer after a reversal, so it cannot be freed
  // earlier.
  VornBase::DeleteArray(iBuffer);
  iBuffer = out;
  iCapacity = int32_t(units < 16 ? 16 : units);
  iRun.textStart = out;
  iRun.textEnd = out + written;
  iRun.runStart = runStart ? runStart : out;
  iRun.runEnd = runEnd ? runEnd : out + written;
  iCursor = cursor ? cursor : iRun.runStart;
  // Cleared because the text is now mapped, and a second pass would map it again.
  iRun.caseTransform = 0;
  iSourceMap = map;
  return 0;
}

// Delivers the next cluster and returns 1, or returns 0 at the end of the run and releases the
// provider's shaper. The amount in consumed counts units before case mapping, so it can be 0 when
// one source unit is spread over several clusters.
int32_t CShaperSet::Next(int32_t* consumed, TShapedCluster* cluster, TShapedCluster* pending) {
  *consumed = 0;
  if (iCursor >= iRun.runEnd) {
    Unbind();
    return 0;
  }
  cluster->count = 0;
  pending->count = 0;
  const char16_t* const before = iCursor;
  auto offer = [&](MShaper* shaper) {
    // Each shaper works on a copy of the cursor, so one that refuses cannot move the real
    // position.
    const char16_t* cursor = iCursor;
    if (!shaper->Shape(&cursor, iRun, cluster)) return false;
    // A shaper that takes nothing has not taken the character.
    if (cursor <= before) {
      cluster->count = 0;
      return false;
    }
    // A shaper may look past the run for context and take units there; the position is held at the
    // end of the run.
    iCursor = cursor > iRun.runEnd ? iRun.runEnd : cursor;
    shaper->FlushPending(pending);
    return true;
  };
  // The provider's shaper has first choice. After it, the first shaper in the list that accepts
  // wins, and the rest are not asked.
  bool taken = iProviderShaper && offer(iProviderShaper);
  for (int32_t i = 0; !taken && i < iShapers.iCount; ++i) taken = offer(iShapers.Item<MShaper*>(i));
  if (!taken) {
    // Nothing took it (no fallback shaper): one unit as it stands.
    cluster->count = 0;
    cluster->Append(*iCursor);
    ++iCursor;
  }
  *consumed = SourceUnits(before, iCursor);
  return 1;
}

}  // namespace VornRender
