// The text engine's Unicode work beside ICU and iconv on the same data:
// NFC and NFD of 64 KB, NFC, NFKC and case folding of a 1 MB text,
// collation compares over a word list (root and tailored), collation
// search in a text, line, word, grapheme and sentence iteration over 1 MB,
// Shift_JIS and Big5 decoding, and Shift_JIS and Big5 encoding of large
// ASCII-heavy and CJK texts. The table at the end (bench/support) gives the
// engine / reference time per row.
#include <benchmark/benchmark.h>
#include <iconv.h>
#include <unicode/ubrk.h>
#include <unicode/ucol.h>
#include <unicode/unorm2.h>
#include <unicode/usearch.h>
#include <unicode/ustring.h>

#include <cstdio>
#include <fstream>
#include <map>
#include <iterator>
#include <string>
#include <vector>

#include "vornbase/breaks.h"
#include "vornbase/codepage.h"
#include "vornbase/collation.h"
#include "vornbase/normalise.h"
#include "vornbase/strings.h"
#include "ratio.h"

using namespace VornBase;

namespace {

// About 64 KB of mixed-script text with precomposed and decomposed accents.
const std::u16string& MixedText() {
  // The function-local static is built on the first call and the same string is returned from then
  // on, so both sides of a row read identical input.
  static std::u16string text = [] {
    // A followed by U+030A is a decomposed pair while the other accented letters are precomposed,
    // so composing and decomposing both have work to do.
    const std::u16string pieces[] = {
        u"The quick brown fox jumps over the lazy dog. ",
        u"R\u00E9sum\u00E9 na\u00EFve caf\u00E9 co\u00F6perate A\u030Angstr\u00F6m. ",
        u"\u0393\u03B5\u03B9\u03AC \u03C3\u03BF\u03C5 \u03BA\u03CC\u03C3\u03BC\u03B5. ",
        u"\u041F\u0440\u0438\u0432\u0435\u0442, \u043C\u0438\u0440! ",
        u"\u65E5\u672C\u8A9E\u306E\u6587\u7AE0\u3067\u3059\u3002",
        u"\uD55C\uAD6D\uC5B4 \uBB38\uC7A5\uC785\uB2C8\uB2E4. ",
        u"\u0645\u0631\u062D\u0628\u0627 \u0628\u0627\u0644\u0639\u0627\u0644\u0645. "};
    std::u16string t;
    // The size is tested only between full rounds, so the text ends with a whole Arabic sentence
    // and its trailing space. A round is 148 units, so 222 rounds give 32856 units, or 65712
    // bytes.
    while (t.size() < 32768) {
      for (const auto& p : pieces) t += p;
    }
    return t;
  }();
  return text;
}

// The same mixed text repeated to 1 MB of UTF-16.
const std::u16string& BigText() {
  static std::u16string text = [] {
    std::u16string t;
    while (t.size() < (1u << 19)) t += MixedText();
    // Sixteen copies of 32856 units make 525696, cut here to 524288 units, which is 1048576 bytes.
    // The cut ignores character limits, hence the check of the last unit that follows.
    t.resize(1u << 19);
    // Never end inside a surrogate pair.
    if (t.back() >= 0xD800 && t.back() < 0xDC00) t.back() = u' ';
    return t;
  }();
  return text;
}

// Turns UTF-16 into one int32_t per code point, the form NormalizeText and FoldChar take. It
// expects well-formed input; a high surrogate in the very last position has no partner and is
// passed through as it is.
std::vector<int32_t> CodePoints(const std::u16string& s) {
  std::vector<int32_t> out;
  for (size_t i = 0; i < s.size(); ++i) {
    char16_t u = s[i];
    if (u >= 0xD800 && u < 0xDC00 && i + 1 < s.size()) {
      // For the pair D83D DE00 this is 0x10000 + (0x3D << 10) + 0x200 = 0x1F600. The ++i consumes
      // the low half, so the loop does not visit it again.
      out.push_back(0x10000 + ((u - 0xD800) << 10) + (s[++i] - 0xDC00));
    } else {
      out.push_back(u);
    }
  }
  return out;
}

// The conversion to code points happens before the loop, so only NormalizeText is timed.
void Normalise(benchmark::State& state, int32_t mode) {
  std::vector<int32_t> in = CodePoints(MixedText());
  // Four outputs per input leave room for NFD: the Hangul syllable U+D55C becomes three jamo and
  // an accented letter two. NFC needs less.
  std::vector<int32_t> out(in.size() * 4);
  for (auto _ : state) {
    int32_t count = 0;
    NormalizeText(mode, in.data(), int32_t(in.size()), out.data(), int32_t(out.size()), &count);
    benchmark::DoNotOptimize(count);
  }
  // Counted in bytes of the UTF-16 source, not of the four-byte code points fed in, so the rate
  // has the same basis as the ICU function's.
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(MixedText().size()) * 2);
}

