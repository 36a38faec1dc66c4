// The DOM bridge's interfaces and their members, written once as data: the
// host's dispatch of member requests, the engine stand-in's exports, the
// peer's DOM codec and the protocol trace are all driven by these rows.
//
//   X(code, name, make, release, object, parent, fromScript, toScript)
//
// code        the interface's dynamic type code (16 bits)
// make        the export that makes a handle of the interface's class from
//             an object (into storage the caller provides) and takes a
//             reference on the object
// release     the export through which the handle's destructor lets the
//             object go: 260 for the node family (nodes, event targets,
//             windows), else the export after the make export of the
//             class's base
// object      the export that reads the object behind a handle of the class
// parent      the interface it derives from (none)
// fromScript  the export that takes the DOM object out of a script object
//             of the interface, toScript the one that makes the script
//             value of a DOM object (0: not scriptable)
//
// EventTarget is only the nominal type of event targets: its objects get no
// wrapper (its make export serves temporary handles of arguments).
//
//   M(code, interface, member, kind, (arguments), result, slot)
//
// code        the request code: an interface's members have the codes after
//             its type code, operations first (in declaration order), then
//             attributes (a read-only one has its getter, a writable one
//             its setter and then its getter), then the members of the
//             interfaces added to it; they end where the next interface's
//             type code begins
// kind        op, get, set, or gap for a code allocated without a handler
// arguments   in order: str (a DOM string), boolean (one byte), u16, i32,
//             f32 (four raw bytes), listener and filter (the peer's
//             callback identifiers), or an interface (an object identifier)
// result      none, str, boolean, u16, i16, i32, f32, u64 or an interface
//             (the nominal type of the object written)
// slot        the member's engine export; members the engine implements
//             once on a common base (blur, focus, tabIndex, the collections'
//             item and namedItem) share it
//
// The codes after CSSStyleDeclaration's own members, up to CSSValue, are the
// setter and getter pairs of the CSS2Properties attributes: allocated,
// without handlers (AUREL_DOM_CSS2_FIRST to AUREL_DOM_CSS2_LAST).
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

// clang-format off
#define AUREL_DOM_TYPES(X) \
  X(0x8100, DOMImplementation, 496, 497, 93, none, 86, 88) \
  X(0x8106, Node, 116, 260, 817, EventTarget, 48, 52) \
  X(0x812f, NodeList, 217, 218, 898, none, 59, 66) \
  X(0x8132, NamedNodeMap, 289, 290, 95, none, 77, 80) \
  X(0x813b, CharacterData, 306, 260, 817, Node, 48, 52) \
  X(0x8144, Attr, 94, 260, 817, Node, 48, 52) \
  X(0x814c, Element, 179, 260, 868, Node, 48, 52) \
  X(0x8168, Text, 121, 260, 817, CharacterData, 48, 52) \
  X(0x816d, Comment, 157, 260, 817, CharacterData, 48, 52) \
  X(0x816e, CDATASection, 268, 260, 817, Text, 48, 52) \
  X(0x816f, DocumentType, 276, 260, 817, Node, 48, 52) \
  X(0x8176, Notation, 219, 260, 817, Node, 48, 52) \
  X(0x8179, Entity, 150, 260, 817, Node, 48, 52) \
  X(0x8180, EntityReference, 341, 260, 817, Node, 48, 52) \
  X(0x8181, ProcessingInstruction, 653, 260, 817, Node, 48, 52) \
  X(0x8186, DocumentFragment, 396, 260, 817, Node, 48, 52) \
  X(0x8189, Document, 215, 260, 887, Node, 48, 52) \
  X(0x81b2, CSSRuleList, 254, 255, 97, none, 73, 79) \
  X(0x81b5, CSSRule, 155, 156, 98, none, 56, 61) \
  X(0x81bb, CSSStyleRule, 273, 156, 98, CSSRule, 56, 61) \
  X(0x81bf, CSSMediaRule, 271, 156, 98, CSSRule, 56, 61) \
  X(0x81c4, CSSFontFaceRule, 340, 156, 98, CSSRule, 56, 61) \
  X(0x81c6, CSSPageRule, 252, 156, 98, CSSRule, 56, 61) \
  X(0x81ca, CSSImportRule, 296, 156, 98, CSSRule, 56, 61) \
  X(0x81ce, CSSCharsetRule, 322, 156, 98, CSSRule, 56, 61) \
  X(0x81d1, CSSUnknownRule, 323, 156, 98, CSSRule, 56, 61) \
  X(0x81d2, CSSStyleDeclaration, 593, 594, 101, none, 89, 90) \
  X(0x82d1, CSSValue, 183, 184, 103, none, 58, 65) \
  X(0x82d5, CSSPrimitiveValue, 491, 184, 103, CSSValue, 58, 65) \
  X(0x82de, CSSValueList, 275, 184, 103, CSSValue, 58, 65) \
  X(0x82e1, RGBColor, 220, 221, 105, none, 60, 67) \
  X(0x82e5, Rect, 117, 118, 107, none, 49, 53) \
  X(0x82ea, Counter, 158, 159, 109, none, 57, 62) \
  X(0x82ee, CSSStyleSheet, 299, 240, 110, StyleSheet, 69, 75) \
  X(0x82f3, EventListener, 307, 308, 112, none, 0, 0) \
  X(0x82f5, Event, 128, 129, 835, none, 50, 54) \
  X(0x8300, UIEvent, 181, 129, 835, Event, 50, 54) \
  X(0x8304, MouseEvent, 234, 129, 835, UIEvent, 50, 54) \
  X(0x8312, MutationEvent, 320, 129, 835, Event, 50, 54) \
  X(0x8319, HTMLCollection, 326, 327, 115, none, 82, 84) \
  X(0x831d, HTMLOptionsCollection, 651, 327, 115, HTMLCollection, 82, 84) \
  X(0x8322, HTMLDocument, 281, 260, 887, Document, 48, 52) \
  X(0x8336, HTMLElement, 267, 260, 868, Element, 48, 52) \
  X(0x8342, HTMLHtmlElement, 376, 260, 868, HTMLElement, 48, 52) \
  X(0x8345, HTMLHeadElement, 374, 260, 868, HTMLElement, 48, 52) \
  X(0x8348, HTMLLinkElement, 386, 260, 868, HTMLElement, 48, 52) \
  X(0x835c, HTMLTitleElement, 480, 260, 868, HTMLElement, 48, 52) \
  X(0x835f, HTMLMetaElement, 393, 260, 868, HTMLElement, 48, 52) \
  X(0x8368, HTMLBaseElement, 352, 260, 868, HTMLElement, 48, 52) \
  X(0x836d, HTMLIsIndexElement, 585, 260, 868, HTMLElement, 48, 52) \
  X(0x8371, HTMLStyleElement, 457, 260, 868, HTMLElement, 48, 52) \
  X(0x8379, HTMLBodyElement, 359, 260, 868, HTMLElement, 48, 52) \
  X(0x8386, HTMLFormElement, 372, 260, 868, HTMLElement, 48, 52) \
  X(0x8397, HTMLSelectElement, 581, 260, 868, HTMLElement, 48, 52) \
  X(0x83af, HTMLOptGroupElement, 605, 260, 868, HTMLElement, 48, 52) \
  X(0x83b4, HTMLOptionElement, 563, 260, 868, HTMLElement, 48, 52) \
  X(0x83c2, HTMLInputElement, 439, 260, 868, HTMLElement, 48, 52) \
  X(0x83ea, HTMLTextAreaElement, 630, 260, 868, HTMLElement, 48, 52) \
  X(0x8402, HTMLButtonElement, 526, 260, 868, HTMLElement, 48, 52) \
  X(0x840f, HTMLLabelElement, 442, 260, 868, HTMLElement, 48, 52) \
  X(0x8415, HTMLFieldSetElement, 599, 260, 868, HTMLElement, 48, 52) \
  X(0x8417, HTMLLegendElement, 540, 260, 868, HTMLElement, 48, 52) \
  X(0x841d, HTMLUListElement, 483, 260, 868, HTMLElement, 48, 52) \
  X(0x8422, HTMLOListElement, 446, 260, 868, HTMLElement, 48, 52) \
  X(0x8429, HTMLDListElement, 398, 260, 868, HTMLElement, 48, 52) \
  X(0x842c, HTMLDirectoryElement, 632, 260, 868, HTMLElement, 48, 52) \
  X(0x842f, HTMLMenuElement, 388, 260, 868, HTMLElement, 48, 52) \
  X(0x8432, HTMLLIElement, 318, 260, 868, HTMLElement, 48, 52) \
  X(0x8437, HTMLDivElement, 329, 260, 868, HTMLElement, 48, 52) \
  X(0x843a, HTMLParagraphElement, 634, 260, 868, HTMLElement, 48, 52) \
  X(0x843d, HTMLHeadingElement, 583, 260, 868, HTMLElement, 48, 52) \
  X(0x8440, HTMLQuoteElement, 453, 260, 868, HTMLElement, 48, 52) \
  X(0x8443, HTMLPreElement, 336, 260, 868, HTMLElement, 48, 52) \
  X(0x8446, HTMLBRElement, 310, 260, 868, HTMLElement, 48, 52) \
  X(0x8449, HTMLBaseFontElement, 598, 260, 868, HTMLElement, 48, 52) \
  X(0x8450, HTMLFontElement, 363, 260, 868, HTMLElement, 48, 52) \
  X(0x8457, HTMLHRElement, 315, 260, 868, HTMLElement, 48, 52) \
  X(0x8460, HTMLModElement, 334, 260, 868, HTMLElement, 48, 52) \
  X(0x8465, HTMLAnchorElement, 509, 260, 868, HTMLElement, 48, 52) \
  X(0x8480, HTMLImageElement, 420, 260, 868, HTMLElement, 48, 52) \
  X(0x8499, HTMLObjectElement, 557, 260, 868, HTMLElement, 48, 52) \
  X(0x84be, HTMLParamElement, 451, 260, 868, HTMLElement, 48, 52) \
  X(0x84c7, HTMLAppletElement, 521, 260, 868, HTMLElement, 48, 52) \
  X(0x84de, HTMLMapElement, 331, 260, 868, HTMLElement, 48, 52) \
  X(0x84e2, HTMLAreaElement, 349, 260, 868, HTMLElement, 48, 52) \
  X(0x84f3, HTMLScriptElement, 571, 260, 868, HTMLElement, 48, 52) \
  X(0x8502, HTMLTableElement, 478, 260, 868, HTMLElement, 48, 52) \
  X(0x8525, HTMLTableCaptionElement, 655, 260, 868, HTMLElement, 48, 52) \
  X(0x8528, HTMLTableColElement, 612, 260, 868, HTMLElement, 48, 52) \
  X(0x8535, HTMLTableSectionElement, 662, 260, 868, HTMLElement, 48, 52) \
  X(0x8541, HTMLTableRowElement, 620, 260, 868, HTMLElement, 48, 52) \
  X(0x8551, HTMLTableCellElement, 649, 260, 868, HTMLElement, 48, 52) \
  X(0x856f, HTMLFrameSetElement, 602, 260, 868, HTMLElement, 48, 52) \
  X(0x8574, HTMLFrameElement, 407, 260, 868, HTMLElement, 48, 52) \
  X(0x8586, HTMLIFrameElement, 537, 260, 868, HTMLElement, 48, 52) \
  X(0x859c, StyleSheet, 239, 240, 110, none, 69, 75) \
  X(0x85a5, StyleSheetList, 338, 339, 119, none, 83, 85) \
  X(0x85a8, MediaList, 231, 232, 120, none, 64, 72) \
  X(0x85af, NodeIterator, 294, 295, 123, none, 78, 81) \
  X(0x85b7, NodeFilter, 235, 236, 125, none, 68, 74) \
  X(0x85b9, TreeWalker, 249, 250, 126, none, 70, 76) \
  X(0x85c7, Range, 148, 149, 130, none, 51, 55) \
  X(0x85e0, DOMWindow, 226, 260, 906, EventTarget, 63, 71) \
  X(0x85e6, EventTarget, 258, 260, 817, none, 0, 0)

