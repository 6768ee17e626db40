// The JUnit document read back as a reader of it would, with libxml2's XML
// parser: well-formed XML 1.0, suites of cases, and totals that a recount of
// the cases gives, for each suite and for the document.
#pragma once

#include <libxml/parser.h>
#include <libxml/tree.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_support.h"

namespace zu::fuzzing {

// One test case as the document holds it: its suite, its name, the element
// of its result (empty for a pass), and that element's text.
struct JUnitCase {
  std::string suite, name, result, text;
};

struct JUnitDocument {
  uint64_t tests = 0, failures = 0, errors = 0, skipped = 0;
  std::vector<JUnitCase> cases;
};

namespace junit_detail {

inline bool named(const xmlNode* n, const char* name) {
  return n->type == XML_ELEMENT_NODE && std::string_view(reinterpret_cast<const char*>(n->name)) == name;
}

inline std::string attribute(const xmlNode* n, const char* name) {
  xmlChar* v = xmlGetProp(n, reinterpret_cast<const xmlChar*>(name));
  check(v != nullptr);
  std::string s(reinterpret_cast<const char*>(v));
  xmlFree(v);
  return s;
}

inline uint64_t count(const xmlNode* n, const char* name) {
  const std::string v = attribute(n, name);
  check(!v.empty() && v.find_first_not_of("0123456789") == std::string::npos);
  return std::strtoull(v.c_str(), nullptr, 10);
}

// A time in seconds: a finite number (an event's negative Elapsed gives a
// negative one).
inline void seconds(const xmlNode* n) {
  const std::string v = attribute(n, "time");
  char* end = nullptr;
  const double t = std::strtod(v.c_str(), &end);
  check(!v.empty() && *end == '\0' && std::isfinite(t), "a time that is not a finite number");
}

inline std::string text(const xmlNode* n) {
  xmlChar* v = xmlNodeGetContent(n);
  std::string s(v ? reinterpret_cast<const char*>(v) : "");
  xmlFree(v);
  return s;
}

// Between the elements of the structure only white space may stand.
inline void onlyElements(const xmlNode* parent) {
  for (const xmlNode* c = parent->children; c; c = c->next) {
    if (c->type == XML_ELEMENT_NODE) continue;
    check(c->type == XML_TEXT_NODE && text(c).find_first_not_of(" \n") == std::string::npos);
  }
}

inline void noErrors(void*, const char*, ...) {}

}  // namespace junit_detail

// Reads the document, stopping the run where a reader would refuse it or
// count it otherwise than its totals say.
inline JUnitDocument ReadJUnit(std::string_view xml) {
  using namespace junit_detail;
  static const bool quiet = [] {
    xmlInitParser();
    xmlSetGenericErrorFunc(nullptr, noErrors);
    return true;
  }();
  (void)quiet;
  xmlDoc* doc = xmlReadMemory(xml.data(), static_cast<int>(xml.size()), "junit.xml", nullptr,
                              XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING | XML_PARSE_HUGE);
  check(doc != nullptr, "the JUnit document is not well-formed XML");
  check(doc->version && std::string_view(reinterpret_cast<const char*>(doc->version)) == "1.0");
  check(doc->encoding && std::string_view(reinterpret_cast<const char*>(doc->encoding)) == "UTF-8");
  const xmlNode* root = xmlDocGetRootElement(doc);
  check(root && named(root, "testsuites"));
  onlyElements(root);
  JUnitDocument d;
  for (const xmlNode* s = root->children; s; s = s->next) {
    if (s->type != XML_ELEMENT_NODE) continue;
    check(named(s, "testsuite"));
    onlyElements(s);
    seconds(s);
    const std::string suite = attribute(s, "name");
    uint64_t tests = 0, failures = 0, errors = 0, skipped = 0;
    for (const xmlNode* c = s->children; c; c = c->next) {
      if (c->type != XML_ELEMENT_NODE) continue;
      // A suite's properties first and its own output last, around its cases.
      if (named(c, "properties") || named(c, "system-out") || named(c, "system-err")) continue;
      check(named(c, "testcase"));
      onlyElements(c);
      seconds(c);
      check(attribute(c, "classname") == suite);
      JUnitCase k{suite, attribute(c, "name"), "", ""};
      for (const xmlNode* r = c->children; r; r = r->next) {
        // A case's own output and its earlier attempts are not its result.
        if (r->type != XML_ELEMENT_NODE || named(r, "system-out") || named(r, "system-err") ||
            named(r, "flakyFailure") || named(r, "flakyError") || named(r, "rerunFailure") || named(r, "rerunError")) {
          continue;
        }
        check(k.result.empty() && (named(r, "failure") || named(r, "error") || named(r, "skipped")));
        k.result = reinterpret_cast<const char*>(r->name);
        (void)attribute(r, "message");
        k.text = text(r);
      }
      tests++;
      failures += k.result == "failure";
      errors += k.result == "error";
      skipped += k.result == "skipped";
      d.cases.push_back(std::move(k));
    }
    check(count(s, "tests") == tests && count(s, "failures") == failures && count(s, "errors") == errors &&
              count(s, "skipped") == skipped,
          "a suite's totals are not its cases");
    d.tests += tests, d.failures += failures, d.errors += errors, d.skipped += skipped;
  }
  seconds(root);
  check(count(root, "tests") == d.tests && count(root, "failures") == d.failures && count(root, "errors") == d.errors &&
        count(root, "skipped") == d.skipped);
  xmlFreeDoc(doc);
  return d;
}

}  // namespace zu::fuzzing
