// The DOM bridge on the wire over the engine stand-in's DOM: a request's
// payload and its exact reply, refinement on HTML and XML documents, the
// checks of targets and arguments against the rows' interfaces, codes
// without a handler, the exception flag, release and re-registration, and
// a sweep of the reflected HTML attributes driven by the DOM table.
#include <dlfcn.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "sim/peer_dom.h"
#include "sim/webengine_dom_hooks.h"
#include "support/HostTest.h"
#include "webkit/DOMBridge.h"
#include "webkit/DomTable.h"
#include "webkit/Engine.h"
#include "webkit/ScriptBridge.h"

namespace host_test {
namespace {

namespace hb = halvern::bridge;
namespace Dom = Aurel::Bridge::Dom;
using Aurel::Bridge::DOMBridge;
using Bytes = std::vector<uint8_t>;
using Dom::Type;

const sim::webengine::DomTestHooks& domHooks() {
  static const sim::webengine::DomTestHooks* hooks = [] {
    engine();  // loaded by then
    void* lib = dlopen(NDK_ENGINE_PATH, RTLD_NOW | RTLD_NOLOAD);
    return lib ? static_cast<const sim::webengine::DomTestHooks*>(dlsym(lib, "AurelWebKitDomTestHooks")) : nullptr;
  }();
  if (!hooks) {
    ADD_FAILURE() << "the stand-in has no DOM hooks";
    std::abort();
  }
  return *hooks;
}

bool capture(void* context, uint16_t code, const hb::DataListWriter& w) {
  static_cast<std::vector<Sent>*>(context)->push_back({code, Bytes(w.data(), w.data() + w.size())});
  return true;
}

constexpr const char* kPage =
    "<html><head><title>News</title></head><body>"
    "<p id=\"intro\" class=\"lead\">Hello</p><div id=\"box\"></div>"
    "<a id=\"more\" href=\"/more\" name=\"m\">more</a>"
    "<input id=\"q\" type=\"checkbox\" checked maxlength=\"5\">"
    "<script>var greeting = 'hi ' + typeof document;</script>"
    "<script type=\"text/x-other\">var other = 1;</script>"
    "</body></html>";

uint16_t codeOf(const char* member, bool setter = false) {
  const Dom::MemberRow* r = Dom::memberByName(member, setter);
  EXPECT_NE(r, nullptr) << member;
  return r ? r->code : 0;
}

// A code allocated without a handler.
uint16_t gapCode(const char* iface, const char* member) {
  for (size_t i = 0; i < Dom::kMemberCount; ++i)
    if (Dom::kMembers[i].kind == Dom::MemberKind::gap && std::strcmp(Dom::kMembers[i].name, member) == 0 &&
        std::strcmp(Dom::typeRow(Dom::kMembers[i].iface)->name, iface) == 0)
      return Dom::kMembers[i].code;
  ADD_FAILURE() << iface << "." << member;
  return 0;
}

// Payloads and replies, written field by field.
struct W {
  Bytes b;
  template <typename F>
  W& put(F write) {
    hb::DataListWriter w;
    write(w);
    b.insert(b.end(), w.data(), w.data() + w.size());
    return *this;
  }
  W& i8(uint8_t v) {
    return put([&](hb::DataListWriter& w) { w.writeInt8(v); });
  }
  W& i16(int16_t v) {
    return put([&](hb::DataListWriter& w) { w.writeInt16(v); });
  }
  W& i32(int32_t v) {
    return put([&](hb::DataListWriter& w) { w.writeInt32(v); });
  }
  W& id(uint32_t v) { return i32(int32_t(v)); }
  W& str(const std::u16string& s) {
    return put([&](hb::DataListWriter& w) { w.writeWideString(int32_t(s.size()), s.c_str()); });
  }
  W& i64(int64_t v) {
    return put([&](hb::DataListWriter& w) { w.writeInt64(v); });
  }
  W& dbl(double v) {
    return put([&](hb::DataListWriter& w) { w.writeDouble(v); });
  }
  W& ascii(const char* s) {
    return put([&](hb::DataListWriter& w) { w.writeString(int32_t(std::strlen(s)), s); });
  }
  W& ids(std::vector<int32_t> v) {
    return put([&](hb::DataListWriter& w) { w.writeIntArray(int32_t(v.size()), v.data()); });
  }
  // An object reference as the host writes it.
  W& ref(uint32_t v, Type t) { return id(v).i16(int16_t(uint16_t(t))); }
  Bytes bytes() const { return b; }
};

class DomWire : public HostTest {
 protected:
  void SetUp() override {
    HostTest::SetUp();
    // The DOM bridge is the page bridge in place of the plain one.
    page_.reset();
    dom_ = new DOMBridge;
    page_.reset(dom_);
    Aurel::Bridge::setBridges(page_.get(), data_.get());
    page_->setTap(&capture, &sent_);
    player_ = newPlayer();
    ASSERT_NE(player_, nullptr);
    domHooks().showDocument(player_->enginePage(), kPage, "http://news.example/today.html");
    // The stand-in tells the Player of the new frame (slot 10), which
    // registers it with the DOM bridge.
    constexpr const char kTold[] = "client documentCreatedWaiting ";
    for (const std::string& line : engineLog())
      if (size_t at = line.find(kTold); at != std::string::npos)
        pageFrame_ = uint32_t(std::strtoul(line.c_str() + at + sizeof kTold - 1, nullptr, 10));
  }

