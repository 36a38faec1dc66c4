// The stand-in's script side of the DOM: a script class per interface,
// named after it (its parent class the parent interface's), whose objects
// hold a DOM object as private data; one wrapper per object, kept in a
// registry that finalize leaves; the families' script exports, the class
// name of a script object (slot 8) and the window's "document".
#include <map>

#include "dom.h"

namespace sim::webengine::dom {
namespace {

struct Wrappers {
  std::map<Obj*, JSObjectRef> byObject;
  std::map<JSObjectRef, Obj*> objects;
  std::map<uint16_t, JSClassRef> classes;
};
// Kept for the process: finalizers may run while it ends.
Wrappers& wrappers() {
  static auto* w = new Wrappers;
  return *w;
}

void finalize(JSObjectRef object) {
  Wrappers& w = wrappers();
  auto it = w.objects.find(object);
  if (it == w.objects.end()) return;
  Obj* o = it->second;
  w.objects.erase(it);
  // Only the entry that names this wrapper goes.
  auto own = w.byObject.find(o);
  if (own != w.byObject.end() && own->second == object) w.byObject.erase(own);
  o->deref();
}

JSClassRef classOf(uint16_t type) {
  Wrappers& w = wrappers();
  auto it = w.classes.find(type);
  if (it != w.classes.end()) return it->second;
  const Table::TypeRow* row = Table::typeRow(type);
  if (!row) return nullptr;
  JSClassDefinition d = kJSClassDefinitionEmpty;
  d.className = row->name;
  d.parentClass = row->parent ? classOf(row->parent) : nullptr;
  d.finalize = &finalize;
  JSClassRef c = JSClassCreate(&d);
  w.classes[type] = c;
  return c;
}

// A family's exports, by the slot that the family's rows name.
template <uint16_t Slot>
void* fromScriptExport(JSContextRef context, JSObjectRef object) {
  Obj* o = scriptObject(context, object);
  const Table::TypeRow* row = o ? Table::typeRow(o->type) : nullptr;
  return row && row->fromScript == Slot ? o : nullptr;
}
JSValueRef toScriptExport(JSContextRef context, JSObjectRef, void* object) {
  return scriptValue(context, static_cast<Obj*>(object));
}

template <size_t... I>
void fillFamilies(const void** slots, std::index_sequence<I...>) {
  const Table::FromScriptFn from[] = {&fromScriptExport<Table::kTypes[I].fromScript>...};
  for (size_t i = 0; i < sizeof...(I); ++i)
    if (Table::kTypes[i].fromScript) slots[Table::kTypes[i].fromScript] = reinterpret_cast<const void*>(from[i]);
  for (const Table::TypeRow& t : Table::kTypes)
    if (t.toScript) slots[t.toScript] = reinterpret_cast<const void*>(static_cast<Table::ToScriptFn>(&toScriptExport));
}

}  // namespace

JSValueRef scriptValue(JSContextRef context, Obj* object) {
  if (!object) return JSValueMakeNull(context);
  Wrappers& w = wrappers();
  auto it = w.byObject.find(object);
  if (it != w.byObject.end()) return it->second;
  JSClassRef c = classOf(object->type);
  if (!c) return JSValueMakeNull(context);
  object->ref();
  JSObjectRef o = JSObjectMake(context, c, object);
  w.byObject[object] = o;
  w.objects[o] = object;
  return o;
}

Obj* scriptObject(JSContextRef context, JSValueRef value) {
  if (!value || !JSValueIsObject(context, value)) return nullptr;
  JSObjectRef o = JSValueToObject(context, value, nullptr);
  auto it = wrappers().objects.find(o);
  return it == wrappers().objects.end() ? nullptr : it->second;
}

JSStringRef scriptClassName(JSContextRef context, JSObjectRef object) {
  if (!context || !object) return nullptr;
  if (Obj* o = scriptObject(context, object))
    if (const Table::TypeRow* row = Table::typeRow(o->type)) return JSStringCreateWithUTF8CString(row->name);
  if (JSValueIsDate(context, object)) return JSStringCreateWithUTF8CString("Date");
  return nullptr;
}

void exposeWindow(PageDom* p) {
  JSObjectRef global = JSContextGetGlobalObject(p->context);
  JSStringRef name = JSStringCreateWithUTF8CString("document");
  JSObjectSetProperty(p->context, global, name, scriptValue(p->context, p->document.get()),
                      kJSPropertyAttributeDontDelete, nullptr);
  JSStringRelease(name);
}

void fillScriptSlots(const void** slots) { fillFamilies(slots, std::make_index_sequence<Table::kTypeCount>{}); }

}  // namespace sim::webengine::dom
