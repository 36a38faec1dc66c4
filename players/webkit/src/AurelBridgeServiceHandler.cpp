// The page bridge's handlers from 0x802 up: the platform client's control
// messages (memory notices, main-thread calls, hibernation and
// activation), view, zoom, caret and selection commands, the answers of
// waitable results, list and file operations, geolocation answers, pending
// stream reads, storage quotas and the storage-path requests.
#include <vector>

#include "BridgeRecords.h"
#include "HandlerSupport.h"
#include "platform/GeoTrackerImpl.h"
#include "platform/Memory.h"
#include "platform/Settings.h"
#include "webkit/Activation.h"
#include "webkit/BackoffTimer.h"
#include "webkit/Engine.h"
#include "webkit/EngineString.h"
#include "webkit/PendingStreamRead.h"
#include "webkit/Player.h"
#include "webkit/WaitableObject.h"
#include "webkit/WebStorage.h"

namespace Aurel::Bridge {
namespace {

using Platform::GeoTrackerImpl;
using Runtime::completeWaitable;
using Runtime::PendingStreamRead;
using Runtime::Player;
namespace Engine = WebKit::Engine;

// The storage-path requests: root + escaped name + the folder's suffix.
using PathOf = ndk::rt::String (*)(const ndk::rt::String&, const ndk::rt::String&);
// Does the work of the three storage-path requests, which differ only in the logged handler name
// and in the function that builds the path. The reply is written through the reference and is left
// untouched when the path comes out empty.
void storagePath(const char* handler, const Str8& name, PathOf pathOf, Str8& reply) {
  EnterExit log(handler);
  // The name is escaped just as at page creation, so the path matches the name the page was
  // created with.
  const ndk::rt::String path = pathOf(Runtime::webStorageRoot(), Runtime::escapeStorageName(name.get(), name.size()));
  if (!path.empty()) reply = copyText(path.c_str(), int32_t(path.size()));
}

// The engine strings of a file choice, behind their count.
struct EngineStrings {
  // Number of strings in items. releaseEngineStrings relies on it, so it has to be set before the
  // block is handed to its owner.
  int32_t count;
  // Declared with one element but allocated for count of them, so sizeof(EngineStrings) isn't the
  // size of a block.
  WebKit::EngineString items[1];
};
// Deleter for the names array built in 0xa0f. It accepts only null or a pointer to the items of
// such a block, since it steps back from there to the count and to the start of the allocation.
void releaseEngineStrings(WebKit::EngineString* items) {
  if (!items) return;
  // The shared array holds the address of the first string, not of the block. If items started at
  // offset 8, for instance, the address to free would lie 8 bytes lower.
  auto* block = reinterpret_cast<EngineStrings*>(reinterpret_cast<char*>(items) - offsetof(EngineStrings, items));
  // The strings were constructed by engine calls in raw memory, so each is destroyed by the
  // engine's function first. The block is then freed as raw memory, matching the plain operator
  // new that made it.
  for (int32_t i = 0; i < block->count; ++i) Engine::stringDestroy_slot()(&items[i]);
  ::operator delete(block);
}

}  // namespace

// ---- client control -------------------------------------------------------------------

void handle(AurelBridge&, PageIn<0x802>& m) { Platform::setLowMemoryNotices(m.enable != 0); }
void handle(AurelBridge&, PageIn<0x804>& m) { Runtime::runMainThreadCall(uint32_t(m.callHandle)); }
// Only stores the value in the platform's settings, whereas 0x802 makes a platform call.
void handle(AurelBridge&, PageIn<0x805>& m) { Platform::settings().lowMemoryNotices = m.enable; }

void handle(AurelBridge&, PageIn<0x807>& m) {
  // A name directs the command to the timer registry of that name; without one it applies to the
  // platform as a whole. 0x808 makes the same split.
  if (m.name.size() > 0) Runtime::BackoffTimer::registry(m.name.get())->setAwake(m.value);
  else Platform::setAwake(m.value);
}

void handle(AurelBridge&, PageIn<0x808>& m) {
  if (m.name.size() > 0) Runtime::BackoffTimer::registry(m.name.get())->setActive(m.value);
  else Platform::setActive(m.value);
}

// ---- view, zoom, caret and selection -------------------------------------------------

void handle(AurelBridge&, PageIn<0x901>& m) {
  if (Player* p = Player::find(m.playerId)) p->onViewportChanged(m.x, m.y, m.width, m.height, m.flag);
}
void handle(AurelBridge&, PageIn<0x908>& m) {
  if (Player* p = Player::find(m.playerId)) p->command0x908(m.a, m.b, m.c, m.d);
}
void handle(AurelBridge&, PageIn<0x90c>& m) {
  if (Player* p = Player::find(m.playerId)) p->setInputCaretPosition(m.a, m.b, m.c);
}
void handle(AurelBridge& bridge, PageIn<0x90d>& m) {
  Player* p = Player::find(m.playerId);
  if (!p) return;
  // Fetched before the command runs, so the message below doesn't depend on the Player still being
  // there.
  const int32_t peerPageId = p->peerPageId();
  // The command runs for every value, and the test of the sign only decides about the message.
  // With a result of 0, a value of -1 sends 0x301 and a value of 1 doesn't.
  if (p->command0x90d(m.value) == 0 && m.value < 0) bridge.jvmMessage0x301(peerPageId);
}
void handle(AurelBridge&, PageIn<0x90e>& m) {
  Player* p = Player::find(m.playerId);
  if (!p) return;
  // The flag chooses between two engine calls made directly on the page, without going through a
  // Player method.
  if (m.flag) Engine::slot792_slot()(p->enginePage());
  else Engine::slot754_slot()(p->enginePage());
}
void handle(AurelBridge&, PageIn<0x90f>& m) {
  if (Player* p = Player::find(m.playerId)) p->selectionCopyRequest();
}
void handle(AurelBridge&, PageIn<0x911>& m) {
  if (Player* p = Player::find(m.playerId)) p->selectionCancelled();
}
void handle(AurelBridge&, PageIn<0x912>& m) {
  if (Player* p = Player::find(m.playerId)) p->zoom(m.x, m.y, m.factor, m.finished);
}
void handle(AurelBridge&, PageIn<0x914>& m) {
  if (Player* p = Player::find(m.playerId)) p->blockZoom(m.x, m.y);
}
void handle(AurelBridge&, PageIn<0x917>& m) {
  if (Player* p = Player::find(m.playerId)) p->onScreenRotated(m.width, m.height, m.a, m.b, m.c, m.d, m.e, m.f);
}
void handle(AurelBridge&, PageIn<0x919>& m) {
  if (Player* p = Player::find(m.playerId)) p->setScreenOrientation(m.value);
}
void handle(AurelBridge& bridge, PageIn<0x91a>& m) {
  Player* p = Player::find(m.playerId);
  const char* first = nullptr;
  const char* second = nullptr;
  const int32_t peerPageId = p ? p->peerPageId() : 0;
  // The handle returned here is the one that 0xe00, 0xe02 and 0xe04 later use to find the read.
  // With no Player it is 0 and both texts stay null, but 0x91b is still sent so the request gets
  // its answer.
  const int32_t readHandle = p ? Runtime::startPendingStreamRead(p, &first, &second) : 0;
  bridge.jvmMessage0x91b(peerPageId, readHandle, first, second);
}
void handle(AurelBridge&, PageIn<0x91c>& m) {
  // 0x91c, 0x91d and 0x91e share this page export: here it gets the fixed value -2, from 0x91d the
  // value in the message, and from 0x91e the value -1 when the data is empty.
  if (Player* p = Player::find(m.playerId)) p->callPageExport752(-2);
}
void handle(AurelBridge&, PageIn<0x91d>& m) {
  if (Player* p = Player::find(m.playerId)) p->callPageExport752(m.value);
}
void handle(AurelBridge&, PageIn<0x91e>& m) {
  Player* p = Player::find(m.playerId);
  if (!p) return;
  // Empty data makes two calls, first the export above with -1 and then the data call with a count
  // of 0.
  if (m.data.count == 0) p->callPageExport752(-1);
  p->callPageExport753(m.data.count, m.data.get());
}
void handle(AurelBridge&, PageIn<0x921>& m) {
  Player* p = Player::find(m.playerId);
  if (!p) return;
  // The engine string lives until the handler returns, so it outlasts the call that uses it.
  WebKit::ScopedEngineString text(m.text.get());
  p->callPageExport757(text.get());
}
void handle(AurelBridge&, PageIn<0x922>& m) {
  if (Player* p = Player::find(m.playerId)) p->onZoomToFitWidthChanged(m.value);
}
void handle(AurelBridge&, PageIn<0x923>& m) {
  // Passed by address, so the point is valid only while selectAtPoint runs.
  const Runtime::EnginePoint point{m.x, m.y};
  if (Player* p = Player::find(m.playerId)) p->selectAtPoint(&point);
}
void handle(AurelBridge&, PageIn<0x924>& m) {
  if (Player* p = Player::find(m.playerId)) p->command0x924({m.x1, m.y1}, {m.x2, m.y2});
}
void handle(AurelBridge&, PageIn<0x926>& m, halvern::bridge::DataListReader& reader) {
  // An unknown page reads nothing further and answers nothing.
  if (Player* p = Player::find(m.playerId)) p->applyAttributedText(reader);
}
void handle(AurelBridge& bridge, PageIn<0x928>& m) {
  Player* p = Player::find(m.playerId);
  if (!p) return;
  const int32_t peerPageId = p->peerPageId();
  const int32_t result = p->command0x928(m.selector, m.value);
  m.reply.result = uint8_t(result);
  // The command may have removed the Player, so it is looked up again before its rectangle is
  // asked for. The reply is already set by then and stands even if the Player is gone.
  if (result == 0 || !(p = Player::find(m.playerId))) return;
  BridgeRect rect;
  p->pageRectangle(&rect);
  bridge.jvmMessage0x93b(peerPageId, rect);
}
void handle(AurelBridge&, PageIn<0x92a>& m) {
  if (Player* p = Player::find(m.playerId)) p->getCaretRenderLocation(m.a, m.b);
}
void handle(AurelBridge&, PageIn<0x92c>& m) {
  Player* p = Player::find(m.playerId);
  std::vector<Runtime::NumberedEngineString> list;
  // Fills a list of numbered strings, which is then split into two parallel arrays: entry i of the
  // numbers belongs to entry i of the texts.
  if (p) p->command0x92c(&list);
  // An unknown page answers two empty arrays.
  const int32_t n = int32_t(list.size());
  // At least one element is allocated, so an empty list still yields an array; the count stays 0
  // and tells the receiver that nothing is in it.
  m.reply.numbers.items.reset(new int32_t[n ? n : 1]);
  m.reply.numbers.count = n;
  char16_t** texts = new char16_t*[n ? n : 1];
  for (int32_t i = 0; i < n; ++i) {
    m.reply.numbers.items[i] = list[i].number;
    // The engine text is measured by its length, while the reply needs a closing zero, hence the
    // extra unit: a text of 5 units takes an array of 6.
    const int32_t length = list[i].text.length();
    const char16_t* units = list[i].text.characters();
    texts[i] = new char16_t[size_t(length) + 1];
    // The units are copied because they belong to the list, which is destroyed when this handler
    // returns.
    for (int32_t j = 0; j < length; ++j) texts[i][j] = units[j];
    texts[i][length] = 0;
  }
  // Hands the outer array and the texts in it to the reply, so nothing is freed here.
  m.reply.texts.reset(texts, n);
}
void handle(AurelBridge&, PageIn<0x92e>& m) {
  if (Player* p = Player::find(m.playerId)) p->setVirtualViewportSize(m.width, m.height);
}
void handle(AurelBridge&, PageIn<0x92f>& m) {
  if (Player* p = Player::find(m.playerId)) p->setResetVirtualViewportSizeOnCommitted(m.flag != 0);
}
void handle(AurelBridge&, PageIn<0x930>& m) {
  if (Player* p = Player::find(m.playerId)) p->clickZoom(m.x, m.y);
}
void handle(AurelBridge& bridge, PageIn<0x931>& m) {
  Player* p = Player::find(m.playerId);
  const int32_t peerPageId = p ? p->peerPageId() : 0;
  const int32_t found = p ? p->find(m.text.get()) : 0;
  // Sent for an unknown player id too, with page id 0 and not found. The comparison reduces the
  // result to 0 or 1 before it is narrowed; a plain cast would turn a result of 256 into 0.
  bridge.jvmMessage0x932(peerPageId, uint8_t(found != 0));
}
void handle(AurelBridge&, PageIn<0x934>& m) {
  if (Player* p = Player::find(m.playerId)) p->setPlatformScreenSize(m.width, m.height);
}
void handle(AurelBridge&, PageIn<0x935>& m) {
  if (Player* p = Player::find(m.playerId)) p->setDefaultLayoutSize(m.width, m.height);
}
void handle(AurelBridge&, PageIn<0x936>& m) {
  if (Player* p = Player::find(m.playerId)) Engine::slot771_slot()(p->enginePage(), m.value);
}
void handle(AurelBridge&, PageIn<0x937>& m) {
  // 0x93a calls the same method with 1, so the two commands differ only in this argument.
  if (Player* p = Player::find(m.playerId)) p->command0x937(0);
}
void handle(AurelBridge&, PageIn<0x938>& m) {
  if (Player* p = Player::find(m.playerId)) p->setApplicationViewSize(m.width, m.height);
}
void handle(AurelBridge&, PageIn<0x939>& m) {
  if (Player* p = Player::find(m.playerId)) p->command0x939();
}
void handle(AurelBridge&, PageIn<0x93a>& m) {
  if (Player* p = Player::find(m.playerId)) p->command0x937(1);
}
void handle(AurelBridge&, PageIn<0x93c>& m) {
  if (Player* p = Player::find(m.playerId)) p->command0x93c(m.value);
}
void handle(AurelBridge&, PageIn<0x93e>& m) {
  Player* p = Player::find(m.playerId);
  if (!p) return;
  WebKit::ScopedEngineString text(m.text.get());
  p->callPageExport743(text.get());
}

// ---- answers of waitable results ------------------------------------------------------

void handle(AurelBridge&, PageIn<0xa01>& m) {
  // The answers in this group find the waiting result by its handle and store the value through
  // the lambda. The template argument is the type of the value being stored.
  completeWaitable<int>(uint32_t(m.waitableHandle), true, [&](int& v) { v = m.playerId; });
}
void handle(AurelBridge&, PageIn<0xa04>& m) {
  // This answer carries no value; the waiter only learns that the operation has ended.
  Runtime::completePlainWaitable(uint32_t(m.waitableHandle));
}
void handle(AurelBridge&, PageIn<0xa06>& m) {
  completeWaitable<bool>(uint32_t(m.waitableHandle), true, [&](bool& v) { v = m.answer != 0; });
}
void handle(AurelBridge&, PageIn<0xa08>& m) {
  completeWaitable<Platform::SharedArray<char16_t>>(
      uint32_t(m.waitableHandle), true, [&](Platform::SharedArray<char16_t>& v) {
        // Without the present flag or with a null text the value is left as it was. Otherwise
        // release() moves the array out of the message, so the shared array is its only owner and
        // frees it with deleteArray.
        if (m.present && !m.text.isNull())
          v = Platform::SharedArray<char16_t>(m.text.release(), &Platform::SharedArray<char16_t>::deleteArray);
      });
}
void handle(AurelBridge&, PageIn<0xa0a>& m) {
  completeWaitable<bool>(uint32_t(m.waitableHandle), true, [&](bool& v) { v = m.answer != 0; });
}
void handle(AurelBridge&, PageIn<0xa0c>& m) {
  completeWaitable<Platform::UnsharedArray<char>>(
      uint32_t(m.waitableHandle), true, [&](Platform::UnsharedArray<char>& v) {
        // Ownership moves here in the same way, but without a test: a null cookie is stored as
        // null.
        v.reset(m.cookie.release(), &Platform::UnsharedArray<char>::deleteArray);
      });
}
void handle(AurelBridge&, PageIn<0xa0f>& m) {
  using Result = AurelBridge::ChooseFilesResult;
  completeWaitable<Result>(uint32_t(m.waitableHandle), true, [&](Result& v) {
    v.result = m.result;
    const int32_t n = m.names.size();  // a negative count stores no names
    v.count = n;
    if (n == 0) {
      // No block is allocated for an empty choice, so the result holds no names while its result
      // code is still set.
      v.names = Platform::SharedArray<WebKit::EngineString>();
      return;
    }
    // Room for the count, any padding up to items, and n strings. For n = 3 that is the offset of
    // items plus three times the size of a string. The memory is raw, so the strings have to be
    // constructed one by one below.
    void* raw = ::operator new(offsetof(EngineStrings, items) + sizeof(WebKit::EngineString) * size_t(n));
    auto* block = static_cast<EngineStrings*>(raw);
    block->count = n;
    for (int32_t i = 0; i < n; ++i) {
      const char16_t* name = m.names.at(i);
      // Makes an empty string in the raw memory first, because the assignment below needs a
      // constructed target.
      Engine::stringFromUtf16_slot()(&block->items[i], nullptr, 0);
      // A temporary string made from the units before the zero. It is destroyed at the end of each
      // pass, once its content has been assigned to the item.
      WebKit::ScopedEngineString made(name, unitsBeforeZero(name));
      Engine::stringAssign_slot()(&block->items[i], made.get());
    }
    // The owner gets the address of the first string and a deleter that knows the count in front
    // of it. An ordinary array delete would be given the wrong address.
    v.names = Platform::SharedArray<WebKit::EngineString>(block->items, &releaseEngineStrings);
  });
}

// ---- lists and files --------------------------------------------------------------

void handle(AurelBridge& bridge, PageIn<0xb01>& m) {
  Player* p = Player::find(m.playerId);
  Runtime::CollectedEntries entries;
  // Nothing is answered when the page is unknown or when it reports that it has no entries to
  // give.
  if (!p || !p->collectEntries(&entries)) return;
  // The values decide the number of rows. A text list that is shorter is filled up with null: with
  // 3 values and 2 first texts, first[2] is null.
  const size_t n = entries.values.size();
  // These arrays only borrow the characters held by entries, so entries must stay unchanged until
  // the message has been sent.
  std::vector<const char16_t*> first(n), second(n), third(n);
  for (size_t i = 0; i < n; ++i) {
    first[i] = i < entries.first.size() ? entries.first[i].c_str() : nullptr;
    second[i] = i < entries.second.size() ? entries.second[i].c_str() : nullptr;
    third[i] = i < entries.third.size() ? entries.third[i].c_str() : nullptr;
  }
  bridge.jvmMessage0xb02(entries.peerPageId, int32_t(n), first.data(), second.data(), third.data(),
                         entries.values.data());
}
void handle(AurelBridge&, PageIn<0xb03>& m) {
  Player* p = Player::find(m.playerId);
  if (!p) return;
  // The page's engine gets one call per value, in the order sent; an empty list makes no call.
  for (int32_t i = 0; i < m.values.size(); ++i) Engine::slot1292_slot()(p->enginePage(), m.values.get()[i]);
}

// ---- geolocation --------------------------------------------------------------------

void handle(AurelBridge& bridge, PageIn<0xc01>& m) {
  // The tracker may have ended before the peer reported its id. In that case no tracker can take
  // the id, and the peer is told to destroy its side, identified by that id alone.
  if (GeoTrackerImpl* t = GeoTrackerImpl::find(m.trackerHandle)) t->setPeerId(m.peerTrackerId);
  else bridge.jvmDestroyGeoTracker(0, m.peerTrackerId);  // the peer drops its tracker
}
void handle(AurelBridge&, PageIn<0xc03>& m) {
  if (GeoTrackerImpl* t = GeoTrackerImpl::find(m.trackerHandle)) t->clearPeerId();
}
void handle(AurelBridge&, PageIn<0xc06>& m) {
  // An answer that comes after its tracker has ended finds nothing and is dropped. The location
  // and permission answers below behave the same way.
  if (GeoTrackerImpl* t = GeoTrackerImpl::find(m.trackerHandle)) t->notifyError(m.text.get());
}
void handle(AurelBridge&, PageIn<0xc07>& m) {
  if (GeoTrackerImpl* t = GeoTrackerImpl::find(m.trackerHandle)) t->notifyLocation(m.a, m.b, m.c, m.d, m.e, m.f);
}
void handle(AurelBridge&, PageIn<0xc09>& m) {
  if (GeoTrackerImpl* t = GeoTrackerImpl::find(m.trackerHandle)) t->notifyPermission(m.answer);
}

// ---- engine texts and page commands ------------------------------------------------

void handle(AurelBridge&, PageIn<0xd01>& m) {
  for (int32_t i = 0; i < m.texts.size(); ++i)
    if (const char* text = m.texts.at(i)) Engine::slot703_slot()(text);
}
void handle(AurelBridge&, PageIn<0xd04>&) {}
void handle(AurelBridge&, PageIn<0xd07>& m) {
  if (Player* p = Player::find(m.playerId)) p->command0xd07(m.value);
}
void handle(AurelBridge&, PageIn<0xd08>& m) {
  if (Player* p = Player::find(m.playerId)) p->command0xd08();
}
void handle(AurelBridge&, PageIn<0xd0d>& m) {
  if (Player* p = Player::find(m.playerId)) p->command0xd0d(m.a, m.b);
}
void handle(AurelBridge&, PageIn<0xd0e>& m) {
  if (Player* p = Player::find(m.playerId)) p->command0xd0e(m.a, m.b);
}
void handle(AurelBridge&, PageIn<0xd0f>& m) {
  if (Player* p = Player::find(m.playerId)) p->command0xd0f(m.value, m.milliseconds);
}

// ---- pending stream reads -----------------------------------------------------------

void handle(AurelBridge& bridge, PageIn<0xe00>& m) {
  // A read that no longer exists is answered with 0xe03 under page id 0, so the sender isn't left
  // waiting for data.
  if (PendingStreamRead* r = PendingStreamRead::find(m.readHandle)) r->step();
  else bridge.jvmMessage0xe03(0, m.readHandle, 1);
}
void handle(AurelBridge& bridge, PageIn<0xe02>& m) {
  PendingStreamRead* r = PendingStreamRead::find(m.readHandle);
  // With a live read, more decides between the next step and its end. Without one, only a sender
  // that wants more gets the 0xe03 answer, since one that is finished expects nothing further.
  if (r && m.more) r->step();
  else if (r) r->destroy();
  else if (m.more) bridge.jvmMessage0xe03(0, m.readHandle, 1);
}
void handle(AurelBridge&, PageIn<0xe04>& m) {
  // Ending a read that is already gone does nothing and sends no answer.
  if (PendingStreamRead* r = PendingStreamRead::find(m.readHandle)) r->destroy();
}

// ---- storage ------------------------------------------------------------------------

void handle(AurelBridge&, PageIn<0x1000>& m) {
  // Both quotas are converted to unsigned, so a negative number would arrive as a very large
  // quota.
  if (Player* p = Player::find(m.playerId)) p->setStorageQuotas(uint64_t(m.totalQuota), uint64_t(m.defaultQuota));
}
void handle(AurelBridge&, PageIn<0x1002>& m) {
  completeWaitable<long long>(uint32_t(m.waitableHandle), true, [&](long long& v) { v = m.value; });
}
void handle(AurelBridge&, PageIn<0x1003>& m) {
  // The helper fills the reply in place. When there is no path to give, the reply keeps its
  // initial state.
  storagePath("RequestLocalStoragePathHandler", m.name, &Runtime::localStoragePath, m.reply.path);
}
void handle(AurelBridge&, PageIn<0x1004>& m) {
  storagePath("RequestAppCachePathHandler", m.name, &Runtime::appCachePath, m.reply.path);
}
void handle(AurelBridge&, PageIn<0x1005>& m) {
  storagePath("RequestDatabasePathHandler", m.name, &Runtime::databasePath, m.reply.path);
}

}  // namespace Aurel::Bridge
