// The escape sequences in test output: where each one ends, and the look
// that SGR sequences give the text after them. The page and the terminal's
// text both read output through it.
#pragma once

#include <cstddef>
#include <string_view>

namespace zu::report {

// The look that SGR sequences give the text after them: the attributes the
// reports keep, and the colours as one of the sixteen.
struct TextStyle {
  int fg = -1, bg = -1;  // -1: the default, else 0..15
  bool bold = false, faint = false, italic = false, underline = false;
  bool operator==(const TextStyle&) const = default;
};

// Applies the parameters of an SGR sequence (digits, `;` and `:` only) to
// `st`: bold, faint, italic, underline, the sixteen colours of text and
// background, and the 256-colour and RGB forms to the nearest of the
// sixteen; everything else is passed over.
void ApplySgr(TextStyle& st, std::string_view params);

// What starts at s[0]: an ESC, or the two bytes of a C1 control in UTF-8
// (U+0080..U+009F), whose CSI, OSC, DCS, SOS, PM and APC open the same
// sequences as their ESC forms.
struct EscapeSequence {
  size_t length = 0;  // 0: a lone ESC, not a sequence
  bool sgr = false;   // ESC [ parameters m, the parameters plain
  std::string_view params;
};

// The sequence at s[0] (ESC, or 0xC2 followed by 0x80..0x9F): a CSI up to
// its final byte (cut short: what there is of it); an OSC up to BEL, ST
// (ESC backslash, or U+009C), or the end of the line or of `s`; DCS, SOS,
// PM and APC up to ST likewise; the two- and three-byte escapes such as ESC ( B or ESC 7;
// any other C1 control alone.
EscapeSequence EscapeAt(std::string_view s);

// Whether s[0], s[1] are a C1 control in UTF-8.
inline bool IsC1At(std::string_view s) {
  return s.size() >= 2 && static_cast<unsigned char>(s[0]) == 0xC2 && static_cast<unsigned char>(s[1]) >= 0x80 &&
         static_cast<unsigned char>(s[1]) <= 0x9F;
}

}  // namespace zu::report
