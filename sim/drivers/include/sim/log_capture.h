// Records the lines the "/dev/usr" log sink receives, for tests.
// Test equipment, for the tests of every component that checks log lines.
//
//   sim::LogCapture log;            // starts recording
//   root::log_print(0, "hello");
//   EXPECT_TRUE(log.contains("hello"));
//
// Several captures may live at once; each sees every line written while it
// lives. Lines still go to standard error and the run folder's log file
// unless quiet() is asked for.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace sim {

struct LogLine {
  unsigned level;
  std::string text;   // the bytes received, without a terminating zero
  unsigned length;    // the length the caller passed (counting a zero it sent)
};

class LogCapture {
 public:
  LogCapture();
  ~LogCapture();
  LogCapture(const LogCapture&) = delete;
  LogCapture& operator=(const LogCapture&) = delete;

  std::vector<LogLine> lines() const;
  std::vector<std::string> texts() const;
  bool contains(std::string_view text) const;          // a line equal to text
  bool contains_prefix(std::string_view prefix) const; // a line starting with prefix
  std::size_t count(std::string_view text) const;
  // Index of the first line equal to text at or after `from`, or npos.
  std::size_t find(std::string_view text, std::size_t from = 0) const;
  // True when the texts appear in this order (other lines may lie between).
  bool in_order(const std::vector<std::string>& texts) const;
  // Waits (at most timeout_ms) until a line equal to text has arrived.
  bool wait_for(std::string_view text, int timeout_ms) const;
  void clear();
  // Stops echoing to standard error while any quiet capture lives.
  void quiet();

  static constexpr std::size_t npos = static_cast<std::size_t>(-1);

  struct State;  // the driver's record of this capture

 private:
  State* state_;
};

}  // namespace sim
