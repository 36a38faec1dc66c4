// Decomposition and composition of characters, the four Unicode
// normalisation forms (Unicode 5.0 data), a configurable character fold for
// matching and collation, and the Nameprep string preparation of
// international domain labels (RFC 3491 over the tables of RFC 3454).
// Used by the Text API's collation and Unicode queries and the platform's
// international domain names.
//
// Everything works on arrays of 32-bit code points. The decomposition
// tables cover the BMP: code points at or above U+10000 never decompose or
// compose (except that nothing else refers to them either).
#pragma once

#include <cstdint>

namespace VornBase {

// Results of DecomposeChar.
enum : int32_t { kNoDecomposition = 0, kCanonicalDecomposition = 1, kCompatibilityDecomposition = 2 };

// FoldChar flags.
enum : int32_t {
  kFoldDropMarks = 0x01,      // drop trailing combining marks U+0300..U+036F
  kFoldStroke = 0x02,         // replace the 12 stroked letters by their base letters
  kFoldCase = 0x04,           // case fold
  kFoldCanonical = 0x08,      // canonical decomposition
  kFoldFullwidth = 0x10,      // fold fullwidth forms
  kFoldCompatibility = 0x20,  // compatibility decomposition
};

// Normalisation forms of NormalizeText.
enum : int32_t { kNfd = 0, kNfc = 1, kNfkd = 2, kNfkc = 3 };

// The longest result of FoldChar (and of a full decomposition).
constexpr int32_t kMaxFoldLength = 18;

// NamePrep option and errors.
enum : int32_t {
  kNamePrepRefuseUnassigned = 1,
  kErrNamePrepProhibited = 32,
  kErrNamePrepUnassigned = 33,
  kErrNamePrepMixedDirection = 34,
  kErrNamePrepBadRightToLeft = 35,
};

// One level of decomposition: writes up to `capacity` code points, *count
// receives the full length. Answers 0 (out[0] = code, count 1), 1 canonical
// or 2 compatibility (only when allowCompatibility).
int32_t DecomposeChar(int32_t code, int32_t* out, int32_t capacity, int32_t* count,
                      bool allowCompatibility);

// Folds one code point (flags above); at most kMaxFoldLength code points
// result, up to `capacity` are written, *count receives the length. Answers
// 1 when the result differs from the code.
int32_t FoldChar(int32_t code, int32_t flags, int32_t* out, int32_t capacity, int32_t* count);

// FoldChar with kFoldCanonical: the decomposition callback of the collator.
int32_t CanonicalDecomposeCallback(int32_t code, int32_t* out, int32_t capacity, int32_t* count);

// Composes codes[0] with what follows it (a Hangul syllable from its jamo,
// a canonical pair, or the character whose singleton decomposition is
// codes[0]). Answers 1 when a composition was found; *consumed receives
// the code points used.
int32_t ComposePair(int32_t* out, const int32_t* codes, int32_t n, int32_t* consumed);

// Composes one run that starts at codes[0]; writes up to `capacity` code
// points, *written counts all of them, *consumed the input used.
void ComposeSequence(const int32_t* codes, int32_t n, int32_t* consumed, int32_t* out,
                     int32_t capacity, int32_t* written);

// Normalises to NFD, NFC, NFKD or NFKC (other modes: NFD). Writes up to `capacity` code
// points; *outCount receives the full length. Answers 0, or 1 when out of
// memory.
int32_t NormalizeText(int32_t mode, const int32_t* codes, int32_t n, int32_t* out,
                      int32_t capacity, int32_t* outCount);

// Nameprep (map, NFKC, prohibited code points, bidirectional check).
// Answers 0, 1 (out of memory) or one of the NamePrep errors.
int32_t NamePrep(int32_t options, const int32_t* codes, int32_t n, int32_t* out,
                 int32_t capacity, int32_t* outCount);

}  // namespace VornBase
