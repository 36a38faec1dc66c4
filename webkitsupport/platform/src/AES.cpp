// AES over 1 KB round tables, and its counter mode.
//
// The 1 KB tables are built at compile time from the bytes of the S-box,
// which comes from inversion in GF(2^8) and the affine map: the forward
// tables hold {02, 01, 01, 03} x S[x], the inverse tables {0e, 09, 0d, 0b} x
// S^-1[x], one column word per entry (byte 0 the most significant), in four
// rotations for the four column positions of a round, and the two S-box
// tables each byte replicated into a word. Words are assembled from bytes
// with shifts: nothing depends on the machine's byte order.
#include "platform/AES.h"

namespace Aurel::Platform {
namespace {

// Expands a key into round keys, runs single 16-byte blocks through table lookups, and builds
// counter mode on the block encryption. The field arithmetic here feeds the compile-time tables,
// and xtime() also steps the round constant in setEncryptKey(). setDecryptKey() starts from the
// encryption schedule and rearranges it so that decryptBlock() can have the same round structure
// as encryptBlock(). A schedule therefore fits one direction only, and the block functions need
// the round count that came with it. Failures are reported as 0 throughout.
constexpr uint8_t xtime(uint8_t a) { return uint8_t((a << 1) ^ ((a & 0x80) ? 0x1b : 0)); }

// Shift-and-add multiplication in which addition is XOR: for each set bit of b, the matching
// doubling of a is added. gmul(0x63, 3) gives 0x63 ^ 0xc6 = 0xa5.
constexpr uint8_t gmul(uint8_t a, uint8_t b) {
  uint8_t p = 0;
  while (b) {
    if (b & 1) p ^= a;
    a = xtime(a);
    b >>= 1;
  }
  return p;
}

constexpr uint8_t rotl8(uint8_t b, int n) { return uint8_t((b << n) | (b >> (8 - n))); }

constexpr uint32_t word(uint8_t b0, uint8_t b1, uint8_t b2, uint8_t b3) {
  return (uint32_t(b0) << 24) | (uint32_t(b1) << 16) | (uint32_t(b2) << 8) | uint32_t(b3);
}

// n must lie between 1 and 31, since a shift of a 32-bit word by 32 is undefined.
constexpr uint32_t rotr(uint32_t w, int n) { return (w >> n) | (w << (32 - n)); }

// The round tables of each column position: the column word of the first
// position, and the same word rotated by 8, 16 and 24 bits for the others.
struct Tables {
  uint32_t forward[4][256];  // {02, 01, 01, 03} x S[x], rotated
  uint32_t inverse[4][256];  // {0e, 09, 0d, 0b} x S^-1[x], rotated
  uint32_t sbox[256];        // S[x] in every byte
  uint32_t inverseSbox[256]; // S^-1[x] in every byte
};

constexpr Tables makeTables() {
  Tables t{};
  // Powers of the generator 3 give every non-zero element's inverse.
  uint8_t power[255] = {};
  // Entry 0 is never a real logarithm, because zero is no power of 3; the inversion below handles
  // 0 separately.
  uint8_t logarithm[256] = {};
  uint8_t x = 1;
  for (int i = 0; i < 255; ++i) {
    power[i] = x;
    logarithm[x] = uint8_t(i);
    x = gmul(x, 3);
  }
  uint8_t s[256] = {}, si[256] = {};
  for (int a = 0; a < 256; ++a) {
    // The inverse of 3^k is 3^(255 - k). For 2, k is 25 and power[230] is 0x8d. The remainder
    // matters for 1, where k is 0 and index 255 would lie past the end of power.
    const uint8_t inv = a == 0 ? 0 : power[(255 - logarithm[a]) % 255];
    const uint8_t v = uint8_t(inv ^ rotl8(inv, 1) ^ rotl8(inv, 2) ^ rotl8(inv, 3) ^ rotl8(inv, 4) ^ 0x63);
    s[a] = v;
    // The inverse S-box fills in scattered order, so the loop that reads si[a] can start only when
    // this one has finished.
    si[v] = uint8_t(a);
  }
  for (int a = 0; a < 256; ++a) {
    const uint32_t f = word(gmul(s[a], 2), s[a], s[a], gmul(s[a], 3));
    const uint32_t i = word(gmul(si[a], 14), gmul(si[a], 9), gmul(si[a], 13), gmul(si[a], 11));
    for (int r = 0; r < 4; ++r) {
      // Rotation 0 is taken apart because rotr() cannot rotate by 0.
      t.forward[r][a] = r == 0 ? f : rotr(f, 8 * r);
      t.inverse[r][a] = r == 0 ? i : rotr(i, 8 * r);
    }
    t.sbox[a] = word(s[a], s[a], s[a], s[a]);
    t.inverseSbox[a] = word(si[a], si[a], si[a], si[a]);
  }
  return t;
}

constexpr Tables kTables = makeTables();
static_assert(sizeof kTables.forward[0] == 1024 && sizeof kTables.inverseSbox == 1024);
// Known S-box values pin the generated tables, so an error in the arithmetic above stops the
// build.
static_assert(kTables.sbox[0x00] == 0x63636363u && kTables.sbox[0x53] == 0xededededu);
static_assert(kTables.inverseSbox[0x63] == 0 && kTables.forward[0][0] == 0xc66363a5u);
static_assert(kTables.forward[1][0] == 0xa5c66363u);

inline uint32_t loadBE(const uint8_t* p) { return word(p[0], p[1], p[2], p[3]); }
inline void storeBE(uint8_t* p, uint32_t w) {
  p[0] = uint8_t(w >> 24);
  p[1] = uint8_t(w >> 16);
  p[2] = uint8_t(w >> 8);
  p[3] = uint8_t(w);
}

inline uint32_t b0(uint32_t w) { return w >> 24; }
inline uint32_t b1(uint32_t w) { return (w >> 16) & 0xff; }
inline uint32_t b2(uint32_t w) { return (w >> 8) & 0xff; }
inline uint32_t b3(uint32_t w) { return w & 0xff; }

inline uint32_t subWord(uint32_t w) {
  const uint32_t* s = kTables.sbox;
  // Every byte of an sbox entry is the same, so a mask picks the substituted byte already in its
  // place and no shift is needed.
  return (s[b0(w)] & 0xff000000u) ^ (s[b1(w)] & 0x00ff0000u) ^ (s[b2(w)] & 0x0000ff00u) ^ (s[b3(w)] & 0xffu);
}

// InvMixColumns of one word: the inverse table of S[b] undoes the S-box.
inline uint32_t invMixColumn(uint32_t w) {
  const auto& d = kTables.inverse;
  const uint32_t* s = kTables.sbox;
  // The & 0xff reduces the replicated S-box word to one byte, which then serves as the index.
  return d[0][s[b0(w)] & 0xff] ^ d[1][s[b1(w)] & 0xff] ^ d[2][s[b2(w)] & 0xff] ^ d[3][s[b3(w)] & 0xff];
}

int roundsFor(int keyBits) {
  switch (keyBits) {
    case 128: return 10;
    case 192: return 12;
    case 256: return 14;
    default: return 0;
  }
}

}  // namespace

// The schedule needs room for 4 * (rounds + 1) words: 44, 52 or 60 for keys of 128, 192 or 256
// bits. Bad arguments return 0 before anything is written.
int AES::setEncryptKey(uint32_t* schedule, const uint8_t* key, int keyBits) {
  const int rounds = roundsFor(keyBits);
  if (!schedule || !key || rounds == 0) return 0;
  const int nk = keyBits / 32;
  const int total = 4 * (rounds + 1);
  for (int i = 0; i < nk; ++i) schedule[i] = loadBE(key + 4 * i);
  uint32_t rcon = 0x01;
  for (int i = nk; i < total; ++i) {
    uint32_t temp = schedule[i - 1];
    if (i % nk == 0) {
      // Rotating right by 24 is rotating left by one byte: 0x01020304 becomes 0x02030401. The
      // round constant touches the top byte only.
      temp = subWord(rotr(temp, 24)) ^ (rcon << 24);
      // Doubling in the field keeps the constant to one byte: after 0x80 come 0x1b and 0x36, the
      // last one a 128-bit key uses.
      rcon = xtime(uint8_t(rcon));
    } else if (nk > 6 && i % nk == 4) {
      temp = subWord(temp);
    }
    schedule[i] = schedule[i - nk] ^ temp;
  }
  return rounds;
}

// InvMixColumns is linear, so applying it to the inner round keys in advance lets decryptBlock()
// do its table lookups first and XOR the key afterwards. The first and last round keys stay plain
// because no column mixing goes with them.
int AES::setDecryptKey(uint32_t* schedule, const uint8_t* key, int keyBits) {
  const int rounds = setEncryptKey(schedule, key, keyBits);
  if (rounds == 0) return 0;
  // Round keys in reverse order...
  for (int i = 0, j = 4 * rounds; i < j; i += 4, j -= 4)
    for (int k = 0; k < 4; ++k) {
      const uint32_t w = schedule[i + k];
      schedule[i + k] = schedule[j + k];
      schedule[j + k] = w;
    }
  // ...and the inner ones through InvMixColumns.
  for (int i = 4; i < 4 * rounds; ++i) schedule[i] = invMixColumn(schedule[i]);
  return rounds;
}

// One lookup combines the S-box with the column mixing, and taking each byte from a different
// state word performs the row shift. The input is read in full before any output is written, so in
// and out may be the same block. The pointers and the round count are not checked.
int AES::encryptBlock(const uint32_t* rk, int rounds, const uint8_t* in, uint8_t* out) {
  const uint32_t* t0t = kTables.forward[0];
  const uint32_t* t1t = kTables.forward[1];
  const uint32_t* t2t = kTables.forward[2];
  const uint32_t* t3t = kTables.forward[3];
  uint32_t s0 = loadBE(in) ^ rk[0], s1 = loadBE(in + 4) ^ rk[1];
  uint32_t s2 = loadBE(in + 8) ^ rk[2], s3 = loadBE(in + 12) ^ rk[3];
  for (int r = 1; r < rounds; ++r) {
    rk += 4;
    const uint32_t t0 = t0t[b0(s0)] ^ t1t[b1(s1)] ^ t2t[b2(s2)] ^ t3t[b3(s3)] ^ rk[0];
    const uint32_t t1 = t0t[b0(s1)] ^ t1t[b1(s2)] ^ t2t[b2(s3)] ^ t3t[b3(s0)] ^ rk[1];
    const uint32_t t2 = t0t[b0(s2)] ^ t1t[b1(s3)] ^ t2t[b2(s0)] ^ t3t[b3(s1)] ^ rk[2];
    const uint32_t t3 = t0t[b0(s3)] ^ t1t[b1(s0)] ^ t2t[b2(s1)] ^ t3t[b3(s2)] ^ rk[3];
    // The state is replaced only after all four new words are computed, since each of them reads
    // all four old ones.
    s0 = t0;
    s1 = t1;
    s2 = t2;
    s3 = t3;
  }
  rk += 4;
  const uint32_t* s = kTables.sbox;
  // The final round has no column mixing, so it uses the plain S-box with one masked byte per
  // position.
  auto last = [s](uint32_t a, uint32_t b, uint32_t c, uint32_t d) {
    return (s[b0(a)] & 0xff000000u) ^ (s[b1(b)] & 0x00ff0000u) ^ (s[b2(c)] & 0x0000ff00u) ^ (s[b3(d)] & 0xffu);
  };
  storeBE(out, last(s0, s1, s2, s3) ^ rk[0]);
  storeBE(out + 4, last(s1, s2, s3, s0) ^ rk[1]);
  storeBE(out + 8, last(s2, s3, s0, s1) ^ rk[2]);
  storeBE(out + 12, last(s3, s0, s1, s2) ^ rk[3]);
  return 1;
}

// Mirrors encryptBlock() with the inverse tables. The state words are picked in the opposite
// order, s0, s3, s2, s1, which undoes the row shift. rk must come from setDecryptKey().
int AES::decryptBlock(const uint32_t* rk, int rounds, const uint8_t* in, uint8_t* out) {
  const uint32_t* t0t = kTables.inverse[0];
  const uint32_t* t1t = kTables.inverse[1];
  const uint32_t* t2t = kTables.inverse[2];
  const uint32_t* t3t = kTables.inverse[3];
  uint32_t s0 = loadBE(in) ^ rk[0], s1 = loadBE(in + 4) ^ rk[1];
  uint32_t s2 = loadBE(in + 8) ^ rk[2], s3 = loadBE(in + 12) ^ rk[3];
  for (int r = 1; r < rounds; ++r) {
    rk += 4;
    const uint32_t t0 = t0t[b0(s0)] ^ t1t[b1(s3)] ^ t2t[b2(s2)] ^ t3t[b3(s1)] ^ rk[0];
    const uint32_t t1 = t0t[b0(s1)] ^ t1t[b1(s0)] ^ t2t[b2(s3)] ^ t3t[b3(s2)] ^ rk[1];
    const uint32_t t2 = t0t[b0(s2)] ^ t1t[b1(s1)] ^ t2t[b2(s0)] ^ t3t[b3(s3)] ^ rk[2];
    const uint32_t t3 = t0t[b0(s3)] ^ t1t[b1(s2)] ^ t2t[b2(s1)] ^ t3t[b3(s0)] ^ rk[3];
    s0 = t0;
    s1 = t1;
    s2 = t2;
    s3 = t3;
  }
  rk += 4;
  const uint32_t* s = kTables.inverseSbox;
  auto last = [s](uint32_t a, uint32_t b, uint32_t c, uint32_t d) {
    return (s[b0(a)] & 0xff000000u) ^ (s[b1(b)] & 0x00ff0000u) ^ (s[b2(c)] & 0x0000ff00u) ^ (s[b3(d)] & 0xffu);
  };
  storeBE(out, last(s0, s3, s2, s1) ^ rk[0]);
  storeBE(out + 4, last(s1, s0, s3, s2) ^ rk[1]);
  storeBE(out + 8, last(s2, s1, s0, s3) ^ rk[2]);
  storeBE(out + 12, last(s3, s2, s1, s0) ^ rk[3]);
  return 1;
}

// The key length is in bytes here and in bits further down. A direction other than kEncrypt
// selects decryption. On failure rounds stays 0.
int AES::init(Context* context, const uint8_t* key, int32_t keyLength, int32_t direction) {
  if (!context) return 0;
  context->direction = direction;
  context->rounds = 0;
  if (keyLength != 16 && keyLength != 24 && keyLength != 32) return 0;
  const int bits = int(keyLength) * 8;
  context->rounds = direction == kEncrypt ? setEncryptKey(context->schedule, key, bits)
                                          : setDecryptKey(context->schedule, key, bits);
  return context->rounds != 0 ? 1 : 0;
}

// Lays the counter out big-endian with eight leading zero bytes: high 5 and low 0x01020304 end in
// 00 00 00 05 01 02 03 04.
void AES::ctrCounter(uint32_t low, uint32_t high, uint8_t* counter) {
  std::memset(counter, 0, 8);
  storeBE(counter + 8, high);
  storeBE(counter + 12, low);
}

// The same call encrypts and decrypts, since both XOR the data with the encrypted counter. The
// counter is advanced in place past the last block, so a following call continues the stream. Zero
// blocks succeed even with null data pointers.
int AES::ctrTransform(const uint8_t* key, int32_t keyLength, uint8_t* counter, uint32_t blocks,
                      const uint8_t* in, uint8_t* out) {
  if (!key || !counter || (blocks > 0 && (!in || !out))) return 0;
  Context context;
  if (!init(&context, key, keyLength, kEncrypt)) {
    wipeSecret(&context, sizeof context);
    return 0;
  }
  uint8_t keystream[kBlockSize];
  // The OR of both addresses has its low two bits clear only if both are multiples of 4.
  const bool aligned = ((reinterpret_cast<uintptr_t>(in) | reinterpret_cast<uintptr_t>(out)) & 3) == 0;
  for (uint32_t b = 0; b < blocks; ++b, in += kBlockSize, out += kBlockSize) {
    encryptBlock(context.schedule, context.rounds, counter, keystream);
    if (aligned) {
      for (int i = 0; i < kBlockSize; i += 4) {
        uint32_t x, k;
        std::memcpy(&x, in + i, 4);
        std::memcpy(&k, keystream + i, 4);
        x ^= k;
        std::memcpy(out + i, &x, 4);
      }
    } else {
      for (int i = 0; i < kBlockSize; ++i) out[i] = uint8_t(in[i] ^ keystream[i]);
    }
    // Adds one to the big-endian counter: a byte that wraps to 0 carries into the one before it,
    // so 00 ff becomes 01 00.
    for (int i = kBlockSize - 1; i >= 0; --i)
      if (++counter[i] != 0) break;
  }
  // The keystream would reveal the data and the schedule the key, so neither is left on the stack.
  wipeSecret(keystream, sizeof keystream);
  wipeSecret(&context, sizeof context);
  return 1;
}

}  // namespace Aurel::Platform
