// Loads arbitrary asset images with relocation and dictionary fix-up, then
// uses what was accepted: every name is read back, names from the input are
// looked up and added (growing the table), blocks are allocated and freed in
// the loaded heap, and everything is given back. A refused image must come
// back exactly as it was read; an accepted one must give back every byte of
// the arena it took.
//
// The root record of these images is one pointer slot naming a name
// dictionary whose name values are pointers (or null).
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "engine/core/kiv_debug.h"
#include "engine/maplib/map_dictionary.h"

namespace {

MAP_Heap* g_parent = nullptr;

bool FixupRoot(MAP_FixupContext* context, void* root, void*) {
    if (root == nullptr) return true;
    MAP_Dictionary* dictionary = MAP_FixupTo(static_cast<Ptr32<MAP_Dictionary>*>(root), context);
    if (dictionary == nullptr) return !context->Failed();
    return MAP_FixupDictionary(context, dictionary, &MAP_FixupPointerSlot, &MAP_FixupPointerSlot) != 0;
}

void Use(MAP_Heap* heap, const uint8_t* data, size_t size) {
    auto* slot = static_cast<Ptr32<MAP_Dictionary>*>(heap->m_root.Get());
    MAP_Dictionary* dictionary = slot == nullptr ? nullptr : slot->Get();
    if (dictionary != nullptr) {
        MAP_DictTable* table = dictionary->m_table.Get();
        volatile uint32_t sum = 0;
        for (uint32_t k = 0; k < table->m_keyCount; ++k) {
            Ptr32<MAP_DictEntry>* sorted = table->m_records.Get()[k].m_sorted.Get();
            for (uint32_t i = 0; i < table->m_count; ++i) {
                for (const char* c = MAP_EntryName(sorted[i].Get()); *c != 0; ++c) sum = sum + uint8_t(*c);
            }
        }
        // Names cut from the input: found or not, then added (twice, which
        // must answer the same entry), enough of them to make the table grow.
        std::string name;
        int added = 0;
        for (size_t i = 0; i < size && added < 300; ++i) {
            char c = char(data[i]);
            if (c != 0 && name.size() < 24 && (i % 5) != 4) {
                name += c;
                continue;
            }
            MAP_DictionaryFind(dictionary, name.c_str());
            // An accepted dictionary serves every add: its growth size and free
            // space were checked.
            MAP_DictEntry* entry = MAP_DictionaryAdd(dictionary, name.c_str());
            if (entry == nullptr || MAP_DictionaryAdd(dictionary, name.c_str()) != entry) std::abort();
            if (MAP_DictionaryFind(dictionary, name.c_str()) != entry) std::abort();
            ++added;
            name.clear();
        }
        for (int i = 0; i < 260; ++i) {
            char generated[16];
            std::snprintf(generated, sizeof(generated), "g%d", i);
            if (MAP_DictionaryAdd(dictionary, generated) == nullptr) std::abort();
        }
        MAP_FreeDictionary(dictionary);
    }
    void* block = MAP_MemAlloc(heap, size % 300 + 1, true, int(size % 7));
    MAP_MemFree(heap, block);
    MAP_MemAlloc(heap, 40, false, 2);
    MAP_FreeAll(heap);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    KIV_DebugQuietPush();  // refusals are expected by the thousand
    g_parent = MAP_InitHeap(nullptr, 2, nullptr);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < MAP_IMAGE_HEADER || size > (size_t(1) << 20)) return 0;
    size_t before = MAP_Arena::BytesInUse();
    // The framing's total must be the memory the image sits in, as a loader
    // makes it; its alignment is honoured when it can be.
    MAP_ImageHeader header;
    std::memcpy(&header, data, sizeof(header));
    header.m_total = uint32_t(size);
    int log2Align = header.m_log2Align <= uint32_t(MAP_MAX_LOG2_ALIGN) ? int(header.m_log2Align) : 2;
    MAP_Heap* parent = (size & 1) != 0 ? g_parent : nullptr;
    auto* image = static_cast<uint8_t*>(MAP_MemAlloc(parent, size, false, log2Align));
    if (image == nullptr) std::abort();
    std::memcpy(image, data, size);
    std::memcpy(image, &header, sizeof(header));
    std::vector<uint8_t> read(image, image + size);

    MAP_Heap* heap = MAP_LoadImage(image, parent, &FixupRoot, nullptr);
    if (heap == nullptr) {
        if (std::memcmp(image, read.data(), size) != 0) std::abort();  // a refused image is left alone
    } else {
        Use(heap, data, size);
    }
    MAP_MemFree(parent, image);
    if (MAP_Arena::BytesInUse() != before) std::abort();
    return 0;
}
