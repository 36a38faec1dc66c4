// libFuzzer target: the peer's codec reads any payload of any row (the
// input's first two bytes choose the row and whether it is a reply), and
// the scenarios' value notation reads any text.
#include <cstdint>
#include <string>
#include <vector>

#include "sim/peer_codec.h"

namespace msg = Aurel::Bridge::Messages;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  const uint16_t selector = uint16_t(data[0] | data[1] << 8);
  const msg::Row& row = msg::kRows[(selector & 0x7fff) % msg::kRowCount];
  const bool reply = (selector & 0x8000) != 0;
  const sim::peer::Fields fields = sim::peer::decode(row, reply, data + 2, size - 2);
  (void)sim::peer::show(fields);
  // What was read writes again (network requests are the host's alone).
  std::vector<uint8_t> again;
  std::string error;
  sim::peer::encode(row, reply, fields, {}, &again, &error);
  const std::string text(reinterpret_cast<const char*>(data + 2), size - 2);
  std::vector<std::string> words;
  if (sim::peer::splitWords(text, &words, &error)) {
    sim::peer::Fields values;
    std::vector<sim::peer::TailValue> tail;
    sim::peer::parseFields(words, 0, {}, nullptr, &values, &tail, &error);
  }
  return 0;
}
