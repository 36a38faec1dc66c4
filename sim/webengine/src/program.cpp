// Loads and the page program.
#include "program.h"

#include <libxml/HTMLparser.h>
#include <libxml/tree.h>
#include <png.h>

#include <cstdlib>
#include <cstring>
#include <tuple>
#include <type_traits>

#include "platform/NetworkStreamFactory.h"
#include "program_platform.h"

namespace sim::webengine {
namespace {

using Aurel::Platform::Graphics::Point;
using Aurel::Platform::Graphics::Rect;

// Base 0 lets a line write a number as decimal, hex or octal: "16", "0x10" and "020" all give 16.
// A word that does not start with a number gives 0.
int32_t number(const Word& w) { return int32_t(std::strtol(w.text.c_str(), nullptr, 0)); }

// Turns PNG bytes into RGB565 rows. On failure it returns false and leaves *out untouched, since
// both failing paths return before the first assignment to it.
bool decodePng(const std::string& bytes, Image* out) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_memory(&image, bytes.data(), bytes.size())) return false;
  image.format = PNG_FORMAT_RGB;
  // The vector starts zeroed. With no background passed below, libpng composes transparent pixels
  // onto what the buffer holds, so they come out black.
  std::vector<uint8_t> rgb(PNG_IMAGE_SIZE(image));
  if (!png_image_finish_read(&image, nullptr, rgb.data(), 0, nullptr)) {
    // A started image holds libpng state that must be given back here when the read is given up.
    png_image_free(&image);
    return false;
  }
  out->width = int32_t(image.width);
  out->height = int32_t(image.height);
  // A width of 5 gives a stride of 6 pixels, and a width of 4 stays 4. The read buffer has no such
  // padding, so its index uses the width while the output index uses the stride.
  const size_t stride = (size_t(out->width) + 1) & ~size_t(1);  // rows of whole words
  out->pixels.assign(stride * size_t(out->height), 0);
  for (int32_t y = 0; y < out->height; ++y)
    for (int32_t x = 0; x < out->width; ++x) {
      const uint8_t* p = &rgb[(size_t(y) * size_t(out->width) + size_t(x)) * 3];
      // Keeps the top 5, 6 and 5 bits of red, green and blue: 255, 128, 64 becomes 0xF800 | 0x0400
      // | 0x0008 = 0xFC08.
      out->pixels[size_t(y) * stride + size_t(x)] =
          uint16_t(((p[0] & 0xF8) << 8) | ((p[1] & 0xFC) << 3) | (p[2] >> 3));
    }
  return true;
}

// ---- calling a page-client slot by name -------------------------------------------------

// What the literal arguments of one call need to live for the call.
struct Arena {
  std::vector<std::u16string> wide;
  std::vector<std::string> narrow;
  std::vector<EngineString> strings;
  // Length in UTF-16 units of the latest wide text parsed; the word "len" reads it. Narrow texts
  // and EngineStrings leave it as it was.
  int32_t lastLength = 0;
  ~Arena() {
    for (EngineString& s : strings) {
      // The bodies were allocated in parse() and are owned here, so they go once the call is over.
      // The shared count drops by one for each, matching the increment made there.
      delete body(&s);
      std::lock_guard<std::recursive_mutex> g(state().lock);
      --state().strings;
    }
  }
};

