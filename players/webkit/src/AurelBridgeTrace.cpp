// The protocol trace: one line per datagram, by the row's name and fields,
// read from the payload with the table's walker. Text from the peer is
// shown with control characters escaped and is cut to fit the line.
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <new>

#include "BridgeRecords.h"
#include "platform/Log.h"
#include "webkit/BridgeCodec.h"
#include "webkit/DomCodec.h"

namespace Aurel::Bridge {
namespace {

namespace hb = halvern::bridge;

// Builds one line in a fixed buffer.
class Line {
 public:
  void add(const char* format, ...) __attribute__((format(printf, 2, 3))) {
    // One byte must stay for the terminator, so at 255 used bytes of 256 further text is dropped
    // and the line stays as it is.
    if (used_ + 1 >= sizeof text_) return;
    va_list args;
    va_start(args, format);
    int n = std::vsnprintf(text_ + used_, sizeof text_ - used_, format, args);
    va_end(args);
    // vsnprintf returns the length it wanted, not the length it wrote, so the sum is clamped. With
    // 250 bytes used and n = 20 the sum 270 does not fit, used_ becomes 255, and later calls
    // return at the check above.
    if (n > 0) used_ = used_ + size_t(n) < sizeof text_ ? used_ + size_t(n) : sizeof text_ - 1;
  }
  void unit(uint32_t c) {
    if (c >= 0x20 && c < 0x7f && c != '"' && c != '\\') add("%c", int(c));
    else if (c < 0x100) add("\\x%02x", unsigned(c));
    else add("\\u%04x", unsigned(c));
  }
  const char* text() const { return text_; }

 private:
  char text_[256] = {0};
  size_t used_ = 0;
};

class TraceSink {
 public:
  explicit TraceSink(Line& line) : line_(line) {}
  // At depth 0 a field is written as " name=". Inside a list the names are left out and commas
  // separate the elements, with first_ suppressing the comma after the opening bracket.
  void name(const char* n) {
    if (depth_ == 0) line_.add(" %s=", n ? n : "?");
    else if (!first_) line_.add(",");
    first_ = false;
  }
  void integer(const char* n, int64_t v) {
    name(n);
    line_.add("%lld", static_cast<long long>(v));
  }
  void real(const char* n, double v) {
    name(n);
    line_.add("%g", v);
  }
  void text(const char* n, int width, const uint8_t* units, int32_t count) {
    name(n);
    // A negative count marks a null string, which prints as null without quotes; a count of 0
    // prints as "".
    if (count < 0) return line_.add("null");
    line_.add("\"");
    const int32_t shown = count > 24 ? 24 : count;
    for (int32_t i = 0; i < shown; ++i)
      line_.unit(width == 2 ? uint32_t(units[2 * i] | units[2 * i + 1] << 8) : uint32_t(units[i]));
    line_.add(count > shown ? "\"..." : "\"");
  }
  void bytes(const char* n, const uint8_t*, int32_t count) {
    name(n);
    if (count < 0) line_.add("null");
    else line_.add("<%d bytes>", int(count));
  }
  void beginList(const char* n, int32_t count) {
    name(n);
    if (count < 0) line_.add("null");
    line_.add("[");
    ++depth_;
    first_ = true;
  }
  void endList() {
    --depth_;
    line_.add("]");
    // The list just closed was itself an element of any outer list, so the element after it needs
    // a comma.
    first_ = false;
  }
  void rest(const uint8_t*, size_t size) {
    if (size) line_.add(" +%u bytes", unsigned(size));
  }

 private:
  Line& line_;
  int depth_ = 0;
  bool first_ = true;
};

void trace(const char* arrow, const Messages::Row& row, bool reply, const uint8_t* data, size_t size) {
  Line line;
  line.add("%s %d 0x%x %s%s", arrow, int(row.channel), unsigned(row.code), row.name, reply ? " reply" : "");
  TraceSink sink(line);
  Messages::walkPayload(row, reply, data, size, sink);
  Platform::log(3, "%s", line.text());
}

}  // namespace

void traceIncoming(const Messages::Row& row, hb::DataListReader& reader) {
  // The reader is read out into a copy, walked, and handed the copy back.
  const size_t n = reader.remaining();
  uint8_t* copy = new (std::nothrow) uint8_t[n ? n : 1];
  // Nothing has been read yet at this point, so a failed allocation costs the trace line and
  // leaves the reader untouched.
  if (!copy) return;
  if (n) reader.readBytes(copy, n);
  const bool reply = row.direction == Messages::Direction::out;  // a reply to one of the host's requests
  trace(reply ? "<=" : "<-", row, reply, copy, n);
  reader.setBuffer(copy, n);
}

void traceOutgoing(const Messages::Row& row, bool reply, const hb::DataListWriter& writer) {
  trace(reply ? "=>" : "->", row, reply, writer.data(), writer.size());
}

void traceDomMember(const Dom::MemberRow& row, bool reply, const uint8_t* data, size_t size) {
  Line line;
  const Dom::TypeRow* iface = Dom::typeRow(row.iface);
  // Member rows are printed with the fixed channel 5. The arrows run opposite to traceIncoming:
  // here the request comes in and its reply goes out.
  line.add("%s 5 0x%x %s.%s%s", reply ? "=>" : "<-", unsigned(row.code), iface ? iface->name : "?", row.name,
           reply ? " reply" : "");
  TraceSink sink(line);
  Dom::walkMemberPayload(row, reply, data, size, sink);
  Platform::log(3, "%s", line.text());
}

}  // namespace Aurel::Bridge
