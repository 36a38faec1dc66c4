// UTF-16 strings, code-point iteration and the conversions between 8-bit,
// UTF-8, UTF-16 and 32-bit code units.
// Used by the base and rendering libraries, the FreeType glue and the
// platform's text code.
#pragma once

#include <cstdint>

#include "vornbase/alloc.h"

namespace VornBase {

// Simple lower-case mapping of one code point. Defined with the Unicode
// character properties (vornbase/unicode*.h); used here by the
// case-insensitive comparisons.
int32_t ToLower(int32_t code);

// Hashable interface: slot 0 Hash, slot 1 Equals.
class MHashable {
 public:
  virtual uint32_t Hash() const = 0;
  virtual int32_t Equals(const MHashable* other) const = 0;
};

// Iterator over code points. Next/Previous/Current answer 0, or 8 when
// there is no such character.
template <typename T>
class MIter {
 public:
  virtual int32_t Next(T* out) = 0;
  virtual int32_t Previous(T* out) = 0;
  virtual int32_t Current(T* out) = 0;
  virtual int32_t Position() const = 0;
  virtual int32_t SetPosition(int32_t position) = 0;
  virtual int32_t Length() const = 0;
};

// Sink of code units: slot 0 Clear, slot 1 Append.
template <typename T>
class MAppend {
 public:
  virtual void Clear() = 0;
  virtual int32_t Append(const T& unit) = 0;
};

// A reference-counted buffer of code units (copy-on-write). Its capacity is
// not stored: it is always the smallest power of two, at least 32 bytes,
// that holds length x width bytes.
struct TSharedBuffer {
  int32_t iRefCount;
  uint8_t* iData;

  // A buffer with room for `bytes` bytes, count 1; null when out of memory.
  static TSharedBuffer* Create(uint32_t bytes);
  // Decrements the count; frees the buffer at the last reference.
  static void Release(TSharedBuffer* buffer);
  // The power-of-two capacity for a byte count (0 when it would overflow).
  static uint32_t CapacityFor(uint32_t bytes);
  // Replaces units [start, end) of the text (length in units of
  // destinationWidth bytes) with sourceLength units of sourceWidth bytes.
  static int32_t Replace(TSharedBuffer** buffer, int32_t* length, int32_t start, int32_t end,
                         const void* source, int32_t sourceLength, int32_t destinationWidth,
                         int32_t sourceWidth);
  // Gives the caller a buffer of its own (copies when shared).
  static int32_t MakeUnique(TSharedBuffer** buffer, int32_t length, int32_t width);
  // Narrow strings: the same buffer, or the same byte length and bytes.
  static bool Equals(const TSharedBuffer* a, int32_t aLength, const TSharedBuffer* b,
                     int32_t bLength);
};

// The abstract UTF-16 string.
class TString : public Root, public MHashable {
 public:
  uint32_t Hash() const override;
  int32_t Equals(const MHashable* other) const override;
  virtual ~TString() = default;
  virtual const char16_t* Data() const = 0;
  virtual int32_t MaxLength() const = 0;
  // Replaces units [start, end) with sourceLength units of sourceWidth bytes
  // (1, 2 or 4). A null source with length 0 deletes the range.
  virtual int32_t Replace(int32_t start, int32_t end, const void* source, int32_t sourceLength,
                          int32_t sourceWidth) = 0;
  virtual char16_t* WritableData(int32_t* err) = 0;

  int32_t Length() const { return iLength; }
  int32_t Compare(const TString& other, bool ignoreCase) const;
  int32_t CompareUtf16(const char16_t* text, bool ignoreCase) const;
  int32_t CompareUtf8(const char* text, bool ignoreCase) const;
  // A new zero-terminated UTF-8 copy (engine operator new[]; free with
  // VornBase::Free); null when out of memory.
  char* ToUtf8() const;
  int32_t ToInteger(int32_t radix) const;

  // Convenience wrappers over Replace.
  int32_t Set(const char16_t* text, int32_t length) { return Replace(0, iLength, text, length, 2); }
  int32_t SetLatin1(const char* text);
  int32_t AppendUnits(const char16_t* text, int32_t length) {
    return Replace(iLength, iLength, text, length, 2);
  }

  int32_t iLength = 0;

 protected:
  TString() = default;
  TString(const TString&) = default;
  TString& operator=(const TString&) = default;
};

// A read-only view over caller memory.
class TText : public TString {
 public:
  TText() : iText(nullptr) {}
  explicit TText(const char16_t* zeroTerminated);
  TText(const char16_t* text, int32_t length) : iText(text) { iLength = length; }
  const char16_t* Data() const override { return iText; }
  int32_t MaxLength() const override { return iLength; }
  int32_t Replace(int32_t, int32_t, const void*, int32_t, int32_t) override;
  char16_t* WritableData(int32_t* err) override;
  void Trim(bool leading, bool trailing);

