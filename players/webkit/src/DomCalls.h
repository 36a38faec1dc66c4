// The DOM bridge's calls of the engine: its fixed export slots, the exports
// of the interfaces' classes, handles and DOM strings held for a scope.
#pragma once

#include <cstdint>

#include "webkit/DomEngine.h"
#include "webkit/DomTable.h"
#include "webkit/Engine.h"

namespace Aurel::Bridge::DomCalls {

namespace Engine = WebKit::Engine;
using WebKit::DomHandle;
using WebKit::EngineString;

template <typename F>
F slot(unsigned n) {
  return reinterpret_cast<F>(const_cast<void*>(Engine::slotAddress(n)));
}

// One caller per fixed slot: DomCalls::domStringMake()(...).
#define AUREL_DOM_CALLER(number, result, name, params) \
  inline result(*name()) params { return slot<result(*) params>(number); }
AUREL_DOM_ENGINE_SLOTS(AUREL_DOM_CALLER)
#undef AUREL_DOM_CALLER

inline Dom::MakeFn makeOf(uint16_t type) {
  const Dom::TypeRow* t = Dom::typeRow(type);
  return t && t->make ? slot<Dom::MakeFn>(t->make) : nullptr;
}
inline Dom::ObjectFn objectOf(uint16_t type) {
  const Dom::TypeRow* t = Dom::typeRow(type);
  return t && t->object ? slot<Dom::ObjectFn>(t->object) : nullptr;
}
inline Dom::FromScriptFn fromScriptOf(uint16_t type) {
  const Dom::TypeRow* t = Dom::typeRow(type);
  return t && t->fromScript ? slot<Dom::FromScriptFn>(t->fromScript) : nullptr;
}
inline Dom::ToScriptFn toScriptOf(uint16_t type) {
  const Dom::TypeRow* t = Dom::typeRow(type);
  return t && t->toScript ? slot<Dom::ToScriptFn>(t->toScript) : nullptr;
}

// A handle in storage of its own, destroyed with the scope.
class ScopedHandle {
 public:
  ScopedHandle() { clear(); }
  // A handle of `type`'s class made from the object (none for a null one).
  ScopedHandle(uint16_t type, void* object) {
    clear();
    make(type, object);
  }
  ~ScopedHandle() { WebKit::destroyDomHandle(&handle_); }
  ScopedHandle(const ScopedHandle&) = delete;
  ScopedHandle& operator=(const ScopedHandle&) = delete;

  void make(uint16_t type, void* object) {
    WebKit::destroyDomHandle(&handle_);
    if (!object) return;
    if (Dom::MakeFn f = makeOf(type)) f(&handle_, object);
  }
  bool made() const { return handle_.words[0] != nullptr; }
  DomHandle* get() { return &handle_; }
  const DomHandle* get() const { return &handle_; }
  // The object behind the handle by `type`'s object export (null when none).
  void* object(uint16_t type) const {
    if (!made()) return nullptr;
    Dom::ObjectFn f = objectOf(type);
    return f ? f(&handle_) : nullptr;
  }

 private:
  void clear() { handle_.words[0] = handle_.words[1] = nullptr; }
  DomHandle handle_;
};

// A DOM string held for a scope (export 151 at its end).
class ScopedDomString {
 public:
  ScopedDomString() = default;
  explicit ScopedDomString(EngineString s) : string_(s) {}
  ~ScopedDomString() { reset(); }
  ScopedDomString(const ScopedDomString&) = delete;
  ScopedDomString& operator=(const ScopedDomString&) = delete;
  EngineString* get() { return &string_; }
  const EngineString* get() const { return &string_; }
  void reset() {
    if (string_.impl) domStringDestroy()(&string_);
    string_.impl = nullptr;
  }

 private:
  EngineString string_{nullptr};
};

}  // namespace Aurel::Bridge::DomCalls
