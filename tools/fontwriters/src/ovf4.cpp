// The Ovf4 stroke font writer and the hand-designed stroke faces.
#include "fontwriters/ovf4.h"

#include <stdexcept>

namespace fontwriters {

// Writes stroke fonts in the Ovf4 layout and defines two faces to feed it. A glyph is made of
// contours of its own and of references to shared components, which GlyphRecord encodes behind a
// word of counts. WriteOvf4 builds the glyph records and component data first, since the character
// map and the component table hold their offsets, then appends the tables and patches the
// directory. StrokeFace exercises the kinds of references and the optional tables, while
// WideStrokeFace has enough glyph data to need a 64 KB boundary.
Bytes Ovf4Number(uint32_t v) {
  Bytes b;
  // Low four bits go first, in bytes from 0xF0 up, and a byte below 0xF0 ends the number. 300 is
  // 0x12C: 0xFC is written, 18 is left, and 0x12 closes it. Values under 0xF0 take a single byte.
  while (v >= 0xF0) {
    b.push_back(uint8_t(0xF0 | (v & 0xF)));
    v >>= 4;
  }
  b.push_back(uint8_t(v));
  return b;
}

namespace {

void PutContour(Bytes& b, const Ovf4Contour& c) {
  // The last point carries the end mark, so a contour without points could not be ended.
  if (c.empty()) throw std::invalid_argument("ovf4: empty contour");
  for (size_t i = 0; i < c.size(); ++i) {
    // Coordinates have 7 bits, 0 to 127. The free top bit of x marks the last point and that of y
    // holds the flag. The line from (0, 28) to (0, 100) becomes 00 1C 80 64.
    PutU8(b, (c[i].x & 0x7Fu) | (i + 1 == c.size() ? 0x80u : 0u));
    PutU8(b, (c[i].y & 0x7Fu) | (c[i].flag ? 0x80u : 0u));
  }
}

Bytes GlyphRecord(const Ovf4Glyph& g) {
  // The limits are the widths of the count fields: 3, 3, 5 and 5 bits, 16 in all. A larger count
  // would spill into its neighbour.
  if (g.placed.size() > 7 || g.moved.size() > 7 || g.scaled.size() > 31 || g.contours.size() > 31)
    throw std::invalid_argument("ovf4: too many references or contours in a glyph");
  Bytes b;
  // Two moved references and one contour give 2 << 10 | 1 = 0x0801.
  PutU16(b, uint32_t(g.placed.size() << 13 | g.moved.size() << 10 | g.scaled.size() << 5 |
                     g.contours.size()));
  // kind sets how much follows the component number: nothing for placed, an offset for moved, an
  // offset and two scale bytes for scaled. The lists must be written in the order of the counts,
  // as nothing else tells them apart.
  auto refs = [&](const std::vector<Ovf4Ref>& list, int kind) {
    for (const auto& r : list) {
      const Bytes n = Ovf4Number(r.component);
      b.insert(b.end(), n.begin(), n.end());
      if (kind >= 1) {
        PutU8(b, uint8_t(r.dx));
        PutU8(b, uint8_t(r.dy));
      }
      if (kind >= 2) {
        PutU8(b, r.sx);
        PutU8(b, r.sy);
      }
    }
  };
  refs(g.placed, 0);
  refs(g.moved, 1);
  refs(g.scaled, 2);
  for (const auto& c : g.contours) PutContour(b, c);
  return b;
}

struct CmapRange {
  uint16_t first, end;
  std::vector<size_t> glyphs;  // positions in the code list
};

// Groups codes as MakeRanges does, with an exclusive end, but stores positions in the list so that
// the caller can look up other data by the same index.
std::vector<CmapRange> Ranges(const std::vector<uint16_t>& codes, int gap) {
  std::vector<CmapRange> out;
  for (size_t i = 0; i < codes.size(); ++i) {
    if (i && codes[i] <= codes[i - 1]) throw std::invalid_argument("ovf4: codes must ascend");
    if (out.empty() || int(codes[i]) - int(out.back().end) >= gap) out.push_back({codes[i], codes[i], {}});
    out.back().glyphs.push_back(i);
    out.back().end = uint16_t(codes[i] + 1);
  }
  return out;
}

// One bit per code from first to end, highest bit first; a code 9 past first sets 0x40 in byte 1.
void PutBitmap(Bytes& b, const CmapRange& r, const std::vector<uint16_t>& codes) {
  Bytes bits((size_t(r.end - r.first) + 7) / 8, 0);
  for (size_t i : r.glyphs) bits[(codes[i] - r.first) / 8] |= uint8_t(0x80 >> ((codes[i] - r.first) & 7));
  b.insert(b.end(), bits.begin(), bits.end());
}

}  // namespace

Bytes WriteOvf4(const Ovf4Face& face, Ovf4Layout* layoutOut) {
  Ovf4Layout layout;
  std::vector<uint16_t> codes;
  for (const auto& g : face.glyphs) codes.push_back(g.code);

  // Table 3 first: the character map holds the records' offsets.
  Bytes records(face.glyphDataPad, 0);
  std::vector<uint16_t> recordOffset;
  uint32_t window = 0;
  for (const auto& g : face.glyphs) {
    // Adds the code of the first glyph that starts in a new 64 KB window. The loop, rather than a
    // single test, covers padding that skips a whole window. A record's full offset is its low 16
    // bits plus 65536 for each boundary at or below its code.
    while ((records.size() >> 16) > window) {
      layout.boundaries.push_back(g.code);
      ++window;
    }
    recordOffset.push_back(uint16_t(records.size() & 0xFFFF));
    const Bytes r = GlyphRecord(g);
    records.insert(records.end(), r.begin(), r.end());
  }
  if (layout.boundaries.size() > 255) throw std::invalid_argument("ovf4: too many boundaries");

  // Tables 4 and 5.
  Bytes componentData, componentOffsets;
  for (const auto& c : face.components) {
    // Tests where the component starts, since just the start must fit 16 bits; the last component
    // may run past 64 KB.
    if (componentData.size() > 0xFFFF) throw std::invalid_argument("ovf4: component data above 64 KB");
    PutU16(componentOffsets, uint32_t(componentData.size()));
    // A component without contours still takes this one byte, so component numbers may have gaps.
    PutU8(componentData, uint32_t(c.contours.size()));
    for (const auto& contour : c.contours) PutContour(componentData, contour);
  }
  // Without components, tables 4 and 5 still describe one empty component at offset 0.
  if (face.components.empty()) {
    PutU16(componentOffsets, 0);
    PutU8(componentData, 0);
  }

  Bytes out;
  PutU32(out, 0x6F766634);
  PutU16(out, face.headerSize);
  PutU32(out, face.version);
  // The fixed fields end at byte 10, so style needs a header of at least 14. The fill below brings
  // longer headers up to headerSize, where the table count starts.
  if (face.headerSize >= 14) PutU32(out, face.style);
  while (out.size() < face.headerSize) out.push_back(0);
  // Table 1 directly before table 2, so the metrics' length is theirs.
  const int order[] = {0, 1, 2, 6, 7, 8, 9, 11, 4, 5, 3};
  std::vector<int> present;
  for (int t : order) {
    // An omit bit outranks the conditions below, which drop optional tables the face has no use
    // for.
    if (face.omitTables & (1u << t)) continue;
    if (t == 6 && face.kerning.empty()) continue;
    if (t == 7 && !face.hintedParts) continue;
    if (t == 8 && !face.sizeSwitch) continue;
    if (t == 9 && !face.filledContours) continue;
    if (t == 11 && face.hintFlags.empty()) continue;
    present.push_back(t);
  }
  PutU16(out, uint32_t(present.size()));
  const size_t entries = out.size();
  for (int t : present) {
    PutU16(out, uint32_t(t));
    PutU32(out, 0);
  }
  for (size_t i = 0; i < present.size(); ++i) {
    const int t = present[i];
    const size_t at = out.size();
    layout.table[t] = uint32_t(at);
    // An entry is a 2-byte table number and a 4-byte offset, so the offset to patch lies 2 bytes
    // into entry i.
    SetU32(out, entries + i * 6 + 2, uint32_t(at));
    switch (t) {
      case 0: {
        const uint32_t n = face.nameCount ? face.nameCount : 1;
        PutU16(out, face.nameCount);
        for (uint32_t r = 0; r < n; ++r) {
          PutU16(out, 0);
          PutU16(out, uint32_t(face.name.size()));
          PutU16(out, 2 + 6 * n);
        }
        for (char16_t c : face.name) PutU16(out, c);
        break;
      }
      case 1: {
        const Ovf4Metrics& m = face.metrics;
        Bytes b;
        PutU16(b, m.em);
        PutU16(b, m.scaleUnit);
        PutU16(b, uint16_t(m.ascent));
        PutU16(b, uint16_t(m.descent));
        PutU16(b, uint16_t(m.maxAscent));
        PutU16(b, uint16_t(m.maxDescent));
        PutU8(b, m.fixedAdvance);
        PutU16(b, m.baseline);
        PutU16(b, m.xHeight);
        PutU16(b, m.refTop);
        PutU16(b, m.refBottom);
        PutU16(b, m.refLeft);
        PutU16(b, m.refRight);
        PutU16(b, m.spaceAdvance);
        PutU8(b, m.boldThreshold);
        PutU16(b, m.strokeWidth);
        PutU16(b, m.widestCode);
        // The fields above add up to 32 bytes. A length of 30 cuts off widestCode, and 36 adds
        // four zero bytes.
        b.resize(size_t(m.length), 0);
        out.insert(out.end(), b.begin(), b.end());
        break;
      }
      case 2: {
        const auto ranges = Ranges(codes, face.rangeGap);
        if (ranges.size() > 255) throw std::invalid_argument("ovf4: too many character-map ranges");
        PutU8(out, uint32_t(ranges.size()));
        PutU8(out, uint32_t(layout.boundaries.size()));
        for (uint16_t b : layout.boundaries) PutU16(out, b);
        for (const auto& r : ranges) {
          PutU16(out, r.first);
          PutU16(out, r.end);
          PutU16(out, uint32_t(r.glyphs.size()));
          PutBitmap(out, r, codes);
        }
        // Offsets follow all the ranges, in code order. The place of a code's offset is the glyph
        // count of the earlier ranges plus the set bits before its own in the bitmap.
        for (const auto& r : ranges)
          for (size_t i : r.glyphs) PutU16(out, recordOffset[i]);
        break;
      }
      case 6: {
        std::vector<uint16_t> kerned;
        for (const auto& [code, groups] : face.kerning) kerned.push_back(code);
        // Ranges throws unless codes ascend, so face.kerning has to iterate in key order.
        const auto ranges = Ranges(kerned, face.rangeGap);
        Bytes head, values, data;
        for (const auto& r : ranges) {
          PutU16(head, r.first);
          PutU16(head, r.end);
          // A range of one code gets no bitmap, as its single bit would always be set.
          if (r.end - r.first != 1) PutBitmap(head, r, kerned);
        }
        for (uint16_t code : kerned) {
          // Offsets count from the start of the group data. In StrokeFace, 'H' comes first with
          // one group of one code, 1 + 2 + 2 + 1 = 6 bytes, so the offset for 'x' is 6.
          PutU16(values, uint32_t(data.size()));
          const auto& groups = face.kerning.at(code);
          PutU8(data, uint32_t(groups.size()));
          for (const auto& g : groups) {
            PutU8(data, uint32_t(g.ranges.size()));
            PutU8(data, uint32_t(g.codes.size()));
            for (const auto& r : g.ranges) {
              PutU16(data, r.first);
              PutU16(data, r.second);
            }
            for (uint16_t c : g.codes) PutU16(data, c);
            PutU8(data, uint8_t(g.kerning));
          }
        }
        PutU16(out, uint32_t(head.size()));  // the value array follows the 5-byte header and the ranges
        PutU16(out, uint32_t(values.size()));
        PutU8(out, uint32_t(ranges.size()));
        out.insert(out.end(), head.begin(), head.end());
        out.insert(out.end(), values.begin(), values.end());
        out.insert(out.end(), data.begin(), data.end());
        break;
      }
      case 7:
        PutU16(out, face.hintedFirst);
        PutU16(out, face.hintedEnd);
        break;
      case 8:
        PutU16(out, face.switchComponent);
        PutU8(out, face.switchMin);
        PutU8(out, face.switchMax);
        break;
      case 9:
        PutU16(out, face.filledFirst);
        PutU16(out, face.filledEnd);
        break;
      case 11:
        PutU16(out, uint32_t(face.hintFlags.size()));
        for (const auto& r : face.hintFlags) {
          PutU16(out, r.first);
          PutU16(out, r.end);
          PutU32(out, r.flags);
        }
        break;
      case 4:
        out.insert(out.end(), componentData.begin(), componentData.end());
        break;
      case 5:
        out.insert(out.end(), componentOffsets.begin(), componentOffsets.end());
        break;
      case 3:
        out.insert(out.end(), records.begin(), records.end());
        break;
    }
  }
  if (layoutOut) *layoutOut = std::move(layout);
  return out;
}

// ---- the stroke faces ----

namespace {

// P makes a point with the flag clear and C one with it set; PutContour stores the flag in the top
// bit of y.
Ovf4Point P(int x, int y) { return {uint8_t(x), uint8_t(y), false}; }
Ovf4Point C(int x, int y) { return {uint8_t(x), uint8_t(y), true}; }
Ovf4Contour Line(int x0, int y0, int x1, int y1) { return {P(x0, y0), P(x1, y1)}; }

// Component numbers, which are also indices into f.components. They cover three lengths of
// Ovf4Number: up to 6 takes one byte, those from 300 take two, and those from 0x1000 take three.
enum : uint32_t {
  KEmpty = 0, KStem = 1, KAcute = 2, KEBody = 3, KDot = 4, KSwitch = 5, KFlick = 6,
  KKiyeok = 300, KA = 301, KNieun = 302, KTikeut = 303,
  KBar = 0x1000, KPillar = 0x1001, KFalls = 0x1002,
};

Ovf4Glyph Own(uint16_t code, std::vector<Ovf4Contour> contours) {
  Ovf4Glyph g;
  g.code = code;
  g.contours = std::move(contours);
  return g;
}

Ovf4Glyph Placed(uint16_t code, std::vector<uint32_t> components) {
  Ovf4Glyph g;
  g.code = code;
  for (uint32_t c : components) g.placed.push_back({c});
  return g;
}

// The zero scales are just fillers, as GlyphRecord does not write scale bytes for moved
// references.
Ovf4Ref Move(uint32_t c, int dx, int dy) { return {c, int8_t(dx), int8_t(dy), 0, 0}; }
Ovf4Ref Scale(uint32_t c, int dx, int dy, int sx, int sy) {
  return {c, int8_t(dx), int8_t(dy), uint8_t(sx), uint8_t(sy)};
}

}  // namespace

Ovf4Face StrokeFace() {
  Ovf4Face f;
  f.name = u"Stroke Sans";
  f.style = 64 | 0x8000;
  f.metrics.widestCode = 0x48;
  // Makes room for the highest number, 4099 components in all. Those not filled below stay without
  // contours, among them KSwitch, which digit 1 and table 8 still refer to.
  f.components.resize(KFalls + 1);
  f.components[KStem].contours = {Line(0, 28, 0, 100)};
  f.components[KAcute].contours = {Line(44, 96, 58, 112)};
  f.components[KEBody].contours = {{P(24, 56), P(72, 56), C(72, 82), P(48, 82), C(24, 82), P(24, 56),
                                    C(24, 28), P(50, 28), P(70, 36)}};
  f.components[KDot].contours = {{P(58, 30), P(66, 30), P(66, 38), P(58, 38), P(58, 30)}};
  f.components[KFlick].contours = {{{40, 100, true}, P(28, 90)}};
  f.components[KKiyeok].contours = {{P(16, 100), P(56, 100), P(56, 40)}};
  f.components[KA].contours = {Line(84, 112, 84, 20), Line(84, 70, 104, 70)};
  f.components[KNieun].contours = {{P(16, 100), P(16, 44), P(60, 44)}};
  f.components[KTikeut].contours = {{P(60, 100), P(16, 100), P(16, 44), P(60, 44)}};
  f.components[KBar].contours = {Line(12, 84, 116, 84)};
  f.components[KPillar].contours = {Line(64, 120, 64, 8)};
  f.components[KFalls].contours = {Line(62, 80, 16, 30), Line(66, 80, 112, 30)};

  // Glyphs must be added in ascending code order, or Ranges throws when table 2 is written.
  auto& g = f.glyphs;
  g.push_back(Own(0x2D, {Line(24, 56, 64, 56)}));
  const std::vector<std::vector<Ovf4Contour>> digits = {
      {{P(48, 100), C(20, 100), P(20, 64), C(20, 28), P(48, 28), C(76, 28), P(76, 64), C(76, 100),
        P(48, 100)}},
      {Line(48, 28, 48, 100)},
      {{P(22, 88), C(30, 102), P(48, 100), C(74, 98), P(72, 76), P(22, 28), P(76, 28)}},
      {{P(22, 96), P(72, 96), P(44, 68), C(76, 70), P(74, 46), C(70, 26), P(44, 28), P(22, 36)}},
      {{P(64, 28), P(64, 100), P(18, 48), P(80, 48)}},
      {{P(72, 100), P(28, 100), P(24, 66), C(72, 78), P(72, 48), C(72, 26), P(44, 28), P(22, 36)}},
      {{P(70, 98), C(22, 100), P(24, 56), C(24, 28), P(48, 28), C(74, 28), P(72, 52), C(70, 72),
        P(48, 72), C(26, 72), P(24, 56)}},
      {{P(22, 100), P(76, 100), P(38, 28)}},
      {{P(48, 66), C(24, 68), P(24, 84), C(24, 100), P(48, 100), C(72, 100), P(72, 84), C(72, 68),
        P(48, 66), C(20, 64), P(20, 46), C(20, 28), P(48, 28), C(76, 28), P(76, 46), C(76, 64),
        P(48, 66)}},
      {{P(72, 72), C(72, 100), P(48, 100), C(24, 100), P(24, 80), C(24, 58), P(48, 58), P(72, 72),
        C(74, 28), P(26, 30)}},
  };
  for (int d = 0; d < 10; ++d) {
    Ovf4Glyph digit = Own(uint16_t('0' + d), digits[size_t(d)]);
    // Digit 1 combines two moved references with a contour of its own, so its record starts with
    // the word 0x0801.
    if (d == 1) digit.moved = {Move(KSwitch, 0, 12), Move(KFlick, 0, 0)};
    g.push_back(digit);
  }
  // The two uprights are one shared stem moved to x = 20 and x = 76, and the glyph's own bar joins
  // them.
  Ovf4Glyph h = Own('H', {Line(20, 64, 76, 64)});
  h.moved = {Move(KStem, 20, 0), Move(KStem, 76, 0)};
  g.push_back(h);
  g.push_back(Own('I', {Line(40, 28, 40, 100)}));
  g.push_back(Placed('e', {KEBody}));
  g.push_back(Own('l', {Line(32, 28, 32, 104)}));
  g.push_back(Own('n', {Line(24, 28, 24, 80),
                        {P(24, 66), C(26, 82), P(48, 82), C(72, 82), P(72, 60), P(72, 28)}}));
  g.push_back(Own('x', {Line(22, 28, 74, 80), Line(22, 80, 74, 28)}));
  // Shares its body with 'e'. The record is 4 bytes: the word 0x4000 for two placed references,
  // then 3 and 2.
  g.push_back(Placed(0xE9, {KEBody, KAcute}));
  g.push_back(Placed(0x3001, {KDot}));
  g.push_back(Own(0x3002, {{P(16, 24), C(16, 34), P(24, 34), C(32, 34), P(32, 24), C(32, 14),
                            P(24, 14), C(16, 14), P(16, 24)}}));
  g.push_back(Placed(0x3131, {KKiyeok}));
  g.push_back(Placed(0x3134, {KNieun}));
  g.push_back(Placed(0x3137, {KTikeut}));
  g.push_back(Placed(0x314F, {KA}));
  g.push_back(Placed(0x6728, {KBar, KPillar, KFalls}));
  Ovf4Glyph forest;
  forest.code = 0x6797;
  // The three components of 0x6728 twice over, the second set 64 units along. That makes six
  // scaled references of 3 + 4 bytes each, and the count word is 6 << 5 = 0x00C0.
  for (int dx : {0, 64})
    for (uint32_t c : {KBar, KPillar, KFalls}) forest.scaled.push_back(Scale(c, dx, 0, 32, 64));
  g.push_back(forest);
  Ovf4Glyph ga;
  ga.code = 0xAC00;
  ga.moved = {Move(KKiyeok, 0, 0), Move(KA, 0, 0)};
  g.push_back(ga);
  Ovf4Glyph gan;
  gan.code = 0xAC04;
  gan.scaled = {Scale(KKiyeok, 0, 38, 64, 40), Scale(KA, 0, 40, 64, 40), Scale(KNieun, -10, -8, 96, 32)};
  g.push_back(gan);
  Ovf4Glyph na;
  na.code = 0xB098;
  na.moved = {Move(KNieun, 0, 0), Move(KA, 0, 0)};
  g.push_back(na);
  Ovf4Glyph da;
  da.code = 0xB2E4;
  da.moved = {Move(KTikeut, 0, 0), Move(KA, 0, 0)};
  g.push_back(da);
  g.push_back(Own(0xFF08, {{P(80, 116), C(44, 64), P(80, 12)}}));
  g.push_back(Own(0xFF09, {{P(48, 116), C(84, 64), P(48, 12)}}));
  g.push_back(Own(0xFF0C, {Line(56, 36, 50, 20)}));

  // Range ends are exclusive, so 0x30 to 0x3A is the ten digits. 'x' has one group for them and
  // one for 'n', as a group carries a single value.
  f.kerning['x'] = {{{{0x30, 0x3A}}, {}, -6}, {{}, {'n'}, -10}};
  f.kerning['H'] = {{{}, {'H'}, 4}};
  f.hintedParts = true;
  f.hintedFirst = KAcute;
  // The end is exclusive, so the hinted range is the one component KAcute; the filled range below
  // works the same way with KDot.
  f.hintedEnd = KAcute + 1;
  f.sizeSwitch = true;
  f.switchComponent = KSwitch;
  f.filledContours = true;
  f.filledFirst = KDot;
  f.filledEnd = KDot + 1;
  f.hintFlags = {{0x30, 0x3A, 0x41}, {0x48, 0x49, 0x201}};
  return f;
}

Ovf4Face WideStrokeFace() {
  Ovf4Face f;
  f.name = u"Stroke Wide";
  f.style = 64;
  // A glyph here is 2 + 20 * 8 * 2 = 322 bytes, so 256 of them make 82432 and pass 64 KB. Without
  // padding, the glyph at position 204, code 0x4ECC, starts at 65688 and becomes the boundary,
  // stored with offset 152.
  for (int code = 0x4E00; code < 0x4F00; ++code) {
    Ovf4Glyph g;
    g.code = uint16_t(code);
    for (int k = 0; k < 20; ++k) {
      const int y = 12 + (k * 5 + code) % 100;
      Ovf4Contour c;
      // x runs from 10 to 108. y can climb from 111 by up to 49, so the mask wraps it into the 7
      // bits that PutContour keeps. The low three bits of the code set the slope, which makes
      // neighbouring glyphs differ.
      for (int p = 0; p < 8; ++p) c.push_back(P(10 + p * 14, (y + p * (code & 7)) & 0x7F));
      g.contours.push_back(c);
    }
    f.glyphs.push_back(g);
  }
  return f;
}

}  // namespace fontwriters
