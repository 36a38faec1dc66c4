// Logging levels, the 110-character cut and the last error.
#include <gtest/gtest.h>

#include <string>
#include <thread>

#include "root/log.h"
#include "sim/log_capture.h"

namespace {

// Checks which messages pass the logging level, how their text is escaped and cut to 110 bytes,
// and that the last error is kept per thread. LogCapture collects the lines written, and tests
// with several cases clear it between them so that one case cannot match another's output. Outside
// the level test, messages use level 0, which every threshold lets through. TearDown sets the
// level back to 0.
class LogTest : public ::testing::Test {
 protected:
  void SetUp() override { log_.quiet(); }
  void TearDown() override { root::set_logging_level(0); }
  sim::LogCapture log_;
};

TEST_F(LogTest, LevelFilterWritesOnlyLinesAtOrBelowTheLevel) {
  struct Case {
    unsigned threshold;
    bool l0, l1, l2;
  } cases[] = {{0, true, false, false}, {1, true, true, false}, {2, true, true, true}};
  for (const Case& c : cases) {
    log_.clear();
    root::set_logging_level(c.threshold);
    root::log_print(0, "zero");
    root::log_print(1, "one");
    root::log_printf(2, "two %d", 2);
    EXPECT_EQ(log_.contains("zero"), c.l0) << c.threshold;
    EXPECT_EQ(log_.contains("one"), c.l1) << c.threshold;
    EXPECT_EQ(log_.contains("two 2"), c.l2) << c.threshold;
  }
  // Levels are compared unsigned: a "negative" level is never written.
  root::set_logging_level(2);
  log_.clear();
  // -1 becomes 4294967295, far above the threshold of 2.
  root::log_print(static_cast<unsigned>(-1), "never");
  EXPECT_TRUE(log_.lines().empty());
}

TEST_F(LogTest, LongTextsAreCutTo110BytesWithoutTheZero) {
  std::string text(200, 'x');
  root::log_print(0, text.c_str());
  std::string exact(109, 'y');  // 109 characters and the zero fit
  root::log_print(0, exact.c_str());
  // 110 characters fill the line and leave no room for the zero. The length is 110 here and for
  // the 109 characters with their zero, so a reader cannot count on a terminator.
  std::string just_over(110, 'z');
  root::log_print(0, just_over.c_str());
  auto lines = log_.lines();
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0].length, 110u);
  EXPECT_EQ(lines[0].text, std::string(110, 'x'));
  EXPECT_EQ(lines[1].length, 110u);
  EXPECT_EQ(lines[1].text, exact);
  EXPECT_EQ(lines[2].length, 110u);
  EXPECT_EQ(lines[2].text, just_over);
}

TEST_F(LogTest, PrintfFormatsAtMost110Characters) {
  // The formatted text has 152 characters, so the cut takes 40 of the a's and the whole "-7".
  root::log_printf(0, "%s-%d", std::string(150, 'a').c_str(), 7);
  auto lines = log_.lines();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].text, std::string(110, 'a'));
}

// Text from outside cannot forge a line or drive the terminal: control
// characters go out escaped, a newline that ends the text stays, and UTF-8
// text stays as it is.
TEST_F(LogTest, ControlCharactersAreEscaped) {
  struct Case {
    const char* text;
    const char* logged;
  } cases[] = {
      {"peer: a\nCORLAY Crashed @ x, 1, y", "peer: a\\nCORLAY Crashed @ x, 1, y"},
      {"ends with its newline\n", "ends with its newline\n"},
      {"two\n\n", "two\\n\n"},
      {"cr\r tab\t bell\a nul-free\x01", "cr\\r tab\\t bell\\x07 nul-free\\x01"},
      {"\x1b[2J\x1b[31mred", "\\x1b[2J\\x1b[31mred"},
      {"del\x7f", "del\\x7f"},
      {"caf\xc3\xa9 \xe2\x80\xa6 \xf0\x9f\x98\x80", "caf\xc3\xa9 \xe2\x80\xa6 \xf0\x9f\x98\x80"},
      {"c1 \xc2\x9b" "31m", "c1 \\u009b31m"},
      {"lone \x9b" "31m", "lone \\x9b31m"},
  };
  for (const Case& c : cases) {
    log_.clear();
    root::log_print(0, c.text);
    auto lines = log_.texts();
    ASSERT_EQ(lines.size(), 1u) << c.text;
    EXPECT_EQ(lines[0], c.logged) << c.text;
  }
  // Through a format, and cut to 110 bytes after escaping.
  log_.clear();
  root::log_printf(0, "peer says: %s", "x\ny");
  EXPECT_TRUE(log_.contains("peer says: x\\ny"));
  log_.clear();
  // Each escaped newline takes two bytes, so 100 + 5 * 2 = 110 fills the line. The sixth escape
  // and the closing raw newline are cut off.
  root::log_print(0, (std::string(100, 'a') + "\n\n\n\n\n\n\n").c_str());
  auto lines = log_.lines();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].length, 110u);
  EXPECT_EQ(lines[0].text, std::string(100, 'a') + "\\n\\n\\n\\n\\n");
}

TEST_F(LogTest, WorksFromAThreadTheRootTaskDidNotStart) {
  std::thread([] { root::log_print(0, "from another thread"); }).join();
  EXPECT_TRUE(log_.contains("from another thread"));
}

TEST_F(LogTest, LastErrorIsPerThreadAndUntouchedByLogging) {
  root::setlasterr(34);
  root::log_print(0, "keeps errno");
  EXPECT_EQ(root::getlasterr(), 34);
  // The accessor points to the same per-thread value that getlasterr() reads.
  EXPECT_EQ(*root::_last_error_accessor(), 34);
  // Starts at -1 so that the 0 must have come from the new thread, whose last error begins at 0
  // and not at 34.
  int other = -1;
  std::thread([&] { other = root::getlasterr(); }).join();
  EXPECT_EQ(other, 0);
}

}  // namespace