// The ICU side of Normalise. The normalizer is a shared instance that ICU owns, so it is not
// closed here.
void IcuNormalise(benchmark::State& state, bool compose) {
  UErrorCode status = U_ZERO_ERROR;
  const UNormalizer2* n = compose ? unorm2_getNFCInstance(&status) : unorm2_getNFDInstance(&status);
  const std::u16string& in = MixedText();
  std::vector<UChar> out(in.size() * 4);
  for (auto _ : state) {
    // ICU calls do nothing when the status already holds a failure, so it is cleared for each
    // pass; a failure left in place would turn the later passes into empty ones.
    status = U_ZERO_ERROR;
    int32_t count = unorm2_normalize(n, reinterpret_cast<const UChar*>(in.data()), int32_t(in.size()),
                                     out.data(), int32_t(out.size()), &status);
    benchmark::DoNotOptimize(count);
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(in.size()) * 2);
}

// NFC, NFKC and case folding of the 1 MB text.
void NormaliseBig(benchmark::State& state, int32_t mode) {
  // Static because the benchmark library may call the function several times while it settles the
  // iteration count. The half million code points are converted once and shared by the NFC and
  // NFKC runs.
  static const std::vector<int32_t> in = CodePoints(BigText());
  std::vector<int32_t> out(in.size() * 4);
  for (auto _ : state) {
    int32_t count = 0;
    NormalizeText(mode, in.data(), int32_t(in.size()), out.data(), int32_t(out.size()), &count);
    benchmark::DoNotOptimize(count);
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(BigText().size()) * 2);
}

// False means NFC here, whereas false means NFD in IcuNormalise, so the two flags must not be
// mixed up when a row is added.
void IcuNormaliseBig(benchmark::State& state, bool compatibility) {
  UErrorCode status = U_ZERO_ERROR;
  const UNormalizer2* n = compatibility ? unorm2_getNFKCInstance(&status) : unorm2_getNFCInstance(&status);
  const std::u16string& in = BigText();
  std::vector<UChar> out(in.size() * 4);
  for (auto _ : state) {
    status = U_ZERO_ERROR;
    int32_t count = unorm2_normalize(n, reinterpret_cast<const UChar*>(in.data()), int32_t(in.size()),
                                     out.data(), int32_t(out.size()), &status);
    benchmark::DoNotOptimize(count);
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(in.size()) * 2);
}

// Folds one code point per call and packs the results back to back, so the call overhead is part
// of the time. The ICU side folds the whole string in one call.
void BM_FoldCase_Vorn(benchmark::State& state) {
  static const std::vector<int32_t> in = CodePoints(BigText());
  // Each call is offered kMaxFoldLength slots wherever the output stands, so the extra slots keep
  // the last call inside the buffer as long as the text folds to no more than three code points
  // per input on average.
  std::vector<int32_t> out(in.size() * 3 + kMaxFoldLength);
  for (auto _ : state) {
    int32_t at = 0;
    for (int32_t code : in) {
      int32_t count = 0;
      FoldChar(code, kFoldCase, out.data() + at, kMaxFoldLength, &count);
      // Advancing by the returned count handles a character that folds to several, and makes the
      // final value depend on each call.
      at += count;
    }
    benchmark::DoNotOptimize(at);
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(BigText().size()) * 2);
}

void BM_FoldCase_ICU(benchmark::State& state) {
  const std::u16string& in = BigText();
  std::vector<UChar> out(in.size() * 3);
  for (auto _ : state) {
    UErrorCode status = U_ZERO_ERROR;
    int32_t count = u_strFoldCase(out.data(), int32_t(out.size()), reinterpret_cast<const UChar*>(in.data()),
                                  int32_t(in.size()), U_FOLD_CASE_DEFAULT, &status);
    benchmark::DoNotOptimize(count);
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(in.size()) * 2);
}

