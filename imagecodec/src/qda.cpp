/*
 * Decodes a chunked image of range-coded DCT blocks, either to RGB or straight into a baseline
 * JPEG. The public functions choose the mode by which writers they pass; a shared helper builds
 * the decoder, runs it and destroys it. Decoding reads chunks up to the data chunk, sets up
 * per-component state, then walks the MCUs in order, since the model for a block depends on blocks
 * decoded before it. Each block goes either through the inverse DCT and colour conversion or to
 * the Huffman encoder. Exhausted input leaves by a long jump, so the control must be initialised
 * first and buffers are held in members.
 */
#include "imagecodec/qda.h"

#include <climits>
#include <cstring>
#include <new>

#include "imagecodec/format_constants.h"
#include "imagecodec/jpeg_writer.h"
#include "imagecodec/range_decoder.h"

namespace imagecodec {

namespace {

void LongJumpC(std::jmp_buf& buffer, int value) { std::longjmp(buffer, value); }
int SetJumpUnused(std::jmp_buf&) { return 0; }

// Unwinds to the setjmp in Decode instead of returning to the range decoder. The context is the
// control that was passed to RangeDecoderStartStream.
void OnExhausted(void* context, uint32_t) {
  auto* control = static_cast<QDADecodeControl*>(context);
  control->longJump(*control->jumpBuffer, 1);
}

// Pairs 0 to 2 serve the DC value, 5 to 7 the empty-block test, 8 and 9 the first zero run, 10 to
// 24 the end tests and later runs, and 25 to 32 the magnitudes. Sign pairs are chosen through
// kQdaPositionClass.
constexpr int kPairs = 71;
constexpr int kMaxIndex = 256;

// Accurate integer inverse DCT (Loeffler-Ligtenberg-Moschytz with 13-bit
// constants), columns then rows; output samples centred on 0 and limited to
// -128..127.
constexpr int kConstBits = 13, kPass1Bits = 2;
// Each value is the fraction in its name scaled by 8192: 0.541196 x 8192 gives 4433.
constexpr int32_t F0_298 = 2446, F0_390 = 3196, F0_541 = 4433, F0_765 = 6270, F0_899 = 7373,
                  F1_175 = 9633, F1_501 = 12299, F1_847 = 15137, F1_961 = 16069, F2_053 = 16819,
                  F2_562 = 20995, F3_072 = 25172;

// The arithmetic wraps modulo 2^32 (unsigned), as 32-bit integer IDCTs do,
// so that hostile coefficients cannot overflow a signed value.
template <int Shift>
inline void Idct1D(const int32_t* in, int is, int32_t* out, int os, uint32_t round) {
  using U = uint32_t;
  auto M = [](U x, int32_t c) { return x * static_cast<U>(c); };
  U z2 = static_cast<U>(in[2 * is]), z3 = static_cast<U>(in[6 * is]);
  U z1 = M(z2 + z3, F0_541);
  const U e2 = z1 - M(z3, F1_847);
  const U e3 = z1 + M(z2, F0_765);
  // The rounding term enters through e0 and e1 because each output contains exactly one of them,
  // so one addition here rounds all eight results.
  const U e0 = ((static_cast<U>(in[0]) + static_cast<U>(in[4 * is])) << kConstBits) + round;
  const U e1 = ((static_cast<U>(in[0]) - static_cast<U>(in[4 * is])) << kConstBits) + round;
  const U t10 = e0 + e3, t13 = e0 - e3, t11 = e1 + e2, t12 = e1 - e2;

  U o0 = static_cast<U>(in[7 * is]), o1 = static_cast<U>(in[5 * is]);
  U o2 = static_cast<U>(in[3 * is]), o3 = static_cast<U>(in[is]);
  z1 = o0 + o3;
  z2 = o1 + o2;
  z3 = o0 + o2;
  U z4 = o1 + o3;
  const U z5 = M(z3 + z4, F1_175);
  o0 = M(o0, F0_298);
  o1 = M(o1, F2_053);
  o2 = M(o2, F3_072);
  o3 = M(o3, F1_501);
  z1 = M(z1, -F0_899);
  z2 = M(z2, -F2_562);
  z3 = M(z3, -F1_961) + z5;
  z4 = M(z4, -F0_390) + z5;
  o0 += z1 + z3;
  o1 += z2 + z4;
  o2 += z2 + z3;
  o3 += z1 + z4;
  // The cast back to signed comes before the shift so that negative results keep their sign.
  auto S = [](U v) { return static_cast<int32_t>(v) >> Shift; };
  out[0] = S(t10 + o3);
  out[7 * os] = S(t10 - o3);
  out[os] = S(t11 + o2);
  out[6 * os] = S(t11 - o2);
  out[2 * os] = S(t12 + o1);
  out[5 * os] = S(t12 - o1);
  out[3 * os] = S(t13 + o0);
  out[4 * os] = S(t13 - o0);
}

void InverseDct(const int32_t* coef, int16_t* out, int stride) {
  int32_t ws[64];
  // The column pass leaves two extra fraction bits; the row pass removes them, the constant scale
  // and the transform's factor of 8. A lone DC of 80 becomes 320 after the columns and 10 in every
  // sample after the rows.
  constexpr int s1 = kConstBits - kPass1Bits;
  constexpr int s2 = kConstBits + kPass1Bits + 3;
  for (int x = 0; x < 8; ++x) Idct1D<s1>(coef + x, 8, ws + x, 8, 1 << (s1 - 1));
  int32_t row[8];
  for (int y = 0; y < 8; ++y) {
    Idct1D<s2>(ws + 8 * y, 1, row, 1, 1 << (s2 - 1));
    for (int x = 0; x < 8; ++x) {
      const int32_t v = row[x];
      out[y * stride + x] = static_cast<int16_t>(v < -128 ? -128 : v > 127 ? 127 : v);
    }
  }
}

inline uint8_t Clamp255(int v) { return static_cast<uint8_t>(v < 0 ? 0 : v > 255 ? 255 : v); }

// Holds the geometry, quantiser, adaptive counts and neighbour contexts of one colour component.
// The column arrays remember the block above, and the row arrays remember the block to the left in
// the same block row.
struct Component {
  int h, v;
  // The last two fields count the real blocks in the final MCU of a row or column. For width 20
  // with h and hmax_ both 2 there are 2 MCUs and 3 blocks, so lastColumn is 1.
  int blocksAcross, blocksDown, lastColumn, lastRow;
  uint8_t quant[64];  // natural order
  bool ownQuant;
  uint32_t stepH, stepV;  // 16.16 sampling steps
  uint16_t (*pairs)[2];   // kPairs pairs
  int* dcPrediction;
  uint8_t* dcNonZero;
  uint8_t* columnEmpty;
  // A state is 0 for a positive coefficient, 1 for a negative one and 2 for zero, indexed by
  // zigzag position.
  uint8_t* columnState;   // blocksAcross x 64
  // Two entries are enough because the header check limits v to 1 or 2.
  uint8_t rowEmpty[2];
  uint8_t rowState[2][64];
  int16_t* samples;       // MCU buffer (h x 8) x (v x 8), RGB mode
};

// The row is a pixel row of the image and the offset counts from the start of the data chunk's
// payload.
struct IndexEntry {
  int row;
  uint32_t offset;
};

}  // namespace

// Adds the range-coded input side to the JPEG writer it inherits from, so one object holds both
// coders' state during a transcode. In RGB mode only the inherited dimensions and component count
// are used.
class DecodeJpegWriteStream final : public HuffClass {
 public:
  DecodeJpegWriteStream(MemoryInterface* memory, ImageInputStream* stream)
      : memory_(memory), stream_(stream) {
    // Gives the buffer pointers a defined value before Release can run, even when decoding ends
    // ahead of Setup.
    std::memset(comp_, 0, sizeof comp_);
  }
  ~DecodeJpegWriteStream() override { Release(); }

