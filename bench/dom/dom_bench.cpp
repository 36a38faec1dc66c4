// The DOM and script bridges' host side, in one run over the engine
// stand-in: a member request (Element.tagName) dispatched by the DOM bridge
// beside its engine export called directly, and a script array of 10,000
// numbers (tag 8) read into a script value beside JavaScriptCore parsing
// the same array from JSON. The member row measures the bridge's own work
// in the process (decoding, the interface checks, the typed call, the
// reply); the round trip over the peer is the page bridge's benchmark.
#include <dlfcn.h>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "../support/ratio.h"
#include "../support/root_thread.h"
#include "bridge/DataList.h"
#include "nativedk/runtime.h"
#include "platform/Memory.h"
#include "root/files.h"
#include "root/heap.h"
#include "root/sem.h"
#include "root/thunks.h"
#include "sim/drivers.h"
#include "sim/usr.h"
#include "sim/webengine_dom_hooks.h"
#include "sim/webengine_hooks.h"
#include "util/Sync.h"
#include "webkit/ClientImpl.h"
#include "webkit/DOMBridge.h"
#include "webkit/DomTable.h"
#include "webkit/Engine.h"
#include "webkit/Player.h"
#include "webkit/ScriptBridge.h"
#include "webkit/WaitableObject.h"