// Converts one word to the type the slot's parameter asks for, choosing the branch at compile
// time. Anything that needs storage is put in the arena, which outlives the call. A null w means
// that the line had too few words.
template <typename T>
T parse(const Word* w, Arena& a) {
  using U = std::remove_cv_t<T>;
  // Only the bare word null counts as none; "null" in quotes is passed as a four-letter text.
  const bool none = !w || (!w->quoted && w->text == "null");
  if constexpr (std::is_same_v<U, const char16_t*>) {
    if (none) return nullptr;
    a.wide.push_back(fromUtf8(w->text));
    a.lastLength = int32_t(a.wide.back().size());
    return a.wide.back().c_str();
  } else if constexpr (std::is_same_v<U, const char*>) {
    if (none) return nullptr;
    a.narrow.push_back(w->text);
    return a.narrow.back().c_str();
  } else if constexpr (std::is_same_v<U, const EngineString*> || std::is_same_v<U, EngineString*>) {
    if (none) return nullptr;
    EngineString s{new StringBody{fromUtf8(w->text)}};
    {
      std::lock_guard<std::recursive_mutex> g(state().lock);
      ++state().strings;
    }
    a.strings.push_back(s);
    return &a.strings.back();
  } else if constexpr (std::is_pointer_v<U>) {
    return nullptr;  // records are not literals
  } else if constexpr (std::is_floating_point_v<U>) {
    return none ? U(0) : U(std::strtod(w->text.c_str(), nullptr));
  } else if constexpr (std::is_integral_v<U>) {
    if (none) return U(0);
    // For a line such as SLOT "abc" len, the text was parsed just before and set lastLength to 3,
    // so this argument becomes 3.
    if (w->text == "len") return U(a.lastLength);
    return U(std::strtoll(w->text.c_str(), nullptr, 0));
  } else {
    return U{};
  }
}

// Formats a slot's result for the log. Pointers are reduced to "ptr" or "null", so no address is
// printed.
template <typename R>
std::string shown(const R& r) {
  if constexpr (std::is_pointer_v<R>)
    return r ? "ptr" : "null";
  else if constexpr (std::is_floating_point_v<R>)
    return Arg(double(r)).text;
  else
    return std::to_string(r);
}

template <typename R, typename... A, size_t... I>
std::string callWith(WebPageClient* c, R (WebPageClient::*m)(A...), const std::vector<Word>& words,
                     std::index_sequence<I...>) {
  // Declared before the tuple because the pointers in the tuple refer to storage it owns. The
  // result is turned into a string before the arena is destroyed.
  Arena arena;
  // Arguments are parsed left to right ("len" follows its text).
  std::tuple<std::remove_cv_t<std::remove_reference_t<A>>...> args{
      parse<A>(I + 1 < words.size() ? &words[I + 1] : nullptr, arena)...};
  if constexpr (std::is_void_v<R>) {
    std::apply([&](auto&&... v) { (c->*m)(v...); }, args);
    return "";
  } else {
    return " -> " + shown(std::apply([&](auto&&... v) { return (c->*m)(v...); }, args));
  }
}

// Exists to deduce the parameter pack from the member pointer, from which the index sequence for
// callWith() is made.
template <typename R, typename... A>
std::string callSlot(WebPageClient* c, R (WebPageClient::*m)(A...),
                     const std::vector<Word>& words) {
  return callWith(c, m, words, std::index_sequence_for<A...>{});
}

// Calls the slot named by words[0]; false when there is none.
bool callByName(WebPageClient* c, const std::vector<Word>& words, std::string* result) {
  const std::string& name = words[0].text;
// Expands to one comparison per entry of the slot list, each with its own callSlot() instance, so
// a slot added to that list can be called from a line without a change here.
#define SIM_CALL_SLOT(slot, r, slotName, params)            \
  if (name == #slotName) {                                  \
    *result = callSlot(c, &WebPageClient::slotName, words); \
    return true;                                            \
  }
  AUREL_PAGE_CLIENT_SLOTS(SIM_CALL_SLOT)
#undef SIM_CALL_SLOT
  return false;
}

// Rebuilds a line from its words with one blank between them. When from is past the end the result
// is empty, and run() ignores an empty line; "if-yes" with nothing after it thus does nothing.
std::string joined(const std::vector<Word>& words, size_t from) {
  std::string s;
  for (size_t i = from; i < words.size(); ++i) s += (i > from ? " " : "") + words[i].text;
  return s;
}

}  // namespace

