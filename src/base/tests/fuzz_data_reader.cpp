// Fuzz target: the data reader over memory split into blocks, driven by
// the input (font parsers read untrusted offsets and counts through it).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "vornbase/data.h"

using namespace VornBase;

// Turns one input into both the reader's contents and a script of calls on it: the bytes after the
// first are appended as blocks, then walked again in groups of five, an operation byte and a
// 32-bit argument. The reader keeps its position from one operation to the next, so each starts
// where the last left off, and body serves as the flat copy that reads are compared with.
#define CHECK(c) \
  do {           \
    if (!(c)) std::abort(); \
  } while (0)

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 4 || size > 1 << 16) return 0;
  // First byte: number of blocks; the rest is the data and the operations.
  const int blocks = 1 + data[0] % 12;
  const uint8_t* body = data + 1;
  const int32_t bodySize = int32_t(size - 1);
  CMemoryData* m = CMemoryData::Create(body, 0, false);
  if (m == nullptr) return 0;
  int32_t at = 0;
  for (int b = 0; b < blocks; ++b) {
    // Blocks before the last take 0 to 16 bytes, so empty ones can occur; the last takes the rest,
    // which keeps reader offsets equal to offsets in body.
    int32_t len = b == blocks - 1 ? bodySize - at : (body[(b * 31) % bodySize] % 17);
    if (len > bodySize - at) len = bodySize - at;
    m->AppendBlock(body + at, len);
    at += len;
  }
  {
    TDataReader r(m);
    r.SetEncoding(data[1] % 5);
    uint8_t buffer[80];
    for (int32_t i = 0; i + 5 <= bodySize; i += 5) {
      const uint8_t op = body[i];
      int32_t arg;
      std::memcpy(&arg, body + i + 1, 4);
      const int32_t before = r.Position();
      int32_t err = 0;
      switch (op % 9) {
        case 0: r.Seek(&err, arg); break;
        case 1: r.Seek(&err, arg % (bodySize + 2)); break;
        case 2: {
          // The remainder keeps the sign of arg, so n runs from -79 to 79: negative counts are
          // tried and none exceeds the buffer.
          const int32_t n = arg % 80;
          const int32_t e = r.Read(n, buffer);
          if (e == 0) CHECK(n >= 0 && std::memcmp(buffer, body + before, size_t(n)) == 0);
          if (e != 0) CHECK(r.Position() == before);
          break;
        }
        case 3: r.ReadU8(&err); break;
        case 4: r.ReadU16(&err); break;
        case 5: r.ReadU32(&err); break;
        case 6: r.ReadChar(&err); break;
        case 7: r.SkipWhiteSpace(&err); break;
        default: {
          const MData::TMemoryBlock* b = r.BlockAt(&err, arg % (bodySize + 2));
          if (b != nullptr) CHECK(b->iOffset >= 0 && b->iOffset + b->iLength <= bodySize);
          r.PeekPointer(arg & 7);
          break;
        }
      }
      CHECK(r.Position() >= 0 && r.Position() <= r.Size());
      if (err != 0 && op % 9 >= 3 && op % 9 <= 5) CHECK(r.Position() == before);
    }
  }
  delete m;
  return 0;
}
