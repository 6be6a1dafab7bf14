/*
 * Checks the name dictionary in its two forms: built at run time in a heap, and stored in an image
 * that is loaded in place. In both, names are added and found through a sorted array, and the
 * entries must stay at their addresses while the table grows. For images, one fix-up function
 * serves loading, which turns stored offsets into pointers, and writing, which turns them back.
 * Damaged images must be refused with their bytes unchanged. Several tests compare the arena's
 * bytes in use before and after, so the order in which things are freed matters.
 */
#include "engine/maplib/map_dictionary.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "tests/support/debug_capture.h"
#include "tests/support/little_endian.h"
#include "tests/support/map_image_writer.h"

namespace {

// A name dictionary built at run time in a heap of its own.
struct RuntimeDictionary {
    MAP_Heap* heap = nullptr;
    MAP_Dictionary* dictionary = nullptr;

    // The dictionary's own record lives in the heap too, so everything can go with that heap at
    // the end.
    RuntimeDictionary(uint8_t flags, uint32_t capacity, uint32_t firstSpace = 64) {
        heap = MAP_InitHeap(nullptr, 2, nullptr);
        dictionary = static_cast<MAP_Dictionary*>(MAP_MemAlloc(heap, sizeof(MAP_Dictionary), true, 2));
        // Both descriptors are made, but keyCount decides how many the table takes: the second
        // key, the count of adds, is used just when the flag asks for it. Flags and keys have to
        // agree, and so does the name key's treatment of case.
        MAP_KeyDesc keys[2] = {MAP_NameKey((flags & MAP_DICT_IGNORE_CASE) != 0), MAP_CountKey()};
        uint32_t keyCount = (flags & MAP_DICT_COUNT_ADDS) != 0 ? 2 : 1;
        MAP_DictTable* table = MAP_CreateDictionary(heap, capacity, firstSpace, 1, 64, keyCount, keys);
        dictionary->m_heap.Set(heap);
        dictionary->m_table.Set(table);
        dictionary->m_flags = flags;
    }
    // The dictionary is freed first because its record is in the heap that MAP_FreeAll gives back.
    ~RuntimeDictionary() {
        MAP_FreeDictionary(dictionary);
        MAP_FreeAll(heap);
    }
    MAP_DictTable* Table() const { return dictionary->m_table.Get(); }
};

// For dictionaries built at run time, whose value is a plain word. In the images below the value
// is a Ptr32 slot and has to be read as one.
uint32_t& ValueOf(MAP_DictEntry* entry) {
    return *static_cast<uint32_t*>(MAP_EntryValue(entry));
}

struct CaseRun {
    const char* title;
    uint8_t flags;
    std::vector<const char*> adds;
    uint32_t count;
    std::vector<std::pair<const char*, int>> finds;  // name, index of the add that made it (-1: none)
};

TEST(MapDictionaryTest, AddAndFindWithAndWithoutCase) {
    // The same four names are added in both runs. Ignoring case, the last is the first again and
    // three entries result; exactly compared, there are four. The lookup of an empty name finds
    // nothing and is no error.
    const CaseRun runs[] = {
        {"ignoring case",
         MAP_DICT_IGNORE_CASE,
         {"Alpha", "beta", "GAMMA", "alpha"},
         3,
         {{"ALPHA", 0}, {"alpha", 0}, {"Beta", 1}, {"gamma", 2}, {"delta", -1}, {"", -1}}},
        {"exact",
         0,
         {"Alpha", "beta", "GAMMA", "alpha"},
         4,
         {{"ALPHA", -1}, {"alpha", 3}, {"Alpha", 0}, {"gamma", -1}, {"GAMMA", 2}}},
    };
    for (const CaseRun& run : runs) {
        RuntimeDictionary d(run.flags, 8);
        std::vector<MAP_DictEntry*> made;
        for (const char* name : run.adds) {
            // One pointer is kept for every add, repeated names included, so that an index in
            // finds is an index in adds.
            made.push_back(MAP_DictionaryAdd(d.dictionary, name));
            ASSERT_NE(made.back(), nullptr) << run.title;
        }
        EXPECT_EQ(d.Table()->m_count, run.count) << run.title;
        // Despite its name this follows the entries made and not the calls: four adds with one
        // repeated name leave it at 3.
        EXPECT_EQ(d.dictionary->m_addCount, run.count) << run.title;
        for (const auto& [name, index] : run.finds) {
            MAP_DictEntry* found = MAP_DictionaryFind(d.dictionary, name);
            EXPECT_EQ(found, index < 0 ? nullptr : made[size_t(index)]) << run.title << ": " << name;
        }
        // An entry keeps the spelling it was first added with; the later "alpha" does not change
        // it.
        EXPECT_STREQ(MAP_EntryName(made[0]), "Alpha");
        EXPECT_EQ(ValueOf(made[0]), 0u);  // the user's word starts at 0
    }
}

TEST(MapDictionaryTest, AddingANameTwiceAnswersTheSameEntryAndCountsWhenAsked) {
    RuntimeDictionary plain(MAP_DICT_IGNORE_CASE, 8);
    MAP_DictEntry* first = MAP_DictionaryAdd(plain.dictionary, "crate");
    EXPECT_EQ(MAP_DictionaryAdd(plain.dictionary, "CRATE"), first);
    EXPECT_EQ(plain.Table()->m_count, 1u);

    RuntimeDictionary counted(MAP_DICT_IGNORE_CASE | MAP_DICT_COUNT_ADDS, 8);
    MAP_DictEntry* crate = MAP_DictionaryAdd(counted.dictionary, "crate");
    MAP_DictEntry* barrel = MAP_DictionaryAdd(counted.dictionary, "barrel");
    // A new entry starts at 1, and each further add of its name, in whatever case, raises its own
    // count by one. The number of entries stays the same.
    EXPECT_EQ(MAP_EntryAddCount(crate), 1);
    EXPECT_EQ(MAP_DictionaryAdd(counted.dictionary, "crate"), crate);
    EXPECT_EQ(MAP_EntryAddCount(crate), 2);
    EXPECT_EQ(MAP_DictionaryAdd(counted.dictionary, "Crate"), crate);
    EXPECT_EQ(MAP_EntryAddCount(crate), 3);
    EXPECT_EQ(MAP_EntryAddCount(barrel), 1);
    EXPECT_EQ(counted.Table()->m_count, 2u);
}

TEST(MapDictionaryTest, GrowthKeepsEveryEntryWhereItWas) {
    // Capacity 4 and no space for names at first, so growth is needed early on.
    RuntimeDictionary d(MAP_DICT_IGNORE_CASE, 4, 0);
    std::vector<MAP_DictEntry*> entries;
    std::vector<std::string> names;
    for (int i = 0; i < 300; ++i) {
        char name[32];
        std::snprintf(name, sizeof(name), "part_%03d", (i * 7) % 300);
        // 7 and 300 have no common factor, so the 300 names are all different. They come as 000,
        // 007, 014 and so on, starting over at 001 after 294, so inserts land in the middle of the
        // sorted array and not just at its end.
        names.push_back(name);
        MAP_DictEntry* entry = MAP_DictionaryAdd(d.dictionary, name);
        ASSERT_NE(entry, nullptr);
        ValueOf(entry) = uint32_t(1000 + i);
        entries.push_back(entry);
        if (i == 4) {
            EXPECT_EQ(d.Table()->m_capacity, 4u + 256u);  // the fifth add grew it once
        }
    }
    // Growth goes in steps of 256: 4 + 256 is 260, which the 261st add exceeds, and 516 is enough
    // for all 300.
    EXPECT_EQ(d.Table()->m_capacity, 4u + 2 * 256u);
    for (size_t i = 0; i < names.size(); ++i) {
        MAP_DictEntry* found = MAP_DictionaryFind(d.dictionary, names[i].c_str());
        EXPECT_EQ(found, entries[i]) << names[i];
        // Callers may hold on to an entry. Growing may move the sorted array of pointers but not
        // the entries they point to.
        EXPECT_EQ(ValueOf(entries[i]), 1000 + i);  // pointers kept from before growth still work
        EXPECT_EQ(MAP_EntryName(entries[i]), names[i]);
    }
    // The sorted array is in the engine's order.
    const MAP_SearchRecord* record = d.Table()->m_records.Get();
    // The first search record belongs to the name key. Its array holds pointers in name order,
    // while the entries lie wherever they were allocated.
    Ptr32<MAP_DictEntry>* sorted = record->m_sorted.Get();
    for (uint32_t i = 1; i < d.Table()->m_count; ++i) {
        // Strictly less, so a name listed twice would fail as well.
        EXPECT_LT(
            MapImageWriterCompare(MAP_EntryName(sorted[i - 1].Get()), MAP_EntryName(sorted[i].Get()), true),
            0);
    }
}

TEST(MapDictionaryTest, SearchOfNothingProbesNothing) {
    // The record has no entries and no sorted array, so the search must return before it reads
    // through that pointer.
    MAP_SearchRecord record{};
    record.m_index = 99;
    MAP_BinarySearch(&record, "anything");
    // The 99 set before is replaced: index 0 is where the first name would go, and a result other
    // than 0 says that it was not found.
    EXPECT_EQ(record.m_index, 0u);
    EXPECT_LT(record.m_result, 0);
}

TEST(MapDictionaryTest, ANameTooLongForAnEntryIsRefused) {
    RuntimeDictionary d(0, 8);
    MAP_DictionaryAdd(d.dictionary, "short");
    // An entry holds its size in 16 bits, at most 65535, so a name of 70000 characters cannot fit.
    std::string huge(70000, 'x');
    DebugCapture capture;
    EXPECT_EQ(MAP_DictionaryAdd(d.dictionary, huge.c_str()), nullptr);
    EXPECT_NE(capture.Printed().find("Error : adding new name to dictionary xxx"), std::string::npos);
    // The refusal comes before anything is entered: the count and the older name are as they were.
    EXPECT_EQ(d.Table()->m_count, 1u);
    EXPECT_NE(MAP_DictionaryFind(d.dictionary, "short"), nullptr);
}

// Images whose root record is one slot naming a dictionary; name values
// name u32 blocks of the image.
bool FixupDictionaryRoot(MAP_FixupContext* context, void* root, void*) {
    if (root == nullptr) return MAP_FixupFail(context, "no root");
    // The root slot holds an offset when loading and an address afterwards, and MAP_FixupTo gives
    // the dictionary behind it.
    MAP_Dictionary* dictionary = MAP_FixupTo(static_cast<Ptr32<MAP_Dictionary>*>(root), context);
    // The value of an entry is itself a reference, so MAP_FixupPointerSlot is passed to convert it
    // along with the rest.
    return MAP_FixupDictionary(context, dictionary, &MAP_FixupNothing, &MAP_FixupPointerSlot) != 0;
}

struct DictionaryImage {
    MapImageWriter writer{4};
    MapImageDictionary layout;
    std::vector<uint32_t> values;
    explicit DictionaryImage(const std::vector<std::string>& names, bool countAdds = false,
                             uint32_t spare = 0) {
        // The root slot is reserved before the dictionary exists and gets its offset further down,
        // once AddDictionary has returned the layout.
        uint32_t root = writer.Alloc(4);
        MapImageDictSpec spec;
        spec.names = names;
        spec.countAdds = countAdds;
        spec.spareSpace = spare;
        for (size_t i = 0; i < names.size(); ++i) {
            uint32_t value = writer.Alloc(4);
            // Value i is 500 + i, so a test can tell from the number which entry a value belongs
            // to.
            writer.Put32(value, uint32_t(500 + i));
            values.push_back(value);
        }
        spec.values = values;
        // The layout keeps the offsets of every part. Tests use it to find an entry in the loaded
        // block or to damage one chosen field.
        layout = writer.AddDictionary(spec);
        writer.Put32(root, layout.dictionary);
        writer.SetRoot(root);
    }
};

uint8_t* PlaceImage(const std::vector<uint8_t>& bytes) {
    // The image is fixed up where it lies, so it needs a writable block of its own, aligned to 4.
    // The caller frees it.
    auto* block = static_cast<uint8_t*>(MAP_MemAlloc(nullptr, bytes.size(), false, 4));
    std::memcpy(block, bytes.data(), bytes.size());
    return block;
}

TEST(MapDictionaryTest, LoadedDictionaryFindsGrowsAndFrees) {
    // Compared with the last line, so that memory taken while the table grew counts as well.
    size_t before = MAP_Arena::BytesInUse();
    const std::vector<std::string> names = {"Zeta", "alpha", "Mid", "beta"};
    DictionaryImage source(names, true);
    uint8_t* image = PlaceImage(source.writer.Finish());
    MAP_Heap* heap = MAP_LoadImage(image, nullptr, &FixupDictionaryRoot, nullptr);
    ASSERT_NE(heap, nullptr);
    auto* dictionary = static_cast<Ptr32<MAP_Dictionary>*>(heap->m_root.Get())->Get();
    ASSERT_NE(dictionary, nullptr);
    for (size_t i = 0; i < names.size(); ++i) {
        std::string upper = names[i];
        for (char& c : upper) c = char(std::toupper(uint8_t(c)));
        MAP_DictEntry* entry = MAP_DictionaryFind(dictionary, upper.c_str());
        // Loading copies nothing: the entry is at its stored offset within the block, and a search
        // in capitals still finds it.
        ASSERT_EQ(entry, reinterpret_cast<MAP_DictEntry*>(image + source.layout.entries[i])) << names[i];
        // The slot was an offset in the file and is now a pointer to the number.
        auto* value = static_cast<Ptr32<uint32_t>*>(MAP_EntryValue(entry))->Get();
        EXPECT_EQ(*value, 500 + i);
        EXPECT_EQ(MAP_EntryAddCount(entry), 1);
    }
    MAP_DictEntry* alpha = MAP_DictionaryFind(dictionary, "alpha");
    EXPECT_EQ(MAP_DictionaryAdd(dictionary, "ALPHA"), alpha);
    EXPECT_EQ(MAP_EntryAddCount(alpha), 2);

    // The table is full and has no free name space: adds grow it with memory from outside the image.
    for (int i = 0; i < 20; ++i) {
        char name[16];
        std::snprintf(name, sizeof(name), "new%02d", i);
        ASSERT_NE(MAP_DictionaryAdd(dictionary, name), nullptr);
    }
    // Four entries filled the table, so the first new name takes it to 260, which is enough for
    // the 24 there are at the end.
    EXPECT_EQ(dictionary->m_table->m_capacity, 4u + 256u);
    EXPECT_EQ(MAP_DictionaryFind(dictionary, "zeta"),
              reinterpret_cast<MAP_DictEntry*>(image + source.layout.entries[0]));
    EXPECT_NE(MAP_DictionaryFind(dictionary, "NEW13"), nullptr);

    // What was allocated outside the image goes first, through the dictionary. The image block
    // comes last, because the dictionary read by the first call lies in it.
    MAP_FreeDictionary(dictionary);
    MAP_FreeAll(heap);
    MAP_MemFree(nullptr, image);
    EXPECT_EQ(MAP_Arena::BytesInUse(), before);
}

// A dictionary of capacity 0 has no sorted arrays, but its search records
// still come from the file: the fix-up sets their compare and extra bytes
// from the key descriptors all the same, so adds work.
TEST(MapDictionaryTest, EmptyDictionaryWithoutCapacityTakesNoSearchValuesFromTheFile) {
    size_t before = MAP_Arena::BytesInUse();
    for (bool countAdds : {false, true}) {
        DictionaryImage source({}, countAdds);
        // Makes sure the image really has no sorted array; otherwise the case would not be the one
        // meant.
        ASSERT_TRUE(source.layout.sorted.empty() || source.layout.sorted[0] == 0);
        std::vector<uint8_t> bytes = source.writer.Finish();
        const uint32_t keys = countAdds ? 2 : 1;
        for (uint32_t k = 0; k < keys; ++k) {
            // The search records follow the table's 40 bytes and take 28 each, so the second key's
            // record is at table + 68.
            const size_t record = source.layout.table + 40 + 28 * k;
            Put32(bytes, record + 4, 0x77);       // compare id
            Put32(bytes, record + 20, 0x600000);  // extra bytes
        }
        uint8_t* image = PlaceImage(bytes);
        MAP_Heap* heap = MAP_LoadImage(image, nullptr, &FixupDictionaryRoot, nullptr);
        ASSERT_NE(heap, nullptr);
        auto* dictionary = static_cast<Ptr32<MAP_Dictionary>*>(heap->m_root.Get())->Get();
        // With capacity 0 the very first add has to grow the table, which uses the record values
        // patched above unless they were replaced.
        MAP_DictEntry* entry = MAP_DictionaryAdd(dictionary, "Name");
        ASSERT_NE(entry, nullptr) << countAdds;
        EXPECT_STREQ(MAP_EntryName(entry), "Name");
        EXPECT_EQ(MAP_DictionaryAdd(dictionary, "NAME"), entry);
        EXPECT_EQ(MAP_DictionaryFind(dictionary, "name"), entry);
        EXPECT_EQ(dictionary->m_table->m_count, 1u);
        if (countAdds) {
            // "Name" and "NAME" are two adds of one entry.
            EXPECT_EQ(MAP_EntryAddCount(entry), 2);
        }
        MAP_FreeDictionary(dictionary);
        MAP_FreeAll(heap);
        MAP_MemFree(nullptr, image);
    }
    EXPECT_EQ(MAP_Arena::BytesInUse(), before);
}

TEST(MapDictionaryTest, WritingALoadedImageGivesBackItsStoredBytes) {
    DictionaryImage source({"Zeta", "alpha", "Mid", "beta"}, true, 24);
    // Kept apart, since loading changes the placed copy.
    const std::vector<uint8_t> stored = source.writer.Finish();
    uint8_t* image = PlaceImage(stored);
    MAP_Heap* heap = MAP_LoadImage(image, nullptr, &FixupDictionaryRoot, nullptr);
    ASSERT_NE(heap, nullptr);
    // Loading must have altered the bytes, or getting the stored ones back would show nothing.
    ASSERT_NE(std::memcmp(image, stored.data(), stored.size()), 0);
    // Writing works in place and turns the pointers back into offsets, so the heap and its
    // pointers are not to be used after it.
    EXPECT_TRUE(MAP_WriteImage(image, &FixupDictionaryRoot, nullptr));
    EXPECT_EQ(std::vector<uint8_t>(image, image + stored.size()), stored);
    // ... and it loads again.
    EXPECT_NE(MAP_LoadImage(image, nullptr, &FixupDictionaryRoot, nullptr), nullptr);
    MAP_MemFree(nullptr, image);
}

TEST(MapDictionaryTest, AnImageThatGrewBeyondItsBlockIsNotWritten) {
    DictionaryImage source({"one"});
    uint8_t* image = PlaceImage(source.writer.Finish());
    MAP_Heap* heap = MAP_LoadImage(image, nullptr, &FixupDictionaryRoot, nullptr);
    ASSERT_NE(heap, nullptr);
    auto* dictionary = static_cast<Ptr32<MAP_Dictionary>*>(heap->m_root.Get())->Get();
    // The table was full with its one name, so it now points to memory that has no offset in the
    // image.
    ASSERT_NE(MAP_DictionaryAdd(dictionary, "two"), nullptr);  // grows outside the image
    DebugCapture capture;
    // The write has to fail as a whole, with a message, because such a pointer could not be
    // stored.
    EXPECT_FALSE(MAP_WriteImage(image, &FixupDictionaryRoot, nullptr));
    EXPECT_NE(capture.Printed().find("Error MAP image not written"), std::string::npos);
    MAP_MemFree(nullptr, image);
}

struct DictionaryCorruption {
    const char* name;
    // Works on the raw bytes before they are placed, with the layout to find its way.
    std::function<void(std::vector<uint8_t>&, const MapImageDictionary&)> patch;
};

TEST(MapDictionaryTest, CorruptedDictionariesAreRefusedAndLeftAsRead) {
    using L = const MapImageDictionary&;
    // In the table, offset 20 is the free space, 24 the capacity, 28 the count, 32 the number of
    // keys and 36 the search records. With four names, a count of 5 is one more than the capacity.
    // Each case damages one relation that a search or an add would later rely on.
    const DictionaryCorruption cases[] = {
        {"more entries than capacity", [](auto& b, L l) { Put32(b, l.table + 28, 5); }},
        {"three keys", [](auto& b, L l) { Put32(b, l.table + 32, 3); }},
        {"counting adds with one key", [](auto& b, L l) { b[l.dictionary + 8] |= 1; }},
        {"name without its end", [](auto& b, L l) { Put32(b, l.entries[0], 9 | (4u << 16)); }},
        {"key area misaligned", [](auto& b, L l) { b[l.entries[1] + 2] = 6; }},
        {"entry size past the end",
         [](auto& b, L l) {
             // The first two bytes of an entry are its size, here set to 65535, far more than the
             // image has left.
             b[l.entries[2]] = 0xFF;
             b[l.entries[2] + 1] = 0xFF;
         }},
        {"sorted entry outside", [](auto& b, L l) { Put32(b, l.sorted[0], 99999); }},
        {"hole in the sorted array", [](auto& b, L l) { Put32(b, l.sorted[0] + 4, 0); }},
        {"names out of order",
         [](auto& b, L l) {
             // Swaps the first two slots, so that "one" comes before "four". Both still point to
             // valid entries, but a binary search would miss names.
             uint32_t first = Get32(b, l.sorted[0]);
             Put32(b, l.sorted[0], Get32(b, l.sorted[0] + 4));
             Put32(b, l.sorted[0] + 4, first);
         }},
        {"entry listed twice", [](auto& b, L l) { Put32(b, l.sorted[0] + 4, Get32(b, l.sorted[0])); }},
        {"sub-heap without its parent", [](auto& b, L l) { Put32(b, l.subHeap + 12, 0); }},
        {"dictionary heap not the image's", [](auto& b, L l) { Put32(b, l.dictionary, l.subHeap); }},
        {"table over the dictionary", [](auto& b, L l) { Put32(b, l.dictionary + 4, l.dictionary); }},
        {"free space outside", [](auto& b, L l) { Put32(b, l.table + 20, uint32_t(b.size()) - 8); }},
        {"free space over the table", [](auto& b, L l) { Put32(b, l.table + 20, l.table); }},
        {"search records outside", [](auto& b, L l) { Put32(b, l.table + 36, uint32_t(b.size()) - 20); }},
        {"value outside", [](auto& b, L l) { Put32(b, l.valueSlots[3], 123456); }},
        {"capacity beyond the image", [](auto& b, L l) { Put32(b, l.table + 24, 100000); }},
    };
    for (const DictionaryCorruption& c : cases) {
        // A new image for every case, with 16 bytes of spare name space so that there is free
        // space to damage.
        DictionaryImage source({"one", "two", "three", "four"}, false, 16);
        std::vector<uint8_t> bytes = source.writer.Finish();
        c.patch(bytes, source.layout);
        uint8_t* image = PlaceImage(bytes);
        DebugCapture capture;
        EXPECT_EQ(MAP_LoadImage(image, nullptr, &FixupDictionaryRoot, nullptr), nullptr) << c.name;
        EXPECT_NE(capture.Printed().find("Error MAP image refused: "), std::string::npos) << c.name;
        // The fault may be found after some offsets were already converted, so a refusal has to
        // undo those as well.
        EXPECT_EQ(std::memcmp(image, bytes.data(), bytes.size()), 0) << c.name << ": the image was changed";
        MAP_MemFree(nullptr, image);
    }
}

}  // namespace
