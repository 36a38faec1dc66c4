// Writes a few sample files of each format into a folder (seeds for the
// fuzz targets, or files to look at): imagewriters_samples <folder>.
#include <cmath>
#include <cstdio>
#include <random>
#include <string>

#include "imagewriters/writers.h"

using namespace imagewriters;

namespace {

// True only if every byte was written and the close succeeded, as buffered data may fail to reach
// the disk until then. The close comes first in the test so that it also runs after a short write.
bool Save(const std::string& path, const Bytes& b) {
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return false;
  const bool ok = std::fwrite(b.data(), 1, b.size(), f) == b.size();
  return std::fclose(f) == 0 && ok;
}

QgaImage Qga(int w, int h, int colours, int passes) {
  // Seeded from the size, so each run gives the same image.
  std::mt19937 rng(static_cast<uint32_t>(w * 31 + h));
  QgaImage img;
  img.width = w;
  img.height = h;
  img.colourCount = colours;
  img.passCount = passes;
  for (int i = 0; i < colours * 3; ++i) img.palette.push_back(static_cast<uint8_t>(rng()));
  img.parent.push_back(0);
  // Each parent is a lower index than its child, so every chain ends at entry 0 without a loop.
  for (int i = 1; i < colours; ++i) img.parent.push_back(static_cast<uint8_t>(rng() % i));
  for (int i = 0; i < w * h; ++i) img.indexes.push_back(static_cast<uint8_t>((i / 3 + i / w) % colours));
  return img;
}

QpaImage Qpa(int w, int h, int colours, int frames) {
  std::mt19937 rng(static_cast<uint32_t>(colours));
  QpaImage img;
  img.width = w;
  img.height = h;
  for (int i = 0; i < colours * 3; ++i) img.palette.push_back(static_cast<uint8_t>(rng()));
  img.alpha = {0, 128};
  for (int k = 0; k < frames; ++k) {
    QpaFrame f;
    f.width = w;
    f.height = h;
    // Each frame moves the pattern on by one colour, so frames differ while using the same
    // palette.
    for (int i = 0; i < w * h; ++i) f.indexes.push_back(static_cast<uint8_t>((i + k) % colours));
    img.frames.push_back(f);
  }
  return img;
}

QlaImage Qla(int w, int h, int n, int version, int mode) {
  QlaImage img;
  img.width = w;
  img.height = h;
  img.components = n;
  img.levels = 2;
  img.version = version;
  img.mode = mode;
  img.tileExpX = w > 64 ? 6 : 0;
  // The plane sizes are worked out from img, so the fields above must be set before the loops
  // below.
  img.planes.resize(static_cast<size_t>(n));
  for (int c = 0; c < n; ++c)
    for (int y = 0; y < QlaPlaneHeight(img, c); ++y)
      for (int x = 0; x < QlaPlaneWidth(img, c); ++x)
        img.planes[c].push_back(static_cast<int16_t>(60 * std::sin(x * 0.3 + c) * std::cos(y * 0.2)));
  return img;
}

QdaImage Qda(int w, int h, int n) {
  std::mt19937 rng(static_cast<uint32_t>(w + n));
  QdaImage img;
  img.width = w;
  img.height = h;
  const int hmax = n == 3 ? 2 : 1;
  for (int c = 0; c < n; ++c) {
    QdaComponent comp;
    comp.h = comp.v = (c == 0 && n == 3) ? 2 : 1;
    // Rounds up to whole blocks, scaled by the component's share of hmax. For 37 x 33 with three
    // components, the first gets (74 + 15) / 16 = 5 across and the others (37 + 15) / 16 = 3.
    comp.blocksAcross = (comp.h * w + hmax * 8 - 1) / (hmax * 8);
    comp.blocksDown = (comp.v * h + hmax * 8 - 1) / (hmax * 8);
    // The first coefficient lies in -100 to 99. Later ones are drawn from -10 to 10 with a chance
    // of 1 in k + 2, so they thin out towards the end of the block.
    for (int b = 0; b < comp.blocksAcross * comp.blocksDown; ++b)
      for (int k = 0; k < 64; ++k)
        comp.coefficients.push_back(static_cast<int16_t>(k == 0 ? static_cast<int>(rng() % 200) - 100
                                                         : (rng() % (k + 2) == 0 ? static_cast<int>(rng() % 21) - 10 : 0)));
    img.components.push_back(comp);
  }
  img.restartRows = {1};
  return img;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s <folder>\n", argv[0]);
    return 2;
  }
  const std::string dir = argv[1];
  // Stops at the first failure, leaving the files already written in place. The two QPA samples,
  // with 4 and 32 colours, take the two different context modes of the encoder.
  bool ok = Save(dir + "/small.qga", WriteQga(Qga(7, 5, 12, 1))) &&
            Save(dir + "/passes.qga", WriteQga(Qga(40, 30, 100, 4))) &&
            Save(dir + "/small.qpa", WriteQpa(Qpa(6, 5, 4, 2))) &&
            Save(dir + "/class.qpa", WriteQpa(Qpa(20, 9, 32, 3))) &&
            Save(dir + "/grey.qla", WriteQla(Qla(24, 20, 1, 1, 0))) &&
            Save(dir + "/colour-v2.qla", WriteQla(Qla(80, 40, 3, 2, 1))) &&
            Save(dir + "/grey.qda", WriteQda(Qda(20, 17, 1))) &&
            Save(dir + "/colour.qda", WriteQda(Qda(37, 33, 3)));
  if (!ok) std::fprintf(stderr, "could not write the samples into %s\n", dir.c_str());
  return ok ? 0 : 1;
}
