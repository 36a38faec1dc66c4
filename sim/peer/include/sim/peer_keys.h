// The peer's keys of the host's encrypted database files: a table per
// handset path in the run folder's "peer-keys", from which the peer answers
// the host's encryption-info question, request 0x100 on the main thread
// (reply: i32 data offset, bytes key) and message 0x101 from other threads
// (answer 0x102: handle, data offset, key). Asked for a file that does not
// exist yet on "/media/mmc/" or "/media/usd/", it makes the file with its
// header: the host's layer never creates a file.
// Test equipment, for the peer program, the tests and the demo.
//
// One rule per line ('#' starts a comment):
//   PATH KEY OFFSET [MODE]
// PATH is a handset path, or a folder ending in "/" that covers every path
// under it (the longest covering rule wins; an exact path wins over all).
// KEY is the key in hex (16, 24 or 32 bytes; "-" for none), OFFSET the data
// offset D. MODE: "refuse" (offset -1, no key), "empty" (an empty key),
// "short" (the key's first 7 bytes), "late=MS" (the answer MS ms late).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "sim/peer.h"

namespace sim::peer::keys {

enum class Mode { normal, refuse, empty, shortKey, late };

struct Rule {
  std::string path;
  std::vector<uint8_t> key;
  int32_t dataOffset = 0;
  Mode mode = Mode::normal;
  int lateMs = 0;
};

// The table file of a run folder.
std::string tablePath(const std::string& runFolder);
// The first `dataOffset` bytes of a file the peer makes.
std::vector<uint8_t> headerBytes(int32_t dataOffset);
// Writes `rules` as the run folder's table; false when it cannot.
bool writeTable(const std::string& runFolder, const std::vector<Rule>& rules);

class KeyTable {
 public:
  // Reads the run folder's table (none: an empty table); false with a
  // message naming the line when a line cannot be read.
  bool load(const std::string& runFolder, std::string* error);
  bool empty() const { return rules_.empty(); }
  // The rule of a path, or null.
  const Rule* find(const std::string& path) const;

  // The answer to the host's datagram `question` when it is an
  // encryption-info question the table has a rule for; false otherwise.
  struct Answer {
    uint8_t flags = 0;
    uint16_t type = 0;
    int8_t id = 0;
    std::vector<uint8_t> payload;
    int delayMs = 0;
    std::string what;  // for the trace
  };
  bool answer(const Datagram& question, Answer* out) const;

 private:
  void makeFile(const std::string& path, int32_t dataOffset) const;

  std::string runFolder_;
  std::vector<Rule> rules_;
};

// The program's table, loaded once by its main.
KeyTable& table();

}  // namespace sim::peer::keys
