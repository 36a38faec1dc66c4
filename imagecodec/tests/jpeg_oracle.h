// libjpeg-turbo as an oracle for the tests: compression, coefficient access
// and decompression of JPEG files in memory.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace oracle {

using Bytes = std::vector<uint8_t>;

struct Coefficients {
  int width = 0, height = 0, components = 0;
  struct Component {
    int h, v, blocksAcross, blocksDown;
    std::vector<int16_t> blocks;  // natural order, 64 per block, row by row
    std::vector<uint8_t> quant;   // natural order
  } comp[4];
  int warnings = 0;
};

struct CompressOptions {
  int quality = 85;
  int h0 = 1, v0 = 1;       // luma sampling (chroma 1x1)
  bool arithmetic = false;
  bool threeTables = false; // components 1 and 2 get different tables
  bool simd = true;
};

// rgb: width x height x components bytes (1: grey, 3: RGB).
Bytes Compress(const Bytes& pixels, int width, int height, int components, const CompressOptions& o);
// Throws std::runtime_error on a libjpeg error.
Coefficients ReadCoefficients(const Bytes& jpeg);
// Decoded as RGB (grey replicated) with the accurate integer IDCT and no
// fancy upsampling; `outComponents` receives the file's component count.
Bytes Decompress(const Bytes& jpeg, int* width, int* height, int* warnings, bool rawColour = false);
double Psnr(const Bytes& a, const Bytes& b);

}  // namespace oracle
