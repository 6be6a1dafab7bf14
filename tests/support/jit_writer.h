// Builds hull-cache files (".jit"): the asset-image framing (12 bytes: total,
// log2 alignment, heap offset) and an image whose root record is
//
//   {u32 kind (9 for a hull cache), image 0, heap -> the image's heap,
//    dictionary -> a name dictionary, u8 from file 0}
//
// and whose dictionary maps each key text to a hull entry {u32 kind, shape,
// data block} through the name's value word. Shapes and data blocks are
// opaque bytes here, as the game treats them.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "tests/support/map_image_writer.h"

struct JitWriterEntry {
    std::string key;
    uint32_t kind = 1;
    std::vector<uint8_t> shape;  // empty: null shape pointer
    std::vector<uint8_t> data;   // empty: null data pointer
    bool noValue = false;        // the name's value word stays null
};

struct JitWriterLayout {
    uint32_t root = 0;
    MapImageDictionary dictionary;
    std::vector<uint32_t> hullEntries;  // per entry as given; 0 when it has none
};

// "*%s*%d*%d*%d": skin name, part, sub-part, scale variant.
std::string JitKey(const std::string& skin, int part, int subPart, int scale);

std::vector<uint8_t> WriteJitFile(const std::vector<JitWriterEntry>& entries, uint32_t rootKind = 9,
                                  JitWriterLayout* layout = nullptr);
