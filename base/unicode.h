// UTF-8, the program's text, and UTF-16, the Windows calls' and the
// platform decoders', one code point at a time.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace quorvel {

// Decodes one code point at s[i], advancing i; returns -1 for a malformed byte
// (then i advances by one).
long NextCodePoint(std::string_view s, std::size_t& i);
void AppendUtf8(std::string& out, unsigned long cp);

// A malformed byte, or a lone surrogate, becomes U+FFFD.
std::u16string Utf8ToUtf16(std::string_view utf8);
std::string Utf16ToUtf8(std::u16string_view utf16);

}  // namespace quorvel
