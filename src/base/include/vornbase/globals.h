// The process-wide engine context: default heap, current allocator, hooks,
// the registry of global pointers, and the debug-print helpers.
// Used by the rendering library (its shared engine) and the Text API.
#pragma once

#include <cstdint>

#include "vornbase/alloc.h"
#include "vornbase/cache.h"
#include "vornbase/strings.h"

namespace VornBase {

typedef void (*TAssertHook)(int code, const char* file, int line);
typedef void (*TDebugPrintHook)(const char* text);

// Ids of the registry of global pointers.
inline constexpr uint32_t KGlobalIdContext = 0x1000000;  // the context itself (reserved)
inline constexpr uint32_t KGlobalIdEngine = 0x1000001;   // the rendering library's shared engine
inline constexpr uint32_t KGlobalIdRenderer = 0x1000006;
inline constexpr int32_t KDefaultHeapLimit = 0x3af000;

// One registry entry.
class TGlobalPtr : public Root, public MCachedObject {
 public:
  TGlobalPtr(uint32_t id, void* pointer) : iId(id), iPointer(pointer) {}
  const void* Key() const override { return &iId; }
  int32_t KeySize() const override { return 4; }
  int32_t Cost() const override { return 1; }
  int32_t IsLocked() const override { return 0; }
  int32_t Matches(const void* key) const override;
  uint32_t iId;
  void* iPointer;
};

class TEngineGlobals {
 public:
  // The context, built on first use.
  static TEngineGlobals* Instance();
  // Builds a context in caller storage exactly as Instance does; null
  // storage gives null.
  static TEngineGlobals* CreateAt(void* storage);

  THeap iHeap;
  MAllocator* iAllocator;
  CString iName;
  int32_t iNarrowLength;
  TSharedBuffer* iNarrowName;
  TAssertHook iAssertHook;
  TDebugPrintHook iDebugPrintHook;
  TObjectCache iRegistry;

 private:
  TEngineGlobals();
};

void* GetGlobalPtr(uint32_t id);
int32_t SetGlobalPtr(uint32_t id, void* pointer);
TEngineGlobals* GetGlobals();
void ResetGlobals();
void ShutdownGlobals();
int CheckGlobalsForLeaks();
void SetGlobalName(const char* text);
void SetGlobalNarrowName(const char* text);
const char* GetGlobalNarrowName();
TAssertHook SetAssertHook(TAssertHook hook);
TDebugPrintHook SetDebugPrintHook(TDebugPrintHook hook);
TAssertHook GetAssertHook();
TDebugPrintHook GetDebugPrintHook();

int32_t AlwaysOk();

// Calls slot 0 of the object with the argument when the object is set.
class MSlot0 {
 public:
  virtual void Call(void* argument) = 0;
};
void CallSlot0IfSet(void* argument, MSlot0* object);

// ---- debug printing ----
struct TDebugArg {
  enum TKind : int32_t {
    ENone = 0, EText = 1, EInt = 2, EHex = 3, EPoint = 4, ERect = 5,
  };
  TDebugArg() : iValue(0), iKind(ENone), iRadix(10) {}
  TDebugArg(intptr_t value, int32_t kind, int32_t radix = 10)
      : iValue(value), iKind(kind), iRadix(radix) {}
  static TDebugArg Text(const char* t) { return TDebugArg(intptr_t(t), EText); }
  static TDebugArg Int(int32_t v, int32_t radix = 10) { return TDebugArg(v, EInt, radix); }
  static TDebugArg Hex(int32_t v) { return TDebugArg(v, EHex, 16); }
  static TDebugArg Point(const int32_t* xy) { return TDebugArg(intptr_t(xy), EPoint); }
  static TDebugArg Rect(const void* rect) { return TDebugArg(intptr_t(rect), ERect); }

  // Writes the argument at *cursor, never at or past end.
  void Format(char** cursor, char* end) const;

  intptr_t iValue;
  int32_t iKind;
  int32_t iRadix;
};

// Formats up to twelve arguments back to back (at most 255 characters) and
// passes the text to the debug-print hook when one is set. The finished
// text is also written to `out` (at least 256 bytes) when given.
void DebugPrint(TDebugArg a0 = {}, TDebugArg a1 = {}, TDebugArg a2 = {}, TDebugArg a3 = {},
                TDebugArg a4 = {}, TDebugArg a5 = {}, TDebugArg a6 = {}, TDebugArg a7 = {},
                TDebugArg a8 = {}, TDebugArg a9 = {}, TDebugArg a10 = {}, TDebugArg a11 = {});
// The formatting of DebugPrint into a caller buffer of `size` bytes (the
// text ends with a zero); answers the number of characters written.
int32_t FormatDebugArgs(char* buffer, int32_t size, const TDebugArg* args, int32_t count);

// Bounded writers: each advances *cursor and never writes at or past end.
// FormatInt takes radixes 2..36 (any other radix is taken as 10) and the
// whole int32 range, INT_MIN included.
void FormatInt(int32_t value, char** cursor, char* end, int32_t radix);
void FormatString(const char* text, char** cursor, char* end);

}  // namespace VornBase