// NormaliseBig takes the engine's mode and IcuNormaliseBig the compatibility flag, so the two
// arguments of a pair must name the same form.
void BM_NFC1M_Vorn(benchmark::State& s) { NormaliseBig(s, kNfc); }
void BM_NFC1M_ICU(benchmark::State& s) { IcuNormaliseBig(s, false); }
void BM_NFKC1M_Vorn(benchmark::State& s) { NormaliseBig(s, kNfkc); }
void BM_NFKC1M_ICU(benchmark::State& s) { IcuNormaliseBig(s, true); }

void BM_NFC_Vorn(benchmark::State& s) { Normalise(s, kNfc); }
void BM_NFC_ICU(benchmark::State& s) { IcuNormalise(s, true); }
void BM_NFD_Vorn(benchmark::State& s) { Normalise(s, kNfd); }
void BM_NFD_ICU(benchmark::State& s) { IcuNormalise(s, false); }

// Builds the list whose neighbours are compared. It is left unsorted, and both collators walk it
// in the same order.
std::vector<std::u16string> Words() {
  std::vector<std::u16string> words;
  std::u16string w;
  for (char16_t u : MixedText()) {
    // Only these three units end a word. The ideographic full stop is not among them, so the
    // Japanese sentence and the Korean word after it form one long entry. No word is lost at the
    // end, because the text closes with a full stop and a space.
    if (u == u' ' || u == u'.' || u == u',') {
      // A full stop followed by a space gives an empty word at the space, which is dropped.
      if (!w.empty()) words.push_back(w);
      w.clear();
    } else {
      w += u;
    }
  }
  // Variants that share prefixes, as in a sorted list.
  const std::u16string extra[] = {u"cote", u"c\u00F4te", u"cot\u00E9", u"coop", u"co-op",
                                  u"Apfel", u"\u00C4pfel", u"apfel", u"strasse", u"Stra\u00DFe"};
  // The ten variants of a round get the same last letter and stand side by side, so "cotea" meets
  // its accented form and the compare has to go past the base letters. The letter wraps after 26
  // rounds: round 26 appends "a" again, as round 0 did.
  for (int i = 0; i < 50; ++i) {
    for (const auto& e : extra) words.push_back(e + std::u16string(1, char16_t(u'a' + i % 26)));
  }
  return words;
}

// Compares each word with the one before it, which makes words.size() - 1 compares per pass; the
// item count uses the same number. The tables must be filled before the collator is constructed
// from them.
void BM_Collate_Vorn(benchmark::State& state) {
  std::vector<std::u16string> words = Words();
  TCollationTables tables;
  GetCollationTables(0, &tables);
  TCollator c(3, tables);
  for (auto _ : state) {
    int32_t sum = 0, err = 0;
    for (size_t i = 1; i < words.size(); ++i) {
      // The results are summed so that each compare contributes to a value the compiler has to
      // keep.
      sum += c.CompareStrings(&err, words[i - 1].data(), int32_t(words[i - 1].size()),
                              words[i].data(), int32_t(words[i].size()));
    }
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(words.size() - 1));
}

void BM_Collate_ICU(benchmark::State& state) {
  std::vector<std::u16string> words = Words();
  UErrorCode status = U_ZERO_ERROR;
  UCollator* c = ucol_open("", &status);
  ucol_setStrength(c, UCOL_TERTIARY);
  // ICU's root collation gives punctuation a primary weight by default. Shifted handling makes it
  // ignorable at tertiary strength, so "coopa" and "co-opa" compare equal.
  ucol_setAttribute(c, UCOL_ALTERNATE_HANDLING, UCOL_SHIFTED, &status);
  for (auto _ : state) {
    int32_t sum = 0;
    for (size_t i = 1; i < words.size(); ++i) {
      sum += ucol_strcoll(c, reinterpret_cast<const UChar*>(words[i - 1].data()),
                          int32_t(words[i - 1].size()),
                          reinterpret_cast<const UChar*>(words[i].data()), int32_t(words[i].size()));
    }
    benchmark::DoNotOptimize(sum);
  }
  ucol_close(c);
  state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(words.size() - 1));
}

// The same compares under a tailoring (Czech: "ch" after "h", caron
// letters after their bases) beside ICU's Czech collator.
std::vector<std::u16string> CzechWords() {
  std::vector<std::u16string> words = Words();
  // The first neighbours already show the tailoring: in root order "chataa" sorts before "hrada"
  // because c precedes h, while in Czech "ch" follows "h" and the order is reversed.
  const std::u16string extra[] = {u"chata", u"hrad", u"\u010Dokol\u00E1da", u"cukr", u"\u0159eka",
                                  u"rak", u"\u0161kola", u"sova", u"\u017Eena", u"zima", u"CHATA"};
  for (int i = 0; i < 60; ++i)
    for (const auto& e : extra) words.push_back(e + std::u16string(1, char16_t(u'a' + i % 26)));
  return words;
}

