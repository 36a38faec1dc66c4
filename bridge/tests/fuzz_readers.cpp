// libFuzzer target: datagram headers and data lists from the peer. The
// first 28 bytes are a header, the rest a payload that a sequence of reads
// (chosen by the header's bytes) takes apart. Nothing may crash, leak or
// allocate more than the payload can justify; a count beyond the address
// space ends the input through the crash routine, as it would end the host.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "bridge/DataList.h"
#include "bridge/Datagram.h"
#include "fuzz_support.h"

using namespace halvern::bridge;

namespace {

void readSteps(DataListReader& r, const uint8_t* script) {
  for (int step = 0; step < 64; ++step) {
    int32_t n = 0;
    switch (script[step % kDatagramSize] % 12) {
      case 0: r.readInt8(); break;
      case 1: r.readInt16(); break;
      case 2: r.readInt32(); break;
      case 3: r.readInt64(); break;
      case 4: r.readDouble(); break;
      case 5: delete[] r.readString<char>(&n); break;
      case 6: delete[] r.readString<char16_t>(&n); break;
      case 7: delete[] r.readArray<int32_t>(&n); break;
      case 8: delete[] r.readByteArray(&n); break;
      case 9: delete[] r.readArray<int16_t>(&n); break;
      case 10: {
        char16_t** a = r.readStringArray<char16_t>(&n);
        for (int32_t i = 0; a && i < n; ++i) delete[] a[i];
        delete[] a;
        break;
      }
      default: delete r.readAttributedString(); break;
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  BridgeDatagram d;
  std::memcpy(d.bytes(), data, size < kDatagramSize ? size : kDatagramSize);
  volatile uint32_t sink = d.getType() + uint32_t(d.getRequestId()) + d.getLargeLength() +
                           d.isSystem() + d.isRequest() + d.isReply() + d.hasRequestId();
  (void)sink;
  if (d.getInlinePayload()) {
    uint8_t copy[kInlinePayload];
    std::memcpy(copy, d.getInlinePayload(), kInlinePayload);
    d.setInlinePayload(copy, sizeof copy);
  }
  const uint8_t* script = d.bytes();
  size_t rest = size > kDatagramSize ? size - kDatagramSize : 0;
  uint8_t* buffer = new uint8_t[rest ? rest : 1];
  if (rest) std::memcpy(buffer, data + kDatagramSize, rest);
  DataListReader r;
  r.setBuffer(buffer, rest);
  try {
    readSteps(r, script);
  } catch (const fuzz_support::Fatal&) {
  }
  return 0;
}
