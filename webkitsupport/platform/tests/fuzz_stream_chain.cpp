// libFuzzer target: the data bridge's events into a stream chain (the
// connection stream, a debug filter watching or intercepting it, a feed
// filter's place outermost), interleaved with the engine's open and cancel,
// a listener that ends the chain inside an event, and new chains. Events are
// delivered as the data bridge delivers them: looked up by their stream
// handle, dropped when the stream is gone.
//
// Input: a first byte of set-up bits, then operations of one byte each with
// their arguments: 0 status (i32, text), 1 header pairs (count, texts),
// 2 data (u16 length, bytes), 3 done, 4 event, 5 open, 6 cancel, 7 a new
// chain, 8 an event for a handle of its own (u32); a text is a length byte
// and the bytes.
#include <sanitizer/lsan_interface.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "nativedk/runtime.h"
#include "platform/BrowserConnectionStream.h"
#include "platform/Client.h"
#include "platform/HttpStreamDebugger.h"
#include "platform/Memory.h"
#include "platform/NetworkRequest.h"
#include "platform/NetworkStreamRegistry.h"
#include "platform/Settings.h"
#include "root/heap.h"
#include "root/log.h"
#include "root/thunks.h"
#include "sim/drivers.h"
#include "sim/usr.h"
#include "stub_client.h"

namespace {

using namespace Aurel::Platform;
using Aurel::Runtime::BrowserConnectionStream;
using Aurel::Runtime::BrowserConnectionStreamFactory;

struct Input {
  const uint8_t* at;
  const uint8_t* end;
  bool empty() const { return at >= end; }
  uint8_t u8() { return at < end ? *at++ : 0; }
  uint32_t u32() {
    uint32_t v = 0;
    for (int i = 0; i < 4; ++i) v |= uint32_t(u8()) << (8 * i);
    return v;
  }
  std::string text() {
    const size_t n = u8();
    const size_t have = size_t(end - at) < n ? size_t(end - at) : n;
    std::string s(reinterpret_cast<const char*>(at), have);
    at += have;
    return s;
  }
  std::vector<uint8_t> bytes() {
    const size_t n = u8() | size_t(u8()) << 8;
    const size_t have = size_t(end - at) < n ? size_t(end - at) : n;
    std::vector<uint8_t> v(at, at + have);
    at += have;
    return v;
  }
};

const Aurel::Runtime::StreamPages kPages = {
    [](int32_t, int32_t* peer) {
      *peer = 7;
      return true;
    },
    [](int32_t, halvern::bridge::DataListWriter&, bool) { return 0; },
    [](int32_t, int32_t) { return 0; }};

// A debugger that may intercept and then serves a kept response.
struct Debugger final : HttpStreamDebugger {
  bool interceptAll = false;
  IStreamListener* attached = nullptr;
  int32_t statusEvent(int32_t, int32_t, int32_t, const char* m) override { return m ? 0 : 1; }
  int32_t headerEvent(int32_t, int32_t, const char* n, const char* v) override { return n && v ? 0 : 1; }
  int32_t dataEvent(int32_t, int32_t, const uint8_t* d, int32_t n) override { return d && n > 0 ? 0 : 1; }
  int32_t doneEvent(int32_t, int32_t) override { return 0; }
  int32_t streamStarted(const char*) override { return 5; }
  int32_t intercept(int32_t, int32_t) override { return interceptAll; }
  int32_t attachListener(int32_t, int32_t, IStreamListener* l) override {
    attached = l;
    return 0;
  }
  int32_t openIntercepted(int32_t, int32_t) override {
    if (attached) attached->notifyDone();
    return 1;
  }
  int32_t cancelIntercepted(int32_t, int32_t) override { return 1; }
};

struct FuzzClient final : platformtest::StubClient {
  Debugger* debugger = nullptr;
  int filtering = 0;
  int isDebugFilteringNeeded(int32_t) override { return filtering; }
  HttpStreamDebugger* getHttpStreamDebugger(int32_t) override { return debugger; }
};

// The engine's listener: reads what it is given, and ends the chain at the
// n-th event when asked to.
struct EngineListener final : IStreamListener {
  IStream** chain = nullptr;
  uint32_t endAt = 0;
  uint32_t events = 0;
  uint32_t sum = 0;
  void seen() {
    if (endAt && ++events == endAt && *chain) {
      IStream* c = *chain;
      *chain = nullptr;
      delete c;
    }
  }
  void notifyStatus(int32_t s, const char* m) override {
    sum += uint32_t(s) + uint32_t(std::strlen(m));
    seen();
  }
  void notifyEvent() override { seen(); }
  void notifyHeader(const char* n, const char* v) override {
    sum += uint32_t(std::strlen(n) + std::strlen(v));
    seen();
  }
  void notifyData(const uint8_t* d, int32_t n) override {
    for (int32_t i = 0; i < n; ++i) sum += d[i];
    seen();
  }
  void notifyDone() override { seen(); }
};

bool g_booted = false;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (!g_booted) {
    // What the set-up makes lasts for the process (the root's heap and
    // mutexes, memory management, the settings, the factory, the stream
    // registry): none of it is a leak of an input.
    __lsan::ScopedDisabler setUp;
    // The root task's services and its heap, as the host has them.
    sim::drivers::register_all();
    sim::drivers::usr::set_heap_max(64u << 20);
    root::init_all_thunks();
    root::user_heap_create();
    ndk::rt::bind_service_table(root::p_u2r_table);
    root::set_logging_level(0);
    initializeMemoryManagement();
    Aurel::Runtime::setStreamPages(&kPages);
    BrowserConnectionStreamFactory::setFeedFilterMaker([](int32_t) -> FilterStream* { return new FilterStream; });
    settings();
    BrowserConnectionStreamFactory::instance();
    delete new BrowserConnectionStream(3);  // the registry's storage
    g_booted = true;
  }
  Input in{data, data + size};
  const uint8_t setup = in.u8();
  Debugger debugger;
  debugger.interceptAll = setup & 2;
  FuzzClient client;
  client.filtering = setup & 1;
  client.debugger = &debugger;
  setClient(&client);
  settings().feedFiltering = (setup & 4) ? 1 : 0;

