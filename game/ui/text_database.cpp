/*
 * Loads a level's text chunk into one block, checks it and answers lookups with pointers straight
 * into that block. All load paths meet in ReadSource, which empties the database first and fills
 * the members only once every check has passed, so lookups can follow indices without checking
 * again. Lookup finds the key in the hash table, whose payload gives the index into the string
 * pointers; failures go through Fail and its shared buffer. The free functions at the end draw and
 * measure text on the graphics device.
 */
#include "game/ui/text_database.h"

#include <strings.h>

#include <cstdio>
#include <cstring>

#include "engine/containers/kiv_text.h"
#include "engine/core/kiv_debug.h"
#include "engine/core/kiv_memory.h"
#include "engine/core/kiv_bytes.h"
#include "engine/filesys/big_chunk_source.h"
#include "engine/gfx/d3d/gfx_device.h"
#include "game/ui/ui_services.h"
#include "game/world/debug_channel.h"
#include "game/world/game.h"

using ui_services::Device;

namespace {

constexpr uint32_t kKeyBytes = 32;
constexpr uint32_t kPayloadBytes = kKeyBytes + 4;  // the key, then the string index
constexpr uint32_t kTableHeader = 12;
// A string may start at the very end of the payload, or its last character may be cut in half by
// an odd size. The second case needs three zero bytes for the missing half and a whole terminator,
// so four cover both.
constexpr uint32_t kTail = 4;  // zero bytes after the payload: every string ends inside the block
constexpr char16_t kUnknownText[] = u"Unknown Text";

// The key table's compare: the stored key is read within its 32 bytes, and a
// name longer than that never matches.
int CompareKey(void*, const char* name, const void* payload) {
    // Looks one byte past the limit, enough to tell a 32-character name, which may match an
    // unterminated stored key, from a longer one. The result is 1 for a match, unlike strcmp.
    const size_t length = strnlen(name, kKeyBytes + 1);
    if (length > kKeyBytes) return 0;
    return strncasecmp(name, static_cast<const char*>(payload), kKeyBytes) == 0 ? 1 : 0;
}

}  // namespace

// Gives the shared buffer a terminated text before the first failure writes to it.
TextDatabase::TextDatabase() {
    static_assert(sizeof(kUnknownText) <= sizeof(m_fallback));
    std::memcpy(m_fallback, kUnknownText, sizeof(kUnknownText));
}

TextDatabase::~TextDatabase() {
    Unload();
}

void TextDatabase::ReadTextChunk(BIG_Loader* loader, uint32_t size, void* database) {
    BIG_ChunkSource source{loader, nullptr, size, 0};
    if (database == nullptr) {
        // The payload is still consumed when there is no database to fill, so the loader does not
        // go on in the middle of this chunk.
        source.SkipRest();
        return;
    }
    static_cast<TextDatabase*>(database)->ReadSource(source, loader != nullptr ? loader->m_errorCallback : nullptr);
}

void TextDatabase::Load(BIG_Loader* loader, uint32_t size) {
    ReadTextChunk(loader, size, this);
}

bool TextDatabase::LoadFromMemory(const void* payload, uint32_t size) {
    BIG_ChunkSource source{nullptr, static_cast<const uint8_t*>(payload), size, 0};
    return ReadSource(source, nullptr);
}

// Unloads first, so a failure leaves the database empty rather than holding the old texts. All
// pointers from earlier lookups into the chunk end here.
bool TextDatabase::ReadSource(BIG_ChunkSource& source, void (*error)(int)) {
    Unload();
    const uint32_t size = source.Remaining();
    auto* chunk = static_cast<uint8_t*>(KIV_Memory::Global().Alloc(KIV_MEM_TEXT, size_t(size) + kTail, 2, "text data"));
    std::memset(chunk + size, 0, kTail);
    if (!source.Read(chunk, size)) {
        // The stream failed: the loader hears of it.
        KIV_Memory::Global().Free(chunk);
        source.SkipRest();
        if (error != nullptr) error(-1);
        return false;
    }
    const char* reason = nullptr;
    KIV_HashTable table{};
    uint32_t count = 0, keys = 0;
    const char16_t** strings = nullptr;
    // Runs once; each break leads to the single refusal below, with the reason set. A null reason
    // at the end means the chunk is accepted.
    do {
        if (size < 4) {
            reason = "the payload ends before the key table's size";
            break;
        }
        const uint32_t tableSize = KIV_GetU32(chunk);
        // The table, N and the unread word must fit.
        if (uint64_t(tableSize) + 12 > size) {
            reason = "the key table and the string count do not fit the payload";
            break;
        }
        const size_t used = KIV_HashTable::Attach(chunk + 4, tableSize, &table);
        if (used == 0) {
            reason = "the key table is malformed";
            break;
        }
        if (table.m_payloadSize < kPayloadBytes) {
            reason = "the key table's entries hold no string index";
            break;
        }
        count = KIV_GetU32(chunk + 4 + tableSize);
        // With a 100-byte table and 3 strings this is 100 + 12 + 12 = 124, and a string with
        // offset 10 starts at byte 134.
        const uint64_t stringsStart = uint64_t(tableSize) + 12 + uint64_t(count) * 4;
        if (stringsStart > size) {
            reason = "the string offsets do not fit the payload";
            break;
        }
        // Each entry is a 4-byte word followed by its payload, so the smallest allowed payload of
        // 36 bytes gives entries of 40.
        const size_t entrySize = size_t(table.m_payloadSize) + 4;
        // Walks the entries in storage order, not by bucket, so each one is checked. With 8
        // buckets the first entry is at 12 + 32 = 44. The offsets count from the table, which
        // itself starts 4 bytes into the chunk.
        for (size_t at = kTableHeader + size_t(table.m_bucketCount) * 4; at + entrySize <= used; at += entrySize) {
            if (KIV_GetU32(chunk + 4 + at + 4 + kKeyBytes) >= count) {
                reason = "a key names a string past the string count";
                break;
            }
            ++keys;
        }
        // The break inside the loop left only that loop; this one leaves the checks.
        if (reason != nullptr) break;
        strings = static_cast<const char16_t**>(KIV_Memory::Global().Alloc(
            KIV_MEM_TEXT, count == 0 ? sizeof(void*) : size_t(count) * sizeof(void*), 3, "text data"));
        const uint8_t* offsets = chunk + tableSize + 12;
        for (uint32_t i = 0; i < count; ++i) {
            const uint64_t at = stringsStart + KIV_GetU32(offsets + size_t(i) * 4);
            // A start equal to the size is allowed: the zero tail makes it an empty string.
            if (at > size) {
                reason = "a string starts past the payload's end";
                break;
            }
            if ((at & 1) != 0) {
                reason = "a string does not start on a 16-bit boundary";
                break;
            }
            strings[i] = reinterpret_cast<const char16_t*>(chunk + at);
        }
    } while (false);

    if (reason != nullptr) {
        KIV_Memory::Global().Free(strings);
        KIV_Memory::Global().Free(chunk);
        KIV_DebugPrint("TextDatabase::Load: chunk refused: %s\n", reason);
        // The level goes on without its texts (every lookup finds the fallback): said like every refusal.
        BIG_RefuseChunk(source.loader, reason);
        return false;
    }
    // Set before the table is copied into the member, so that lookups compare with the 32-byte key
    // rule.
    table.m_compare = &CompareKey;
    table.m_userData = this;
    m_table = table;
    m_chunk = chunk;
    m_chunkSize = size;
    m_count = count;
    m_keyCount = keys;
    m_strings = strings;
    return true;
}

