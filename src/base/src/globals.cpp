// The engine context, the registry of global pointers, assertions and the
// debug printer.
#include "vornbase/globals.h"

#include <cstdlib>
#include <cstring>
#include <new>

namespace VornBase {

namespace {
// The context is constructed in place in these bytes, so its own memory does not come from the
// heap it contains.
alignas(TEngineGlobals) unsigned char gStorage[sizeof(TEngineGlobals)];
TEngineGlobals* gInstance = nullptr;
}  // namespace

const char* ErrorText(int32_t code) {
  switch (code) {
#define VORNBASE_ERROR_CASE(name, value, text) \
  case value:                                 \
    return text;
    VORNBASE_ERROR_LIST(VORNBASE_ERROR_CASE)
#undef VORNBASE_ERROR_CASE
    default:
      return "unknown error";
  }
}

void AssertFailed(int code, const char* file, int line) {
  // Reads gInstance directly instead of calling Instance(), so a failed assertion does not
  // construct the context. A hook that returns does not cancel the failure, because abort()
  // follows.
  TAssertHook hook = gInstance ? gInstance->iAssertHook : nullptr;
  if (hook) hook(code, file, line);
  std::abort();
}

TEngineGlobals::TEngineGlobals()
    : iHeap(KDefaultHeapLimit),
      iAllocator(&iHeap),
      iNarrowLength(0),
      iNarrowName(nullptr),
      iAssertHook(nullptr),
      iDebugPrintHook(nullptr) {
  iRegistry.Init(0x7fffffff, 0, true);
}

TEngineGlobals* TEngineGlobals::CreateAt(void* storage) {
  if (storage == nullptr) return nullptr;
  return new (storage) TEngineGlobals();
}

TEngineGlobals* TEngineGlobals::Instance() {
  // ResetGlobals empties the context but leaves gInstance set, so later calls keep answering the
  // same object and pointers to it stay valid.
  if (gInstance == nullptr) gInstance = CreateAt(gStorage);
  return gInstance;
}

// The key is the address of a 32-bit id, as the Find(&id) calls below pass it, and its four bytes
// are compared as they lie in memory.
int32_t TGlobalPtr::Matches(const void* key) const { return std::memcmp(key, &iId, 4) == 0 ? 1 : 0; }

void* GetGlobalPtr(uint32_t id) {
  TEngineGlobals* g = TEngineGlobals::Instance();
  // The context answers for its own id before the registry is searched. SetGlobalPtr refuses that
  // id, so no entry can shadow it.
  if (id == KGlobalIdContext) return g;
  MCachedObject* e = g->iRegistry.Find(&id);
  // Null means either that the id is unknown or that null was stored under it.
  return e ? static_cast<TGlobalPtr*>(e)->iPointer : nullptr;
}

int32_t SetGlobalPtr(uint32_t id, void* pointer) {
  if (id == KGlobalIdContext) return KErrArgument;
  TEngineGlobals* g = TEngineGlobals::Instance();
  // An id that is already registered is overwritten in place, so it keeps a single entry. Storing
  // null keeps the entry too.
  if (MCachedObject* e = g->iRegistry.Find(&id)) {
    static_cast<TGlobalPtr*>(e)->iPointer = pointer;
    return 0;
  }
  TGlobalPtr* entry = new TGlobalPtr(id, pointer);
  if (entry == nullptr) return KErrNoMemory;
  // Until Insert succeeds the entry still belongs to this function, so a failure has to delete it
  // here.
  if (g->iRegistry.Insert(entry) != 0) {
    delete entry;
    return KErrNoMemory;
  }
  return 0;
}

TEngineGlobals* GetGlobals() { return static_cast<TEngineGlobals*>(GetGlobalPtr(KGlobalIdContext)); }

// Empties the context without destroying it: the registry and both names go, while the allocator
// and the two hooks stay. It does nothing if the context was never built.
void ResetGlobals() {
  TEngineGlobals* g = gInstance;
  if (g == nullptr) return;
  g->iRegistry.Clear();
  g->iName.Replace(0, g->iName.iLength, nullptr, 0, 2);
  g->iNarrowLength = 0;
  TSharedBuffer::Release(g->iNarrowName);
  // Cleared after the release so that GetGlobalNarrowName answers null and not a pointer to the
  // released buffer.
  g->iNarrowName = nullptr;
}

void ShutdownGlobals() { ResetGlobals(); }

int CheckGlobalsForLeaks() {
  TEngineGlobals* g = TEngineGlobals::Instance();
  MAllocator* a = g->iAllocator;
  if (a == nullptr) return 1;
  // The context passes its own address and size along with the request. With no allocator set the
  // answer is 1.
  return a->CheckLeaks(g, sizeof(TEngineGlobals));
}

void SetGlobalName(const char* text) {
  TEngineGlobals* g = TEngineGlobals::Instance();
  // Replaces the whole name. Null counts as length 0 and so clears it.
  g->iName.Replace(0, g->iName.iLength, text, text ? int32_t(std::strlen(text)) : 0, 1);
}

void SetGlobalNarrowName(const char* text) {
  // Null leaves the narrow name as it was, whereas SetGlobalName clears its name on null.
  if (text == nullptr) return;
  TEngineGlobals* g = TEngineGlobals::Instance();
  // The extra one takes the terminating zero along, so "abc" is passed as 4 bytes and
  // GetGlobalNarrowName can hand out iData as a C string.
  TSharedBuffer::Replace(&g->iNarrowName, &g->iNarrowLength, 0, g->iNarrowLength, text,
                         int32_t(std::strlen(text)) + 1, 1, 1);
}

const char* GetGlobalNarrowName() {
  TEngineGlobals* g = TEngineGlobals::Instance();
  // This points into the shared buffer and is no copy; setting the name again or ResetGlobals can
  // end its life.
  return g->iNarrowName ? reinterpret_cast<const char*>(g->iNarrowName->iData) : nullptr;
}

TAssertHook SetAssertHook(TAssertHook hook) {
  TEngineGlobals* g = TEngineGlobals::Instance();
  // The old hook is returned so that a caller can put it back later.
  TAssertHook previous = g->iAssertHook;
  g->iAssertHook = hook;
  return previous;
}

TDebugPrintHook SetDebugPrintHook(TDebugPrintHook hook) {
  TEngineGlobals* g = TEngineGlobals::Instance();
  TDebugPrintHook previous = g->iDebugPrintHook;
  g->iDebugPrintHook = hook;
  return previous;
}

TAssertHook GetAssertHook() { return TEngineGlobals::Instance()->iAssertHook; }
TDebugPrintHook GetDebugPrintHook() { return TEngineGlobals::Instance()->iDebugPrintHook; }

int32_t AlwaysOk() { return 0; }

void CallSlot0IfSet(void* argument, MSlot0* object) {
  if (object != nullptr) object->Call(argument);
}

// ---- formatting ----

void FormatString(const char* text, char** cursor, char* end) {
  // Text that does not fit is cut at end and the cursor stops there, so calls can be chained
  // without checks between them.
  if (text == nullptr) return;
  char* c = *cursor;
  while (*text != 0 && c < end) *c++ = *text++;
  *cursor = c;
}

void FormatInt(int32_t value, char** cursor, char* end, int32_t radix) {
  // Ten digits and 26 letters give 36 symbols, which sets the upper bound; radix 0 would divide by
  // zero.
  if (radix < 2 || radix > 36) radix = 10;
  char* c = *cursor;
  if (value < 0) {
    if (c >= end) return;
    *c++ = '-';
  }
  // The magnitude as unsigned: INT_MIN has no positive int32 counterpart.
  uint32_t m = value < 0 ? 0u - uint32_t(value) : uint32_t(value);
  // Marks the place after the sign, so the reversal below leaves the minus in front.
  char* const first = c;
  // The body runs before the test, so zero still prints one digit.
  do {
    if (c >= end) break;
    const uint32_t digit = m % uint32_t(radix);
    *c++ = char(digit < 10 ? '0' + digit : 'A' + digit - 10);
    m /= uint32_t(radix);
  } while (m != 0);
  // Digits were written lowest first: 26 in radix 16 gives "A1", turned here into "1A".
  for (char *l = first, *r = c - 1; l < r; ++l, --r) {
    const char t = *l;
    *l = *r;
    *r = t;
  }
  *cursor = c;
}

void TDebugArg::Format(char** cursor, char* end) const {
  // iKind decides whether iValue is a number or an address. For text, points and rectangles the
  // memory it points to must still be valid during this call.
  switch (iKind) {
    case EText:
      FormatString(reinterpret_cast<const char*>(iValue), cursor, end);
      break;
    case EInt:
      FormatInt(int32_t(iValue), cursor, end, iRadix);
      break;
    case EHex:
      FormatInt(int32_t(iValue), cursor, end, 16);
      break;
    case EPoint: {
      const int32_t* p = reinterpret_cast<const int32_t*>(iValue);
      if (p == nullptr) break;
      FormatString("x=", cursor, end);
      FormatInt(p[0], cursor, end, 10);
      FormatString(" y=", cursor, end);
      FormatInt(p[1], cursor, end, 10);
      break;
    }
    case ERect: {
      // A TRect: leading word, left, top, right, bottom.
      const int32_t* r = reinterpret_cast<const int32_t*>(iValue);
      if (r == nullptr) break;
      // Printed as left, right, top, bottom, which is why the indices run 1, 3, 2, 4.
      FormatString("l=", cursor, end);
      FormatInt(r[1], cursor, end, 10);
      FormatString(" r=", cursor, end);
      FormatInt(r[3], cursor, end, 10);
      FormatString(" t=", cursor, end);
      FormatInt(r[2], cursor, end, 10);
      FormatString(" b=", cursor, end);
      FormatInt(r[4], cursor, end, 10);
      break;
    }
    default:
      break;
  }
}

int32_t FormatDebugArgs(char* buffer, int32_t size, const TDebugArg* args, int32_t count) {
  if (buffer == nullptr || size <= 0) return 0;
  char* cursor = buffer;
  // One byte is held back for the closing zero. With size 1, end equals buffer and the result is
  // an empty string.
  char* end = buffer + size - 1;
  for (int32_t i = 0; i < count; ++i) args[i].Format(&cursor, end);
  *cursor = 0;
  return int32_t(cursor - buffer);
}

void DebugPrint(TDebugArg a0, TDebugArg a1, TDebugArg a2, TDebugArg a3, TDebugArg a4,
                TDebugArg a5, TDebugArg a6, TDebugArg a7, TDebugArg a8, TDebugArg a9,
                TDebugArg a10, TDebugArg a11) {
  const TDebugArg args[12] = {a0, a1, a2, a3, a4, a5, a6, a7, a8, a9, a10, a11};
  // At most 255 characters reach the hook; the rest is cut.
  char text[256];
  FormatDebugArgs(text, sizeof text, args, 12);
  TDebugPrintHook hook = TEngineGlobals::Instance()->iDebugPrintHook;
  // The text lives on this stack frame, so a hook that wants to keep it must copy it.
  if (hook) hook(text);
}

}  // namespace VornBase
