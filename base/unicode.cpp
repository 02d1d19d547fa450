/*
 * Converts text between UTF-8 and UTF-16 one code point at a time. NextCodePoint is the only UTF-8
 * decoder: Utf8ToUtf16 calls it in a loop, turns each -1 into U+FFFD and splits values above
 * U+FFFF into a surrogate pair. Utf16ToUtf8 joins surrogate pairs itself and hands each code point
 * to AppendUtf8 for encoding. Since a failed decode advances by one byte only, each bad byte costs
 * exactly one U+FFFD.
 */
#include "base/unicode.h"

namespace quorvel {

long NextCodePoint(std::string_view s, std::size_t& i) {
    const auto b0 = static_cast<unsigned char>(s[i]);
    if (b0 < 0x80) {
        ++i;
        return b0;
    }
    int extra = 0;
    long cp = 0;
    if ((b0 & 0xE0) == 0xC0) {
        extra = 1;
        cp = b0 & 0x1F;
    } else if ((b0 & 0xF0) == 0xE0) {
        extra = 2;
        cp = b0 & 0x0F;
    } else if ((b0 & 0xF8) == 0xF0) {
        extra = 3;
        cp = b0 & 0x07;
    } else {
        ++i;
        return -1;
    }
    // The lead byte and its `extra` continuation bytes must all lie inside s. For a three-byte
    // lead at i = 5 in a string of size 7, 5 + 2 = 7 is not below 7, so byte 7 would be out of
    // range and the decode fails.
    if (i + static_cast<std::size_t>(extra) >= s.size()) {
        ++i;
        return -1;
    }
    for (int k = 1; k <= extra; ++k) {
        const auto b = static_cast<unsigned char>(s[i + k]);
        if ((b & 0xC0) != 0x80) {
            ++i;
            return -1;
        }
        cp = (cp << 6) | (b & 0x3F);
    }
    // kMin rejects overlong forms. For example, C0 80 decodes to 0, which is below the 0x80 a
    // two-byte form must reach, so it gives -1. Values past U+10FFFF and surrogate halves are
    // refused as well.
    static constexpr long kMin[] = {0, 0x80, 0x800, 0x10000};
    if (cp < kMin[extra] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
        ++i;
        return -1;
    }
    // Only a valid sequence moves i past all of its bytes. Every failure above moved i by one, so
    // the caller resumes at the next byte.
    i += static_cast<std::size_t>(extra) + 1;
    return cp;
}

// Picks the shortest form by range. For U+00E9, 0xC0|(0xE9>>6) is 0xC3 and 0x80|(0xE9&0x3F) is
// 0xA9.
void AppendUtf8(std::string& out, unsigned long cp) {
    if (cp < 0x80) {
        out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
}

std::u16string Utf8ToUtf16(std::string_view utf8) {
    std::u16string out;
    // One UTF-16 unit per input byte is an upper bound, because a four-byte sequence yields only
    // two units.
    out.reserve(utf8.size());
    std::size_t i = 0;
    while (i < utf8.size()) {
        long cp = NextCodePoint(utf8, i);
        if (cp < 0) cp = 0xFFFD;
        // For U+1F600, 0x1F600 - 0x10000 = 0xF600. The high unit is 0xD800 + (0xF600>>10) = 0xD83D
        // and the low unit is 0xDC00 + (0xF600&0x3FF) = 0xDE00.
        if (cp >= 0x10000) {
            cp -= 0x10000;
            out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
            out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
        } else {
            out.push_back(static_cast<char16_t>(cp));
        }
    }
    return out;
}

std::string Utf16ToUtf8(std::u16string_view utf16) {
    std::string out;
    out.reserve(utf16.size());
    for (std::size_t i = 0; i < utf16.size(); ++i) {
        unsigned long cp = utf16[i];
        // A high surrogate is joined only when a low one follows it, and the pair consumes both
        // units.
        if (cp >= 0xD800 && cp <= 0xDBFF && i + 1 < utf16.size() && utf16[i + 1] >= 0xDC00 &&
            utf16[i + 1] <= 0xDFFF) {
            cp = 0x10000 + ((cp - 0xD800) << 10) + (utf16[i + 1] - 0xDC00);
            ++i;
        } else if (cp >= 0xD800 && cp <= 0xDFFF) {
            cp = 0xFFFD;
        }
        AppendUtf8(out, cp);
    }
    return out;
}

}  // namespace quorvel
