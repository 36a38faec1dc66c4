// The check that a feed page holds no script a browser would run, shared by
// the page tests and the feeds' fuzz target.
#pragma once

#include <libxml/HTMLparser.h>
#include <libxml/tree.h>

#include <cctype>
#include <string>
#include <vector>

namespace feedtest {

// What a browser would find in the page: every element and attribute, by
// libxml2's HTML parser. Script may only be the page's own empty element;
// no frame, plug-in or form element, no event attribute, no script URL.
inline std::vector<std::string> scriptProblems(const std::string& page) {
  std::vector<std::string> problems;
  htmlDocPtr doc = htmlReadMemory(page.data(), int(page.size()), nullptr, "UTF-8",
                                  HTML_PARSE_NONET | HTML_PARSE_NOERROR | HTML_PARSE_NOWARNING);
  if (!doc) return {"the page does not parse"};
  int scripts = 0;
  std::vector<xmlNode*> stack{xmlDocGetRootElement(doc)};
  while (!stack.empty()) {
    xmlNode* n = stack.back();
    stack.pop_back();
    for (xmlNode* c = n ? n->children : nullptr; c; c = c->next) stack.push_back(c);
    if (!n || n->type != XML_ELEMENT_NODE) continue;
    const std::string name = reinterpret_cast<const char*>(n->name);
    if (name == "script" || name == "style") {
      xmlChar* text = xmlNodeGetContent(n);
      const std::string t = text ? reinterpret_cast<const char*>(text) : "";
      xmlFree(text);
      if (t.find_first_not_of(" \n") != std::string::npos) problems.push_back(name + " with " + t);
      if (name == "script" && ++scripts > 1) problems.push_back("a second script element");
    }
    for (const char* bad : {"iframe", "frame", "frameset", "object", "embed", "applet", "form", "input", "svg",
                            "math", "textarea"})
      if (name == bad) problems.push_back("element " + name);
    for (xmlAttr* a = n->properties; a; a = a->next) {
      std::string an = reinterpret_cast<const char*>(a->name);
      xmlChar* v = xmlNodeGetContent(reinterpret_cast<xmlNode*>(a));
      std::string value = v ? reinterpret_cast<const char*>(v) : "";
      xmlFree(v);
      if (an.size() > 2 && (an[0] | 0x20) == 'o' && (an[1] | 0x20) == 'n') problems.push_back("attribute " + an);
      if (an == "style") problems.push_back("style attribute");
      if (name == "meta" && an == "http-equiv" && value != "Content-Type") problems.push_back("meta " + value);
      std::string squeezed;
      for (char ch : value)
        if (static_cast<unsigned char>(ch) > 0x20) squeezed += char(std::tolower(static_cast<unsigned char>(ch)));
      for (const char* scheme : {"javascript:", "vbscript:", "data:", "livescript:"})
        if (squeezed.rfind(scheme, 0) == 0) problems.push_back(an + "=" + value);
    }
  }
  xmlFreeDoc(doc);
  return problems;
}

}  // namespace feedtest
