// Builds the level's text chunk (tag 0xDEADC0DE), apart from the game's reader:
//
//   0           u32  H: bytes of the key table image that follows
//   4           H    key table: a stored string hash table whose 36-byte
//                    payloads are the key (char[32], zero-padded; a key of
//                    32 characters has no terminator) and the u32 index of
//                    its string (payload offset 32)
//   4 + H       u32  N: number of strings
//   8 + H       u32  not read (the writer stores 0)
//   12 + H      N x u32: offset of string i in bytes, counted from the end of this array
//   12 + H + 4N the strings: UTF-16 little-endian, each zero-terminated
//
// Each entry's string is its own: entry i is string i. Tests that need damage
// edit the bytes; TextChunkLayout tells where the parts are.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

constexpr uint32_t TEXT_CHUNK_TAG = 0xDEADC0DEu;

struct TextChunkEntry {
    std::string key;
    std::u16string text;
};

// Where the parts of a written chunk lie (byte offsets in the payload).
struct TextChunkLayout {
    uint32_t tableSize = 0;    // H
    uint32_t countOffset = 0;  // of N
    uint32_t offsetsStart = 0;
    uint32_t stringsStart = 0;
};

// The chunk's payload; a bucket count of 0 takes one bucket per two keys (at least one).
std::vector<uint8_t> WriteTextChunk(const std::vector<TextChunkEntry>& entries, uint32_t bucketCount = 0,
                                    uint32_t seed = 0x5EED, TextChunkLayout* layout = nullptr);

// UTF-16 of an ASCII or Latin-1 text (each byte widened).
std::u16string WideText(const std::string& text);