std::vector<Word> splitLine(const std::string& line) {
  std::vector<Word> out;
  size_t i = 0;
  while (i < line.size()) {
    if (line[i] == ' ' || line[i] == '\t' || line[i] == '\r') {
      ++i;
      continue;
    }
    Word w;
    // A quote opens a text only at the start of a word; inside an unquoted word it is an ordinary
    // character. The closing quote ends the word at once, so "a""b" gives two words.
    if (line[i] == '"') {
      w.quoted = true;
      for (++i; i < line.size() && line[i] != '"'; ++i) {
        // \n becomes a newline and any other escaped character stands for itself. A backslash as
        // the last character of the line has nothing to escape and is kept.
        if (line[i] == '\\' && i + 1 < line.size()) {
          ++i;
          w.text += line[i] == 'n' ? '\n' : line[i];
        } else {
          w.text += line[i];
        }
      }
      // Steps over the closing quote. If the text was never closed, i merely ends up past the size
      // and the outer loop stops, with the rest of the line as the word.
      ++i;
    } else {
      while (i < line.size() && line[i] != ' ' && line[i] != '\t' && line[i] != '\r')
        w.text += line[i++];
    }
    out.push_back(std::move(w));
  }
  return out;
}

// ---- loads ----------------------------------------------------------------------------------

std::string resolve(const std::string& page, const std::string& name) {
  if (name.find(':') != std::string::npos) return name;
  const size_t slash = page.rfind('/');
  return slash == std::string::npos ? name : page.substr(0, slash + 1) + name;
}

Load::Load(EnginePage* page, std::string url) : page_(page), url_(std::move(url)) {}
Load::~Load() { close(); }

// Creates, connects and opens the stream. Every false return leaves stream_ null, so the caller
// can simply drop the Load.
bool Load::start() {
  WebPageClient* c = clientOf(page_);
  const Aurel::WebKit::HostEntryTable* h = host();
  Aurel::Platform::NetworkStreamFactory* factory = c ? c->networkStreamFactory() : nullptr;
  if (!h || !factory) {
    note("program load " + url_ + " -> no stream");
    return false;
  }
  Aurel::Platform::NetworkRequest* request = nullptr;
  h->requestCreate(&request);
  h->requestSet(request, url_.c_str(), "GET", 0, 0, 30.0);
  stream_ = factory->createStream(request, c->playerId());
  // The request is needed just for creating the stream and is released whether or not one came
  // back.
  h->requestDestroy(request);
  if (!stream_) return false;
  // Set before open() so that events arriving during the opening already reach this object.
  stream_->setListener(this);
  const int opened = stream_->open();
  note("program load " + url_ + " -> " + std::to_string(opened));
  if (opened != 0) {
    close();
    return false;
  }
  return true;
}

void Load::cancel() {
  // A stream that has reported done is not cancelled any more, just closed.
  if (stream_ && !done_) stream_->cancel();
  close();
}

void Load::close() {
  if (!stream_) return;
  Aurel::Platform::IStream* s = stream_;
  // Cleared before the delete, so a nested or repeated close() finds nothing to do. The listener
  // is detached first, so the dying stream has no way back into this object.
  stream_ = nullptr;
  s->setListener(nullptr);
  delete s;
}

// A later status replaces an earlier one; the value stays 0 when none came, which the callers
// treat as a failure because they want 200 to 299.
void Load::notifyStatus(int32_t status, const char*) { status_ = status; }
void Load::notifyHeader(const char*, const char*) {}
void Load::notifyData(const uint8_t* data, int32_t length) {
  if (data && length > 0) bytes_.append(reinterpret_cast<const char*>(data), size_t(length));
}
// The stream is ended by the next step, outside its own event.
void Load::notifyDone() { done_ = true; }

// ---- the program ------------------------------------------------------------------------------

Program::Program(EnginePage* page, const std::string& text, bool bracketed)
    : page_(page), bracketed_(bracketed) {
  size_t at = 0;
  // The bound is inclusive: when the last line has no newline, end becomes the size and at moves
  // to size + 1, which ends the loop. An empty text makes one pass and adds no line.
  while (at <= text.size()) {
    size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(at, end - at);
    const size_t first = line.find_first_not_of(" \t\r");
    if (first != std::string::npos && line[first] != '#') lines_.push_back(line.substr(first));
    at = end + 1;
  }
}