  bool Flush(int count) override {
    const bool ok = jpeg_->Write(buffer_, count) != 0;
    // Give the unused mapped bytes back to the stream and map afresh.
    stream_->seek(stream_->tell() - static_cast<int>(rc_.left));
    // The returned bytes must not be counted twice. Passing 0 instead of the start flag continues
    // the coded sequence in rc_ rather than beginning a new one.
    rc_.left = 0;
    RangeDecoderStartStream(stream_, control_, OnExhausted, 0, &rc_);
    return ok;
  }

  int Decode(Writer* output, const QdaRegion* region, QDADecodeControl* control, Writer* jpeg,
             int* width, int* height);

 private:
  int Body(Writer* output, const QdaRegion* region, Writer* jpeg, int* outWidth, int* outHeight);
  int Setup();
  void ResetModel();
  uint32_t Bit(Component& c, int pair) {
    return RangeDecodeBitAdaptive(c.pairs[pair], &rc_) & 1;
  }
  // n decisions up to and including the first 1 (at most `limit`); -1 beyond.
  int Unary(Component& c, int pair, int limit) {
    // With a limit of 3, the decisions 0, 0, 1 give 3, while 0, 0, 0 give -1. The limit also
    // bounds the loop on damaged data.
    int n = 1;
    while (!Bit(c, pair)) {
      if (++n > limit) return -1;
    }
    return n;
  }
  int Run(Component& c, int pair, int* zeros);
  bool DecodeBlock(Component& c, int column, int blockRow, int16_t* zz);
  void Release();

