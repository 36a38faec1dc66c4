// Character sets of feeds.
#include "FeedCharset.h"

#include <cstring>
#include <vector>

#include "platform/FeedUtil.h"
#include "platform/TextCodec.h"

namespace Aurel::Platform::FeedCharset {
namespace {

// Picks a feed's character set and rewrites the feed as UTF-8. detect tries its sources in a fixed
// order and hands back a name; toUtf8 resolves a name to an encoding record, decodes the bytes to
// UTF-16 units, encodes those as UTF-8 and then edits the XML declaration in the converted text.
// The searches work on half-open byte ranges and report a miss as npos. Results go into strings
// and scratch records that the caller supplies.
constexpr size_t npos = size_t(-1);

// The first `what` in [from, to) of the text.
size_t find(const char* text, size_t from, size_t to, const char* what) {
  const size_t n = std::strlen(what);
  // Adding n to i, not subtracting it from the end, keeps the unsigned test right when the range
  // is shorter than the pattern.
  for (size_t i = from; i + n <= to; ++i)
    if (std::memcmp(text + i, what, n) == 0) return i;
  return npos;
}

bool isSpaceOrControl(char c) { return static_cast<unsigned char>(c) < '!'; }

// A header's charset value up to a ";", without blanks or quotes round it.
ndk::rt::String cleanedCharset(const ndk::rt::String& value) {
  ndk::rt::String s = value.substr(0, value.find(';'));
  FeedUtil::trim(s);
  // The size test keeps a lone quote from counting as its own pair. The trim after it removes
  // blanks that stood inside the quotes, so `" utf-8 "; x=1` gives utf-8.
  if (s.size() >= 2 && (s.front() == '"' || s.front() == '\'') && s.back() == s.front()) s = s.substr(1, s.size() - 2);
  return FeedUtil::trim(s);
}

// The character set a <language> element implies.
const char* charsetOfLanguage(const char* body, size_t length) {
  const size_t open = find(body, 0, length, "<language>");
  if (open == npos) return nullptr;
  // 10 is the length of "<language>", so the range starts at the element's content.
  size_t start = open + 10;
  size_t end = find(body, start, length, "</language>");
  if (end == npos) return nullptr;
  while (start < end && static_cast<unsigned char>(body[start]) <= 32) ++start;
  while (end > start && static_cast<unsigned char>(body[end - 1]) <= 32) --end;
  const ndk::rt::String language(body + start, end - start);
  // The comparison is exact, case included: "EN" or "en-GB" implies nothing.
  if (language == "en" || language == "en-US") return "ISO-8859-1";
  if (language == "zh-cn") return "GBK";
  return nullptr;
}

// The rest of the bytes as ASCII, "?" for zero bytes and bytes from 128 on.
void appendAsAscii(ndk::rt::String& out, const char* from, const char* to) {
  out.reserve(out.size() + size_t(to - from));
  for (const char* p = from; p < to; ++p) {
    const unsigned char c = static_cast<unsigned char>(*p);
    out += c == 0 || c >= 128 ? '?' : char(c);
  }
}

// The UTF-8 form of the bytes that `record` decodes; *stop is where the
// decoder stopped (the end when it converted everything).
void decodeToUtf8(TranscoderEncoding* record, const uint8_t* bytes, const uint8_t* end, ndk::rt::String& out,
                  const uint8_t** stop) {
  *stop = bytes;
  TranscoderEncoding utf8Scratch;
  TranscoderEncoding* utf8 = resolve("UTF-8", &utf8Scratch);
  TranscoderRegistry* registry = TranscoderRegistry::getInstance();
  // Returning here leaves *stop at the first byte, so the caller's ASCII pass takes the whole text
  // when no encoding was resolved.
  if (!record || !utf8 || !registry || bytes == end) return;
  // Sized by the decoder's own count; grown while it reports a full
  // output.
  const int32_t counted = registry->decodedLengthWithState(record->name, bytes, 0, int32_t(end - bytes), record);
  // The 16 spare units also keep the vector from being empty when the count is zero or negative;
  // doubling a size of 0 would never make room.
  std::vector<char16_t, ndk::rt::Allocator<char16_t>> units(size_t(counted > 0 ? counted : 0) + 16);
  const uint8_t* source = bytes;
  char16_t* produced = units.data();
  for (;;) {
    char16_t* destination = produced;
    const int32_t status = decodeText(record, &source, end, &destination, units.data() + units.size());
    produced = destination;
    if (status != kTranscodeOutputFull) break;
    // Resizing may move the storage, so the write position is kept as an offset and turned back
    // into a pointer afterwards. The source pointer has already advanced, and decoding resumes
    // there.
    const size_t used = size_t(produced - units.data());
    units.resize(units.size() * 2);
    produced = units.data() + used;
  }
  *stop = source;
  const int32_t count = int32_t(produced - units.data());
  if (count == 0) return;
  const int32_t length = registry->encodedLengthWithState(utf8->name, units.data(), 0, count, utf8);
  // Encoded bytes go after whatever `out` already holds.
  const size_t at = out.size();
  out.resize(at + size_t(length > 0 ? length : 0) + 16);
  const char16_t* from = units.data();
  uint8_t* written = reinterpret_cast<uint8_t*>(&out[at]);
  for (;;) {
    uint8_t* destination = written;
    const int32_t status = encodeText(utf8, &from, produced, &destination,
                                      reinterpret_cast<uint8_t*>(&out[0]) + out.size());
    written = destination;
    if (status != kTranscodeOutputFull) break;
    const size_t used = size_t(written - reinterpret_cast<uint8_t*>(&out[0]));
    out.resize(out.size() * 2);
    written = reinterpret_cast<uint8_t*>(&out[0]) + used;
  }
  // Cuts off the unused part of the estimate, the spare bytes and any doubling.
  out.resize(size_t(written - reinterpret_cast<uint8_t*>(&out[0])));
}

}  // namespace

const char* byteOrderMark(const char* body, size_t length, size_t* markLength) {
  const auto* b = reinterpret_cast<const unsigned char*>(body);
  // The comma expression stores the mark's length, then yields the name. Each length test comes
  // before the bytes are read, so a short body is not read past its end.
  if (length >= 3 && b[0] == 0xEF && b[1] == 0xBB && b[2] == 0xBF) return *markLength = 3, "UTF-8";
  if (length >= 2 && b[0] == 0xFF && b[1] == 0xFE) return *markLength = 2, "UTF-16LE";
  if (length >= 2 && b[0] == 0xFE && b[1] == 0xFF) return *markLength = 2, "UTF-16BE";
  *markLength = 0;
  return nullptr;
}

Declaration findDeclaration(const char* text, size_t length) {
  Declaration d;
  const size_t open = find(text, 0, length, "<?xml ");
  if (open == npos) return d;
  const size_t close = find(text, open + 6, length, "?>");
  if (close == npos) {
    d.unclosed = true;
    return d;
  }
  d.found = true;
  d.start = open;
  d.end = close + 2;
  // A declaration without a usable encoding still returns found, with nameStart and nameEnd both
  // 0; callers test nameEnd > nameStart.
  const size_t name = find(text, open + 6, close, "encoding");
  if (name == npos) return d;
  size_t i = name + 8;
  while (i < length && isSpaceOrControl(text[i])) ++i;
  if (i >= length || text[i] != '=') return d;
  ++i;
  while (i < length && isSpaceOrControl(text[i])) ++i;
  if (i >= length || (text[i] != '"' && text[i] != '\'')) return d;
  const char quote = text[i];
  const size_t start = i + 1;
  size_t end = start;
  while (end < length && text[end] != quote) ++end;
  // The scan for the closing quote runs to the end of the text, so a quote left open in the
  // declaration may match one beyond the "?>"; end > close rejects that.
  if (end >= length || end == start || end > close) return d;
  d.nameStart = start;
  d.nameEnd = end;
  return d;
}

bool detect(const char* body, size_t length, const ndk::rt::String& headerCharset, ndk::rt::String* name) {
  size_t mark;
  if (const char* bom = byteOrderMark(body, length, &mark)) {
    *name = bom;
    return true;
  }
  *name = cleanedCharset(headerCharset);
  // Any non-empty header value wins, even one no encoding matches; toUtf8 then falls back to
  // ISO-8859-1.
  if (!name->empty()) return true;
  const Declaration d = findDeclaration(body, length);
  if (d.found && d.nameEnd > d.nameStart) {
    name->assign(body + d.nameStart, d.nameEnd - d.nameStart);
    return true;
  }
  if (const char* implied = charsetOfLanguage(body, length)) {
    *name = implied;
    return true;
  }
  return false;
}

// The result may point at `scratch` itself, so the caller must keep that record alive while using
// it. A hit in the encoding map leaves it untouched.
TranscoderEncoding* resolve(const char* name, TranscoderEncoding* scratch) {
  if (!name) return nullptr;
  if (TranscoderEncoding* found = findEncoding(name)) return found;
  TranscoderRegistry* registry = TranscoderRegistry::getInstance();
  *scratch = TranscoderEncoding();
  return registry && registry->getEncoding(name, scratch) ? scratch : nullptr;
}

bool toUtf8(const char* body, size_t length, const char* charset, ndk::rt::String* out) {
  out->clear();
  TranscoderEncoding scratch, latinScratch;
  TranscoderEncoding* record = resolve(charset, &scratch);
  if (!record) record = resolve("ISO-8859-1", &latinScratch);
  // A byte-order mark of the encoding itself is no text.
  size_t mark = 0;
  const char* bom = byteOrderMark(body, length, &mark);
  // The mark is skipped only when it belongs to the encoding in use; a different one stays in the
  // bytes given to the decoder.
  const bool ownMark = bom && record &&
                       ((record->id == 27 && std::strcmp(bom, "UTF-8") == 0) ||
                        (record->id == 39 && std::strcmp(bom, "UTF-16LE") == 0) ||
                        (record->id == 28 && std::strcmp(bom, "UTF-16BE") == 0));
  const char* text = body + (ownMark ? mark : 0);
  const char* end = body + length;
  ndk::rt::String converted;
  const uint8_t* stop = reinterpret_cast<const uint8_t*>(text);
  decodeToUtf8(record, reinterpret_cast<const uint8_t*>(text), reinterpret_cast<const uint8_t*>(end), converted,
               &stop);
  // Adds nothing when the decoder reached the end, since stop then equals end.
  appendAsAscii(converted, reinterpret_cast<const char*>(stop), end);

  // The declaration names UTF-8 now.
  const Declaration d = findDeclaration(converted.data(), converted.size());
  // `out` was cleared at the start, so it is empty on this failure.
  if (d.unclosed) return false;
  if (!d.found) {
    *out = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>";
    *out += converted;
    return true;
  }
  if (d.nameEnd > d.nameStart) {
    out->assign(converted, 0, d.nameStart);
    *out += "UTF-8";
    out->append(converted, d.nameEnd, ndk::rt::String::npos);
    return true;
  }
  // No encoding: it goes right after the version (the order XML wants),
  // or before the "?>" when there is no version either.
  size_t at = d.end - 2;
  const size_t version = find(converted.data(), d.start + 6, d.end - 2, "version");
  if (version != npos) {
    size_t i = version + 7;
    while (i < at && isSpaceOrControl(converted[i])) ++i;
    if (i < at && converted[i] == '=') {
      ++i;
      while (i < at && isSpaceOrControl(converted[i])) ++i;
      if (i < at && (converted[i] == '"' || converted[i] == '\'')) {
        const size_t closing = converted.find(converted[i], i + 1);
        // For `<?xml version="1.0" standalone="yes"?>` the closing quote is at 18, so `at` moves
        // from 36 to 19 and the encoding lands before standalone. A version value without a
        // closing quote before the "?>" leaves `at` where it was.
        if (closing != ndk::rt::String::npos && closing < at) at = closing + 1;
      }
    }
  }
  out->assign(converted, 0, at);
  *out += " encoding=\"UTF-8\"";
  out->append(converted, at, ndk::rt::String::npos);
  return true;
}

}  // namespace Aurel::Platform::FeedCharset
