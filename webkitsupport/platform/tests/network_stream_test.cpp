// Network streams without the bridges: the request's wire form byte by
// byte, what open and cancel post (and when they cannot), data that is no
// data, the chains the factory builds, and the debug filter with a watching
// and an intercepting debugger.
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "memory_fixture.h"
#include "platform/BrowserConnectionStream.h"
#include "platform/Client.h"
#include "platform/DebugFilterStream.h"
#include "platform/HttpStreamDebugger.h"
#include "platform/NetworkRequest.h"
#include "platform/NetworkStreamRegistry.h"
#include "platform/Settings.h"
#include "stub_client.h"
#include "text_sandbox.h"

namespace {

using namespace Aurel::Platform;
using Aurel::Runtime::BrowserConnectionStream;
using Aurel::Runtime::BrowserConnectionStreamFactory;
using Bytes = std::vector<uint8_t>;

// The Player that owns the streams, and the page its posts are addressed to. They differ so that a
// mix-up of the two would show in the bytes.
constexpr int32_t kPlayer = 3, kPeerPage = 77;

// The pages as the connection streams see them: one live Player, posts
// recorded.
struct Pages {
  // When false, the peer lookup fails, as if the Player had gone.
  bool alive = true;
  int answer = 0;  // what a post answers
  struct Post {
    uint16_t code;
    Bytes bytes;
  };
  std::vector<Post> posts;
};
// Global because the callbacks below are plain function pointers and cannot capture a test's
// state. boot resets it for each child.
Pages g_pages;
// Three callbacks: the first finds the peer page, the second posts a request, the third posts a
// cancel. A post is recorded before it is answered, so a refused one still counts in posts.
const Aurel::Runtime::StreamPages kPages = {
    [](int32_t player, int32_t* peer) {
      // Leaves the peer untouched when it answers false, so a caller must look at the result
      // before using it.
      if (!g_pages.alive || player != kPlayer) return false;
      *peer = kPeerPage;
      return true;
    },
    [](int32_t, halvern::bridge::DataListWriter& w, bool listForm) {
      // The bytes are copied out because the writer belongs to the caller. The list form of a
      // request travels under a code of its own.
      g_pages.posts.push_back({uint16_t(listForm ? 0xf01 : 0xf00), Bytes(w.data(), w.data() + w.size())});
      return g_pages.answer;
    },
    [](int32_t peer, int32_t handle) {
      Bytes b(8);
      std::memcpy(b.data(), &peer, 4);
      std::memcpy(b.data() + 4, &handle, 4);
      g_pages.posts.push_back({0xf02, b});
      return g_pages.answer;
    }};

// The data-list encoding, written by hand.
struct Wire {
  // Each method appends and returns the same object, so a message reads as one chain ending in .b,
  // which is copied out before the temporary goes away.
  Bytes b;
  Wire& i32(int32_t v) {
    const auto* p = reinterpret_cast<const uint8_t*>(&v);
    b.insert(b.end(), p, p + 4);
    return *this;
  }
  Wire& f64(double v) {
    const auto* p = reinterpret_cast<const uint8_t*>(&v);
    b.insert(b.end(), p, p + 8);
    return *this;
  }
  // A tag byte of 1, the length, then the characters without a terminator: "GET" is 1, then 3 as
  // four bytes, then the three letters.
  Wire& str8(const std::string& s) {
    b.push_back(1);
    i32(int32_t(s.size()));
    b.insert(b.end(), s.begin(), s.end());
    return *this;
  }
  // A lone 0 where a string's tag would stand. It serves both for an absent string and as the end
  // of the header list.
  Wire& null() {
    b.push_back(0);
    return *this;
  }
  // Carries no tag, only a length and the raw bytes, so zeros inside the data survive.
  Wire& bytes(const Bytes& v) {
    i32(int32_t(v.size()));
    b.insert(b.end(), v.begin(), v.end());
    return *this;
  }
  // A tag byte of 2, then the length in 16-bit units rather than bytes, then each unit low byte
  // first: u"/x" has length 2 and takes four bytes after it.
  Wire& str16(const std::u16string& s) {
    b.push_back(2);
    i32(int32_t(s.size()));
    for (char16_t c : s) {
      b.push_back(uint8_t(c));
      b.push_back(uint8_t(c >> 8));
    }
    return *this;
  }
};

// A listener that writes down what reaches it.
struct Events final : IStreamListener {
  // One line per event, so a single comparison checks content, order and that nothing extra
  // arrived.
  std::vector<std::string> seen;
  void notifyStatus(int32_t status, const char* message) override {
    seen.push_back("status " + std::to_string(status) + " " + message);
  }
  void notifyEvent() override { seen.push_back("event"); }
  void notifyHeader(const char* name, const char* value) override {
    seen.push_back(std::string("header ") + name + ": " + value);
  }
  // Takes the length at its word: -1 would turn into an enormous size here, so the stream has to
  // stop such calls before they reach a listener.
  void notifyData(const uint8_t* data, int32_t length) override {
    seen.push_back("data " + std::string(reinterpret_cast<const char*>(data), size_t(length)));
  }
  void notifyDone() override { seen.push_back("done"); }
};

// The root's services and memory, the pages connected.
void boot() {
  // Has to run before any stream is made, because a stream looks for its peer page when it is
  // constructed and stays disabled if there is none.
  memtest::bootRoot();
  g_pages = Pages{};
  Aurel::Runtime::setStreamPages(&kPages);
}

TEST(NetworkStream, TheRequestOnTheWireByteByByte) {
  // After the peer and the handle come the URL, the method, two integers, a double, the header
  // pairs and a null that ends them. The body follows: a length with bytes, or -1 for none. A file
  // switches to the list form, where 1 introduces a block, 2 a file path and 0 ends the list.
  struct Case {
    const char* name;
    void (*build)(NetworkRequest*);
    uint16_t code;
    Bytes (*rest)();  // after the peer page id and the handle
  } cases[] = {
      {"a GET with two headers",
       [](NetworkRequest* r) {
         // The three numbers reach the wire in the order given, as two 32-bit integers and a
         // double.
         NetworkRequest::set(r, "http://a/b", "GET", 5, 2, 30.5);
         NetworkRequest::addHeader(r, "Accept", "*/*");
         NetworkRequest::addHeader(r, "X-One", "1");
       },
       0xf00,
       [] {
         return Wire{}
             .str8("http://a/b").str8("GET").i32(5).i32(2).f64(30.5)
             .str8("Accept").str8("*/*").str8("X-One").str8("1").null()
             .i32(-1).b;
       }},
      {"a POST of one block",
       [](NetworkRequest* r) {
         NetworkRequest::set(r, "http://a/", "POST", 0, 0, 1.0);
         // The zero in the middle shows that the body goes by its length and is not cut like a C
         // string.
         const uint8_t block[] = {1, 2, 0, 3};
         NetworkRequest::appendData(r, block, 4);
       },
       0xf00,
       [] { return Wire{}.str8("http://a/").str8("POST").i32(0).i32(0).f64(1.0).null().bytes({1, 2, 0, 3}).b; }},
      {"a block and a file",
       [](NetworkRequest* r) {
         NetworkRequest::set(r, "u", "POST", 0, 0, 2.0);
         const uint8_t block[] = {9};
         NetworkRequest::appendData(r, block, 1);
         // The length counts 16-bit units, so the three-character path is 3. Adding one file is
         // enough to move the earlier block into the list form as well.
         NetworkRequest::appendFile(r, u"/f\u00e9", 3);
       },
       0xf01,
       [] {
         return Wire{}.str8("u").str8("POST").i32(0).i32(0).f64(2.0).null()
             .i32(1).bytes({9}).i32(2).str16(u"/f\u00e9").i32(0).b;
       }},
      {"a file only",
       [](NetworkRequest* r) {
         NetworkRequest::set(r, "u", "PUT", 0, 0, 2.0);
         // Without a block before it, the list starts directly with the file entry.
         NetworkRequest::appendFile(r, u"/x", 2);
       },
       0xf01,
       [] { return Wire{}.str8("u").str8("PUT").i32(0).i32(0).f64(2.0).null().i32(2).str16(u"/x").i32(0).b; }},
      {"kind 1",
       [](NetworkRequest* r) {
         NetworkRequest::set(r, "gone", "GET", 4, 0, 1.0);
         // Replaces what set stored: URL and method go out as null, the first integer as 0, the
         // second as 1, and the double becomes 9.0.
         NetworkRequest::setKindOne(r, 9.0);
       },
       0xf00,
       [] { return Wire{}.null().null().i32(0).i32(1).f64(9.0).null().i32(-1).b; }},
      {"an empty append and a null one",
       [](NetworkRequest* r) {
         NetworkRequest::set(r, "u", "POST", 0, 0, 2147483647.0);
         const uint8_t block[] = {1};
         // Neither a zero length nor a null pointer adds a part, and an empty file path does not
         // switch to the list form. The body is therefore sent as -1, that is absent, and not as a
         // block of length 0.
         NetworkRequest::appendData(r, block, 0);
         NetworkRequest::appendData(r, nullptr, 5);
         NetworkRequest::appendFile(r, u"x", 0);
       },
       0xf00,
       [] { return Wire{}.str8("u").str8("POST").i32(0).i32(0).f64(2147483647.0).null().i32(-1).b; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    texttest::inChild([&] {
      boot();
      NetworkRequest* request = nullptr;
      NetworkRequest::create(&request);
      ASSERT_NE(request, nullptr);
      c.build(request);
      auto* stream = new BrowserConnectionStream(kPlayer);
      ASSERT_TRUE(stream->enabled());
      stream->setRequest(request);
      EXPECT_EQ(stream->open(), 0);
      ASSERT_EQ(g_pages.posts.size(), 1u);
      EXPECT_EQ(g_pages.posts[0].code, c.code);
      // The start of the message can be built only now, because the handle belongs to the stream
      // just created.
      Bytes expected = Wire{}.i32(kPeerPage).i32(int32_t(stream->streamHandle())).b;
      const Bytes rest = c.rest();
      expected.insert(expected.end(), rest.begin(), rest.end());
      EXPECT_EQ(g_pages.posts[0].bytes, expected);
      delete stream;
      NetworkRequest::destroy(request);
    });
  }
}

TEST(NetworkStream, OpenAndCancelAnswerWhatThePageBridgeDid) {
  texttest::inChild([] {
    boot();
    NetworkRequest* request = nullptr;
    NetworkRequest::create(&request);
    NetworkRequest::set(request, "u", "GET", 0, 0, 1.0);
    auto* stream = new BrowserConnectionStream(kPlayer);
    const uint32_t handle = stream->streamHandle();
    EXPECT_EQ(networkStreams().find(handle), stream);
    stream->setRequest(request);
    // A cancel needs no open before it; it is posted with the page and the handle alone.
    EXPECT_EQ(stream->cancel(), 0);
    ASSERT_EQ(g_pages.posts.size(), 1u);
    EXPECT_EQ(g_pages.posts[0].code, 0xf02);
    EXPECT_EQ(g_pages.posts[0].bytes, Wire{}.i32(kPeerPage).i32(int32_t(handle)).b);
    // Both calls still reach the page and pass its refusal on, which takes the recorded posts from
    // 1 to 3.
    g_pages.answer = -1;  // refused: nothing is retried
    EXPECT_EQ(stream->open(), -1);
    EXPECT_EQ(stream->cancel(), -1);
    EXPECT_EQ(g_pages.posts.size(), 3u);
    g_pages.answer = 0;
    // Now the peer lookup fails before anything can be posted, so the calls return -1 and the
    // count stays at 3.
    g_pages.alive = false;  // the Player went away
    EXPECT_EQ(stream->open(), -1);
    EXPECT_EQ(stream->cancel(), -1);
    EXPECT_EQ(g_pages.posts.size(), 3u);
    delete stream;
    // Deleting the stream removes its handle from the registry.
    EXPECT_EQ(networkStreams().find(handle), nullptr);  // late messages find nothing
    // Made while the Player is gone: disabled for good.
    auto* orphan = new BrowserConnectionStream(kPlayer);
    EXPECT_FALSE(orphan->enabled());
    // The Player's return does not revive the stream: open still fails, and setRequest builds no
    // message at all.
    g_pages.alive = true;
    orphan->setRequest(request);
    EXPECT_EQ(orphan->open(), -1);
    EXPECT_EQ(orphan->message().size(), 0u);
    delete orphan;
    NetworkRequest::destroy(request);
  });
}

TEST(NetworkStream, DataThatIsNoDataStopsAtTheConnection) {
  texttest::inChild([] {
    boot();
    auto* stream = new BrowserConnectionStream(kPlayer);
    Events events;
    stream->setListener(&events);
    // Neither this call nor the zero-length one may reach the listener, so the expected list
    // begins with "ab". The other events pass through unchanged.
    stream->notifyData(nullptr, -1);  // a null array from the data bridge
    stream->notifyData(reinterpret_cast<const uint8_t*>("x"), 0);
    stream->notifyData(reinterpret_cast<const uint8_t*>("ab"), 2);
    stream->notifyStatus(200, "OK");
    stream->notifyEvent();
    stream->notifyHeader("A", "1");
    stream->notifyDone();
    EXPECT_EQ(events.seen, (std::vector<std::string>{"data ab", "status 200 OK", "event", "header A: 1", "done"}));
    delete stream;
  });
}

// A page's debugger that writes down its calls; it may intercept.
struct Debugger final : HttpStreamDebugger {
  bool interceptAll = false;
  // What openIntercepted and cancelIntercepted return. The stream turns 1 into success (0) and 0
  // into -1 for its own caller.
  int32_t answer = 1;
  IStreamListener* attached = nullptr;
  std::vector<std::string> calls;
  std::string id(int32_t player, int32_t stream) { return std::to_string(player) + "/" + std::to_string(stream); }
  int32_t statusEvent(int32_t p, int32_t s, int32_t status, const char* m) override {
    calls.push_back("status " + id(p, s) + " " + std::to_string(status) + " " + m);
    return 0;
  }
  int32_t headerEvent(int32_t p, int32_t s, const char* n, const char* v) override {
    calls.push_back("header " + id(p, s) + " " + n + "=" + v);
    return 0;
  }
  int32_t dataEvent(int32_t p, int32_t s, const uint8_t*, int32_t length) override {
    calls.push_back("data " + id(p, s) + " " + std::to_string(length));
    return 0;
  }
  int32_t doneEvent(int32_t p, int32_t s) override {
    calls.push_back("done " + id(p, s));
    return 0;
  }
  int32_t streamStarted(const char* url) override {
    calls.push_back(std::string("started ") + url);
    // The number returned here becomes the stream's id in later calls, which is why they are
    // logged as 3/41.
    return 41;
  }
  int32_t intercept(int32_t, int32_t) override { return interceptAll; }
  // A null listener means the stream is being detached. The pointer is only borrowed, so it must
  // not be used after that call.
  int32_t attachListener(int32_t p, int32_t s, IStreamListener* l) override {
    attached = l;
    calls.push_back("attach " + id(p, s) + (l ? " listener" : " none"));
    return 0;
  }
  int32_t openIntercepted(int32_t p, int32_t s) override {
    calls.push_back("open " + id(p, s));
    // Serves the stream from what it kept, to the listener it was given.
    if (attached) {
      // The events are delivered before open returns, so the listener has to be in place by then.
      attached->notifyStatus(200, "kept");
      attached->notifyDone();
    }
    return answer;
  }
  int32_t cancelIntercepted(int32_t p, int32_t s) override {
    calls.push_back("cancel " + id(p, s));
    return answer;
  }
};

// A platform client whose debug answers the test sets.
struct DebugClient final : platformtest::StubClient {
  // With 0 the factory leaves the debug filter out, even when a debugger is set.
  int filtering = 0;
  HttpStreamDebugger* debugger = nullptr;
  int isDebugFilteringNeeded(int32_t) override { return filtering; }
  HttpStreamDebugger* getHttpStreamDebugger(int32_t) override { return debugger; }
};

// A chain made by the factory for `url` while the page's debugger watches
// (or intercepts) its streams; the client is current while it lives.
struct Watched {
  // The client has to be current and the request filled in before createStream, since the factory
  // consults both while it builds the chain.
  explicit Watched(const char* url, bool intercept = false) {
    debugger.interceptAll = intercept;
    client.filtering = 1;
    client.debugger = &debugger;
    setClient(&client);
    NetworkRequest::create(&request);
    NetworkRequest::set(request, url, "GET", 0, 0, 1.0);
    outer = BrowserConnectionStreamFactory::instance()->createStream(request, kPlayer);
  }
  ~Watched() {
    // The chain goes first, while debugger and client still exist, because the debug filter calls
    // the debugger as it is destroyed. A test that has already ended the chain sets outer to null,
    // which makes this delete do nothing.
    delete outer;
    setClient(nullptr);
    NetworkRequest::destroy(request);
  }
  // The connection stream below the debug filter.
  FilterStream* connection() const {
    // Steps over exactly one filter, so it holds only for a chain of debug filter and connection,
    // without a feed filter outside.
    return static_cast<FilterStream*>(static_cast<FilterStream*>(outer)->wrappedStream());
  }
  Debugger debugger;
  DebugClient client;
  NetworkRequest* request = nullptr;
  IStream* outer = nullptr;
};

// The feed filter's place in a chain, kept by the test.
struct FeedMark final : FilterStream {};

TEST(NetworkStreamFactory, TheFourChainsOfDebugAndFeedFilters) {
  // The depth is one for the connection, plus one for debugging, plus one for feeds if the target
  // type is not 0. In the last row feeds are on but the type is 0, so the chain has 2 streams and
  // not 3.
  struct Case {
    bool debug, feeds;
    int32_t targetType;
    int depth;  // streams in the chain
  } cases[] = {{false, false, 1, 1}, {true, false, 1, 2}, {false, true, 2, 2}, {true, true, 1, 3},
               {true, true, 0, 2} /* a target type that is never a feed */};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.debug << c.feeds << c.targetType);
    texttest::inChild([&] {
      boot();
      Debugger debugger;
      DebugClient client;
      // The debugger is set in every row, so the filtering answer alone decides whether its filter
      // appears.
      client.filtering = c.debug;
      client.debugger = &debugger;
      setClient(&client);
      settings().feedFiltering = c.feeds;
      BrowserConnectionStreamFactory::setFeedFilterMaker([](int32_t) -> FilterStream* { return new FeedMark; });
      NetworkRequest* request = nullptr;
      NetworkRequest::create(&request);
      NetworkRequest::set(request, "http://feed/", "GET", 0, c.targetType, 1.0);
      IStream* outer = BrowserConnectionStreamFactory::instance()->createStream(request, kPlayer);
      ASSERT_NE(outer, nullptr);
      // Walk inwards: feed, debug, connection, each the listener of the one
      // below.
      std::vector<FilterStream*> chain;
      for (FilterStream* s = static_cast<FilterStream*>(outer); s;
           s = static_cast<FilterStream*>(s->wrappedStream()))
        chain.push_back(s);
      ASSERT_EQ(int(chain.size()), c.depth);
      // Index of the next stream to identify. It advances only past filters the row calls for, so
      // the connection must be what remains at the end.
      size_t at = 0;
      if (c.feeds && c.targetType) {
        EXPECT_NE(dynamic_cast<FeedMark*>(chain[at++]), nullptr);
      }
      if (c.debug) {
        EXPECT_NE(dynamic_cast<DebugFilterStream*>(chain[at++]), nullptr);
      }
      EXPECT_NE(dynamic_cast<BrowserConnectionStream*>(chain[at]), nullptr);
      // Events travel outwards, so each inner stream must have the next outer one as its listener.
      // The outermost is left out, as no listener has been set on it here.
      for (size_t i = 1; i < chain.size(); ++i) EXPECT_EQ(chain[i]->listener(), chain[i - 1]);
      // The request was set once, on the way in.
      EXPECT_GT(static_cast<BrowserConnectionStream*>(chain.back())->message().size(), 8u);
      delete outer;  // the whole chain
      setClient(nullptr);
      NetworkRequest::destroy(request);
    });
  }
}

TEST(DebugFilterStream, AWatchingDebuggerHearsEveryEventBeforeTheEngine) {
  texttest::inChild([] {
    boot();
    Watched chain("http://d/");
    Events events;
    chain.outer->setListener(&events);
    // A debugger that only watches does not hold the request back: it is posted as usual.
    EXPECT_EQ(chain.outer->open(), 0);
    EXPECT_EQ(g_pages.posts.size(), 1u);
    FilterStream* connection = chain.connection();
    // The events are raised on the connection, where the bridge would raise them, and pass through
    // the debug filter on their way out.
    connection->notifyStatus(200, "OK");
    connection->notifyHeader("A", "b");
    connection->notifyData(reinterpret_cast<const uint8_t*>("xyz"), 3);
    // The engine's listener receives this one, but the debugger's list below has no entry for it.
    connection->notifyEvent();
    connection->notifyDone();
    // Deleted before the comparison so that the closing detach call is in the list. Clearing outer
    // then keeps the fixture from deleting the chain again.
    delete chain.outer;  // the debug filter detaches its stream from the debugger
    chain.outer = nullptr;
    EXPECT_EQ(chain.debugger.calls, (std::vector<std::string>{"started http://d/", "status 3/41 200 OK", "header 3/41 A=b",
                                                        "data 3/41 3", "done 3/41", "attach 3/41 none"}));
    EXPECT_EQ(events.seen,
              (std::vector<std::string>{"status 200 OK", "header A: b", "data xyz", "event", "done"}));
  });
}

TEST(DebugFilterStream, AnInterceptingDebuggerServesTheEnginesListenerAndNothingIsPosted) {
  texttest::inChild([] {
    boot();
    Watched chain("http://kept/", true);
    Debugger& debugger = chain.debugger;
    IStream*& outer = chain.outer;
    // The engine sets its listener only now, after the request was set.
    Events events;
    // The debugger must be handed this late listener and not whatever was there when the chain was
    // built; otherwise the events it serves would miss the engine.
    outer->setListener(&events);
    EXPECT_EQ(outer->open(), 0);
    EXPECT_TRUE(g_pages.posts.empty());
    EXPECT_EQ(events.seen, (std::vector<std::string>{"status 200 kept", "done"}));
    EXPECT_EQ(outer->cancel(), 0);
    // A 0 from the debugger makes both calls fail, and the stream does not fall back to posting
    // the request to the page.
    debugger.answer = 0;
    EXPECT_EQ(outer->open(), -1);
    EXPECT_EQ(outer->cancel(), -1);
    EXPECT_TRUE(g_pages.posts.empty());
    delete outer;
    outer = nullptr;
    EXPECT_EQ(debugger.attached, nullptr);  // detached at the end
  });
}

// The engine may end the whole chain from inside an event.
struct Ender final : IStreamListener {
  IStream* chain = nullptr;
  int calls = 0;
  void notifyStatus(int32_t, const char*) override {}
  void notifyEvent() override {}
  void notifyHeader(const char*, const char*) override {}
  // Destroys the streams whose notifyData calls are still on the stack. Once the listener returns,
  // none of them may touch its own members again.
  void notifyData(const uint8_t*, int32_t) override {
    ++calls;
    delete chain;
    // Cleared so that a further data event would delete nothing.
    chain = nullptr;
  }
  void notifyDone() override {}
};

TEST(NetworkStream, AListenerMayEndTheChainInsideAnEvent) {
  texttest::inChild([] {
    boot();
    Watched chain("u");
    Ender ender;
    ender.chain = chain.outer;
    chain.outer->setListener(&ender);
    FilterStream* connection = chain.connection();
    // Ownership passes to the listener. If the fixture kept the pointer, its destructor would
    // delete the chain a second time.
    chain.outer = nullptr;  // the listener owns it now
    // Read in advance, because the connection no longer exists after the event below and the
    // registry check still needs its handle.
    const uint32_t handle = static_cast<BrowserConnectionStream*>(connection)->streamHandle();
    connection->notifyData(reinterpret_cast<const uint8_t*>("a"), 1);  // ends the chain
    EXPECT_EQ(ender.calls, 1);
    EXPECT_EQ(networkStreams().find(handle), nullptr);
  });
}

}  // namespace
