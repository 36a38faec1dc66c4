// Arrays handed between the host and the engine: a shared array is a
// two-word handle {shared record, data} whose record counts its holders and
// knows how to free the data and itself; an unshared array is data with the
// function that frees it.
#pragma once

#include <cstdint>
#include <utility>

namespace Aurel::Platform {

template <typename T>
class SharedArray {
 public:
  // The shared record: reference count, data, then the two release
  // callbacks (the record's own, called with the record, and the data's).
  struct Record {
    int32_t count;
    T* data;
    void (*releaseHolder)(Record* record);
    void (*releaseData)(T* data);
  };
  static_assert(sizeof(Record) == 4 * sizeof(void*));

  SharedArray() = default;
  // A new record (count 1) for `data`; the record itself is freed with
  // delete unless another holder release is given.
  SharedArray(T* data, void (*releaseData)(T*), void (*releaseHolder)(Record*) = &deleteRecord)
      : record_(new Record{1, data, releaseHolder, releaseData}), data_(data) {}
  SharedArray(const SharedArray& other) : record_(other.record_), data_(other.data_) {
    if (record_) ++record_->count;
  }
  SharedArray(SharedArray&& other) noexcept : record_(other.record_), data_(other.data_) {
    other.record_ = nullptr;
    other.data_ = nullptr;
  }
  SharedArray& operator=(SharedArray other) noexcept {
    std::swap(record_, other.record_);
    std::swap(data_, other.data_);
    return *this;
  }
  ~SharedArray() { release(); }

  // Drops this holder's reference; the last one frees the data, then the
  // record.
  void release() {
    Record* r = record_;
    record_ = nullptr;
    data_ = nullptr;
    if (!r || --r->count > 0) return;
    if (r->releaseData) r->releaseData(r->data);
    if (r->releaseHolder) r->releaseHolder(r);
  }

  // Points the handle at new data released by `releaseData`. A record held
  // by this handle alone is kept: its old data is released and it takes
  // the new data and callback. A shared record loses this holder (the last
  // holder frees it) and a new record (count 1) takes the new data, its
  // callback and `releaseHolder`. Null data leaves no record.
  void reset(T* data, void (*releaseData)(T*), void (*releaseHolder)(Record*) = &deleteRecord) {
    if (!data) {
      release();
      return;
    }
    if (record_ && record_->count == 1) {
      if (record_->releaseData) record_->releaseData(record_->data);
      record_->data = data;
      record_->releaseData = releaseData;
      data_ = data;
      return;
    }
    release();
    record_ = new Record{1, data, releaseHolder, releaseData};
    data_ = data;
  }

  T* data() const { return data_; }
  Record* record() const { return record_; }
  bool hasHolder() const { return record_ != nullptr; }
  int32_t holders() const { return record_ ? record_->count : 0; }

  static void deleteRecord(Record* record) { delete record; }
  static void deleteArray(T* data) { delete[] data; }

 private:
  Record* record_ = nullptr;
  T* data_ = nullptr;
};
static_assert(sizeof(SharedArray<char>) == 2 * sizeof(void*));

template <typename T>
class UnsharedArray {
 public:
  UnsharedArray() = default;
  UnsharedArray(T* data, void (*release)(T*)) : data_(data), release_(release) {}
  UnsharedArray(const UnsharedArray&) = delete;
  UnsharedArray& operator=(const UnsharedArray&) = delete;
  ~UnsharedArray() { reset(nullptr, nullptr); }

  // A new value frees the old data first.
  void reset(T* data, void (*release)(T*)) {
    if (data_ && release_) release_(data_);
    data_ = data;
    release_ = release;
  }
  void swap(UnsharedArray& other) noexcept {
    std::swap(data_, other.data_);
    std::swap(release_, other.release_);
  }
  T* data() const { return data_; }
  void (*releaseFunction() const)(T*) { return release_; }

  static void deleteArray(T* data) { delete[] data; }

 private:
  T* data_ = nullptr;
  void (*release_)(T*) = nullptr;
};

}  // namespace Aurel::Platform
