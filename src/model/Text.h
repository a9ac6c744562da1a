// Windows-1252 text: case folding, comparison and conversion to and from UTF-8.
// Every 8-bit string of a book is Windows-1252; these helpers are the only place that knows it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace lumidex {

// The lower-case and upper-case forms of one byte (ASCII and Latin-1 letters, Š, Œ, Ž, Ÿ).
unsigned char LowerChar(unsigned char c);
unsigned char UpperChar(unsigned char c);

std::string LowerCase(std::string_view s);
std::string UpperCase(std::string_view s);

// Compares two strings byte by byte after folding both to lower case; a string that is a
// prefix of the other sorts first. Returns a negative number, 0 or a positive number.
int CompareText(std::string_view a, std::string_view b);
inline bool SameText(std::string_view a, std::string_view b) {
  return a.size() == b.size() && CompareText(a, b) == 0;
}

// Plain byte comparison with the same result convention.
int CompareStr(std::string_view a, std::string_view b);

// Every byte has a Unicode counterpart (the five unassigned bytes map to the C1 controls of
// the same value), so this conversion never fails.
std::string Cp1252ToUtf8(std::string_view text);
char32_t Cp1252ToUnicode(unsigned char c);

// UTF-16 in and out of Windows-1252. Characters Windows-1252 cannot hold become '?'.
std::u16string Cp1252ToUtf16(std::string_view text);
std::string Utf16ToCp1252(std::u16string_view text);
std::string Utf16ToUtf8(std::u16string_view text);

// UTF-8 to Windows-1252 that never fails: characters Windows-1252 cannot hold become '?', and
// bytes that are not part of a valid UTF-8 sequence are kept as they are.
std::string Utf8ToCp1252Lossy(std::string_view text);

// Empty when the text is not valid UTF-8 or holds a character Windows-1252 cannot represent.
std::optional<std::string> Utf8ToCp1252(std::string_view text);

}  // namespace lumidex
