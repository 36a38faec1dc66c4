// The member requests of the DOM interfaces: one request frame for every
// row of the DOM table. The target and the object arguments are checked
// against the row's interfaces, the arguments decoded by their kinds, the
// row's export called through the stub of its C signature (one per
// signature, instantiated from the rows), and the exception flag and the
// result written.
#include <cstring>
#include <new>
#include <type_traits>
#include <utility>

#include "DomCalls.h"
#include "DomTrace.h"
#include "platform/Log.h"
#include "webkit/DOMBridge.h"

namespace Aurel::Bridge {
namespace {

namespace hb = halvern::bridge;
using namespace DomCalls;
using Dom::Kind;
using Dom::MemberRow;

static_assert(sizeof(void*) == 4, "identifiers and argument words are 32 bits");

// What a stub passes: the result's output, the target, the arguments as
// words and the scalar result.
struct CallFrame {
  void* out = nullptr;
  const DomHandle* target = nullptr;
  uint32_t words[Dom::kMaxArguments] = {};
  uint64_t result = 0;

  template <typename T>
  T get(size_t i) const {
    if constexpr (std::is_pointer_v<T>) return reinterpret_cast<T>(uintptr_t(words[i]));
    else return T(words[i]);
  }
};

using Stub = void (*)(const void* function, CallFrame& frame);

// Interfaces collapse: every object, listener and filter is one handle.
template <typename T>
struct Canon {
  using type = T;
};
template <uint16_t C>
struct Canon<Dom::Tags::object<C>> {
  using type = Dom::Tags::object<0>;
};
template <>
struct Canon<Dom::Tags::listener> {
  using type = Dom::Tags::object<0>;
};
template <>
struct Canon<Dom::Tags::filter> {
  using type = Dom::Tags::object<0>;
};

template <typename Sig>
struct HostStub;
template <typename R, typename... A>
struct HostStub<Dom::MemberSig<R, A...>> {
  using S = Dom::MemberSig<R, A...>;
  static void run(const void* function, CallFrame& f) { go(function, f, std::index_sequence_for<A...>{}); }
  template <size_t... I>
  static void go(const void* function, CallFrame& f, std::index_sequence<I...>) {
    auto fn = reinterpret_cast<typename S::Fn>(const_cast<void*>(function));
    if constexpr (S::viaOut) {
      fn(static_cast<typename Dom::CResult<R>::Out>(f.out), f.target, f.template get<typename Dom::CArg<A>::type>(I)...);
    } else if constexpr (std::is_void_v<typename Dom::CResult<R>::Return>) {
      fn(f.target, f.template get<typename Dom::CArg<A>::type>(I)...);
    } else {
      f.result = uint64_t(fn(f.target, f.template get<typename Dom::CArg<A>::type>(I)...));
    }
  }
};

template <typename Sig>
struct Canonical;
template <typename R, typename... A>
struct Canonical<Dom::MemberSig<R, A...>> {
  using type = Dom::MemberSig<typename Canon<R>::type, typename Canon<A>::type...>;
};

template <typename... S>
constexpr auto makeStubs(Dom::Tags::SigList<S...>) {
  struct Table {
    Stub at[sizeof...(S)];
  };
  return Table{{&HostStub<typename Canonical<S>::type>::run...}};
}
constexpr auto kStubs = makeStubs(Dom::Tags::MemberSigs{});
static_assert(sizeof kStubs.at / sizeof kStubs.at[0] == Dom::kMemberCount);

uint32_t word(const void* p) { return uint32_t(uintptr_t(p)); }

// The member's interface, for a log line.
const char* interfaceName(uint16_t code) {
  const Dom::TypeRow* t = Dom::typeRow(code);
  return t ? t->name : "?";
}

// A writer whose bytes the trace reads back.
void traceReply(const MemberRow& row, const hb::DataListWriter& writer, size_t from) {
  if (protocolTraceOn()) traceDomMember(row, true, writer.data() + from, writer.size() - from);
}

}  // namespace

bool DOMBridge::handleMemberRequest(uint16_t type, hb::DataListReader& reader, hb::DataListWriter& writer) {
  const MemberRow* row = Dom::handledMember(type);
  if (!row) return false;
  const void* function = Engine::slotAddress(row->slot);
  if (!function) return false;
  if (protocolTraceOn()) {
    // The reader is read out into a copy, walked, and handed the copy back.
    const size_t n = reader.remaining();
    auto* copy = new (std::nothrow) uint8_t[n ? n : 1];
    if (copy) {
      if (n) reader.readBytes(copy, n);
      traceDomMember(*row, false, copy, n);
      reader.setBuffer(copy, n);
    }
  }
  const size_t replyStart = writer.size();
  // The request reports only what its own call raises: an outer request's
  // pending code is kept for it, a stale one dropped.
  const int32_t saved = pendingException;
  pendingException = 0;

  CallFrame frame;
  ScopedHandle handles[Dom::kMaxArguments];
  ScopedDomString strings[Dom::kMaxArguments];
  auto notFound = [&] {
    pendingException = kNotFoundErr;
    writeExceptionFlag(writer);
  };
  bool refused = false;

  const uint32_t targetId = uint32_t(reader.readInt32());
  auto target = objectTable.find(targetId);
  if (target == objectTable.end() || !target->second) {
    refused = true;
  } else if (!Dom::isA(recordedType(targetId), row->iface)) {
    Platform::log(1, "DOMBridge: request 0x%x (%s.%s) on an object of type 0x%x", unsigned(type),
                  interfaceName(row->iface), row->name, unsigned(recordedType(targetId)));
    refused = true;
  }
  frame.target = refused ? nullptr : target->second;

  for (size_t i = 0; !refused && i < row->argc; ++i) {
    const Dom::Desc& a = row->args[i];
    switch (a.kind) {
      case Kind::str:
        *strings[i].get() = readStringArgument(reader);
        frame.words[i] = word(strings[i].get());
        break;
      case Kind::boolean: frame.words[i] = reader.readInt8(); break;
      case Kind::u16: frame.words[i] = uint16_t(reader.readInt16()); break;
      case Kind::i32:
      case Kind::f32: frame.words[i] = uint32_t(reader.readInt32()); break;
      case Kind::object: {
        const uint32_t id = uint32_t(reader.readInt32());
        if (id == 0) break;  // a null handle
        if (!isKnown(id) || !Dom::isA(recordedType(id), a.type)) {
          if (isKnown(id))
            Platform::log(1, "DOMBridge: request 0x%x: argument %u of type 0x%x is no %s", unsigned(type),
                          unsigned(i + 1), unsigned(recordedType(id)), interfaceName(a.type));
          refused = true;
          break;
        }
        handles[i].make(a.type, reinterpret_cast<void*>(uintptr_t(id)));
        frame.words[i] = word(handles[i].get());
        break;
      }
      case Kind::listener: {
        const bool ok = row->iface == uint16_t(Dom::Type::DOMWindow)
                            ? readWindowListener(reader, frame.target, handles[i].get())
                            : readNodeListener(reader, frame.target, handles[i].get());
        if (!ok) refused = true;
        frame.words[i] = word(handles[i].get());
        break;
      }
      case Kind::filter:
        if (!readNodeFilter(reader, frame.target, handles[i].get())) refused = true;
        frame.words[i] = word(handles[i].get());
        break;
      case Kind::i16:
      case Kind::u64:
      case Kind::none: break;
    }
  }

  if (refused) {
    notFound();
  } else {
    ScopedHandle resultHandle;
    ScopedDomString resultString;
    if (row->result.kind == Kind::object) frame.out = resultHandle.get();
    if (row->result.kind == Kind::str) frame.out = resultString.get();
    kStubs.at[row - Dom::kMembers](function, frame);
    if (writeExceptionFlag(writer) == 0) {
      switch (row->result.kind) {
        case Kind::none: break;
        case Kind::str: writeStringResult(writer, resultString.get()); break;
        case Kind::object: writeObjectRef(writer, resultHandle.object(row->result.type), row->result.type); break;
        case Kind::boolean: writer.writeInt8(uint8_t(frame.result) != 0 ? 1 : 0); break;
        case Kind::u16:
        case Kind::i16: writer.writeInt16(int16_t(uint16_t(frame.result))); break;
        case Kind::i32:
        case Kind::f32: writer.writeInt32(int32_t(uint32_t(frame.result))); break;
        case Kind::u64: writer.writeInt64(int64_t(frame.result)); break;
        case Kind::listener:
        case Kind::filter: break;
      }
    }
  }
  pendingException = saved;
  traceReply(*row, writer, replyStart);
  return true;
}

}  // namespace Aurel::Bridge
