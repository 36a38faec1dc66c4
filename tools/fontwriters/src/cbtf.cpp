// The compact bitmap font writer and its packed row coder.
#include "fontwriters/cbtf.h"

#include <stdexcept>

namespace fontwriters {

// Turns a CbtfFace into the bytes of a compact bitmap font, high byte first. WriteCbtf checks the
// face, then builds the kerning lists and the glyph records in buffers of their own, because
// records name kerning lists by offset and table 3 names records by offset. After that it writes a
// header and a directory of blank offsets, and fills each offset in as its table is appended.
// PackRows and PlainRows supply the bitmaps, both through BitSink. Record offsets are stored in 16
// bits, so a list of boundaries tells which 64 KB window a record lies in.
void PutU8(Bytes& b, uint32_t v) { b.push_back(uint8_t(v)); }
void PutU16(Bytes& b, uint32_t v) {
  b.push_back(uint8_t(v >> 8));
  b.push_back(uint8_t(v));
}
void PutU32(Bytes& b, uint32_t v) {
  PutU16(b, v >> 16);
  PutU16(b, v & 0xFFFF);
}
void SetU16(Bytes& b, size_t at, uint32_t v) {
  b[at] = uint8_t(v >> 8);
  b[at + 1] = uint8_t(v);
}
void SetU32(Bytes& b, size_t at, uint32_t v) {
  SetU16(b, at, v >> 16);
  SetU16(b, at + 2, v & 0xFFFF);
}

// Counts the bits needed to hold v, at least 1: 0 gives 1, 7 gives 3, 9 gives 4. The limit of 32
// keeps the shift below the width of the type, beyond which it is undefined.
int BitWidth(uint32_t v) {
  int n = 1;
  while (n < 32 && (v >> n) != 0) ++n;
  return n;
}

namespace {

// Most significant bit first.
class BitSink {
 public:
  void Put(uint32_t value, int n) {
    for (int i = n - 1; i >= 0; --i) {
      // used_ counts the bits taken in the last byte, and 0 means a new byte is due. It is added
      // when a bit arrives, so a full byte is not followed by an empty one.
      if (used_ == 0) bytes_.push_back(0);
      if ((value >> i) & 1u) bytes_.back() |= uint8_t(0x80u >> used_);
      used_ = (used_ + 1) & 7;
    }
  }
  // Ends the current byte (plain rows start on a byte).
  void Align() { used_ = 0; }
  Bytes Take() { return std::move(bytes_); }

