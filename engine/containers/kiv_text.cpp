#include "engine/containers/kiv_text.h"

#include <cstring>

bool KIV_GetBaseName(const char* path, char* out, size_t capacity) {
    if (out == nullptr || capacity == 0) return false;
    if (path == nullptr) path = "";
    const char* start = path;
    for (const char* p = path; *p != '\0'; ++p)
        if (*p == '\\') start = p + 1;
    const char* dot = nullptr;
    const char* end = start;
    for (; *end != '\0'; ++end)
        if (*end == '.') dot = end;
    if (dot != nullptr) end = dot;
    size_t length = size_t(end - start);
    bool fits = length < capacity;
    if (!fits) length = capacity - 1;
    for (size_t i = 0; i < length; ++i) out[i] = start[i];
    out[length] = '\0';
    return fits;
}

size_t KIV_StrToWide(size_t capacity, char16_t* out, const char* text) {
    if (out == nullptr || capacity == 0) return 0;
    size_t count = 0;
    if (text != nullptr)
        for (; count + 1 < capacity && text[count] != '\0'; ++count)
            out[count] = char16_t(static_cast<unsigned char>(text[count]));
    out[count] = u'\0';
    return count;
}

void KIV_WideToStr(char* out, const char16_t* text, size_t capacity) {
    if (out == nullptr || capacity == 0) return;
    size_t count = 0;
    if (text != nullptr)
        for (; count + 1 < capacity && text[count] != u'\0'; ++count) out[count] = char(text[count] & 0xFF);
    out[count] = '\0';
}

const char* KIV_StrFind(const char* text, const char* part) {
    if (text == nullptr || part == nullptr) return nullptr;
    return std::strstr(text, part);
}
