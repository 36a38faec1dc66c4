// The player's targets as the page bridge's tests see them: every call a
// handler makes on a Player, the storage, activation, device, back-off and
// pending-read targets is recorded as one line ("<player id>.<operation>
// <arguments>"), and what the targets answer is set here.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "webkit/EngineSlots.h"
#include "webkit/Player.h"

namespace recording {

// The lines recorded since the last take.
std::vector<std::string> take();
void record(const std::string& line);

struct Answers {
  bool createFails = false;
  int32_t keyboard = 0;
  int32_t touch = 0;
  int32_t command0x90d = 0;
  int32_t command0x928 = 0;
  int32_t find = 0;
  int32_t version1 = 0, version2 = 0;
  Aurel::Bridge::BridgeRect pageRectangle{1, 2, 3, 4};
  std::vector<std::pair<int32_t, std::u16string>> list0x92c;
  bool entries = false;
  Aurel::Runtime::CollectedEntries collected;
  int32_t readHandle = 0;
  const char* readText1 = nullptr;
  const char* readText2 = nullptr;
  std::string storageRoot;
  // Run inside a target (a target that waits, disposes, ...).
  std::function<int32_t()> onKeyboard;
  std::function<void()> onLoad;
};
Answers& answers();

// The engine page a new Player gets (the tests hand out bare pages).
void setPageFactory(Aurel::WebKit::EnginePage* (*make)(), void (*destroy)(Aurel::WebKit::EnginePage*));
// Destroys every Player; clears the answers, the log and the reads.
void reset();

// Pending reads the handlers find.
void addPendingRead(int32_t handle);
bool pendingReadAlive(int32_t handle);

}  // namespace recording