// Same loop as BM_Collate_Vorn, with tailored tables and the longer list, which adds 11 words in
// each of 60 rounds, 660 in all.
void BM_CollateTailored_Vorn(benchmark::State& state) {
  const std::vector<std::u16string> words = CzechWords();
  TCollationTables tables;
  GetCollationTables(13, &tables);
  TCollator c(3, tables);
  for (auto _ : state) {
    int32_t sum = 0, err = 0;
    for (size_t i = 1; i < words.size(); ++i) {
      sum += c.CompareStrings(&err, words[i - 1].data(), int32_t(words[i - 1].size()),
                              words[i].data(), int32_t(words[i].size()));
    }
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(words.size() - 1));
}

void BM_CollateTailored_ICU(benchmark::State& state) {
  const std::vector<std::u16string> words = CzechWords();
  UErrorCode status = U_ZERO_ERROR;
  // Only the locale and the word list differ from the root run; strength and alternate handling
  // are set alike so that the two rows can be compared.
  UCollator* c = ucol_open("cs", &status);
  ucol_setStrength(c, UCOL_TERTIARY);
  ucol_setAttribute(c, UCOL_ALTERNATE_HANDLING, UCOL_SHIFTED, &status);
  for (auto _ : state) {
    int32_t sum = 0;
    for (size_t i = 1; i < words.size(); ++i) {
      sum += ucol_strcoll(c, reinterpret_cast<const UChar*>(words[i - 1].data()),
                          int32_t(words[i - 1].size()),
                          reinterpret_cast<const UChar*>(words[i].data()), int32_t(words[i].size()));
    }
    benchmark::DoNotOptimize(sum);
  }
  ucol_close(c);
  state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(words.size() - 1));
}

// Collation search, primary strength: a pattern that matches only near the
// end of the 64 KB text, so the whole text is searched.
const std::u16string& SearchText() {
  // A copy with the name appended, so the shared MixedText that other rows use stays unchanged.
  static std::u16string t = MixedText() + u" Dostoevsk\u00FD ";
  return t;
}
// Upper case and without the accent on the last letter. It matches the text only because primary
// strength ignores case and accents; a stricter strength would find nothing.
const std::u16string kSearchPattern = u"DOSTOEVSKY";

void BM_CollationSearch_Vorn(benchmark::State& state) {
  const std::u16string& text = SearchText();
  TCollationTables tables;
  GetCollationTables(0, &tables);
  TCollator c(1, tables);
  for (auto _ : state) {
    TCollationPosition start, end;
    // Zero means a match was found. The search starts from the front of the text on each pass and
    // has to cross about 32800 units to reach the name.
    int32_t r = c.FindInStrings(&start, &end, text.data(), int32_t(text.size()), kSearchPattern.data(),
                                int32_t(kSearchPattern.size()));
    if (r != 0) state.SkipWithError("no match");
    benchmark::DoNotOptimize(start.position);
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(text.size()) * 2);
}

void BM_CollationSearch_ICU(benchmark::State& state) {
  const std::u16string& text = SearchText();
  UErrorCode status = U_ZERO_ERROR;
  UCollator* c = ucol_open("", &status);
  ucol_setStrength(c, UCOL_PRIMARY);
  // The search object uses the collator without owning it, which is why the failure path closes
  // the collator itself and the normal path closes the search first.
  UStringSearch* search =
      usearch_openFromCollator(reinterpret_cast<const UChar*>(kSearchPattern.data()), int32_t(kSearchPattern.size()),
                               reinterpret_cast<const UChar*>(text.data()), int32_t(text.size()), c, nullptr, &status);
  if (U_FAILURE(status)) {
    state.SkipWithError("usearch_openFromCollator failed");
    ucol_close(c);
    return;
  }
  for (auto _ : state) {
    status = U_ZERO_ERROR;
    usearch_reset(search);
    int32_t at = usearch_first(search, &status);
    if (at == USEARCH_DONE) state.SkipWithError("no match");
    benchmark::DoNotOptimize(at);
  }
  usearch_close(search);
  ucol_close(c);
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(text.size()) * 2);
}

