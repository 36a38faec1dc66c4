// libFuzzer target: payloads of every accepted code of the page and data
// bridges, dispatched as the main loop does, over a live Player and the
// engine stand-in. The input's first two bytes choose the row (and whether
// the payload names the live Player); the rest is the payload. Every input
// starts with a new Player and ends with none. Payloads with a count that
// the data-list reader finds fatal are left out (support/FatalCounts.h).
#include <dlfcn.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "bridge/DataList.h"
#include "sim/webengine_hooks.h"
#include "support/FatalCounts.h"
#include "support/HostBoot.h"
#include "bridge/BridgeTimer.h"
#include "webkit/Player.h"
#include "webkit/AurelBridge.h"
#include "webkit/ClientImpl.h"
#include "webkit/Engine.h"
#include "webkit/WaitableObject.h"

namespace {

namespace msg = Aurel::Bridge::Messages;

const sim::webengine::TestHooks* g_engine = nullptr;
Aurel::Bridge::AurelBridge* g_page = nullptr;
Aurel::Bridge::AurelDataBridge* g_data = nullptr;
std::vector<const msg::Row*> g_rows;

bool swallow(void*, uint16_t, const halvern::bridge::DataListWriter&) { return true; }

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  host_test::bootHostServices();
  g_engine = host_test::loadEngineStandIn(NDK_ENGINE_PATH);
  // Loads stay unstarted (their streams are other tests').
  g_engine->setAnswer(791, 0);
  Aurel::Runtime::createRegistries();
  g_page = new Aurel::Bridge::AurelBridge();
  g_data = new Aurel::Bridge::AurelDataBridge();
  g_page->setTap(&swallow, nullptr);
  Aurel::Bridge::setBridges(g_page, g_data);
  Aurel::Runtime::installClientImpl();
  Aurel::Runtime::installStreamPages();
  // Every accepted code; the answer that the worker takes (0x102) is fatal
  // on the main thread by design, and so is a rotation the canvas cannot
  // hold (0x917): both are left out. So are the DOM bridge's rows: the DOM
  // bridge reads them, and the plain page bridge takes them for unknown.
  for (const msg::Row& r : msg::kRows)
    if (r.direction == msg::Direction::in && r.form != msg::Form::dom &&
        !(r.channel == 5 && (r.code == 0x102 || r.code == 0x917)))
      g_rows.push_back(&r);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  const uint16_t selector = uint16_t(data[0] | data[1] << 8);
  const msg::Row* row = g_rows[(selector & 0x7fff) % g_rows.size()];
  std::vector<uint8_t> payload(data + 2, data + size);
  if (Aurel::Runtime::Player::Registry::instance().size() == 0) Aurel::Runtime::Player::create(7, "f", 10, 10);
  // The payload's first word names the live Player.
  if ((selector & 0x8000) && payload.size() >= 4) {
    uint32_t id = 0;
    Aurel::Runtime::Player::Registry::instance().forEach([&](uint32_t h, Aurel::Runtime::Player*) { id = h; });
    std::memcpy(payload.data(), &id, 4);
  }
  // A count beyond the address space ends the host by design: not sent.
  if (!fuzz_counts::payloadFatal(*row, payload.data(), payload.size())) {
    auto* copy = new uint8_t[payload.size() + 1];
    if (!payload.empty()) std::memcpy(copy, payload.data(), payload.size());
    halvern::bridge::DataListReader reader;
    reader.setBuffer(copy, payload.size());
    halvern::bridge::DataListWriter writer;
    if (row->channel == 7) g_data->onMessageReceived(row->code, reader);
    else if (row->request) g_page->onRequestReceived(row->code, reader, writer);
    else g_page->onMessageReceived(row->code, reader);
  }
  // No Player outlives the input (a busy one goes at a timer pass).
  for (uint32_t h : Aurel::Runtime::Player::handles())
    if (Aurel::Runtime::Player* p = Aurel::Runtime::Player::find(int32_t(h))) p->dispose();
  for (int pass = 0; pass < 100000 && Aurel::Runtime::Player::Registry::instance().size() > 0; ++pass)
    halvern::bridge::BridgeTimer::instance()->runExpired();
  std::vector<char> lines(g_engine->takeLog(nullptr, 0));
  g_engine->takeLog(lines.data(), lines.size());
  return 0;
}
