// Readers for the original Unicode Character Database files used as test
// oracles. The files are not part of the repository: tests that need them
// skip when the folder is absent.
#pragma once

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace unicode_test {

// Without the build setting, the path depends on the directory the test is started from.
inline std::string DataDir() {
#ifdef VORNBASE_SHARED_DATA_DIR
  return std::string(VORNBASE_SHARED_DATA_DIR) + "/unicode";
#else
  return "../shared/data/unicode";
#endif
}

inline bool HaveFile(const std::string& relative) {
  std::ifstream f(DataDir() + "/" + relative);
  return f.good();
}

inline std::string Trim(const std::string& s) {
  size_t a = s.find_first_not_of(" \t\r\n");
  // For text that is all blanks a is npos, and passing that to substr would throw.
  if (a == std::string::npos) return "";
  size_t b = s.find_last_not_of(" \t\r\n");
  return s.substr(a, b - a + 1);
}

// The ;-separated fields of every data line (comments removed).
inline std::vector<std::vector<std::string>> ReadFields(const std::string& relative) {
  // A file that cannot be opened gives no rows and no error, so check HaveFile first.
  std::vector<std::vector<std::string>> rows;
  std::ifstream f(DataDir() + "/" + relative);
  std::string line;
  while (std::getline(f, line)) {
    // The comment is cut before splitting, so a semicolon inside it does not start a field.
    size_t hash = line.find('#');
    if (hash != std::string::npos) line.erase(hash);
    if (Trim(line).empty()) continue;
    std::vector<std::string> fields;
    // getline yields no field after a final semicolon: "a;b;" gives two fields, not three. Rows
    // can therefore be shorter than the format suggests.
    std::stringstream ss(line);
    std::string field;
    while (std::getline(ss, field, ';')) fields.push_back(Trim(field));
    rows.push_back(fields);
  }
  return rows;
}

// Reads hexadecimal words separated by blanks; empty text gives an empty list. A word that is not
// a number makes stoul throw, so a tag such as <compat> has to be removed before the call.
inline std::vector<int32_t> ParseCodes(const std::string& text) {
  std::vector<int32_t> codes;
  std::stringstream ss(text);
  std::string word;
  while (ss >> word) codes.push_back(int32_t(std::stoul(word, nullptr, 16)));
  return codes;
}

// "XXXX" or "XXXX..YYYY".
inline void ParseRange(const std::string& text, int32_t* first, int32_t* last) {
  // Without dots, a length of npos takes the whole text as first, and last repeats it.
  size_t dots = text.find("..");
  *first = int32_t(std::stoul(text.substr(0, dots), nullptr, 16));
  *last = dots == std::string::npos ? *first : int32_t(std::stoul(text.substr(dots + 2), nullptr, 16));
}

struct CharRecord {
  std::string category;
  int32_t combiningClass = 0;
  std::string bidi;
  std::string decomposition;
  // -1 means that the character has no such mapping.
  int32_t upper = -1, lower = -1, title = -1;
};

// UnicodeData.txt with its First/Last ranges expanded.
inline std::map<int32_t, CharRecord> ReadUnicodeData(const std::string& relative) {
  std::map<int32_t, CharRecord> chars;
  int32_t rangeStart = -1;
  for (const auto& f : ReadFields(relative)) {
    int32_t code = int32_t(std::stoul(f[0], nullptr, 16));
    CharRecord r;
    r.category = f[2];
    r.combiningClass = std::stoi(f[3]);
    r.bidi = f[4];
    r.decomposition = f[5];
    // The size checks are needed because an empty last field is missing from the row altogether.
    if (f.size() > 12 && !f[12].empty()) r.upper = int32_t(std::stoul(f[12], nullptr, 16));
    if (f.size() > 13 && !f[13].empty()) r.lower = int32_t(std::stoul(f[13], nullptr, 16));
    if (f.size() > 14 && !f[14].empty()) r.title = int32_t(std::stoul(f[14], nullptr, 16));
    const std::string& name = f[1];
    if (name.size() > 8 && name.compare(name.size() - 8, 8, ", First>") == 0) {
      // Nothing is stored for the First line; the Last line that follows covers the whole range,
      // both ends included.
      rangeStart = code;
      continue;
    }
    if (name.size() > 7 && name.compare(name.size() - 7, 7, ", Last>") == 0) {
      // Each code in the range gets the Last line's properties: a start of 0x10 and an end of 0x12
      // fill 0x10, 0x11 and 0x12.
      for (int32_t c = rangeStart; c <= code; ++c) chars[c] = r;
      continue;
    }
    chars[code] = r;
  }
  return chars;
}

}  // namespace unicode_test
