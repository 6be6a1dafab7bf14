// The text chunk on arbitrary payloads. A chunk that is accepted answers
// every look-up with a text that ends inside the chunk (or a failure text);
// a refused one keeps no texts.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <string>

#include "engine/core/kiv_debug.h"
#include "game/ui/text_database.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    KIV_DebugQuietPush();
    return 0;
}

namespace {
// Walks the text to its end (the sanitizers see any read past the chunk).
size_t Length(const char16_t* text) {
    size_t n = 0;
    while (text[n] != 0) ++n;
    return n;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > (size_t(1) << 20)) return 0;
    TextDatabase texts;
    if (!texts.LoadFromMemory(data, uint32_t(size))) {
        if (texts.IsLoaded() || texts.GetStringCount() != 0) std::abort();
        return 0;
    }
    for (uint32_t i = 0; i < texts.GetStringCount(); ++i)
        if (Length(texts.GetString(i)) > size) std::abort();
    // Every 32-byte run of the payload is tried as a key, and a few fixed ones.
    for (size_t at = 0; at + 1 < size; at += 8) {
        char key[33] = {};
        std::memcpy(key, data + at, size - at < 32 ? size - at : 32);
        const char16_t* text = texts.Lookup(key, false);
        if (text == nullptr || Length(text) > size + TextDatabase::kFallbackChars) std::abort();
    }
    for (const char* key : {"", "ui_title", "lev_shell", "Text lookup failure"}) texts.Lookup(key, true);
    char16_t out[64];
    const KIV_FormatArg args[] = {KIV_FormatArg::Int(7), KIV_FormatArg::Wide(u"x")};
    texts.FormatText("ui_title", out, 64, args, 2);
    return 0;
}
