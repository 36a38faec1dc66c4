// A fixture for the tests against the simulated "/dev/rootGraphics": a
// fresh driver for each test, the thread's old handle forgotten, trace
// lines on and recorded quietly in `log_`.
#pragma once

#include <gtest/gtest.h>

#include "ndk/tls.h"
#include "root/log.h"
#include "sim/drivers.h"
#include "sim/kernel.h"
#include "sim/log_capture.h"

namespace graphicstest {

class FreshDisplay : public ::testing::Test {
 protected:
  void SetUp() override {
    sim::drivers::register_all();  // the first log line would register them all anew
    sim::drivers::register_rootgraphics();
    sim::kernel::tls_set(ndk::IDX_THREAD_ROOT_GRAPHICS, 0);
    saved_ = root::logging_level();
    root::set_logging_level(2);
    log_.quiet();
  }
  void TearDown() override {
    root::set_logging_level(saved_);
    sim::kernel::tls_set(ndk::IDX_THREAD_ROOT_GRAPHICS, 0);
  }
  sim::LogCapture log_;

 private:
  unsigned saved_ = 0;
};

}  // namespace graphicstest
