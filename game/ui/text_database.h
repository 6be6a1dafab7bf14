// TextDatabase: the level's texts by key, and the screen-text operations that
// every interface drawing goes through.
//
// Text chunk 0xDEADC0DE (little-endian):
//
//   0           u32  H: bytes of the key table that follows
//   4           H    key table: a stored string hash table (KIV_HashTable image)
//                    whose payloads hold the key (char[32]) and, at payload
//                    offset 32, the u32 index of its string
//   4 + H       u32  N: number of strings
//   8 + H       u32  not read
//   12 + H      N x u32: offset in bytes of string i, counted from the end of this array
//   12 + H + 4N the strings: UTF-16, zero-terminated
//
// Every size, index and offset is checked before use: the table must attach
// (heads and chains inside the image), its payloads must hold a key and an
// index, every index must name a string and every string must start inside
// the chunk on a 16-bit boundary. A string without a terminator ends at the
// chunk's end. A chunk that fails is refused whole (a warning; the level has
// no texts) and a short stream read is the loader's error.
//
// A failed look-up gives a visible message, widened into one shared 80-character
// buffer: a caller that keeps the pointer sees the latest failure.
#pragma once
#include <cstddef>
#include <cstdint>

#include "engine/containers/kiv_hashtable.h"
#include "engine/containers/kiv_text.h"

struct BIG_Loader;
struct BIG_ChunkSource;

class TextDatabase {
  public:
    static constexpr uint32_t kChunkTag = 0xDEADC0DEu;
    static constexpr int kFallbackChars = 80;

    TextDatabase();
    ~TextDatabase();
    TextDatabase(const TextDatabase&) = delete;
    TextDatabase& operator=(const TextDatabase&) = delete;

    // The level loader's reader (the database is the owner argument).
    static void ReadTextChunk(BIG_Loader* loader, uint32_t size, void* database);
    void Load(BIG_Loader* loader, uint32_t size);
    // The same on a payload in memory (copied); false when refused.
    bool LoadFromMemory(const void* payload, uint32_t size);
    // Frees the level's texts (level unload).
    void Unload();

    // The wide text of the key. Not found, no texts loaded, or a null or
    // empty key: null when quiet, else "Text lookup failure: ..." in the
    // shared buffer.
    const char16_t* Lookup(const char* key, bool quiet) const;

    // The key's text used as a format with the caller's arguments (see
    // KIV_FormatChecked): every text from the database that is used as a
    // format goes through here. A text that does not fit the arguments is
    // reported and written as it stands; a missing key writes its failure
    // message. False when the text was refused as a format.
    bool FormatText(const char* key, char16_t* out, size_t capacity, const KIV_FormatArg* args,
                    size_t argCount) const;

    bool IsLoaded() const { return m_chunk != nullptr; }
    uint32_t GetStringCount() const { return m_count; }
    // String i of the chunk (null past the count).
    const char16_t* GetString(uint32_t index) const { return index < m_count ? m_strings[index] : nullptr; }
    // Entries of the key table.
    uint32_t GetKeyCount() const { return m_keyCount; }

  private:
    bool ReadSource(BIG_ChunkSource& source, void (*error)(int));
    const char16_t* Fail(const char* message, const char* key, bool quiet) const;

    mutable char16_t m_fallback[kFallbackChars];
    uint8_t* m_chunk = nullptr;  // the payload and four zero bytes
    uint32_t m_chunkSize = 0;
    KIV_HashTable m_table{};
    uint32_t m_count = 0;
    uint32_t m_keyCount = 0;
    const char16_t** m_strings = nullptr;
};

// One text drawn by the graphics device inside its text mode (BeginText /
// EndText): at (x, y) in screen fractions (y up), the alignment fractions
// saying where the point lies on the text (0 left or bottom, 1 right or top),
// the scale on both axes, the device's text options (2 shadow, 8 short
// blocks) and the colour, whose alpha is always drawn as 0xff.
void DrawScreenText(const char16_t* text, float scale, float x, float y, float alignX, float alignY,
                    uint32_t options, uint32_t colour);
// The width and height in screen pixels of the text at the scale; nothing
// without both outputs or at scale 0.
void MeasureScreenText(float* width, float* height, const char16_t* text, float scale);
