// Text of any bytes made fit for an XML 1.0 document in UTF-8: markup
// characters escaped, terminal colour and cursor sequences dropped, and
// every character XML cannot hold written out as visible text.
#pragma once

#include <string>
#include <string_view>

namespace zu::report {

// Appends `s` as character data (`attribute` false) or as the value of an
// attribute between double quotes (`attribute` true):
// - & < > " become &amp; &lt; &gt; &quot;;
// - tab and line feed stay as they are in text, carriage return becomes
//   &#13; (a parser would fold CR LF into LF); in an attribute all three are
//   character references, which survive attribute normalisation;
// - CSI sequences (ESC [ parameters final byte) and OSC sequences (ESC ] up to
//   BEL or ESC \, or to the end of the line) are removed;
// - the other C0 controls become \xNN, U+FFFE and U+FFFF become \ufffe and
//   \uffff, and each byte that is not part of valid UTF-8 becomes \xNN.
// A backslash stays a backslash.
void AppendXml(std::string& out, std::string_view s, bool attribute);

}  // namespace zu::report
