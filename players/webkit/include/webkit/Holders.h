// Holders of what the engine owns and the host holds for a while: a script
// string, an engine object made on a page (export 721, released by 722),
// an owned array; and the order of word pairs used as map keys.
#pragma once

#include <cstdint>
#include <memory>

#include "webkit/Engine.h"

namespace Aurel::Runtime {

// A script string, released (export 30) when the holder goes.
class ScriptStringHolder {
 public:
  explicit ScriptStringHolder(JSStringRef string = nullptr) : string_(string) {}
  ~ScriptStringHolder() { reset(); }
  ScriptStringHolder(const ScriptStringHolder&) = delete;
  ScriptStringHolder& operator=(const ScriptStringHolder&) = delete;
  JSStringRef get() const { return string_; }
  void reset(JSStringRef string = nullptr) {
    if (string_) WebKit::Engine::scriptStringRelease_slot()(string_);
    string_ = string;
  }

 private:
  JSStringRef string_;
};

// An array the holder frees (delete[]) when it goes.
template <typename T>
using OwnedArrayHolder = std::unique_ptr<T[]>;

// One engine object made by export 721 on a page, in a one-word cell of
// the host's: resetting or destroying the holder releases the object
// (export 722) and frees its cell.
class EngineObjectHolder {
 public:
  EngineObjectHolder() = default;
  ~EngineObjectHolder() { reset(); }
  EngineObjectHolder(const EngineObjectHolder&) = delete;
  EngineObjectHolder& operator=(const EngineObjectHolder&) = delete;
  // Makes a new object on `page` (any old one released first).
  void create(WebKit::EnginePage* page);
  // Releases the object held (nothing when none).
  void reset();
  bool held() const { return cell_ != nullptr; }

 private:
  void** cell_ = nullptr;
};

// Word pairs ordered by the first word (unsigned), then by the second
// (signed).
struct WordPair {
  uint32_t first;
  int32_t second;
};
inline bool lessByPair(const WordPair& a, const WordPair& b) {
  if (a.first != b.first) return a.first < b.first;
  return a.second < b.second;
}

}  // namespace Aurel::Runtime
