// The peer's key table and its answers to the encryption-info question.
#include "sim/peer_keys.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "sim/peer_codec.h"

namespace sim::peer::keys {
namespace {

// Reads two digits per byte, with "-" standing for no bytes, since an empty word could not survive
// the table's splitting at spaces. On false, out may hold the bytes read so far.
bool parseHex(const std::string& text, std::vector<uint8_t>* out) {
  out->clear();
  if (text == "-") return true;
  if (text.size() % 2 != 0) return false;
  for (size_t i = 0; i < text.size(); i += 2) {
    char* end = nullptr;
    const std::string pair = text.substr(i, 2);
    const unsigned long v = std::strtoul(pair.c_str(), &end, 16);
    if (!end || *end) return false;
    out->push_back(uint8_t(v));
  }
  return true;
}

// The inverse of parseHex: lower-case digits, or "-" for an empty key, so that the key column
// always has a word in it.
std::string hex(const std::vector<uint8_t>& bytes) {
  std::string s;
  char b[3];
  for (uint8_t v : bytes) {
    std::snprintf(b, sizeof b, "%02x", v);
    s += b;
  }
  return s.empty() ? "-" : s;
}

// Only plain paths on the two media: no "..", nothing outside them.
bool onMedia(const std::string& path) {
  // rfind with position 0 tests only the start of the path, so the prefix cannot match further in.
  if (path.rfind("/media/mmc/", 0) != 0 && path.rfind("/media/usd/", 0) != 0) return false;
  std::istringstream parts(path);
  std::string part;
  while (std::getline(parts, part, '/'))
    if (part == "..") return false;
  // A path ending in "/" names a folder, so no file can be made for it. The prefix test above
  // guarantees that back() has a character to read.
  return path.back() != '/';
}

}  // namespace

std::string tablePath(const std::string& runFolder) { return runFolder + "/peer-keys"; }

// Filler that depends only on the position, so the same offset always gives the same bytes: an
// offset of 3 gives 0x5a, 0x57, 0x40. Zero or a negative offset gives none.
std::vector<uint8_t> headerBytes(int32_t dataOffset) {
  std::vector<uint8_t> h(size_t(dataOffset > 0 ? dataOffset : 0));
  for (size_t i = 0; i < h.size(); ++i) h[i] = uint8_t(0x5a ^ (i * 13));
  return h;
}

// Replaces the whole table with one rule a line, in the form KeyTable::load reads. Load splits at
// white space and cuts at "#", so a path must contain neither. Normal mode writes no fourth word,
// and load then leaves the rule's mode at its default.
bool writeTable(const std::string& runFolder, const std::vector<Rule>& rules) {
  std::ofstream out(tablePath(runFolder), std::ios::trunc);
  out << "# path key offset [mode]\n";
  for (const Rule& r : rules) {
    out << r.path << " " << hex(r.key) << " " << r.dataOffset;
    switch (r.mode) {
      case Mode::refuse: out << " refuse"; break;
      case Mode::empty: out << " empty"; break;
      case Mode::shortKey: out << " short"; break;
      case Mode::late: out << " late=" << r.lateMs; break;
      case Mode::normal: break;
    }
    out << "\n";
  }
  return out.good();
}

// Replaces the rules with those of the run folder's table. Having no table is not an error: the
// rules stay empty and answer() then declines every question. A bad line stops the load with
// false, and the rules before it remain in place.
bool KeyTable::load(const std::string& runFolder, std::string* error) {
  runFolder_ = runFolder;
  rules_.clear();
  std::ifstream in(tablePath(runFolder));
  if (!in) return true;
  std::string line;
  int number = 0;
  while (std::getline(in, line)) {
    ++number;
    // Cuts a comment off before the words are split, so a line holding only a comment has no first
    // word and is skipped below like a blank one.
    if (const size_t hash = line.find('#'); hash != std::string::npos) line.resize(hash);
    std::istringstream words(line);
    Rule r;
    std::string key, offset, mode;
    if (!(words >> r.path)) continue;
    if (!(words >> key >> offset) || !parseHex(key, &r.key)) {
      *error = "peer-keys line " + std::to_string(number) + ": PATH KEY OFFSET [MODE]";
      return false;
    }
    r.dataOffset = int32_t(std::strtol(offset.c_str(), nullptr, 10));
    if (words >> mode) {
      if (mode == "refuse") r.mode = Mode::refuse;
      else if (mode == "empty") r.mode = Mode::empty;
      else if (mode == "short") r.mode = Mode::shortKey;
      else if (mode.rfind("late=", 0) == 0) {
        r.mode = Mode::late;
        // Skips the five characters of "late=", so "late=250" gives 250 ms.
        r.lateMs = std::atoi(mode.c_str() + 5);
      } else {
        *error = "peer-keys line " + std::to_string(number) + ": unknown mode " + mode;
        return false;
      }
    }
    rules_.push_back(std::move(r));
  }
  return true;
}

// An exact path wins at once, wherever it stands in the table. Otherwise a rule ending in "/"
// covers everything below it and the longest such rule wins: for /media/mmc/a/b, the rule
// /media/mmc/a/ (13 characters) beats /media/mmc/ (11). The pointer refers into rules_, so another
// load invalidates it.
const Rule* KeyTable::find(const std::string& path) const {
  const Rule* best = nullptr;
  for (const Rule& r : rules_) {
    if (r.path == path) return &r;
    if (!r.path.empty() && r.path.back() == '/' && path.rfind(r.path, 0) == 0 &&
        (!best || r.path.size() > best->path.size()))
      best = &r;
  }
  return best;
}

// Puts a file with just the header at the asked path, if none is there yet. Failures are silent,
// as the answer does not depend on the file being made.
void KeyTable::makeFile(const std::string& path, int32_t dataOffset) const {
  if (!onMedia(path) || dataOffset < 0) return;
  // Whole or not at all: the header is written under another name, which
  // is then linked to the file's own (never over a file that is there).
  const std::string host = runFolder_ + "/fs" + path;
  // Saves the work when the file exists. The link below is what decides, since it fails if another
  // process made the file in the meantime.
  if (::access(host.c_str(), F_OK) == 0) return;
  // The process id keeps two processes making the same file from writing into each other's partial
  // one.
  const std::string partial = host + ".partial." + std::to_string(::getpid());
  const int fd = ::open(partial.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return;  // no such folder
  const std::vector<uint8_t> header = headerBytes(dataOffset);
  // An empty header needs no write, and a short write counts as failure, so a cut-off header is
  // never linked into place.
  const bool written = header.empty() || ::write(fd, header.data(), header.size()) == ssize_t(header.size());
  ::close(fd);
  if (written && ::link(partial.c_str(), host.c_str()) == 0)
    log("made %s with a header of %d bytes", path.c_str(), int(dataOffset));
  ::unlink(partial.c_str());
}

// Answers the question in one of two forms: a request gets a reply with its own type and id, a
// message gets a separate message back. False means that no answer was built, either because the
// question is of another kind, no rule covers the path, or encoding failed.
bool KeyTable::answer(const Datagram& question, Answer* out) const {
  if (rules_.empty() || question.is_system() || question.is_reply()) return false;
  // The rows are looked up once, on the first question to get this far, and kept. A row that is
  // not found is null, and its form of the question is then declined.
  static const msg::Row* const kRequest = findRow(5, msg::Direction::out, "jvmUtilGetEncryptionInfo");
  static const msg::Row* const kMessage = findRow(5, msg::Direction::out, "jvmUtilAsyncGetEncryptionInfo");
  static const msg::Row* const kReturn = findRow(5, msg::Direction::in, "utilAsyncGetEncryptionInfoReturnHandler");
  const bool request = kRequest && question.is_request() && question.type == kRequest->code;
  const bool message = kMessage && kReturn && question.is_message() && question.type == kMessage->code;
  if (!request && !message) return false;
  const msg::Row& row = request ? *kRequest : *kMessage;
  const Fields asked = decode(row, false, question.payload.data(), question.payload.size());
  const Value* pathValue = field(asked, "path");
  const std::string path = pathValue ? pathValue->text8() : std::string();
  const Rule* rule = find(path);
  if (!rule) return false;

  // Offset and key are copies, so a mode can alter this answer without changing the rule for the
  // next one.
  int32_t offset = rule->dataOffset;
  std::vector<uint8_t> key = rule->key;
  switch (rule->mode) {
    case Mode::refuse:
      offset = -1;
      key.clear();
      break;
    case Mode::empty: key.clear(); break;
    // Keeps at most the first 7 bytes: a 16-byte key shrinks to 7, while one of 4 stays whole,
    // because min keeps resize from padding it with zeros.
    case Mode::shortKey: key.resize(std::min<size_t>(key.size(), 7)); break;
    // Only this mode sets delayMs; in the others it keeps the value the caller passed in.
    case Mode::late: out->delayMs = rule->lateMs; break;
    case Mode::normal: break;
  }
  // Uses the rule's own offset. A refused question creates no file.
  if (rule->mode != Mode::refuse) makeFile(path, rule->dataOffset);

  Fields values = {{"result", Value::of(offset)}, {"key", Value::ofBytes(key)}};
  std::string error;
  if (request) {
    out->flags = HAS_ID;
    out->type = question.type;
    out->id = question.id;
    if (!encode(row, true, values, {}, &out->payload, &error)) return false;
  } else {
    const Value* handle = field(asked, "waitableHandle");
    // The asker's handle is sent back so that it can match this message to its question, as the
    // message form carries id 0. Without a handle in the question, 0 is sent.
    values.insert(values.begin(), {"waitableHandle", handle ? *handle : Value::of(0)});
    out->flags = 0;
    out->type = kReturn->code;
    out->id = 0;
    if (!encode(*kReturn, false, values, {}, &out->payload, &error)) return false;
  }
  // The trace names the file and the answer's shape, never the key.
  out->what = "keys for " + path + ": offset " + std::to_string(offset) + ", " + std::to_string(key.size()) +
              "-byte key" + (out->delayMs ? ", " + std::to_string(out->delayMs) + " ms late" : "");
  return true;
}

// The one table shared by the process, built on the first call.
KeyTable& table() {
  static KeyTable t;
  return t;
}

}  // namespace sim::peer::keys
