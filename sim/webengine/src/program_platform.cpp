// The page program's platform lines: traced loads, the shared timer,
// buffers and the screen surface.
#include "program_platform.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "ndk_thunk.h"
#include "platform/NetworkStreamFactory.h"
#include "program_position.h"

namespace sim::webengine {
namespace {

using Aurel::Platform::Graphics::Point;
using Aurel::Platform::Graphics::Rect;

// A missing word counts as 0, so a short line still runs with zeros. Base 0 accepts "0x20" as well
// as "32".
int32_t number(const std::vector<Word>& w, size_t i) {
  return i < w.size() ? int32_t(std::strtol(w[i].text.c_str(), nullptr, 0)) : 0;
}
std::string text(const std::vector<Word>& w, size_t i) { return i < w.size() ? w[i].text : std::string(); }

// CRC-32 (the polynomial of zlib and PNG), as the body arrives.
uint32_t crc32(uint32_t crc, const uint8_t* data, size_t n) {
  // Inverting on entry and on exit lets the calls be chained: the value returned for one piece is
  // passed in with the next, starting from 0, and the result equals one pass over the whole body.
  crc = ~crc;
  for (size_t i = 0; i < n; ++i) {
    crc ^= data[i];
    // The subtraction gives all ones when the low bit is set and zero otherwise, so the polynomial
    // is applied just in the first case, without a branch.
    for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
  }
  return ~crc;
}

// The table of EGL and OpenVG entry points as the host hands it out; null without a host, which
// the screen verbs check before using it.
const ndk::_u2r_thunk_table* root() {
  return host() ? static_cast<const ndk::_u2r_thunk_table*>(host()->serviceTable()) : nullptr;
}

// EGL and OpenVG values.
constexpr ndk::EGLint kEglHeight = 0x3056;
constexpr ndk::VGParamType kVgClearColor = 0x1121;

// The timer callback takes no argument, so the object whose lines are to run is kept here. The
// latest "timer" line takes it over.
PlatformLines* g_timerOwner = nullptr;

}  // namespace

// A line of the program's own log, also in the host's. What the peer sent
// (statuses, headers) is in it: control characters are written as \xNN,
// so that no text forges a line.
void say(const std::string& line) {
  std::string safe;
  // Read as unsigned so that bytes from 0x80 up are not taken for control characters; UTF-8 text
  // passes unchanged. A newline is written as \x0a.
  for (unsigned char c : line) {
    if (c >= 0x20 && c != 0x7F) {
      safe += char(c);
      continue;
    }
    char escape[8];
    std::snprintf(escape, sizeof escape, "\\x%02x", unsigned(c));
    safe += escape;
  }
  note(safe);
  // Passed as an argument to "%s", never as the format itself, because the text may contain
  // percent signs.
  if (host()) host()->log(0, "%s", safe.c_str());
}

// ---- loads ---------------------------------------------------------------------------------

class PlatformLines::TracedLoad final : public Aurel::Platform::IStreamListener {
 public:
  TracedLoad(EnginePage* page, std::string name) : page_(page), name_(std::move(name)) {}
  ~TracedLoad() { close(); }

