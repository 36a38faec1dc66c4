// What the text platform's tests share: the root services over a fresh file
// system of the test's own, the code-page table files the build wrote in its
// "/sys/", and font files under "/sys/font".
#pragma once

#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include "memory_fixture.h"
#include "root/files.h"
#include "sim/fs0_driver.h"
#include "sim/kernel.h"

namespace texttest {

// The build's table folder (<build>/sys).
inline std::string tableDir() { return NDK_TEXT_TABLE_DIR; }

inline void writeHostFile(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), std::streamsize(bytes.size()));
  ASSERT_TRUE(out.good()) << path;
}

inline std::string readHostFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Runs body in a forked child, as memtest::inChild does, with the child's
// failures written to standard error, where the parent shows them.
inline void inChild(const std::function<void()>& body) {
  EXPECT_EXIT(
      {
        ::testing::TestPartResultArray results;
        {
          ::testing::ScopedFakeTestPartResultReporter reporter(
              ::testing::ScopedFakeTestPartResultReporter::INTERCEPT_ALL_THREADS, &results);
          body();
        }
        bool failed = false;
        for (int i = 0; i < results.size(); ++i) {
          const ::testing::TestPartResult& r = results.GetTestPartResult(i);
          if (!r.failed()) continue;
          failed = true;
          std::fprintf(stderr, "%s:%d: %s\n", r.file_name() ? r.file_name() : "?", r.line_number(),
                       r.message());
        }
        ::_exit(failed ? 1 : 0);
      },
      ::testing::ExitedWithCode(0), "");
}

// Boots the root services with a file system of the test's own (its top
// answered as a host path) holding an empty "/sys/font". Call in a child
// (inChild).
inline std::string bootSandbox() {
  memtest::bootRoot();
  std::string tmpl = sim::kernel::run_folder() + "/textsandbox.XXXXXX";
  if (mkdtemp(tmpl.data()) == nullptr) {
    ADD_FAILURE() << "mkdtemp";
    return {};
  }
  sim::drivers::register_fs0_at(tmpl + "/fs");
  EXPECT_EQ(root::init_file_system(), 1);
  std::string top = sim::drivers::fs0_host_root();
  ::mkdir((top + "/sys").c_str(), 0755);
  ::mkdir((top + "/sys/font").c_str(), 0755);
  return top;
}

// Copies the build's table files into the sandbox's "/sys/", leaving out
// those named in `except` (file names such as "big5.enc").
inline void installTables(const std::string& top, const std::vector<std::string>& except = {}) {
  bool any = false;
  for (const auto& entry : std::filesystem::directory_iterator(tableDir())) {
    std::string file = entry.path().filename().string();
    if (entry.path().extension() != ".enc") continue;
    any = true;
    bool skip = false;
    for (const std::string& e : except) skip = skip || e == file;
    if (!skip) writeHostFile(top + "/sys/" + file, readHostFile(entry.path().string()));
  }
  ASSERT_TRUE(any) << "no table files in " << tableDir();
}

// The fonts-dejavu-core face a sandbox name stands for (font_sandbox.txt).
struct SandboxFont {
  std::string name;
  std::string face;  // "-" for a name left out
};
inline std::vector<SandboxFont> sandboxFonts() {
  std::ifstream in(std::filesystem::path(__FILE__).parent_path() / "font_sandbox.txt");
  std::vector<SandboxFont> fonts;
  std::string name, face;
  while (in >> name) {
    if (name[0] == '#') {
      std::getline(in, name);
      continue;
    }
    in >> face;
    fonts.push_back({name, face});
  }
  return fonts;
}

inline std::string dejavuFile(const std::string& face) {
  const std::string dir = "/usr/share/fonts/truetype/dejavu/";
  if (face == "sans") return dir + "DejaVuSans.ttf";
  if (face == "sans-bold") return dir + "DejaVuSans-Bold.ttf";
  if (face == "serif") return dir + "DejaVuSerif.ttf";
  if (face == "serif-bold") return dir + "DejaVuSerif-Bold.ttf";
  if (face == "mono") return dir + "DejaVuSansMono.ttf";
  if (face == "mono-bold") return dir + "DejaVuSansMono-Bold.ttf";
  return {};
}

// The sandbox's "/sys/font": one copy of each face, hard links for its
// other names, some names left out, one file the font table does not name.
inline void installFonts(const std::string& top) {
  std::map<std::string, std::string> first;
  const std::vector<SandboxFont> fonts = sandboxFonts();
  ASSERT_GT(fonts.size(), 50u);
  for (const SandboxFont& f : fonts) {
    if (f.face == "-") continue;
    const std::string path = top + "/sys/font/" + f.name;
    auto copy = first.find(f.face);
    if (copy == first.end()) {
      std::string bytes = readHostFile(dejavuFile(f.face));
      ASSERT_FALSE(bytes.empty()) << dejavuFile(f.face);
      writeHostFile(path, bytes);
      first[f.face] = path;
    } else {
      std::filesystem::create_hard_link(copy->second, path);
    }
  }
}

}  // namespace texttest