// Every boundary of a kind over the 1 MB text.
void Boundaries(benchmark::State& state, int32_t kind) {
  const std::u16string& text = BigText();
  for (auto _ : state) {
    // Both iterators are built anew on each pass, so their construction counts in the time. The
    // TTextIterator must outlive the break iterator, which is given its address.
    TTextIterator it(text.data(), int32_t(text.size()));
    TBreakIterator b(&it, kind, nullptr, 0);
    int32_t n = 0;
    for (int32_t p = b.First(); p != kNoBoundary; p = b.Next()) ++n;
    benchmark::DoNotOptimize(n);
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(text.size()) * 2);
}

void IcuBoundaries(benchmark::State& state, UBreakIteratorType type) {
  const std::u16string& text = BigText();
  UErrorCode status = U_ZERO_ERROR;
  // Opened once with no text; each pass attaches the text with ubrk_setText before asking for the
  // first boundary. Opening the rules is therefore outside the measured time.
  UBreakIterator* b = ubrk_open(type, "", nullptr, 0, &status);
  for (auto _ : state) {
    status = U_ZERO_ERROR;
    ubrk_setText(b, reinterpret_cast<const UChar*>(text.data()), int32_t(text.size()), &status);
    int32_t n = 0;
    // ubrk_first returns the start of the text, so n counts position 0 as a boundary too.
    for (int32_t p = ubrk_first(b); p != UBRK_DONE; p = ubrk_next(b)) ++n;
    benchmark::DoNotOptimize(n);
  }
  ubrk_close(b);
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(text.size()) * 2);
}

void BM_WordBreaks_Vorn(benchmark::State& s) { Boundaries(s, kBreakWord); }
void BM_WordBreaks_ICU(benchmark::State& s) { IcuBoundaries(s, UBRK_WORD); }
void BM_GraphemeBreaks_Vorn(benchmark::State& s) { Boundaries(s, kBreakGrapheme); }
void BM_GraphemeBreaks_ICU(benchmark::State& s) { IcuBoundaries(s, UBRK_CHARACTER); }
void BM_SentenceBreaks_Vorn(benchmark::State& s) { Boundaries(s, kBreakSentence); }
void BM_SentenceBreaks_ICU(benchmark::State& s) { IcuBoundaries(s, UBRK_SENTENCE); }

// Same walk as Boundaries, but over the 64 KB text, so its byte count comes from MixedText and it
// cannot simply call that helper.
void BM_LineBreaks_Vorn(benchmark::State& state) {
  const std::u16string& text = MixedText();
  for (auto _ : state) {
    TTextIterator it(text.data(), int32_t(text.size()));
    TBreakIterator b(&it, kBreakLine, nullptr, 0);
    int32_t n = 0;
    for (int32_t p = b.First(); p != kNoBoundary; p = b.Next()) ++n;
    benchmark::DoNotOptimize(n);
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(text.size()) * 2);
}

void BM_LineBreaks_ICU(benchmark::State& state) {
  const std::u16string& text = MixedText();
  UErrorCode status = U_ZERO_ERROR;
  UBreakIterator* b = ubrk_open(UBRK_LINE, "", nullptr, 0, &status);
  for (auto _ : state) {
    status = U_ZERO_ERROR;
    ubrk_setText(b, reinterpret_cast<const UChar*>(text.data()), int32_t(text.size()), &status);
    int32_t n = 0;
    for (int32_t p = ubrk_first(b); p != UBRK_DONE; p = ubrk_next(b)) ++n;
    benchmark::DoNotOptimize(n);
  }
  ubrk_close(b);
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(text.size()) * 2);
}

// Bytes of every character the table decodes, repeated to about 256 KB,
// mixed with ASCII.
struct Encoded {
  // The raw table file sits beside the table parsed from it, so the bytes given to ParseFile live
  // as long as the table does. The second vector is the input for Decode.
  std::vector<uint8_t> file, bytes;
  TCodePageTable table;
  // Stays false until Load has both a parsed table and sample bytes; the callers test it before
  // using either.
  bool ok = false;
};