Program::~Program() {
  // images_ is freed after this body, so each buffer is destroyed while the pixels it was created
  // from still exist.
  for (auto& [name, image] : images_)
    if (image->buffer && host()) host()->bufferDestroy(image->buffer);
}

// Looks up what an earlier "answer" line set for the slot. Without one it returns false and *value
// is not written.
bool Program::rule(unsigned slot, int64_t* value) const {
  auto it = rules_.find(slot);
  if (it == rules_.end()) return false;
  *value = it->second;
  return true;
}

void Program::hook(unsigned slot) {
  auto it = hooks_.find(slot);
  if (it == hooks_.end()) return;
  const std::string line = it->second;  // the line may replace the hooks
  run(line);
}

// Checks in the same order as step(): a fetch in flight blocks everything, then a platform wait,
// and then it is a matter of lines being left.
bool Program::pending() const {
  if (fetch_) return fetch_->done();
  if (platform_ && platform_->waiting()) return platform_->ready();
  return next_ < lines_.size();
}

// Clears whatever the program was waiting for and then runs at most one line of its own. While a
// fetch or a wait is not over it returns without advancing.
void Program::step() {
  if (fetch_) {
    if (!fetch_->done()) return;
    finishFetch();
  }
  if (platform_ && platform_->waiting()) {
    if (!platform_->ready()) return;
    platform_->endWait();
  }
  if (next_ < lines_.size()) run(lines_[next_++]);
  if (finished() && bracketed_) {
    // Cleared before endActivity() so that the bracket is closed once, even if this is reached
    // again.
    bracketed_ = false;
    note("program done");
    endActivity(page_);
  }
}

// Returns the cached image, or null when a fetch has just begun. A name that failed is cached too,
// with no buffer, so it is not fetched again for each line that uses it.
Image* Program::image(const std::string& name) {
  auto it = images_.find(name);
  if (it != images_.end()) return it->second.get();
  // Not here yet: fetched, and the line runs again once it is.
  fetchName_ = name;
  fetch_ = std::make_unique<Load>(page_, resolve(page_->url, name));
  if (!fetch_->start()) {
    fetch_.reset();
    images_[name] = std::make_unique<Image>();  // an image that never came: drawn as nothing
    return images_[name].get();
  }
  // step() moved next_ past the line before running it, so going back by one makes the same line
  // run again after finishFetch() has filled the cache.
  --next_;
  return nullptr;
}

// Stores a result under the name in every case. Had a failure left no entry, the repeated line
// would start the same fetch over and over.
void Program::finishFetch() {
  auto made = std::make_unique<Image>();
  if (fetch_->status() >= 200 && fetch_->status() < 300 && decodePng(fetch_->bytes(), made.get()) &&
      host()) {
    // The size is in bytes, padding included: a 3x2 image has rows of 4 pixels, so 8 pixels and 16
    // bytes.
    made->buffer = host()->wrapperBufferCreate(
        made->pixels.data(), uint32_t(made->pixels.size() * 2), made->width, made->height, 0);
    note("program image " + fetchName_ + " " + std::to_string(made->width) + "x" +
         std::to_string(made->height));
  } else {
    note("program image " + fetchName_ + " failed (" + std::to_string(fetch_->status()) + ")");
  }
  images_[fetchName_] = std::move(made);
  fetch_->close();
  fetch_.reset();
}

