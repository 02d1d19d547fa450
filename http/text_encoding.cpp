/*
 * Converts between the program's UTF-8 strings and bytes on the wire, and provides the ASCII-only
 * case and whitespace helpers that protocol parsing uses. DecodeCharset picks a decoder by charset
 * name: the built-in UTF-8 and US-ASCII decoders first, then the platform decoder, then Latin-1,
 * which accepts every byte.
 */
#include "http/text_encoding.h"

namespace quorvel {

void AppendUsAscii(Bytes& out, std::string_view utf8) {
    // The output is never longer than the input, since each code point or malformed byte yields
    // one byte, so one reservation is enough. Example: "é" is two bytes and gives one '?'.
    out.reserve(out.size() + utf8.size());
    std::size_t i = 0;
    while (i < utf8.size()) {
        const long cp = NextCodePoint(utf8, i);
        out.push_back(cp >= 0 && cp < 0x80 ? static_cast<std::uint8_t>(cp) : std::uint8_t{'?'});
    }
}

Bytes ToUsAscii(std::string_view utf8) {
    Bytes out;
    AppendUsAscii(out, utf8);
    return out;
}

std::string FromUsAscii(const std::uint8_t* data, std::size_t size) {
    // The string starts as all '?' and only bytes below 0x80 are copied over it, so a byte above
    // 127 stays '?'.
    std::string out(size, '?');
    for (std::size_t i = 0; i < size; ++i) {
        if (data[i] < 0x80) out[i] = static_cast<char>(data[i]);
    }
    return out;
}

std::string FromLatin1(const std::uint8_t* data, std::size_t size) {
    std::string out;
    out.reserve(size);
    // Each byte is its own code point. Bytes from 0x80 up take two UTF-8 bytes, so 0xE9 becomes C3
    // A9 and the output can outgrow the reservation.
    for (std::size_t i = 0; i < size; ++i) AppendUtf8(out, data[i]);
    return out;
}

std::string DecodeCharset(const Bytes& bytes, std::string_view charset) {
    // The name is trimmed and lower-cased first, so " UTF-8 " selects the built-in UTF-8 path.
    // Malformed UTF-8 is re-encoded with U+FFFD in its place.
    const std::string name = AsciiLowerCopy(Trim(charset));
    if (name == "utf-8" || name == "utf8") {
        std::string_view s(reinterpret_cast<const char*>(bytes.data()), bytes.size());
        std::string out;
        out.reserve(s.size());
        std::size_t i = 0;
        while (i < s.size()) {
            const long cp = NextCodePoint(s, i);
            AppendUtf8(out, cp < 0 ? 0xFFFDul : static_cast<unsigned long>(cp));
        }
        return out;
    }
    if (name == "us-ascii" || name == "ascii") return FromUsAscii(bytes);
    std::string decoded;
    // An empty name skips the platform decoder and goes straight to Latin-1, as does a name the
    // platform does not know.
    if (!name.empty() && DecodePlatformCharset(bytes, name, decoded)) return decoded;
    return FromLatin1(bytes.data(), bytes.size());
}

char AsciiLower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; }

std::string AsciiLowerCopy(std::string_view s) {
    std::string out(s);
    for (char& c : out) c = AsciiLower(c);
    return out;
}

bool EqualsIgnoreCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (AsciiLower(a[i]) != AsciiLower(b[i])) return false;
    }
    return true;
}

bool StartsWithIgnoreCase(std::string_view s, std::string_view prefix) {
    return s.size() >= prefix.size() && EqualsIgnoreCase(s.substr(0, prefix.size()), prefix);
}

bool EndsWithIgnoreCase(std::string_view s, std::string_view suffix) {
    return s.size() >= suffix.size() && EqualsIgnoreCase(s.substr(s.size() - suffix.size()), suffix);
}

std::string_view Trim(std::string_view s) {
    std::size_t b = 0;
    std::size_t e = s.size();
    while (b < e && static_cast<unsigned char>(s[b]) <= ' ') ++b;
    while (e > b && static_cast<unsigned char>(s[e - 1]) <= ' ') --e;
    // Every byte up to 0x20, such as tab, CR and LF, counts as blank. The unsigned cast keeps
    // UTF-8 bytes above 0x7F from being trimmed. Example: "\t a\r\n" gives "a".
    return s.substr(b, e - b);
}

std::string_view TrimRight(std::string_view s) {
    std::size_t e = s.size();
    while (e > 0 && static_cast<unsigned char>(s[e - 1]) <= ' ') --e;
    return s.substr(0, e);
}

}  // namespace quorvel