// Each row hands its argument list over in parentheses, so the commas inside it do not split the
// row into extra macro arguments. Rows carry no separator of their own: the macro passed in
// supplies it, a trailing comma for the row array below, a leading comma for the signature list in
// DomEngine.h. Notes between rows have to stay block comments, since a line comment would swallow
// all the continued lines after it. Row order matters: spansAgree walks the rows beside
// AUREL_DOM_TYPES and refuses to compile a row that is out of sequence.
#define AUREL_DOM_MEMBERS(M) \
  /* DOMImplementation */ \
  M(0x8101, DOMImplementation, hasFeature, op, (str, str), boolean, 131) \
  M(0x8102, DOMImplementation, createDocumentType, op, (str, str, str), DocumentType, 132) \
  M(0x8103, DOMImplementation, createDocument, op, (str, str, DocumentType), Document, 133) \
  M(0x8104, DOMImplementation, getFeature, gap, (), none, 0) \
  M(0x8105, DOMImplementation, createCSSStyleSheet, op, (str, str), CSSStyleSheet, 134) \
  /* Node */ \
  M(0x8107, Node, insertBefore, op, (Node, Node), Node, 100) \
  M(0x8108, Node, replaceChild, op, (Node, Node), Node, 102) \
  M(0x8109, Node, removeChild, op, (Node), Node, 99) \
  M(0x810a, Node, appendChild, op, (Node), Node, 96) \
  M(0x810b, Node, hasChildNodes, op, (), boolean, 106) \
  M(0x810c, Node, cloneNode, op, (boolean), Node, 113) \
  M(0x810d, Node, normalize, op, (), none, 114) \
  M(0x810e, Node, isSupported, op, (str, str), boolean, 135) \
  M(0x810f, Node, hasAttributes, op, (), boolean, 136) \
  M(0x8110, Node, compareDocumentPosition, op, (Node), u16, 137) \
  M(0x8111, Node, isSameNode, op, (Node), boolean, 138) \
  M(0x8112, Node, lookupPrefix, op, (str), str, 139) \
  M(0x8113, Node, isDefaultNamespace, op, (str), boolean, 140) \
  M(0x8114, Node, lookupNamespaceURI, op, (str), str, 141) \
  M(0x8115, Node, isEqualNode, op, (Node), boolean, 142) \
  M(0x8116, Node, getFeature, gap, (), none, 0) \
  M(0x8117, Node, setUserData, gap, (), none, 0) \
  M(0x8118, Node, getUserData, gap, (), none, 0) \
  M(0x8119, Node, nodeName, get, (), str, 820) \
  M(0x811a, Node, nodeValue, set, (str), none, 143) \
  M(0x811b, Node, nodeValue, get, (), str, 144) \
  M(0x811c, Node, nodeType, get, (), u16, 821) \
  M(0x811d, Node, parentNode, get, (), Node, 811) \
  M(0x811e, Node, childNodes, get, (), NodeList, 809) \
  M(0x811f, Node, firstChild, get, (), Node, 145) \
  M(0x8120, Node, lastChild, get, (), Node, 146) \
  M(0x8121, Node, previousSibling, get, (), Node, 147) \
  M(0x8122, Node, nextSibling, get, (), Node, 154) \
  M(0x8123, Node, attributes, get, (), NamedNodeMap, 161) \
  M(0x8124, Node, ownerDocument, get, (), Document, 815) \
  M(0x8125, Node, namespaceURI, get, (), str, 814) \
  M(0x8126, Node, prefix, set, (str), none, 163) \
  M(0x8127, Node, prefix, get, (), str, 164) \
  M(0x8128, Node, localName, get, (), str, 823) \
  M(0x8129, Node, baseURI, get, (), str, 165) \
  M(0x812a, Node, textContent, set, (str), none, 166) \
  M(0x812b, Node, textContent, get, (), str, 167) \
  M(0x812c, Node, addEventListener, op, (str, listener, boolean), none, 108) \
  M(0x812d, Node, removeEventListener, op, (str, listener, boolean), none, 111) \
  M(0x812e, Node, dispatchEvent, op, (Event), boolean, 104) \
  /* NodeList */ \
  M(0x8130, NodeList, item, op, (i32), Node, 168) \
  M(0x8131, NodeList, length, get, (), i32, 169) \
  /* NamedNodeMap */ \
  M(0x8133, NamedNodeMap, getNamedItem, op, (str), Node, 170) \
  M(0x8134, NamedNodeMap, setNamedItem, op, (Node), Node, 171) \
  M(0x8135, NamedNodeMap, removeNamedItem, op, (str), Node, 172) \
  M(0x8136, NamedNodeMap, item, op, (i32), Node, 173) \
  M(0x8137, NamedNodeMap, getNamedItemNS, op, (str, str), Node, 174) \
  M(0x8138, NamedNodeMap, setNamedItemNS, op, (Node), Node, 175) \
  M(0x8139, NamedNodeMap, removeNamedItemNS, op, (str, str), Node, 176) \
  M(0x813a, NamedNodeMap, length, get, (), i32, 177) \
  /* CharacterData */ \
  M(0x813c, CharacterData, substringData, op, (i32, i32), str, 178) \
  M(0x813d, CharacterData, appendData, op, (str), none, 180) \
  M(0x813e, CharacterData, insertData, op, (i32, str), none, 182) \
  M(0x813f, CharacterData, deleteData, op, (i32, i32), none, 185) \
  M(0x8140, CharacterData, replaceData, op, (i32, i32, str), none, 186) \
  M(0x8141, CharacterData, data, set, (str), none, 187) \
  M(0x8142, CharacterData, data, get, (), str, 188) \
  M(0x8143, CharacterData, length, get, (), i32, 190) \
  /* Attr */ \
  M(0x8145, Attr, name, get, (), str, 191) \
  M(0x8146, Attr, specified, get, (), boolean, 192) \
  M(0x8147, Attr, value, set, (str), none, 193) \
  M(0x8148, Attr, value, get, (), str, 195) \
  M(0x8149, Attr, ownerElement, get, (), Element, 196) \
  M(0x814a, Attr, schemaTypeInfo, gap, (), none, 0) \
  M(0x814b, Attr, isId, get, (), boolean, 197) \
  /* Element */ \
  M(0x814d, Element, getAttribute, op, (str), str, 160) \
  M(0x814e, Element, setAttribute, op, (str, str), none, 162) \
  M(0x814f, Element, removeAttribute, op, (str), none, 198) \
  M(0x8150, Element, getAttributeNode, op, (str), Attr, 199) \
  M(0x8151, Element, setAttributeNode, op, (Attr), Attr, 200) \
  M(0x8152, Element, removeAttributeNode, op, (Attr), Attr, 201) \
  M(0x8153, Element, getElementsByTagName, op, (str), NodeList, 202) \
  M(0x8154, Element, getAttributeNS, op, (str, str), str, 203) \
  M(0x8155, Element, setAttributeNS, op, (str, str, str), none, 204) \
  M(0x8156, Element, removeAttributeNS, op, (str, str), none, 205) \
  M(0x8157, Element, getAttributeNodeNS, op, (str, str), Attr, 206) \
  M(0x8158, Element, setAttributeNodeNS, op, (Attr), Attr, 207) \
  M(0x8159, Element, getElementsByTagNameNS, op, (str, str), NodeList, 208) \
  M(0x815a, Element, hasAttribute, op, (str), boolean, 209) \
  M(0x815b, Element, hasAttributeNS, op, (str, str), boolean, 210) \
  M(0x815c, Element, setIdAttribute, gap, (), none, 0) \
  M(0x815d, Element, setIdAttributeNS, gap, (), none, 0) \
  M(0x815e, Element, setIdAttributeNode, gap, (), none, 0) \
  M(0x815f, Element, tagName, get, (), str, 211) \
  M(0x8160, Element, schemaTypeInfo, gap, (), none, 0) \
  M(0x8161, Element, firstElementChild, get, (), Element, 212) \
  M(0x8162, Element, lastElementChild, get, (), Element, 213) \
  M(0x8163, Element, previousElementSibling, get, (), Element, 214) \
  M(0x8164, Element, nextElementSibling, get, (), Element, 216) \
  M(0x8165, Element, childElementCount, get, (), i32, 222) \
  M(0x8166, Element, querySelector, op, (str), Element, 223) \
  M(0x8167, Element, querySelectorAll, op, (str), NodeList, 225) \
  /* Text */ \
  M(0x8169, Text, splitText, op, (i32), Text, 227) \
  M(0x816a, Text, replaceWholeText, op, (str), Text, 228) \
  M(0x816b, Text, isElementContentWhitespace, gap, (), none, 0) \
  M(0x816c, Text, wholeText, get, (), str, 229) \
  /* DocumentType */ \
  M(0x8170, DocumentType, name, get, (), str, 230) \
  M(0x8171, DocumentType, entities, get, (), NamedNodeMap, 233) \
  M(0x8172, DocumentType, notations, get, (), NamedNodeMap, 237) \
  M(0x8173, DocumentType, publicId, get, (), str, 241) \
  M(0x8174, DocumentType, systemId, get, (), str, 242) \
  M(0x8175, DocumentType, internalSubset, get, (), str, 243) \
  /* Notation */ \
  M(0x8177, Notation, publicId, get, (), str, 244) \
  M(0x8178, Notation, systemId, get, (), str, 245) \
  /* Entity */ \
  M(0x817a, Entity, publicId, get, (), str, 246) \
  M(0x817b, Entity, systemId, get, (), str, 247) \
  M(0x817c, Entity, notationName, get, (), str, 248) \
  M(0x817d, Entity, inputEncoding, gap, (), none, 0) \
  M(0x817e, Entity, xmlEncoding, gap, (), none, 0) \
  M(0x817f, Entity, xmlVersion, gap, (), none, 0) \
  /* ProcessingInstruction */ \
  M(0x8182, ProcessingInstruction, target, get, (), str, 251) \
  M(0x8183, ProcessingInstruction, data, set, (str), none, 253) \
  M(0x8184, ProcessingInstruction, data, get, (), str, 259) \
  M(0x8185, ProcessingInstruction, sheet, get, (), StyleSheet, 261) \
  /* DocumentFragment */ \
  M(0x8187, DocumentFragment, querySelector, op, (str), Element, 262) \
  M(0x8188, DocumentFragment, querySelectorAll, op, (str), NodeList, 263) \
  /* Document */ \
  M(0x818a, Document, createElement, op, (str), Element, 189) \
  M(0x818b, Document, createDocumentFragment, op, (), DocumentFragment, 264) \
  M(0x818c, Document, createTextNode, op, (str), Text, 265) \
  M(0x818d, Document, createComment, op, (str), Comment, 266) \
  M(0x818e, Document, createCDATASection, op, (str), CDATASection, 269) \
  M(0x818f, Document, createProcessingInstruction, op, (str, str), ProcessingInstruction, 270) \
  M(0x8190, Document, createAttribute, op, (str), Attr, 272) \
  M(0x8191, Document, createEntityReference, op, (str), EntityReference, 274) \
  M(0x8192, Document, getElementsByTagName, op, (str), NodeList, 277) \
  M(0x8193, Document, importNode, op, (Node, boolean), Node, 278) \
  M(0x8194, Document, createElementNS, op, (str, str), Element, 279) \
  M(0x8195, Document, createAttributeNS, op, (str, str), Attr, 280) \
  M(0x8196, Document, getElementsByTagNameNS, op, (str, str), NodeList, 282) \
  M(0x8197, Document, getElementById, op, (str), Element, 283) \
  M(0x8198, Document, adoptNode, op, (Node), Node, 284) \
  M(0x8199, Document, normalizeDocument, gap, (), none, 0) \
  M(0x819a, Document, renameNode, gap, (), none, 0) \
  M(0x819b, Document, doctype, get, (), DocumentType, 285) \
  M(0x819c, Document, implementation, get, (), DOMImplementation, 286) \
  M(0x819d, Document, documentElement, get, (), Element, 287) \
  M(0x819e, Document, inputEncoding, get, (), str, 288) \
  M(0x819f, Document, xmlEncoding, get, (), str, 291) \
  M(0x81a0, Document, xmlStandalone, set, (boolean), none, 292) \
  M(0x81a1, Document, xmlStandalone, get, (), boolean, 293) \
  M(0x81a2, Document, xmlVersion, set, (str), none, 297) \
  M(0x81a3, Document, xmlVersion, get, (), str, 298) \
  M(0x81a4, Document, strictErrorChecking, gap, (), none, 0) \
  M(0x81a5, Document, strictErrorChecking, gap, (), none, 0) \
  M(0x81a6, Document, documentURI, set, (str), none, 300) \
  M(0x81a7, Document, documentURI, get, (), str, 301) \
  M(0x81a8, Document, domConfig, gap, (), none, 0) \
  M(0x81a9, Document, getOverrideStyle, op, (Element, str), CSSStyleDeclaration, 302) \
  M(0x81aa, Document, createEvent, op, (str), Event, 303) \
  M(0x81ab, Document, styleSheets, get, (), StyleSheetList, 304) \
  M(0x81ac, Document, createNodeIterator, op, (Node, i32, filter, boolean), NodeIterator, 305) \
  M(0x81ad, Document, createTreeWalker, op, (Node, i32, filter, boolean), TreeWalker, 309) \
  M(0x81ae, Document, createRange, op, (), Range, 311) \
  M(0x81af, Document, defaultView, get, (), DOMWindow, 312) \
  M(0x81b0, Document, querySelector, op, (str), Element, 313) \
  M(0x81b1, Document, querySelectorAll, op, (str), NodeList, 314) \
  /* CSSRuleList */ \
  M(0x81b3, CSSRuleList, item, op, (i32), CSSRule, 316) \
  M(0x81b4, CSSRuleList, length, get, (), i32, 317) \
  /* CSSRule */ \
  M(0x81b6, CSSRule, type, get, (), u16, 856) \
  M(0x81b7, CSSRule, cssText, set, (str), none, 319) \
  M(0x81b8, CSSRule, cssText, get, (), str, 321) \
  M(0x81b9, CSSRule, parentStyleSheet, get, (), CSSStyleSheet, 324) \
  M(0x81ba, CSSRule, parentRule, get, (), CSSRule, 325) \
  /* CSSStyleRule */ \
  M(0x81bc, CSSStyleRule, selectorText, set, (str), none, 328) \
  M(0x81bd, CSSStyleRule, selectorText, get, (), str, 330) \
  M(0x81be, CSSStyleRule, style, get, (), CSSStyleDeclaration, 332) \
  /* CSSMediaRule */ \
  M(0x81c0, CSSMediaRule, insertRule, op, (str, i32), i32, 333) \
  M(0x81c1, CSSMediaRule, deleteRule, op, (i32), none, 335) \
  M(0x81c2, CSSMediaRule, media, get, (), MediaList, 337) \
  M(0x81c3, CSSMediaRule, cssRules, get, (), CSSRuleList, 342) \
  /* CSSFontFaceRule */ \
  M(0x81c5, CSSFontFaceRule, style, get, (), CSSStyleDeclaration, 343) \
  /* CSSPageRule */ \
  M(0x81c7, CSSPageRule, selectorText, set, (str), none, 344) \
  M(0x81c8, CSSPageRule, selectorText, get, (), str, 345) \
  M(0x81c9, CSSPageRule, style, get, (), CSSStyleDeclaration, 346) \
  /* CSSImportRule */ \
  M(0x81cb, CSSImportRule, href, get, (), str, 347) \
  M(0x81cc, CSSImportRule, media, get, (), MediaList, 348) \
  M(0x81cd, CSSImportRule, styleSheet, get, (), CSSStyleSheet, 350) \
  /* CSSCharsetRule */ \
  M(0x81cf, CSSCharsetRule, encoding, set, (str), none, 351) \
  M(0x81d0, CSSCharsetRule, encoding, get, (), str, 353) \
  /* CSSStyleDeclaration */ \
  M(0x81d3, CSSStyleDeclaration, getPropertyValue, op, (str), str, 589) \
  M(0x81d4, CSSStyleDeclaration, getPropertyCSSValue, op, (str), CSSValue, 354) \
  M(0x81d5, CSSStyleDeclaration, removeProperty, op, (str), str, 355) \
  M(0x81d6, CSSStyleDeclaration, getPropertyPriority, op, (str), str, 356) \
  M(0x81d7, CSSStyleDeclaration, setProperty, op, (str, str, str), none, 357) \
  M(0x81d8, CSSStyleDeclaration, item, op, (i32), str, 358) \
  M(0x81d9, CSSStyleDeclaration, cssText, set, (str), none, 360) \
  M(0x81da, CSSStyleDeclaration, cssText, get, (), str, 361) \
  M(0x81db, CSSStyleDeclaration, length, get, (), i32, 362) \
  M(0x81dc, CSSStyleDeclaration, parentRule, get, (), CSSRule, 364) \
  /* CSSValue */ \
  M(0x82d2, CSSValue, cssText, set, (str), none, 365) \
  M(0x82d3, CSSValue, cssText, get, (), str, 366) \
  M(0x82d4, CSSValue, cssValueType, get, (), u16, 873) \
  /* CSSPrimitiveValue */ \
  M(0x82d6, CSSPrimitiveValue, setFloatValue, op, (u16, f32), none, 367) \
  M(0x82d7, CSSPrimitiveValue, getFloatValue, op, (u16), f32, 368) \
  M(0x82d8, CSSPrimitiveValue, setStringValue, op, (u16, str), none, 369) \
  M(0x82d9, CSSPrimitiveValue, getStringValue, op, (), str, 370) \
  M(0x82da, CSSPrimitiveValue, getCounterValue, op, (), Counter, 371) \
  M(0x82db, CSSPrimitiveValue, getRectValue, op, (), Rect, 373) \
  M(0x82dc, CSSPrimitiveValue, getRGBColorValue, op, (), RGBColor, 375) \
  M(0x82dd, CSSPrimitiveValue, primitiveType, get, (), u16, 377) \
  /* CSSValueList */ \
  M(0x82df, CSSValueList, item, op, (i32), CSSValue, 378) \
  M(0x82e0, CSSValueList, length, get, (), i32, 379) \
  /* RGBColor */ \
  M(0x82e2, RGBColor, red, get, (), CSSPrimitiveValue, 380) \
  M(0x82e3, RGBColor, green, get, (), CSSPrimitiveValue, 381) \
  M(0x82e4, RGBColor, blue, get, (), CSSPrimitiveValue, 382) \
  /* Rect */ \
  M(0x82e6, Rect, top, get, (), CSSPrimitiveValue, 383) \
  M(0x82e7, Rect, right, get, (), CSSPrimitiveValue, 384) \
  M(0x82e8, Rect, bottom, get, (), CSSPrimitiveValue, 385) \
  M(0x82e9, Rect, left, get, (), CSSPrimitiveValue, 387) \
  /* Counter */ \
  M(0x82eb, Counter, identifier, get, (), str, 389) \
  M(0x82ec, Counter, listStyle, get, (), str, 390) \
  M(0x82ed, Counter, separator, get, (), str, 391) \
  /* CSSStyleSheet */ \
  M(0x82ef, CSSStyleSheet, insertRule, op, (str, i32), i32, 392) \
  M(0x82f0, CSSStyleSheet, deleteRule, op, (i32), none, 394) \
  M(0x82f1, CSSStyleSheet, ownerRule, get, (), CSSRule, 395) \
  M(0x82f2, CSSStyleSheet, cssRules, get, (), CSSRuleList, 397) \
  /* EventListener */ \
  M(0x82f4, EventListener, handleEvent, gap, (), none, 0) \
  /* Event */ \
  M(0x82f6, Event, stopPropagation, op, (), none, 399) \
  M(0x82f7, Event, preventDefault, op, (), none, 400) \
  M(0x82f8, Event, initEvent, op, (str, boolean, boolean), none, 401) \
  M(0x82f9, Event, type, get, (), str, 836) \
  M(0x82fa, Event, target, get, (), EventTarget, 402) \
  M(0x82fb, Event, currentTarget, get, (), EventTarget, 403) \
  M(0x82fc, Event, eventPhase, get, (), u16, 404) \
  M(0x82fd, Event, bubbles, get, (), boolean, 405) \
  M(0x82fe, Event, cancelable, get, (), boolean, 406) \
  M(0x82ff, Event, timeStamp, get, (), u64, 408) \
  /* UIEvent */ \
  M(0x8301, UIEvent, initUIEvent, op, (str, boolean, boolean, DOMWindow, i32), none, 409) \
  M(0x8302, UIEvent, view, get, (), DOMWindow, 410) \
  M(0x8303, UIEvent, detail, get, (), i32, 411) \
  /* MouseEvent */ \
  M(0x8305, MouseEvent, initMouseEvent, op, (str, boolean, boolean, DOMWindow, i32, i32, i32, i32, i32, boolean, boolean, boolean, boolean, u16, EventTarget), none, 412) \
  M(0x8306, MouseEvent, screenX, get, (), i32, 413) \
  M(0x8307, MouseEvent, screenY, get, (), i32, 414) \
  M(0x8308, MouseEvent, clientX, get, (), i32, 415) \
  M(0x8309, MouseEvent, clientY, get, (), i32, 416) \
  M(0x830a, MouseEvent, ctrlKey, get, (), boolean, 417) \
  M(0x830b, MouseEvent, shiftKey, get, (), boolean, 418) \
  M(0x830c, MouseEvent, altKey, get, (), boolean, 419) \
  M(0x830d, MouseEvent, metaKey, get, (), boolean, 421) \
  M(0x830e, MouseEvent, button, get, (), u16, 422) \
  M(0x830f, MouseEvent, offsetX, get, (), i32, 423) \
  M(0x8310, MouseEvent, offsetY, get, (), i32, 424) \
  M(0x8311, MouseEvent, relatedTarget, get, (), EventTarget, 425) \
  /* MutationEvent */ \
  M(0x8313, MutationEvent, initMutationEvent, op, (str, boolean, boolean, Node, str, str, str, u16), none, 426) \
  M(0x8314, MutationEvent, relatedNode, get, (), Node, 427) \
  M(0x8315, MutationEvent, prevValue, get, (), str, 428) \
  M(0x8316, MutationEvent, newValue, get, (), str, 429) \
  M(0x8317, MutationEvent, attrName, get, (), str, 430) \
  M(0x8318, MutationEvent, attrChange, get, (), u16, 431) \
  /* HTMLCollection */ \
  M(0x831a, HTMLCollection, item, op, (i32), Node, 507) \
  M(0x831b, HTMLCollection, namedItem, op, (str), Node, 508) \
  M(0x831c, HTMLCollection, length, get, (), i32, 510) \
  /* HTMLOptionsCollection */ \
  M(0x831e, HTMLOptionsCollection, item, op, (i32), Node, 507) \
  M(0x831f, HTMLOptionsCollection, namedItem, op, (str), Node, 508) \
  M(0x8320, HTMLOptionsCollection, length, set, (i32), none, 511) \
  M(0x8321, HTMLOptionsCollection, length, get, (), i32, 512) \
  /* HTMLDocument */ \
  M(0x8323, HTMLDocument, open, op, (), none, 513) \
  M(0x8324, HTMLDocument, close, op, (), none, 514) \
  M(0x8325, HTMLDocument, write, op, (str), none, 515) \
  M(0x8326, HTMLDocument, writeln, op, (str), none, 516) \
  M(0x8327, HTMLDocument, getElementsByName, op, (str), NodeList, 517) \
  M(0x8328, HTMLDocument, title, set, (str), none, 518) \
  M(0x8329, HTMLDocument, title, get, (), str, 519) \
  M(0x832a, HTMLDocument, referrer, get, (), str, 520) \
  M(0x832b, HTMLDocument, domain, get, (), str, 522) \
  M(0x832c, HTMLDocument, URL, get, (), str, 523) \
  M(0x832d, HTMLDocument, body, set, (HTMLElement), none, 524) \
  M(0x832e, HTMLDocument, body, get, (), HTMLElement, 525) \
  M(0x832f, HTMLDocument, images, get, (), HTMLCollection, 527) \
  M(0x8330, HTMLDocument, applets, get, (), HTMLCollection, 528) \
  M(0x8331, HTMLDocument, links, get, (), HTMLCollection, 529) \
  M(0x8332, HTMLDocument, forms, get, (), HTMLCollection, 530) \
  M(0x8333, HTMLDocument, anchors, get, (), HTMLCollection, 531) \
  M(0x8334, HTMLDocument, cookie, set, (str), none, 532) \
  M(0x8335, HTMLDocument, cookie, get, (), str, 533) \
  /* HTMLElement */ \
  M(0x8337, HTMLElement, id, set, (str), none, 534) \
  M(0x8338, HTMLElement, id, get, (), str, 535) \
  M(0x8339, HTMLElement, title, set, (str), none, 536) \
  M(0x833a, HTMLElement, title, get, (), str, 538) \
  M(0x833b, HTMLElement, lang, set, (str), none, 539) \
  M(0x833c, HTMLElement, lang, get, (), str, 541) \
  M(0x833d, HTMLElement, dir, set, (str), none, 542) \
  M(0x833e, HTMLElement, dir, get, (), str, 543) \
  M(0x833f, HTMLElement, className, set, (str), none, 544) \
  M(0x8340, HTMLElement, className, get, (), str, 545) \
  M(0x8341, HTMLElement, style, get, (), CSSStyleDeclaration, 546) \
  /* HTMLHtmlElement */ \
  M(0x8343, HTMLHtmlElement, version, set, (str), none, 547) \
  M(0x8344, HTMLHtmlElement, version, get, (), str, 548) \
  /* HTMLHeadElement */ \
  M(0x8346, HTMLHeadElement, profile, set, (str), none, 549) \
  M(0x8347, HTMLHeadElement, profile, get, (), str, 550) \
  /* HTMLLinkElement */ \
  M(0x8349, HTMLLinkElement, disabled, set, (boolean), none, 551) \
  M(0x834a, HTMLLinkElement, disabled, get, (), boolean, 552) \
  M(0x834b, HTMLLinkElement, charset, set, (str), none, 553) \
  M(0x834c, HTMLLinkElement, charset, get, (), str, 554) \
  M(0x834d, HTMLLinkElement, href, set, (str), none, 555) \
  M(0x834e, HTMLLinkElement, href, get, (), str, 556) \
  M(0x834f, HTMLLinkElement, hreflang, set, (str), none, 558) \
  M(0x8350, HTMLLinkElement, hreflang, get, (), str, 559) \
  M(0x8351, HTMLLinkElement, media, set, (str), none, 560) \
  M(0x8352, HTMLLinkElement, media, get, (), str, 561) \
  M(0x8353, HTMLLinkElement, rel, set, (str), none, 562) \
  M(0x8354, HTMLLinkElement, rel, get, (), str, 564) \
  M(0x8355, HTMLLinkElement, rev, set, (str), none, 565) \
  M(0x8356, HTMLLinkElement, rev, get, (), str, 566) \
  M(0x8357, HTMLLinkElement, target, set, (str), none, 567) \
  M(0x8358, HTMLLinkElement, target, get, (), str, 568) \
  M(0x8359, HTMLLinkElement, type, set, (str), none, 569) \
  M(0x835a, HTMLLinkElement, type, get, (), str, 570) \
  M(0x835b, HTMLLinkElement, sheet, get, (), StyleSheet, 572) \
  /* HTMLTitleElement */ \
  M(0x835d, HTMLTitleElement, text, set, (str), none, 573) \
  M(0x835e, HTMLTitleElement, text, get, (), str, 574) \
  /* HTMLMetaElement */ \
  M(0x8360, HTMLMetaElement, content, set, (str), none, 575) \
  M(0x8361, HTMLMetaElement, content, get, (), str, 576) \
  M(0x8362, HTMLMetaElement, httpEquiv, set, (str), none, 577) \
  M(0x8363, HTMLMetaElement, httpEquiv, get, (), str, 578) \
  M(0x8364, HTMLMetaElement, name, set, (str), none, 579) \
  M(0x8365, HTMLMetaElement, name, get, (), str, 580) \
  M(0x8366, HTMLMetaElement, scheme, set, (str), none, 582) \
  M(0x8367, HTMLMetaElement, scheme, get, (), str, 584) \
  /* HTMLBaseElement */ \
  M(0x8369, HTMLBaseElement, href, set, (str), none, 586) \
  M(0x836a, HTMLBaseElement, href, get, (), str, 587) \
  M(0x836b, HTMLBaseElement, target, set, (str), none, 588) \
  M(0x836c, HTMLBaseElement, target, get, (), str, 590) \
  /* HTMLIsIndexElement */ \
  M(0x836e, HTMLIsIndexElement, form, get, (), HTMLFormElement, 591) \
  M(0x836f, HTMLIsIndexElement, prompt, set, (str), none, 592) \
  M(0x8370, HTMLIsIndexElement, prompt, get, (), str, 595) \
  /* HTMLStyleElement */ \
  M(0x8372, HTMLStyleElement, disabled, set, (boolean), none, 596) \
  M(0x8373, HTMLStyleElement, disabled, get, (), boolean, 597) \
  M(0x8374, HTMLStyleElement, media, set, (str), none, 600) \
  M(0x8375, HTMLStyleElement, media, get, (), str, 601) \
  M(0x8376, HTMLStyleElement, type, set, (str), none, 603) \
  M(0x8377, HTMLStyleElement, type, get, (), str, 604) \
  M(0x8378, HTMLStyleElement, sheet, get, (), StyleSheet, 606) \
  /* HTMLBodyElement */ \
  M(0x837a, HTMLBodyElement, aLink, set, (str), none, 607) \
  M(0x837b, HTMLBodyElement, aLink, get, (), str, 608) \
  M(0x837c, HTMLBodyElement, background, set, (str), none, 609) \
  M(0x837d, HTMLBodyElement, background, get, (), str, 610) \
  M(0x837e, HTMLBodyElement, bgColor, set, (str), none, 611) \
  M(0x837f, HTMLBodyElement, bgColor, get, (), str, 613) \
  M(0x8380, HTMLBodyElement, link, set, (str), none, 614) \
  M(0x8381, HTMLBodyElement, link, get, (), str, 615) \
  M(0x8382, HTMLBodyElement, text, set, (str), none, 616) \
  M(0x8383, HTMLBodyElement, text, get, (), str, 617) \
  M(0x8384, HTMLBodyElement, vLink, set, (str), none, 618) \
  M(0x8385, HTMLBodyElement, vLink, get, (), str, 619) \
  /* HTMLFormElement */ \
  M(0x8387, HTMLFormElement, submit, op, (), none, 621) \
  M(0x8388, HTMLFormElement, reset, op, (), none, 622) \
  M(0x8389, HTMLFormElement, elements, get, (), HTMLCollection, 623) \
  M(0x838a, HTMLFormElement, length, get, (), i32, 624) \
  M(0x838b, HTMLFormElement, name, set, (str), none, 625) \
  M(0x838c, HTMLFormElement, name, get, (), str, 626) \
  M(0x838d, HTMLFormElement, acceptCharset, set, (str), none, 627) \
  M(0x838e, HTMLFormElement, acceptCharset, get, (), str, 628) \
  M(0x838f, HTMLFormElement, action, set, (str), none, 629) \
  M(0x8390, HTMLFormElement, action, get, (), str, 631) \
  M(0x8391, HTMLFormElement, enctype, set, (str), none, 633) \
  M(0x8392, HTMLFormElement, enctype, get, (), str, 635) \
  M(0x8393, HTMLFormElement, method, set, (str), none, 636) \
  M(0x8394, HTMLFormElement, method, get, (), str, 637) \
  M(0x8395, HTMLFormElement, target, set, (str), none, 638) \
  M(0x8396, HTMLFormElement, target, get, (), str, 639) \
  /* HTMLSelectElement */ \
  M(0x8398, HTMLSelectElement, add, op, (HTMLElement, HTMLElement), none, 640) \
  M(0x8399, HTMLSelectElement, remove, op, (i32), none, 641) \
  M(0x839a, HTMLSelectElement, blur, op, (), none, 642) \
  M(0x839b, HTMLSelectElement, focus, op, (), none, 643) \
  M(0x839c, HTMLSelectElement, type, get, (), str, 644) \
  M(0x839d, HTMLSelectElement, selectedIndex, set, (i32), none, 645) \
  M(0x839e, HTMLSelectElement, selectedIndex, get, (), i32, 646) \
  M(0x839f, HTMLSelectElement, value, set, (str), none, 647) \
  M(0x83a0, HTMLSelectElement, value, get, (), str, 648) \
  M(0x83a1, HTMLSelectElement, length, set, (i32), none, 650) \
  M(0x83a2, HTMLSelectElement, length, get, (), i32, 652) \
  M(0x83a3, HTMLSelectElement, form, get, (), HTMLFormElement, 654) \
  M(0x83a4, HTMLSelectElement, options, get, (), HTMLOptionsCollection, 656) \
  M(0x83a5, HTMLSelectElement, disabled, set, (boolean), none, 657) \
  M(0x83a6, HTMLSelectElement, disabled, get, (), boolean, 658) \
  M(0x83a7, HTMLSelectElement, multiple, set, (boolean), none, 659) \
  M(0x83a8, HTMLSelectElement, multiple, get, (), boolean, 660) \
  M(0x83a9, HTMLSelectElement, name, set, (str), none, 661) \
  M(0x83aa, HTMLSelectElement, name, get, (), str, 802) \
  M(0x83ab, HTMLSelectElement, size, set, (i32), none, 803) \
  M(0x83ac, HTMLSelectElement, size, get, (), i32, 804) \
  M(0x83ad, HTMLSelectElement, tabIndex, set, (i32), none, 805) \
  M(0x83ae, HTMLSelectElement, tabIndex, get, (), i32, 806) \
  /* HTMLOptGroupElement */ \
  M(0x83b0, HTMLOptGroupElement, disabled, set, (boolean), none, 807) \
  M(0x83b1, HTMLOptGroupElement, disabled, get, (), boolean, 808) \
  M(0x83b2, HTMLOptGroupElement, label, set, (str), none, 810) \
  M(0x83b3, HTMLOptGroupElement, label, get, (), str, 812) \
  /* HTMLOptionElement */ \
  M(0x83b5, HTMLOptionElement, form, get, (), HTMLFormElement, 813) \
  M(0x83b6, HTMLOptionElement, defaultSelected, set, (boolean), none, 816) \
  M(0x83b7, HTMLOptionElement, defaultSelected, get, (), boolean, 818) \
  M(0x83b8, HTMLOptionElement, text, get, (), str, 819) \
  M(0x83b9, HTMLOptionElement, index, get, (), i32, 822) \
  M(0x83ba, HTMLOptionElement, disabled, set, (boolean), none, 824) \
  M(0x83bb, HTMLOptionElement, disabled, get, (), boolean, 825) \
  M(0x83bc, HTMLOptionElement, label, set, (str), none, 826) \
  M(0x83bd, HTMLOptionElement, label, get, (), str, 827) \
  M(0x83be, HTMLOptionElement, selected, set, (boolean), none, 828) \
  M(0x83bf, HTMLOptionElement, selected, get, (), boolean, 829) \
  M(0x83c0, HTMLOptionElement, value, set, (str), none, 830) \
  M(0x83c1, HTMLOptionElement, value, get, (), str, 831) \
  /* HTMLInputElement */ \
  M(0x83c3, HTMLInputElement, blur, op, (), none, 642) \
  M(0x83c4, HTMLInputElement, focus, op, (), none, 643) \
  M(0x83c5, HTMLInputElement, select, op, (), none, 832) \
  M(0x83c6, HTMLInputElement, click, op, (), none, 833) \
  M(0x83c7, HTMLInputElement, defaultValue, set, (str), none, 834) \
  M(0x83c8, HTMLInputElement, defaultValue, get, (), str, 837) \
  M(0x83c9, HTMLInputElement, defaultChecked, set, (boolean), none, 838) \
  M(0x83ca, HTMLInputElement, defaultChecked, get, (), boolean, 839) \
  M(0x83cb, HTMLInputElement, form, get, (), HTMLFormElement, 840) \
  M(0x83cc, HTMLInputElement, accept, set, (str), none, 841) \
  M(0x83cd, HTMLInputElement, accept, get, (), str, 842) \
  M(0x83ce, HTMLInputElement, accessKey, set, (str), none, 843) \
  M(0x83cf, HTMLInputElement, accessKey, get, (), str, 844) \
  M(0x83d0, HTMLInputElement, align, set, (str), none, 845) \
  M(0x83d1, HTMLInputElement, align, get, (), str, 846) \
  M(0x83d2, HTMLInputElement, alt, set, (str), none, 847) \
  M(0x83d3, HTMLInputElement, alt, get, (), str, 848) \
  M(0x83d4, HTMLInputElement, checked, set, (boolean), none, 849) \
  M(0x83d5, HTMLInputElement, checked, get, (), boolean, 853) \
  M(0x83d6, HTMLInputElement, disabled, set, (boolean), none, 854) \
  M(0x83d7, HTMLInputElement, disabled, get, (), boolean, 855) \
  M(0x83d8, HTMLInputElement, maxLength, set, (i32), none, 857) \
  M(0x83d9, HTMLInputElement, maxLength, get, (), i32, 858) \
  M(0x83da, HTMLInputElement, name, set, (str), none, 859) \
  M(0x83db, HTMLInputElement, name, get, (), str, 860) \
  M(0x83dc, HTMLInputElement, readOnly, set, (boolean), none, 861) \
  M(0x83dd, HTMLInputElement, readOnly, get, (), boolean, 862) \
  M(0x83de, HTMLInputElement, size, set, (i32), none, 863) \
  M(0x83df, HTMLInputElement, size, get, (), i32, 864) \
  M(0x83e0, HTMLInputElement, src, set, (str), none, 865) \
  M(0x83e1, HTMLInputElement, src, get, (), str, 866) \
  M(0x83e2, HTMLInputElement, tabIndex, set, (i32), none, 805) \
  M(0x83e3, HTMLInputElement, tabIndex, get, (), i32, 806) \
  M(0x83e4, HTMLInputElement, type, set, (str), none, 867) \
  M(0x83e5, HTMLInputElement, type, get, (), str, 1077) \
  M(0x83e6, HTMLInputElement, useMap, set, (str), none, 869) \
  M(0x83e7, HTMLInputElement, useMap, get, (), str, 870) \
  M(0x83e8, HTMLInputElement, value, set, (str), none, 871) \
  M(0x83e9, HTMLInputElement, value, get, (), str, 872) \
  /* HTMLTextAreaElement */ \
  M(0x83eb, HTMLTextAreaElement, blur, op, (), none, 642) \
  M(0x83ec, HTMLTextAreaElement, focus, op, (), none, 643) \
  M(0x83ed, HTMLTextAreaElement, select, op, (), none, 874) \
  M(0x83ee, HTMLTextAreaElement, defaultValue, set, (str), none, 875) \
  M(0x83ef, HTMLTextAreaElement, defaultValue, get, (), str, 876) \
  M(0x83f0, HTMLTextAreaElement, form, get, (), HTMLFormElement, 877) \
  M(0x83f1, HTMLTextAreaElement, accessKey, set, (str), none, 878) \
  M(0x83f2, HTMLTextAreaElement, accessKey, get, (), str, 879) \
  M(0x83f3, HTMLTextAreaElement, cols, set, (i32), none, 880) \
  M(0x83f4, HTMLTextAreaElement, cols, get, (), i32, 881) \
  M(0x83f5, HTMLTextAreaElement, disabled, set, (boolean), none, 882) \
  M(0x83f6, HTMLTextAreaElement, disabled, get, (), boolean, 883) \
  M(0x83f7, HTMLTextAreaElement, name, set, (str), none, 884) \
  M(0x83f8, HTMLTextAreaElement, name, get, (), str, 885) \
  M(0x83f9, HTMLTextAreaElement, readOnly, set, (boolean), none, 886) \
  M(0x83fa, HTMLTextAreaElement, readOnly, get, (), boolean, 888) \
  M(0x83fb, HTMLTextAreaElement, rows, set, (i32), none, 889) \
  M(0x83fc, HTMLTextAreaElement, rows, get, (), i32, 890) \
  M(0x83fd, HTMLTextAreaElement, tabIndex, set, (i32), none, 805) \
  M(0x83fe, HTMLTextAreaElement, tabIndex, get, (), i32, 806) \
  M(0x83ff, HTMLTextAreaElement, type, get, (), str, 891) \
  M(0x8400, HTMLTextAreaElement, value, set, (str), none, 892) \
  M(0x8401, HTMLTextAreaElement, value, get, (), str, 893) \
  /* HTMLButtonElement */ \
  M(0x8403, HTMLButtonElement, form, get, (), HTMLFormElement, 894) \
  M(0x8404, HTMLButtonElement, accessKey, set, (str), none, 895) \
  M(0x8405, HTMLButtonElement, accessKey, get, (), str, 896) \
  M(0x8406, HTMLButtonElement, disabled, set, (boolean), none, 897) \
  M(0x8407, HTMLButtonElement, disabled, get, (), boolean, 899) \
  M(0x8408, HTMLButtonElement, name, set, (str), none, 900) \
  M(0x8409, HTMLButtonElement, name, get, (), str, 901) \
  M(0x840a, HTMLButtonElement, tabIndex, set, (i32), none, 805) \
  M(0x840b, HTMLButtonElement, tabIndex, get, (), i32, 806) \
  M(0x840c, HTMLButtonElement, type, get, (), str, 902) \
  M(0x840d, HTMLButtonElement, value, set, (str), none, 903) \
  M(0x840e, HTMLButtonElement, value, get, (), str, 904) \
  /* HTMLLabelElement */ \
  M(0x8410, HTMLLabelElement, form, get, (), HTMLFormElement, 905) \
  M(0x8411, HTMLLabelElement, accessKey, set, (str), none, 908) \
  M(0x8412, HTMLLabelElement, accessKey, get, (), str, 909) \
  M(0x8413, HTMLLabelElement, htmlFor, set, (str), none, 910) \
  M(0x8414, HTMLLabelElement, htmlFor, get, (), str, 911) \
  /* HTMLFieldSetElement */ \
  M(0x8416, HTMLFieldSetElement, form, get, (), HTMLFormElement, 912) \
  /* HTMLLegendElement */ \
  M(0x8418, HTMLLegendElement, form, get, (), HTMLFormElement, 913) \
  M(0x8419, HTMLLegendElement, accessKey, set, (str), none, 914) \
  M(0x841a, HTMLLegendElement, accessKey, get, (), str, 915) \
  M(0x841b, HTMLLegendElement, align, set, (str), none, 916) \
  M(0x841c, HTMLLegendElement, align, get, (), str, 917) \
  /* HTMLUListElement */ \
  M(0x841e, HTMLUListElement, compact, set, (boolean), none, 918) \
  M(0x841f, HTMLUListElement, compact, get, (), boolean, 919) \
  M(0x8420, HTMLUListElement, type, set, (str), none, 920) \
  M(0x8421, HTMLUListElement, type, get, (), str, 921) \
  /* HTMLOListElement */ \
  M(0x8423, HTMLOListElement, compact, set, (boolean), none, 922) \
  M(0x8424, HTMLOListElement, compact, get, (), boolean, 923) \
  M(0x8425, HTMLOListElement, start, set, (i32), none, 924) \
  M(0x8426, HTMLOListElement, start, get, (), i32, 925) \
  M(0x8427, HTMLOListElement, type, set, (str), none, 926) \
  M(0x8428, HTMLOListElement, type, get, (), str, 927) \
  /* HTMLDListElement */ \
  M(0x842a, HTMLDListElement, compact, set, (boolean), none, 928) \
  M(0x842b, HTMLDListElement, compact, get, (), boolean, 929) \
  /* HTMLDirectoryElement */ \
  M(0x842d, HTMLDirectoryElement, compact, set, (boolean), none, 930) \
  M(0x842e, HTMLDirectoryElement, compact, get, (), boolean, 931) \
  /* HTMLMenuElement */ \
  M(0x8430, HTMLMenuElement, compact, set, (boolean), none, 932) \
  M(0x8431, HTMLMenuElement, compact, get, (), boolean, 933) \
  /* HTMLLIElement */ \
  M(0x8433, HTMLLIElement, type, set, (str), none, 934) \
  M(0x8434, HTMLLIElement, type, get, (), str, 935) \
  M(0x8435, HTMLLIElement, value, set, (i32), none, 936) \
  M(0x8436, HTMLLIElement, value, get, (), i32, 937) \
  /* HTMLDivElement */ \
  M(0x8438, HTMLDivElement, align, set, (str), none, 938) \
  M(0x8439, HTMLDivElement, align, get, (), str, 939) \
  /* HTMLParagraphElement */ \
  M(0x843b, HTMLParagraphElement, align, set, (str), none, 940) \
  M(0x843c, HTMLParagraphElement, align, get, (), str, 941) \
  /* HTMLHeadingElement */ \
  M(0x843e, HTMLHeadingElement, align, set, (str), none, 942) \
  M(0x843f, HTMLHeadingElement, align, get, (), str, 943) \
  /* HTMLQuoteElement */ \
  M(0x8441, HTMLQuoteElement, cite, set, (str), none, 944) \
  M(0x8442, HTMLQuoteElement, cite, get, (), str, 945) \
  /* HTMLPreElement */ \
  M(0x8444, HTMLPreElement, width, set, (i32), none, 946) \
  M(0x8445, HTMLPreElement, width, get, (), i32, 947) \
  /* HTMLBRElement */ \
  M(0x8447, HTMLBRElement, clear, set, (str), none, 948) \
  M(0x8448, HTMLBRElement, clear, get, (), str, 949) \
  /* HTMLBaseFontElement */ \
  M(0x844a, HTMLBaseFontElement, color, set, (str), none, 950) \
  M(0x844b, HTMLBaseFontElement, color, get, (), str, 951) \
  M(0x844c, HTMLBaseFontElement, face, set, (str), none, 952) \
  M(0x844d, HTMLBaseFontElement, face, get, (), str, 953) \
  M(0x844e, HTMLBaseFontElement, size, set, (i32), none, 954) \
  M(0x844f, HTMLBaseFontElement, size, get, (), i32, 955) \
  /* HTMLFontElement */ \
  M(0x8451, HTMLFontElement, color, set, (str), none, 956) \
  M(0x8452, HTMLFontElement, color, get, (), str, 957) \
  M(0x8453, HTMLFontElement, face, set, (str), none, 958) \
  M(0x8454, HTMLFontElement, face, get, (), str, 959) \
  M(0x8455, HTMLFontElement, size, set, (str), none, 960) \
  M(0x8456, HTMLFontElement, size, get, (), str, 961) \
  /* HTMLHRElement */ \
  M(0x8458, HTMLHRElement, align, set, (str), none, 962) \
  M(0x8459, HTMLHRElement, align, get, (), str, 963) \
  M(0x845a, HTMLHRElement, noShade, set, (boolean), none, 964) \
  M(0x845b, HTMLHRElement, noShade, get, (), boolean, 965) \
  M(0x845c, HTMLHRElement, size, set, (str), none, 966) \
  M(0x845d, HTMLHRElement, size, get, (), str, 967) \
  M(0x845e, HTMLHRElement, width, set, (str), none, 968) \
  M(0x845f, HTMLHRElement, width, get, (), str, 969) \
  /* HTMLModElement */ \
  M(0x8461, HTMLModElement, cite, set, (str), none, 970) \
  M(0x8462, HTMLModElement, cite, get, (), str, 971) \
  M(0x8463, HTMLModElement, dateTime, set, (str), none, 972) \
  M(0x8464, HTMLModElement, dateTime, get, (), str, 973) \
  /* HTMLAnchorElement */ \
  M(0x8466, HTMLAnchorElement, blur, op, (), none, 642) \
  M(0x8467, HTMLAnchorElement, focus, op, (), none, 643) \
  M(0x8468, HTMLAnchorElement, accessKey, set, (str), none, 974) \
  M(0x8469, HTMLAnchorElement, accessKey, get, (), str, 975) \
  M(0x846a, HTMLAnchorElement, charset, set, (str), none, 976) \
  M(0x846b, HTMLAnchorElement, charset, get, (), str, 977) \
  M(0x846c, HTMLAnchorElement, coords, set, (str), none, 978) \
  M(0x846d, HTMLAnchorElement, coords, get, (), str, 979) \
  M(0x846e, HTMLAnchorElement, href, set, (str), none, 980) \
  M(0x846f, HTMLAnchorElement, href, get, (), str, 981) \
  M(0x8470, HTMLAnchorElement, hreflang, set, (str), none, 982) \
  M(0x8471, HTMLAnchorElement, hreflang, get, (), str, 983) \
  M(0x8472, HTMLAnchorElement, name, set, (str), none, 984) \
  M(0x8473, HTMLAnchorElement, name, get, (), str, 985) \
  M(0x8474, HTMLAnchorElement, rel, set, (str), none, 986) \
  M(0x8475, HTMLAnchorElement, rel, get, (), str, 987) \
  M(0x8476, HTMLAnchorElement, rev, set, (str), none, 988) \
  M(0x8477, HTMLAnchorElement, rev, get, (), str, 989) \
  M(0x8478, HTMLAnchorElement, shape, set, (str), none, 990) \
  M(0x8479, HTMLAnchorElement, shape, get, (), str, 991) \
  M(0x847a, HTMLAnchorElement, tabIndex, set, (i32), none, 805) \
  M(0x847b, HTMLAnchorElement, tabIndex, get, (), i32, 806) \
  M(0x847c, HTMLAnchorElement, target, set, (str), none, 992) \
  M(0x847d, HTMLAnchorElement, target, get, (), str, 993) \
  M(0x847e, HTMLAnchorElement, type, set, (str), none, 994) \
  M(0x847f, HTMLAnchorElement, type, get, (), str, 995) \
  /* HTMLImageElement */ \
  M(0x8481, HTMLImageElement, name, set, (str), none, 996) \
  M(0x8482, HTMLImageElement, name, get, (), str, 997) \
  M(0x8483, HTMLImageElement, align, set, (str), none, 998) \
  M(0x8484, HTMLImageElement, align, get, (), str, 999) \
  M(0x8485, HTMLImageElement, alt, set, (str), none, 1000) \
  M(0x8486, HTMLImageElement, alt, get, (), str, 1001) \
  M(0x8487, HTMLImageElement, border, set, (str), none, 1002) \
  M(0x8488, HTMLImageElement, border, get, (), str, 1003) \
  M(0x8489, HTMLImageElement, height, set, (i32), none, 1004) \
  M(0x848a, HTMLImageElement, height, get, (), i32, 1005) \
  M(0x848b, HTMLImageElement, hspace, set, (i32), none, 1006) \
  M(0x848c, HTMLImageElement, hspace, get, (), i32, 1007) \
  M(0x848d, HTMLImageElement, isMap, set, (boolean), none, 1008) \
  M(0x848e, HTMLImageElement, isMap, get, (), boolean, 1009) \
  M(0x848f, HTMLImageElement, longDesc, set, (str), none, 1010) \
  M(0x8490, HTMLImageElement, longDesc, get, (), str, 1011) \
  M(0x8491, HTMLImageElement, src, set, (str), none, 1012) \
  M(0x8492, HTMLImageElement, src, get, (), str, 1013) \
  M(0x8493, HTMLImageElement, useMap, set, (str), none, 1014) \
  M(0x8494, HTMLImageElement, useMap, get, (), str, 1015) \
  M(0x8495, HTMLImageElement, vspace, set, (i32), none, 1016) \
  M(0x8496, HTMLImageElement, vspace, get, (), i32, 1017) \
  M(0x8497, HTMLImageElement, width, set, (i32), none, 1018) \
  M(0x8498, HTMLImageElement, width, get, (), i32, 1019) \
  /* HTMLObjectElement */ \
  M(0x849a, HTMLObjectElement, form, get, (), HTMLFormElement, 1020) \
  M(0x849b, HTMLObjectElement, code, set, (str), none, 1021) \
  M(0x849c, HTMLObjectElement, code, get, (), str, 1022) \
  M(0x849d, HTMLObjectElement, align, set, (str), none, 1023) \
  M(0x849e, HTMLObjectElement, align, get, (), str, 1024) \
  M(0x849f, HTMLObjectElement, archive, set, (str), none, 1025) \
  M(0x84a0, HTMLObjectElement, archive, get, (), str, 1026) \
  M(0x84a1, HTMLObjectElement, border, set, (str), none, 1027) \
  M(0x84a2, HTMLObjectElement, border, get, (), str, 1028) \
  M(0x84a3, HTMLObjectElement, codeBase, set, (str), none, 1029) \
  M(0x84a4, HTMLObjectElement, codeBase, get, (), str, 1030) \
  M(0x84a5, HTMLObjectElement, codeType, set, (str), none, 1031) \
  M(0x84a6, HTMLObjectElement, codeType, get, (), str, 1032) \
  M(0x84a7, HTMLObjectElement, data, set, (str), none, 1033) \
  M(0x84a8, HTMLObjectElement, data, get, (), str, 1034) \
  M(0x84a9, HTMLObjectElement, declare, set, (boolean), none, 1035) \
  M(0x84aa, HTMLObjectElement, declare, get, (), boolean, 1036) \
  M(0x84ab, HTMLObjectElement, height, set, (str), none, 1037) \
  M(0x84ac, HTMLObjectElement, height, get, (), str, 1038) \
  M(0x84ad, HTMLObjectElement, hspace, set, (i32), none, 1039) \
  M(0x84ae, HTMLObjectElement, hspace, get, (), i32, 1040) \
  M(0x84af, HTMLObjectElement, name, set, (str), none, 1041) \
  M(0x84b0, HTMLObjectElement, name, get, (), str, 1042) \
  M(0x84b1, HTMLObjectElement, standby, set, (str), none, 1043) \
  M(0x84b2, HTMLObjectElement, standby, get, (), str, 1044) \
  M(0x84b3, HTMLObjectElement, tabIndex, set, (i32), none, 805) \
  M(0x84b4, HTMLObjectElement, tabIndex, get, (), i32, 806) \
  M(0x84b5, HTMLObjectElement, type, set, (str), none, 1045) \
  M(0x84b6, HTMLObjectElement, type, get, (), str, 1046) \
  M(0x84b7, HTMLObjectElement, useMap, set, (str), none, 1047) \
  M(0x84b8, HTMLObjectElement, useMap, get, (), str, 1048) \
  M(0x84b9, HTMLObjectElement, vspace, set, (i32), none, 1049) \
  M(0x84ba, HTMLObjectElement, vspace, get, (), i32, 1050) \
  M(0x84bb, HTMLObjectElement, width, set, (str), none, 1051) \
  M(0x84bc, HTMLObjectElement, width, get, (), str, 1052) \
  M(0x84bd, HTMLObjectElement, contentDocument, get, (), Document, 1053) \
  /* HTMLParamElement */ \
  M(0x84bf, HTMLParamElement, name, set, (str), none, 1054) \
  M(0x84c0, HTMLParamElement, name, get, (), str, 1055) \
  M(0x84c1, HTMLParamElement, type, set, (str), none, 1056) \
  M(0x84c2, HTMLParamElement, type, get, (), str, 1057) \
  M(0x84c3, HTMLParamElement, value, set, (str), none, 1058) \
  M(0x84c4, HTMLParamElement, value, get, (), str, 1059) \
  M(0x84c5, HTMLParamElement, valueType, set, (str), none, 1060) \
  M(0x84c6, HTMLParamElement, valueType, get, (), str, 1061) \
  /* HTMLAppletElement */ \
  M(0x84c8, HTMLAppletElement, align, set, (str), none, 1062) \
  M(0x84c9, HTMLAppletElement, align, get, (), str, 1063) \
  M(0x84ca, HTMLAppletElement, alt, set, (str), none, 1064) \
  M(0x84cb, HTMLAppletElement, alt, get, (), str, 1065) \
  M(0x84cc, HTMLAppletElement, archive, set, (str), none, 1066) \
  M(0x84cd, HTMLAppletElement, archive, get, (), str, 1067) \
  M(0x84ce, HTMLAppletElement, code, set, (str), none, 1068) \
  M(0x84cf, HTMLAppletElement, code, get, (), str, 1069) \
  M(0x84d0, HTMLAppletElement, codeBase, set, (str), none, 1070) \
  M(0x84d1, HTMLAppletElement, codeBase, get, (), str, 1071) \
  M(0x84d2, HTMLAppletElement, height, set, (str), none, 1072) \
  M(0x84d3, HTMLAppletElement, height, get, (), str, 1073) \
  M(0x84d4, HTMLAppletElement, hspace, set, (i32), none, 1074) \
  M(0x84d5, HTMLAppletElement, hspace, get, (), i32, 1075) \
  M(0x84d6, HTMLAppletElement, name, set, (str), none, 1076) \
  M(0x84d7, HTMLAppletElement, name, get, (), str, 1078) \
  M(0x84d8, HTMLAppletElement, object, set, (str), none, 1079) \
  M(0x84d9, HTMLAppletElement, object, get, (), str, 1080) \
  M(0x84da, HTMLAppletElement, vspace, set, (i32), none, 1081) \
  M(0x84db, HTMLAppletElement, vspace, get, (), i32, 1082) \
  M(0x84dc, HTMLAppletElement, width, set, (str), none, 1083) \
  M(0x84dd, HTMLAppletElement, width, get, (), str, 1084) \
  /* HTMLMapElement */ \
  M(0x84df, HTMLMapElement, areas, get, (), HTMLCollection, 1085) \
  M(0x84e0, HTMLMapElement, name, set, (str), none, 1086) \
  M(0x84e1, HTMLMapElement, name, get, (), str, 1087) \
  /* HTMLAreaElement */ \
  M(0x84e3, HTMLAreaElement, accessKey, set, (str), none, 1088) \
  M(0x84e4, HTMLAreaElement, accessKey, get, (), str, 1089) \
  M(0x84e5, HTMLAreaElement, alt, set, (str), none, 1090) \
  M(0x84e6, HTMLAreaElement, alt, get, (), str, 1091) \
  M(0x84e7, HTMLAreaElement, coords, set, (str), none, 1092) \
  M(0x84e8, HTMLAreaElement, coords, get, (), str, 1093) \
  M(0x84e9, HTMLAreaElement, href, set, (str), none, 1094) \
  M(0x84ea, HTMLAreaElement, href, get, (), str, 1095) \
  M(0x84eb, HTMLAreaElement, noHref, set, (boolean), none, 1096) \
  M(0x84ec, HTMLAreaElement, noHref, get, (), boolean, 1097) \
  M(0x84ed, HTMLAreaElement, shape, set, (str), none, 1098) \
  M(0x84ee, HTMLAreaElement, shape, get, (), str, 1099) \
  M(0x84ef, HTMLAreaElement, tabIndex, set, (i32), none, 805) \
  M(0x84f0, HTMLAreaElement, tabIndex, get, (), i32, 806) \
  M(0x84f1, HTMLAreaElement, target, set, (str), none, 1100) \
  M(0x84f2, HTMLAreaElement, target, get, (), str, 1101) \
  /* HTMLScriptElement */ \
  M(0x84f4, HTMLScriptElement, text, set, (str), none, 1102) \
  M(0x84f5, HTMLScriptElement, text, get, (), str, 1103) \
  M(0x84f6, HTMLScriptElement, htmlFor, set, (str), none, 1104) \
  M(0x84f7, HTMLScriptElement, htmlFor, get, (), str, 1105) \
  M(0x84f8, HTMLScriptElement, event, set, (str), none, 1106) \
  M(0x84f9, HTMLScriptElement, event, get, (), str, 1107) \
  M(0x84fa, HTMLScriptElement, charset, set, (str), none, 1108) \
  M(0x84fb, HTMLScriptElement, charset, get, (), str, 1109) \
  M(0x84fc, HTMLScriptElement, defer, set, (boolean), none, 1110) \
  M(0x84fd, HTMLScriptElement, defer, get, (), boolean, 1111) \
  M(0x84fe, HTMLScriptElement, src, set, (str), none, 1112) \
  M(0x84ff, HTMLScriptElement, src, get, (), str, 1113) \
  M(0x8500, HTMLScriptElement, type, set, (str), none, 1114) \
  M(0x8501, HTMLScriptElement, type, get, (), str, 1115) \
  /* HTMLTableElement */ \
  M(0x8503, HTMLTableElement, createTHead, op, (), HTMLElement, 1116) \
  M(0x8504, HTMLTableElement, deleteTHead, op, (), none, 1117) \
  M(0x8505, HTMLTableElement, createTFoot, op, (), HTMLElement, 1118) \
  M(0x8506, HTMLTableElement, deleteTFoot, op, (), none, 1119) \
  M(0x8507, HTMLTableElement, createCaption, op, (), HTMLElement, 1120) \
  M(0x8508, HTMLTableElement, deleteCaption, op, (), none, 1121) \
  M(0x8509, HTMLTableElement, insertRow, op, (i32), HTMLElement, 1122) \
  M(0x850a, HTMLTableElement, deleteRow, op, (i32), none, 1123) \
  M(0x850b, HTMLTableElement, caption, set, (HTMLTableCaptionElement), none, 1124) \
  M(0x850c, HTMLTableElement, caption, get, (), HTMLTableCaptionElement, 1125) \
  M(0x850d, HTMLTableElement, tHead, set, (HTMLTableSectionElement), none, 1126) \
  M(0x850e, HTMLTableElement, tHead, get, (), HTMLTableSectionElement, 1127) \
  M(0x850f, HTMLTableElement, tFoot, set, (HTMLTableSectionElement), none, 1128) \
  M(0x8510, HTMLTableElement, tFoot, get, (), HTMLTableSectionElement, 1129) \
  M(0x8511, HTMLTableElement, rows, get, (), HTMLCollection, 1130) \
  M(0x8512, HTMLTableElement, tBodies, get, (), HTMLCollection, 1131) \
  M(0x8513, HTMLTableElement, align, set, (str), none, 1132) \
  M(0x8514, HTMLTableElement, align, get, (), str, 1133) \
  M(0x8515, HTMLTableElement, bgColor, set, (str), none, 1134) \
  M(0x8516, HTMLTableElement, bgColor, get, (), str, 1135) \
  M(0x8517, HTMLTableElement, border, set, (str), none, 1136) \
  M(0x8518, HTMLTableElement, border, get, (), str, 1137) \
  M(0x8519, HTMLTableElement, cellPadding, set, (str), none, 1138) \
  M(0x851a, HTMLTableElement, cellPadding, get, (), str, 1139) \
  M(0x851b, HTMLTableElement, cellSpacing, set, (str), none, 1140) \
  M(0x851c, HTMLTableElement, cellSpacing, get, (), str, 1141) \
  M(0x851d, HTMLTableElement, frame, set, (str), none, 1142) \
  M(0x851e, HTMLTableElement, frame, get, (), str, 1143) \
  M(0x851f, HTMLTableElement, rules, set, (str), none, 1144) \
  M(0x8520, HTMLTableElement, rules, get, (), str, 1145) \
  M(0x8521, HTMLTableElement, summary, set, (str), none, 1146) \
  M(0x8522, HTMLTableElement, summary, get, (), str, 1147) \
  M(0x8523, HTMLTableElement, width, set, (str), none, 1148) \
  M(0x8524, HTMLTableElement, width, get, (), str, 1149) \
  /* HTMLTableCaptionElement */ \
  M(0x8526, HTMLTableCaptionElement, align, set, (str), none, 1150) \
  M(0x8527, HTMLTableCaptionElement, align, get, (), str, 1151) \
  /* HTMLTableColElement */ \
  M(0x8529, HTMLTableColElement, align, set, (str), none, 1152) \
  M(0x852a, HTMLTableColElement, align, get, (), str, 1153) \
  M(0x852b, HTMLTableColElement, ch, set, (str), none, 1154) \
  M(0x852c, HTMLTableColElement, ch, get, (), str, 1155) \
  M(0x852d, HTMLTableColElement, chOff, set, (str), none, 1156) \
  M(0x852e, HTMLTableColElement, chOff, get, (), str, 1157) \
  M(0x852f, HTMLTableColElement, span, set, (i32), none, 1158) \
  M(0x8530, HTMLTableColElement, span, get, (), i32, 1159) \
  M(0x8531, HTMLTableColElement, vAlign, set, (str), none, 1160) \
  M(0x8532, HTMLTableColElement, vAlign, get, (), str, 1161) \
  M(0x8533, HTMLTableColElement, width, set, (str), none, 1162) \
  M(0x8534, HTMLTableColElement, width, get, (), str, 1163) \
  /* HTMLTableSectionElement */ \
  M(0x8536, HTMLTableSectionElement, insertRow, op, (i32), HTMLElement, 1164) \
  M(0x8537, HTMLTableSectionElement, deleteRow, op, (i32), none, 1165) \
  M(0x8538, HTMLTableSectionElement, align, set, (str), none, 1166) \
  M(0x8539, HTMLTableSectionElement, align, get, (), str, 1167) \
  M(0x853a, HTMLTableSectionElement, ch, set, (str), none, 1168) \
  M(0x853b, HTMLTableSectionElement, ch, get, (), str, 1169) \
  M(0x853c, HTMLTableSectionElement, chOff, set, (str), none, 1170) \
  M(0x853d, HTMLTableSectionElement, chOff, get, (), str, 1171) \
  M(0x853e, HTMLTableSectionElement, vAlign, set, (str), none, 1172) \
  M(0x853f, HTMLTableSectionElement, vAlign, get, (), str, 1173) \
  M(0x8540, HTMLTableSectionElement, rows, get, (), HTMLCollection, 1174) \
  /* HTMLTableRowElement */ \
  M(0x8542, HTMLTableRowElement, insertCell, op, (i32), HTMLElement, 1175) \
  M(0x8543, HTMLTableRowElement, deleteCell, op, (i32), none, 1176) \
  M(0x8544, HTMLTableRowElement, rowIndex, get, (), i32, 1177) \
  M(0x8545, HTMLTableRowElement, sectionRowIndex, get, (), i32, 1178) \
  M(0x8546, HTMLTableRowElement, cells, get, (), HTMLCollection, 1179) \
  M(0x8547, HTMLTableRowElement, align, set, (str), none, 1180) \
  M(0x8548, HTMLTableRowElement, align, get, (), str, 1181) \
  M(0x8549, HTMLTableRowElement, bgColor, set, (str), none, 1182) \
  M(0x854a, HTMLTableRowElement, bgColor, get, (), str, 1183) \
  M(0x854b, HTMLTableRowElement, ch, set, (str), none, 1184) \
  M(0x854c, HTMLTableRowElement, ch, get, (), str, 1185) \
  M(0x854d, HTMLTableRowElement, chOff, set, (str), none, 1186) \
  M(0x854e, HTMLTableRowElement, chOff, get, (), str, 1187) \
  M(0x854f, HTMLTableRowElement, vAlign, set, (str), none, 1188) \
  M(0x8550, HTMLTableRowElement, vAlign, get, (), str, 1189) \
  /* HTMLTableCellElement */ \
  M(0x8552, HTMLTableCellElement, cellIndex, get, (), i32, 1190) \
  M(0x8553, HTMLTableCellElement, abbr, set, (str), none, 1191) \
  M(0x8554, HTMLTableCellElement, abbr, get, (), str, 1192) \
  M(0x8555, HTMLTableCellElement, align, set, (str), none, 1193) \
  M(0x8556, HTMLTableCellElement, align, get, (), str, 1194) \
  M(0x8557, HTMLTableCellElement, axis, set, (str), none, 1195) \
  M(0x8558, HTMLTableCellElement, axis, get, (), str, 1196) \
  M(0x8559, HTMLTableCellElement, bgColor, set, (str), none, 1197) \
  M(0x855a, HTMLTableCellElement, bgColor, get, (), str, 1198) \
  M(0x855b, HTMLTableCellElement, ch, set, (str), none, 1199) \
  M(0x855c, HTMLTableCellElement, ch, get, (), str, 1200) \
  M(0x855d, HTMLTableCellElement, chOff, set, (str), none, 1201) \
  M(0x855e, HTMLTableCellElement, chOff, get, (), str, 1202) \
  M(0x855f, HTMLTableCellElement, colSpan, set, (i32), none, 1203) \
  M(0x8560, HTMLTableCellElement, colSpan, get, (), i32, 1204) \
  M(0x8561, HTMLTableCellElement, headers, set, (str), none, 1205) \
  M(0x8562, HTMLTableCellElement, headers, get, (), str, 1206) \
  M(0x8563, HTMLTableCellElement, height, set, (str), none, 1207) \
  M(0x8564, HTMLTableCellElement, height, get, (), str, 1208) \
  M(0x8565, HTMLTableCellElement, noWrap, set, (boolean), none, 1209) \
  M(0x8566, HTMLTableCellElement, noWrap, get, (), boolean, 1210) \
  M(0x8567, HTMLTableCellElement, rowSpan, set, (i32), none, 1211) \
  M(0x8568, HTMLTableCellElement, rowSpan, get, (), i32, 1212) \
  M(0x8569, HTMLTableCellElement, scope, set, (str), none, 1213) \
  M(0x856a, HTMLTableCellElement, scope, get, (), str, 1214) \
  M(0x856b, HTMLTableCellElement, vAlign, set, (str), none, 1215) \
  M(0x856c, HTMLTableCellElement, vAlign, get, (), str, 1216) \
  M(0x856d, HTMLTableCellElement, width, set, (str), none, 1217) \
  M(0x856e, HTMLTableCellElement, width, get, (), str, 1218) \
  /* HTMLFrameSetElement */ \
  M(0x8570, HTMLFrameSetElement, cols, set, (str), none, 1219) \
  M(0x8571, HTMLFrameSetElement, cols, get, (), str, 1220) \
  M(0x8572, HTMLFrameSetElement, rows, set, (str), none, 1221) \
  M(0x8573, HTMLFrameSetElement, rows, get, (), str, 1222) \
  /* HTMLFrameElement */ \
  M(0x8575, HTMLFrameElement, frameBorder, set, (str), none, 1223) \
  M(0x8576, HTMLFrameElement, frameBorder, get, (), str, 1224) \
  M(0x8577, HTMLFrameElement, longDesc, set, (str), none, 1225) \
  M(0x8578, HTMLFrameElement, longDesc, get, (), str, 1226) \
  M(0x8579, HTMLFrameElement, marginHeight, set, (str), none, 1227) \
  M(0x857a, HTMLFrameElement, marginHeight, get, (), str, 1228) \
  M(0x857b, HTMLFrameElement, marginWidth, set, (str), none, 1229) \
  M(0x857c, HTMLFrameElement, marginWidth, get, (), str, 1230) \
  M(0x857d, HTMLFrameElement, name, set, (str), none, 1231) \
  M(0x857e, HTMLFrameElement, name, get, (), str, 1232) \
  M(0x857f, HTMLFrameElement, noResize, set, (boolean), none, 1233) \
  M(0x8580, HTMLFrameElement, noResize, get, (), boolean, 1234) \
  M(0x8581, HTMLFrameElement, scrolling, set, (str), none, 1235) \
  M(0x8582, HTMLFrameElement, scrolling, get, (), str, 1236) \
  M(0x8583, HTMLFrameElement, src, set, (str), none, 1237) \
  M(0x8584, HTMLFrameElement, src, get, (), str, 1238) \
  M(0x8585, HTMLFrameElement, contentDocument, get, (), Document, 1239) \
  /* HTMLIFrameElement */ \
  M(0x8587, HTMLIFrameElement, align, set, (str), none, 1240) \
  M(0x8588, HTMLIFrameElement, align, get, (), str, 1241) \
  M(0x8589, HTMLIFrameElement, frameBorder, set, (str), none, 1242) \
  M(0x858a, HTMLIFrameElement, frameBorder, get, (), str, 1243) \
  M(0x858b, HTMLIFrameElement, height, set, (str), none, 1244) \
  M(0x858c, HTMLIFrameElement, height, get, (), str, 1245) \
  M(0x858d, HTMLIFrameElement, longDesc, set, (str), none, 1246) \
  M(0x858e, HTMLIFrameElement, longDesc, get, (), str, 1247) \
  M(0x858f, HTMLIFrameElement, marginHeight, set, (str), none, 1248) \
  M(0x8590, HTMLIFrameElement, marginHeight, get, (), str, 1249) \
  M(0x8591, HTMLIFrameElement, marginWidth, set, (str), none, 1250) \
  M(0x8592, HTMLIFrameElement, marginWidth, get, (), str, 1251) \
  M(0x8593, HTMLIFrameElement, name, set, (str), none, 1252) \
  M(0x8594, HTMLIFrameElement, name, get, (), str, 1253) \
  M(0x8595, HTMLIFrameElement, scrolling, set, (str), none, 1254) \
  M(0x8596, HTMLIFrameElement, scrolling, get, (), str, 1255) \
  M(0x8597, HTMLIFrameElement, src, set, (str), none, 1256) \
  M(0x8598, HTMLIFrameElement, src, get, (), str, 1257) \
  M(0x8599, HTMLIFrameElement, width, set, (str), none, 1258) \
  M(0x859a, HTMLIFrameElement, width, get, (), str, 1259) \
  M(0x859b, HTMLIFrameElement, contentDocument, get, (), Document, 1260) \
  /* StyleSheet */ \
  M(0x859d, StyleSheet, type, get, (), str, 432) \
  M(0x859e, StyleSheet, disabled, set, (boolean), none, 433) \
  M(0x859f, StyleSheet, disabled, get, (), boolean, 434) \
  M(0x85a0, StyleSheet, ownerNode, get, (), Node, 435) \
  M(0x85a1, StyleSheet, parentStyleSheet, get, (), StyleSheet, 436) \
  M(0x85a2, StyleSheet, href, get, (), str, 437) \
  M(0x85a3, StyleSheet, title, get, (), str, 438) \
  M(0x85a4, StyleSheet, media, get, (), MediaList, 440) \
  /* StyleSheetList */ \
  M(0x85a6, StyleSheetList, item, op, (i32), StyleSheet, 441) \
  M(0x85a7, StyleSheetList, length, get, (), i32, 443) \
  /* MediaList */ \
  M(0x85a9, MediaList, item, op, (i32), str, 444) \
  M(0x85aa, MediaList, deleteMedium, op, (str), none, 445) \
  M(0x85ab, MediaList, appendMedium, op, (str), none, 447) \
  M(0x85ac, MediaList, mediaText, set, (str), none, 448) \
  M(0x85ad, MediaList, mediaText, get, (), str, 449) \
  M(0x85ae, MediaList, length, get, (), i32, 450) \
  /* NodeIterator */ \
  M(0x85b0, NodeIterator, nextNode, op, (), Node, 452) \
  M(0x85b1, NodeIterator, previousNode, op, (), Node, 454) \
  M(0x85b2, NodeIterator, detach, op, (), none, 455) \
  M(0x85b3, NodeIterator, root, get, (), Node, 456) \
  M(0x85b4, NodeIterator, whatToShow, get, (), i32, 458) \
  M(0x85b5, NodeIterator, filter, get, (), NodeFilter, 459) \
  M(0x85b6, NodeIterator, expandEntityReferences, get, (), boolean, 460) \
  /* NodeFilter */ \
  M(0x85b8, NodeFilter, acceptNode, gap, (), none, 0) \
  /* TreeWalker */ \
  M(0x85ba, TreeWalker, parentNode, op, (), Node, 461) \
  M(0x85bb, TreeWalker, firstChild, op, (), Node, 462) \
  M(0x85bc, TreeWalker, lastChild, op, (), Node, 463) \
  M(0x85bd, TreeWalker, previousSibling, op, (), Node, 464) \
  M(0x85be, TreeWalker, nextSibling, op, (), Node, 465) \
  M(0x85bf, TreeWalker, previousNode, op, (), Node, 466) \
  M(0x85c0, TreeWalker, nextNode, op, (), Node, 467) \
  M(0x85c1, TreeWalker, root, get, (), Node, 468) \
  M(0x85c2, TreeWalker, whatToShow, get, (), i32, 469) \
  M(0x85c3, TreeWalker, filter, get, (), NodeFilter, 470) \
  M(0x85c4, TreeWalker, expandEntityReferences, get, (), boolean, 471) \
  M(0x85c5, TreeWalker, currentNode, set, (Node), none, 472) \
  M(0x85c6, TreeWalker, currentNode, get, (), Node, 473) \
  /* Range */ \
  M(0x85c8, Range, setStart, op, (Node, i32), none, 474) \
  M(0x85c9, Range, setEnd, op, (Node, i32), none, 475) \
  M(0x85ca, Range, setStartBefore, op, (Node), none, 476) \
  M(0x85cb, Range, setStartAfter, op, (Node), none, 477) \
  M(0x85cc, Range, setEndBefore, op, (Node), none, 479) \
  M(0x85cd, Range, setEndAfter, op, (Node), none, 481) \
  M(0x85ce, Range, collapse, op, (boolean), none, 482) \
  M(0x85cf, Range, selectNode, op, (Node), none, 484) \
  M(0x85d0, Range, selectNodeContents, op, (Node), none, 485) \
  M(0x85d1, Range, compareBoundaryPoints, op, (u16, Range), i16, 486) \
  M(0x85d2, Range, deleteContents, op, (), none, 487) \
  M(0x85d3, Range, extractContents, op, (), DocumentFragment, 488) \
  M(0x85d4, Range, cloneContents, op, (), DocumentFragment, 489) \
  M(0x85d5, Range, insertNode, op, (Node), none, 490) \
  M(0x85d6, Range, surroundContents, op, (Node), none, 492) \
  M(0x85d7, Range, cloneRange, op, (), Range, 493) \
  M(0x85d8, Range, toString, op, (), str, 494) \
  M(0x85d9, Range, detach, op, (), none, 495) \
  M(0x85da, Range, startContainer, get, (), Node, 498) \
  M(0x85db, Range, startOffset, get, (), i32, 499) \
  M(0x85dc, Range, endContainer, get, (), Node, 500) \
  M(0x85dd, Range, endOffset, get, (), i32, 501) \
  M(0x85de, Range, collapsed, get, (), boolean, 502) \
  M(0x85df, Range, commonAncestorContainer, get, (), Node, 503) \
  /* DOMWindow */ \
  M(0x85e1, DOMWindow, getComputedStyle, op, (Element, str), CSSStyleDeclaration, 224) \
  M(0x85e2, DOMWindow, addEventListener, op, (str, listener, boolean), none, 504) \
  M(0x85e3, DOMWindow, removeEventListener, op, (str, listener, boolean), none, 505) \
  M(0x85e4, DOMWindow, dispatchEvent, op, (Event), boolean, 506) \
  M(0x85e5, DOMWindow, document, get, (), Document, 907)