// Returns an object in every case and reports failure through ok. The callers keep the pointer in
// a static, so it lasts until the program ends.
Encoded* Load(const char* name, const char* charset) {
  Encoded* e = new Encoded;
  std::ifstream f(std::string(TEXTBENCH_TABLE_DIR) + "/" + name + ".enc", std::ios::binary);
  e->file.assign(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
  // A file that cannot be opened reads as empty, and the test for that comes first, so ParseFile
  // is not called without data.
  if (e->file.empty() || e->table.ParseFile(e->file.data(), uint32_t(e->file.size())) != 0) {
    return e;
  }
  iconv_t cv = iconv_open(charset, "UTF-16LE");
  std::vector<uint8_t> sample;
  // Takes every seventh code point from U+3000 up to U+9FA5, at most 4084 candidates, and lets
  // iconv decide which of them the charset has.
  for (uint32_t u = 0x3000; u < 0x9FA6 && sample.size() < 16384; u += 7) {
    // The letter a after each character makes the sample switch between double-byte and
    // single-byte codes all the way through.
    char16_t unit[2] = {char16_t(u), u'a'};
    char out[8];
    char* ip = reinterpret_cast<char*>(unit);
    char* op = out;
    size_t il = 4, ol = 8;
    // A call without buffers puts the converter back in its initial state, so a candidate that
    // failed cannot affect the next one.
    iconv(cv, nullptr, nullptr, nullptr, nullptr);
    // A character missing from the charset makes iconv return -1 and nothing is added. On success
    // op points just past the bytes written.
    if (iconv(cv, &ip, &il, &op, &ol) != size_t(-1)) sample.insert(sample.end(), out, op);
  }
  iconv_close(cv);
  while (e->bytes.size() < 262144) e->bytes.insert(e->bytes.end(), sample.begin(), sample.end());
  e->ok = true;
  return e;
}

// Times one side of a decoding row. Both tables are loaded on the first call whichever is asked
// for, and a name other than "shiftjis" selects Big5.
void Decode(benchmark::State& state, const char* name, const char* charset, bool useIconv) {
  static Encoded* sjis = Load("shiftjis", "SHIFT_JIS");
  static Encoded* big5 = Load("big5", "BIG5");
  Encoded* e = std::string(name) == "shiftjis" ? sjis : big5;
  // The table is needed only by the engine, yet the iconv run is skipped too, so a row lacks both
  // of its sides together.
  if (!e->ok) {
    state.SkipWithError("no code-page table; build the codepage_tables target");
    return;
  }
  // One unit per input byte is enough: a two-byte character and its letter a take three bytes and
  // give two units.
  std::vector<char16_t> out(e->bytes.size());
  iconv_t cv = iconv_open("UTF-16LE", charset);
  for (auto _ : state) {
    if (useIconv) {
      iconv(cv, nullptr, nullptr, nullptr, nullptr);
      // iconv moves its pointers and lowers its counts, so all four are set again on each pass.
      // Its output room is in bytes, hence size() * 2, while the engine's call takes units.
      char* ip = reinterpret_cast<char*>(e->bytes.data());
      char* op = reinterpret_cast<char*>(out.data());
      size_t il = e->bytes.size(), ol = out.size() * 2;
      iconv(cv, &ip, &il, &op, &ol);
      benchmark::DoNotOptimize(ol);
    } else {
      int32_t consumed = 0;
      int32_t n = DecodeWithCodePageTable(0, e->bytes.data(), int32_t(e->bytes.size()),
                                          out.data(), int32_t(out.size()), &consumed, &e->table,
                                          nullptr);
      benchmark::DoNotOptimize(n);
    }
  }
  iconv_close(cv);
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(e->bytes.size()));
}