  void TearDown() override {
    // The Player's end retires its frames while their contexts live.
    if (player_) dom_->playerEnded(player_->playerId());
    HostTest::TearDown();
  }

  Bytes call(uint16_t code, const W& payload) {
    const Bytes in = payload.bytes();
    hb::DataListReader reader;
    auto* copy = new uint8_t[in.size() + 1];
    if (!in.empty()) std::memcpy(copy, in.data(), in.size());
    reader.setBuffer(copy, in.size());
    hb::DataListWriter writer;
    dom_->onRequestReceived(code, reader, writer);
    return Bytes(writer.data(), writer.data() + writer.size());
  }
  // A reply's object reference after the exception flag (0 when none).
  uint32_t objectIn(const Bytes& reply, uint16_t* type = nullptr) {
    if (reply.size() != 7 || reply[0] != 0) return 0;
    hb::DataListReader r;
    auto* copy = new uint8_t[reply.size()];
    std::memcpy(copy, reply.data(), reply.size());
    r.setBuffer(copy, reply.size());
    r.readInt8();
    const uint32_t id = uint32_t(r.readInt32());
    const uint16_t t = uint16_t(r.readInt16());
    if (type) *type = t;
    return id;
  }
  uint32_t document(uint16_t* type = nullptr) {
    // The reply is a bare object reference: read it as one after a flag.
    Bytes reply = call(DOMBridge::DOM_GET_DOCUMENT, W().i32(player_->playerId()));
    reply.insert(reply.begin(), 0);
    return objectIn(reply, type);
  }
  uint32_t byId(const char16_t* id, uint16_t* type = nullptr) {
    return objectIn(call(codeOf("Document.getElementById"), W().id(document()).str(id)), type);
  }

