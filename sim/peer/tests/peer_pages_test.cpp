// The peer's site: a request served as status, Content-Type, 4096-byte
// chunks and the end; 404 for what the folder lacks and for paths that
// would leave it; PNG files written and read back.
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "sim/peer.h"
#include "sim/peer_pages.h"

namespace {

using sim::peer::Pages;
using sim::peer::Reader;
using sim::peer::StreamMessage;
using sim::peer::Writer;

// A 0xf00 payload: page id, stream handle, then the request.
std::vector<uint8_t> request(const std::string& url, const char* method = "GET") {
  Writer w;
  // The order of the calls is the layout of the payload. Page 3 is the one that SetUp() announces
  // to pages_, and 9 is the handle that the answers must carry back.
  w.i32(3).i32(9).str8(url).str8(method).i32(0).i32(0).f64(30.0).null_str().i32(-1);
  return w.data();
}

// The folder holds one page, and a second file lies beside it as the target for paths that climb
// out. Both names contain the process id, so test processes running at the same time do not share
// them.
class Site : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_ =
        std::filesystem::temp_directory_path() / ("ndk-site-test-" + std::to_string(getpid()));
    std::filesystem::create_directories(folder_ / "sub");
    // The temporary stream closes at the end of the statement, so the file is complete before
    // anything is served. 9000 bytes need more than two chunks.
    std::ofstream(folder_ / "sub" / "a.html") << std::string(9000, 'x');
    std::ofstream(folder_.parent_path() / ("ndk-site-secret-" + std::to_string(getpid())))
        << "secret";
    pages_.serveFrom(folder_.string());
    // Ties page 3 to player id 42; requests name the page, but the answers carry the player id.
    pages_.created(3, 42, 0, "/sys/sem/x");
  }
  void TearDown() override {
    std::filesystem::remove_all(folder_);
    std::filesystem::remove(folder_.parent_path() /
                            ("ndk-site-secret-" + std::to_string(getpid())));
  }
  std::filesystem::path folder_;
  Pages pages_;
};

TEST_F(Site, AFileGoesAsStatusTypeChunksAndTheEnd) {
  // Neither the host name nor the query matters for the lookup: the path /sub/a.html alone leads
  // to the file.
  const std::vector<StreamMessage> m = pages_.serve(request("http://any.host/sub/a.html?x=1"));
  ASSERT_EQ(m.size(), 6u);  // status, headers, 4096 + 4096 + 808, done
  std::vector<uint16_t> codes;
  for (const StreamMessage& s : m) codes.push_back(s.code);
  EXPECT_EQ(codes, (std::vector<uint16_t>{0x100, 0x101, 0x102, 0x102, 0x102, 0x103}));
  Reader status(m[0].payload);
  EXPECT_EQ(status.i32(), 42);  // the player id the create reply gave
  EXPECT_EQ(status.i32(), 9);
  EXPECT_EQ(status.i32(), 200);
  EXPECT_EQ(status.str8(), "OK");
  Reader headers(m[1].payload);
  headers.i32();
  headers.i32();
  // The count is of strings and not of pairs: one header gives 2, its name and its value.
  EXPECT_EQ(headers.i32(), 2);
  EXPECT_EQ(headers.str8(), "Content-Type");
  EXPECT_EQ(headers.str8(), "text/html");
  size_t body = 0;
  // Messages 2 to 4 are the chunks. Each repeats the player id and the handle before its bytes, so
  // both are read off first and only the body is added up.
  for (size_t i = 2; i < 5; ++i) {
    Reader data(m[i].payload);
    data.i32();
    data.i32();
    body += data.bytes().size();
  }
  EXPECT_EQ(body, 9000u);
}

TEST_F(Site, WhatTheFolderLacksOrAPathOutOfItIsNotFound) {
  const std::string secret = "ndk-site-secret-" + std::to_string(getpid());
  // In turn: a missing file, one step up, a path that enters sub and then climbs two steps to the
  // same place, the bare folder, and no URL at all.
  for (const std::string& url :
       {std::string("http://h/none.html"), "http://h/../" + secret, "http://h/sub/../../" + secret,
        std::string("http://h/"), std::string("")}) {
    SCOPED_TRACE(url);
    const std::vector<StreamMessage> m = pages_.serve(request(url));
    // A refusal is the status and the end, with no headers and no body between them.
    ASSERT_EQ(m.size(), 2u);
    Reader status(m[0].payload);
    status.i32();
    status.i32();
    EXPECT_EQ(status.i32(), 404);
    EXPECT_EQ(m[1].code, 0x103);
  }
  // Only GET reads a file.
  EXPECT_EQ(pages_.serve(request("http://h/sub/a.html", "POST")).size(), 2u);
}

TEST(Png, ACanvasWrittenReadsBackTheSame) {
  sim::peer::Canvas c;
  c.width = 3;
  c.height = 2;
  // Width times height, 3 * 2, gives the six values. The first three fill the top five, middle six
  // and low five bits in turn, so mixed-up colour parts would show.
  c.pixels = {0xF800, 0x07E0, 0x001F, 0xFFFF, 0x0000, 0x8410};
  const std::string path = std::filesystem::temp_directory_path() /
                           ("ndk-png-test-" + std::to_string(getpid()) + ".png");
  ASSERT_TRUE(sim::peer::writePng(path, c));
  sim::peer::Canvas back;
  ASSERT_TRUE(sim::peer::readPng(path, &back));
  // Removed before the comparisons, so the file is gone even when one of them fails.
  std::filesystem::remove(path);
  EXPECT_EQ(back.width, 3);
  EXPECT_EQ(back.height, 2);
  EXPECT_EQ(back.pixels, c.pixels);
}

}  // namespace