  // Builds the request from the line's words after the name and opens it.
  void start(const std::vector<Word>& w) {
    WebPageClient* c = clientOf(page_);
    const Aurel::WebKit::HostEntryTable* h = host();
    Aurel::Platform::NetworkStreamFactory* factory = c ? c->networkStreamFactory() : nullptr;
    if (!h || !factory) {
      say("program load " + name_ + " -> no stream");
      // A load that could not start counts as done, so a "load-wait" on its name does not hold the
      // program for ever.
      done_ = true;
      return;
    }
    Aurel::Platform::NetworkRequest* request = nullptr;
    h->requestCreate(&request);
    std::string method = "GET";
    int32_t target = 0;
    // A first pass just for the method and the target: requestSet() needs both before the second
    // pass can add headers and body parts, while the line may give its options in any order.
    for (size_t i = 2; i + 1 < w.size(); ++i) {
      if (w[i].text == "method") method = w[i + 1].text;
      if (w[i].text == "target") target = int32_t(std::strtol(w[i + 1].text.c_str(), nullptr, 0));
    }
    h->requestSet(request, resolve(page_->url, name_).c_str(), method.c_str(), 0, target, 30.0);
    for (size_t i = 2; i < w.size(); ++i) {
      const std::string& key = w[i].text;
      if (key == "header" && i + 2 < w.size()) {
        h->requestAddHeader(request, w[i + 1].text.c_str(), w[i + 2].text.c_str());
        // Skips the two words just used, so that a header's name or value is not read as an
        // option.
        i += 2;
      } else if (key == "data" && i + 1 < w.size()) {
        const std::string& d = w[++i].text;
        h->requestAppendData(request, reinterpret_cast<const uint8_t*>(d.data()), int32_t(d.size()));
      } else if (key == "file" && i + 1 < w.size()) {
        const std::u16string path = fromUtf8(w[++i].text);
        h->requestAppendFile(request, path.data(), int32_t(path.size()));
      } else if (key == "kind-one") {
        h->requestSetKindOne(request, 30.0);
      } else if (key == "method" || key == "target") {
        // The value was used by the first pass and is stepped over here.
        ++i;
      } else if (key == "save") {
        save_ = true;
      }
    }
    stream_ = factory->createStream(request, c->playerId());
    h->requestDestroy(request);
    if (!stream_) {
      done_ = true;
      return;
    }
    // The listener is in place before open(), so events raised while opening are logged too.
    stream_->setListener(this);
    const int opened = stream_->open();
    say("program load " + name_ + " -> " + std::to_string(opened));
    if (opened != 0) {
      close();
      done_ = true;
    }
  }

  // Does nothing for a load that is over. Otherwise it logs how many bytes had arrived, closes the
  // stream and marks the load done, which also releases a program waiting for it.
  void cancel() {
    if (!stream_ || done_) return;
    const int result = stream_->cancel();
    say("program load " + name_ + " cancelled after " + std::to_string(bytes_) + " (" + std::to_string(result) +
        ")");
    close();  // what the peer still sends for it finds no stream
    done_ = true;
  }

  void close() {
    if (!stream_) return;
    Aurel::Platform::IStream* s = stream_;
    // Cleared first so that a second close(), for instance the destructor's after a cancel, has
    // nothing left to delete.
    stream_ = nullptr;
    s->setListener(nullptr);
    delete s;
  }

  bool done() const { return done_; }

  void notifyStatus(int32_t status, const char* message) override {
    say("program load " + name_ + " status " + std::to_string(status) + " " + message);
  }
  void notifyEvent() override { say("program load " + name_ + " event"); }
  void notifyHeader(const char* name, const char* value) override {
    say("program load " + name_ + " header " + name + ": " + value);
  }
  // The checksum and the count follow the body piece by piece, so its size does not matter; the
  // bytes themselves are kept only for a load with "save".
  void notifyData(const uint8_t* data, int32_t length) override {
    if (!data || length <= 0) return;
    crc_ = crc32(crc_, data, size_t(length));
    bytes_ += size_t(length);
    if (save_) body_.append(reinterpret_cast<const char*>(data), size_t(length));
  }
  void notifyDone() override {
    char crc[16];
    std::snprintf(crc, sizeof crc, "%08x", unsigned(crc_));
    say("program load " + name_ + " done " + std::to_string(bytes_) + " crc32 " + crc);
    // Saved before done_ is set, so a program that waits for this load finds the file already
    // written when it goes on.
    if (save_) saveBody();
    done_ = true;  // the stream ends outside its own event
  }

 private:
  EnginePage* page_;
  std::string name_;
  Aurel::Platform::IStream* stream_ = nullptr;
  // The body into a temporary file of the handset, through the host.
  void saveBody() {
    const Aurel::WebKit::HostEntryTable* h = host();
    int fd = -1;
    char* path = h ? h->fileOpenTemporary("page", &fd) : nullptr;
    if (!path || fd < 0) {
      say("program load " + name_ + " not saved");
      // The path belongs to the host and is given back through release() here and at the end of
      // the normal way.
      if (path) h->release(path);
      return;
    }
    const bool written = h->fileWrite(fd, body_.data(), int32_t(body_.size())) == 1;
    h->fileClose(fd);
    say("program load " + name_ + (written ? " saved " + std::to_string(body_.size()) + " to " + path : " not saved"));
    h->release(path);
  }

