#include "game/ui/text_database.h"

namespace {
constexpr char16_t kMissingText[] = u"*** missing text ***";
}

TextDatabase::TextDatabase() = default;

TextDatabase::~TextDatabase() {
    Unload();
}

const char16_t* TextDatabase::Lookup(const char* key, bool quiet) const {
    if (quiet || key == nullptr) return nullptr;
    return kMissingText;
}

void TextDatabase::Unload() {}
