/*
 * Writes a hull cache through MapImageWriter, which hands out the offsets that later writes link
 * together. WriteJitFile allocates the root first, then a 12-byte hull entry and its blocks per
 * item, then the dictionary over all keys. The root's words are filled last, since the
 * dictionary's offset is known only then.
 */
#include "tests/support/jit_writer.h"

#include <cstdio>

std::string JitKey(const std::string& skin, int part, int subPart, int scale) {
    char text[512];
    // Skin "grunt" with 2, 0, 1 gives "*grunt*2*0*1"; text beyond 511 characters is cut.
    std::snprintf(text, sizeof(text), "*%s*%d*%d*%d", skin.c_str(), part, subPart, scale);
    return text;
}

std::vector<uint8_t> WriteJitFile(const std::vector<JitWriterEntry>& entries, uint32_t rootKind,
                                  JitWriterLayout* layout) {
    MapImageWriter writer(4);
    JitWriterLayout made;
    made.root = writer.Alloc(20);
    MapImageDictSpec spec;
    for (const JitWriterEntry& entry : entries) {
        uint32_t hull = 0;
        if (!entry.noValue) {
            hull = writer.Alloc(12);
            writer.Put32(hull, entry.kind);
            if (!entry.shape.empty()) {
                uint32_t shape = writer.Alloc(uint32_t(entry.shape.size()), 4);
                writer.PutBytes(shape, entry.shape.data(), entry.shape.size());
                writer.Put32(hull + 4, shape);
            }
            if (!entry.data.empty()) {
                uint32_t data = writer.Alloc(uint32_t(entry.data.size()), 4);
                writer.PutBytes(data, entry.data.data(), entry.data.size());
                writer.Put32(hull + 8, data);
            }
        }
        // Pushed even when hull is 0, so that hullEntries, names and values keep the same
        // positions as entries.
        made.hullEntries.push_back(hull);
        spec.names.push_back(entry.key);
        spec.values.push_back(hull);
    }
    spec.ignoreCase = true;
    made.dictionary = writer.AddDictionary(spec);
    writer.Put32(made.root + 0, rootKind);
    writer.Put32(made.root + 8, writer.HeapOffset(0));
    writer.Put32(made.root + 12, made.dictionary.dictionary);
    writer.SetRoot(made.root);
    if (layout != nullptr) *layout = made;
    return writer.Finish();
}