  NetworkRequest* request = nullptr;
  NetworkRequest::create(&request);
  NetworkRequest::set(request, "http://fuzz/", "GET", 0, (setup >> 3) & 3, 1.0);
  IStream* chain = nullptr;
  EngineListener listener;
  listener.chain = &chain;
  uint32_t handle = 0;
  auto newChain = [&] {
    delete chain;
    chain = BrowserConnectionStreamFactory::instance()->createStream(request, 3);
    FilterStream* s = static_cast<FilterStream*>(chain);
    while (s->wrappedStream()) s = static_cast<FilterStream*>(s->wrappedStream());
    handle = static_cast<BrowserConnectionStream*>(s)->streamHandle();
    chain->setListener(&listener);
    listener.events = 0;
    listener.endAt = setup >> 5;
  };
  newChain();

  while (!in.empty()) {
    const uint8_t op = in.u8() % 9;
    uint32_t target = handle;
    if (op == 8) target = in.u32();
    FilterStream* stream = networkStreams().find(target);
    switch (op == 8 ? in.u8() % 5 : op) {
      case 0: {
        const int32_t status = int32_t(in.u32());
        const std::string m = in.text();
        if (stream) stream->notifyStatus(status, m.c_str());
        break;
      }
      case 1: {
        const int n = in.u8() % 8;
        std::vector<std::string> texts;
        for (int i = 0; i < n; ++i) texts.push_back(in.text());
        // Pairs; an odd last text is dropped; the stream is looked up again
        // for each, as a listener may end it.
        for (size_t i = 0; i + 1 < texts.size(); i += 2)
          if (FilterStream* s = networkStreams().find(target)) s->notifyHeader(texts[i].c_str(), texts[i + 1].c_str());
        break;
      }
      case 2: {
        std::vector<uint8_t> bytes = in.bytes();
        const bool null = bytes.empty() && (in.u8() & 1);
        if (stream) stream->notifyData(null ? nullptr : bytes.data(), null ? -1 : int32_t(bytes.size()));
        break;
      }
      case 3:
        if (stream) stream->notifyDone();
        break;
      case 4:
        if (stream) stream->notifyEvent();
        break;
      case 5:
        if (chain) chain->open();
        break;
      case 6:
        if (chain) chain->cancel();
        break;
      case 7:
        newChain();
        break;
    }
  }
  delete chain;
  setClient(nullptr);
  NetworkRequest::destroy(request);
  return 0;
}
