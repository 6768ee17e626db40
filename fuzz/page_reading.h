// The HTML page read back as a browser would, with libxml2's HTML parser:
// only the page's own elements and attributes, test output in the failures'
// text as the page's spans and text, and the names and output of each
// failure as text.
#pragma once

#include <libxml/HTMLparser.h>
#include <libxml/tree.h>

#include <cstdint>
#include <functional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_support.h"

namespace zu::fuzzing {

// A failure as the page shows it: the text of its summary line and of its
// output block.
struct PageFailure {
  std::string id, heading, output;
};

struct Page {
  std::vector<PageFailure> failures;
  uint64_t bars = 0;  // test bars of the timeline
};

namespace page_detail {

inline std::string_view name(const xmlNode* n) { return reinterpret_cast<const char*>(n->name); }

inline std::string attribute(const xmlNode* n, const char* a) {
  xmlChar* v = xmlGetProp(n, reinterpret_cast<const xmlChar*>(a));
  std::string s(v ? reinterpret_cast<const char*>(v) : "");
  xmlFree(v);
  return s;
}

inline std::string text(const xmlNode* n) {
  xmlChar* v = xmlNodeGetContent(n);
  std::string s(v ? reinterpret_cast<const char*>(v) : "");
  xmlFree(v);
  return s;
}

// The elements and attributes the page writes, and the classes of the
// spans of test output.
inline const std::set<std::string_view> kElements = {
    "html",    "head", "meta",  "title", "style", "body", "header", "h1",      "h2",   "nav",     "a",       "p",
    "section", "div",  "table", "thead", "tbody", "tr",   "th",     "td",      "code", "details", "summary", "pre",
    "span",    "svg",  "g",     "rect",  "text",  "line", "defs",   "pattern", "ol",   "li"};
inline const std::set<std::string_view> kAttributes = {
    "aria-label", "charset", "class",   "content", "height",      "href",        "http-equiv",
    "id",         "lang",    "name",    "role",    "width",       "x",           "y",
    "xmlns",      "open",    "colspan", "viewbox", "aria-hidden", "patternunits"};

inline bool outputClass(std::string_view c) {
  for (size_t i = 0; i < c.size();) {
    size_t end = c.find(' ', i);
    if (end == std::string_view::npos) end = c.size();
    std::string_view w = c.substr(i, end - i);
    bool ok = w == "b" || w == "d" || w == "i" || w == "u";
    if (!ok && w.size() >= 2 && (w[0] == 'f' || w[0] == 'g')) {
      const std::string_view n = w.substr(1);
      ok = n.find_first_not_of("0123456789") == std::string_view::npos && n.size() <= 2 &&
           std::stoi(std::string(n)) < 16;
    }
    if (!ok) return false;
    i = end + 1;
  }
  return !c.empty();
}

inline void noErrors(void*, const char*, ...) {}

}  // namespace page_detail

// Reads the page, stopping the run where it holds markup the page does not
// write itself.
inline Page ReadPage(std::string_view html) {
  using namespace page_detail;
  static const bool quiet = [] {
    xmlInitParser();
    xmlSetGenericErrorFunc(nullptr, noErrors);
    return true;
  }();
  (void)quiet;
  htmlDocPtr doc = htmlReadMemory(html.data(), static_cast<int>(html.size()), "page.html", "UTF-8",
                                  HTML_PARSE_NONET | HTML_PARSE_NOERROR | HTML_PARSE_NOWARNING | HTML_PARSE_NOIMPLIED);
  check(doc != nullptr);
  const xmlNode* root = xmlDocGetRootElement(doc);
  check(root && name(root) == "html");
  Page p;
  bool head = false, body = false;
  std::function<void(const xmlNode*, const xmlNode*)> walk = [&](const xmlNode* n, const xmlNode* parent) {
    for (const xmlNode* c = n; c; c = c->next) {
      if (c->type != XML_ELEMENT_NODE) {
        check(c->type == XML_TEXT_NODE || c->type == XML_DTD_NODE || c->type == XML_COMMENT_NODE ||
                  c->type == XML_CDATA_SECTION_NODE,
              "a node of another kind");
        continue;
      }
      const std::string_view el = name(c);
      check(kElements.contains(el), "an element the page does not write: " + std::string(el));
      for (const xmlAttr* a = c->properties; a; a = a->next) {
        const std::string_view at = reinterpret_cast<const char*>(a->name);
        check(kAttributes.contains(at), "an attribute the page does not write: " + std::string(at));
      }
      head |= el == "head";
      body |= el == "body";
      if (el == "script" || el == "iframe" || el == "object") check(false);
      if ((el == "g" || el == "a") && attribute(c, "class").starts_with("bar ")) p.bars++;
      if (el == "details" && attribute(c, "class") == "failure") {
        // A summary line of the page's own spans, then the output block of
        // the page's spans around the output's text.
        const xmlNode* s = c->children;
        while (s && s->type != XML_ELEMENT_NODE) s = s->next;
        check(s && name(s) == "summary");
        for (const xmlNode* k = s->children; k; k = k->next) {
          check(k->type == XML_TEXT_NODE ||
                (name(k) == "span" && k->children && !k->children->next && k->children->type == XML_TEXT_NODE));
        }
        const xmlNode* pre = s->next;
        while (pre && pre->type != XML_ELEMENT_NODE) pre = pre->next;
        check(pre && name(pre) == "pre" && attribute(pre, "class") == "out");
        for (const xmlNode* k = pre->children; k; k = k->next) {
          if (k->type == XML_TEXT_NODE) continue;
          check(k->type == XML_ELEMENT_NODE && name(k) == "span" && outputClass(attribute(k, "class")) &&
                k->properties && !k->properties->next);
          for (const xmlNode* t = k->children; t; t = t->next) check(t->type == XML_TEXT_NODE);
        }
        p.failures.push_back({attribute(c, "id"), text(s), text(pre)});
      }
      (void)parent;
      walk(c->children, c);
    }
  };
  walk(root, nullptr);
  check(head && body);
  xmlFreeDoc(doc);
  return p;
}

}  // namespace zu::fuzzing