  const char16_t* iText;
};

// A copy-on-write heap string.
class CString : public TString {
 public:
  CString() : iBuffer(nullptr) {}
  CString(const CString& other);
  CString& operator=(const CString& other);
  ~CString() override;
  const char16_t* Data() const override;
  int32_t MaxLength() const override { return 0x7fffffff; }
  int32_t Replace(int32_t start, int32_t end, const void* source, int32_t sourceLength,
                  int32_t sourceWidth) override;
  char16_t* WritableData(int32_t* err) override;

  TSharedBuffer* iBuffer;
};

// Replaces units of a fixed-capacity buffer; cuts the source to what fits
// and answers 5 when it had to.
int32_t ReplaceInFixedBuffer(void* buffer, int32_t* length, int32_t capacity, int32_t start,
                             int32_t end, const void* source, int32_t sourceLength,
                             int32_t destinationWidth, int32_t sourceWidth);

// A string with N inline units (32 for family names).
template <int N>
class TStringBuffer : public TString {
 public:
  TStringBuffer() { for (int i = 0; i < N; ++i) iText[i] = 0; }
  TStringBuffer(const TStringBuffer& other) : TString(other) {
    for (int i = 0; i < N; ++i) iText[i] = other.iText[i];
  }
  TStringBuffer& operator=(const TStringBuffer& other) {
    iLength = other.iLength;
    for (int i = 0; i < N; ++i) iText[i] = other.iText[i];
    return *this;
  }
  const char16_t* Data() const override { return iText; }
  int32_t MaxLength() const override { return N; }
  int32_t Replace(int32_t start, int32_t end, const void* source, int32_t sourceLength,
                  int32_t sourceWidth) override {
    return ReplaceInFixedBuffer(iText, &iLength, N, start, end, source, sourceLength, 2,
                                sourceWidth);
  }
  char16_t* WritableData(int32_t* err) override {
    if (err) *err = 0;
    return iText;
  }

  char16_t iText[N];
};
static_assert(sizeof(TStringBuffer<32>) == 72);

// Appends code units to a TString.
class TAppendUtf16 : public MAppend<char16_t> {
 public:
  explicit TAppendUtf16(TString* target) : iTarget(target) {}
  void Clear() override;
  int32_t Append(const char16_t& unit) override;
  TString* iTarget;
};

// Code-point iterator over UTF-16 text.
class TTextIterator : public Root, public MIter<int32_t> {
 public:
  TTextIterator() : iStart(nullptr), iCurrent(nullptr), iEnd(nullptr) {}
  TTextIterator(const char16_t* text, int32_t length)
      : iStart(text), iCurrent(text), iEnd(text + length) {}
  int32_t Next(int32_t* out) override;
  int32_t Previous(int32_t* out) override;
  int32_t Current(int32_t* out) override;
  int32_t Position() const override { return int32_t(iCurrent - iStart); }
  int32_t SetPosition(int32_t position) override;
  int32_t Length() const override { return int32_t(iEnd - iStart); }

  const char16_t* iStart;
  const char16_t* iCurrent;
  const char16_t* iEnd;
};

// Two words and a string, compared together.
struct TKeyedString {
  int32_t iWord0;
  int32_t iWord1;
  CString iText;
  bool Equals(const TKeyedString& other) const;
};

// Callback of WithUtf16Text: slot 0 receives the collected units.
class MUtf16Callback {
 public:
  virtual int32_t Call(const char16_t* units, int32_t count) = 0;
};

// ---- text routines ----
int32_t TextLength(const char16_t* text);
// One code point; see the comments in strings.cpp for the malformed-input
// policy. Result 0, 8 (end or incomplete sequence) or 27 (malformed: *out
// is 0xFFFF).
int32_t DecodeUtf8(const uint8_t** cursor, const uint8_t* end, int32_t* out);
int32_t DecodeUtf16(const char16_t** cursor, const char16_t* end, int32_t* out);
// Compares two texts of code-unit widths 1 (UTF-8), 2 (UTF-16) or 4 (code
// points) by code point; the difference at the first mismatch.
int32_t CompareText(const void* a, const void* aEnd, int32_t aWidth, const void* b,
                    const void* bEnd, int32_t bWidth, bool ignoreCase);
int32_t Utf16ToUtf8(const char16_t* source, int32_t units, uint8_t* destination,
                    int32_t capacity, int32_t* consumed);
int32_t Utf8ToUtf16(const uint8_t* source, int32_t bytes, char16_t* destination,
                    int32_t capacity, int32_t* consumed);
int32_t AppendUtf8(TString& string, const uint8_t* bytes, int32_t length);
uint32_t ElfHash(const void* bytes, uint32_t length);
int32_t CollectUtf16(MIter<int32_t>* iterator, char16_t* buffer, int32_t capacity,
                     char16_t** outBuffer, int32_t* outCount, int32_t maximum);
int32_t WithUtf16Text(MUtf16Callback* callback, MIter<int32_t>* iterator);
void ConvertCodeUnits(void* destination, const void* source, int32_t count,
                      int32_t destinationWidth, int32_t sourceWidth);

// Element initialisers handed to array constructors.
struct TZeroWord {
  TZeroWord() : iWord(0) {}
  int32_t iWord;
};
void ClearWord(void* element);
void ZeroWords1To3(void* element);
void ClearRecord80(void* element);

}  // namespace VornBase
