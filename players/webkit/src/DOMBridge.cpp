// The DOM bridge's core: its dispatch, the object tables and their wire
// form, the refinement of dynamic types, wrappers, the release message
// 0x8001, DOM strings and the exception flag.
#include "webkit/DOMBridge.h"

#include <new>
#include <set>

#include "DomCalls.h"
#include "DomTrace.h"
#include "platform/Log.h"
#include "webkit/ScriptBridge.h"

namespace Aurel::Bridge {
namespace {

namespace hb = halvern::bridge;
using namespace DomCalls;
using Dom::Type;

constexpr const char* kSource = "players/webkit/src/DOMBridge";
constexpr const char* kXhtmlNamespace = "http://www.w3.org/1999/xhtml";

DOMBridge* g_domBridge = nullptr;

// The query exports refinement asks (member exports of the rows).
uint16_t nodeTypeOf(const DomHandle* node) { return slot<uint16_t (*)(const DomHandle*)>(821)(node); }
// The slot is called through an unchecked cast, so the number must belong to an export with
// exactly this signature. The engine fills out, and the callers pass a ScopedDomString to have it
// destroyed.
void stringQuery(unsigned number, EngineString* out, const DomHandle* h) {
  slot<void (*)(EngineString*, const DomHandle*)>(number)(out, h);
}
uint16_t u16Query(unsigned number, const DomHandle* h) { return slot<uint16_t (*)(const DomHandle*)>(number)(h); }

constexpr uint16_t code(Type t) { return uint16_t(t); }

}  // namespace

DOMBridge* domBridge() { return g_domBridge; }

// ---- life -----------------------------------------------------------------------------

DOMBridge::DOMBridge() {
  scriptBridge = new (std::nothrow) ScriptBridge(this);
  if (!scriptBridge) {
    Platform::log(0, "Out of memory");
    Platform::crash(kSource, __LINE__, "DOMBridge");
  }
  // The global is set before the callback is registered, because the callback finds its bridge
  // through it. If slot 87 has no address, no callback is registered and the engine reports no
  // exceptions this way.
  g_domBridge = this;
  if (Engine::slotAddress(87)) domSetExceptionCallback()(&DOMBridge::pendingExceptionCallback);
}

DOMBridge::~DOMBridge() {
  // The frame records go without a call of the engine (their contexts may
  // be gone), the objects are let go.
  std::set<FrameRecord*> records;
  // One record can be listed by frame id, by window and by document at once. The set keeps each
  // pointer a single time, so a record found in all three tables is deleted once.
  for (const auto& [id, r] : frameTable) records.insert(r);
  for (const auto& [window, r] : framesByWindow) records.insert(r);
  for (const auto& [document, r] : framesByDocument) records.insert(r);
  frameTable.clear();
  framesByWindow.clear();
  framesByDocument.clear();
  for (FrameRecord* r : records) delete r;
  // Letting objects go can run engine code, so this happens while scriptBridge and g_domBridge are
  // still in place.
  releaseAllObjects();
  delete scriptBridge;
  scriptBridge = nullptr;
  // If another bridge has been created since, the global already points to that one and must stay.
  if (g_domBridge == this) g_domBridge = nullptr;
}

// ---- dispatch ---------------------------------------------------------------------------

void DOMBridge::onRequestReceived(uint16_t type, hb::DataListReader& reader, hb::DataListWriter& writer) {
  if (handleMemberRequest(type, reader, writer)) return;
  // Outside the member requests nothing reports a DOM exception: whatever
  // is raised meanwhile is dropped, and the slot of an outer request kept.
  const int32_t saved = pendingException;
  pendingException = 0;
  // The script bridge is asked only when the control handler declines. Both get the same reader
  // and writer, so a handler that returns false must have consumed and written nothing.
  const bool handled = handleControlRequest(type, reader, writer) ||
                       (scriptBridge && scriptBridge->handleScriptRequest(type, reader, writer) != 0);
  // If an outer request had 9 pending, it was set to 0 for the nested one and is 9 again here,
  // ready for the outer reply.
  pendingException = saved;
  if (handled) return;
  // Codes in the DOM range get an exception reply here and do not reach the base class; codes
  // outside it are left to the base class.
  if (type >= Dom::kTypes[0].code && type <= Dom::kLastMemberCode) return refuseRequest(type, writer);
  AurelBridge::onRequestReceived(type, reader, writer);
}

void DOMBridge::refuseRequest(uint16_t type, hb::DataListWriter& writer) {
  const Dom::MemberRow* row = Dom::memberRow(type);
  const Dom::TypeRow* iface = row ? Dom::typeRow(row->iface) : Dom::typeRow(type);
  if (row)
    Platform::log(1, "DOMBridge: request 0x%x (%s.%s) has no handler", unsigned(type), iface ? iface->name : "?",
                  row->name);
  else if (Dom::isCss2PropertyCode(type))
    Platform::log(1, "DOMBridge: request 0x%x (CSS2Properties) has no handler", unsigned(type));
  else
    Platform::log(1, "DOMBridge: request 0x%x has no handler", unsigned(type));
  // This is the same layout writeExceptionFlag uses, a 1 followed by the 32-bit code, so the peer
  // sees an ordinary DOM exception.
  writer.writeInt8(1);
  writer.writeInt32(kNotSupportedErr);
}

void DOMBridge::onMessageReceived(uint16_t type, hb::DataListReader& reader) {
  if (type != DOM_RELEASE_OBJECTS) return AurelBridge::onMessageReceived(type, reader);
  traceRow(5, Messages::Direction::in, type, reader);
  releaseObjects(reader);
}

void DOMBridge::releaseObjects(hb::DataListReader& reader) {
  int32_t count = -1;
  int32_t* ids = reader.readArray<int32_t>(&count);
  const uint32_t context = firstScriptContext();
  // The ids are released from last to first. A null array skips the loop, but the delete[] after
  // it is still harmless.
  for (int32_t i = count - 1; ids && i >= 0; --i) {
    const uint32_t id = uint32_t(ids[i]);
    auto type = typeTable.find(id);
    // An id without a recorded type is not in the DOM tables and goes to the script bridge. That
    // also happens to the second occurrence of an id listed twice, since the first one erased its
    // entry.
    if (type == typeTable.end()) {
      if (scriptBridge) scriptBridge->objectFreed(reinterpret_cast<JSContextRef>(uintptr_t(context)), id);
      continue;
    }
    const uint16_t recorded = type->second;
    auto object = objectTable.find(id);
    // The wrapper may be null for a recorded object, as createWrapper makes none for some types;
    // releaseObject copes with that.
    WebKit::DomHandle* wrapper = object == objectTable.end() ? nullptr : object->second;
    typeTable.erase(type);
    if (object != objectTable.end()) objectTable.erase(object);
    // Releasing may run engine code: the tables are consistent first.
    releaseObject(wrapper, recorded);
  }
  delete[] ids;
}

void DOMBridge::releaseAllObjects() {
  std::map<uint32_t, WebKit::DomHandle*> objects;
  std::map<uint32_t, uint16_t> types;
  // The maps are emptied by swapping before any object is let go, so engine code run by a release
  // finds empty tables rather than half-cleared ones.
  objects.swap(objectTable);
  types.swap(typeTable);
  for (const auto& [id, wrapper] : objects) releaseObject(wrapper, types[id]);
}

// ---- the exception flag ----------------------------------------------------------------

void DOMBridge::pendingExceptionCallback(int32_t code) {
  // The engine's callback carries no instance, hence the global. A second exception before the
  // flag is written replaces the first.
  if (g_domBridge) g_domBridge->pendingException = code;
}

int DOMBridge::writeExceptionFlag(hb::DataListWriter& writer) {
  // With nothing pending the reply gets a single 0. With 9 pending it gets a 1 and then 9 as a
  // 32-bit integer, and the slot is cleared so that the next request does not report it again.
  if (pendingException == 0) {
    writer.writeInt8(0);
    return 0;
  }
  writer.writeInt8(1);
  writer.writeInt32(pendingException);
  pendingException = 0;
  return 1;
}

// ---- objects ------------------------------------------------------------------------------

uint16_t DOMBridge::recordedType(uint32_t id) const {
  // 0 stands for an id that is not recorded.
  auto it = typeTable.find(id);
  return it == typeTable.end() ? 0 : it->second;
}

const WebKit::DomHandle* DOMBridge::wrapperOf(uint32_t id) const {
  // Null has two meanings here: the id is unknown, or the object was recorded without a wrapper.
  // recordedType tells them apart.
  auto it = objectTable.find(id);
  return it == objectTable.end() ? nullptr : it->second;
}

void DOMBridge::writeObjectRef(hb::DataListWriter& writer, void* object, uint16_t nominalType) {
  uint16_t type = nominalType;
  // The id is the object's address as 32 bits, which identifies it only while addresses fit that
  // width. A null object is sent as id 0 with the nominal type unchanged.
  const uint32_t id = uint32_t(uintptr_t(object));
  if (object) {
    auto it = typeTable.find(id);
    if (it != typeTable.end()) {
      // An object already sent keeps the type found the first time, whatever nominal type it is
      // reached by now, so the peer sees one stable type per id.
      type = it->second;
    } else {
      type = refineDynamicType(object, nominalType);
      WebKit::DomHandle* wrapper = createWrapper(object, type);
      // Both tables get an entry even when the wrapper is null, so the object counts as known and
      // is not refined again until it is released.
      typeTable[id] = type;
      objectTable[id] = wrapper;
    }
  }
  writer.writeInt32(int32_t(id));
  writer.writeInt16(int16_t(type));
}

void DOMBridge::writeTypedObjectRef(hb::DataListWriter& writer, void* object, uint16_t type) {
  const uint32_t id = uint32_t(uintptr_t(object));
  // Unlike writeObjectRef, a null object here gets type 0 and not the given type.
  if (!object) {
    writer.writeInt32(0);
    writer.writeInt16(0);
    return;
  }
  // The given type is taken as it is, without refinement. If the object is already known, its
  // recorded type stays, yet the message still carries the type passed in.
  if (!typeTable.count(id)) {
    WebKit::DomHandle* wrapper = createWrapper(object, type);
    typeTable[id] = type;
    objectTable[id] = wrapper;
  }
  writer.writeInt32(int32_t(id));
  writer.writeInt16(int16_t(type));
}

// Refinement goes down one level at a time and may call itself. A Node found to be an Element is
// checked for the XHTML namespace, then as an HTMLElement its tag name is looked up, so one call
// can turn Node into the type of a specific HTML element. Where a step finds nothing more precise,
// the type reached so far is returned.
uint16_t DOMBridge::refineDynamicType(void* object, uint16_t nominalType) {
  if (!object) return nominalType;
  switch (Type(nominalType)) {
    case Type::CSSValue: {
      ScopedHandle h(nominalType, object);
      const uint16_t t = u16Query(873, h.get());
      // The two tested numbers are the DOM's primitive value and value list; inherited (0) and
      // custom (3) values keep the nominal type.
      return t == 1 ? code(Type::CSSPrimitiveValue) : t == 2 ? code(Type::CSSValueList) : nominalType;
    }
    case Type::Node:
    case Type::CharacterData:
    case Type::Text: {
      // The result is declared outside the inner block so that the handle is released before the
      // recursion opens its own handle on the same object.
      uint16_t t;
      {
        ScopedHandle h(nominalType, object);
        t = nodeTypeOf(h.get());
      }
      const Type type = Dom::interfaceOfNodeType(t);
      // Only Element and Document have further steps; the other node types are final here.
      return type == Type::Element || type == Type::Document ? refineDynamicType(object, code(type)) : code(type);
    }
    case Type::Element: {
      bool html;
      {
        ScopedHandle h(nominalType, object);
        ScopedDomString ns;
        stringQuery(814, ns.get(), h.get());
        // A null namespace has no characters, so the comparison is skipped and the element stays a
        // plain Element.
        html = domStringCharacters()(ns.get()) && domStringEquals8()(ns.get(), kXhtmlNamespace) != 0;
      }
      return html ? refineDynamicType(object, code(Type::HTMLElement)) : nominalType;
    }
    case Type::HTMLElement: {
      ScopedHandle h(nominalType, object);
      ScopedDomString name;
      stringQuery(823, name.get(), h.get());
      // A null tag name, or one the table does not list, leaves the element an HTMLElement.
      if (!domStringCharacters()(name.get())) return nominalType;
      for (const Dom::ElementName& e : Dom::kHtmlElements)
        if (domStringEquals8()(name.get(), e.name)) return code(e.type);
      return nominalType;
    }
    case Type::Document: {
      ScopedHandle h(nominalType, object);
      return domDocumentIsHTML()(h.get()) ? code(Type::HTMLDocument) : nominalType;
    }
    case Type::CSSRule: {
      ScopedHandle h(nominalType, object);
      switch (u16Query(856, h.get())) {
        case 0: return code(Type::CSSUnknownRule);
        case 1: return code(Type::CSSStyleRule);
        case 2: return code(Type::CSSCharsetRule);
        case 3: return code(Type::CSSImportRule);
        case 4: return code(Type::CSSMediaRule);
        case 5: return code(Type::CSSFontFaceRule);
        case 6: return code(Type::CSSPageRule);
        default: return nominalType;
      }
    }
    case Type::StyleSheet: {
      ScopedHandle h(nominalType, object);
      return domStyleSheetIsCSS()(h.get()) ? code(Type::CSSStyleSheet) : nominalType;
    }
    case Type::Event:
    case Type::UIEvent: {
      ScopedHandle h(nominalType, object);
      // The more specific kinds are asked first. A mouse event is also a UI event, so testing for
      // UI first would hide it. An event that matches none becomes Event, even if UIEvent was the
      // nominal type.
      if (domEventIsMutation()(h.get())) return code(Type::MutationEvent);
      if (domEventIsMouse()(h.get())) return code(Type::MouseEvent);
      if (domEventIsUI()(h.get())) return code(Type::UIEvent);
      return code(Type::Event);
    }
    case Type::EventTarget: {
      void* node;
      void* window = nullptr;
      {
        ScopedHandle target(nominalType, object);
        ScopedHandle asNode;
        // The target is tried as a node first and as a window only if that yields null. The
        // pointers leave the block, the handles do not, so all of them are released before a node
        // is refined further.
        domTargetAsNode()(asNode.get(), target.get());
        node = asNode.object(code(Type::Node));
        if (!node) {
          ScopedHandle asWindow;
          domTargetAsWindow()(asWindow.get(), target.get());
          window = asWindow.object(code(Type::DOMWindow));
        }
      }
      if (node) return refineDynamicType(node, code(Type::Node));
      return window ? code(Type::DOMWindow) : nominalType;
    }
    default: return nominalType;
  }
}

WebKit::DomHandle* DOMBridge::createWrapper(void* object, uint16_t type) {
  // An event target that could not be refined has no wrapper of its own; it is recorded with a
  // null one.
  if (type == code(Type::EventTarget)) return nullptr;
  Dom::MakeFn make = makeOf(type);
  if (!make || !object) return nullptr;
  // The handle starts out with null fields and is then filled by the type's make function. The
  // caller owns the result, which ends in releaseObject.
  auto* wrapper = new (std::nothrow) WebKit::DomHandle{{nullptr, nullptr}};
  if (!wrapper) {
    Platform::log(0, "Out of memory");
    Platform::crash(kSource, __LINE__, "createWrapper");
  }
  make(wrapper, object);
  return wrapper;
}

void DOMBridge::releaseObject(WebKit::DomHandle* wrapper, uint16_t type) {
  // A null wrapper is an expected case, not a failure: there is no handle to destroy, and the
  // recorded type is used for the log line alone.
  if (!wrapper) {
    Platform::log(0, "DOMBridge::onMessageReceived dynamic type=0x%x", unsigned(type));
    return;
  }
  // The handle lets its object go; its storage is the host's.
  WebKit::destroyDomHandle(wrapper);
  delete wrapper;
}

// ---- strings -------------------------------------------------------------------------------

EngineString DOMBridge::readStringArgument(hb::DataListReader& reader) {
  int32_t count = -1;
  char16_t* chars = reader.readWideString(&count);
  // Null and empty stay distinct: a null argument returns a null handle, while an empty one goes
  // through domStringMake with length 0.
  EngineString result{nullptr};
  if (!chars) return result;
  EngineString made{nullptr};
  domStringMake()(&made, chars, count < 0 ? 0 : count);
  // The result takes its own copy of the handle before the temporary is destroyed. The caller
  // receives a raw handle and has to destroy it; the character buffer came from the reader and is
  // freed here.
  domStringCopy()(&result, &made);
  domStringDestroy()(&made);
  delete[] chars;
  return result;
}

void DOMBridge::writeStringResult(hb::DataListWriter& writer, const EngineString* string) {
  const char16_t* chars = string ? domStringCharacters()(string) : nullptr;
  // A null string, or a null pointer to one, is sent as a single 0 byte; an empty string with
  // characters still goes through writeWideString with length 0.
  if (!chars) return writer.writeInt8(0);
  const int32_t length = domStringLength()(string);
  writer.writeWideString(length < 0 ? 0 : length, chars);
}

int DOMBridge::stringEquals(const EngineString* string, const char16_t* text) {
  const char16_t* chars = string ? domStringCharacters()(string) : nullptr;
  int32_t n = 0;
  if (text)
    while (text[n]) ++n;
  // Null on either side gives 0, even when both are null. Comparing the lengths first also keeps
  // the loop within both strings.
  if (!chars || !text || domStringLength()(string) != n) return 0;
  // Only A to Z are folded, so "DIV" equals "div", but letters outside ASCII must match exactly.
  auto lower = [](char16_t c) { return c >= u'A' && c <= u'Z' ? char16_t(c + 32) : c; };
  for (int32_t i = 0; i < n; ++i)
    if (lower(chars[i]) != lower(text[i])) return 0;
  return 1;
}

}  // namespace Aurel::Bridge