  DOMBridge* dom_ = nullptr;
  Aurel::Runtime::Player* player_ = nullptr;
  uint32_t pageFrame_ = 0;  // the frame the page was shown in
};

TEST_F(DomWire, TheDocumentOfAPageIsOneObjectOfItsRefinedType) {
  uint16_t type = 0;
  const uint32_t doc = document(&type);
  ASSERT_NE(doc, 0u);
  EXPECT_EQ(type, uint16_t(Type::HTMLDocument));
  EXPECT_EQ(document(), doc);
  EXPECT_EQ(dom_->objectCount(), 1u);
  // A Player that is no Player has no document.
  EXPECT_EQ(call(DOMBridge::DOM_GET_DOCUMENT, W().i32(9999)), W().ref(0, Type::Document).bytes());
}

TEST_F(DomWire, MemberRequestsGiveTheirExactReplies) {
  const uint32_t doc = document();
  const uint32_t p = byId(u"intro");
  const uint32_t q = byId(u"q");
  ASSERT_NE(p, 0u);
  ASSERT_NE(q, 0u);
  struct Case {
    const char* what;
    uint16_t code;
    W payload;
    W reply;
  };
  const Case cases[] = {
      {"tagName is upper case", codeOf("Element.tagName"), W().id(p), W().i8(0).str(u"P")},
      {"HTML elements are in the XHTML namespace", codeOf("Node.namespaceURI"), W().id(p),
       W().i8(0).str(u"http://www.w3.org/1999/xhtml")},
      {"localName as parsed", codeOf("Node.localName"), W().id(p), W().i8(0).str(u"p")},
      {"className reflects class", codeOf("HTMLElement.className"), W().id(p), W().i8(0).str(u"lead")},
      {"an attribute", codeOf("Element.getAttribute"), W().id(p).str(u"id"), W().i8(0).str(u"intro")},
      {"nodeType", codeOf("Node.nodeType"), W().id(p), W().i8(0).i16(1)},
      {"hasChildNodes as one byte", codeOf("Node.hasChildNodes"), W().id(p), W().i8(0).i8(1)},
      {"a boolean attribute", codeOf("HTMLInputElement.checked"), W().id(q), W().i8(0).i8(1)},
      {"defaultChecked reflects checked", codeOf("HTMLInputElement.defaultChecked"), W().id(q), W().i8(0).i8(1)},
      {"a number attribute", codeOf("HTMLInputElement.maxLength"), W().id(q), W().i8(0).i32(5)},
      {"a number's default", codeOf("HTMLInputElement.tabIndex"), W().id(q), W().i8(0).i32(0)},
      {"the document's title", codeOf("HTMLDocument.title"), W().id(doc), W().i8(0).str(u"News")},
      {"the document's URL", codeOf("HTMLDocument.URL"), W().id(doc), W().i8(0).str(u"http://news.example/today.html")},
      {"the document's domain", codeOf("HTMLDocument.domain"), W().id(doc), W().i8(0).str(u"news.example")},
      {"a null result object", codeOf("Node.previousSibling"), W().id(p), W().i8(0).ref(0, Type::Node)},
      {"a DOM exception of the engine", codeOf("Node.appendChild"), W().id(p).id(doc), W().i8(1).i32(3)},
      {"the target of another interface", codeOf("Element.tagName"), W().id(doc), W().i8(1).i32(8)},
      {"an unknown target", codeOf("Element.tagName"), W().id(0x1234), W().i8(1).i32(8)},
      {"the same node", codeOf("Node.isSameNode"), W().id(p).id(p), W().i8(0).i8(1)},
      {"an unknown argument", codeOf("Node.isSameNode"), W().id(p).id(0x4321), W().i8(1).i32(8)},
      {"a code allocated without a handler", gapCode("Node", "getFeature"), W().id(p), W().i8(1).i32(9)},
      {"a CSS2Properties code", uint16_t(AUREL_DOM_CSS2_FIRST), W().id(p), W().i8(1).i32(9)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(call(c.code, c.payload), c.reply.bytes());
  }
  // Members of the kinds the stand-in leaves out raise NOT_SUPPORTED_ERR
  // inside the export; their objects still exist and refine.
  uint16_t styleType = 0;
  const uint32_t style = objectIn(call(codeOf("HTMLElement.style"), W().id(p)), &styleType);
  ASSERT_NE(style, 0u);
  EXPECT_EQ(styleType, uint16_t(Type::CSSStyleDeclaration));
  EXPECT_EQ(call(codeOf("CSSStyleDeclaration.getPropertyValue"), W().id(style).str(u"color")),
            W().i8(1).i32(9).bytes());
  // An object argument of another interface is refused before the engine.
  EXPECT_EQ(call(codeOf("Node.isSameNode"), W().id(p).id(style)), W().i8(1).i32(8).bytes());
  // After an exception the next request is clean.
  EXPECT_EQ(call(codeOf("Element.tagName"), W().id(p)), W().i8(0).str(u"P").bytes());
}

TEST_F(DomWire, ChangesReachTheTreeAndAnElementIsAddedOnce) {
  const uint32_t doc = document();
  const uint32_t p = byId(u"intro");
  const uint32_t box = byId(u"box");
  EXPECT_EQ(call(codeOf("Element.setAttribute"), W().id(p).str(u"title").str(u"greeting")), W().i8(0).bytes());
  EXPECT_EQ(call(codeOf("HTMLElement.title"), W().id(p)), W().i8(0).str(u"greeting").bytes());
  EXPECT_EQ(call(codeOf("Node.textContent", true), W().id(p).str(u"Good evening")), W().i8(0).bytes());
  EXPECT_EQ(call(codeOf("Node.textContent"), W().id(p)), W().i8(0).str(u"Good evening").bytes());

  uint16_t type = 0;
  const uint32_t span = objectIn(call(codeOf("Document.createElement"), W().id(doc).str(u"li")), &type);
  ASSERT_NE(span, 0u);
  EXPECT_EQ(type, uint16_t(Type::HTMLLIElement));
  EXPECT_EQ(objectIn(call(codeOf("Node.appendChild"), W().id(box).id(span))), span);
  EXPECT_EQ(objectIn(call(codeOf("Node.parentNode"), W().id(span))), box);
  EXPECT_EQ(objectIn(call(codeOf("Node.firstChild"), W().id(box))), span);
  // Two text nodes side by side stay two nodes.
  const uint32_t t1 = objectIn(call(codeOf("Document.createTextNode"), W().id(doc).str(u"a")));
  const uint32_t t2 = objectIn(call(codeOf("Document.createTextNode"), W().id(doc).str(u"b")));
  call(codeOf("Node.appendChild"), W().id(span).id(t1));
  call(codeOf("Node.appendChild"), W().id(span).id(t2));
  EXPECT_EQ(objectIn(call(codeOf("Node.lastChild"), W().id(span))), t2);
  EXPECT_EQ(call(codeOf("CharacterData.data"), W().id(t1)), W().i8(0).str(u"a").bytes());
}

// The peer's codec, driven by the same table, reads what the host writes.
TEST_F(DomWire, ThePeersCodecAndTheHostAgreeOnTheWire) {
  namespace peer = sim::peer;
  const uint32_t p = byId(u"intro");
  auto ask = [&](const char* member, uint32_t target, std::vector<peer::Value> args) {
    const Dom::MemberRow* row = peer::findMember(member);
    EXPECT_NE(row, nullptr) << member;
    std::vector<uint8_t> payload;
    std::string error;
    EXPECT_TRUE(peer::encodeMember(*row, target, args, &payload, &error)) << error;
    W w;
    w.b = payload;
    const Bytes reply = call(row->code, w);
    return peer::show(peer::decodeMemberReply(*row, reply.data(), reply.size()));
  };
  EXPECT_EQ(ask("Element.setAttribute", p, {peer::Value::ofText8("title"), peer::Value::ofText8("x y")}),
            "exception=0");
  EXPECT_EQ(ask("Element.getAttribute", p, {peer::Value::ofText8("title")}), "exception=0 result=\"x y\"");
  EXPECT_EQ(ask("HTMLElement.className=", p, {peer::Value::null()}), "exception=0");
  EXPECT_EQ(ask("Node.nodeType", p, {}), "exception=0 result=1");
  EXPECT_EQ(ask("Node.hasChildNodes", p, {}), "exception=0 result=1");
  const uint32_t body = objectIn(call(codeOf("HTMLDocument.body"), W().id(document())));
  EXPECT_EQ(ask("Node.parentNode", p, {}), "exception=0 result=" + std::to_string(body) +
                                               " type=" + std::to_string(uint16_t(Type::HTMLBodyElement)));
  EXPECT_EQ(ask("Element.tagName", 0x99, {}), "exception=1 code=8");
  // The wrong number of arguments is the peer's own error.
  std::vector<uint8_t> payload;
  std::string error;
  EXPECT_FALSE(peer::encodeMember(*peer::findMember("Element.tagName"), p, {peer::Value::of(1)}, &payload, &error));
}

TEST_F(DomWire, ReleasedObjectsAreForgottenAndRegisteredAgainWhenWrittenAgain) {
  const uint32_t p = byId(u"intro");
  ASSERT_TRUE(dom_->isKnown(p));
  const size_t before = dom_->objectCount();
  W release;
  release.ids({int32_t(p), 0x777});  // an unknown id is passed over
  {
    const Bytes in = release.bytes();
    hb::DataListReader reader;
    auto* copy = new uint8_t[in.size()];
    std::memcpy(copy, in.data(), in.size());
    reader.setBuffer(copy, in.size());
    dom_->onMessageReceived(DOMBridge::DOM_RELEASE_OBJECTS, reader);
  }
  EXPECT_FALSE(dom_->isKnown(p));
  EXPECT_EQ(dom_->objectCount(), before - 1);
  EXPECT_EQ(call(codeOf("Element.tagName"), W().id(p)), W().i8(1).i32(8).bytes());
  uint16_t type = 0;
  EXPECT_EQ(byId(u"intro", &type), p);
  EXPECT_EQ(type, uint16_t(Type::HTMLParagraphElement));
  EXPECT_TRUE(dom_->isKnown(p));
}

TEST_F(DomWire, ElementsOfAnXmlDocumentAreElementsAndHtmlOnesInTheXhtmlNamespace) {
  const uint32_t doc = document();
  const uint32_t impl = objectIn(call(codeOf("Document.implementation"), W().id(doc)));
  ASSERT_NE(impl, 0u);
  uint16_t type = 0;
  const uint32_t xml =
      objectIn(call(codeOf("DOMImplementation.createDocument"), W().id(impl).str(u"urn:x").str(u"feed").id(0)), &type);
  ASSERT_NE(xml, 0u);
  EXPECT_EQ(type, uint16_t(Type::Document));
  const uint32_t root = objectIn(call(codeOf("Document.documentElement"), W().id(xml)), &type);
  EXPECT_EQ(type, uint16_t(Type::Element));
  EXPECT_EQ(call(codeOf("Element.tagName"), W().id(root)), W().i8(0).str(u"feed").bytes());
  // An HTML member on it is refused before the engine sees it.
  EXPECT_EQ(call(codeOf("HTMLElement.className"), W().id(root)), W().i8(1).i32(8).bytes());
  const uint32_t xp = objectIn(
      call(codeOf("Document.createElementNS"), W().id(xml).str(u"http://www.w3.org/1999/xhtml").str(u"p")), &type);
  ASSERT_NE(xp, 0u);
  EXPECT_EQ(type, uint16_t(Type::HTMLParagraphElement));
  // The HTML document's own interfaces on the XML one are refused too.
  EXPECT_EQ(call(codeOf("HTMLDocument.title"), W().id(xml)), W().i8(1).i32(8).bytes());
}

// Every writable string, boolean and number attribute of the HTML element
// interfaces, set and read back on an element of the interface.
TEST_F(DomWire, EveryReflectedAttributeRoundTrips) {
  const uint32_t doc = document();
  // Attributes whose value is not their content attribute.
  const char* const kOwn[] = {"selectedIndex", "length", "value", "defaultValue", "text"};
  size_t swept = 0;
  for (size_t i = 0; i + 1 < Dom::kMemberCount; ++i) {
    const Dom::MemberRow& set = Dom::kMembers[i];
    const Dom::MemberRow& get = Dom::kMembers[i + 1];
    if (set.kind != Dom::MemberKind::set || get.kind != Dom::MemberKind::get || std::strcmp(set.name, get.name) != 0)
      continue;
    if (!Dom::isA(set.iface, uint16_t(Type::HTMLElement))) continue;
    const Dom::Kind k = set.args[0].kind;
    if (k != Dom::Kind::str && k != Dom::Kind::boolean && k != Dom::Kind::i32) continue;
    if (std::any_of(std::begin(kOwn), std::end(kOwn), [&](const char* n) { return std::strcmp(n, set.name) == 0; }))
      continue;
    // An element of the interface by its name (HTMLElement's: any other).
    std::u16string tag = u"span";
    for (const Dom::ElementName& n : Dom::kHtmlElements)
      if (uint16_t(n.type) == set.iface) {
        tag = std::u16string(n.name, n.name + std::strlen(n.name));
        break;
      }
    SCOPED_TRACE(::testing::Message() << Dom::typeRow(set.iface)->name << "." << set.name);
    uint16_t type = 0;
    const uint32_t e = objectIn(call(codeOf("Document.createElement"), W().id(doc).str(tag)), &type);
    ASSERT_NE(e, 0u);
    ASSERT_EQ(type, set.iface) << std::hex << type;
    if (k == Dom::Kind::str) {
      EXPECT_EQ(call(set.code, W().id(e).str(u"v-1")), W().i8(0).bytes());
      EXPECT_EQ(call(get.code, W().id(e)), W().i8(0).str(u"v-1").bytes());
    } else if (k == Dom::Kind::boolean) {
      for (uint8_t v : {1, 0}) {
        EXPECT_EQ(call(set.code, W().id(e).i8(v)), W().i8(0).bytes());
        EXPECT_EQ(call(get.code, W().id(e)), W().i8(0).i8(v).bytes());
      }
    } else {
      EXPECT_EQ(call(set.code, W().id(e).i32(-7)), W().i8(0).bytes());
      EXPECT_EQ(call(get.code, W().id(e)), W().i8(0).i32(-7).bytes());
    }
    ++swept;
  }
  EXPECT_GT(swept, 100u);
}

// The script bridge over the page's main frame, registered as the Player's
// slot 10 reports it.
class ScriptWire : public DomWire {
 protected:
  void SetUp() override {
    DomWire::SetUp();
    Aurel::WebKit::EnginePage* page = player_->enginePage();
    using Aurel::WebKit::Engine::slotAddress;
    context_ = reinterpret_cast<JSGlobalContextRef (*)(Aurel::WebKit::EnginePage*)>(slotAddress(1287))(page);
    JSObjectRef window = reinterpret_cast<JSObjectRef (*)(Aurel::WebKit::EnginePage*)>(slotAddress(1285))(page);
    Aurel::WebKit::DomHandle doc{{nullptr, nullptr}};
    reinterpret_cast<void (*)(Aurel::WebKit::DomHandle*, Aurel::WebKit::EnginePage*)>(slotAddress(1295))(&doc, page);
    ASSERT_NE(doc.words[0], nullptr);
    // The page's frame came through the Player's slot 10; the tests here
    // work on a frame of their own over the same context and window.
    ASSERT_NE(pageFrame_, 0u);
    ASSERT_NE(dom_->findFrame(pageFrame_), nullptr);
    EXPECT_EQ(dom_->playerForWindow(uint32_t(uintptr_t(window))), player_);
    dom_->frameNotice(player_->peerPageId(), pageFrame_);
    ASSERT_EQ(dom_->frameCount(), 0u);
    takeSent();
    dom_->documentCreated(7, player_, 41, 1, &doc, context_, window, false);
    Aurel::WebKit::destroyDomHandle(&doc);
  }
  Bytes evaluate(const std::u16string& script, uint32_t context = 0) {
    return call(Aurel::Bridge::SCRIPT_EVALUATE, W().id(context ? context : uint32_t(uintptr_t(context_))).str(script));
  }
  JSGlobalContextRef context_ = nullptr;
};

TEST_F(ScriptWire, TheFrameIsToldOnceWithItsDocumentContextAndWindow) {
  std::vector<Sent> sent = takeSent();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].code, DOMBridge::DOM_DOCUMENT_CREATED);
  EXPECT_EQ(dom_->frameCount(), 1u);
  EXPECT_EQ(dom_->getScriptBridge()->windowCount(), 1u);
}

TEST_F(ScriptWire, ValuesCrossWithTheirTags) {
  const uint32_t doc = document();
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct Case {
    const char16_t* script;
    W reply;
  };
  const Case cases[] = {
      {u"3.0", W().i8(4).i32(3)},
      {u"-0", W().i8(4).i32(0)},
      {u"3.5", W().i8(7).dbl(3.5)},
      {u"NaN", W().i8(7).dbl(nan)},
      {u"Math.pow(2, 31)", W().i8(7).dbl(2147483648.0)},
      {u"-Math.pow(2, 31)", W().i8(4).i32(INT32_MIN)},
      {u"null", W().i8(1)},
      {u"undefined", W().i8(2)},
      {u"1 < 2", W().i8(5)},
      {u"1 > 2", W().i8(6)},
      {u"'h' + 'i'", W().i8(3).str(u"hi")},
      {u"new Date(1234)", W().i8(13).i64(1234)},
      {u"new Date(NaN)", W().i8(13).i64(0)},
      {u"throw 5", W().i8(15).i8(4).i32(5)},
      {u"document", W().i8(14).ref(doc, Type::HTMLDocument)},
      {u"document.title", W().i8(2)},  // the class has no members of its own
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << std::string(c.script, c.script + std::char_traits<char16_t>::length(c.script)));
    EXPECT_EQ(evaluate(c.script), c.reply.bytes());
  }
  // The page's inline script ran in the frame, with its document; a script
  // of another type did not.
  EXPECT_EQ(evaluate(u"greeting"), W().i8(3).str(u"hi object").bytes());
  EXPECT_EQ(evaluate(u"typeof other"), W().i8(3).str(u"undefined").bytes());
  // The document and the element's wrappers are of classes named after
  // their interfaces.
  EXPECT_EQ(evaluate(u"Object.prototype.toString.call(document)"), W().i8(3).str(u"[object HTMLDocument]").bytes());
}

