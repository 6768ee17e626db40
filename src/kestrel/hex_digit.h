// The value of one hexadecimal digit, which both the escapes of a quoted
// literal and the digits of a header integer are read with.
#pragma once

namespace zu::kestrel {

// 0 to 15 for a digit of either case, -1 for any other byte.
inline int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace zu::kestrel
