/*
 * Exercises KIV_HashTable in its two forms: attached to a serialized image that is used in place,
 * and built from separately allocated entries. Image tests write a table with the support writer,
 * attach it and look names up; the hash only picks the bucket, and the compare callback, fed by
 * m_userData, decides which entry matches. The writer places entries by its own hash function, so
 * one test pins both functions to the same values. Damaged images must be refused with a message
 * and leave the table as it was. Clear must free a built table's entries with the data they own,
 * but refuse an attached one.
 */
#include <gtest/gtest.h>
#include <strings.h>

#include <cstring>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "engine/containers/kiv_hashtable.h"
#include "engine/core/kiv_debug.h"
#include "engine/core/kiv_memory.h"
#include "tests/support/debug_capture.h"
#include "tests/support/hash_table_writer.h"

namespace {

// Test payloads: an i32 index followed by the entry's name.
constexpr uint32_t kNamedPayload = 4 + 28;

// At most 27 bytes of the name are copied into the zeroed 28-byte field, so a terminator is left
// for the string compare. A longer name would be stored cut and no longer equal its full form.
HashTableWriterItem Named(const std::string& name, int32_t index) {
    HashTableWriterItem item{name, std::vector<uint8_t>(kNamedPayload, 0)};
    std::memcpy(item.payload.data(), &index, 4);
    std::memcpy(item.payload.data() + 4, name.data(), std::min<size_t>(name.size(), 27));
    return item;
}

// userData points to a bool: ignore case or not.
int CompareName(void* userData, const char* name, const void* payload) {
    // The stored name follows the 4-byte index.
    const char* stored = static_cast<const char*>(payload) + 4;
    bool ignoreCase = *static_cast<bool*>(userData);
    // The callback answers nonzero for a match, the reverse of strcmp, hence the comparison with
    // 0.
    return (ignoreCase ? strcasecmp(name, stored) : std::strcmp(name, stored)) == 0;
}

// Matches whatever entry it is given, so a null from Find means that no entry was reached, not
// that a name differed.
int AcceptAll(void*, const char*, const void*) {
    return 1;
}

class HashTableTest : public ::testing::Test {
  protected:
    // The table keeps a pointer to ignoreCase, so a test can change the rule between two lookups.
    // The compare callback is left to each test.
    void SetUp() override { table.m_userData = &ignoreCase; }
    std::string Printed() {
        // Flushed first, so that messages still held back are in the capture when it is read.
        KIV_DebugFlush();
        return capture.All();
    }

