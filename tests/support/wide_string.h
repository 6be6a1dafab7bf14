// A game's UTF-16 string that may be null, as a std::u16string that tests can
// compare: empty for null.
#pragma once
#include <string>

inline std::u16string WideOrEmpty(const char16_t* text) {
    return text != nullptr ? std::u16string(text) : std::u16string();
}
