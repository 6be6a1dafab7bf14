/*
 * Reads single values from INI files. Both public calls go through Lookup, which loads the whole
 * file and lets FindValue scan it line by line, so nothing is cached and each call sees the file
 * as it is then. A failed lookup looks the same whatever its cause, and the caller's default takes
 * its place.
 */
#include "platform/win/win_profile.h"

#include <climits>
#include <cstring>
#include <string>
#include <string_view>

#include "platform/win/win_debug.h"
#include "platform/win/win_file.h"
#include "platform/win/win_text.h"

namespace {

bool ReadWholeFile(const char* fileName, std::string* text) {
    return Win_ReadWholeFile(fileName, WIN_PROFILE_MAX_BYTES, "profile", text);
}

std::string_view Trim(std::string_view s) {
    size_t b = 0, e = s.size();
    while (b < e && (s[b] == ' ' || s[b] == '\t' || s[b] == '\r')) ++b;
    while (e > b && (s[e - 1] == ' ' || s[e - 1] == '\t' || s[e - 1] == '\r')) --e;
    return s.substr(b, e - b);
}

bool SameName(std::string_view a, const char* b) {
    size_t n = std::strlen(b);
    // The view has no terminator, so the lengths must agree before the bytes are compared by
    // index.
    if (a.size() != n) return false;
    for (size_t i = 0; i < n; ++i) {
        char x = a[i], y = b[i];
        if (x >= 'A' && x <= 'Z') x = char(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z') y = char(y - 'A' + 'a');
        if (x != y) return false;
    }
    return true;
}

// Finds the value of key in the first section named section.
bool FindValue(const std::string& text, const char* section, const char* key, std::string* value) {
    if (section == nullptr || key == nullptr) return false;
    std::string_view all(text);
    if (all.substr(0, 3) == "\xEF\xBB\xBF") all.remove_prefix(3);  // a UTF-8 mark from an editor
    bool inSection = false;
    bool seenSection = false;
    size_t pos = 0;
    while (pos <= all.size()) {
        size_t end = all.find('\n', pos);
        if (end == std::string_view::npos) end = all.size();
        // line and the pieces cut from it are views into decoded, so it must stay a named variable
        // until value has its copy.
        const std::string decoded = Win_TextLineToUtf8(all.substr(pos, end - pos));
        std::string_view line = Trim(decoded);
        pos = end + 1;
        if (line.empty() || line[0] == ';') continue;
        if (line[0] == '[') {
            if (seenSection) return false;  // only the first section of the name is searched
            size_t close = line.find(']');
            // A header without ']' is named by the rest of its line.
            std::string_view name = Trim(line.substr(1, close == std::string_view::npos ? line.npos : close - 1));
            inSection = SameName(name, section);
            seenSection = inSection;
            continue;
        }
        if (!inSection) continue;
        size_t eq = line.find('=');
        // The first '=' ends the key, so "a=b=c" gives key "a" and value "b=c".
        if (eq == std::string_view::npos || !SameName(Trim(line.substr(0, eq)), key)) continue;
        std::string_view v = Trim(line.substr(eq + 1));
        // Quotes go after trimming, so blanks inside them survive. The length test keeps a lone
        // quote from being taken as its own partner.
        if (v.size() >= 2 && (v[0] == '"' || v[0] == '\'') && v.back() == v[0]) v = v.substr(1, v.size() - 2);
        value->assign(v);
        return true;
    }
    return false;
}

bool Lookup(const char* section, const char* key, const char* fileName, std::string* value) {
    std::string text;
    return ReadWholeFile(fileName, &text) && FindValue(text, section, key, value);
}

}  // namespace

uint32_t Win_GetPrivateProfileString(const char* section, const char* key, const char* defaultValue,
                                     char* out, uint32_t size, const char* fileName) {
    if (out == nullptr || size == 0) return 0;
    std::string value;
    if (!Lookup(section, key, fileName, &value)) value = defaultValue != nullptr ? defaultValue : "";
    // With size 5, the five bytes of "caf\xC3\xA9" give n = 4; byte 4 is a continuation byte, so
    // the loop below steps back to 3 and "caf" is copied.
    size_t n = value.size() < size - 1 ? value.size() : size - 1;
    // Never cut a character in two: the copy stays valid UTF-8.
    while (n < value.size() && n > 0 && (uint8_t(value[n]) & 0xC0) == 0x80) --n;
    std::memcpy(out, value.data(), n);
    out[n] = '\0';
    return uint32_t(n);
}

int Win_GetPrivateProfileInt(const char* section, const char* key, int defaultValue, const char* fileName) {
    std::string value;
    if (!Lookup(section, key, fileName, &value) || value.empty()) return defaultValue;
    size_t i = 0;
    bool negative = false;
    if (value[0] == '-' || value[0] == '+') {
        negative = value[0] == '-';
        i = 1;
    }
    long long n = 0;
    for (; i < value.size() && value[i] >= '0' && value[i] <= '9'; ++i) {
        n = n * 10 + (value[i] - '0');
        // Holding n at INT_MAX + 1 keeps the next step of n * 10 + 9 far inside long long, however
        // many digits follow. That one extra value also lets "-2147483648" come out as INT_MIN,
        // while "3000000000" gives INT_MAX.
        if (n > INT_MAX) n = INT_MAX + 1LL;  // saturate; keeps n in range
    }
    if (negative) return n > INT_MAX ? INT_MIN : int(-n);
    return n > INT_MAX ? INT_MAX : int(n);
}
