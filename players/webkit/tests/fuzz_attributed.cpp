// libFuzzer target: the attributed-text record of message 0x926, read by a
// live Player's applyAttributedText after the player id: any rectangle,
// form, run count, runs, text and trailing word. Nothing may be read past
// the payload, no run count may make it allocate beyond what the payload
// holds, and every record is answered (0x927). Records with a count that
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
#include "webkit/AurelBridge.h"
#include "webkit/ClientImpl.h"
#include "webkit/Engine.h"
#include "webkit/Player.h"
#include "webkit/WaitableObject.h"

namespace {

const sim::webengine::TestHooks* g_engine = nullptr;
Aurel::Bridge::AurelBridge* g_page = nullptr;
Aurel::Runtime::Player* g_player = nullptr;
int g_answers = 0;

bool count(void*, uint16_t code, const halvern::bridge::DataListWriter&) {
  if (code == 0x927) ++g_answers;
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  host_test::bootHostServices();
  g_engine = host_test::loadEngineStandIn(NDK_ENGINE_PATH);
  g_engine->setLogging(0);
  Aurel::Runtime::createRegistries();
  g_page = new Aurel::Bridge::AurelBridge();
  g_page->setTap(&count, nullptr);
  Aurel::Bridge::setBridges(g_page, new Aurel::Bridge::AurelDataBridge());
  Aurel::Runtime::installClientImpl();
  g_player = Aurel::Runtime::Player::create(7, "f", 10, 10);
  if (!g_player) std::abort();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // A count beyond the address space ends the host by design: the data-list
  // reader's attributed string with 2^28 runs or more, a text of 2^31 - 1
  // units.
  {
    Aurel::Bridge::Messages::PayloadCursor c(data, size);
    if (fuzz_counts::attributedTextFatal(c)) return 0;
  }
  std::vector<uint8_t> payload(4 + size);
  const int32_t id = g_player->playerId();
  std::memcpy(payload.data(), &id, 4);
  if (size) std::memcpy(payload.data() + 4, data, size);
  auto* copy = new uint8_t[payload.size()];
  std::memcpy(copy, payload.data(), payload.size());
  halvern::bridge::DataListReader reader;
  reader.setBuffer(copy, payload.size());
  const int before = g_answers;
  g_page->onMessageReceived(0x926, reader);
  // Every record is answered once.
  if (g_answers != before + 1) std::abort();
  return 0;
}
