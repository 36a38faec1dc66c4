// Writes the font fixtures into a folder: fontwriters <folder> <font folder>
// (the font folder holds DejaVuSans.ttf, from which the strike faces are
// rendered).
#include <cstdio>
#include <string>

#include "fontwriters/fixtures.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: fontwriters <folder> <font folder>\n");
    return 2;
  }
  std::vector<fontwriters::Fixture> fixtures;
  std::string error;
  if (!fontwriters::BuildFixtures(argv[2], &fixtures, &error)) {
    std::fprintf(stderr, "fontwriters: %s\n", error.c_str());
    return 1;
  }
  for (const auto& f : fixtures) {
    const std::string path = std::string(argv[1]) + "/" + f.file;
    FILE* out = std::fopen(path.c_str(), "wb");
    const bool ok = out && std::fwrite(f.bytes.data(), 1, f.bytes.size(), out) == f.bytes.size();
    if (!out || std::fclose(out) != 0 || !ok) {
      std::fprintf(stderr, "fontwriters: cannot write %s\n", path.c_str());
      return 1;
    }
  }
  return 0;
}