// Runs one line, from the program itself, a hook, the timer or an "if". Conditions and settings
// come first, then the platform's verbs, then the canvas and page verbs, and last a page-client
// slot of that name.
void Program::run(const std::string& line) {
  std::vector<Word> w = splitLine(line);
  if (w.empty()) return;
  WebPageClient* c = clientOf(page_);
  const std::string& verb = w[0].text;
  auto arg = [&](size_t i) { return i < w.size() ? number(w[i]) : 0; };
  if (verb == "if-yes" || verb == "if-no") {
    // lastAnswer_ starts at 0, so before the first question "if-no" runs its line and "if-yes"
    // does not.
    if ((lastAnswer_ != 0) == (verb == "if-yes")) run(joined(w, 1));
    return;
  }
  if (verb == "answer") {
    rules_[unsigned(arg(1))] = arg(2);
    return;
  }
  if (verb == "on") {
    if (w.size() > 2) hooks_[unsigned(arg(1))] = joined(w, 2);
    return;
  }
  // Made by the first line that gets this far. It is given the words first and returns true for
  // the verbs it claims, so a verb of the same name below would not be reached.
  if (!platform_) platform_ = std::make_unique<PlatformLines>(page_, [this](const std::string& l) { run(l); });
  if (platform_->run(w)) return;
  if (!c) return;
  if (verb == "lock") {
    c->lockCanvas();
  } else if (verb == "unlock") {
    c->unlockCanvas();
  } else if (verb == "clear") {
    c->clearCanvas();
  } else if (verb == "fill") {
    const Rect r{arg(1), arg(2), arg(3), arg(4)};
    c->fillCanvasRect(&r, uint8_t(arg(5)), uint8_t(arg(6)), uint8_t(arg(7)));
  } else if (verb == "dirty") {
    c->forward0x20c(arg(1), arg(2), arg(3), arg(4));
  } else if (verb == "copy" || verb == "stretch") {
    Image* img = image(w.size() > 1 ? w[1].text : "");
    // A null image means that its fetch has just started; a missing buffer means that it could not
    // be loaded, and then the line draws nothing.
    if (!img || !img->buffer) return;
    const Rect from{0, 0, img->width, img->height};
    if (verb == "copy") {
      const Point to{arg(2), arg(3)};
      c->copyToCanvas(&to, img->buffer, &from);
    } else {
      const Rect to{arg(2), arg(3), arg(4), arg(5)};
      c->stretchToCanvas(&to, img->buffer, &from);
    }
    note("program " + verb + " " + w[1].text);
  } else if (verb == "blend") {
    const int32_t width = arg(3), height = arg(4);
    if (width < 1 || height < 1 || !host()) return;
    // A disc in a 4-bit mask (low nibble first), with a spare word at the
    // end for blitters that read ahead.
    const size_t stride = ((size_t(width) + 1) / 2 + 3) & ~size_t(3);
    std::vector<uint8_t> mask(stride * size_t(height) + 4, 0);
    // The centre is measured between pixel centres: for a width of 10, x runs from 0 to 9 and the
    // middle is 4.5, which keeps the disc symmetric. The shorter side sets the radius.
    const double cx = (width - 1) / 2.0, cy = (height - 1) / 2.0,
                 radius = (width < height ? width : height) / 2.0;
    for (int32_t y = 0; y < height; ++y)
      for (int32_t x = 0; x < width; ++x) {
        const double dx = x - cx, dy = y - cy;
        if (dx * dx + dy * dy > radius * radius) continue;
        // Even x goes into the low nibble and odd x into the high one: x = 3 sets byte 1 of the
        // row to 0xF0 on top of what x = 2 put there.
        mask[size_t(y) * stride + size_t(x) / 2] |= uint8_t(15 << ((x & 1) * 4));
      }
    uint16_t one[2] = {0, 0};
    Aurel::Platform::Graphics::Buffer* m =
        host()->wrapperBufferCreate(mask.data(), uint32_t(mask.size()), width, height, 1);
    Aurel::Platform::Graphics::Buffer* second =
        host()->wrapperBufferCreate(one, sizeof one, 1, 1, 0);
    const Point to{arg(1), arg(2)};
    const Rect maskRect{0, 0, width, height};
    if (m && second) c->blendMaskOntoCanvas(&to, second, m, &maskRect);
    // The buffers are destroyed after the blend and before mask and one, the local memory they
    // were made from, go out of scope.
    host()->bufferDestroy(m);
    host()->bufferDestroy(second);
  } else if (verb == "question") {
    const std::u16string text = fromUtf8(w.size() > 1 ? w[1].text : "");
    note("client askPeerYesNo0xa05");
    lastAnswer_ = c->askPeerYesNo0xa05(text.data(), int32_t(text.size()), page_->url.c_str());
    note("program question -> " + std::to_string(lastAnswer_));
  } else if (verb == "deliver") {
    if (host()) host()->deliverAll();
  } else if (verb == "frame") {
    newFrame(page_);
  } else if (verb == "script") {
    // A context is made only if the page has none; an existing one is kept, so what earlier script
    // lines defined is still there.
    if (!page_->context) page_->context = newFrameContext();
    const std::u16string value = fromUtf8(evaluate(page_->context, joined(w, 1)));
    note("client forward0x300");
    c->forward0x300(value.data(), int32_t(value.size()));
  } else if (verb == "debugger") {
    const std::string code = w.size() > 1 ? w[1].text : "";
    const std::u16string a = fromUtf8(w.size() > 2 ? w[2].text : ""),
                         b = fromUtf8(w.size() > 3 ? w[3].text : "");
    if (code == "0x713")
      c->debuggerEvent0x713(a.c_str(), int32_t(a.size()), b.c_str(), int32_t(b.size()));
    else if (code == "0x714")
      c->debuggerEvent0x714(a.c_str(), 0, b.c_str(), 0, arg(4));
    else if (code == "0x715")
      c->debuggerEvent0x715(a.c_str(), 0);
    else if (code == "0x716")
      c->debuggerEvent0x716();
  } else {
    // No verb matched, so the first word is tried as a slot name. Either way the line lands in the
    // log, with the slot's result when it returns one.
    std::string result;
    if (callByName(c, w, &result))
      note("client " + line + result);
    else
      note("program unknown line: " + line);
  }
}

