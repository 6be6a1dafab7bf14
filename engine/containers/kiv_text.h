// Small text helpers: base names of data paths, narrow and wide (16-bit)
// copies that always terminate, and substring search.
#pragma once
#include <cstddef>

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
