// Walks the payload of a DOM member request or of its reply by the
// member's row (webkit/DomTable.h) and reports each field to a sink of the
// form webkit/BridgeCodec.h describes: the host's protocol trace and the
// peer's DOM codec read member payloads this way.
//
// A request: "target" (the object identifier), then the arguments named
// by their place ("a1", "a2", ...; floats as reals). A reply: "exception"
// (0 or 1), then "code" after a 1, or the result after a 0: "result" for a
// scalar or a string, "result" and "resultType" for an object.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "webkit/BridgeCodec.h"
#include "webkit/DomTable.h"

namespace Aurel::Bridge::Dom {

inline constexpr const char* kArgumentNames[kMaxArguments] = {"a1", "a2",  "a3",  "a4",  "a5",  "a6",  "a7", "a8",
                                                             "a9", "a10", "a11", "a12", "a13", "a14", "a15"};

template <typename Sink>
void walkMemberPayload(const MemberRow& row, bool reply, const uint8_t* data, size_t size, Sink& sink) {
  Messages::PayloadCursor c(data, size);
  if (reply) {
    const int64_t flag = int64_t(c.unsignedValue(1));
    sink.integer("exception", flag);
    if (flag != 0) {
      sink.integer("code", c.signedValue(4));
      return;
    }
    switch (row.result.kind) {
      case Kind::none: break;
      case Kind::str: Messages::detail::walkText(c, "result", sink); break;
      case Kind::boolean: sink.integer("result", int64_t(c.unsignedValue(1))); break;
      case Kind::u16: sink.integer("result", int64_t(c.unsignedValue(2))); break;
      case Kind::i16: sink.integer("result", c.signedValue(2)); break;
      case Kind::i32: sink.integer("result", c.signedValue(4)); break;
      case Kind::f32: {
        const uint32_t bits = uint32_t(c.unsignedValue(4));
        float f;
        std::memcpy(&f, &bits, 4);
        sink.real("result", double(f));
        break;
      }
      case Kind::u64: sink.integer("result", int64_t(c.unsignedValue(8))); break;
      case Kind::object:
        sink.integer("result", int64_t(c.unsignedValue(4)));
        sink.integer("resultType", int64_t(c.unsignedValue(2)));
        break;
      case Kind::listener:
      case Kind::filter: sink.integer("result", int64_t(c.unsignedValue(4))); break;
    }
    return;
  }
  sink.integer("target", int64_t(c.unsignedValue(4)));
  for (size_t i = 0; i < row.argc; ++i) {
    const char* name = kArgumentNames[i];
    switch (row.args[i].kind) {
      case Kind::str: Messages::detail::walkText(c, name, sink); break;
      case Kind::boolean: sink.integer(name, int64_t(c.unsignedValue(1))); break;
      case Kind::u16: sink.integer(name, int64_t(c.unsignedValue(2))); break;
      case Kind::i16: sink.integer(name, c.signedValue(2)); break;
      case Kind::i32: sink.integer(name, c.signedValue(4)); break;
      case Kind::f32: {
        const uint32_t bits = uint32_t(c.unsignedValue(4));
        float f;
        std::memcpy(&f, &bits, 4);
        sink.real(name, double(f));
        break;
      }
      case Kind::u64: sink.integer(name, int64_t(c.unsignedValue(8))); break;
      case Kind::object:
      case Kind::listener:
      case Kind::filter: sink.integer(name, int64_t(c.unsignedValue(4))); break;
      case Kind::none: break;
    }
  }
}

}  // namespace Aurel::Bridge::Dom
