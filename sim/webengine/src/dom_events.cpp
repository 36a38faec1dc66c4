// The stand-in's events: createEvent and the init*Event members, listeners
// by type with their capture flag, dispatch over the propagation path taken
// at its start, and the window's members.
#include <sys/time.h>

#include <algorithm>

#include "dom.h"

namespace sim::webengine::dom {
namespace {

// Resolves the receiver of a call. If it is not an Event the call is failed here and null comes
// back, so callers only need to test the pointer and return.
Event* event(Call& c) {
  auto* e = dynamic_cast<Event*>(c.target);
  if (!e) c.fail(NOT_SUPPORTED_ERR);
  return e;
}

// ---- listeners ------------------------------------------------------------------------------------

bool sameRegistration(const Registration& r, const std::u16string& type, const Listener* l, bool capture) {
  // Listeners are matched by their user pointer, not by Listener address, so two Listener objects
  // that carry the same user count as one registration. Type and capture flag must match too: the
  // same user may be registered once capturing and once not.
  return r.type == type && r.listener->user == l->user && r.capture == capture;
}

// A missing target, listener or type is ignored without an error, and so is a repeated
// registration.
void addListener(Call& c, Target* t) {
  auto* l = c.obj<Listener>(1);
  if (!t || !l || c.str(0).null) return;
  for (const Registration& r : t->listeners)
    if (sameRegistration(r, c.str(0).text, l, c.flag(2))) return;
  // The list stores a raw pointer, so it takes its own reference here; removeListener gives it
  // back.
  l->ref();
  t->listeners.push_back(Registration{c.str(0).text, l, c.flag(2)});
}

void removeListener(Call& c, Target* t) {
  auto* l = c.obj<Listener>(1);
  if (!t || !l) return;
  for (auto it = t->listeners.begin(); it != t->listeners.end(); ++it)
    if (sameRegistration(*it, c.str(0).text, l, c.flag(2))) {
      // The pointer is copied out first because erase invalidates the iterator. The reference is
      // dropped only once the entry has left the list, so the list never holds a listener it no
      // longer owns.
      Listener* gone = it->listener;
      t->listeners.erase(it);
      gone->deref();
      return;
    }
}

// Calls the listeners of one target for one phase, from a snapshot: one
// removed meanwhile is not called, one added meanwhile waits for the next
// dispatch.
void invoke(Target* t, Event* e, bool capturing, bool atTarget) {
  // The references keep each listener alive even if a handler unregisters it during the loop. The
  // capture vector runs parallel to this one, index by index.
  std::vector<Ref<Listener>> snapshot;
  std::vector<bool> capture;
  // At the target itself the capture flag is ignored, so both kinds are collected in registration
  // order; elsewhere only those that fit the current pass are.
  for (const Registration& r : t->listeners)
    if (r.type == e->name && (atTarget || r.capture == capturing)) {
      snapshot.emplace_back(r.listener);
      capture.push_back(r.capture);
    }
  e->currentTarget = t;
  for (size_t i = 0; i < snapshot.size() && !e->stopped; ++i) {
    // The live list is searched again before each call, since an earlier handler may have changed
    // it. Comparing with e->name is sound because init leaves the name alone while the event is
    // being dispatched.
    bool still = false;
    for (const Registration& r : t->listeners)
      still = still || (r.listener == snapshot[i].get() && r.type == e->name && r.capture == capture[i]);
    if (!still) continue;
    StackHandle h(e->type, e);
    snapshot[i]->user->handleEvent(h.get());
  }
}

// Matches the kind without regard to ASCII case, in singular or plural form: "MouseEvents" becomes
// "mouseevents" and gives a MouseEvent. "HTMLEvents" gives a plain Event. An unknown kind leaves t
// at 0 and returns null, which docCreateEvent turns into NOT_SUPPORTED_ERR.
Event* makeEvent(const std::u16string& kind) {
  std::u16string k = kind;
  for (char16_t& ch : k)
    if (ch >= u'A' && ch <= u'Z') ch = char16_t(ch + 32);
  uint16_t t = 0;
  if (k == u"events" || k == u"event" || k == u"htmlevents") t = code(Type::Event);
  else if (k == u"uievents" || k == u"uievent") t = code(Type::UIEvent);
  else if (k == u"mouseevents" || k == u"mouseevent") t = code(Type::MouseEvent);
  else if (k == u"mutationevents" || k == u"mutationevent") t = code(Type::MutationEvent);
  if (!t) return nullptr;
  auto* e = new Event(t);
  e->timeStamp = nowMs();
  return e;
}

void init(Event* e, const Call& c) {
  // Name and flags must stay fixed while dispatch walks the path, so a handler that initializes
  // the event again has no effect.
  if (e->dispatching) return;
  e->initialized = true;
  e->name = c.str(0).text;
  e->bubbles = c.flag(1);
  e->cancelable = c.flag(2);
}

// ---- members --------------------------------------------------------------------------------------

void docCreateEvent(Call& c) {
  Event* e = makeEvent(c.str(0).text);
  if (!e) return c.fail(NOT_SUPPORTED_ERR);
  c.result(e);
}
void nodeAddEventListener(Call& c) { addListener(c, dynamic_cast<Node*>(c.target)); }
void nodeRemoveEventListener(Call& c) { removeListener(c, dynamic_cast<Node*>(c.target)); }
void targetDispatchEvent(Call& c) {
  Target* t = asTarget(c.target);
  auto* e = c.obj<Event>(0);
  if (!t) return c.fail(NOT_SUPPORTED_ERR);
  // An event already under way is refused because dispatch keeps its phase, current target and
  // stop flag in the event itself; a nested run would overwrite them.
  if (!e || !e->initialized || e->name.empty() || e->dispatching) return c.fail(INVALID_STATE_ERR);
  c.result(dispatch(e, t));
}
void windowAddEventListener(Call& c) { addListener(c, dynamic_cast<Window*>(c.target)); }
void windowRemoveEventListener(Call& c) { removeListener(c, dynamic_cast<Window*>(c.target)); }
void windowDocument(Call& c) {
  if (auto* w = dynamic_cast<Window*>(c.target)) c.result(w->document);
}
void windowGetComputedStyle(Call& c) {
  if (!c.obj<Node>(0)) return c.fail(NOT_SUPPORTED_ERR);
  c.result(new Fixture(code(Type::CSSStyleDeclaration), 0));
}

void evStopPropagation(Call& c) {
  if (Event* e = event(c)) e->stopped = true;
}
// Does not end the walk; it only makes dispatch return false at the end. An event that is not
// cancelable ignores it.
void evPreventDefault(Call& c) {
  if (Event* e = event(c); e && e->cancelable) e->canceled = true;
}
void evInitEvent(Call& c) {
  if (Event* e = event(c)) init(e, c);
}
void evType(Call& c) {
  if (Event* e = event(c)) c.result(e->initialized ? Text::of(e->name) : Text::of(u""));
}
void evTarget(Call& c) {
  if (Event* e = event(c)) c.result(e->target.get());
}
void evCurrentTarget(Call& c) {
  if (Event* e = event(c)) c.result(e->currentTarget.get());
}
void evEventPhase(Call& c) {
  if (Event* e = event(c)) c.result(uint64_t(e->phase));
}
void evBubbles(Call& c) {
  if (Event* e = event(c)) c.result(e->bubbles);
}
void evCancelable(Call& c) {
  if (Event* e = event(c)) c.result(e->cancelable);
}
void evTimeStamp(Call& c) {
  if (Event* e = event(c)) c.result(e->timeStamp);
}
void uiInit(Call& c) {
  Event* e = event(c);
  // The dispatching test is repeated here because init returns silently; without it view and
  // detail would still change in mid-dispatch.
  if (!e || e->dispatching) return;
  init(e, c);
  e->view = c.obj<Window>(3);
  e->detail = c.i32(4);
}
void uiView(Call& c) {
  if (Event* e = event(c)) c.result(e->view.get());
}
void uiDetail(Call& c) {
  if (Event* e = event(c)) c.result(e->detail);
}
void mouseInit(Call& c) {
  Event* e = event(c);
  if (!e || e->dispatching) return;
  // Arguments 0 to 4 are consumed by uiInit, so the mouse fields start at 5. The modifier order is
  // ctrl, alt, shift, meta.
  uiInit(c);
  e->screenX = c.i32(5);
  e->screenY = c.i32(6);
  e->clientX = c.i32(7);
  e->clientY = c.i32(8);
  e->ctrlKey = c.flag(9);
  e->altKey = c.flag(10);
  e->shiftKey = c.flag(11);
  e->metaKey = c.flag(12);
  // Only the low 16 bits are kept, so 65537 would be stored as 1.
  e->button = uint16_t(c.args[13].word);
  // A null object or one that is not a Target ends up as a null relatedTarget.
  e->relatedTarget = asTarget(c.args[14].object);
}
// Stamps out plain getters. They check only that the receiver is an Event, since that one class
// holds the fields of all the kinds.
#define SIM_EVENT_FIELD(fn, field)             \
  void fn(Call& c) {                            \
    if (Event* e = event(c)) c.result(e->field); \
  }
SIM_EVENT_FIELD(mouseScreenX, screenX)
SIM_EVENT_FIELD(mouseScreenY, screenY)
SIM_EVENT_FIELD(mouseClientX, clientX)
SIM_EVENT_FIELD(mouseClientY, clientY)
SIM_EVENT_FIELD(mouseCtrlKey, ctrlKey)
SIM_EVENT_FIELD(mouseShiftKey, shiftKey)
SIM_EVENT_FIELD(mouseAltKey, altKey)
SIM_EVENT_FIELD(mouseMetaKey, metaKey)
SIM_EVENT_FIELD(mutationPrevValue, prevValue)
SIM_EVENT_FIELD(mutationNewValue, newValue)
SIM_EVENT_FIELD(mutationAttrName, attrName)
#undef SIM_EVENT_FIELD
void mouseButton(Call& c) {
  if (Event* e = event(c)) c.result(uint64_t(e->button));
}
void mouseRelatedTarget(Call& c) {
  if (Event* e = event(c)) c.result(e->relatedTarget.get());
}
void mutationInit(Call& c) {
  Event* e = event(c);
  if (!e || e->dispatching) return;
  init(e, c);
  e->relatedNode = c.obj<Node>(3);
  e->prevValue = c.str(4);
  e->newValue = c.str(5);
  e->attrName = c.str(6);
  e->attrChange = uint16_t(c.args[7].word);
}
void mutationRelatedNode(Call& c) {
  if (Event* e = event(c)) c.result(e->relatedNode.get());
}
void mutationAttrChange(Call& c) {
  if (Event* e = event(c)) c.result(uint64_t(e->attrChange));
}

// Binds member names to handlers. Some handlers serve two names: dispatchEvent is shared by nodes
// and the window, and offsetX and offsetY report the client coordinates.
const Named kEvents[] = {
    {"Document.createEvent", &docCreateEvent},
    {"Node.addEventListener", &nodeAddEventListener},
    {"Node.removeEventListener", &nodeRemoveEventListener},
    {"Node.dispatchEvent", &targetDispatchEvent},
    {"DOMWindow.getComputedStyle", &windowGetComputedStyle},
    {"DOMWindow.addEventListener", &windowAddEventListener},
    {"DOMWindow.removeEventListener", &windowRemoveEventListener},
    {"DOMWindow.dispatchEvent", &targetDispatchEvent},
    {"DOMWindow.document", &windowDocument},
    {"Event.stopPropagation", &evStopPropagation},
    {"Event.preventDefault", &evPreventDefault},
    {"Event.initEvent", &evInitEvent},
    {"Event.type", &evType},
    {"Event.target", &evTarget},
    {"Event.currentTarget", &evCurrentTarget},
    {"Event.eventPhase", &evEventPhase},
    {"Event.bubbles", &evBubbles},
    {"Event.cancelable", &evCancelable},
    {"Event.timeStamp", &evTimeStamp},
    {"UIEvent.initUIEvent", &uiInit},
    {"UIEvent.view", &uiView},
    {"UIEvent.detail", &uiDetail},
    {"MouseEvent.initMouseEvent", &mouseInit},
    {"MouseEvent.screenX", &mouseScreenX},
    {"MouseEvent.screenY", &mouseScreenY},
    {"MouseEvent.clientX", &mouseClientX},
    {"MouseEvent.clientY", &mouseClientY},
    {"MouseEvent.ctrlKey", &mouseCtrlKey},
    {"MouseEvent.shiftKey", &mouseShiftKey},
    {"MouseEvent.altKey", &mouseAltKey},
    {"MouseEvent.metaKey", &mouseMetaKey},
    {"MouseEvent.button", &mouseButton},
    {"MouseEvent.offsetX", &mouseClientX},
    {"MouseEvent.offsetY", &mouseClientY},
    {"MouseEvent.relatedTarget", &mouseRelatedTarget},
    {"MutationEvent.initMutationEvent", &mutationInit},
    {"MutationEvent.relatedNode", &mutationRelatedNode},
    {"MutationEvent.prevValue", &mutationPrevValue},
    {"MutationEvent.newValue", &mutationNewValue},
    {"MutationEvent.attrName", &mutationAttrName},
    {"MutationEvent.attrChange", &mutationAttrChange},
};

}  // namespace

// Wall-clock milliseconds, rounded down: 5 s and 250999 µs give 5250. The seconds are widened
// before the multiplication so that it cannot overflow a 32-bit time_t.
uint64_t nowMs() {
  timeval tv{};
  gettimeofday(&tv, nullptr);
  return uint64_t(tv.tv_sec) * 1000u + uint64_t(tv.tv_usec / 1000);
}

Target* asTarget(Obj* o) { return dynamic_cast<Target*>(o); }

// Runs the capture, target and bubble passes and returns false if a handler canceled the event.
bool dispatch(Event* e, Target* target) {
  // Handlers may drop the last outside reference to the event or the target, so both are held
  // until the return.
  Ref<Event> keep(e);
  Ref<Target> keepTarget(target);
  e->dispatching = true;
  e->stopped = false;
  e->target = target;
  // The path, target first: its ancestors, the document, the window.
  std::vector<Ref<Target>> path;
  // A window is not a Node, so its path stays empty and only the target pass calls anything. An
  // attribute does not climb to its element either.
  if (auto* n = dynamic_cast<Node*>(target)) {
    xmlNodePtr top = n->x;
    if (n->x && n->x->type != XML_ATTRIBUTE_NODE)
      for (xmlNodePtr p = n->x->parent; p; p = p->parent) {
        // The path is complete before the first handler runs, so moving nodes in a handler does
        // not alter the route. For a div in body it holds body, html, document, window.
        path.emplace_back(wrap(p));
        top = p;
      }
    // 9 is the DOM's document node type. A detached subtree ends at some other node, so its events
    // never reach the window.
    if (top && domNodeType(top) == 9)
      if (Document* d = documentOf(top->doc); d && d->window) path.emplace_back(d->window);
  }
  e->phase = 1;
  // Capturing goes from the outermost entry inwards, hence backwards: with four entries i takes 3,
  // 2, 1, 0.
  for (size_t i = path.size(); i-- > 0 && !e->stopped;) invoke(path[i].get(), e, true, false);
  if (!e->stopped) {
    e->phase = 2;
    invoke(target, e, false, true);
  }
  e->phase = 3;
  // Bubbling walks the same path forwards, and is skipped altogether for an event that does not
  // bubble.
  for (size_t i = 0; e->bubbles && i < path.size() && !e->stopped; ++i) invoke(path[i].get(), e, false, false);
  e->phase = 0;
  e->currentTarget = Ref<Target>();
  // Clearing this allows the event to be initialized or dispatched again. The target is left set,
  // while the current target and phase are reset.
  e->dispatching = false;
  return !e->canceled;
}

// Builds and sends a mouse event from native code, filling the fields directly since there is no
// Call to read arguments from. The element must not be null. The result is false if a handler
// prevented the default.
bool dispatchMouse(Node* element, const char* name) {
  Ref<Event> e(makeEvent(u"MouseEvents"));
  e->initialized = true;
  e->name = fromUtf8(name);
  e->bubbles = true;
  e->cancelable = true;
  e->detail = 1;
  if (element->doc) e->view = element->doc->window;
  return dispatch(e.get(), element);
}

void registerEventImpls() { registerImpls(kEvents, sizeof kEvents / sizeof kEvents[0]); }

}  // namespace sim::webengine::dom
