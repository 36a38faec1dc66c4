// The call recorder of the recording drivers ("/dev/OpenGL",
// "/dev/rootGraphics"): every call a driver receives, as it arrived, and the
// number of handles opened on it, for tests to read back.
#pragma once

#include <cstdint>
#include <mutex>
#include <vector>

#include "sim/kernel.h"

namespace sim::drivers {

// One call as the driver received it.
struct RecordedCall {
  uint32_t op;
  uint32_t in[3];
  bool hasOut;                  // a result word was asked for
  std::vector<uint8_t> buf[2];  // the buffers' bytes as received
  uint32_t length[2];           // the buffers' lengths
  bool present[2];              // whether each buffer was passed
};

class CallRecorder {
 public:
  void opened() {
    std::lock_guard<std::mutex> g(lock_);
    ++opens_;
  }
  void record(uint32_t op, const kernel::CallArgs& a) {
    RecordedCall c{};
    c.op = op;
    for (int i = 0; i < 3; ++i) c.in[i] = a.in[i];
    c.hasOut = a.out[0] != nullptr;
    for (int i = 0; i < 2; ++i) {
      c.present[i] = a.buf[i].data != nullptr;
      c.length[i] = a.buf[i].length;
      if (a.buf[i].data && a.buf[i].length) {
        const auto* p = static_cast<const uint8_t*>(a.buf[i].data);
        c.buf[i].assign(p, p + a.buf[i].length);
      }
    }
    std::lock_guard<std::mutex> g(lock_);
    calls_.push_back(std::move(c));
  }
  std::vector<RecordedCall> calls() const {
    std::lock_guard<std::mutex> g(lock_);
    return calls_;
  }
  void clear() {
    std::lock_guard<std::mutex> g(lock_);
    calls_.clear();
  }
  unsigned opens() const {
    std::lock_guard<std::mutex> g(lock_);
    return opens_;
  }

 private:
  mutable std::mutex lock_;
  std::vector<RecordedCall> calls_;
  unsigned opens_ = 0;
};

}  // namespace sim::drivers
