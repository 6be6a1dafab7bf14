// Reading sound definitions: the level's audio chunk, in a form that reads
// from any source (the level loader's stream, or memory for tests and fuzzing).
#pragma once
#include <cstdint>

#include "engine/kiv_audio/kiv_audio.h"

// Reads up to count bytes into destination (null: skips them); answers the count read.
using KIV_ChunkRead = uint32_t (*)(void* context, uint32_t count, void* destination);

// What one audio chunk holds once read.
struct KIV_AudioChunkContents {
    KIV_HashTable* table = nullptr;  // name -> slot, attached to image
    uint8_t* image = nullptr;
    KIV_AudioDefinition** definitions = nullptr;  // count slots
    uint32_t count = 0;
    uint32_t chunkWord = 0;
};

// Reads the chunk payload of size bytes. The name table compares against the
// audio system's slots. False, with nothing left allocated, when a size or
// count does not fit in what remains of the chunk or a read comes up short.
bool KIV_ReadDefinitionsChunk(KIV_ChunkRead read, void* context, uint32_t size, KIV_Audio* audio,
                              KIV_AudioChunkContents* out);
void KIV_FreeChunkContents(KIV_AudioChunkContents* contents);
// Frees each definition record of a chunk and its sample data; clears the slots.
void KIV_FreeChunkDefinitions(KIV_AudioDefinition** definitions, uint32_t count);

// LoadDefinitionFile's work, for callers without an audio system.
bool KIV_ReadDefinitionFile(const char* path, KIV_AudioDefinitionFile* out);
