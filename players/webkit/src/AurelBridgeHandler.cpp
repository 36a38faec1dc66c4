// The page bridge's handlers of page commands and input (0x102 to 0x710):
// page creation and disposal, loads, settings, version, display and focus,
// device information, stored data, online state, storage media, pointer,
// key and touch input, and the JavaScript debugger's commands. A command
// for a player id that no Player has does nothing but free what was read,
// unless its row answers.
#include <vector>

#include "BridgeRecords.h"
#include "HandlerSupport.h"
#include "platform/File.h"
#include "platform/Log.h"
#include "platform/Settings.h"
#include "webkit/DeviceInfo.h"
#include "webkit/Engine.h"
#include "webkit/EngineString.h"
#include "webkit/Player.h"
#include "webkit/WaitableObject.h"
#include "webkit/WebStorage.h"

namespace Aurel::Bridge {
namespace {

using Runtime::Player;
using WebKit::EnginePage;
using WebKit::EngineSettings;
namespace Engine = WebKit::Engine;

// The process-wide Escape latch of 0x405: set at start, so no 0x93f goes
// out before the first Escape of type 0.
bool g_escapeLatch = true;

// ---- settings (0x206) ---------------------------------------------------------------

enum class SettingTarget : uint8_t { engine, secondObject, ignored, maxAllowances, feedFiltering };

// One row per setting key: the value type it expects and where it goes.
struct SettingRow {
  // A key of 0 can't be used for a row, because the read loop of 0x206 takes it as the end of the
  // list. Keys must also stay unique, since the lookup stops at the first match.
  int32_t key;
  // Must equal the type byte sent with the key, or the value is read but not applied. It also
  // picks which of the four function pointers below is called.
  uint8_t type;  // 1 byte, 2 i32, 3 double, 4 8-bit text
  SettingTarget target;
  // Each of these four points to a slot accessor that returns the engine function, so a call needs
  // two pairs of parentheses: row.byte() fetches the function and (settings, value) runs it. A row
  // sets at most the one that fits its type.
  void (*(*byte)())(EngineSettings*, uint8_t) = nullptr;
  void (*(*integer)())(EngineSettings*, int32_t) = nullptr;
  void (*(*real)())(EngineSettings*, double) = nullptr;
  void (*(*text)())(EngineSettings*, const char*) = nullptr;
};
constexpr SettingTarget kEngine = SettingTarget::engine;
// The pointers are filled by position, so a text row needs three nullptr before its accessor. A
// row that goes to the engine or to the second object must set the pointer of its type, because
// applySetting calls it without a null test. Rows 16, 103 and 200 set none, as their targets
// return before that call.
constexpr SettingRow kSettings[] = {
    {1, 1, kEngine, &Engine::setting700_slot},
    {2, 1, kEngine, &Engine::setting682_slot},
    {3, 2, kEngine, nullptr, &Engine::setting692_slot},
    {4, 2, kEngine, nullptr, &Engine::setting674_slot},
    {5, 2, kEngine, nullptr, &Engine::setting676_slot},
    {6, 4, kEngine, nullptr, nullptr, nullptr, &Engine::setting677_slot},
    {7, 4, kEngine, nullptr, nullptr, nullptr, &Engine::setting675_slot},
    {8, 4, kEngine, nullptr, nullptr, nullptr, &Engine::setting690_slot},
    {9, 4, kEngine, nullptr, nullptr, nullptr, &Engine::setting688_slot},
    {10, 4, kEngine, nullptr, nullptr, nullptr, &Engine::setting678_slot},
    {11, 1, kEngine, &Engine::setting679_slot},
    {12, 1, kEngine, &Engine::setting684_slot},
    {13, 1, kEngine, &Engine::setting706_slot},
    {14, 1, kEngine, &Engine::setting671_slot},
    {15, 1, kEngine, &Engine::setting685_slot},
    {16, 1, SettingTarget::ignored},
    {17, 4, kEngine, nullptr, nullptr, nullptr, &Engine::setting698_slot},
    {18, 1, kEngine, &Engine::setting689_slot},
    {19, 1, kEngine, &Engine::setting707_slot},
    {20, 1, kEngine, &Engine::setting663_slot},
    {21, 4, kEngine, nullptr, nullptr, nullptr, &Engine::setting694_slot},
    {22, 1, kEngine, &Engine::setting701_slot},
    {23, 2, kEngine, nullptr, &Engine::setting702_slot},
    {24, 2, kEngine, nullptr, &Engine::setting672_slot},
    {25, 1, kEngine, &Engine::setting699_slot},
    {26, 1, SettingTarget::secondObject, &Engine::setting693_slot},
    {27, 1, kEngine, &Engine::setting696_slot},
    {28, 2, kEngine, nullptr, &Engine::setting668_slot},
    {29, 1, kEngine, &Engine::setting705_slot},
    {30, 1, kEngine, &Engine::setting673_slot},
    {31, 1, kEngine, &Engine::setting697_slot},
    {32, 1, kEngine, &Engine::setting691_slot},
    {34, 1, kEngine, &Engine::setting704_slot},
    {35, 2, kEngine, nullptr, &Engine::setting687_slot},
    {100, 2, kEngine, nullptr, &Engine::setting669_slot},
    {101, 3, kEngine, nullptr, nullptr, &Engine::setting666_slot},
    {102, 1, kEngine, &Engine::setting667_slot},
    {103, 2, SettingTarget::maxAllowances},
    {200, 1, SettingTarget::feedFiltering},
};

// Returns null for a key without a row, such as 33, which lies in a gap between 32 and 34. The
// caller logs that case and goes on with the next setting.
const SettingRow* settingRow(int32_t key) {
  for (const SettingRow& r : kSettings)
    if (r.key == key) return &r;
  return nullptr;
}

// Only the member that fits the type byte read is filled; the others keep their defaults. The
// reading loop makes a new one for each setting, so no value carries over from the one before.
struct SettingValue {
  uint8_t byte = 0;
  int32_t integer = 0;
  double real = 0.0;
  Str8 text;
};

// Works in two steps: the first switch settles where the value goes and returns for targets
// outside the engine, and the second calls the setter of the row's type. The caller must have
// checked that the row's type is the type read, or a default value would be applied.
void applySetting(const SettingRow& row, EngineSettings* settings, EngineSettings* second, const SettingValue& v) {
  switch (row.target) {
    case SettingTarget::ignored: return;
    // This and the feed filtering value go to the platform's settings and not to the page's
    // settings object, yet 0x206 reaches them only if the page was found and has settings.
    case SettingTarget::maxAllowances: Platform::settings().maxAllowances = v.integer; return;
    case SettingTarget::feedFiltering: Platform::settings().feedFiltering = v.byte; return;
    // Only the object is swapped here; the break leads on to the type switch, so the setter is
    // chosen just as for an engine row.
    case SettingTarget::secondObject: settings = second; break;
    case SettingTarget::engine: break;
  }
  switch (row.type) {
    case 1: row.byte()(settings, v.byte); break;
    case 2: row.integer()(settings, v.integer); break;
    case 3: row.real()(settings, v.real); break;
    case 4: row.text()(settings, v.text.get()); break;
  }
}

// ---- stored data (0x302) -----------------------------------------------------------

// The pages whose settings group holds the storage of `name` lose it.
void clearPagesLocalStorage(const ndk::rt::String& name) {
  // The handles first: an engine call may run the loop and remove Players.
  std::vector<uint32_t> handles;
  Player::Registry::instance().forEach([&](uint32_t h, Player*) { handles.push_back(h); });
  for (uint32_t h : handles) {
    // Each handle is looked up again right before use, so a Player removed during an earlier pass
    // is skipped and no stale pointer is followed.
    Player* p = Player::find(int32_t(h));
    if (!p || !p->enginePage()) continue;
    EngineSettings* settings = Engine::pageSettings_slot()(p->enginePage());
    if (!settings) continue;  // a page without settings has no group to ask
    WebKit::ScopedEngineString group;
    Engine::settingsGroup_slot()(group.get(), settings);
    // Only pages whose group holds this storage are cleared; pages working with other storage
    // names keep their data.
    if (Engine::groupHoldsStorage_slot()(group.get(), name.c_str(), int32_t(name.size())))
      Engine::clearPageLocalStorage_slot()(p->enginePage());
  }
}

}  // namespace

// ---- page creation and disposal ---------------------------------------------------

void handle(AurelBridge&, PageIn<0x102>&) {
  // The worker's filter takes every 0x102; one reaching the main thread
  // means the filter is missing.
  Platform::crash("players/webkit/src/AurelBridgeHandler", 124, "utilAsyncGetEncryptionInfoReturnHandler");
}

// The reply is filled only when a Player was created. Otherwise its fields keep the values they
// had on entry.
void handle(AurelBridge&, PageIn<0x200>& m) {
  EnterExit log("playerCmdCreateHandler");
  // The same escaping is applied in 0x302, so a later request to clear data under this name
  // arrives at the same escaped text.
  const ndk::rt::String name = Runtime::escapeStorageName(m.name.get(), m.name.size());
  if (Player* p = Player::create(m.peerPageId, name.c_str(), m.width, m.height)) {
    m.reply.playerId = int32_t(p->playerId());
    m.reply.canvasOffset = p->canvasHeaderOffset();
    m.reply.semaphoreName = copyText(Player::canvasSemaphoreName());
  }
}

void handle(AurelBridge& bridge, PageIn<0x201>& m) {
  EnterExit log("playerCmdDisposeHandler");
  // The Player is disposed of before its waits are ended. The two calls after it work on the id
  // alone and never touch the Player pointer.
  if (Player* p = Player::find(m.playerId)) p->dispose();
  // Waits owned by the page end with failure, whether or not it was found.
  bridge.markOwnerDisposed(uint32_t(m.playerId));
  Runtime::WaitableObjectBase::abandonOwner(uint32_t(m.playerId));
}

void handle(AurelBridge&, PageIn<0x202>& m) {
  EnterExit log("playerCmdLoadHandler");
  if (Player* p = Player::find(m.playerId)) p->load(m.url.get(), m.text.get(), m.flag);
}

void handle(AurelBridge&, PageIn<0x203>& m) {
  EnterExit log("playerCmdLoadExtendedHandler");
  if (Player* p = Player::find(m.playerId))
    p->loadExtended(m.a.get(), m.b.get(), m.c.get(), m.value, m.data.get(), m.data.count, m.list.get(),
                    m.list.count(), 0);
}

// Uses the same loadExtended call as 0x203, with three fixed arguments: no second text, a value of
// 0, and a last argument of 1 where 0x203 passes 0.
void handle(AurelBridge&, PageIn<0x204>& m) {
  EnterExit log("playerCmdLoadForBFHandler");
  if (Player* p = Player::find(m.playerId))
    p->loadExtended(m.a.get(), nullptr, m.b.get(), 0, m.data.get(), m.data.count, m.list.get(), m.list.count(), 1);
}

void handle(AurelBridge&, PageIn<0x205>& m) {
  EnterExit log("playerCmdStopLoadingHandler");
  if (Player* p = Player::find(m.playerId)) p->stopLoading();
}

// The settings follow the message as a list of key, type byte and value, ended by key 0. Each one
// is applied as soon as it is read, so a list broken off midway leaves the earlier settings in
// force.
void handle(AurelBridge&, PageIn<0x206>& m, halvern::bridge::DataListReader& reader) {
  EnterExit log("playerCmdUpdateSettingsHandler");
  // An id of 0 counts as no page and isn't looked up at all.
  Player* p = m.playerId ? Player::find(m.playerId) : nullptr;
  EngineSettings* settings = p ? Engine::pageSettings_slot()(p->enginePage()) : nullptr;
  if (!settings) {
    // No page, or a page without settings: nothing is applied.
    log.cancel();
    return;
  }
  EngineSettings* second = nullptr;
  {
    // The inner block ends the life of the group string as soon as the second settings object has
    // been fetched. That object belongs to the page's group and is used by the rows whose target
    // is secondObject, at present key 26.
    WebKit::ScopedEngineString group;
    Engine::settingsGroup_slot()(group.get(), settings);
    second = Engine::groupSettings_slot()(group.get());
  }
  for (;;) {
    const int32_t key = reader.readInt32();
    if (key == 0) return;
    // The type travels with the key so that the value can be read even when the key is unknown.
    // That keeps the reader in step with the list.
    const uint8_t type = reader.readInt8();
    SettingValue v;
    // Scratch space for the logged form of a text value; the engine is given the text itself, not
    // this buffer.
    char shown[80];
    switch (type) {
      case 1:
        v.byte = reader.readInt8();
        Platform::log(2, "Setting Key: %d Type: %d Value: %d", int(key), int(type), int(v.byte));
        break;
      case 2:
        v.integer = reader.readInt32();
        Platform::log(2, "Setting Key: %d Type: %d Value: %d", int(key), int(type), int(v.integer));
        break;
      case 3:
        v.real = reader.readDouble();
        Platform::log(2, "Setting Key: %d Type: %d Value: %f", int(key), int(type), v.real);
        break;
      case 4:
        // v takes over the array from the reader and frees it at the end of this pass, after the
        // setter has been called with it.
        v.text.chars.reset(reader.readString<char>(&v.text.length));
        Platform::log(2, "Setting Key: %d Type: %d Value: %s", int(key), int(type),
                      forLog(v.text.get(), shown, sizeof shown));
        break;
      default:
        // Without a known type the length of the value is unknown too, so the next key can't be
        // found and the rest of the list is given up.
        Platform::log(0, "FATAL ERROR: unrecognized Setting Type: %d for Key: %d", int(type), int(key));
        log.cancel();
        return;
    }
    // The lookup comes after the value has been read, so both refusals below can simply go on. Key
    // 33 with type 1, for example, has its one byte consumed and logged, and the next read starts
    // at the following key.
    const SettingRow* row = settingRow(key);
    if (!row) {
      Platform::log(1, "Unrecognized Setting: %d", int(key));
    } else if (row->type != type) {
      // Key 3 expects type 2, so if it came with type 1 its byte would be read and dropped here
      // instead of being passed to the integer setter.
      Platform::log(1, "unexpected setting type for: %d", int(key));
    } else {
      applySetting(*row, settings, second, v);
    }
  }
}

void handle(AurelBridge& bridge, PageIn<0x209>& m) {
  EnterExit log("playerCmdGetVersionHandler");
  int32_t first = 0, second = 0;
  Player* p = Player::find(m.playerId);
  if (p) p->engineVersion(&first, &second);
  // The answer goes out even for an unknown player id, then with page id 0 and both version
  // numbers 0.
  bridge.jvmMessage0x20a(p ? p->peerPageId() : 0, first, second);
}

void handle(AurelBridge&, PageIn<0x20d>& m) {
  EnterExit log("playerCmdOnDisplayHandler");
  if (Player* p = Player::find(m.playerId)) p->onDisplay();
}

void handle(AurelBridge&, PageIn<0x20e>& m) {
  EnterExit log("playerCmdOnUndisplayHandler");
  if (Player* p = Player::find(m.playerId)) p->onUndisplay();
}

void handle(AurelBridge&, PageIn<0x20f>&) { EnterExit log("playerCmdOnFocusHandler"); }
void handle(AurelBridge&, PageIn<0x210>&) { EnterExit log("playerCmdOnUnfocusHandler"); }

// Reads pairs of name and value that apply to the process and not to one page, so no Player is
// looked up.
void handle(AurelBridge&, PageIn<0x211>&, halvern::bridge::DataListReader& reader) {
  EnterExit log("playerCmdUpdateDeviceInfoHandler");
  for (;;) {
    Str16 name;
    name.chars.reset(reader.readWideString(&name.length));
    // An empty name ends the list and no value is read after it.
    if (name.size() == 0) return;
    Str16 value;
    value.chars.reset(reader.readWideString(&value.length));
    // A null value is stored as empty text, so update is handed a valid pointer in either case.
    Runtime::DeviceInfo::update(name.get(), name.length, value.isNull() ? u"" : value.get(), value.size());
  }
}

// ---- stored data, online state, storage media ------------------------------------------

void handle(AurelBridge&, PageIn<0x302>& m) {
  // An empty root means there is no storage folder. The engine is still told to clear its data,
  // but no files are removed.
  const ndk::rt::String root = Runtime::webStorageRoot();
  const ndk::rt::String name = Runtime::escapeStorageName(m.storageName.get(), m.storageName.size());
  // The flag bits are independent and may be combined: 0x0c, which is 0x08 plus 0x04, clears both
  // local storage and the application cache for the name. Within this step the open pages are
  // cleared first, then the engine's data, and the folder last.
  if (m.flags & 0x08) {
    clearPagesLocalStorage(name);
    WebKit::ScopedEngineString s(name.c_str());
    Engine::clearLocalStorage_slot()(s.get());
    if (!root.empty()) Platform::File::removeTree(Runtime::localStoragePath(root, name).c_str());
  }
  // The steps for bits 0x01 and 0x02 take no name, so they aren't limited to the storage the
  // message names.
  if (m.flags & 0x01) Engine::slot712_slot()();
  if (m.flags & 0x02) Engine::slot714_slot()();
  // Works like the local storage step but without the walk over the open pages.
  if (m.flags & 0x04) {
    WebKit::ScopedEngineString s(name.c_str());
    Engine::clearApplicationCache_slot()(s.get());
    if (!root.empty()) Platform::File::removeTree(Runtime::appCachePath(root, name).c_str());
  }
  // Only the engine is called for this bit; no folder is removed here.
  if (m.flags & 0x10) {
    WebKit::ScopedEngineString s(name.c_str());
    Engine::slot711_slot()(s.get());
  }
}

// Passes a list of wide strings to the page's engine one by one. For an unknown player id the list
// isn't read.
void handle(AurelBridge&, PageIn<0x304>& m, halvern::bridge::DataListReader& reader) {
  Player* p = Player::find(m.playerId);
  if (!p) return;
  for (;;) {
    Str16 item;
    item.chars.reset(reader.readWideString(&item.length));
    // Only a null string ends this list. An empty one is passed on to the engine, unlike the
    // device information list, which stops at an empty name.
    if (item.isNull()) return;
    Engine::slot745_slot()(p->enginePage(), item.get(), item.length);
  }
}

void handle(AurelBridge&, PageIn<0x307>& m) {
  Platform::log(2, "enter browserCmdSetOnlineStatusHandler %d", int(m.online));
  Engine::setOnline_slot()(m.online);
  Platform::log(2, "exit browserCmdSetOnlineStatusHandler");
}

void handle(AurelBridge&, PageIn<0x309>& m) {
  // The text is copied up to its first zero unit into the waiting result. A null text is replaced
  // by an empty literal, because assign needs a valid pointer.
  Runtime::completeWaitable<std::u16string>(uint32_t(m.waitableHandle), true, [&](std::u16string& v) {
    v.assign(m.text.get() ? m.text.get() : u"", size_t(unitsBeforeZero(m.text.get())));
  });
}

void handle(AurelBridge&, PageIn<0x30d>& m) { Runtime::storageMediumChanged(m.medium, m.state); }

// ---- pointer, key and touch input --------------------------------------------------------

void handle(AurelBridge& bridge, PageIn<0x400>& m) {
  // A run of queued moves: only the last one reaches the page.
  if (AurelBridge::isMouseMoveCode(bridge.peekPendingType())) return;
  if (Player* p = Player::find(m.playerId)) p->onMouseMove(m.x, m.y, m.a, m.b);
}

void handle(AurelBridge&, PageIn<0x401>& m) {
  if (Player* p = Player::find(m.playerId)) p->onMousePressed(m.x, m.y, m.a, m.b);
}

void handle(AurelBridge&, PageIn<0x402>& m) {
  if (Player* p = Player::find(m.playerId)) p->onMouseReleased(m.x, m.y, m.a, m.b);
}

void handle(AurelBridge&, PageIn<0x403>& m) {
  if (Player* p = Player::find(m.playerId)) p->onNavigationMoveEvent(char16_t(m.character), m.shift != 0, m.alt != 0);
}

void handle(AurelBridge&, PageIn<0x404>& m) {
  Player* p = Player::find(m.playerId);
  // The answer is 0 for an unknown player id, so the sender sees such a key as not handled.
  m.reply.handled = p ? uint8_t(p->onKeyboardEvent(m.eventType, char16_t(m.character), m.flag != 0)) : 0;
}

// Like 0x404 but without a reply. Instead, an Escape that the page leaves unhandled is reported
// with 0x93f, once for each type 0 followed by a type 1.
void handle(AurelBridge& bridge, PageIn<0x405>& m) {
  Player* p = Player::find(m.playerId);
  if (!p) return;
  const int32_t peerPageId = p->peerPageId();  // the key event may end the Player
  const int32_t handled = p->onKeyboardEvent(m.eventType, char16_t(m.character), m.flag != 0);
  // 27 is the character code of Escape. A key the page handled leaves the latch as it was.
  if (m.character != 27 || handled) return;
  if (m.eventType == 0) {
    // Opens the latch for the next event of type 1. In the sequence 0, 1, 1 of unhandled Escapes,
    // the first 1 sends 0x93f and closes the latch again, and the second 1 sends nothing.
    g_escapeLatch = false;
  } else if (m.eventType == 1 && !g_escapeLatch) {
    bridge.jvmMessage0x93f(peerPageId);
    g_escapeLatch = true;
  }
}

void handle(AurelBridge&, PageIn<0x406>& m) {
  Player* p = Player::find(m.playerId);
  // Both touch points travel in one call, and the page's answer is returned to the sender, with 0
  // standing in when there is no Player.
  m.reply.handled = p ? uint8_t(p->onTouchEvent(m.type1, m.x1, m.y1, m.positionX, m.positionY, m.type2, m.x2,
                                                m.y2, m.extra1, m.extra2))
                      : 0;
}

void handle(AurelBridge&, PageIn<0x407>& m) {
  if (Player* p = Player::find(m.playerId)) p->onTouchCancel();
}

void handle(AurelBridge&, PageIn<0x408>& m) {
  if (Player* p = Player::find(m.playerId)) p->onMouseAborted();
}

void handle(AurelBridge&, PageIn<0x409>& m) {
  if (Player* p = Player::find(m.playerId)) p->onInputLocaleChanged(m.locale);
}

void handle(AurelBridge&, PageIn<0x40a>& m) {
  if (Player* p = Player::find(m.playerId)) p->onTouchCancelAndClearFocusedNode();
}

void handle(AurelBridge&, PageIn<0x600>& m) {
  if (Player* p = Player::find(m.playerId)) p->useFixedLayout();
}

// ---- the JavaScript debugger --------------------------------------------------------------

void handle(AurelBridge&, PageIn<0x700>& m) {
  if (Player* p = Player::find(m.playerId)) p->attachDebugger();
}
void handle(AurelBridge&, PageIn<0x701>& m) {
  if (Player* p = Player::find(m.playerId)) p->detachDebugger();
}
void handle(AurelBridge&, PageIn<0x702>& m) {
  if (Player* p = Player::find(m.playerId)) p->setFilteringOff(m.value);
}
void handle(AurelBridge&, PageIn<0x703>& m) {
  if (Player* p = Player::find(m.playerId)) p->debuggerCommand0x703(m.value);
}
void handle(AurelBridge&, PageIn<0x704>& m) {
  // The text is only lent to the Player for the call; the message keeps ownership. The same holds
  // for 0x705 and 0x710.
  if (Player* p = Player::find(m.playerId)) p->debuggerCommand0x704(m.text.get(), m.value);
}
void handle(AurelBridge&, PageIn<0x705>& m) {
  if (Player* p = Player::find(m.playerId)) p->debuggerCommand0x705(m.text.get(), m.value);
}
void handle(AurelBridge&, PageIn<0x706>& m) {
  if (Player* p = Player::find(m.playerId)) p->debuggerCommand0x706();
}
void handle(AurelBridge&, PageIn<0x707>& m) {
  if (Player* p = Player::find(m.playerId)) p->debuggerCommand0x707();
}
void handle(AurelBridge&, PageIn<0x708>& m) {
  if (Player* p = Player::find(m.playerId)) p->debuggerCommand0x708();
}
void handle(AurelBridge&, PageIn<0x709>& m) {
  if (Player* p = Player::find(m.playerId)) p->debuggerCommand0x709();
}
void handle(AurelBridge&, PageIn<0x70a>& m) {
  if (Player* p = Player::find(m.playerId)) p->debuggerCommand0x70a();
}
void handle(AurelBridge&, PageIn<0x70b>& m) {
  if (Player* p = Player::find(m.playerId)) p->sendResourceList();
}
void handle(AurelBridge&, PageIn<0x70d>&) {}
void handle(AurelBridge&, PageIn<0x70f>&) {}
void handle(AurelBridge&, PageIn<0x710>& m) {
  if (Player* p = Player::find(m.playerId)) p->replaceResourceBody(m.id, m.text.get());
}

}  // namespace Aurel::Bridge