// Encoding of about 1 MB of UTF-16: an ASCII-heavy page (markup and
// English with a little CJK) and a CJK text, both made of characters the
// code page has.
const std::u16string& EncodeText(bool cjk, const char* charset) {
  // The map's nodes do not move when others are added, so a reference returned earlier stays valid
  // after a text for another key is built.
  static std::map<std::string, std::u16string> texts;
  // The charset is part of the key because the CJK characters are chosen by what that charset can
  // encode.
  const std::string key = std::string(charset) + (cjk ? "/cjk" : "/ascii");
  std::u16string& t = texts[key];
  if (!t.empty()) return t;
  // CJK characters the code page encodes, found through iconv.
  std::u16string cjkChars;
  iconv_t cv = iconv_open(charset, "UTF-16LE");
  // The step of 13 gives 1608 candidates at most, so the range ends the loop before the limit of
  // 2000 does.
  for (uint32_t u = 0x4E00; u < 0x9FA6 && cjkChars.size() < 2000; u += 13) {
    char16_t unit = char16_t(u);
    char out[8];
    char* ip = reinterpret_cast<char*>(&unit);
    char* op = out;
    size_t il = 2, ol = 8;
    iconv(cv, nullptr, nullptr, nullptr, nullptr);
    if (iconv(cv, &ip, &il, &op, &ol) != size_t(-1)) cjkChars += unit;
  }
  iconv_close(cv);
  const std::u16string markup = u"<p class=\"body\">The quick brown fox jumps over the lazy dog, 1234567890.</p>\n";
  size_t k = 0;
  while (t.size() < (1u << 19)) {
    if (cjk) {
      // The remainder keeps the start inside the string, and substr shortens a slice that runs
      // past the end: with 1000 characters, k = 962 yields 38 instead of 40.
      t += cjkChars.substr(k % cjkChars.size(), 40);
      t += u"\u3002\n";
    } else {
      t += markup;
      // Each line has 77 ASCII units and up to two CJK characters, so the encoder leaves the ASCII
      // range briefly once per line.
      t += cjkChars.substr(k % cjkChars.size(), 2);
    }
    // A step of 37 shifts the window on each round, so neighbouring lines do not repeat the same
    // characters.
    k += 37;
  }
  return t;
}

// Times one side of an encoding row. The text and the output buffer are ready before the loop, and
// the rate counts UTF-16 input bytes, where Decode counts encoded ones.
void Encode(benchmark::State& state, const char* name, const char* charset, bool cjk, bool useIconv) {
  static Encoded* sjis = Load("shiftjis", "SHIFT_JIS");
  static Encoded* big5 = Load("big5", "BIG5");
  Encoded* e = std::string(name) == "shiftjis" ? sjis : big5;
  if (!e->ok) {
    state.SkipWithError("no code-page table; build the codepage_tables target");
    return;
  }
  const std::u16string& text = EncodeText(cjk, charset);
  // Both charsets use at most two bytes for a character of these texts, so two per unit always
  // fit.
  std::vector<uint8_t> out(text.size() * 2 + 16);
  iconv_t cv = iconv_open(charset, "UTF-16LE");
  for (auto _ : state) {
    if (useIconv) {
      iconv(cv, nullptr, nullptr, nullptr, nullptr);
      // iconv's parameter is not const although it only reads the input, so the cast does not lead
      // to a write into the shared text.
      char* ip = const_cast<char*>(reinterpret_cast<const char*>(text.data()));
      char* op = reinterpret_cast<char*>(out.data());
      size_t il = text.size() * 2, ol = out.size();
      iconv(cv, &ip, &il, &op, &ol);
      benchmark::DoNotOptimize(ol);
    } else {
      int32_t consumed = 0;
      int32_t n = EncodeWithCodePageTable(0, text.data(), int32_t(text.size()), out.data(),
                                          int32_t(out.size()), &consumed, &e->table);
      benchmark::DoNotOptimize(n);
    }
  }
  iconv_close(cv);
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(text.size()) * 2);
}

// The last two arguments are the CJK switch and the iconv switch. The name picks the engine's
// table and the charset picks iconv's converter, so both must mean the same code page.
void BM_EncodeShiftJisAscii_Vorn(benchmark::State& s) { Encode(s, "shiftjis", "SHIFT_JIS", false, false); }
void BM_EncodeShiftJisAscii_iconv(benchmark::State& s) { Encode(s, "shiftjis", "SHIFT_JIS", false, true); }
void BM_EncodeShiftJisCjk_Vorn(benchmark::State& s) { Encode(s, "shiftjis", "SHIFT_JIS", true, false); }
void BM_EncodeShiftJisCjk_iconv(benchmark::State& s) { Encode(s, "shiftjis", "SHIFT_JIS", true, true); }
void BM_EncodeBig5Cjk_Vorn(benchmark::State& s) { Encode(s, "big5", "BIG5", true, false); }
void BM_EncodeBig5Cjk_iconv(benchmark::State& s) { Encode(s, "big5", "BIG5", true, true); }

void BM_ShiftJis_Vorn(benchmark::State& s) { Decode(s, "shiftjis", "SHIFT_JIS", false); }
void BM_ShiftJis_iconv(benchmark::State& s) { Decode(s, "shiftjis", "SHIFT_JIS", true); }
void BM_Big5_Vorn(benchmark::State& s) { Decode(s, "big5", "BIG5", false); }
void BM_Big5_iconv(benchmark::State& s) { Decode(s, "big5", "BIG5", true); }

}  // namespace

