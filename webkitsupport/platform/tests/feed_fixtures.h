// The feed fixtures the peer serves (sim/peer/feeds), read by the feed
// tests.
#pragma once

#include <fstream>
#include <iterator>
#include <string>

#include <gtest/gtest.h>

namespace feedtest {

inline std::string fixturePath(const std::string& name) { return std::string(NDK_FEED_FIXTURES) + "/" + name; }

inline std::string fixture(const std::string& name) {
  std::ifstream in(fixturePath(name), std::ios::binary);
  EXPECT_TRUE(in.good()) << fixturePath(name);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace feedtest