// The table goes before the chunk because its entries lie inside it.
void TextDatabase::Unload() {
    KIV_HashTable::Clear(&m_table);  // the entries live in the chunk: nothing of theirs to free
    m_table = KIV_HashTable{};
    KIV_Memory::Global().Free(m_strings);
    KIV_Memory::Global().Free(m_chunk);
    m_strings = nullptr;
    m_chunk = nullptr;
    m_chunkSize = 0;
    m_count = 0;
    m_keyCount = 0;
}

const char16_t* TextDatabase::Fail(const char* message, const char* key, bool quiet) const {
    if (quiet) return nullptr;
    char narrow[kFallbackChars];
    // The message is a format only when a key comes with it; without one it is printed as plain
    // text. Either way it is cut to the buffer's 80 characters.
    if (key != nullptr)
        std::snprintf(narrow, sizeof(narrow), message, key);
    else
        std::snprintf(narrow, sizeof(narrow), "%s", message);
    KIV_StrToWide(kFallbackChars, m_fallback, narrow);
    // Each failure that reaches the screen, for the debug channel.
    DebugChannel_Note(narrow);
    return m_fallback;
}

const char16_t* TextDatabase::Lookup(const char* key, bool quiet) const {
    if (m_chunk == nullptr) return Fail("Text lookup failure: no text loaded", nullptr, quiet);
    if (key == nullptr || key[0] == 0) return Fail("Text lookup failure: null lookup", nullptr, quiet);
    const auto* payload = static_cast<const uint8_t*>(KIV_HashTable::Find(&m_table, key));
    if (payload == nullptr) return Fail("Text lookup failure: %s", key, quiet);
    // The index needs no check here, since loading refused any chunk with an entry past the string
    // count. The pointer stays valid until the texts are unloaded.
    return m_strings[KIV_GetU32(payload + kKeyBytes)];
}

bool TextDatabase::FormatText(const char* key, char16_t* out, size_t capacity, const KIV_FormatArg* args,
                              size_t argCount) const {
    // Not quiet, so the format is never null: a missing key gives its failure message instead.
    const char16_t* format = Lookup(key, false);
    if (KIV_FormatChecked(out, capacity, format, args, argCount)) return true;
    KIV_DebugPrint("TextDatabase: the text of %s is not a format of its %zu arguments\n", key != nullptr ? key : "",
                   argCount);
    return false;
}

// --- Screen text -------------------------------------------------------------------------------

void DrawScreenText(const char16_t* text, float scale, float x, float y, float alignX, float alignY,
                    uint32_t options, uint32_t colour) {
    GFX_Device* device = Device();
    if (device == nullptr || text == nullptr) return;
    // The alpha bits are forced on, so a table colour such as 0xc0c040 is drawn as 0xFFC0C040.
    device->DrawText(text, colour | 0xFF000000u, &x, &y, 0.0f, alignX, alignY, scale, scale, 0.0f, 0.0f, 0,
                     options);
}

void MeasureScreenText(float* width, float* height, const char16_t* text, float scale) {
    // Returns with the outputs untouched, while a missing device sets both to 0; callers that may
    // pass scale 0 need their own starting values.
    if (width == nullptr || height == nullptr || scale == 0.0f) return;
    GFX_Device* device = Device();
    if (device == nullptr) {
        *width = *height = 0.0f;
        return;
    }
    device->MeasureText(width, height, text, scale, scale, false, 0, 0);
}
