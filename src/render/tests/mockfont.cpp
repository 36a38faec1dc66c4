// The mock font format, its driver and typeface, and the fault allocator.
#include "mockfont.h"

#include <cstdlib>
#include <cstring>

#include "vornrender/errors.h"
#include "vornrender/typeface.h"

using namespace VornRender;

namespace MockFont {

namespace {

// Exactly eight characters with no terminating zero, so it has to be copied and compared by
// length, not as a C string.
const char KSignature[8] = {'M', 'O', 'C', 'K', 'F', 'N', 'T', '1'};

// High byte first. Only the low 16 bits are kept, so a negative value is stored as its two's
// complement.
void Put16(std::vector<uint8_t>& o, uint32_t v) {
  o.push_back(uint8_t(v >> 8));
  o.push_back(uint8_t(v));
}
void Put32(std::vector<uint8_t>& o, uint32_t v) {
  Put16(o, v >> 16);
  Put16(o, v & 0xFFFF);
}

class CMockResource : public CFontResource {
 public:
  CMockResource() : CFontResource(nullptr, true) {}
};

// A box glyph as a bitmap or an outline, kerned by the face's pairs of
// codes (the glyphs' first key words).
template <typename TBase, typename TShape>
class CBox : public TBase {
 public:
  CBox(CMockTypeface* t, TShape* shape) : TBase(t, shape), iFace(t) {}
  // The pair is looked up in this glyph's own face, with the previous glyph's key on the left.
  // `previous` is read unchecked, so it must not be null.
  int32_t KerningTo(const CGlyph* previous) override {
    // Pairs hold whole pixels and the result is 16.16 fixed point: -2 becomes -131072.
    return VornBase::WrapShl(iFace->Kerning(previous->iKey[0], this->iKey[0]), 16);
  }
  CMockTypeface* iFace;
};
using CBoxGlyph = CBox<CBitmapGlyph, TBitmap>;
using CBoxOutlineGlyph = CBox<COutlineGlyph, COutline>;

}  // namespace

int32_t CMockRasterizer::sCreated = 0;

// The fields carry no tags, so their order is the format: CreateFontResource reads them back in
// the same sequence and both must change together. Counts take 16 bits, which limits each list or
// string to 65535 entries.
std::vector<uint8_t> Write(const TSpec& s) {
  std::vector<uint8_t> o(KSignature, KSignature + 8);
  Put16(o, uint32_t(s.family.size()));
  for (char16_t c : s.family) Put16(o, c);
  Put16(o, uint32_t(s.styleName.size()));
  for (char16_t c : s.styleName) Put16(o, c);
  Put32(o, s.style);
  Put16(o, uint32_t(s.advance));
  Put16(o, uint32_t(s.ascent));
  Put16(o, uint32_t(s.descent));
  o.push_back(s.kind);
  Put16(o, uint32_t(s.strikes.size()));
  for (int32_t v : s.strikes) Put16(o, uint32_t(v));
  Put16(o, uint32_t(s.ranges.size()));
  for (auto& r : s.ranges) {
    Put32(o, uint32_t(r.first));
    Put32(o, uint32_t(r.second));
  }
  Put16(o, uint32_t(s.kerning.size()));
  for (auto& k : s.kerning) {
    Put32(o, uint32_t(k.left));
    Put32(o, uint32_t(k.right));
    Put16(o, uint32_t(int16_t(k.amount)) & 0xFFFF);
  }
  Put16(o, uint32_t(s.advances.size()));
  for (auto& a : s.advances) {
    Put32(o, uint32_t(a.first));
    Put16(o, uint32_t(a.second));
  }
  return o;
}

CFontResource* CMockRasterizer::CreateFontResource(int32_t* err, MTypefaceEngine* engine,
                                                   VornBase::MData* data) {
  *err = 0;
  VornBase::TDataReader r(data);
  char sig[8];
  const int32_t read = r.Read(8, sig);
  if (read == VornBase::KErrShortRead) {
    *err = read;  // the source failed, not the format
    return nullptr;
  }
  // Without the signature the data belongs to some other format. KErrMalformed is kept for data
  // that has it but ends badly.
  if (read || std::memcmp(sig, KSignature, 8) != 0) {
    *err = KErrOtherFormat;
    return nullptr;
  }
  TSpec s;
  // All reads below share this error and it is judged once, after the last one. The loops test it
  // too, so that a count from truncated data does not keep adding entries.
  int32_t e = 0;
  const uint32_t n = r.ReadU16(&e);
  // A new TSpec already holds the name "Mock", and appending to it would turn "Abc" into
  // "MockAbc". The ranges are cleared below for the same reason.
  s.family.clear();
  for (uint32_t i = 0; i < n && !e; ++i) s.family.push_back(char16_t(r.ReadU16(&e)));
  const uint32_t sn = r.ReadU16(&e);
  for (uint32_t i = 0; i < sn && !e; ++i) s.styleName.push_back(char16_t(r.ReadU16(&e)));
  s.style = r.ReadU32(&e);
  s.advance = int32_t(r.ReadU16(&e));
  s.ascent = int32_t(r.ReadU16(&e));
  s.descent = int32_t(r.ReadU16(&e));
  s.kind = TGlyphKind(r.ReadU8(&e));
  const uint32_t strikes = r.ReadU16(&e);
  for (uint32_t i = 0; i < strikes && !e; ++i) s.strikes.push_back(int32_t(r.ReadU16(&e)));
  s.ranges.clear();
  const uint32_t ranges = r.ReadU16(&e);
  for (uint32_t i = 0; i < ranges && !e; ++i) {
    const int32_t a = int32_t(r.ReadU32(&e));
    const int32_t b = int32_t(r.ReadU32(&e));
    s.ranges.push_back({a, b});
  }
  const uint32_t kerns = r.ReadU16(&e);
  for (uint32_t i = 0; i < kerns && !e; ++i) {
    TKern k;
    k.left = int32_t(r.ReadU32(&e));
    k.right = int32_t(r.ReadU32(&e));
    // The cast restores the sign: 0xFFFE is read as -2. Advances and ascents have no such cast and
    // come back as 0 to 65535.
    k.amount = int16_t(r.ReadU16(&e));
    s.kerning.push_back(k);
  }
  const uint32_t advances = r.ReadU16(&e);
  for (uint32_t i = 0; i < advances && !e; ++i) {
    const int32_t code = int32_t(r.ReadU32(&e));
    s.advances.push_back({code, int32_t(r.ReadU16(&e))});
  }
  if (e) {
    *err = KErrMalformed;
    return nullptr;
  }
  CMockResource* res = new CMockResource;
  CMockTypeface* t = res ? new CMockTypeface(engine, s) : nullptr;
  // Until AddTypeface returns 0 the typeface still belongs to this function, so a failure deletes
  // both objects.
  if (!res || !t || res->AddTypeface(t)) {
    delete t;
    delete res;
    *err = KErrNoMemory;
    return nullptr;
  }
  t->ProbeScripts();
  ++sCreated;
  return res;
}

CRasterizer* NewRasterizer() { return new CMockRasterizer; }

VornBase::TDataDescriptor MemoryDescriptor(const std::vector<uint8_t>& bytes) {
  // The descriptor points into the vector's own storage, so the vector must stay alive and
  // unchanged until the descriptor has been used.
  return VornBase::TDataDescriptor{1, const_cast<uint8_t*>(bytes.data()), intptr_t(bytes.size()), 1};
}

CMockTypeface::CMockTypeface(MTypefaceEngine* engine, const TSpec& spec)
    : CTypeface(engine), iMock(spec) {
  iSpec.iName.Set(spec.family.data(), int32_t(spec.family.size()));
  iSpec.iStyle = spec.style;
  iStyleName.Set(spec.styleName.data(), int32_t(spec.styleName.size()));
  if (!spec.strikes.empty()) iFlags &= ~KTypefaceScalable;
  if (!spec.kerning.empty()) iFlags |= KTypefaceKerning;
}

// Copies all 16 elements, then replaces the first, the pixel size, with the nearest strike. On a
// tie the earlier strike stays: with strikes 10 and 14, a size of 12 gives 10.
void CMockTypeface::AdjustMatrix(const int32_t* source, int32_t* destination) {
  std::memcpy(destination, source, 64);
  if (iMock.strikes.empty()) return;
  int32_t best = iMock.strikes[0];
  for (int32_t v : iMock.strikes)
    if (std::abs(v - source[0]) < std::abs(best - source[0])) best = v;
  destination[0] = best;
}

int32_t CMockTypeface::PrepareInstance(MTypefaceEngine*) {
  ++iPrepares;
  iPixels = VornBase::FixedToIntRound(iVerticalPixelSize);
  if (!iMock.strikes.empty()) {
    int32_t src[16] = {iPixels}, dst[16];
    AdjustMatrix(src, dst);
    iPixels = dst[0];
  }
  iWidthPixels = VornBase::FixedToIntRound(iHorizontalPixelSize);
  // A strike fixes both dimensions, so the requested horizontal size is dropped.
  if (!iMock.strikes.empty()) iWidthPixels = iPixels;
  int32_t* m = iMetrics.iMetric;
  iMetrics.Clear();
  m[KMetricPixelSize] = iPixels;
  // Adding 500 rounds to the nearest pixel: 18 pixels at 750 per 1000 is 13.5 and gives 14.
  m[KMetricAscent] = m[KMetricMaxAscent] = (iPixels * iMock.ascent + 500) / 1000;
  m[KMetricDescent] = m[KMetricMaxDescent] = (iPixels * iMock.descent + 500) / 1000;
  m[KMetricUnderlineOffset] = iPixels / 8 > 1 ? iPixels / 8 : 1;
  m[KMetricUnderlineThickness] = iPixels / 16 > 1 ? iPixels / 16 : 1;
  // AdvanceOf scales by iWidthPixels, so this must come after the width is settled.
  m[KMetricSpaceAdvance] = m[KMetricMaxAdvance] = m[KMetricTypicalAdvance] = AdvanceOf(0x20);
  return 0;
}

// The last matching entry wins, and the common advance serves the other codes. At 20 pixels, 625
// per 1000 gives 13.
int32_t CMockTypeface::AdvanceOf(int32_t code) const {
  int32_t per = iMock.advance;
  for (auto& a : iMock.advances)
    if (a.first == code) per = a.second;
  return (iWidthPixels * per + 500) / 1000;
}

// The first matching pair wins. The amount does not scale with the pixel size.
int32_t CMockTypeface::Kerning(int32_t left, int32_t right) const {
  for (auto& k : iMock.kerning)
    if (k.left == left && k.right == right) return k.amount;
  return 0;
}

int32_t CMockTypeface::HasGlyph(int32_t code) {
  ++iHasGlyphCalls;
  // A negative code names a glyph of one particular face, with the face number in bits 16 to 30:
  // 0x80030041 matches only when iNumber is 3. The low 16 bits are not checked against the ranges.
  if (code < 0) return ((code >> 16) & 0x7FFF) == iNumber;
  for (auto& r : iMock.ranges)
    if (code >= r.first && code <= r.second) return 1;
  return 0;
}

// Needs PrepareInstance to have run, because the box is sized from the current metrics and width.
CGlyph* CMockTypeface::CreateGlyph(int32_t* err, MTypefaceEngine*, int32_t code, int32_t, int32_t,
                                   uint32_t* applied) {
  *err = 0;
  if (applied) *applied = 0;
  if (!HasGlyph(code)) {
    *err = KErrNoGlyph;
    return nullptr;
  }
  // Counted before the allocations, so an attempt that runs out of memory counts too.
  ++iGlyphsMade;
  const int32_t advance = AdvanceOf(code < 0 ? (code & 0xFFFF) : code);
  const int32_t ascent = iMetrics.iMetric[KMetricAscent];
  // Leaves one pixel free on each side: an advance of 13 gives a box 11 wide, from x = 1 to 12.
  const int32_t w = advance > 2 ? advance - 2 : 1;
  const int32_t h = ascent > 0 ? ascent : 1;
  CGlyph* g;
  if (iMock.kind == KOutlineGlyphs) {
    COutline* o = new COutline;
    if (!o) {
      *err = KErrNoMemory;
      return nullptr;
    }
    // A box from (1, -ascent) to (1 + w, 0), clockwise with y down.
    o->AddPoint(64, -h * 64, KPointOnCurve);
    // Outline coordinates are in 1/64 pixel, so a width of 11 puts the right edge at 768.
    o->AddPoint((1 + w) * 64, -h * 64, KPointOnCurve);
    o->AddPoint((1 + w) * 64, 0, KPointOnCurve);
    o->AddPoint(64, 0, KPointOnCurve);
    g = new CBoxOutlineGlyph(this, o);
    if (!g) {
      delete o;
      *err = KErrNoMemory;
      return nullptr;
    }
  } else {
    TBitmap* b = NewBitmap(err, KFormat8Bit, w, h);
    // NewBitmap has already set the error.
    if (!b) return nullptr;
    std::memset(b->data, 255, size_t(b->stride) * size_t(h));
    g = new CBoxGlyph(this, b);
    if (!g) {
      DeleteBitmap(b);
      *err = KErrNoMemory;
      return nullptr;
    }
  }
  g->iMetrics = TGlyphMetrics{1, -h, VornBase::WrapShl(advance, 16), w, h};
  if (!iMock.kerning.empty()) g->iFlags |= 4;
  return g;
}

void* TFaultAllocator::Alloc(uint32_t size) {
  ++iCalls;
  if (iFailRemaining > 0) {
    --iFailRemaining;
    ++iFailed;
    return nullptr;
  }
  // Once reached, this fails every later call as well, until FailAfter(0). After 5 calls,
  // FailAfter(1) sets iFailAt to 6, the very next call.
  if (iFailAt && iCalls >= iFailAt) {
    ++iFailed;
    return nullptr;
  }
  // malloc(0) may return null, which a caller would take for a failed allocation.
  void* p = std::malloc(size ? size : 1);
  if (p) ++iLive;
  return p;
}

void TFaultAllocator::Free(void* p) {
  // Null was never counted as live, so it must not lower iLive.
  if (!p) return;
  --iLive;
  std::free(p);
}

}  // namespace MockFont
