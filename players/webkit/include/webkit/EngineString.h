// An engine string held by the host for one scope: made by one of the
// engine's string exports, destroyed by its destroying export (slot 800).
#pragma once

#include <cstdint>

#include "webkit/Engine.h"

namespace Aurel::WebKit {

class ScopedEngineString {
 public:
  ScopedEngineString() = default;
  // From a NUL-terminated 8-bit text (slot 797; null counts as empty).
  explicit ScopedEngineString(const char* chars) { Engine::stringFromLatin1_slot()(&string_, chars ? chars : ""); }
  // From 16-bit units and their count (slot 798).
  ScopedEngineString(const char16_t* chars, int32_t count) { Engine::stringFromUtf16_slot()(&string_, chars, count); }
  ~ScopedEngineString() { reset(); }
  ScopedEngineString(const ScopedEngineString&) = delete;
  ScopedEngineString& operator=(const ScopedEngineString&) = delete;
  ScopedEngineString(ScopedEngineString&& other) noexcept : string_(other.string_) { other.string_.impl = nullptr; }
  ScopedEngineString& operator=(ScopedEngineString&& other) noexcept {
    if (this != &other) {
      reset();
      string_ = other.string_;
      other.string_.impl = nullptr;
    }
    return *this;
  }

  EngineString* get() { return &string_; }
  const EngineString* get() const { return &string_; }
  // Its units (slot 1298) and their count (slot 1300).
  const char16_t* characters() const { return string_.impl ? Engine::stringCharacters_slot()(&string_) : nullptr; }
  int32_t length() const { return string_.impl ? Engine::stringLength_slot()(&string_) : 0; }
  void reset() {
    if (string_.impl) Engine::stringDestroy_slot()(&string_);
    string_.impl = nullptr;
  }

 private:
  EngineString string_{nullptr};
};

}  // namespace Aurel::WebKit
