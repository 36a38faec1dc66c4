// The filter stream: forwarding the engine's calls down the chain and the
// events up it, replacing and deleting wrapped streams.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/FilterStream.h"

namespace {

using Aurel::Platform::FilterStream;
using Aurel::Platform::IStream;
using Aurel::Platform::IStreamListener;
using Aurel::Platform::NetworkRequest;

// Shared by all the recording classes so that calls, events and deletions fall into one order. It
// outlives the streams, whose destructors still write to it, and a test that compares it clears it
// first.
std::vector<std::string> g_log;

// The end of a chain: answers open and cancel, records what it is asked,
// and can report events to its listener.
class EndStream : public IStream {
 public:
  explicit EndStream(std::string name) : name_(std::move(name)) {}
  // The listener is read while the base part still exists, so the line shows whether the owner
  // cleared it before deleting the stream.
  ~EndStream() override { g_log.push_back(name_ + " deleted with listener " + (listener() ? "set" : "null")); }
  void setRequest(NetworkRequest*) override { g_log.push_back(name_ + " setRequest"); }
  int open() override {
    g_log.push_back(name_ + " open");
    return 0;
  }
  int cancel() override {
    g_log.push_back(name_ + " cancel");
    return 0;
  }
  void done() {
    // A stream may have no listener, so the event is dropped in that case.
    if (IStreamListener* l = listener()) l->notifyDone();
  }

 private:
  std::string name_;
};

class Recorder : public IStreamListener {
 public:
  void notifyStatus(int32_t s, const char* m) override { g_log.push_back("status " + std::to_string(s) + " " + m); }
  void notifyEvent() override { g_log.push_back("event"); }
  void notifyHeader(const char* n, const char* v) override { g_log.push_back(std::string("header ") + n + "=" + v); }
  // Only the count is recorded and the bytes are not read, so the tests may pass a null pointer.
  void notifyData(const uint8_t*, int32_t n) override { g_log.push_back("data " + std::to_string(n)); }
  void notifyDone() override { g_log.push_back("done"); }
};

class Named : public FilterStream {
 public:
  explicit Named(std::string name) : name_(std::move(name)) {}
  // This body runs before the base destructor, so a filter's line comes before those of the
  // streams deleted with it.
  ~Named() override { g_log.push_back(name_ + " deleted"); }

 private:
  std::string name_;
};

TEST(FilterStream, WithoutAWrappedStreamOpenAndCancelFailAndARequestIsIgnored) {
  FilterStream f;
  EXPECT_EQ(f.open(), -1);
  EXPECT_EQ(f.cancel(), -1);
  f.setRequest(nullptr);
  // Without a listener every event is swallowed.
  f.notifyStatus(200, "OK");
  // The null pointer and the negative count do no harm because there is nobody to hand them to.
  f.notifyData(nullptr, -1);
  f.notifyDone();
}

TEST(FilterStream, CallsGoDownTheChainAndEventsComeUpToTheOutermostListener) {
  g_log.clear();
  Recorder engine;
  auto* end = new EndStream("end");
  auto* inner = new Named("inner");
  // The filter takes ownership, so end and inner are never deleted here; they go with outer when
  // the test returns.
  inner->setWrappedStream(end);
  Named outer("outer");
  outer.setWrappedStream(inner);
  outer.setListener(&engine);
  outer.setRequest(nullptr);
  EXPECT_EQ(outer.open(), 0);
  EXPECT_EQ(outer.cancel(), 0);
  // This event starts at the bottom and passes both filters, while the ones below start at inner
  // and pass only outer.
  end->done();
  inner->notifyStatus(404, "gone");
  inner->notifyHeader("a", "b");
  inner->notifyData(nullptr, 3);
  inner->notifyEvent();
  // Compared while outer is alive, so no deletion lines appear yet.
  EXPECT_EQ(g_log, (std::vector<std::string>{"end setRequest", "end open", "end cancel", "done", "status 404 gone",
                                             "header a=b", "data 3", "event"}));
}

TEST(FilterStream, ReplacingOrDeletingDeletesTheOldStreamAfterClearingItsListener) {
  g_log.clear();
  Recorder engine;
  auto* first = new EndStream("first");
  {
    Named f("filter");
    f.setListener(&engine);
    f.setWrappedStream(first);
    // The first stream is deleted during this call, which is why its line stands before "second
    // open".
    f.setWrappedStream(new EndStream("second"));
    EXPECT_EQ(f.open(), 0);
  }
  EXPECT_EQ(g_log, (std::vector<std::string>{"first deleted with listener null", "second open", "filter deleted",
                                             "second deleted with listener null"}));
  // A chain of three goes with its outermost stream.
  g_log.clear();
  auto* middle = new Named("middle");
  middle->setWrappedStream(new EndStream("bottom"));
  auto* top = new Named("top");
  top->setWrappedStream(middle);
  // Deletion runs from the outside in: each filter logs its own line, then its base part deletes
  // the stream it wraps.
  delete top;
  EXPECT_EQ(g_log, (std::vector<std::string>{"top deleted", "middle deleted", "bottom deleted with listener null"}));
}

}  // namespace