    bool ignoreCase = true;
    KIV_HashTable table;
    DebugCapture capture;
};

// Each character is folded from A-Z to a-z, sign-extended to 32 bits and XORed with the seed; the
// results are summed with 32-bit wraparound, and the sum modulo the bucket count is the bucket. An
// empty name sums to 0 whatever the seed.
TEST_F(HashTableTest, HashFollowsTheRuleBitForBit) {
    struct Case {
        const char* name;
        uint32_t seed, buckets, bucket;
    };
    const Case cases[] = {
        {"", 77, 10, 0},
        {"Ab", 0, 7, (97 + 98) % 7},
        {"ab", 0, 7, (97 + 98) % 7},
        {"a[", 0, 1000, 97 + '['},  // '[' lies just past 'Z' and is not folded
        // 0xE9 counts as -23: 5 XOR 0xFFFFFFE9 = 0xFFFFFFEC = 4294967276.
        {"\xE9", 5, 1000, 276},
        // 0x10 XOR 0xFFFFFF80 = 0xFFFFFF90, plus 0x10 XOR 'a' = 0x71, wraps to 1.
        {"\x80"
         "a",
         0x10, 13, 1},
    };
    for (const auto& c : cases) {
        table.m_seed = c.seed;
        table.m_bucketCount = c.buckets;
        EXPECT_EQ(KIV_HashTable::Hash(c.name, &table), c.bucket) << c.name;
        // Images are laid out by the writer's hash and searched by the table's; if the two
        // differed, names would be looked for in the wrong bucket.
        EXPECT_EQ(HashTableWriterHash(c.name, c.seed, c.buckets), c.bucket) << c.name;
    }
}

TEST_F(HashTableTest, NamesDifferingInCaseShareABucketButCompareDecides) {
    table.m_seed = 0x1234;
    table.m_bucketCount = 97;
    uint32_t bucket = KIV_HashTable::Hash("rocket_tower", &table);
    EXPECT_EQ(KIV_HashTable::Hash("Rocket_Tower", &table), bucket);
    EXPECT_EQ(KIV_HashTable::Hash("ROCKET_TOWER", &table), bucket);

    auto image =
        WriteHashTableImage({Named("rocket_tower", 4), Named("tree_oak", 9)}, 97, 0x1234, kNamedPayload);
    table.m_compare = CompareName;
    ASSERT_EQ(KIV_HashTable::Attach(image.data(), image.size(), &table), image.size());
    EXPECT_EQ(KIV_HashTable::FindIndex("ROCKET_TOWER", &table), 4);
    ignoreCase = false;
    // The fold in the hash still leads to the right bucket, but the exact compare now turns the
    // entry down.
    EXPECT_EQ(KIV_HashTable::FindIndex("ROCKET_TOWER", &table), -1);
    EXPECT_EQ(KIV_HashTable::FindIndex("rocket_tower", &table), 4);
}

TEST_F(HashTableTest, WriterImagesFindEveryName) {
    struct Config {
        uint32_t buckets, seed, payloadSize;
    };
    // One bucket puts every name in one chain; an odd payload size leaves
    // entries unaligned.
    const Config configs[] = {
        {1, 0, kNamedPayload}, {7, 0x5A5A5A5A, kNamedPayload}, {64, 3, kNamedPayload + 1}};
    std::vector<HashTableWriterItem> items;
    for (int i = 0; i < 40; ++i) {
        // The mixed-case prefixes and the final byte above 0x7F put case folding and sign
        // extension to work in each lookup.
        items.push_back(Named((i % 2 ? "Obj_" : "obj_") + std::to_string(i) + "\xC4", i * 3));
    }
    for (const auto& config : configs) {
        SCOPED_TRACE(config.buckets);
        auto image = WriteHashTableImage(items, config.buckets, config.seed, config.payloadSize);
        size_t tableSize = image.size();
        // A 12-byte header, one 4-byte head per bucket, then the entries, each a 4-byte next field
        // and its payload. For 7 buckets and 32-byte payloads: 12 + 28 + 40 * 36 = 1480.
        EXPECT_EQ(tableSize, 12 + 4 * config.buckets + items.size() * (4 + config.payloadSize));
        image.resize(tableSize + 8, 0xEE);  // what follows the table in its chunk

        KIV_HashTable t;
        t.m_compare = CompareName;
        t.m_userData = &ignoreCase;
        // Attach answers the size of the table alone, without the 8 bytes behind it, so a caller
        // can tell where the table ends.
        ASSERT_EQ(KIV_HashTable::Attach(image.data(), image.size(), &t), tableSize);
        EXPECT_EQ(t.m_bucketCount, config.buckets);
        EXPECT_EQ(t.m_seed, config.seed);
        EXPECT_EQ(t.m_payloadSize, config.payloadSize);
        EXPECT_TRUE(t.m_attached);
        for (size_t i = 0; i < items.size(); ++i) {
            const auto* payload = static_cast<const uint8_t*>(KIV_HashTable::Find(&t, items[i].name.c_str()));
            ASSERT_NE(payload, nullptr) << items[i].name;
            // Payloads are used in place, inside the image.
            EXPECT_GE(payload, image.data() + 12 + 4 * config.buckets);
            EXPECT_LE(payload + config.payloadSize, image.data() + tableSize);
            // FindIndex answers the payload's first word, here i * 3, rather than the entry's
            // position in the image.
            EXPECT_EQ(KIV_HashTable::FindIndex(items[i].name.c_str(), &t), int32_t(i * 3));
        }
        // The names stop at obj_39. With one bucket this lookup passes all 40 entries before
        // giving up.
        EXPECT_EQ(KIV_HashTable::Find(&t, "obj_40\xC4"), nullptr);
        EXPECT_EQ(KIV_HashTable::FindIndex("missing", &t), -1);
    }
    EXPECT_EQ(Printed(), "");
}

TEST_F(HashTableTest, ImageWithOnlyEmptyBucketsFindsNothing) {
    auto image = WriteHashTableImage({}, 16, 99, kNamedPayload);
    ASSERT_EQ(image.size(), 12u + 4 * 16);
    // With this callback a single reachable entry would be enough to make a lookup succeed.
    table.m_compare = AcceptAll;
    EXPECT_EQ(KIV_HashTable::Attach(image.data(), image.size(), &table), 12u + 4 * 16);
    for (const char* name : {"", "a", "anything", "\xFF"})
        EXPECT_EQ(KIV_HashTable::Find(&table, name), nullptr);
}

TEST_F(HashTableTest, ZeroBucketsFindNothing) {
    // The bucket comes from a modulo, so a count of 0 has to be answered before the division.
    EXPECT_EQ(KIV_HashTable::Hash("name", &table), 0u);  // a fresh table has no buckets
    auto image = WriteHashTableImage({Named("ignored", 1)}, 0, 1, kNamedPayload);
    // With no bucket to hang it on, the writer drops the item and only the header is left.
    ASSERT_EQ(image.size(), 12u);
    table.m_compare = AcceptAll;
    // An image without buckets is still valid: the answer is its 12 bytes, not the 0 that means
    // refused.
    EXPECT_EQ(KIV_HashTable::Attach(image.data(), image.size(), &table), 12u);
    EXPECT_EQ(KIV_HashTable::Hash("name", &table), 0u);
    EXPECT_EQ(KIV_HashTable::Find(&table, "name"), nullptr);
    EXPECT_EQ(KIV_HashTable::FindIndex("name", &table), -1);
}

TEST_F(HashTableTest, NoCompareCallbackOrShortPayloadGivesNoResult) {
    auto image = WriteHashTableImage({Named("a", 5)}, 4, 0, kNamedPayload);
    // Attaching works without a compare callback; it is the lookups that need one.
    ASSERT_NE(KIV_HashTable::Attach(image.data(), image.size(), &table), 0u);
    EXPECT_EQ(KIV_HashTable::Find(&table, "a"), nullptr);
    EXPECT_EQ(KIV_HashTable::FindIndex("a", &table), -1);

    // A payload shorter than a word has no index to give.
    auto shortImage = WriteHashTableImage({{"a", {1, 2}}}, 4, 0, 2);
    table.m_compare = AcceptAll;
    ASSERT_EQ(KIV_HashTable::Attach(shortImage.data(), shortImage.size(), &table), shortImage.size());
    // Find still hands out the 2-byte payload; only FindIndex needs 4 bytes to read, and answers
    // -1 as if the name were missing.
    EXPECT_NE(KIV_HashTable::Find(&table, "a"), nullptr);
    EXPECT_EQ(KIV_HashTable::FindIndex("a", &table), -1);
}

// Two buckets of two-entry chains, payload one word: heads at 12 and 16,
// entries at 20 + 8i (next field, then payload).
std::vector<uint8_t> SmallImage() {
    std::vector<uint8_t> image;
    // Header: 2 buckets, seed 0, payload size 4. Heads: entries 0 and 2. Entries as next and
    // payload: (1, 10), (-1, 11), (3, 12), (-1, 13), so bucket 0 holds entries 0 and 1, and bucket
    // 1 holds 2 and 3. 13 words make 52 bytes.
    const uint32_t words[] = {2, 0, 4, 0, 2, 1, 10, 0xFFFFFFFF, 11, 3, 12, 0xFFFFFFFF, 13};
    for (size_t i = 0; i < std::size(words); ++i) HashTableWriterPut32(image, 4 * i, words[i]);
    return image;
}

// Shows that the unedited image attaches, so a refusal in the malformed cases comes from the edit.
TEST_F(HashTableTest, SmallImageIsAcceptedWhole) {
    auto image = SmallImage();
    ASSERT_EQ(image.size(), 52u);
    EXPECT_EQ(KIV_HashTable::Attach(image.data(), image.size(), &table), 52u);
}

TEST_F(HashTableTest, MalformedImagesAreRefusedAndLeaveTheTableAlone) {
    using Edit = std::function<void(std::vector<uint8_t>&)>;
    // Overwrites one word at a byte offset. The returned lambda copies offset and value, because
    // it runs after put has returned.
    auto put = [](size_t offset, uint32_t value) -> Edit {
        return [=](std::vector<uint8_t>& image) { HashTableWriterPut32(image, offset, value); };
    };
    auto cut = [](size_t size) -> Edit { return [=](std::vector<uint8_t>& image) { image.resize(size); }; };
    struct Case {
        const char* what;
        Edit edit;
    };
    // Offsets 0 and 8 are the bucket count and payload size, 16 is bucket 1's head, and 28 and 44
    // are the next fields of entries 1 and 3, whose -1 ends a chain. The large values aim at
    // 32-bit wraparound: 0xFFFFFFFC + 4 and 0x40000000 * 4 both come to 0, which would pass a
    // plain size check. A third bucket makes entry 0's next field read as a head and shifts the
    // entries by 4 bytes.
    const Case cases[] = {
        {"empty", cut(0)},
        {"header cut short", cut(11)},
        {"head array cut short", cut(19)},
        {"last entry cut short", cut(51)},
        {"head past the last entry", put(16, 4)},
        {"head far out of range", put(16, 0x7FFFFFFF)},
        {"negative head other than -1", put(16, 0xFFFFFFFE)},
        {"last chain runs off the end", put(44, 0)},
        {"chain runs into the next bucket's run", put(28, 0)},
        {"head inside another bucket's run", put(16, 1)},
        {"two buckets share a head", put(16, 0)},
        {"payload size overflows the entry size", put(8, 0xFFFFFFFF)},
        {"payload size of 4 GiB entries", put(8, 0xFFFFFFFC)},
        {"payload size larger than the image", put(8, 0x7FFFFFFF)},
        {"bucket count beyond the image", put(0, 0xFFFFFFFF)},
        {"bucket count whose head array wraps 32 bits", put(0, 0x40000000)},
        {"one bucket too many", put(0, 3)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Emptied for each case, so an earlier refusal's message cannot satisfy the check at the
        // end of the loop.
        capture.Clear();
        auto image = SmallImage();
        c.edit(image);
        KIV_HashTable t;
        EXPECT_EQ(KIV_HashTable::Attach(image.data(), image.size(), &t), 0u);
        // A refused table must look like a fresh one, with no pointer into the rejected image.
        EXPECT_FALSE(t.m_attached);
        EXPECT_EQ(t.m_image, nullptr);
        EXPECT_EQ(t.m_bucketCount, 0u);
        EXPECT_NE(Printed().find("KIV_HashTable::Attach: "), std::string::npos);
    }
    // A null image is refused even with a plausible size.
    EXPECT_EQ(KIV_HashTable::Attach(nullptr, 52, &table), 0u);
}

// A built table: entries allocated through the memory manager, the payload's
// first word pointing to data the entry owns (or null).
class BuiltHashTableTest : public HashTableTest {
  protected:
    static constexpr uint32_t kPayload = 600;  // large enough that entries are tracked heap blocks

    void SetUp() override {
        HashTableTest::SetUp();
        table.m_bucketCount = 3;
        table.m_payloadSize = kPayload;
        table.m_compare = CompareOwned;
        // The head array is a member of the fixture, so it can still be read after Clear.
        table.m_buckets = heads;
    }
    KIV_HashEntry* Add(const char* name, bool owns) {
        auto& memory = KIV_Memory::Global();
        auto* entry = static_cast<KIV_HashEntry*>(
            memory.Alloc(KIV_MEM_MISC, sizeof(KIV_HashEntry) + kPayload, 3, "hash table test entry"));
        std::memset(entry->Payload(), 0, kPayload);
        char* owned = nullptr;
        if (owns) {
            // A null pointer stays in the payload of entries that own nothing. The 1000 bytes make
            // this a tracked block too, which the test relies on to see it freed.
            owned = static_cast<char*>(memory.Alloc(KIV_MEM_MISC, 1000, 2, "hash table test data"));
            std::strcpy(owned, name);
        }
        std::memcpy(entry->Payload(), &owned, sizeof(owned));
        std::strcpy(static_cast<char*>(entry->Payload()) + sizeof(owned), name);
        uint32_t bucket = KIV_HashTable::Hash(name, &table);
        // New entries go to the front of the chain; the old head is saved in m_next before it is
        // replaced. Hash needs the bucket count that SetUp stored.
        entry->m_next = heads[bucket];
        heads[bucket] = entry;
        return entry;
    }
    static int CompareOwned(void*, const char* name, const void* payload) {
        // The name lies behind the owned pointer, whose size depends on the platform.
        return std::strcmp(name, static_cast<const char*>(payload) + sizeof(void*)) == 0;
    }

    KIV_HashEntry* heads[3] = {};
};

TEST_F(BuiltHashTableTest, FindWalksChainsAndClearFreesEntriesAndOwnedData) {
    auto& memory = KIV_Memory::Global();
    // Seven names in three buckets force at least one chain of three or more, so lookups have to
    // follow m_next.
    const char* names[] = {"alpha", "beta", "gamma", "delta", "epsilon", "zeta", "eta"};
    std::vector<KIV_HashEntry*> entries;
    std::vector<void*> owned;
    for (size_t i = 0; i < std::size(names); ++i) {
        // Entries 0, 2, 4 and 6 own data and the other three hold null, so Clear meets both kinds.
        entries.push_back(Add(names[i], i % 2 == 0));
        void* data;
        std::memcpy(&data, entries.back()->Payload(), sizeof(data));
        if (data != nullptr) owned.push_back(data);
    }
    for (size_t i = 0; i < std::size(names); ++i)
        EXPECT_EQ(KIV_HashTable::Find(&table, names[i]), entries[i]->Payload());
    EXPECT_EQ(KIV_HashTable::Find(&table, "theta"), nullptr);
    // Checked beforehand: if the blocks were not tracked now, their absence after Clear would
    // prove nothing.
    for (void* e : entries) ASSERT_TRUE(memory.IsBigBlock(e));
    for (void* d : owned) ASSERT_TRUE(memory.IsBigBlock(d));

    EXPECT_TRUE(KIV_HashTable::Clear(&table));
    // The pointers are stale from here on and serve only as addresses to ask about; they must not
    // be read through.
    for (void* e : entries) EXPECT_FALSE(memory.IsBigBlock(e));
    for (void* d : owned) EXPECT_FALSE(memory.IsBigBlock(d));
    // The heads must be reset as well, or the next Find would walk freed entries.
    for (auto* head : heads) EXPECT_EQ(head, nullptr);
    EXPECT_EQ(KIV_HashTable::Find(&table, "alpha"), nullptr);
}

TEST_F(HashTableTest, ClearRefusesAnAttachedTable) {
    auto image = WriteHashTableImage({Named("a", 1), Named("b", 2), Named("c", 3)}, 2, 0, kNamedPayload);
    // A full copy, to show that the refused Clear changed no byte of the image. The attached
    // entries lie inside that buffer and were not allocated one by one, so they cannot be freed
    // like built ones.
    const auto original = image;
    table.m_compare = CompareName;
    ASSERT_NE(KIV_HashTable::Attach(image.data(), image.size(), &table), 0u);
    EXPECT_FALSE(KIV_HashTable::Clear(&table));
    EXPECT_EQ(image, original);
    EXPECT_TRUE(table.m_attached);
    EXPECT_EQ(KIV_HashTable::FindIndex("b", &table), 2);
}

}  // namespace