// ---- a page's load and program ----------------------------------------------------------------

namespace {

// Returns the text of a script element with the program's type, or an empty string when there is
// none or the document cannot be parsed. An element with empty content does not end the search.
std::string programOf(const std::string& document, const std::string& url) {
  std::string program;
  htmlDocPtr doc = htmlReadMemory(document.data(), int(document.size()), url.c_str(), "UTF-8",
                                  HTML_PARSE_NOERROR | HTML_PARSE_NOWARNING | HTML_PARSE_NONET);
  if (!doc) return program;
  // Holds first children still to be visited. The loop walks a whole row of siblings before going
  // down, so a matching script found among the siblings wins over one nested in an earlier
  // sibling, whatever their order in the document.
  std::vector<xmlNodePtr> todo{xmlDocGetRootElement(doc)};
  while (!todo.empty() && program.empty()) {
    xmlNodePtr n = todo.back();
    todo.pop_back();
    for (; n; n = n->next) {
      if (n->type == XML_ELEMENT_NODE && xmlStrcasecmp(n->name, BAD_CAST "script") == 0) {
        xmlChar* type = xmlGetProp(n, BAD_CAST "type");
        const bool ours = type && xmlStrcmp(type, BAD_CAST "text/x-sim-program") == 0;
        xmlFree(type);
        if (ours) {
          xmlChar* text = xmlNodeGetContent(n);
          // The text is copied into the string before libxml's own copy is freed.
          program = text ? reinterpret_cast<const char*>(text) : "";
          xmlFree(text);
          break;
        }
      }
      if (n->children) todo.push_back(n->children);
    }
  }
  xmlFreeDoc(doc);
  return program;
}

}  // namespace

namespace dom {
void frameCreated(EnginePage* page);  // dom_exports.cpp
}

// A new main frame: its script context, document and window, told to the
// page client (slot 10).
void newFrame(EnginePage* page) {
  // The old context is released and replaced before the client is told, so frameCreated() already
  // sees the new one.
  if (page->context) JSGlobalContextRelease(page->context);
  page->context = newFrameContext();
  dom::frameCreated(page);
}