 private:
  Bytes bytes_;
  int used_ = 0;
};

// Cost in bits of a row as runs, and the runs themselves.
struct Runs {
  bool dataFirst = false;
  std::vector<std::pair<bool, int>> runs;  // {data, length}
  long bits = 0;
};

// Splits a row into alternating background and data runs and adds up their cost. At 8 bits and
// width 10, a row of 3 background, 2 data and 5 background pixels costs 3 + 4 + (4 + 16) + 4 = 31
// bits, against 81 raw.
Runs MakeRuns(const uint32_t* row, int width, int bpp, uint32_t background) {
  Runs r;
  const int lengthBits = BitWidth(uint32_t(width - 1));
  r.bits = 3;
  for (int x = 0; x < width;) {
    const bool data = row[x] != background;
    int n = 0;
    while (x + n < width && (row[x + n] != background) == data) ++n;
    if (r.runs.empty()) r.dataFirst = data;
    r.runs.push_back({data, n});
    // At 1 bit per pixel a data pixel can have just one value, so the run length says everything
    // and no pixel values follow.
    r.bits += lengthBits + (data && bpp > 1 ? long(n) * bpp : 0);
    x += n;
  }
  return r;
}

}  // namespace

// Picks one code per row: repeat, single value, runs or raw. Width must be at least 1, since the
// length field is sized from width - 1. Rows follow each other without byte alignment, and neither
// width, height nor bpp is stored in the stream.
Bytes PackRows(const std::vector<uint32_t>& pixels, int width, int height, int bpp,
               uint32_t maxValue, uint32_t background) {
  BitSink sink;
  std::vector<uint32_t> last;
  bool haveLast = false;
  const int lengthBits = BitWidth(uint32_t(width - 1));
  for (int y = 0; y < height; ++y) {
    const uint32_t* row = pixels.data() + size_t(y) * width;
    std::vector<uint32_t> cur(row, row + width);
    // The repeat test comes first because its 3 bits beat the 4 of a blank or solid row. last
    // needs no update here, as it already equals this row.
    if (haveLast && cur == last) {
      sink.Put(0b101, 3);  // 1, 01: the last row that was not a repeat
      continue;
    }
    bool blank = true, solid = true;
    for (uint32_t v : cur) {
      // Blank means 0, not background: where background is maxValue, a row of pure background is
      // written as solid.
      blank = blank && v == 0;
      solid = solid && v == maxValue;
    }
    if (blank || solid) {
      sink.Put(0b100, 3);  // 1, 00, then 1 solid or 0 blank
      sink.Put(solid && !blank ? 1 : 0, 1);
    } else {
      const Runs runs = MakeRuns(row, width, bpp, background);
      const long raw = 1 + long(width) * bpp;
      // A tie goes to raw. At 1 bit per pixel and width 16, three runs cost 3 + 3 * 4 = 15 bits
      // and beat 17 raw, while four cost 19 and lose.
      if (runs.bits < raw) {
        sink.Put(runs.dataFirst ? 0b111 : 0b110, 3);
        int x = 0;
        for (const auto& run : runs.runs) {
          // A length is 1 to width, so length - 1 fits lengthBits. Runs alternate, so the row code
          // names just the first kind, and they end when the lengths add up to width.
          sink.Put(uint32_t(run.second - 1), lengthBits);
          if (run.first && bpp > 1)
            for (int i = 0; i < run.second; ++i) sink.Put(row[x + i], bpp);
          x += run.second;
        }
      } else {
        sink.Put(0, 1);
        for (uint32_t v : cur) sink.Put(v, bpp);
      }
    }
    last = cur;
    haveLast = true;
  }
  return sink.Take();
}

Bytes PlainRows(const std::vector<uint32_t>& pixels, int width, int height, int bpp) {
  Bytes out;
  const size_t stride = (size_t(width) * bpp + 7) / 8;
  for (int y = 0; y < height; ++y) {
    // A new sink per row starts the row on a byte. Width 10 at 1 bit takes 2 bytes, the last 6
    // bits zero.
    BitSink row;
    for (int x = 0; x < width; ++x) row.Put(pixels[size_t(y) * width + x], bpp);
    Bytes r = row.Take();
    r.resize(stride, 0);
    out.insert(out.end(), r.begin(), r.end());
  }
  return out;
}

namespace {

struct Range {
  uint16_t first, end;
  std::vector<uint16_t> codes;
};

// Groups codes into ranges whose end is exclusive. With gap 4, 0x44 joins a range ending at 0x42,
// and 0x49 then opens a new one because it lies 4 past the end 0x45. Skipped codes become zero
// bits in table 4.
std::vector<Range> MakeRanges(const std::vector<uint16_t>& codes, int gap) {
  std::vector<Range> ranges;
  for (size_t i = 0; i < codes.size(); ++i) {
    if (i && codes[i] <= codes[i - 1]) throw std::invalid_argument("cbtf: codes must ascend");
    if (ranges.empty() || int(codes[i]) - int(ranges.back().end) >= gap)
      ranges.push_back({codes[i], codes[i], {}});
    ranges.back().codes.push_back(codes[i]);
    ranges.back().end = uint16_t(codes[i] + 1);
  }
  return ranges;
}

// The counts are single bytes, so a face must keep groups, ranges and codes at 255 or fewer per
// list.
Bytes KerningData(const std::vector<CbtfKernGroup>& groups) {
  Bytes b;
  PutU8(b, uint32_t(groups.size()));
  for (const auto& g : groups) {
    PutU8(b, uint32_t(g.ranges.size()));
    PutU8(b, uint32_t(g.codes.size()));
    for (const auto& r : g.ranges) {
      PutU16(b, r.first);
      PutU16(b, r.second);
    }
    for (uint16_t c : g.codes) PutU16(b, c);
    PutU8(b, uint8_t(g.kerning));
  }
  return b;
}

}  // namespace

Bytes WriteCbtf(const CbtfFace& face, CbtfLayout* layoutOut) {
  CbtfLayout layout;
  const uint32_t glyphs = uint32_t(face.codes.size());
  const uint32_t strikes = uint32_t(face.strikes.size());
  if (face.images.size() != strikes) throw std::invalid_argument("cbtf: one image list per strike");
  for (const auto& s : face.images)
    if (s.size() != glyphs) throw std::invalid_argument("cbtf: one image per glyph and strike");
  // Boundaries hold entry indices in 16 bits, so the highest index may be 65535. The product is
  // taken in 64 bits so that it cannot wrap before the test.
  if (uint64_t(glyphs) * strikes > 65536) throw std::invalid_argument("cbtf: too many entries");

  bool anyKerning = face.kerningTable;
  for (const auto& s : face.images)
    for (const auto& img : s) anyKerning = anyKerning || !img.kerning.empty();
  const bool hasKerning = anyKerning && !(face.omitTables & (1u << 7));
  const bool hasPalette = !face.palette.empty() && !(face.omitTables & (1u << 6));

  // Table 7 first: glyph records refer to their kerning data by offset.
  Bytes kerning;
  std::vector<uint32_t> kernOffset(size_t(glyphs) * strikes, 0);
  if (hasKerning) {
    PutU8(kerning, 0);  // offset 0 is an empty list for glyphs that escape without groups
    for (uint32_t s = 0; s < strikes; ++s)
      for (uint32_t g = 0; g < glyphs; ++g) {
        const auto& img = face.images[s][g];
        if (img.kerning.empty()) continue;
        kernOffset[s * glyphs + g] = uint32_t(kerning.size());
        Bytes k = KerningData(img.kerning);
        kerning.insert(kerning.end(), k.begin(), k.end());
      }
    // A list takes at least one byte, so with 65536 bytes in total the last one still starts at an
    // offset that fits 16 bits.
    if (kerning.size() > 65536) throw std::invalid_argument("cbtf: kerning table above 64 KB");
  }

  // Table 5 and the entries of table 3.
  const int bpp = face.bitsPerPixel;
  const uint32_t maxValue = bpp >= 32 ? 0xFFFFFFFFu : (1u << bpp) - 1;
  const uint32_t background = (bpp >= 16 && face.palette.empty()) ? maxValue : 0;
  Bytes data(face.glyphDataPad, 0);
  std::vector<uint16_t> entries(size_t(glyphs) * strikes, 1);
  layout.recordOffsets.assign(entries.size(), ~0u);
  uint32_t window = 0;
  for (uint32_t s = 0; s < strikes; ++s)
    for (uint32_t g = 0; g < glyphs; ++g) {
      const uint32_t e = s * glyphs + g;
      const auto& img = face.images[s][g];
      if (!img.present) continue;
      // Must run before the offset is recorded. Offsets are cut to 16 bits, so 0x10001 collides
      // just as 1 does; one zero byte moves the record on to 2.
      if ((data.size() & 0xFFFF) == 1) {  // the value 1 means "no glyph"
        data.push_back(0);
        ++layout.paddedRecords;
      }
      // Notes the first entry that starts in a new 64 KB window. A record at 0x10005 is stored as
      // 0x0005, and its full offset is that value plus 65536 for each boundary at or below its
      // index.
      while ((data.size() >> 16) > window) {
        layout.boundaries.push_back(uint16_t(e));
        ++window;
      }
      entries[e] = uint16_t(data.size() & 0xFFFF);
      layout.recordOffsets[e] = uint32_t(data.size());
      if (img.pixels.size() != size_t(img.width) * img.height)
        throw std::invalid_argument("cbtf: image pixels do not match its size");
      const bool escape = img.escape || !img.kerning.empty();
      Bytes bits;
      if (img.width && img.height)
        bits = img.packed ? PackRows(img.pixels, img.width, img.height, bpp, maxValue, background)
                          : PlainRows(img.pixels, img.width, img.height, bpp);
      if (bits.size() > 0xFFFF) throw std::invalid_argument("cbtf: bitmap above 64 KB");
      // 0x80 in place of xOffset marks an escaped record. With table 7 present, the real xOffset
      // and the kerning offset follow the bitmap, 3 bytes in all.
      PutU8(data, escape ? 0x80 : uint8_t(img.xOffset));
      PutU8(data, uint8_t(img.yOffset));
      PutU8(data, uint8_t(img.advance));
      PutU8(data, img.width);
      PutU8(data, img.height);
      // A length of 0 marks plain rows, whose size follows from width, height and bpp.
      PutU16(data, img.packed ? uint32_t(bits.size()) : 0);
      data.insert(data.end(), bits.begin(), bits.end());
      if (escape && hasKerning) {
        PutU8(data, uint8_t(img.xOffset));
        PutU16(data, kernOffset[e]);
      }
    }
  if (layout.boundaries.size() > 255) throw std::invalid_argument("cbtf: too many boundaries");

  // Assemble: header, directory, then tables 0, 1, 2, 4, 6, 7, 3, 5.
  Bytes out;
  PutU32(out, 0x63627466);
  PutU16(out, 10);
  PutU16(out, face.version);
  PutU16(out, 0);
  const int order[8] = {0, 1, 2, 4, 6, 7, 3, 5};
  std::vector<int> present;
  for (int t : order) {
    if (face.omitTables & (1u << t)) continue;
    if (t == 6 && !hasPalette) continue;
    if (t == 7 && !hasKerning) continue;
    present.push_back(t);
  }
  PutU16(out, uint32_t(present.size()));
  const size_t dirEntries = out.size();
  for (int t : present) {
    PutU16(out, uint32_t(t));
    PutU32(out, 0);
  }
  for (size_t i = 0; i < present.size(); ++i) {
    const int t = present[i];
    const uint32_t at = uint32_t(out.size());
    layout.table[t] = at;
    // The header and table count take 12 bytes and a directory entry 6, with the offset 2 bytes
    // in, so the second entry is patched at 12 + 6 + 2 = 20.
    SetU32(out, dirEntries + i * 6 + 2, at);
    switch (t) {
      case 0: {
        const uint32_t records = face.nameCount ? face.nameCount : 1;
        PutU16(out, face.nameCount);
        for (uint32_t r = 0; r < records; ++r) {
          PutU16(out, 0);
          PutU16(out, uint32_t(face.name.size()));
          // The name records share one text, placed right after them: offset 8 from the table
          // start with one record, 14 with two. A nameCount of 0 is written as 0 but still gets a
          // record.
          PutU16(out, 2 + 6 * records);
        }
        for (char16_t c : face.name) PutU16(out, c);
        break;
      }
      case 1:
        PutU8(out, face.weight);
        PutU8(out, face.styleFlags);
        PutU8(out, face.bitsPerPixel);
        PutU16(out, glyphs);
        break;
      case 2:
        PutU16(out, face.strikeRecordSize);
        PutU8(out, strikes);
        for (const auto& s : face.strikes) {
          PutU8(out, s.pixelSize);
          for (uint8_t m : s.metrics) PutU8(out, m);
          for (int k = 11; k < face.strikeRecordSize; ++k) PutU8(out, 0);
        }
        break;
      case 4: {
        const auto ranges = MakeRanges(face.codes, face.rangeGap);
        PutU8(out, uint32_t(layout.boundaries.size()));
        PutU16(out, uint32_t(ranges.size()));
        for (uint16_t b : layout.boundaries) PutU16(out, b);
        for (const auto& r : ranges) {
          PutU16(out, r.first);
          PutU16(out, r.end);
          PutU16(out, uint32_t(r.codes.size()));
          Bytes bitmap((size_t(r.end - r.first) + 7) / 8, 0);
          // The highest bit is the first code of the range. With first 0x41, code 0x4A is 9 codes
          // in and sets 0x40 in byte 1.
          for (uint16_t c : r.codes) bitmap[(c - r.first) / 8] |= uint8_t(0x80 >> ((c - r.first) & 7));
          out.insert(out.end(), bitmap.begin(), bitmap.end());
        }
        break;
      }
      case 6:
        PutU8(out, face.paletteBits);
        // Stored less one so that 256 colours fit a byte; hasPalette rules out an empty palette
        // here.
        PutU8(out, uint32_t(face.palette.size() - 1));
        for (uint32_t c : face.palette) PutU32(out, c);
        break;
      case 7:
        out.insert(out.end(), kerning.begin(), kerning.end());
        break;
      case 3:
        for (uint16_t v : entries) PutU16(out, v);
        break;
      case 5:
        out.insert(out.end(), data.begin(), data.end());
        break;
    }
  }
  if (layoutOut) *layoutOut = std::move(layout);
  return out;
}

}  // namespace fontwriters