// The peer's listener identifiers: one proxy per identifier, whatever the
// nodes; its end is told once (0x8002).
TEST_F(ScriptWire, OneProxyServesTwoNodesAndItsEndIsToldOnce) {
  const uint32_t p = byId(u"intro");
  const uint32_t box = byId(u"box");
  takeSent();
  const uint16_t add = codeOf("Node.addEventListener");
  const uint16_t remove = codeOf("Node.removeEventListener");
  EXPECT_EQ(call(add, W().id(p).str(u"click").id(0x51).i8(0)), W().i8(0).bytes());
  EXPECT_EQ(call(add, W().id(box).str(u"click").id(0x51).i8(1)), W().i8(0).bytes());
  EXPECT_EQ(dom_->callbackCount(), 1u);
  // An identifier of a listener is no filter.
  const uint32_t doc = document();
  EXPECT_EQ(call(codeOf("Document.createTreeWalker"), W().id(doc).id(p).i32(-1).id(0x51).i8(0)),
            W().i8(1).i32(8).bytes());
  EXPECT_EQ(call(remove, W().id(p).str(u"click").id(0x51).i8(0)), W().i8(0).bytes());
  EXPECT_TRUE(takeSent().empty());  // the box still listens
  EXPECT_EQ(call(remove, W().id(box).str(u"click").id(0x51).i8(1)), W().i8(0).bytes());
  const std::vector<Sent> sent = takeSent();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].code, DOMBridge::DOM_OBJECTS_RELEASED);
  EXPECT_EQ(sent[0].fields(), "page=0 identifiers=[81]");
  EXPECT_EQ(dom_->callbackCount(), 0u);
}