namespace {

// Takes the finished load apart and starts its program. The activity bracket opened by startLoad()
// is either ended here, on a failed status or an empty program, or handed on to the Program.
void documentArrived(EnginePage* page) {
  // Moved out first, so the page has no load from here on and programStep() turns to the program
  // next time.
  std::unique_ptr<Load> load = std::move(page->load);
  const int32_t status = load->status();
  page->document = load->bytes();
  load->close();
  if (status < 200 || status >= 300) {
    note("program load failed (" + std::to_string(status) + ")");
    page->bracketOpen = false;
    endActivity(page);
    return;
  }
  std::string text = programOf(page->document, page->url);
  // A document without a program of its own falls back on the text kept in the shared state, which
  // is read under the lock.
  if (text.empty()) {
    std::lock_guard<std::recursive_mutex> g(state().lock);
    text = state().nextProgram;
  }
  // Done before the first line can run, so that the program starts with the new document's script
  // context.
  newFrame(page);
  page->program = std::make_unique<Program>(page, text, true);
  page->bracketOpen = false;  // the program ends the bracket now
  // Without lines the program is never pending, so no step would come to end the bracket; it is
  // ended here instead.
  if (page->program->finished()) {
    note("program done");
    endActivity(page);
  }
}

}  // namespace

// Opens one activity bracket per load. bracketOpen records that the load still owes its end, and a
// stream that fails to start pays it back at once.
void startLoad(EnginePage* page, const std::string& url) {
  stopLoad(page);
  page->url = url;
  page->program.reset();
  beginActivity(page);
  page->bracketOpen = true;
  page->load = std::make_unique<Load>(page, url);
  if (!page->load->start()) {
    page->load.reset();
    page->bracketOpen = false;
    endActivity(page);
  }
}

void stopLoad(EnginePage* page) {
  if (!page) return;
  // A step is running (a slot it called led here): it stops after it.
  if (page->stepping) {
    page->stopRequested = true;
    return;
  }
  // Taken before anything is torn down. It covers the phase in which the document has arrived and
  // the Program, not bracketOpen, holds the bracket.
  const bool programRunning = page->program && !page->program->finished();
  if (page->load) {
    page->load->cancel();
    page->load.reset();
  }
  // Either the load or the unfinished program holds the bracket, so one endActivity() settles both
  // cases. A finished program has ended it already and is left in place.
  if (page->bracketOpen || (programRunning && page->activity > 0)) {
    page->bracketOpen = false;
    page->program.reset();
    endActivity(page);
  }
}

// Tells the host whether programStep() has work. While a load is running the answer depends on
// that load alone, and during a step it is false.
bool programPending(EnginePage* page) {
  if (!page || page->stepping) return false;
  if (page->load) return page->load->done();
  return page->program && page->program->pending();
}

// One unit of work: either the arrived document is taken in or the program advances. The stepping
// flag keeps a nested call, made from a slot, from starting a second step inside the first.
void programStep(EnginePage* page) {
  if (!page || page->stepping) return;
  page->stepping = true;
  if (page->load && page->load->done())
    documentArrived(page);
  else if (page->program)
    page->program->step();
  page->stepping = false;
  // stopLoad() called during the step merely left this request; with stepping false again, the
  // call now takes effect.
  if (page->stopRequested) {
    page->stopRequested = false;
    stopLoad(page);
  }
}

// Runs a text at once, without an activity bracket. The loop also ends when the program has to
// wait for an image or a load; it stays in page->program, and later programStep() calls carry it
// on.
void runProgramNow(EnginePage* page, const std::string& text) {
  if (!page) return;
  page->program = std::make_unique<Program>(page, text, false);
  page->stepping = true;
  // The bound ends a program that would keep itself pending without end.
  for (int guard = 0; guard < 100000 && page->program && page->program->pending(); ++guard)
    page->program->step();
  page->stepping = false;
  if (page->stopRequested) {
    page->stopRequested = false;
    stopLoad(page);
  }
}

}  // namespace sim::webengine
