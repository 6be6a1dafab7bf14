/*
 * Small text helpers that write into buffers supplied by the caller, bounded by a capacity counted
 * in characters, terminator included. Output that does not fit is cut and still terminated. The
 * formatter checks each conversion against the kind of its argument before writing it, and shows
 * the raw format when one does not match.
 */
#include "engine/containers/kiv_text.h"

#include <cstdio>
#include <cstring>

bool KIV_GetBaseName(const char* path, char* out, size_t capacity) {
    if (out == nullptr || capacity == 0) return false;
    if (path == nullptr) path = "";
    const char* start = path;
    // Only a backslash separates folders; a forward slash stays part of the name.
    for (const char* p = path; *p != '\0'; ++p)
        if (*p == '\\') start = p + 1;
    const char* dot = nullptr;
    const char* end = start;
    for (; *end != '\0'; ++end)
        if (*end == '.') dot = end;
    // The last dot cuts the name, so "a\b.tar.gz" gives "b.tar" and ".cfg" gives an empty name.
    if (dot != nullptr) end = dot;
    size_t length = size_t(end - start);
    bool fits = length < capacity;
    // With capacity 4, "crate" is cut to "cra" and the answer is false.
    if (!fits) length = capacity - 1;
    for (size_t i = 0; i < length; ++i) out[i] = start[i];
    out[length] = '\0';
    return fits;
}

size_t KIV_StrToWide(size_t capacity, char16_t* out, const char* text) {
    if (out == nullptr || capacity == 0) return 0;
    size_t count = 0;
    // Each byte becomes one unit without decoding. The unsigned cast keeps byte 0xE9 as 0x00E9
    // where a signed char would extend to 0xFFE9.
    if (text != nullptr)
        for (; count + 1 < capacity && text[count] != '\0'; ++count)
            out[count] = char16_t(static_cast<unsigned char>(text[count]));
    out[count] = u'\0';
    return count;
}

void KIV_WideToStr(char* out, const char16_t* text, size_t capacity) {
    if (out == nullptr || capacity == 0) return;
    size_t count = 0;
    // Keeps the low byte only, so 0x0141 becomes 0x41.
    if (text != nullptr)
        for (; count + 1 < capacity && text[count] != u'\0'; ++count) out[count] = char(text[count] & 0xFF);
    out[count] = '\0';
}

const char* KIV_StrFind(const char* text, const char* part) {
    if (text == nullptr || part == nullptr) return nullptr;
    return std::strstr(text, part);
}

namespace {

// Appends to a bounded, terminated wide buffer.
struct WideWriter {
    char16_t* out;
    size_t capacity;
    size_t length = 0;
    void Put(char16_t c) {
        // Keeps one place for the terminator, so Finish stays in bounds as long as capacity is at
        // least 1. Characters beyond that are dropped silently.
        if (length + 1 < capacity) out[length++] = c;
    }
    void Narrow(const char* text) {
        for (; text != nullptr && *text != '\0'; ++text) Put(char16_t(static_cast<unsigned char>(*text)));
    }
    void Wide(const char16_t* text) {
        for (; text != nullptr && *text != u'\0'; ++text) Put(*text);
    }
    void Finish() { out[length] = u'\0'; }
};

// Writes the formatted text; false at the first conversion it refuses.
bool Substitute(WideWriter& w, const char16_t* format, const KIV_FormatArg* args, size_t argCount) {
    size_t next = 0;
    for (const char16_t* p = format; *p != u'\0'; ++p) {
        if (*p != u'%') {
            w.Put(*p);
            continue;
        }
        // A lone '%' at the end reads the terminator here, which is no known conversion, so the
        // function returns before the loop can step past the end.
        const char16_t c = *++p;
        if (c == u'%') {
            w.Put(u'%');
            continue;
        }
        const bool text = c == u's', integer = c == u'd' || c == u'i' || c == u'u';
        // Widths and flags are refused too: "%5d" fails at the '5'. Surplus arguments are ignored.
        if ((!text && !integer) || next >= argCount || args == nullptr) return false;
        const KIV_FormatArg& arg = args[next++];
        if (text && arg.kind == KIV_FormatArg::TEXT) {
            w.Narrow(arg.text);
        } else if (text && arg.kind == KIV_FormatArg::WIDE_TEXT) {
            w.Wide(arg.wide);
        } else if (integer && arg.kind == KIV_FormatArg::INTEGER) {
            char digits[24];
            if (c == u'u')
                std::snprintf(digits, sizeof(digits), "%llu", static_cast<unsigned long long>(arg.integer));
            else
                std::snprintf(digits, sizeof(digits), "%lld", static_cast<long long>(arg.integer));
            w.Narrow(digits);
        } else {
            return false;
        }
    }
    return true;
}

}  // namespace

bool KIV_FormatChecked(char16_t* out, size_t capacity, const char16_t* format, const KIV_FormatArg* args,
                       size_t argCount) {
    if (out == nullptr || capacity == 0) return false;
    WideWriter w{out, capacity};
    if (format == nullptr) {
        w.Finish();
        return false;
    }
    // True means the conversions matched, not that the text fitted.
    if (Substitute(w, format, args, argCount)) {
        w.Finish();
        return true;
    }
    // Drops the partial output: "Ammo %d" without arguments yields "Ammo %d" itself and false.
    w.length = 0;
    w.Wide(format);
    w.Finish();
    return false;
}
