// The web engine's DOM interface as the host and the engine stand-in both
// see it: DOM handles, the callback interfaces the engine calls in the
// host (remote event listeners and node filters), the C types of the
// member exports of webkit/DomTable.h, and the DOM bridge's other export
// slots, in the form of webkit/EngineSlots.h.
//
// Member exports: an object or string result comes back through an output
// handle or engine string passed first, a scalar result as the return
// value; then the target's handle and the arguments in order. Booleans
// cross as one byte (results 0 or 1), floats as their 32-bit pattern (no
// floating-point register crosses the boundary).
#pragma once

#include <JavaScriptCore/JavaScript.h>

#include <cstddef>
#include <cstdint>

#include "webkit/DomTable.h"
#include "webkit/EngineSlots.h"

namespace Aurel::WebKit {

// A DOM handle: two words that a make export builds in storage its caller
// provides (a virtual destructor pair at slots 0 and 1 of its table, then
// the object), holding a reference on the object until destroyed. A handle
// whose first word is 0 was never made.
struct DomHandle {
  void* words[2];
};
static_assert(sizeof(DomHandle) == 8, "two words, as the engine's handles");

// The destructor at slot 0 of a made handle's table: releases the object,
// the caller keeps the storage.
inline void destroyDomHandle(DomHandle* handle) {
  if (!handle || !handle->words[0]) return;
  using Destructor = void (*)(DomHandle*);
  (*static_cast<Destructor const*>(handle->words[0]))(handle);
  handle->words[0] = nullptr;
  handle->words[1] = nullptr;
}

// What the engine calls for a listener the managed-code side registered,
// and for its node filters. Reference counted by the engine; slot order
// ref, deref, the call, then the destructor pair.
class WebUserEventListener {
 public:
  virtual void ref() = 0;
  virtual void deref() = 0;
  virtual void handleEvent(const DomHandle* event) = 0;

 protected:
  virtual ~WebUserEventListener() = default;
};

class WebUserNodeFilter {
 public:
  virtual void ref() = 0;
  virtual void deref() = 0;
  // A DOM Traversal answer: 1 accept, 2 reject, 3 skip.
  virtual int16_t acceptNode(const DomHandle* node) = 0;

 protected:
  virtual ~WebUserNodeFilter() = default;
};

// Called by the engine, inside the export that raises it, with a DOM
// exception code.
using DomExceptionCallback = void (*)(int32_t code);

}  // namespace Aurel::WebKit

// The DOM bridge's export slots besides the interfaces' own (make, release,
// object, script and member exports come from the rows of DomTable.h).
// clang-format off
#define AUREL_DOM_ENGINE_SLOTS(X) \
  /* the class name of a script object (a script string the caller releases), or null */ \
  X(8, JSStringRef, scriptClassName, (JSContextRef context, JSObjectRef object)) \
  /* DOM exceptions, callback proxies */ \
  X(87, void, domSetExceptionCallback, (Aurel::WebKit::DomExceptionCallback callback)) \
  X(91, void, domWrapNodeFilter, (Aurel::WebKit::DomHandle* out, Aurel::WebKit::WebUserNodeFilter* filter)) \
  X(92, void, domWrapEventListener, (Aurel::WebKit::DomHandle* out, Aurel::WebKit::WebUserEventListener* listener)) \
  /* what refinement asks */ \
  X(122, uint8_t, domEventIsMouse, (const Aurel::WebKit::DomHandle* event)) \
  X(124, uint8_t, domEventIsMutation, (const Aurel::WebKit::DomHandle* event)) \
  X(127, uint8_t, domEventIsUI, (const Aurel::WebKit::DomHandle* event)) \
  X(194, uint8_t, domDocumentIsHTML, (const Aurel::WebKit::DomHandle* document)) \
  X(238, uint8_t, domStyleSheetIsCSS, (const Aurel::WebKit::DomHandle* sheet)) \
  X(256, void, domTargetAsWindow, (Aurel::WebKit::DomHandle* out, const Aurel::WebKit::DomHandle* target)) \
  X(257, void, domTargetAsNode, (Aurel::WebKit::DomHandle* out, const Aurel::WebKit::DomHandle* target)) \
  /* DOM strings (null characters: a null string) */ \
  X(151, void, domStringDestroy, (Aurel::WebKit::EngineString* string)) \
  X(152, void, domStringMake, (Aurel::WebKit::EngineString* out, const char16_t* chars, int32_t count)) \
  X(153, void, domStringCopy, (Aurel::WebKit::EngineString* out, const Aurel::WebKit::EngineString* from)) \
  X(850, const char16_t*, domStringCharacters, (const Aurel::WebKit::EngineString* string)) \
  X(851, uint8_t, domStringEquals8, (const Aurel::WebKit::EngineString* string, const char* text)) \
  X(852, int32_t, domStringLength, (const Aurel::WebKit::EngineString* string)) \
  /* a page's document, frame and control requests */ \
  X(1295, void, pageDocument, (Aurel::WebKit::DomHandle* out, Aurel::WebKit::EnginePage* page)) \
  X(1285, JSObjectRef, pageWindowObject, (Aurel::WebKit::EnginePage* page)) \
  X(1287, JSGlobalContextRef, pageScriptContext, (Aurel::WebKit::EnginePage* page)) \
  X(730, int32_t, pageNodeRect, (Aurel::WebKit::EnginePage* page, const Aurel::WebKit::DomHandle* node, int32_t* four)) \
  X(731, void, pageNodeAtPoint, (Aurel::WebKit::DomHandle* out, Aurel::WebKit::EnginePage* page, int32_t x, int32_t y)) \
  X(736, int32_t, pageElementRequest, (Aurel::WebKit::EnginePage* page, const Aurel::WebKit::DomHandle* element)) \
  X(738, int32_t, pageFieldInputRequest, (Aurel::WebKit::EnginePage* page, const Aurel::WebKit::DomHandle* element, uint8_t flag)) \
  X(748, int32_t, pageElementFlagRequest, (Aurel::WebKit::EnginePage* page, const Aurel::WebKit::DomHandle* element, uint8_t flag))