  size_t bytes_ = 0;
  uint32_t crc_ = 0;
  bool done_ = false;
  bool save_ = false;
  std::string body_;
};

// ---- buffers -------------------------------------------------------------------------------

struct PlatformLines::Buffer {
  Aurel::Platform::Graphics::Buffer* buffer = nullptr;
  ~Buffer() {
    if (buffer && host()) host()->bufferDestroy(buffer);
  }
};

PlatformLines::PlatformLines(EnginePage* page, std::function<void(const std::string&)> run)
    : page_(page), runLine_(std::move(run)) {}

PlatformLines::~PlatformLines() {
  // Another program may have taken the timer since; it is stopped only while it is still this
  // object's, so that no callback reaches a destroyed owner.
  if (g_timerOwner == this) {
    g_timerOwner = nullptr;
    if (host()) host()->stopSharedTimer();
  }
  loads_.clear();
  buffers_.clear();
  // Uses the ordinary verb, so the context and the surface are given up by the same code as for a
  // line of the program. Without a host, run() returns before touching them.
  run({Word{"screen-end", false}});
}

// True from a "load-wait" line until endWait(), even after the load is done; step() relies on this
// to know that there is a wait to end.
bool PlatformLines::waiting() const { return !waitFor_.empty() || (positions_ && positions_->waiting()); }

// An unfinished wait of the position lines comes first. A name that was never loaded counts as
// ready, so waiting for it cannot block the program.
bool PlatformLines::ready() const {
  if (positions_ && positions_->waiting()) return false;
  if (waitFor_.empty()) return true;
  auto it = loads_.find(waitFor_);
  return it == loads_.end() || it->second->done();
}

void PlatformLines::endWait() { waitFor_.clear(); }

// Looks a buffer up for the drawing verbs. A name never made and one whose creation was refused
// are treated alike: logged, and null, upon which the verb does nothing.
PlatformLines::Buffer* PlatformLines::buffer(const std::string& name) {
  auto it = buffers_.find(name);
  if (it == buffers_.end() || !it->second->buffer) {
    say("program buffer " + name + " is none");
    return nullptr;
  }
  return it->second.get();
}

void PlatformLines::timerFired() {
  if (g_timerOwner) g_timerOwner->fired();
}

// Runs the lines of the latest "timer" line in order through the program's own run(), so they may
// use any of its verbs.
void PlatformLines::fired() {
  say("program timer fired " + std::to_string(++timerFirings_));
  // The lines may end this set (a new program): they are taken first.
  const std::vector<std::string> lines = timerLines_;
  const std::function<void(const std::string&)> run = runLine_;
  for (const std::string& line : lines) run(line);
}

// Returns true for a line that belongs here, even if it could do nothing, and false to let the
// program try its own verbs and the slot names.
bool PlatformLines::run(const std::vector<Word>& w) {
  const std::string verb = text(w, 0);
  const Aurel::WebKit::HostEntryTable* h = host();
  if (verb.rfind("position", 0) == 0) {
    if (!positions_) positions_ = std::make_unique<PositionLines>(page_);
    // Words that merely begin with "position" but are not known there fall through to the checks
    // below.
    if (positions_->run(w)) return true;
  }
  if (verb == "load") {
    const std::string name = text(w, 1);
    auto load = std::make_unique<TracedLoad>(page_, name);
    TracedLoad* raw = load.get();
    // The map owns the load before it starts; raw stays valid because the object itself does not
    // move. An earlier load of the same name is destroyed here, which closes its stream.
    loads_[name] = std::move(load);  // a second load of a name ends the first
    raw->start(w);
    return true;
  }
  if (verb == "load-wait") {
    // Only notes the name. The program stops at its next step and goes on once ready() is true.
    waitFor_ = text(w, 1);
    return true;
  }
  if (verb == "load-cancel") {
    auto it = loads_.find(text(w, 1));
    if (it != loads_.end()) it->second->cancel();
    return true;
  }
  if (verb == "timer") {
    if (!h) return true;
    g_timerOwner = this;
    // Splits the rest of the line at bare semicolons: "timer 5 lock ; unlock" leaves the two lines
    // "lock" and "unlock". A quoted ";" is an ordinary text.
    timerLines_.assign(1, std::string());
    for (size_t i = 2; i < w.size(); ++i) {
      if (!w[i].quoted && w[i].text == ";") {
        timerLines_.emplace_back();
        continue;
      }
      std::string& line = timerLines_.back();
      if (!line.empty()) line += ' ';
      // Texts get their quotes again, so that "a b" is still one word when the line is split at
      // firing time.
      line += w[i].quoted ? "\"" + w[i].text + "\"" : w[i].text;
    }
    h->setSharedTimerFireTime(std::strtod(text(w, 1).c_str(), nullptr), &timerFired);
    return true;
  }
  if (verb == "timer-stop") {
    if (h) h->stopSharedTimer();
    return true;
  }
  // From here on each verb that begins with "buffer" or "screen" is claimed, including unknown
  // ones, which the last branch logs.
  if (verb.rfind("buffer", 0) != 0 && verb.rfind("screen", 0) != 0) return false;
  if (!h) return true;
  auto n = [&](size_t i) { return number(w, i); };
  if (verb == "buffer") {
    auto b = std::make_unique<Buffer>();
    b->buffer = h->bufferCreate(n(2), n(3), n(4));
    say("program buffer " + text(w, 1) + (b->buffer ? " made" : " refused"));
    // Also stored when creation was refused, so the name then counts as none. A former buffer of
    // that name is destroyed here, after the new one was made.
    buffers_[text(w, 1)] = std::move(b);
  } else if (verb == "buffer-clear") {
    if (Buffer* b = buffer(text(w, 1))) h->bufferClearToWhite(b->buffer);
  } else if (verb == "buffer-fill") {
    if (Buffer* b = buffer(text(w, 1)))
      h->bufferFillRect(b->buffer, n(2), n(3), n(4), n(5), uint8_t(n(6)), uint8_t(n(7)), uint8_t(n(8)));
  } else if (verb == "buffer-copy") {
    // Both names are looked up before the test, so a line with two missing buffers logs both.
    Buffer *to = buffer(text(w, 1)), *from = buffer(text(w, 4));
    if (to && from) h->bufferCopyFrom(to->buffer, n(2), n(3), from->buffer, n(5), n(6), n(7), n(8));
  } else if (verb == "buffer-stretch") {
    Buffer *to = buffer(text(w, 1)), *from = buffer(text(w, 6));
    if (to && from)
      h->bufferStretchFrom(to->buffer, n(2), n(3), n(4), n(5), from->buffer, n(7), n(8), n(9), n(10));
  } else if (verb == "buffer-disc") {
    Buffer* b = buffer(text(w, 1));
    uint8_t* data = nullptr;
    int32_t width = 0, height = 0, stride = 0, format = -1;
    if (b) h->bufferDescribe(b->buffer, &data, &width, &height, &stride, &format);
    // The preset -1 and null make a missing buffer end here as well; the disc is drawn only into
    // the two-pixels-per-byte format.
    if (!data || format != 1) return true;
    const double cx = (width - 1) / 2.0, cy = (height - 1) / 2.0, r = (width < height ? width : height) / 2.0;
    // For 4x4 the centre is 1.5 and the radius 2. Pixel 0,0 has a squared distance of 4.5, above
    // 4, and is cleared; pixel 1,0 has 2.5 and is set to 15.
    for (int32_t y = 0; y < height; ++y)
      for (int32_t x = 0; x < width; ++x) {
        const double dx = x - cx, dy = y - cy;
        uint8_t& byte = data[size_t(y) * size_t(stride) + size_t(x) / 2];
        const unsigned shift = unsigned(x & 1) * 4;
        // Replaces just this pixel's nibble and keeps its neighbour's. Pixels outside the disc are
        // written as 0, since the buffer may hold an earlier picture.
        byte = uint8_t((byte & ~(0xFu << shift)) | ((dx * dx + dy * dy <= r * r ? 15u : 0u) << shift));
      }
  } else if (verb == "buffer-blend") {
    Buffer *to = buffer(text(w, 1)), *mask = buffer(text(w, 4));
    // The target buffer is passed twice, as the destination and as the other picture of the blend.
    if (to && mask) h->bufferBlendMask(to->buffer, n(2), n(3), to->buffer, mask->buffer, n(5), n(6), n(7), n(8));
  } else if (verb == "buffer-screen") {
    if (Buffer* b = buffer(text(w, 1))) h->bufferCopyFromScreen(b->buffer, n(2), n(3), n(4), n(5), n(6), n(7));
  } else if (verb == "buffer-show") {
    Buffer* b = buffer(text(w, 1));
    WebPageClient* c = clientOf(page_);
    int32_t width = 0, height = 0;
    if (b) h->bufferDescribe(b->buffer, nullptr, &width, &height, nullptr, nullptr);
    const Point to{n(2), n(3)};
    const Rect from{0, 0, width, height};
    if (b && c) c->copyToCanvas(&to, b->buffer, &from);
  } else if (verb == "buffer-pixel") {
    Buffer* b = buffer(text(w, 1));
    uint8_t* data = nullptr;
    int32_t width = 0, height = 0, stride = 0, format = -1;
    if (b) h->bufferDescribe(b->buffer, &data, &width, &height, &stride, &format);
    const int32_t x = n(2), y = n(3);
    // Keeps the read inside the buffer; a position outside it, or a buffer without memory to read,
    // logs nothing.
    if (!data || x < 0 || y < 0 || x >= width || y >= height) return true;
    unsigned value = 0;
    if (format == 0) {
      uint16_t p;
      // Copied bytewise into p, so the read does not depend on the type or alignment of the
      // memory. The stride is in bytes, hence the factor 2 for x alone.
      std::memcpy(&p, data + size_t(y) * size_t(stride) + size_t(x) * 2, 2);
      value = p;
    } else {
      // Picks the nibble as the disc writes it: for x = 3 it takes byte 1 of the row and shifts it
      // right by 4.
      value = (data[size_t(y) * size_t(stride) + size_t(x) / 2] >> ((x & 1) * 4)) & 0xF;
    }
    char line[64];
    std::snprintf(line, sizeof line, " %d %d 0x%04x", int(x), int(y), value);
    say("program pixel " + text(w, 1) + line);
  } else if (verb == "screen") {
    const ndk::_u2r_thunk_table* t = root();
    void* surface = h->createScreenSurface();
    void* display = *h->screenDisplay();
    if (!t || !surface || !display) {
      say("program screen failed");
      return true;
    }
    // The context is made once and kept; a further "screen" line just makes it current again on
    // the surface.
    if (!context_) {
      const ndk::EGLint attributes[] = {0x3024, 8, 0x3023, 8, 0x3022, 8, 0x3021, 8, 0x3033, 0x0002, 0x3040, 0x0002,
                                        0x3038};
      ndk::EGLConfig config = nullptr;
      ndk::EGLint count = 0;
      t->eglChooseConfig(display, attributes, &config, 1, &count);
      context_ = t->eglCreateContext(display, config, nullptr, nullptr);
    }
    const bool current = context_ && t->eglMakeCurrent(display, surface, surface, context_);
    say(std::string("program screen ") + (current ? "ready" : "failed"));
  } else if (verb == "screen-fill") {
    const ndk::_u2r_thunk_table* t = root();
    void* display = *h->screenDisplay();
    void* surface = *h->screenSurface();
    if (!t || !display || !surface || !context_) return true;
    ndk::EGLint height = 0;
    t->eglQuerySurface(display, surface, kEglHeight, &height);
    const ndk::VGfloat colour[4] = {n(5) / 255.0f, n(6) / 255.0f, n(7) / 255.0f, n(8) / 255.0f};
    t->vgSetfv(kVgClearColor, 4, colour);
    // OpenVG counts y from the bottom edge, the line from the top: with a surface 800 high, y 20
    // and height 50 start at 800 - 20 - 50 = 730.
    t->vgClear(n(1), height - n(2) - n(4), n(3), n(4));
    t->vgFinish();
  } else if (verb == "screen-end") {
    const ndk::_u2r_thunk_table* t = root();
    void* display = *h->screenDisplay();
    if (t && display && context_) {
      // The context is taken off the thread before it is destroyed, and the surface goes last,
      // when nothing is drawing to it.
      t->eglMakeCurrent(display, nullptr, nullptr, nullptr);
      t->eglDestroyContext(display, context_);
    }
    // Cleared so that a later "screen" line creates a new context and "screen-fill" does nothing
    // until then.
    context_ = nullptr;
    h->destroyScreenSurface();
  } else {
    say("program unknown line: " + verb);
  }
  return true;
}

}  // namespace sim::webengine
