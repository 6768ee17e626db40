// The terminal's escape sequences read out of test output: SGR kept as
// styles for spans, the rest dropped, and the text between them escaped.
#include "report/html_text.h"

#include <string>

#include "report/terminal_escape.h"
#include "report/xml_text.h"

namespace zu::report {

namespace {

constexpr char kEsc = '\x1b';

void openSpan(std::string& out, const TextStyle& st) {
  out.append("<span class=\"");
  std::string cls;
  if (st.bold) cls += " b";
  if (st.faint) cls += " d";
  if (st.italic) cls += " i";
  if (st.underline) cls += " u";
  if (st.fg >= 0) cls += " f" + std::to_string(st.fg);
  if (st.bg >= 0) cls += " g" + std::to_string(st.bg);
  out.append(cls, 1);
  out.append("\">");
}

}  // namespace

void AppendHtmlText(std::string& out, std::string_view s) {
  TextStyle st, shown;  // the style of the text to come, and of the span open
  bool open = false;
  auto text = [&](std::string_view t) {
    if (t.empty()) return;
    if (open && !(shown == st)) {
      out.append("</span>");
      open = false;
    }
    if (!open && !(st == TextStyle{})) {
      openSpan(out, st);
      shown = st;
      open = true;
    }
    AppendXml(out, t, false);
  };
  size_t i = 0;
  while (i < s.size()) {
    const size_t esc = s.find(kEsc, i);
    if (esc == std::string_view::npos) {
      text(s.substr(i));
      break;
    }
    text(s.substr(i, esc - i));
    const EscapeSequence q = EscapeAt(s.substr(esc));
    if (q.length == 0) {
      text(s.substr(esc, 1));  // a lone ESC, shown
      i = esc + 1;
      continue;
    }
    if (q.sgr) ApplySgr(st, q.params);
    i = esc + q.length;
  }
  if (open) out.append("</span>");
}

}  // namespace zu::report