// A filter whose frame was retired answers 0 (every node skipped); one of
// a document without a frame accepts.
TEST_F(ScriptWire, FiltersOfARetiredFrameSkipAndOfNoFrameAccept) {
  const uint32_t doc = document();
  const uint32_t body = objectIn(call(codeOf("HTMLDocument.body"), W().id(doc)));
  const uint16_t walker = codeOf("Document.createTreeWalker");
  const uint32_t w1 = objectIn(call(walker, W().id(doc).id(body).i32(1).id(0x61).i8(0)));
  ASSERT_NE(w1, 0u);
  dom_->frameNotice(7, 41);
  EXPECT_EQ(call(codeOf("TreeWalker.nextNode"), W().id(w1)), W().i8(0).ref(0, Type::Node).bytes());

  // A document of no frame: its filters never ask the peer and accept.
  const uint32_t impl = objectIn(call(codeOf("Document.implementation"), W().id(doc)));
  const uint32_t xml =
      objectIn(call(codeOf("DOMImplementation.createDocument"), W().id(impl).str(u"").str(u"r").id(0)));
  const uint32_t root = objectIn(call(codeOf("Document.documentElement"), W().id(xml)));
  const uint32_t child = objectIn(call(codeOf("Document.createElement"), W().id(xml).str(u"c")));
  call(codeOf("Node.appendChild"), W().id(root).id(child));
  const uint32_t w2 = objectIn(call(walker, W().id(xml).id(root).i32(-1).id(0x62).i8(0)));
  ASSERT_NE(w2, 0u);
  takeSent();
  EXPECT_EQ(call(codeOf("TreeWalker.nextNode"), W().id(w2)), W().i8(0).ref(child, Type::Element).bytes());
  EXPECT_TRUE(takeSent().empty());
}

TEST_F(ScriptWire, AContextThatIsNoLiveFrameIsNotTouched) {
  EXPECT_EQ(evaluate(u"1", 0xdeadbeef),
            W().i8(15).i8(3).ascii("This script engine has already been destroyed.").bytes());
  // The frame retired, its context is one no longer.
  const uint32_t context = uint32_t(uintptr_t(context_));
  dom_->frameNotice(7, 41);
  EXPECT_EQ(dom_->frameCount(), 0u);
  EXPECT_EQ(evaluate(u"1", context), W().i8(15).i8(3).ascii("This script engine has already been destroyed.").bytes());
}

}  // namespace
}  // namespace host_test