// BENCHMARK registers each function under its own name, and the rows in main repeat these names as
// strings; a rename has to be made in both places.
BENCHMARK(BM_NFC_Vorn);
BENCHMARK(BM_NFC_ICU);
BENCHMARK(BM_NFD_Vorn);
BENCHMARK(BM_NFD_ICU);
BENCHMARK(BM_NFC1M_Vorn);
BENCHMARK(BM_NFC1M_ICU);
BENCHMARK(BM_NFKC1M_Vorn);
BENCHMARK(BM_NFKC1M_ICU);
BENCHMARK(BM_FoldCase_Vorn);
BENCHMARK(BM_FoldCase_ICU);
BENCHMARK(BM_Collate_Vorn);
BENCHMARK(BM_Collate_ICU);
BENCHMARK(BM_CollateTailored_Vorn);
BENCHMARK(BM_CollateTailored_ICU);
BENCHMARK(BM_CollationSearch_Vorn);
BENCHMARK(BM_CollationSearch_ICU);
BENCHMARK(BM_LineBreaks_Vorn);
BENCHMARK(BM_LineBreaks_ICU);
BENCHMARK(BM_WordBreaks_Vorn);
BENCHMARK(BM_WordBreaks_ICU);
BENCHMARK(BM_GraphemeBreaks_Vorn);
BENCHMARK(BM_GraphemeBreaks_ICU);
BENCHMARK(BM_SentenceBreaks_Vorn);
BENCHMARK(BM_SentenceBreaks_ICU);
BENCHMARK(BM_ShiftJis_Vorn);
BENCHMARK(BM_ShiftJis_iconv);
BENCHMARK(BM_Big5_Vorn);
BENCHMARK(BM_Big5_iconv);
BENCHMARK(BM_EncodeShiftJisAscii_Vorn);
BENCHMARK(BM_EncodeShiftJisAscii_iconv);
BENCHMARK(BM_EncodeShiftJisCjk_Vorn);
BENCHMARK(BM_EncodeShiftJisCjk_iconv);
BENCHMARK(BM_EncodeBig5Cjk_Vorn);
BENCHMARK(BM_EncodeBig5Cjk_iconv);

int main(int argc, char** argv) {
  ndk_bench::Table table("text");
  table
      .row("NFC, 64 KB", "BM_NFC_Vorn", "BM_NFC_ICU")
      .row("NFD, 64 KB", "BM_NFD_Vorn", "BM_NFD_ICU")
      .row("NFC, 1 MB", "BM_NFC1M_Vorn", "BM_NFC1M_ICU")
      .row("NFKC, 1 MB", "BM_NFKC1M_Vorn", "BM_NFKC1M_ICU")
      .row("case folding, 1 MB", "BM_FoldCase_Vorn", "BM_FoldCase_ICU")
      .row("collation, root", "BM_Collate_Vorn", "BM_Collate_ICU")
      .row("collation, Czech tailoring", "BM_CollateTailored_Vorn", "BM_CollateTailored_ICU")
      .row("collation search, primary, 64 KB", "BM_CollationSearch_Vorn", "BM_CollationSearch_ICU")
      .row("line breaks, 64 KB", "BM_LineBreaks_Vorn", "BM_LineBreaks_ICU")
      .row("word breaks, 1 MB", "BM_WordBreaks_Vorn", "BM_WordBreaks_ICU")
      .row("grapheme breaks, 1 MB", "BM_GraphemeBreaks_Vorn", "BM_GraphemeBreaks_ICU")
      .row("sentence breaks, 1 MB", "BM_SentenceBreaks_Vorn", "BM_SentenceBreaks_ICU")
      .row("Shift_JIS decoding", "BM_ShiftJis_Vorn", "BM_ShiftJis_iconv")
      .row("Big5 decoding", "BM_Big5_Vorn", "BM_Big5_iconv")
      .row("Shift_JIS encoding, ASCII-heavy 1 MB", "BM_EncodeShiftJisAscii_Vorn", "BM_EncodeShiftJisAscii_iconv")
      .row("Shift_JIS encoding, CJK 1 MB", "BM_EncodeShiftJisCjk_Vorn", "BM_EncodeShiftJisCjk_iconv")
      .row("Big5 encoding, CJK 1 MB", "BM_EncodeBig5Cjk_Vorn", "BM_EncodeBig5Cjk_iconv");
  return ndk_bench::runBenchmarks(&argc, argv, table);
}