// clang-format on

namespace Aurel::Bridge::Dom {

// The exports of an interface's class.
using MakeFn = void (*)(WebKit::DomHandle* storage, void* object);
using ReleaseFn = void (*)(WebKit::DomHandle* handle);
using ObjectFn = void* (*)(const WebKit::DomHandle* handle);
// A family's script exports: the DOM object of a script object, and the
// script value of a DOM object in a window.
using FromScriptFn = void* (*)(JSContextRef context, JSObjectRef object);
using ToScriptFn = JSValueRef (*)(JSContextRef context, JSObjectRef window, void* object);

// ---- the C types of a member export ------------------------------------------------------

template <typename Tag>
struct CArg {
  using type = const WebKit::DomHandle*;  // objects, listeners, filters
};
template <>
struct CArg<Tags::str> {
  using type = const WebKit::EngineString*;
};
template <>
struct CArg<Tags::boolean> {
  using type = uint8_t;
};
template <>
struct CArg<Tags::u16> {
  using type = uint16_t;
};
template <>
struct CArg<Tags::i32> {
  using type = int32_t;
};
template <>
struct CArg<Tags::f32> {
  using type = uint32_t;
};

// A result: through an output argument (`Out`), or the return value.
template <typename Tag>
struct CResult {
  static constexpr bool viaOut = true;  // objects
  using Out = WebKit::DomHandle*;
  using Return = void;
};
template <>
struct CResult<Tags::str> {
  static constexpr bool viaOut = true;
  using Out = WebKit::EngineString*;
  using Return = void;
};
#define AUREL_DOM_SCALAR_RESULT(tag, ctype) \
  template <>                               \
  struct CResult<Tags::tag> {               \
    static constexpr bool viaOut = false;   \
    using Out = void;                       \
    using Return = ctype;                   \
  };
AUREL_DOM_SCALAR_RESULT(none, void)
AUREL_DOM_SCALAR_RESULT(boolean, uint8_t)
AUREL_DOM_SCALAR_RESULT(u16, uint16_t)
AUREL_DOM_SCALAR_RESULT(i16, int16_t)
AUREL_DOM_SCALAR_RESULT(i32, int32_t)
AUREL_DOM_SCALAR_RESULT(f32, uint32_t)
AUREL_DOM_SCALAR_RESULT(u64, uint64_t)
#undef AUREL_DOM_SCALAR_RESULT

// A member export's signature by the row's kinds.
template <typename R, typename... A>
struct MemberSig {
  using Result = R;
  static constexpr bool viaOut = CResult<R>::viaOut;
  template <bool Out = viaOut, typename = void>
  struct Pointer;
  template <typename D>
  struct Pointer<true, D> {
    using type = void (*)(typename CResult<R>::Out, const WebKit::DomHandle*, typename CArg<A>::type...);
  };
  template <typename D>
  struct Pointer<false, D> {
    using type = typename CResult<R>::Return (*)(const WebKit::DomHandle*, typename CArg<A>::type...);
  };
  using Fn = typename Pointer<>::type;
};

namespace Tags {
// The signature of every member row, in the rows' order.
#define AUREL_DOM_MEMBER_SIG(code, iface, name, kind, args, result, slot) \
  , ::Aurel::Bridge::Dom::MemberSig<result AUREL_DOM_ARGS args>
template <typename... S>
struct SigList {};
template <typename First, typename... S>
struct DropFirst {
  using type = SigList<S...>;
};
using MemberSigs = DropFirst<void AUREL_DOM_MEMBERS(AUREL_DOM_MEMBER_SIG)>::type;
#undef AUREL_DOM_MEMBER_SIG
}  // namespace Tags

}  // namespace Aurel::Bridge::Dom
