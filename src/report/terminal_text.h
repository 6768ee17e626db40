// Text of any bytes made safe to write to a terminal: the colours the page
// keeps, every other escape and control sequence gone, and the characters
// that would move or reorder the text shown as visible text.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace zu::report {

struct TerminalText {
  bool color = false;    // keep the SGR styles (ApplySgr's), else drop them
  bool oneLine = false;  // a name or a status: tab and line feed shown too
};

// Appends `s` for a terminal:
// - SGR sequences kept as the style they give (bold, faint, italic,
//   underline, the sixteen colours; the 256-colour and RGB forms as the
//   nearest of the sixteen), written afresh before the text they style and
//   reset at the end of `s`; dropped without `color`;
// - every other escape sequence removed (EscapeAt's), and the C1 controls
//   in UTF-8 (U+0080..U+009F) with the sequences they open;
// - tab and line feed kept (shown as \t and \n with `oneLine`), a carriage
//   return kept only right before a line feed, otherwise shown as \r;
// - the other C0 controls, DEL and a lone ESC shown as \xNN, the
//   bidirectional embeddings, overrides and isolates (U+202A..U+202E,
//   U+2066..U+2069) as \uNNNN, and each byte that is not part of valid
//   UTF-8 as \xNN.
// A backslash stays a backslash.
void AppendTerminalText(std::string& out, std::string_view s, TerminalText how);

inline std::string TerminalSafe(std::string_view s, TerminalText how) {
  std::string out;
  AppendTerminalText(out, s, how);
  return out;
}

// A name (of a test, a package or a file) as one line of plain text.
inline std::string TerminalName(std::string_view s) { return TerminalSafe(s, {.oneLine = true}); }

// The columns that text made safe here takes on a terminal: SGR sequences
// take none, East Asian wide characters and emoji two (or more, never
// fewer), a line's other characters one.
size_t TerminalColumns(std::string_view safe);

// Cuts one line of safe text to at most `columns` columns, between
// characters and never inside a sequence, with "..." at the cut (and the
// style reset when it cut through a styled stretch).
void FitTerminalColumns(std::string& safe, size_t columns);

}  // namespace zu::report