namespace {

namespace hb = halvern::bridge;
namespace Dom = Aurel::Bridge::Dom;
using Aurel::WebKit::DomHandle;
using Aurel::WebKit::EngineString;

// Boots the host in the process, then times four loops that main pairs into two table rows. The
// root services come up first in main; bootHost then loads the engine, installs the bridges, opens
// a page and leaves the bridge, script context, element handle and member code in globals. The
// benchmarks only read those globals, so none can run before bootHost has returned true. Requests
// reach the bridge through reply, and direct engine calls go through slot.
constexpr int kValues = 10000;

Aurel::Bridge::DOMBridge* g_dom = nullptr;
JSGlobalContextRef g_context = nullptr;
uint32_t g_element = 0;
uint16_t g_tagName = 0;

// Turns an engine slot number into a callable pointer. Nothing checks F against the function
// behind the slot, so the signature must be written to match it exactly, and Engine::bind must
// have succeeded first.
template <typename F>
F slot(unsigned n) {
  return reinterpret_cast<F>(const_cast<void*>(Aurel::WebKit::Engine::slotAddress(n)));
}

// Runs one request through the bridge synchronously and returns the reply's bytes. The reader gets
// a fresh heap copy on each call, so callers can reuse their payload. The allocation, the copy and
// the result vector are all part of the time measured for the member row.
std::vector<uint8_t> reply(uint16_t code, const std::vector<uint8_t>& payload) {
  auto* copy = new uint8_t[payload.size() + 1];
  std::memcpy(copy, payload.data(), payload.size());
  hb::DataListReader reader;
  reader.setBuffer(copy, payload.size());
  hb::DataListWriter writer;
  g_dom->onRequestReceived(code, reader, writer);
  return std::vector<uint8_t>(writer.data(), writer.data() + writer.size());
}

std::vector<uint8_t> bytes(const hb::DataListWriter& w) { return std::vector<uint8_t>(w.data(), w.data() + w.size()); }

// The payload holds just the element handle, since the member's code travels as a separate
// argument. It is built once, outside the timed loop.
void BM_Member_DomBridge(benchmark::State& state) {
  hb::DataListWriter w;
  w.writeInt32(int32_t(g_element));
  const std::vector<uint8_t> payload = bytes(w);
  for (auto _ : state) benchmark::DoNotOptimize(reply(g_tagName, payload));
}
BENCHMARK(BM_Member_DomBridge)->Name("Member/dom_bridge");

void BM_Member_Export(benchmark::State& state) {
  // The same export with a handle of the element, its string read out and
  // destroyed, as the bridge does.
  using Make = void (*)(DomHandle*, void*);
  using TagName = void (*)(EngineString*, const DomHandle*);
  // The slots are looked up once before the loop, so only the calls themselves are timed.
  const Dom::MemberRow* row = Dom::memberByName("Element.tagName");
  auto make = slot<Make>(Dom::typeRow(uint16_t(Dom::Type::Element))->make);
  auto tagName = slot<TagName>(row->slot);
  auto destroy = slot<void (*)(EngineString*)>(151);
  auto chars = slot<const char16_t* (*)(const EngineString*)>(850);
  for (auto _ : state) {
    DomHandle h{{nullptr, nullptr}};
    // The 32-bit handle that the bridge returned for the element is widened and passed as the
    // engine object's pointer.
    make(&h, reinterpret_cast<void*>(uintptr_t(g_element)));
    EngineString s{nullptr};
    tagName(&s, &h);
    // The characters are fetched while the string is alive; the string and then the handle are
    // released within the same iteration.
    benchmark::DoNotOptimize(chars(&s));
    destroy(&s);
    Aurel::WebKit::destroyDomHandle(&h);
  }
}
BENCHMARK(BM_Member_Export)->Name("Member/engine_export");

// Writes an array tag and the count, then a tag and a value for each element. Odd indexes give
// integers and even ones doubles, so both number forms are read: the array starts 0.5, 7, 2.5, 21.
// arrayJson must produce the same sequence or the two rows stop being comparable.
std::vector<uint8_t> arrayPayload() {
  hb::DataListWriter w;
  w.writeInt8(uint8_t(Aurel::Bridge::ScriptValueTag::Array));
  w.writeInt32(kValues);
  for (int i = 0; i < kValues; ++i) {
    if (i % 2) {
      w.writeInt8(uint8_t(Aurel::Bridge::ScriptValueTag::Int32));
      w.writeInt32(i * 7);
    } else {
      w.writeInt8(uint8_t(Aurel::Bridge::ScriptValueTag::Double));
      w.writeDouble(i + 0.5);
    }
  }
  return bytes(w);
}

std::string arrayJson() {
  std::string s = "[";
  char number[32];
  for (int i = 0; i < kValues; ++i) {
    // One decimal place is exact here, since each double ends in .5; the largest is 9998.5.
    if (i % 2) std::snprintf(number, sizeof number, "%d", i * 7);
    else std::snprintf(number, sizeof number, "%.1f", i + 0.5);
    s += (i ? "," : "") + std::string(number);
  }
  return s + "]";
}

void BM_Array_ScriptBridge(benchmark::State& state) {
  const std::vector<uint8_t> payload = arrayPayload();
  Aurel::Bridge::ScriptBridge* script = g_dom->getScriptBridge();
  for (auto _ : state) {
    // Reading consumes the reader, so each iteration starts with a new copy, and that copy is
    // included in the time.
    auto* copy = new uint8_t[payload.size()];
    std::memcpy(copy, payload.data(), payload.size());
    hb::DataListReader reader;
    reader.setBuffer(copy, payload.size());
    JSValueRef exception = nullptr;
    JSValueRef v = script->readScriptObject(reader, g_context, &exception);
    benchmark::DoNotOptimize(v);
    if (exception || !v) state.SkipWithError("the array was not read");
  }
  state.SetItemsProcessed(state.iterations() * kValues);
}
BENCHMARK(BM_Array_ScriptBridge)->Name("Array10k/script_bridge");

void BM_Array_Json(benchmark::State& state) {
  // The JSON text is converted to a JavaScriptCore string once, so the loop times parsing alone.
  // The reference taken here is released after the loop.
  JSStringRef json = JSStringCreateWithUTF8CString(arrayJson().c_str());
  for (auto _ : state) {
    JSValueRef v = JSValueMakeFromJSONString(g_context, json);
    benchmark::DoNotOptimize(v);
    if (!v) state.SkipWithError("the JSON was not parsed");
  }
  JSStringRelease(json);
  state.SetItemsProcessed(state.iterations() * kValues);
}
BENCHMARK(BM_Array_Json)->Name("Array10k/json_parse");

// The host as the tests set it up, with the DOM bridge as the page bridge
// and a page showing a small document.
bool bootHost() {
  // Marks the calling thread as the main one, so bootHost has to run on the thread that will run
  // the benchmarks.
  halvern::corlay::setMainThread();
  Aurel::Platform::initializeMemoryManagement();
  Aurel::Runtime::createRegistries();
  // The library must be loaded before bind, and slot is usable only after bind. RTLD_GLOBAL also
  // makes its symbols available to libraries loaded later.
  void* library = dlopen(NDK_ENGINE_PATH, RTLD_NOW | RTLD_GLOBAL);
  if (!library || !Aurel::WebKit::Engine::bind()) return false;
  Aurel::WebKit::Engine::__init_dll__AurelWebKit_slot()();
  auto* hooks = static_cast<const sim::webengine::TestHooks*>(dlsym(library, AUREL_ENGINE_TEST_HOOKS_SYMBOL));
  auto* dom = static_cast<const sim::webengine::DomTestHooks*>(dlsym(library, "AurelWebKitDomTestHooks"));
  if (!hooks || !dom) return false;
  hooks->setLogging(0);  // the stand-in's call log stays out of the timing
  g_dom = new Aurel::Bridge::DOMBridge();
  // This tap ignores the message and answers true. The lambda captures nothing, so it converts to
  // a plain function pointer.
  g_dom->setTap([](void*, uint16_t, const hb::DataListWriter&) { return true; }, nullptr);
  Aurel::Bridge::setBridges(g_dom, new Aurel::Bridge::AurelDataBridge());
  Aurel::Runtime::installClientImpl();
  Aurel::Runtime::Player* player = Aurel::Runtime::Player::create(1, "bench", 240, 320);
  if (!player) return false;
  dom->showDocument(player->enginePage(), "<html><body><p id=\"x\">text</p></body></html>", "http://b.test/");
  g_context = slot<JSGlobalContextRef (*)(Aurel::WebKit::EnginePage*)>(1287)(player->enginePage());

  // Finds the element through the bridge itself, first the document and then the paragraph with id
  // "x". The two replies are laid out differently: the document handle starts at byte 0 of 6,
  // while the element handle follows a leading byte that must be 0, in a reply of 7. Any other
  // size or leading byte leaves the handle at 0.
  hb::DataListWriter get;
  get.writeInt32(player->playerId());
  std::vector<uint8_t> r = reply(Aurel::Bridge::DOMBridge::DOM_GET_DOCUMENT, bytes(get));
  uint32_t document = 0;
  if (r.size() == 6) std::memcpy(&document, r.data(), 4);
  hb::DataListWriter byId;
  byId.writeInt32(int32_t(document));
  byId.writeWideCString(u"x");
  r = reply(Dom::memberByName("Document.getElementById")->code, bytes(byId));
  if (r.size() == 7 && r[0] == 0) std::memcpy(&g_element, r.data() + 1, 4);
  g_tagName = Dom::memberByName("Element.tagName")->code;
  // A null context or a zero element handle counts as a failed boot.
  return g_context && g_element;
}

}  // namespace

int main(int argc, char** argv) {
  sim::drivers::register_all();
  // The limit of 64 << 20 bytes, 64 MiB, is set before the user heap is created.
  sim::drivers::usr::set_heap_max(64u << 20);
  root::init_thunks();
  root::user_heap_create();
  ndk::rt::bind_service_table(root::p_u2r_table);
  if (root::init_file_system() != 1 || root::init_semaphores() != 1) return 1;
  // Setup and benchmarks share one callback, so they run on the same thread.
  ndk_bench::runOnRootThreadThenExit([&] {
    if (!bootHost()) {
      std::fprintf(stderr, "dom_bench: the host could not be set up\n");
      return 1;
    }
    ndk_bench::Table table("dom");
    // The benchmark names here must match those given to Name() above.
    table.row("member request (Element.tagName)", "Member/dom_bridge", "Member/engine_export", 0,
              "the bridge's work in the process beside the bare engine call")
        .row("10,000-number array (tag 8)", "Array10k/script_bridge", "Array10k/json_parse", 2.0,
             "per value, against JSValueMakeFromJSONString of the same array");
    return ndk_bench::runBenchmarks(&argc, argv, table);
  });
}
