// Small text helpers: base names of data paths, narrow and wide (16-bit)
// copies that always terminate, substring search, and the checked formatter
// for formats that come from data.
#pragma once
#include <cstddef>
#include <cstdint>

// Copies the part of the path after its last '\' (the whole path when there
// is none), cut at that part's last '.'. At most capacity - 1 characters are
// written and the result is always terminated (nothing is written when the
// capacity is 0). Answers false when the name had to be cut to fit.
bool KIV_GetBaseName(const char* path, char* out, size_t capacity);

// Copies at most capacity - 1 characters, each byte widened as an unsigned
// value, and terminates. Answers the number of characters copied.
size_t KIV_StrToWide(size_t capacity, char16_t* out, const char* text);

// Copies at most capacity - 1 characters, keeping the low byte of each, and terminates.
void KIV_WideToStr(char* out, const char16_t* text, size_t capacity);

// The first position where part occurs in text (case-sensitive), or null.
const char* KIV_StrFind(const char* text, const char* part);

// One argument of a checked format: a narrow or wide text, or an integer.
struct KIV_FormatArg {
    enum Kind : uint8_t { TEXT, WIDE_TEXT, INTEGER };
    Kind kind;
    const char* text;
    const char16_t* wide;
    int64_t integer;

    static KIV_FormatArg Text(const char* value) { return {TEXT, value, nullptr, 0}; }
    static KIV_FormatArg Wide(const char16_t* value) { return {WIDE_TEXT, nullptr, value, 0}; }
    static KIV_FormatArg Int(int64_t value) { return {INTEGER, nullptr, nullptr, value}; }
};

// Formats a text that comes from data (a text database entry used as a
// format) with the caller's arguments, never trusting the format: "%s"
// takes the next argument as a text, "%d", "%i" and "%u" take it as an
// integer, "%%" is a percent sign; each conversion must find an argument of
// its kind. Arguments the format does not ask for are left out. A format
// with any other conversion (flags, widths, "%n", a lone '%' at the end),
// with a conversion beyond the arguments or of the wrong kind is refused:
// the answer is false and out holds the format itself, unsubstituted. A null
// text argument reads as empty. At most capacity - 1 characters are written
// and out is always terminated (nothing is written when capacity is 0).
bool KIV_FormatChecked(char16_t* out, size_t capacity, const char16_t* format, const KIV_FormatArg* args,
                       size_t argCount);
