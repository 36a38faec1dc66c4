// libFuzzer target: news feeds. The first byte picks a parser (Atom, RSS
// 1.0, RSS 2.0) for the rest as a UTF-8 document, whose page must come out
// whole and without script a browser would run, and whose markup the
// sanitiser's plain form writes as the HTML parser would; or the filter's character
// set work: detection from a header charset (the next bytes) and the body,
// conversion to UTF-8 over the build's table files (served from memory),
// then the RSS 2.0 parser and the page on what came out.
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>

#include "FeedCharset.h"
#include "FeedHtml.h"
#include "feed_page_check.h"
#include "fuzz_table_files.h"
#include "platform/FeedPage.h"
#include "platform/FeedParser.h"

// The host allocator and log, for this target: the C library's, silent.
namespace Aurel::Platform {
void* allocate(size_t size) { return std::malloc(size ? size : 1); }
void release(void* block) { std::free(block); }
void log(int32_t, const char*, ...) {}
[[noreturn]] void crash(const char*, int32_t, const char*) { std::abort(); }
}  // namespace Aurel::Platform

namespace {

using namespace Aurel::Platform;

// libxml2's complaints about broken documents, unprinted.
void quiet(void*, const char*, ...) {}

// Markup the sanitiser takes in its plain form comes out as the HTML
// parser's events make it; markup it does not take leaves nothing written.
void comparePlainForm(FeedHtml::Sanitizer& sanitizer, const ndk::rt::String& html) {
  ndk::rt::String plain, parsed;
  if (!FeedHtml::Sanitizer::appendPlainForm(plain, html)) {
    if (!plain.empty()) std::abort();
    return;
  }
  sanitizer.appendParsed(parsed, html);
  if (plain != parsed) std::abort();
}

void renderAndCheck(FeedParser& parser, const char* data, size_t size) {
  if (parser.parse(data, int32_t(size), "http://fuzz.example/dir/feed.xml", "UTF-8") != 1) return;
  FeedHtml::Sanitizer sanitizer;
  comparePlainForm(sanitizer, parser.feed()->description);
  for (const FeedParser::Item* item : parser.feed()->items) comparePlainForm(sanitizer, item->content);
  ndk::rt::String page;
  renderFeedPage(page, FeedPageParts(), *parser.feed());
  const std::string text(page.data(), page.size());
  if (text.rfind("<html><head>", 0) != 0 || text.size() < 15 ||
      text.compare(text.size() - 15, 15, "</body></html>\n") != 0)
    std::abort();
  if (!feedtest::scriptProblems(text).empty()) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzztables::serve();
  xmlSetGenericErrorFunc(nullptr, quiet);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size) {
  if (size < 2) return 0;
  const char* data = reinterpret_cast<const char*>(bytes);
  switch (bytes[0] % 4) {
    case 0: {
      AtomParser p;
      renderAndCheck(p, data + 1, size - 1);
      break;
    }
    case 1: {
      RSS10Parser p;
      renderAndCheck(p, data + 1, size - 1);
      break;
    }
    case 2: {
      RSS20Parser p;
      renderAndCheck(p, data + 1, size - 1);
      break;
    }
    default: {
      const size_t n = bytes[1] % 16;
      if (2 + n > size) return 0;
      const ndk::rt::String header(data + 2, n);
      const char* body = data + 2 + n;
      const size_t length = size - 2 - n;
      ndk::rt::String name, converted;
      const bool named = FeedCharset::detect(body, length, header, &name);
      if (!FeedCharset::toUtf8(body, length, named ? name.c_str() : nullptr, &converted)) break;
      if (converted.rfind("<?xml", 0) != 0 && converted.find("<?xml ") == ndk::rt::String::npos) std::abort();
      RSS20Parser p;
      renderAndCheck(p, converted.data(), converted.size());
    }
  }
  return 0;
}
