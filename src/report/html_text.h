// Test output as the text of an HTML page: every byte escaped by the XML
// policy, colour and bold sequences turned into classed spans, and every
// other terminal escape sequence removed.
#pragma once

#include <string>
#include <string_view>

namespace zu::report {

// Appends `s` as text inside an element such as <pre>:
// - SGR sequences (ESC [ ... m) set the style of the text after them, written
//   as <span class="..."> with `b` bold, `d` faint, `i` italic, `u`
//   underlined, `f0`..`f15` the colour and `g0`..`g15` the background (the
//   256-colour and RGB forms to the nearest of the sixteen);
// - every other escape sequence goes: CSI, OSC, DCS, SOS, PM and APC strings
//   (to BEL or ESC \, or to the end of the line), and the two- and
//   three-byte escapes such as ESC ( B or ESC 7;
// - the rest is AppendXml's character data: & < > " escaped, tab and line
//   feed kept, other controls, a lone ESC and bytes that are not UTF-8 shown
//   as \xNN.
// Every span opened is closed by the end of `s`.
void AppendHtmlText(std::string& out, std::string_view s);

}  // namespace zu::report
