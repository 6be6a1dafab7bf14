// Records that are not game objects in a save body: kinds of record a
// subsystem owns many of (made again on load and let go afterwards), and
// pointers that must name a record of their own kind.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/kiv_debug.h"
#include "game/objects/object.h"
#include "game/save/save_archive.h"
#include "tests/support/little_endian.h"
#include "tests/support/save_body_writer.h"

namespace {

// Checks how a save body carries plain records that are reached through pointers, using a root
// with two item pointers and one object pointer. Save writes the fixture's own root and items
// through a new archive; Load clears a second root and reads the bytes into it, while Maker
// supplies the items and counts how they are let go. The tests read and patch words at fixed
// offsets, so the offsets and the two tables must change together. The last test reads sample
// bodies back without the fixture.
struct Item {
    uint32_t value;
};

const SaveTableEntry kItemTable[] = {
    {SAVE_CLASS_HEADER, 0, sizeof(Item), 1, nullptr, "Item"},
    SAVE_MEMBER(Item, value, SAVE_DATA, nullptr),
    {SAVE_END, 0, 0, 0, nullptr, nullptr},
};

struct Root {
    Item* items[2];
    Object* object;
};

// The items row carries kItemTable, so its indices must name Item records. The object row has no
// table and is checked as an object index, which is why the two fail with different messages.
const SaveTableEntry kRootTable[] = {
    {SAVE_CLASS_HEADER, 0, sizeof(Root), 1, nullptr, "Root"},
    {SAVE_POINTER, offsetof(Root, items), sizeof(Item*), 2, kItemTable, "items"},
    SAVE_MEMBER(Root, object, SAVE_POINTER, nullptr),
    {SAVE_END, 0, 0, 0, nullptr, nullptr},
};

constexpr uint32_t kRootId = 0x80000005u;
constexpr uint32_t kItemId = 0x80000004u;

// Where the words of a body of the root and two items stand.
constexpr size_t kItemPointer0 = 24;
// Six words stand before the first pointer: the count, three ids and two more, 6 * 4 = 24 bytes. A
// pointer takes four bytes in the body whatever its size in memory, so the second one is at 28.
constexpr size_t kItemPointer1 = 28;
constexpr size_t kObjectPointer = 32;

// Owns the items made on load. Release only counts, so the items outlive the archive and a test
// can still read them after Load returns.
struct Maker {
    std::vector<std::unique_ptr<Item>> made;
    int released = 0;
    int releasedAfterFailure = 0;
    bool refuse = false;

    static void* Create(void* context) {
        auto* maker = static_cast<Maker*>(context);
        if (maker->refuse) return nullptr;
        // Each item has its own allocation, so the addresses already handed out stay valid when
        // the vector grows.
        maker->made.push_back(std::make_unique<Item>());
        return maker->made.back().get();
    }
    static void Release(void*, void* context, bool readOk) {
        auto* maker = static_cast<Maker*>(context);
        ++maker->released;
        if (!readOk) ++maker->releasedAfterFailure;
    }
};

class SaveRecordsTest : public ::testing::Test {
  protected:
    void SetUp() override { KIV_DebugQuietPush(); }
    void TearDown() override { KIV_DebugQuietPop(); }

    void Register(SaveArchive& archive, Root* root) {
        // The root has an address to read into; the item kind has none, and its records come from
        // Maker::Create with m_maker as the context.
        archive.RegisterSingleton({kRootId, root, kRootTable, sizeof(Root), nullptr});
        archive.RegisterSingleton(
            {kItemId, nullptr, kItemTable, sizeof(Item), nullptr, &Maker::Create, &m_maker, &Maker::Release});
    }

    std::vector<uint8_t> Save() {
        SaveArchive archive;
        Register(archive, &m_saved);
        EXPECT_TRUE(archive.AddRoot(kRootId));
        SaveMemoryStream stream;
        EXPECT_TRUE(archive.SerializeBody(&stream)) << archive.GetError();
        return stream.Bytes();
    }

    bool Load(const std::vector<uint8_t>& bytes, std::string* error = nullptr) {
        // Cleared first, so that no pointer from an earlier load, perhaps to items of a replaced
        // Maker, is taken for a result of this one.
        m_loaded = Root{};
        SaveArchive archive;
        Register(archive, &m_loaded);
        SaveMemoryStream stream(bytes.data(), bytes.size());
        const bool ok = archive.SerializeBody(&stream);
        if (error != nullptr) *error = archive.GetError();
        return ok;
    }