  MemoryInterface* memory_;
  ImageInputStream* stream_;
  QDADecodeControl* control_ = nullptr;
  RangeCoderState rc_{};
  Component comp_[3];
  int hmax_ = 1, vmax_ = 1, mcusAcross_ = 0, mcusDown_ = 0;
  IndexEntry index_[kMaxIndex];
  int indexCount_ = 0;
  Writer* jpeg_ = nullptr;
  uint8_t* rowBuffer_ = nullptr;
  [[maybe_unused]] uint8_t quantSelected_ = 0;
  // Tables wait here because a quantiser chunk may precede the header, which fills each
  // component's quant with the defaults.
  uint8_t quantTables_[3][64];
};

// Called by the destructor, which also runs after a long jump, since Decode then returns normally
// to RunDecoder. Clearing the pointers keeps a repeated call from freeing a block twice.
void DecodeJpegWriteStream::Release() {
  for (Component& c : comp_) {
    memory_->free(c.pairs);
    memory_->free(c.dcPrediction);
    memory_->free(c.dcNonZero);
    memory_->free(c.columnEmpty);
    memory_->free(c.columnState);
    memory_->free(c.samples);
    c.pairs = nullptr;
    c.dcPrediction = nullptr;
    c.dcNonZero = c.columnEmpty = c.columnState = nullptr;
    c.samples = nullptr;
  }
  memory_->free(rowBuffer_);
  rowBuffer_ = nullptr;
}

int DecodeJpegWriteStream::Decode(Writer* output, const QdaRegion* region,
                                  QDADecodeControl* control, Writer* jpeg, int* outWidth,
                                  int* outHeight) {
  control_ = control;
  // The jump target must be set in this frame, which stays active for the whole of Body. Jumping
  // to a function that has already returned would be undefined.
  if (setjmp(*control->jumpBuffer)) return kQdaFailed;
  return Body(output, region, jpeg, outWidth, outHeight);
}

// Returns counts and contexts to their starting state, as if all neighbours were empty. Doing this
// at each row-index entry lets decoding begin there without the rows above. Setup must have
// allocated the arrays.
void DecodeJpegWriteStream::ResetModel() {
  for (int ci = 0; ci < componentCount; ++ci) {
    Component& c = comp_[ci];
    for (int k = 0; k < kPairs; ++k) c.pairs[k][0] = c.pairs[k][1] = 1;
    std::memset(c.dcPrediction, 0, sizeof(int) * static_cast<size_t>(c.blocksAcross));
    std::memset(c.dcNonZero, 0, static_cast<size_t>(c.blocksAcross));
    std::memset(c.columnEmpty, 1, static_cast<size_t>(c.blocksAcross));
    std::memset(c.columnState, 2, static_cast<size_t>(c.blocksAcross) * 64);
    c.rowEmpty[0] = c.rowEmpty[1] = 1;
    std::memset(c.rowState, 2, sizeof c.rowState);
  }
}

// Needs the header's geometry. A failure part way leaves the earlier blocks in their members,
// where Release finds them.
int DecodeJpegWriteStream::Setup() {
  for (int ci = 0; ci < componentCount; ++ci) {
    Component& c = comp_[ci];
    const size_t across = static_cast<size_t>(c.blocksAcross);
    c.pairs = static_cast<uint16_t(*)[2]>(memory_->allocate(sizeof(uint16_t) * 2 * kPairs));
    c.dcPrediction = static_cast<int*>(memory_->allocate(static_cast<uint32_t>(sizeof(int) * across)));
    c.dcNonZero = static_cast<uint8_t*>(memory_->allocate(static_cast<uint32_t>(across)));
    c.columnEmpty = static_cast<uint8_t*>(memory_->allocate(static_cast<uint32_t>(across)));
    c.columnState = static_cast<uint8_t*>(memory_->allocate(static_cast<uint32_t>(across * 64)));
    c.samples = static_cast<int16_t*>(
        memory_->allocate(static_cast<uint32_t>(sizeof(int16_t) * 64 * c.h * c.v)));
    if (!c.pairs || !c.dcPrediction || !c.dcNonZero || !c.columnEmpty || !c.columnState || !c.samples)
      return kQdaFailed;
  }
  // Room for one pixel line across one MCU: 48 bytes when hmax_ is 2.
  rowBuffer_ = static_cast<uint8_t*>(memory_->allocate(static_cast<uint32_t>(8 * hmax_ * 3)));
  return rowBuffer_ ? 0 : kQdaFailed;
}

// Reads a zero run in steps: a value below 16 ends it, and a larger one adds 15 and continues.
// Values 16 and then 3 give 18 zeros.
int DecodeJpegWriteStream::Run(Component& c, int pair, int* zeros) {
  int total = 0;
  for (;;) {
    const int n = Unary(c, pair, fmt::kQdaZeroRunMax);
    if (n < 0) return -1;
    if (n < 16) {
      *zeros = total + n;
      return 0;
    }
    total += 15;
    // Stops endless continuation. The last step can still carry the run past the block, which
    // DecodeBlock catches by testing p.
    if (total > 63) return -1;
  }
}

// Fills zz with one block's quantised coefficients in zigzag order and updates the contexts for
// the blocks below and to the right. On false the contexts may be half updated, so the caller
// abandons the image.
bool DecodeJpegWriteStream::DecodeBlock(Component& c, int column, int blockRow, int16_t* zz) {
  std::memset(zz, 0, 64 * sizeof(int16_t));
  // DC, predicted from the block above in the same block column.
  const int zeroPair = c.dcNonZero[column] ? 1 : 2;
  int diff = 0;
  if (Bit(c, zeroPair)) {
    c.dcNonZero[column] = 0;
  } else {
    c.dcNonZero[column] = 1;
    const bool negative = Bit(c, 0) != 0;
    // Two DC values within the allowed range can differ by twice the maximum, hence the doubled
    // limit.
    const int n = Unary(c, zeroPair, 2 * fmt::kQdaMaxDc);
    if (n < 0) return false;
    diff = negative ? -n : n;
  }
  const int dc = c.dcPrediction[column] + diff;
  if (dc > fmt::kQdaMaxDc || dc < -fmt::kQdaMaxDc) return false;
  c.dcPrediction[column] = dc;
  zz[0] = static_cast<int16_t>(dc);

  uint8_t* colState = c.columnState + static_cast<size_t>(column) * 64;
  uint8_t* rowState = c.rowState[blockRow];
  uint8_t& colEmpty = c.columnEmpty[column];
  uint8_t& rowEmpty = c.rowEmpty[blockRow];
  // Counts how many of the two neighbours had no AC coefficients: both selects pair 5, one selects
  // 6, none selects 7.
  const int emptyPair = colEmpty && rowEmpty ? 5 : (colEmpty || rowEmpty) ? 6 : 7;
  if (Bit(c, emptyPair)) {
    colEmpty = rowEmpty = 1;
    // An empty block counts as zeros for its neighbours, so old signs must be cleared. Entry 0 is
    // skipped because it belongs to DC.
    std::memset(colState + 1, 2, 63);
    std::memset(rowState + 1, 2, 63);
    return true;
  }
  colEmpty = rowEmpty = 0;
  int zeros = 0;
  // A 1 from pair 8 means there are no leading zeros. Otherwise a run is read, and a run of 3 puts
  // the first coefficient at position 4.
  if (!Bit(c, 8) && Run(c, 9, &zeros) < 0) return false;
  int p = 1 + zeros;
  int next = 1;  // first position not yet given a state
  for (;;) {
    if (p > 63) return false;
    for (; next < p; ++next) colState[next] = rowState[next] = 2;
    // The two neighbour states select one of nine pairs within the position's class: above
    // negative and left zero give 1 + 3 x 2 = 7. This must be read before the states at p are
    // overwritten.
    const int signPair = fmt::kQdaPositionClass[p - 1] + colState[p] + 3 * rowState[p];
    const uint32_t sign = Bit(c, signPair);
    colState[p] = rowState[p] = static_cast<uint8_t>(sign);
    next = p + 1;
    // High positions share a pair with coefficients that follow more than two zeros, except that
    // positions below 6 are chosen by position alone.
    const int magPair = p < 3 ? 25 : p < 6 ? 26 : (p > 14 || zeros > 2) ? 28 : 27;
    int magnitude = 1;
    if (!Bit(c, magPair)) {
      // The first decision has already ruled out magnitude 1, so a count of 2 here means 3. The
      // limit keeps the total within kQdaMaxAc.
      const int more = Unary(c, magPair + 4, fmt::kQdaMaxAc - 1);
      if (more < 0) return false;
      magnitude = 1 + more;
    }
    zz[p] = static_cast<int16_t>(sign ? -magnitude : magnitude);
    // Nothing can follow position 63, so no end decision is read there; reading one would put the
    // decoder out of step.
    if (p == 63) break;
    // The pair depends on position and on whether the magnitude was 1. At position 4 with
    // magnitude 2 it is 11, which makes the following run use pairs 16 and 21.
    int endPair = p <= 5 ? 10 : p <= 14 ? 12 : 14;
    if (endPair < 14 && magnitude != 1) ++endPair;
    if (Bit(c, endPair)) break;
    zeros = 0;
    if (!Bit(c, endPair + 5) && Run(c, endPair + 10, &zeros) < 0) return false;
    p = p + 1 + zeros;
  }
  // Positions after the last coefficient are zeros too, and stale states there would select wrong
  // sign pairs for later blocks.
  for (; next < 64; ++next) colState[next] = rowState[next] = 2;
  return true;
}

// Runs the whole decode: chunks, setup, optional jump to a region, then the MCU loop. Output and
// jpeg select what happens to each block, and with neither the method stops once the header is
// known.
int DecodeJpegWriteStream::Body(Writer* output, const QdaRegion* region, Writer* jpeg,
                                int* outWidth, int* outHeight) {
  const bool information = !output && !jpeg;
  jpeg_ = jpeg;
  bool haveHeader = false;
  uint8_t qdaSelected = 0;
  int dataStart = -1;
  for (;;) {
    if (control_->hook) control_->hook(this, 0);
    ImageChunkHeader h;
    if (!ReadChunkHeader(stream_, &h)) return kQdaFailed;
    if (h.type == fmt::kQdaHeader) {
      uint8_t b[fmt::kQdaHeaderSize];
      if (h.length < sizeof b || !ReadExact(stream_, b, sizeof b)) return kQdaFailed;
      if (SkipChunkPayload(stream_, h.length - sizeof b) != kImageOk) return kQdaFailed;
      const int w = static_cast<int>(ReadBE16(b)), hh = static_cast<int>(ReadBE16(b + 2));
      const int n = b[5] & 3;
      // Byte 5 must repeat the component count in two bit fields: 5 for one component and 15 for
      // three.
      if (w < 1 || w > 4096 || hh < 1 || hh > 4096 || b[4] != 1 || (n != 1 && n != 3) ||
          b[5] != ((n << 2) | n))
        return kQdaFailed;
      for (int c = 0; c < n; ++c)
        if ((b[6 + c] != 1 && b[6 + c] != 2) || (b[10 + c] != 1 && b[10 + c] != 2)) return kQdaFailed;
      this->width = w;
      this->height = hh;
      componentCount = n;
      hmax_ = vmax_ = 1;
      for (int c = 0; c < n; ++c) {
        // One component is coded in MCUs of one block (format_constants.h).
        comp_[c].h = n == 1 ? 1 : b[10 + c];
        comp_[c].v = n == 1 ? 1 : b[6 + c];
        hmax_ = comp_[c].h > hmax_ ? comp_[c].h : hmax_;
        vmax_ = comp_[c].v > vmax_ ? comp_[c].v : vmax_;
      }
      // Rounds up so that a partial MCU at the edge counts: width 20 with hmax_ 2 gives 35 / 16 =
      // 2.
      mcusAcross_ = (w + 8 * hmax_ - 1) / (8 * hmax_);
      mcusDown_ = (hh + 8 * vmax_ - 1) / (8 * vmax_);
      for (int c = 0; c < n; ++c) {
        Component& cc = comp_[c];
        cc.blocksAcross = (cc.h * w + hmax_ * 8 - 1) / (hmax_ * 8);
        cc.blocksDown = (cc.v * hh + vmax_ * 8 - 1) / (vmax_ * 8);
        cc.lastColumn = cc.blocksAcross - (mcusAcross_ - 1) * cc.h;
        cc.lastRow = cc.blocksDown - (mcusDown_ - 1) * cc.v;
        // A component at half resolution gets step 32768, so pixel 5 of an MCU reads sample 2.
        cc.stepH = static_cast<uint32_t>(cc.h * 65536 / hmax_);
        cc.stepV = static_cast<uint32_t>(cc.v * 65536 / vmax_);
        std::memcpy(cc.quant, c == 0 ? fmt::kLuminanceQuant : fmt::kChrominanceQuant, 64);
      }
      haveHeader = true;
      if (outWidth) *outWidth = w;
      if (outHeight) *outHeight = hh;
      if (information) return kQdaDone;
    } else if (h.type == fmt::kQdaQuant) {
      uint8_t b[fmt::kQdaQuantSize];
      if (h.length != sizeof b || !ReadExact(stream_, b, sizeof b)) return kQdaFailed;
      for (int k = 1; k < 65; ++k)
        if (b[k] == 0) return kQdaFailed;  // a zero step cannot be written to JPEG
      for (int c = 0; c < 3; ++c) {
        // Bits 4 to 6 name the components that take the table, so 0x60 serves components 1 and 2.
        // A second table for the same component is refused.
        if (!(b[0] & (0x10 << c))) continue;
        if (qdaSelected & (1 << c)) return kQdaFailed;
        qdaSelected = static_cast<uint8_t>(qdaSelected | (1 << c));
        std::memcpy(quantTables_[c], b + 1, 64);
      }
    } else if (h.type == fmt::kQdaRowIndex) {
      if (h.length % 6 != 0 || h.length / 6 > kMaxIndex) return kQdaFailed;
      indexCount_ = static_cast<int>(h.length / 6);
      for (int i = 0; i < indexCount_; ++i) {
        uint8_t e[6];
        if (!ReadExact(stream_, e, 6)) return kQdaFailed;
        index_[i].row = static_cast<int>(ReadBE16(e));
        index_[i].offset = ReadBE32(e + 2);
        // Rows must strictly increase, because the search for a region's start and the walk
        // through later entries both rely on that order.
        if (i > 0 && index_[i].row <= index_[i - 1].row) return kQdaFailed;
      }
    } else if (h.type == fmt::kQdaData) {
      if (!haveHeader) return kQdaFailed;
      dataStart = stream_->tell();
      break;
    } else {
      // An unknown chunk is skipped only when its copy field is clear.
      if (h.copy) return kQdaFailed;
      if (SkipChunkPayload(stream_, h.length) != kImageOk) return kQdaFailed;
    }
  }
  const int n = componentCount;
  if (qdaSelected >> n) return kQdaFailed;  // a table for a component the image lacks
  for (int c = 0; c < n; ++c) {
    comp_[c].ownQuant = (qdaSelected >> c) & 1;
    if (comp_[c].ownQuant) std::memcpy(comp_[c].quant, quantTables_[c], 64);
  }
  // Every row-index offset must point into the stream.
  for (int i = 0; i < indexCount_; ++i)
    if (int64_t{dataStart} + index_[i].offset >= int64_t{stream_->size()}) return kQdaFailed;
  if (Setup() != 0) return kQdaFailed;

  int firstRow = 0, nextEntry = 0;
  if (output && region) {
    // Picks the last entry at or above the region's top. With rows 0, 64 and 128 and top 100,
    // decoding starts from row 64, which is MCU row 4 when vmax_ is 2.
    int chosen = -1;
    for (int i = 0; i < indexCount_; ++i)
      if (index_[i].row <= region->top) chosen = i;
    if (chosen >= 0) {
      // The offset fits an int because the earlier 64-bit check placed it inside the stream.
      stream_->seek(dataStart + static_cast<int>(index_[chosen].offset));
      firstRow = index_[chosen].row / (8 * vmax_);
      nextEntry = chosen;
    }
  }
  // Entries before the starting MCU row are passed.
  while (nextEntry < indexCount_ && index_[nextEntry].row < firstRow * 8 * vmax_) ++nextEntry;
  rc_ = {};
  RangeDecoderStartStream(stream_, control_, OnExhausted, fmt::kRangeStartFlag, &rc_);
  ResetModel();
  if (jpeg) {
    // A baseline MCU holds at most 10 blocks: three components of 2 x 2
    // blocks cannot be written in QDA's block order.
    int blocks = 0;
    for (int c = 0; c < n; ++c) blocks += comp_[c].h * comp_[c].v;
    if (blocks > 10) return kQdaFailed;
    BuildTables();
    for (int c = 0; c < n; ++c) {
      components[c].id = static_cast<uint8_t>(c + 1);
      components[c].h = static_cast<uint8_t>(comp_[c].h);
      components[c].v = static_cast<uint8_t>(comp_[c].v);
    }
    // Component 0 takes table 0, the others table 1; a third table is
    // written when the last component's table differs from the second's.
    tableCount = n > 1 ? 2 : 1;
    components[0].table = 0;
    if (n == 3) {
      components[1].table = 1;
      const bool third = std::memcmp(comp_[1].quant, comp_[2].quant, 64) != 0;
      components[2].table = third ? 2 : 1;
      if (third) tableCount = 3;
    }
    // Component tables are in natural order and are rearranged to zigzag for the JPEG. Components
    // sharing a table hold equal values, so writing it twice is harmless.
    for (int c = 0; c < n; ++c)
      for (int k = 0; k < 64; ++k) quant[components[c].table][k] = comp_[c].quant[fmt::kZigzag[k]];
    WriteHeaders();
  }

  int lastRowPixel = height - 1;
  int regionLeft = 0, regionRight = width;
  if (output && region) {
    lastRowPixel = region->top + region->height - 1;
    if (lastRowPixel > height - 1) lastRowPixel = height - 1;
    regionLeft = region->left < 0 ? 0 : region->left;
    // The right edge is exclusive: left -5 with width 20 covers columns 0 to 14.
    regionRight = region->left + region->width < width ? region->left + region->width : width;
  }
  int16_t zz[64];
  int32_t coef[64];
  const int mcuW = 8 * hmax_, mcuH = 8 * vmax_;
  for (int my = firstRow; my < mcusDown_; ++my) {
    const int rowTop = my * mcuH;
    // MCU rows below the region are not needed, but every MCU within a decoded row is, because
    // later blocks take their contexts from it.
    if (output && rowTop > lastRowPixel) break;
    // At an indexed row the data starts a fresh coded sequence, so position, model and range
    // decoder must all restart together.
    if (nextEntry < indexCount_ && index_[nextEntry].row == rowTop) {
      stream_->seek(dataStart + static_cast<int>(index_[nextEntry].offset));
      ++nextEntry;
      ResetModel();
      rc_ = {};
      RangeDecoderStartStream(stream_, control_, OnExhausted, fmt::kRangeStartFlag, &rc_);
    }
    for (int mx = 0; mx < mcusAcross_; ++mx) {
      for (int ci = 0; ci < n; ++ci) {
        Component& c = comp_[ci];
        const int cols = mx == mcusAcross_ - 1 ? c.lastColumn : c.h;
        const int rows = my == mcusDown_ - 1 ? c.lastRow : c.v;
        for (int br = 0; br < c.v; ++br) {
          for (int bc = 0; bc < c.h; ++bc) {
            if (br >= rows || bc >= cols) {
              // Beyond the image: absent from the data, a zero block in JPEG.
              if (jpeg) {
                std::memset(zz, 0, sizeof zz);
                EncodeBlock(zz, ci != 0);
              }
              continue;
            }
            if (!DecodeBlock(c, mx * c.h + bc, br, zz)) return kQdaFailed;
            if (jpeg) {
              // JPEG codes DC relative to the component's previous block, while this format
              // predicts from the block above. With 12 before and 9 now, the stored value is -3.
              const int dc = zz[0];
              zz[0] = static_cast<int16_t>(dc - dcPrediction[ci]);
              dcPrediction[ci] = dc;
              EncodeBlock(zz, ci != 0);
              if (failed()) return kQdaFailed;
            } else {
              for (int k = 0; k < 64; ++k) {
                const int nat = fmt::kZigzag[k];
                // Dequantises and moves each coefficient from zigzag to natural order, as the
                // transform expects.
                coef[nat] = int32_t{zz[k]} * c.quant[nat];
              }
              // Blocks sit side by side in the component's MCU buffer, whose lines are h x 8
              // samples long.
              InverseDct(coef, c.samples + (br * 8) * (c.h * 8) + bc * 8, c.h * 8);
            }
          }
        }
      }
      if (output) {
        // Colour conversion of the MCU, clipped to the image and the region.
        const int x0 = mx * mcuW;
        const int xa = x0 > regionLeft ? x0 : regionLeft;
        const int xb = x0 + mcuW < regionRight ? x0 + mcuW : regionRight;
        for (int y = 0; y < mcuH && xa < xb; ++y) {
          const int py = rowTop + y;
          if (py > lastRowPixel) break;
          if (region && py < region->top) continue;
          uint8_t* out = rowBuffer_;
          for (int px = xa; px < xb; ++px) {
            const int x = px - x0;
            const Component& c0 = comp_[0];
            // The fixed-point steps repeat the nearest stored sample for components coded at lower
            // resolution.
            const int Y = c0.samples[((y * c0.stepV) >> 16) * (c0.h * 8) + ((x * c0.stepH) >> 16)];
            if (n == 1) {
              const uint8_t g = Clamp255(Y + 128);
              *out++ = g;
              *out++ = g;
              *out++ = g;
            } else {
              // The factors are the usual YCbCr ones scaled by 65536, such as 1.402 for 91881. Y
              // 10, Cb 0 and Cr 20 give red 10 + 128 + 28 = 166.
              const Component& c1 = comp_[1];
              const Component& c2 = comp_[2];
              const int Cb = c1.samples[((y * c1.stepV) >> 16) * (c1.h * 8) + ((x * c1.stepH) >> 16)];
              const int Cr = c2.samples[((y * c2.stepV) >> 16) * (c2.h * 8) + ((x * c2.stepH) >> 16)];
              *out++ = Clamp255(Y + 128 + ((91881 * Cr) >> 16));
              *out++ = Clamp255(Y + 128 - ((22553 * Cb + 46801 * Cr) >> 16));
              *out++ = Clamp255(Y + 128 + ((116129 * Cb) >> 16));
            }
          }
          // Offsets refer to the full image even for a region: with width 100, column 10 of row 2
          // is written at byte 630.
          if (!output->WriteAt(rowBuffer_, (xb - xa) * 3, (xa + width * py) * 3)) return kQdaFailed;
        }
      }
      if (control_->hook) control_->hook(this, mx);
    }
  }
  if (jpeg) {
    if (!Finish(n == 1 ? 2 : 4, n != 1)) return kQdaFailed;
  }
  return kQdaDone;
}

// ---------------------------------------------------------------------------

void QDAYieldHook(void*, int) {}

// Only stores the buffer's address; Decode fills it. The buffer must therefore outlive the
// decoding call.
void QDAInitDecodeControl(QDADecodeControl* control, std::jmp_buf* buffer) {
  control->jumpBuffer = buffer;
  control->longJump = LongJumpC;
  control->setJump = SetJumpUnused;
  control->hook = QDAYieldHook;
}

static int RunDecoder(MemoryInterface* memory, ImageInputStream* stream, Writer* writer,
                      const QdaRegion* region, QDADecodeControl* control, Writer* jpeg, int* width,
                      int* height) {
  if (!memory || !stream || !control) return kQdaFailed;
  void* place = memory->allocate(sizeof(DecodeJpegWriteStream));
  if (!place) return kQdaFailed;
  auto* d = new (place) DecodeJpegWriteStream(memory, stream);
  const int r = d->Decode(writer, region, control, jpeg, width, height);
  // Placement new needs this explicit destructor call, which releases the inner buffers before the
  // object's own memory goes.
  d->~DecodeJpegWriteStream();
  memory->free(place);
  return r;
}

int QDADecode(MemoryInterface* memory, ImageInputStream* stream, Writer* writer,
              const QdaRegion* region, QDADecodeControl* control) {
  if (!writer) return kQdaFailed;
  return RunDecoder(memory, stream, writer, region, control, nullptr, nullptr, nullptr);
}

int QDAGetImageInformation(MemoryInterface* memory, ImageInputStream* stream, int* width,
                           int* height, QDADecodeControl* control) {
  // Passing neither writer selects the header-only mode.
  return RunDecoder(memory, stream, nullptr, nullptr, control, nullptr, width, height);
}

int QDATranscodeToJpeg(MemoryInterface* memory, ImageInputStream* stream, Writer* jpeg,
                       QDADecodeControl* control) {
  if (!jpeg) return kQdaFailed;
  return RunDecoder(memory, stream, nullptr, nullptr, control, jpeg, nullptr, nullptr);
}

int ZavqdaImage::DecodeImageInformation() {
  const int at = stream->tell();
  std::jmp_buf jump;
  QDADecodeControl control;
  QDAInitDecodeControl(&control, &jump);
  int w = 0, h = 0;
  const int r = QDAGetImageInformation(memory, stream, &w, &h, &control);
  // The position is restored on failure as well, so a later decode starts from the same chunk.
  stream->seek(at);
  if (r != kQdaDone) return kImageUnsupported;
  width = w;
  height = h;
  return kImageOk;
}

int ZavqdaImage::DecodeToRGB(Writer* writer) {
  std::jmp_buf jump;
  QDADecodeControl control;
  QDAInitDecodeControl(&control, &jump);
  return QDADecode(memory, stream, writer, nullptr, &control) == kQdaDone ? kImageOk
                                                                          : kImageUnsupported;
}

}  // namespace imagecodec