// clang-format on

#define AUREL_DOM_CSS2_FIRST 0x81dd
// One less than CSSValue's type code, 0x82d1, as AUREL_DOM_CSS2_FIRST is one more than the last
// member row of CSSStyleDeclaration, 0x81dc. Both bounds are inclusive. spansAgree checks both
// ends, so a row added to CSSStyleDeclaration moves the first bound and, with the block's size
// fixed at 244 by a static_assert, everything after it.
#define AUREL_DOM_CSS2_LAST 0x82d0

namespace Aurel::Bridge::Dom {

// ---- interfaces ------------------------------------------------------------------------

enum class Type : uint16_t {
  // Rows without a base write `none` in the parent column, which the row macro turns into
  // Type::none, so this enumerator has to exist and be 0. The value cannot collide with an
  // interface, as type codes start at 0x8100.
  none = 0,
// Takes all eight columns because the table passes eight, though it uses just two. The Node row
// gives `Node = 0x8106,`. Two rows with the same interface name fail to compile here as a repeated
// enumerator; two rows with the same code pass here and are caught by spansAgree.
#define AUREL_DOM_TYPE_ENUM(code, name, make, release, object, parent, fromScript, toScript) name = code,
  // The whole enumeration exists before kTypes is built, so a row may name a parent that stands
  // later in the table: Node is the second row and its parent EventTarget is the last.
  AUREL_DOM_TYPES(AUREL_DOM_TYPE_ENUM)
#undef AUREL_DOM_TYPE_ENUM
};

// One interface as run-time data. Apart from the name and the two type codes, the fields are
// export slot numbers, not addresses; the C types of those exports are MakeFn, ReleaseFn,
// ObjectFn, FromScriptFn and ToScriptFn in DomEngine.h.
struct TypeRow {
  uint16_t code;
  // The interface name exactly as the table spells it, a string literal that lives as long as the
  // program. Both name lookups, typeRow and memberByName, compare it case-sensitively.
  const char* name;
  // Particular to the interface, unlike most of the other slots: Element has 179 and HTMLElement
  // 267, though both share the release, object and script exports. classesAgree demands a non-zero
  // value for an interface used as an argument, since a handle has to be made for it.
  uint16_t make;
  // Shared by a whole family, so it also serves as the family mark: isNodeFamily tests this field
  // for 260. Changing the number in a row therefore changes how that interface is classified.
  uint16_t release;
  // Can differ inside one family: Node has 817, Element 868 and Document 887, all released through
  // 260. classesAgree demands a non-zero value for an interface used as a result, because the
  // object has to be read out of the returned handle.
  uint16_t object;
  uint16_t parent;  // 0: none
  // Shared by a family like the release export: Node and the interfaces derived from it all have
  // 48 here and 52 in toScript. The script object therefore does not tell which derived interface
  // it is by its export. EventListener and EventTarget are the two rows with 0 in both fields, so
  // test for 0 before using them.
  uint16_t fromScript;
  uint16_t toScript;
};

// Builds one TypeRow initializer with its trailing comma. The fields are filled by position, so
// the order here must follow TypeRow. The Node row becomes {0x8106, "Node", 116, 260, 817,
// uint16_t(Type::EventTarget), 48, 52}, where the parent ends up as the code 0x85e6.
#define AUREL_DOM_TYPE_ROW(code, name, make, release, object, parent, fromScript, toScript) \
  {code, #name, make, release, object, uint16_t(Type::parent), fromScript, toScript},

// Ascending type codes are a precondition of the binary search in typeIndex. spansAgree enforces
// it, as it requires each interface's codes to end exactly where the next row's code begins.
inline constexpr TypeRow kTypes[] = {AUREL_DOM_TYPES(AUREL_DOM_TYPE_ROW)};
#undef AUREL_DOM_TYPE_ROW
// Doubles as the not-found answer of typeIndex, since it is one past the last valid index. Code
// that takes an index from there has to compare with this before reading kTypes.
inline constexpr size_t kTypeCount = sizeof kTypes / sizeof kTypes[0];
// Adding or removing an interface has to be matched by a change here. The two rows named apart
// from the 102 are the ones without script exports.
static_assert(kTypeCount == 104, "the 102 remoted interfaces, EventListener and EventTarget");

// The index of a type code's row, or kTypeCount (the rows are in code
// order). The compile-time checks work with indexes: under the sanitizers
// the compiler no longer takes an element's address as known to be non-null.
constexpr size_t typeIndex(uint16_t code) {
  // Binary search over the half-open range from lo up to but not including hi. For Node, 0x8106,
  // the probes are 52, 26, 13, 6, 3 and then 1, which matches. For 0x8107, a member code, the same
  // probes are followed by lo = 2 and a probe of 2 (NodeList, 0x812f), which sets hi to 2; the
  // range is empty and the answer is kTypeCount.
  size_t lo = 0, hi = kTypeCount;
  // The range shrinks on every pass that does not return, since mid is less than hi and is itself
  // excluded from both halves. With 104 rows at most seven probes are needed.
  while (lo < hi) {
    const size_t mid = (lo + hi) / 2;
    if (kTypes[mid].code == code) return mid;
    // The probed row is ruled out, so the lower bound moves past it. Setting lo to mid instead
    // would loop forever once hi is lo + 1.
    if (kTypes[mid].code < code) lo = mid + 1;
    else hi = mid;
  }
  // Reached for 0, for member codes and for the CSS2Properties codes: a code counts as a type only
  // when a row has exactly that value, not when it falls within an interface's span.
  return kTypeCount;
}
// The row of a type code, or null.
constexpr const TypeRow* typeRow(uint16_t code) {
  // Goes through the index search and turns its kTypeCount answer into null, so the table is never
  // read one past its end.
  const size_t i = typeIndex(code);
  // The pointer is into the constant table: it stays valid for the life of the program and nobody
  // has to free it. Pointers to the same type's row are equal, so they can be compared directly.
  return i < kTypeCount ? &kTypes[i] : nullptr;
}
// The row of an interface name, or null.
constexpr const TypeRow* typeRow(const char* name) {
  // A linear scan, because the rows are sorted by code and not by name. The comparison is written
  // out by hand since std::strcmp cannot be used in a constant expression. The name must be a
  // non-null, terminated string.
  for (const TypeRow& t : kTypes) {
    const char* a = t.name;
    // Starts again from the beginning of the searched name for each row, since the loop below
    // advances both pointers.
    const char* b = name;
    while (*a && *a == *b) ++a, ++b;
    // Both strings must have ended. Searching for "NodeList" against the row "Node" stops with a
    // at its end but b at 'L', so a name that is merely a prefix of another does not match.
    if (*a == 0 && *b == 0) return &t;
  }
  // Also the answer for an empty name and for a name with different letter case, such as "node".
  // The word "none" has no row either, although it is an enumerator of Type.
  return nullptr;
}
// Whether `type` is `ancestor` or derives from it.
constexpr bool isA(uint16_t type, uint16_t ancestor) {
  // Climbs the parent column, starting with the type itself, so isA(x, x) is true for a known x.
  // HTMLInputElement, 0x83c2, passes through HTMLElement, Element and Node to EventTarget, whose
  // parent is 0, which ends the walk. The parent column has to stay free of cycles: the loop stops
  // at a match, at parent 0 or at a code without a row, and at nothing else.
  for (const TypeRow* t = typeRow(type); t; t = t->parent ? typeRow(t->parent) : nullptr)
    if (t->code == ancestor) return true;
  // An unknown type gets this answer even when compared with itself, because its first lookup is
  // already null. An ancestor of 0 is never matched either, as no row has the code 0.
  return false;
}
// The family of handles whose destructor releases through export 260.
constexpr bool isNodeFamily(uint16_t type) {
  // Decided from the release export and not by climbing to EventTarget, so one lookup is enough.
  // DOMWindow is included in this way although it does not derive from Node.
  const TypeRow* t = typeRow(type);
  // The null test comes first because an unknown code has no row to read; such a code counts as
  // outside the family. MouseEvent, for instance, has 129 here and so gives false.
  return t && t->release == 260;
}

// The interfaces of the HTML elements by their names (lower case), in the
// order they are tried; other HTML elements are HTMLElement.
struct ElementName {
  // Stored in lower case, so an exact comparison needs a tag name that has been brought to lower
  // case first. Several names may lead to one interface, but a name appears once.
  const char* name;
  // The most specific interface for the name. It is a Type and not a bare code, so a misspelled
  // interface is a compile error.
  Type type;
};
// Searched by name and not sorted, so a binary search would not work on it. Several tags share an
// interface where the DOM defines a single one for them: h1 to h6 give HTMLHeadingElement, td and
// th give HTMLTableCellElement, ins and del give HTMLModElement. The list has no closing null
// entry; its length comes from the array itself. A tag such as "span" is absent and falls to
// HTMLElement.
inline constexpr ElementName kHtmlElements[] = {
    {"html", Type::HTMLHtmlElement},       {"head", Type::HTMLHeadElement},
    {"link", Type::HTMLLinkElement},       {"title", Type::HTMLTitleElement},
    {"meta", Type::HTMLMetaElement},       {"base", Type::HTMLBaseElement},
    {"isindex", Type::HTMLIsIndexElement}, {"style", Type::HTMLStyleElement},
    {"body", Type::HTMLBodyElement},       {"form", Type::HTMLFormElement},
    {"select", Type::HTMLSelectElement},   {"optgroup", Type::HTMLOptGroupElement},
    {"option", Type::HTMLOptionElement},   {"input", Type::HTMLInputElement},
    {"textarea", Type::HTMLTextAreaElement}, {"button", Type::HTMLButtonElement},
    {"label", Type::HTMLLabelElement},     {"fieldset", Type::HTMLFieldSetElement},
    {"legend", Type::HTMLLegendElement},   {"ul", Type::HTMLUListElement},
    {"ol", Type::HTMLOListElement},        {"dl", Type::HTMLDListElement},
    {"dir", Type::HTMLDirectoryElement},   {"menu", Type::HTMLMenuElement},
    {"li", Type::HTMLLIElement},           {"div", Type::HTMLDivElement},
    {"p", Type::HTMLParagraphElement},     {"h1", Type::HTMLHeadingElement},
    {"h2", Type::HTMLHeadingElement},      {"h3", Type::HTMLHeadingElement},
    {"h4", Type::HTMLHeadingElement},      {"h5", Type::HTMLHeadingElement},
    {"h6", Type::HTMLHeadingElement},      {"q", Type::HTMLQuoteElement},
    {"blockquote", Type::HTMLQuoteElement}, {"pre", Type::HTMLPreElement},
    {"br", Type::HTMLBRElement},           {"basefont", Type::HTMLBaseFontElement},
    {"font", Type::HTMLFontElement},       {"hr", Type::HTMLHRElement},
    {"ins", Type::HTMLModElement},         {"del", Type::HTMLModElement},
    {"a", Type::HTMLAnchorElement},        {"img", Type::HTMLImageElement},
    {"object", Type::HTMLObjectElement},   {"param", Type::HTMLParamElement},
    {"applet", Type::HTMLAppletElement},   {"map", Type::HTMLMapElement},
    {"area", Type::HTMLAreaElement},       {"script", Type::HTMLScriptElement},
    {"table", Type::HTMLTableElement},     {"caption", Type::HTMLTableCaptionElement},
    {"col", Type::HTMLTableColElement},    {"colgroup", Type::HTMLTableColElement},
    {"thead", Type::HTMLTableSectionElement}, {"tbody", Type::HTMLTableSectionElement},
    {"tfoot", Type::HTMLTableSectionElement}, {"tr", Type::HTMLTableRowElement},
    {"td", Type::HTMLTableCellElement},    {"th", Type::HTMLTableCellElement},
    {"frameset", Type::HTMLFrameSetElement}, {"frame", Type::HTMLFrameElement},
    {"iframe", Type::HTMLIFrameElement},
};

// The interface of a DOM node type (1 to 12); Node for any other. Elements
// and documents refine further.
inline constexpr Type kNodeTypeInterfaces[] = {
    Type::Node,          Type::Element,        Type::Attr,     Type::Text,
    Type::CDATASection,  Type::EntityReference, Type::Entity,  Type::ProcessingInstruction,
    Type::Comment,       Type::Document,       Type::DocumentType, Type::DocumentFragment,
    Type::Notation,
};
// The argument indexes the table directly, with entry 0 filled by Node so that the DOM's numbering
// from 1 needs no subtraction. Thus 1 gives Element, 9 gives Document and 12 gives Notation.
constexpr Type interfaceOfNodeType(uint16_t nodeType) {
  // The table has 13 entries, so 13 and above would read past its end and take the fallback
  // instead. The parameter is unsigned, so no check for negative values is needed. A result of
  // Element or Document is a first step: the tag name or the document's own kind may call for a
  // derived interface such as HTMLInputElement or HTMLDocument.
  return nodeType < sizeof kNodeTypeInterfaces / sizeof kNodeTypeInterfaces[0] ? kNodeTypeInterfaces[nodeType]
                                                                              : Type::Node;
}

// ---- kinds of arguments and results ----------------------------------------------------

enum class Kind : uint8_t { none, str, boolean, u16, i16, i32, f32, u64, listener, filter, object };

// The run-time form of a tag from namespace Tags: what crosses for one argument or for the result
// of a member row. A default Desc means no value, which is what unused argument places hold.
struct Desc {
  // Read this before the type field, which is meaningful for Kind::object alone. A `listener` or
  // `filter` argument has its own kind and a type of 0, although EventListener and NodeFilter also
  // exist as interfaces.
  Kind kind = Kind::none;
  // Nominal: it is the interface the member declares, which the object behind the handle may be
  // derived from. Node.firstChild describes its result as Node, 0x8106, even when the child is an
  // element.
  uint16_t type = 0;  // an object's interface
};

// The kinds as the rows name them.
namespace Tags {
// These tags are empty types used purely as template arguments: Describe maps them to run-time
// kinds, and CArg and CResult in DomEngine.h map them to C types. They have the same names as the
// enumerators of Kind, which AUREL_DOM_DESCRIBE relies on. This one stands for a member without a
// result.
struct none {};
// A string crosses as a pointer to an engine string in either direction. As a result it uses an
// output argument placed before the target's handle, so a str getter is a void export with two
// parameters.
struct str {};
// One byte in the C signature and not a C++ bool: CArg and CResult both map it to uint8_t.
struct boolean {};
struct u16 {};
// Used for a single result, that of Range.compareBoundaryPoints, which can be negative. CArg has
// no specialization for it, so an i16 argument would silently get the handle pointer type of the
// primary template; add one before using this tag in an argument list.
struct i16 {};
struct i32 {};
// Crosses as uint32_t holding the bits of the float, so a value has to be reinterpreted and not
// converted: 1.0f travels as 0x3f800000, not as 1. CSSPrimitiveValue.setFloatValue and
// getFloatValue are the rows that use it.
struct f32 {};
// Used for the result of Event.timeStamp. Like i16 it has no CArg specialization, so it is ready
// for results but not for arguments.
struct u64 {};
// An argument kind of addEventListener and removeEventListener, on Node and on DOMWindow. In the C
// signature it is a handle pointer like an object, through the primary template of CArg; the
// separate tag keeps the peer's callback identifier apart from an object identifier.
struct listener {};
// The argument kind of Document.createNodeIterator and createTreeWalker. The filter getters of
// NodeIterator and TreeWalker do not use it: their result is the interface NodeFilter, an ordinary
// object.
struct filter {};
// The type code is part of the type, so each interface gets a distinct tag while one partial
// specialization of Describe can still handle them all and recover the code.
template <uint16_t Code>
struct object {};
// The fifth parameter is spelled object_ because the replacement text uses the template `object`.
// Were the parameter called object, the Node row would expand to `817<0x8106>` and not compile. As
// written the row gives `using Node = object<0x8106>;`.
#define AUREL_DOM_TYPE_TAG(code, name, make, release, object_, parent, fromScript, toScript) using name = object<code>;
// Inside Tags the bare word Node is now a type, while Type::Node remains the enumerator. The
// member rows use interface names in both ways, which is why their expansions have to sit inside
// this namespace.
AUREL_DOM_TYPES(AUREL_DOM_TYPE_TAG)
#undef AUREL_DOM_TYPE_TAG
}  // namespace Tags

// Declared without a body on purpose of the lookup: a tag that has no specialization below stops
// the build at the row using it, and cannot produce an empty description.
template <typename T>
struct Describe;
// The one parameter is used twice, as the tag type and as the enumerator of Kind, so a new scalar
// kind needs the same name in both places. It also needs a CResult or CArg specialization in
// DomEngine.h where its C type is not a handle.
#define AUREL_DOM_DESCRIBE(tag) \
  template <>                   \
  struct Describe<Tags::tag> {  \
    static constexpr Desc value{Kind::tag, 0}; \
  };
// One line for each tag except the interface tags, which the partial specialization below covers
// together.
AUREL_DOM_DESCRIBE(none)
AUREL_DOM_DESCRIBE(str)
AUREL_DOM_DESCRIBE(boolean)
AUREL_DOM_DESCRIBE(u16)
AUREL_DOM_DESCRIBE(i16)
AUREL_DOM_DESCRIBE(i32)
AUREL_DOM_DESCRIBE(f32)
AUREL_DOM_DESCRIBE(u64)
AUREL_DOM_DESCRIBE(listener)
AUREL_DOM_DESCRIBE(filter)
#undef AUREL_DOM_DESCRIBE
template <uint16_t Code>
struct Describe<Tags::object<Code>> {
  // Carries the type code from the tag into the data: the word Node in a row becomes
  // {Kind::object, 0x8106}. classesAgree later looks this code up in kTypes.
  static constexpr Desc value{Kind::object, Code};
};

// ---- members ---------------------------------------------------------------------------

enum class MemberKind : uint8_t { op, get, set, gap };

// Exact and not a rounded-up limit: that member takes a string, two booleans, a window, five
// integers, four booleans, a button number and a target, 15 in all. Every MemberRow reserves this
// many places, so raising it enlarges all the rows.
inline constexpr size_t kMaxArguments = 15;  // MouseEvent.initMouseEvent

// One member request as run-time data, without any address: a caller finds the row by code, reads
// the described arguments in order and calls the export in the slot. The matching C function type
// is MemberSig in DomEngine.h, generated from the same table in the same order.
struct MemberRow {
  // The full request code, not an offset from the interface. Subtracting kFirstMemberCode gives
  // its place in MemberIndex.
  uint16_t code;
  // The type code of the interface that declares the member. A request for an inherited member
  // uses the declaring interface's code: an HTMLInputElement's nodeName is Node's 0x8119.
  uint16_t iface;
  // Not unique within an interface: the setter and the getter of a writable attribute have the
  // same name and differ in kind.
  const char* name;
  // Check it for gap before using the slot or the arguments. A gap row describes no arguments and
  // no result whatever the DOM member of that name takes, so it says nothing about how a request
  // with that code is laid out.
  MemberKind kind;
  // The number of leading entries of args that are in use; the target's handle and an output
  // argument are not counted. Node.insertBefore has 2.
  uint8_t argc;
  // Its kind also decides the shape of the call: strings and objects come back through an output
  // argument, the scalar kinds as the return value.
  Desc result;
  // In call order. Entries from argc on are default Desc values with kind none, so a loop that
  // runs past argc reads harmless blanks up to the array's end instead of stray data.
  Desc args[kMaxArguments];
  uint16_t slot;  // 0: no handler
};

// A row's arguments and result as template arguments: (str, Node) gives
// `, str, Node` after the result.
#define AUREL_DOM_ARGS(...) __VA_OPT__(, ) __VA_ARGS__

namespace detail {
// Turns one table row into a MemberRow. The result and argument tags arrive as template arguments,
// since they are types, and the rest as ordinary values. For Node.cloneNode the call is
// member<Node, boolean>(0x810c, Type::Node, "cloneNode", MemberKind::op, 113), which gives argc 1,
// an object result with type 0x8106 and one boolean argument.
template <typename R, typename... A>
constexpr MemberRow member(uint16_t code, Type iface, const char* name, MemberKind kind, uint16_t slot) {
  // Guards the copy below from writing past r.args, and reports a longer argument list with a
  // build error at the row that has it.
  static_assert(sizeof...(A) <= kMaxArguments);
  // The empty braces leave every argument place as a default Desc; the used ones are filled
  // afterwards. The initializers go by position and have to follow the field order of MemberRow.
  MemberRow r{code, uint16_t(iface), name, kind, uint8_t(sizeof...(A)), Describe<R>::value, {}, slot};
  // One element longer than the argument count, because a member without arguments would otherwise
  // declare an array of length zero, which C++ does not allow. The extra Desc{} at the end is
  // never copied.
  const Desc args[sizeof...(A) + 1] = {Describe<A>::value..., Desc{}};
  // Stops at the argument count, so the extra last element stays behind. For a member without
  // arguments the body does not run at all.
  for (size_t i = 0; i < sizeof...(A); ++i) r.args[i] = args[i];
  return r;
}
}  // namespace detail

namespace Tags {
// The parenthesized argument list lands directly behind AUREL_DOM_ARGS and so becomes that macro's
// call. With result Node and arguments (Node, Node) the text is `member<Node , Node, Node>`; with
// () nothing is added and it is `member<Node >`. The empty case is why the comma comes from
// __VA_OPT__. The qualified name of member keeps the call independent of the names that Tags
// defines.
#define AUREL_DOM_MEMBER_ROW(code, iface, name, kind, args, result, slot) \
  ::Aurel::Bridge::Dom::detail::member<result AUREL_DOM_ARGS args>(code, Type::iface, #name, MemberKind::kind, slot),
// Has to be expanded inside Tags, where the bare words str, boolean or Node name tag types. The
// rows become constants at compile time, so the checks at the end can read them.
inline constexpr MemberRow kMemberRows[] = {AUREL_DOM_MEMBERS(AUREL_DOM_MEMBER_ROW)};
#undef AUREL_DOM_MEMBER_ROW
}  // namespace Tags
// Lets the rest of the namespace reach the rows without opening Tags, whose short names would
// clash or confuse. As a pointer it has lost the array's length, so a range-based for does not
// work on it; loops use kMemberCount.
inline constexpr const MemberRow* kMembers = Tags::kMemberRows;
// Taken from the array itself, because sizeof on the pointer kMembers would give the size of a
// pointer. Gaps are included in the count; the CSS2Properties codes are not, as they have no rows.
inline constexpr size_t kMemberCount = sizeof Tags::kMemberRows / sizeof Tags::kMemberRows[0];

// DOMImplementation.hasFeature, one past the first type code. It is the origin of MemberIndex, so
// a row with a lower code would index below the array and fail the compile-time construction.
inline constexpr uint16_t kFirstMemberCode = 0x8101;
// DOMWindow.document. The last type code, EventTarget's 0x85e6, has to follow at once, which
// spansAgree checks; members added at the end of the table need this raised.
inline constexpr uint16_t kLastMemberCode = 0x85e5;
// Tells codes that are allocated but have no row from codes that mean nothing: memberRow gives
// null for both. Both ends are included, so 0x81dd and 0x82d0 are true while 0x81dc (parentRule)
// and 0x82d1 (CSSValue) are false.
inline constexpr bool isCss2PropertyCode(uint16_t code) {
  return code >= AUREL_DOM_CSS2_FIRST && code <= AUREL_DOM_CSS2_LAST;
}

namespace detail {
// A direct map from member code to row number, which makes a lookup one subtraction and one read
// instead of a search. It is wrapped in a struct because a function cannot return a bare array.
struct MemberIndex {
  // 0x85e5 - 0x8101 + 1 = 1253 places. They are used up by the 907 member rows, the 244
  // CSS2Properties codes and the 102 type codes that lie between the two bounds; the last two
  // groups hold -1. The row numbers stay far below the int16_t limit of 32767.
  int16_t at[kLastMemberCode - kFirstMemberCode + 1];
};
// Runs at compile time for kMemberIndex. An index outside the array is an error in a constant
// evaluation, so a member code outside the two bounds stops the build and cannot corrupt memory.
constexpr MemberIndex makeMemberIndex() {
  MemberIndex x{};
  // The zeros from the line above would not do as a mark for an absent row, since 0 is the valid
  // number of the first row, DOMImplementation.hasFeature.
  for (int16_t& i : x.at) i = -1;
  // If two rows had the same code the later one would win without notice here; spansAgree rules
  // that out by requiring consecutive codes. Node.insertBefore, 0x8107, is the sixth row, so place
  // 6 receives 5.
  for (size_t i = 0; i < kMemberCount; ++i) x.at[kMembers[i].code - kFirstMemberCode] = int16_t(i);
  return x;
}
// As a constexpr variable it is a finished constant in the program: there is no start-up work and
// no order of initialization to respect, so memberRow can be used from other static initializers.
inline constexpr MemberIndex kMemberIndex = makeMemberIndex();
}  // namespace detail

// The row of a member code (handled or not), or null (type codes, the
// CSS2Properties codes, codes outside the range).
constexpr const MemberRow* memberRow(uint16_t code) {
  // Has to come before the subtraction below: 0x8100 would give the index -1, and 0x85e6 one past
  // the end. Codes may come from a request, so any 16-bit value has to be accepted here.
  if (code < kFirstMemberCode || code > kLastMemberCode) return nullptr;
  // For 0x8107 the place is 6 and the value 5, the row of Node.insertBefore.
  const int16_t i = detail::kMemberIndex.at[code - kFirstMemberCode];
  // A negative entry marks a type code or a CSS2Properties code. A gap still yields its row, so a
  // caller that wants to call an export should use handledMember instead.
  return i < 0 ? nullptr : &kMembers[i];
}
// The row of a member with a handler, or null.
constexpr const MemberRow* handledMember(uint16_t code) {
  // For 0x8104, DOMImplementation.getFeature, memberRow finds a row but its kind is gap, so the
  // answer is null. A null here therefore does not separate gaps, CSS2Properties codes and unknown
  // codes; memberRow and isCss2PropertyCode do.
  const MemberRow* r = memberRow(code);
  // A row that gets through has a non-zero slot, because classesAgree ties slot 0 to the gap kind
  // in both directions.
  return r && r->kind != MemberKind::gap ? r : nullptr;
}
// The row of "Interface.member" (a writable attribute's getter unless
// `setter`), or null.
inline const MemberRow* memberByName(const char* qualified, bool setter = false) {
  // Splits at the first dot. The string must not be null; everything behind that dot is taken as
  // the member name, so "Node.a.b" looks for a member called "a.b" and finds none.
  const char* dot = std::strchr(qualified, '.');
  if (!dot) return nullptr;
  // The interface part is not terminated where it ends, so it is compared by length and then by
  // that many characters. For "Node.nodeValue" the length is 4, which rules out NodeList and
  // NodeIterator although they begin with the same letters. The loop runs on after a match, which
  // changes nothing since interface names are unique.
  const TypeRow* t = nullptr;
  for (const TypeRow& row : kTypes)
    if (std::strlen(row.name) == size_t(dot - qualified) && std::strncmp(row.name, qualified, size_t(dot - qualified)) == 0)
      t = &row;
  // An unknown interface, or nothing at all before the dot, ends here.
  if (!t) return nullptr;
  // Scans all the rows, so this is for tables, tests and traces by name and not for each request;
  // memberRow is the quick way when the code is known.
  for (size_t i = 0; i < kMemberCount; ++i) {
    const MemberRow& m = kMembers[i];
    // Looks at members declared on the named interface alone and does not climb to its parents:
    // "CharacterData.data" is found, "Text.data" is not, though Text derives from CharacterData.
    // Gaps are passed over, so "Node.getFeature" gives null.
    if (m.iface != t->code || m.kind == MemberKind::gap || std::strcmp(m.name, dot + 1) != 0) continue;
    // Needed because the setter's row stands before the getter's under the same name.
    // "Node.nodeValue" passes over the setter 0x811a and returns the getter 0x811b; with setter
    // true it returns 0x811a. Operations count as non-setters, so asking for one with setter true
    // gives null.
    if ((m.kind == MemberKind::set) == setter) return &m;
  }
  // Also the answer when a setter is asked of a read-only attribute, such as "Node.nodeName",
  // which has a getter row and nothing else.
  return nullptr;
}

// ---- checks of the rows ------------------------------------------------------------------

namespace detail {
// Has two modes. With handled true the kind k is ignored and all rows other than gaps are counted;
// with handled false the rows of kind k are counted.
constexpr size_t countKind(MemberKind k, bool handled) {
  size_t n = 0;
  // Adds a comparison result, 0 or 1, for each row. The conditional picks which comparison is
  // added, so it applies to the whole expression and not just to its first half.
  for (size_t i = 0; i < kMemberCount; ++i)
    n += handled ? kMembers[i].kind != MemberKind::gap : kMembers[i].kind == k;
  return n;
}
// Every interface's members fill the codes up to the next type code.
constexpr bool spansAgree() {
  // The next member row to account for. It moves forward only and is kept across interfaces, so
  // the rows of an interface have to stand together and in the order of the type table.
  size_t m = 0;
  // Leaves out the last interface, since there is no following type code to meet. EventTarget, the
  // last one, therefore may not have members; a row for it would leave m short of the count at the
  // end.
  for (size_t t = 0; t + 1 < kTypeCount; ++t) {
    // An interface's first member has the code after its type code. For DOMImplementation, 0x8100,
    // the rows have to be 0x8101 to 0x8105, and the next code, 0x8106, is Node's type code.
    uint16_t code = uint16_t(kTypes[t].code + 1);
    // The bound on m is tested first, so the row behind the last one is not read. An interface
    // without rows skips the loop: Comment, 0x816d, is followed directly by CDATASection, 0x816e.
    while (m < kMemberCount && kMembers[m].iface == kTypes[t].code) {
      // Catches a missing, repeated or swapped code inside an interface at the first row that
      // departs from the sequence.
      if (kMembers[m].code != code) return false;
      ++code;
      ++m;
    }
    // The one interface whose codes are not all listed as rows. The block of CSS2Properties codes
    // lies between its last row and the next type code.
    if (kTypes[t].code == uint16_t(Type::CSSStyleDeclaration)) {
      // The listed rows end at 0x81dc, so code is 0x81dd here. A row added or removed without
      // moving the block's first bound fails at this point.
      if (code != AUREL_DOM_CSS2_FIRST) return false;
      // Jumps over the block to 0x82d1, which the test after this has to find as CSSValue's type
      // code.
      code = AUREL_DOM_CSS2_LAST + 1;
    }
    // The meeting point of the two tables. As code is already greater than this interface's own
    // type code, equality also proves that the type codes ascend, which typeIndex needs for its
    // search.
    if (code != kTypes[t + 1].code) return false;
  }
  // The first half rejects rows left over, for instance of an interface placed in the wrong order.
  // The second ties the last type code, 0x85e6, to kLastMemberCode, which sets the size of
  // MemberIndex.
  return m == kMemberCount && kTypes[kTypeCount - 1].code == kLastMemberCode + 1;
}
// Object arguments have a class that makes handles; object results one
// whose handles' objects can be read; handled members an export.
constexpr bool classesAgree() {
  // Looks at every row, gaps included; those have no arguments and a result of kind none, so for
  // them the slot test is the one that matters.
  for (size_t i = 0; i < kMemberCount; ++i) {
    const MemberRow& m = kMembers[i];
    // Compares two truth values, so it fails both ways: for a gap with an export, and for an op,
    // get or set left with slot 0. handledMember relies on the second, since its callers may take
    // the slot as usable.
    if ((m.kind == MemberKind::gap) != (m.slot == 0)) return false;
    // Listener and filter arguments are passed over, as they have no interface in their Desc;
    // their handles come from the domWrapEventListener and domWrapNodeFilter exports and not from
    // a make export.
    for (size_t a = 0; a < m.argc; ++a)
      if (m.args[a].kind == Kind::object) {
        // Tests for kTypeCount before the row is read. For Document.createNodeIterator, the first
        // argument's type 0x8106 leads to Node, whose make export is 116, and the row passes.
        const size_t t = typeIndex(m.args[a].type);
        if (t == kTypeCount || kTypes[t].make == 0) return false;
      }
    // A result needs the object export and not the make export, as the engine builds the returned
    // handle and the host has to read the object from it. NodeIterator.filter passes because
    // NodeFilter has 125 there.
    if (m.result.kind == Kind::object) {
      const size_t t = typeIndex(m.result.type);
      // String and scalar results do not come this far, so a member without an object result needs
      // nothing from kTypes beyond its own interface.
      if (t == kTypeCount || kTypes[t].object == 0) return false;
    }
  }
  // Says nothing about whether a slot number is right, merely that handled rows have one; a wrong
  // but non-zero number passes this check.
  return true;
}
// Objects, strings, listeners and filters all pass as one word.
constexpr int cKind(Kind k) {
  // Folds the four pointer-sized argument kinds into one number and leaves the scalars apart: str
  // and listener both give 10, the value of Kind::object, while i32 gives 5 and u16 gives 3. Equal
  // numbers mean that two arguments take the same room in a call, not that they mean the same.
  return k == Kind::object || k == Kind::str || k == Kind::listener || k == Kind::filter ? int(Kind::object) : int(k);
}
// Members sharing an export share its C signature too: each row is
// compared with the first row of its export (one pass, within the
// compilers' evaluation limits).
inline constexpr size_t kSlotLimit = 2048;
// Matters because one export serves several rows: blur, slot 642, is listed for HTMLSelectElement,
// HTMLInputElement, HTMLTextAreaElement and HTMLAnchorElement. Each row yields its own function
// type through MemberSig, and all of them have to fit the one function behind the slot.
constexpr bool sharedSlotsAgree() {
  // Holds, for each export slot, the number of the first row that uses it. Remembering the first
  // is enough: if every later row agrees with it, they all agree with one another.
  int16_t first[kSlotLimit] = {};
  // Row 0 is a valid entry, so an unused slot needs a mark that is not a row number.
  for (int16_t& f : first) f = -1;
  for (size_t j = 0; j < kMemberCount; ++j) {
    const MemberRow& b = kMembers[j];
    // Gaps all have slot 0 but no export behind it, so they are not treated as sharing one.
    if (b.slot == 0) continue;
    // Keeps the index inside the array; a slot of 2048 or more fails the check instead. The
    // highest slot in the member rows is 1260, so there is room before kSlotLimit has to grow.
    if (b.slot >= kSlotLimit) return false;
    // The first row with this slot has nothing to be compared with and is recorded. For slot 507
    // that is HTMLCollection.item; HTMLOptionsCollection.item then finds it there and is compared
    // with it.
    if (first[b.slot] < 0) {
      first[b.slot] = int16_t(j);
      continue;
    }
    const MemberRow& a = kMembers[size_t(first[b.slot])];
    // The argument counts have to agree before the loop below pairs the arguments off. Results
    // have to be of exactly the same kind, without the folding that arguments get: a string result
    // is written into an engine string and an object result into a handle, and the two are not
    // interchangeable. The interfaces of object results are not compared.
    if (a.argc != b.argc || cKind(a.result.kind) != cKind(b.result.kind) || a.result.kind != b.result.kind)
      return false;
    // Uses the count of the first row, which is known to equal the other's by now. Differences of
    // interface or between pointer kinds pass; an i32 against a boolean fails.
    for (size_t k = 0; k < a.argc; ++k)
      if (cKind(a.args[k].kind) != cKind(b.args[k].kind)) return false;
  }
  // Reached when each shared slot has one shape. Rows that share a slot by mistake but happen to
  // have the same shape are not noticed, so check the slot number itself when copying a row.
  return true;
}
}  // namespace detail

// Has to be updated together with the table. It is a count of rows, so it catches a row lost or
// added at the end of an interface even if the type codes after it were adjusted to fit.
static_assert(kMemberCount == 907, "the member codes that the rows list");
// The first argument has no effect when the second is true. Together with the next check this
// splits the rows completely: 887 + 20 = 907.
static_assert(detail::countKind(MemberKind::gap, true) == 887, "handled members");
// Giving a gap a handler moves one from this number to the one above and leaves the total alone;
// the row then needs its kind, arguments, result and a non-zero slot at the same time.
static_assert(detail::countKind(MemberKind::gap, false) == 20, "codes allocated without a handler");
// 0x82d0 - 0x81dd is 243, and one more for counting both ends gives 244, that is 122 attributes
// with a setter and a getter each.
static_assert(AUREL_DOM_CSS2_LAST - AUREL_DOM_CSS2_FIRST + 1 == 244, "the CSS2Properties setters and getters");
// Rows plus the codes without rows: 907 + 244. Adding the 102 type codes that lie between the
// first and last member code gives 1253, the size of MemberIndex, so no code in that range is
// unaccounted for.
static_assert(kMemberCount + 244 == 1151, "member codes by the numbering rule");
// typeIndex and the member index both lean on this: the first needs ascending type codes, the
// second needs codes without repeats.
static_assert(detail::spansAgree(), "an interface's members do not fill its codes");
// A failure names no row. Look first at rows changed last for a gap with a slot, a handled row
// with slot 0, or an interface whose make or object column is 0.
static_assert(detail::classesAgree(), "a member's classes or export disagree with the interfaces");
// A failure most often means that one of several rows with a common slot was edited alone. Rows
// sharing an export, such as the tabIndex pair 805 and 806, have to be changed together.
static_assert(detail::sharedSlotsAgree(), "members sharing an export differ in their C signature");

}  // namespace Aurel::Bridge::Dom
