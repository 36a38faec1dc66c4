// Writes the demo site's logo: a 64 x 64 PNG of four coloured quarters
// with a white cross, so that a copy of it shows where each part landed.
//
//   site_image OUTPUT.png
#include <png.h>

#include <cstdio>
#include <vector>

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: site_image OUTPUT.png\n");
    return 2;
  }
  const int size = 64;
  std::vector<unsigned char> rgb(size_t(size) * size * 3);
  for (int y = 0; y < size; ++y)
    for (int x = 0; x < size; ++x) {
      unsigned char* p = &rgb[(size_t(y) * size + size_t(x)) * 3];
      const bool cross = (x >= 30 && x < 34) || (y >= 30 && y < 34);
      const int quarter = (y >= 32 ? 2 : 0) + (x >= 32 ? 1 : 0);
      static const unsigned char kColours[4][3] = {
          {255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {0, 0, 0}};
      for (int c = 0; c < 3; ++c) p[c] = cross ? 255 : kColours[quarter][c];
    }
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  image.width = size;
  image.height = size;
  image.format = PNG_FORMAT_RGB;
  if (!png_image_write_to_file(&image, argv[1], 0, rgb.data(), 0, nullptr)) {
    std::fprintf(stderr, "site_image: cannot write %s\n", argv[1]);
    return 1;
  }
  return 0;
}
