// Pending stream reads of a page's data object.
#include "webkit/PendingStreamRead.h"

#include <vector>

#include "webkit/AurelBridge.h"
#include "webkit/Engine.h"
#include "webkit/Player.h"

namespace Aurel::Runtime {

// Hands the bytes of an engine data source to the peer in chunks, one for each step(), and closes
// with a message that carries a status: 0 for a complete read, 1 for one that failed or was cut
// short. A read enters the registry when it is built, and its handle marks its messages. It
// deletes itself when it finishes, so a pointer must not be used after step() unless find()
// returns it again.
PendingStreamRead::PendingStreamRead(int32_t playerId, int32_t peerPageId,
                                     WebKit::EngineDataSource* source)
    : playerId_(playerId), peerPageId_(peerPageId), source_(source) {
  handle_ = Registry::instance().add(this);
}

PendingStreamRead::~PendingStreamRead() { delete source_; }

PendingStreamRead* PendingStreamRead::find(int32_t handle) {
  return Registry::instance().find(uint32_t(handle));
}

void PendingStreamRead::step() {
  const uint32_t size = source_->size();
  // An empty source ends here on the first step: the peer gets the end message with status 0 and
  // no data.
  if (offset_ >= size) return finish(0);
  const uint8_t* data = nullptr;
  const uint32_t available = source_->read(&data, offset_);
  if (available == 0 || !data) return finish(1);
  uint32_t n = available < kChunk ? available : kChunk;
  // Never past the object's end.
  if (n > size - offset_) n = size - offset_;
  if (Bridge::AurelBridge* b = Bridge::pageBridge())
    b->jvmMessage0xe01(peerPageId_, int32_t(handle()), data, int32_t(n));
  offset_ += n;
  if (offset_ >= size) finish(0);
}

void PendingStreamRead::finish(uint8_t status) {
  if (Bridge::AurelBridge* b = Bridge::pageBridge())
    b->jvmMessage0xe03(peerPageId_, int32_t(handle()), status);
  destroy();
}

void PendingStreamRead::destroy() { delete this; }

void PendingStreamRead::finishAllOf(int32_t playerId) {
  // finish() deletes the read, so the matches are gathered first and none is destroyed during the
  // registry walk.
  std::vector<PendingStreamRead*> reads;
  Registry::instance().forEach([&](uint32_t, PendingStreamRead* r) {
    if (r->playerId_ == playerId) reads.push_back(r);
  });
  for (PendingStreamRead* r : reads) r->finish(1);
}

int32_t startPendingStreamRead(Player* player, const char** text1, const char** text2) {
  *text1 = *text2 = nullptr;
  const char* first = nullptr;
  const char* second = nullptr;
  WebKit::EngineDataSource* source =
      WebKit::Engine::pageDataSource_slot()(player->enginePage(), &first, &second);
  if (!source) return 0;
  *text1 = source->firstText();
  *text2 = source->secondText();
  // The read owns the source from here on and deletes it in its destructor.
  auto* read = new PendingStreamRead(player->playerId(), player->peerPageId(), source);
  return int32_t(read->handle());
}

}  // namespace Aurel::Runtime