    Item m_first{0x11111111u};
    Item m_second{0x22222222u};
    Root m_saved{{&m_first, &m_second}, nullptr};
    Root m_loaded{};
    Maker m_maker;
};

TEST_F(SaveRecordsTest, RecordsNamedByPointersAreSavedMadeAgainAndLetGo) {
    const std::vector<uint8_t> bytes = Save();
    ASSERT_EQ(Get32(bytes, 0), 3u);
    EXPECT_EQ(Get32(bytes, 4), kRootId);
    EXPECT_EQ(Get32(bytes, 8), kItemId);
    EXPECT_EQ(Get32(bytes, 12), kItemId);
    // Indices count from 1 in the order of the ids: the root is 1, the items 2 and 3, and 0 stands
    // for null.
    EXPECT_EQ(Get32(bytes, kItemPointer0), 2u);
    EXPECT_EQ(Get32(bytes, kItemPointer1), 3u);
    EXPECT_EQ(Get32(bytes, kObjectPointer), 0u);
    EXPECT_EQ(bytes.size(), kObjectPointer + 4 + 2 * 4);

    ASSERT_TRUE(Load(bytes));
    ASSERT_EQ(m_maker.made.size(), 2u);
    ASSERT_NE(m_loaded.items[0], nullptr);
    ASSERT_NE(m_loaded.items[1], nullptr);
    EXPECT_EQ(m_loaded.items[0]->value, m_first.value);
    EXPECT_EQ(m_loaded.items[1]->value, m_second.value);
    EXPECT_EQ(m_loaded.object, nullptr);
    // The same Maker was registered for Save, so exactly two also shows that saving releases
    // nothing.
    EXPECT_EQ(m_maker.released, 2);
    EXPECT_EQ(m_maker.releasedAfterFailure, 0);
}

TEST_F(SaveRecordsTest, APointerNamingAnotherKindOfRecordIsRefused) {
    const std::vector<uint8_t> good = Save();
    struct Case {
        const char* what;
        size_t at;
        uint32_t value;
        const char* message;
    } cases[] = {
        {"an item pointer naming the root", kItemPointer0, 1u, "another kind"},
        {"an item pointer past the table", kItemPointer1, 9u, "another kind"},
        {"an object pointer naming the root", kObjectPointer, 1u, "object index"},
        {"an object pointer naming an item", kObjectPointer, 2u, "object index"},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> bytes = good;
        std::memcpy(bytes.data() + c.at, &c.value, 4);
        m_maker = Maker{};
        std::string error;
        EXPECT_FALSE(Load(bytes, &error)) << c.what;
        EXPECT_NE(error.find(c.message), std::string::npos) << c.what << ": " << error;
        // Every record made for the failed read is let go, told of the failure.
        EXPECT_EQ(m_maker.released, int(m_maker.made.size())) << c.what;
        EXPECT_EQ(m_maker.releasedAfterFailure, m_maker.released) << c.what;
    }
}

TEST_F(SaveRecordsTest, ARecordThatCannotBeMadeFailsTheRead) {
    const std::vector<uint8_t> bytes = Save();
    m_maker.refuse = true;
    std::string error;
    EXPECT_FALSE(Load(bytes, &error));
    EXPECT_NE(error.find("cannot be made"), std::string::npos) << error;
    EXPECT_EQ(m_loaded.items[0], nullptr);
}

}  // namespace

namespace {

// The fuzz target's sample bodies (a record of every kind, items among them) read back whole.
TEST(SaveSampleBodyTest, EverySampleBodyReadsBack) {
    // There is no fixture here, so the push and pop are paired by hand; EXPECT goes on after a
    // failure and lets the loop reach the pop.
    KIV_DebugQuietPush();
    for (int variant = 0; variant < 4; ++variant) {
        const std::string body = WriteSampleSaveBody(variant);
        EXPECT_TRUE(ReadSampleSaveBody(reinterpret_cast<const uint8_t*>(body.data()), body.size()))
            << variant;
    }
    KIV_DebugQuietPop();
}

}  // namespace
