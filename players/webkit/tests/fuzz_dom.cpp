// libFuzzer target: member and script requests of the DOM bridge on a
// fixture page of the engine stand-in, and so the script value reader. The
// input's first byte chooses the kind: a member request (the next two bytes
// choose the handled row, the next one the target among the fixture's
// objects) or a script request (the next byte chooses 0x8081 to 0x808b; the
// payload's context is the live frame's). The rest is the payload. Every
// input starts with the page showing the fixture as a new frame, and ends
// with every object released and the frame retired.
#include <dlfcn.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "bridge/DataList.h"
#include "sim/webengine_dom_hooks.h"
#include "sim/webengine_hooks.h"
#include "support/HostBoot.h"
#include "webkit/AurelBridge.h"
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
using Aurel::WebKit::EnginePage;

constexpr const char* kFixture =
    "<html><head><title>T</title></head><body id=\"b\">"
    "<p id=\"p\" class=\"c\">text<b>bold</b></p><form id=\"f\"><input id=\"i\" name=\"n\" value=\"v\">"
    "<select id=\"s\"><option>1</option><option selected>2</option></select></form>"
    "<table id=\"t\"><tr><td>1</td></tr></table><a id=\"a\" href=\"/x\">x</a><!-- c --></body></html>";
constexpr const char16_t* kIds[] = {u"b", u"p", u"f", u"i", u"s", u"t", u"a"};

const sim::webengine::DomTestHooks* g_dom = nullptr;
Aurel::Bridge::DOMBridge* g_bridge = nullptr;
Aurel::Runtime::Player* g_player = nullptr;
std::vector<uint16_t> g_codes;
uint32_t g_frame = 100;

bool swallow(void*, uint16_t, const hb::DataListWriter&) { return true; }

template <typename F>
F slot(unsigned n) {
  return reinterpret_cast<F>(const_cast<void*>(Aurel::WebKit::Engine::slotAddress(n)));
}

std::vector<uint8_t> request(uint16_t code, const hb::DataListWriter& payload) {
  auto* copy = new uint8_t[payload.size() + 1];
  if (payload.size()) std::memcpy(copy, payload.data(), payload.size());
  hb::DataListReader reader;
  reader.setBuffer(copy, payload.size());
  hb::DataListWriter writer;
  g_bridge->onRequestReceived(code, reader, writer);
  return std::vector<uint8_t>(writer.data(), writer.data() + writer.size());
}

uint32_t objectAfterFlag(const std::vector<uint8_t>& reply) {
  uint32_t id = 0;
  if (reply.size() == 7 && reply[0] == 0) std::memcpy(&id, reply.data() + 1, 4);
  return id;
}

// The page shows the fixture as a new frame the bridge knows; its
// document's and elements' identifiers.
std::vector<uint32_t> showFixture(JSContextRef* context) {
  EnginePage* page = g_player->enginePage();
  g_dom->showDocument(page, kFixture, "http://f.test/");
  *context = slot<JSGlobalContextRef (*)(EnginePage*)>(1287)(page);
  JSObjectRef window = slot<JSObjectRef (*)(EnginePage*)>(1285)(page);
  Aurel::WebKit::DomHandle doc{{nullptr, nullptr}};
  slot<void (*)(Aurel::WebKit::DomHandle*, EnginePage*)>(1295)(&doc, page);
  g_bridge->documentCreated(7, g_player, ++g_frame, 1, &doc, *context, window, false);
  Aurel::WebKit::destroyDomHandle(&doc);

  std::vector<uint32_t> ids;
  hb::DataListWriter get;
  get.writeInt32(g_player->playerId());
  const std::vector<uint8_t> reply = request(Aurel::Bridge::DOMBridge::DOM_GET_DOCUMENT, get);
  uint32_t document = 0;
  if (reply.size() == 6) std::memcpy(&document, reply.data(), 4);
  ids.push_back(document);
  const uint16_t byId = Dom::memberByName("Document.getElementById")->code;
  for (const char16_t* id : kIds) {
    hb::DataListWriter w;
    w.writeInt32(int32_t(document));
    w.writeWideCString(id);
    ids.push_back(objectAfterFlag(request(byId, w)));
  }
  return ids;
}

// Counts whose bytes exceed the address space end the host in the reader
// by design: inputs with a word that could be one are left out.
bool mayHoldFatalCount(const uint8_t* data, size_t size) {
  for (size_t i = 0; i + 4 <= size; ++i) {
    uint32_t v;
    std::memcpy(&v, data + i, 4);
    if (v >= 0x40000000u && v <= 0x7fffffffu) return true;
  }
  return false;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  host_test::bootHostServices();
  const sim::webengine::TestHooks* engine = host_test::loadEngineStandIn(NDK_ENGINE_PATH);
  engine->setAnswer(791, 0);  // loads stay unstarted
  void* lib = dlopen(NDK_ENGINE_PATH, RTLD_NOW | RTLD_NOLOAD);
  g_dom = lib ? static_cast<const sim::webengine::DomTestHooks*>(dlsym(lib, "AurelWebKitDomTestHooks")) : nullptr;
  if (!g_dom) std::abort();
  Aurel::Runtime::createRegistries();
  g_bridge = new Aurel::Bridge::DOMBridge();
  auto* data = new Aurel::Bridge::AurelDataBridge();
  g_bridge->setTap(&swallow, nullptr);
  Aurel::Bridge::setBridges(g_bridge, data);
  Aurel::Runtime::installClientImpl();
  g_player = Aurel::Runtime::Player::create(7, "f", 100, 100);
  if (!g_player) std::abort();
  for (size_t i = 0; i < Dom::kMemberCount; ++i)
    if (Dom::kMembers[i].kind != Dom::MemberKind::gap) g_codes.push_back(Dom::kMembers[i].code);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 4 || mayHoldFatalCount(data, size)) return 0;
  JSContextRef context = nullptr;
  const std::vector<uint32_t> ids = showFixture(&context);
  hb::DataListWriter payload;
  uint16_t code;
  if (data[0] & 1) {
    code = g_codes[size_t(data[1] | data[2] << 8) % g_codes.size()];
    payload.writeInt32(int32_t(ids[data[3] % ids.size()]));
  } else {
    code = uint16_t(Aurel::Bridge::SCRIPT_SET_VALUE_AT_PATH + data[1] % 11);
    payload.writeInt32(int32_t(uintptr_t(context)));
  }
  payload.writeBytes(data + 4, size - 4);
  request(code, payload);
  g_bridge->releaseAllObjects();
  g_bridge->frameNotice(7, g_frame);
  return 0;
}
