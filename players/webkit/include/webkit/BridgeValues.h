// Values as the page and data bridges decode them: texts, arrays and
// rectangles read from a payload, each owning what the data-list reader
// handed out, so that whatever a handler reads is freed on every path. A
// handler that keeps one takes it with release().
#pragma once

#include <cstdint>
#include <memory>

namespace Aurel::Bridge {

// A text of 8- or 16-bit units read from a payload: null (length -1) or a
// NUL-terminated array of `length` units.
template <typename C>
struct Text {
  std::unique_ptr<C[]> chars;
  int32_t length = -1;

  const C* get() const { return chars.get(); }
  bool isNull() const { return !chars; }
  // The length, 0 for a null text (a null text counts as empty where its
  // characters are needed).
  int32_t size() const { return chars && length > 0 ? length : 0; }
  C* release() {
    length = -1;
    return chars.release();
  }
};
using Str8 = Text<char>;
using Str16 = Text<char16_t>;

// An array of scalars: null (count -1) or `count` elements.
template <typename T>
struct Array {
  std::unique_ptr<T[]> items;
  int32_t count = -1;

  const T* get() const { return items.get(); }
  int32_t size() const { return items && count > 0 ? count : 0; }
};
using Bytes = Array<uint8_t>;
using Ints = Array<int32_t>;

// An array of texts: null (count -1) or `count` texts, each null or
// NUL-terminated.
template <typename C>
class TextArray {
 public:
  TextArray() = default;
  ~TextArray() { clear(); }
  TextArray(const TextArray&) = delete;
  TextArray& operator=(const TextArray&) = delete;
  TextArray(TextArray&& other) noexcept : items_(other.items_), count_(other.count_) {
    other.items_ = nullptr;
    other.count_ = -1;
  }
  TextArray& operator=(TextArray&& other) noexcept {
    if (this != &other) {
      clear();
      items_ = other.items_;
      count_ = other.count_;
      other.items_ = nullptr;
      other.count_ = -1;
    }
    return *this;
  }
  // Takes an array of new[] texts (new[] itself) with its count.
  void reset(C** items, int32_t count) {
    clear();
    items_ = items;
    count_ = items ? count : -1;
  }
  C* const* get() const { return items_; }
  const C* at(int32_t i) const { return items_ && i >= 0 && i < count_ ? items_[i] : nullptr; }
  int32_t count() const { return count_; }
  int32_t size() const { return items_ && count_ > 0 ? count_ : 0; }

 private:
  void clear() {
    if (items_)
      for (int32_t i = 0; i < count_; ++i) delete[] items_[i];
    delete[] items_;
    items_ = nullptr;
    count_ = -1;
  }
  C** items_ = nullptr;
  int32_t count_ = -1;
};
using Str8Array = TextArray<char>;
using Str16Array = TextArray<char16_t>;

// Four i32 on the wire: x, y, width, height.
struct BridgeRect {
  int32_t x = 0;
  int32_t y = 0;
  int32_t width = 0;
  int32_t height = 0;
};

}  // namespace Aurel::Bridge
