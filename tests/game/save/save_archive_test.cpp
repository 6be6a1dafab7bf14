// The save archive's table walking and body, on records that are not game
// objects (registered singletons) and a memory stream.
#include "game/save/save_archive.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>
#include <string>
#include <vector>

#include "engine/containers/kiv_list.h"
#include "engine/core/kiv_clock.h"
#include "engine/core/kiv_debug.h"
#include "game/level/level_manager.h"
#include "game/objects/object.h"
#include "tests/support/little_endian.h"

namespace {

struct Inner {
    int32_t a;
    float b;
};

// Has a member for each kind of row in kRecordTable. The body is written by walking the table, so
// it follows the order of the rows and not the order of these members; target, for one, is
// followed by the hooks in both, but hookSpot has a row before them.
struct Record {
    uint32_t value;
    Inner inner[2];
    const char* name;
    const char* alias;
    float when;
    float* self;
    float target;
    KIV_List* hooks;
    void* hookRef;
    // The contents do not matter. It is the address of this member that acts as the hook.
    uint8_t hookSpot[8];
    int32_t force;
    KIV_List* objects;
};

// Describes one element. The walk adds the element's own offset, so the offsets here are relative
// to Inner, and the size in the header is the step from one array element to the next.
const SaveTableEntry kInnerTable[] = {
    {SAVE_CLASS_HEADER, 0, sizeof(Inner), 1, nullptr, "Inner"},
    SAVE_MEMBER(Inner, a, SAVE_DATA, nullptr),
    SAVE_MEMBER(Inner, b, SAVE_DATA, nullptr),
    {SAVE_END, 0, 0, 0, nullptr, nullptr},
};

// The first row gives the size of the record and SAVE_END stops the walk. The table column has two
// uses: for the inner struct it points to another table, while for the hook list SAVE_LIST_TABLE
// puts a plain number in it. A change in the order of rows moves the fixed offsets that the tests
// below patch and read.
const SaveTableEntry kRecordTable[] = {
    {SAVE_CLASS_HEADER, 0, sizeof(Record), 1, nullptr, "Record"},
    SAVE_MEMBER(Record, value, SAVE_DATA, nullptr),
    {SAVE_STRUCT, offsetof(Record, inner), sizeof(Inner), 2, kInnerTable, "inner"},
    SAVE_MEMBER(Record, name, SAVE_STRING, nullptr),
    SAVE_MEMBER(Record, alias, SAVE_STRING, nullptr),
    SAVE_MEMBER(Record, when, SAVE_TIME, nullptr),
    SAVE_MEMBER(Record, self, SAVE_RELATIVE_POINTER, nullptr),
    SAVE_MEMBER(Record, target, SAVE_DATA, nullptr),
    SAVE_MEMBER(Record, hookSpot, SAVE_ADD_HOOK, nullptr),
    SAVE_MEMBER(Record, hooks, SAVE_OBJECT_LIST, SAVE_LIST_TABLE(SAVELIST_HOOK)),
    SAVE_MEMBER(Record, hookRef, SAVE_HOOK_POINTER, nullptr),
    SAVE_MEMBER(Record, force, SAVE_FORCE_REFERENCE, nullptr),
    SAVE_MEMBER(Record, objects, SAVE_OBJECT_LIST, nullptr),
    {SAVE_END, 0, 0, 0, nullptr, nullptr},
};

// A second layout of the same record: one row fewer.
const SaveTableEntry kShorterTable[] = {
    {SAVE_CLASS_HEADER, 0, sizeof(Record), 1, nullptr, "Record"},
    SAVE_MEMBER(Record, value, SAVE_DATA, nullptr),
    SAVE_MEMBER(Record, hookSpot, SAVE_ADD_HOOK, nullptr),
    {SAVE_END, 0, 0, 0, nullptr, nullptr},
};

constexpr uint32_t kRecordId = 0x80000005u;

class SaveArchiveTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // Paired with the pop in TearDown; an unpaired push would carry over into later tests.
        KIV_DebugQuietPush();
        // Times are stored relative to the clock, so the tests set it themselves to get exact
        // values.
        g_kivClock.now = 100.0f;
    }
    void TearDown() override {
        // The records own their lists, both those made by Fill and those made by a load, and this
        // is where they are freed.
        for (Record* r : {&m_saved, &m_loaded}) {
            delete r->hooks;
            delete r->objects;
        }
        KIV_DebugQuietPop();
    }

    // Meant to be called once in a test: it starts by overwriting the record, and with it the
    // pointers to lists made earlier.
    void Fill() {
        m_saved = Record{};
        m_saved.value = 0xA1B2C3D4u;
        m_saved.inner[0] = {-7, 1.5f};
        m_saved.inner[1] = {9, -2.25f};
        m_saved.name = m_textA.c_str();
        m_saved.alias = m_textB.c_str();  // the same text in another buffer
        m_saved.when = 90.0f;             // ten seconds ago
        // Points at another member of the same record, which is the case a relative pointer is
        // for.
        m_saved.self = &m_saved.target;
        m_saved.target = 4.0f;
        m_saved.hooks = new KIV_List();
        m_saved.hooks->AddTail(m_saved.hookSpot);
        m_saved.hookRef = m_saved.hookSpot;
        m_saved.force = -1;
        m_saved.objects = new KIV_List();
    }

    // Each save uses a new archive. Registering tells it where the record is and which table
    // describes it, and AddRoot puts the record into the body.
    std::vector<uint8_t> Save(const SaveTableEntry* table = kRecordTable) {
        SaveArchive archive;
        archive.RegisterSingleton({kRecordId, &m_saved, table, sizeof(Record), nullptr});
        EXPECT_TRUE(archive.AddRoot(kRecordId));
        SaveMemoryStream stream;
        EXPECT_TRUE(archive.SerializeBody(&stream)) << archive.GetError();
        return stream.Bytes();
    }

    bool Load(const std::vector<uint8_t>& bytes, std::string* error = nullptr,
              const SaveTableEntry* table = kRecordTable) {
        // Some tests load many times in a loop, so the lists of the previous load, finished or
        // not, are freed before the record is cleared.
        delete m_loaded.hooks;
        delete m_loaded.objects;
        m_loaded = Record{};
        // The texts read stay in the archive until its next load.
        m_reader.RegisterSingleton({kRecordId, &m_loaded, table, sizeof(Record), nullptr});
        // A stream built over existing bytes makes SerializeBody read. The empty stream in Save
        // makes the same call write, so both directions share one walk over the table.
        SaveMemoryStream stream(bytes.data(), bytes.size());
        const bool ok = m_reader.SerializeBody(&stream);
        if (error != nullptr) *error = m_reader.GetError();
        return ok;
    }

    // Equal texts in two buffers: merging them has to go by content, because the addresses differ.
    std::string m_textA = "grunt_soldier";
    std::string m_textB = "grunt_soldier";
    Record m_saved{};
    Record m_loaded{};
    // A member and not a local of Load, since the texts in m_loaded point into it after Load
    // returns.
    SaveArchive m_reader;
};

TEST_F(SaveArchiveTest, EveryKindReadsBackIntoAFreshRecord) {
    Fill();
    const std::vector<uint8_t> bytes = Save();
    // The clock moves on between saving and loading. The time was 100 - 90 = 10 seconds ago, so it
    // must come back as 500 - 10 = 490.
    g_kivClock.now = 500.0f;
    ASSERT_TRUE(Load(bytes));
    EXPECT_EQ(m_loaded.value, 0xA1B2C3D4u);
    EXPECT_EQ(m_loaded.inner[0].a, -7);
    EXPECT_EQ(m_loaded.inner[1].b, -2.25f);
    ASSERT_NE(m_loaded.name, nullptr);
    EXPECT_STREQ(m_loaded.name, "grunt_soldier");
    // One text, one entry: both members point at it.
    EXPECT_EQ(m_loaded.name, m_loaded.alias);
    // A time keeps its distance to now.
    EXPECT_FLOAT_EQ(m_loaded.when, 490.0f);
    // A pointer into the record points into the new record.
    EXPECT_EQ(m_loaded.self, &m_loaded.target);
    // The hook list holds the new record's hook address, and so does the hook pointer.
    ASSERT_NE(m_loaded.hooks, nullptr);
    ASSERT_EQ(m_loaded.hooks->GetCount(), 1u);
    EXPECT_EQ(m_loaded.hooks->GetFirst()->value, static_cast<void*>(m_loaded.hookSpot));
    EXPECT_EQ(m_loaded.hookRef, static_cast<void*>(m_loaded.hookSpot));
    EXPECT_EQ(m_loaded.force, -1);
}

TEST_F(SaveArchiveTest, TheBodyKeepsThirtyTwoBitWordsAndOneEntryPerText) {
    Fill();
    const std::vector<uint8_t> bytes = Save();
    // N = 1, the id, S = the one text and its NUL.
    EXPECT_EQ(Get32(bytes, 0), 1u);
    EXPECT_EQ(Get32(bytes, 4), kRecordId);
    // The text has 13 characters, so S is 14 and the text block ends at byte 26.
    EXPECT_EQ(Get32(bytes, 8), uint32_t(m_textA.size() + 1));
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(bytes.data() + 12)), m_textA);
    // Record: value 4, inner 16, two hashes 8, time 4, relative pointer 4,
    // target 4, hook list 4 + 4, hook pointer 4, object list 4 (no force bytes).
    const size_t head = 12 + m_textA.size() + 1 + 4;
    // The head is 12 + 13 + 1 + 4 = 30 bytes, where the last 4 are the signature. The record adds
    // 56, which makes 86. Pointers take four bytes each whatever their size in memory.
    EXPECT_EQ(bytes.size(), head + 4 + 16 + 8 + 4 + 4 + 4 + 8 + 4 + 4);
    // A text member is stored as the hash of its text, which leads to the entry in the text block.
    EXPECT_EQ(Get32(bytes, head + 4 + 16), HashName("grunt_soldier"));
}

TEST_F(SaveArchiveTest, AnUnsavedObjectInAListIsWrittenNeitherAsElementNorInTheCount) {
    Fill();
    Object unsaved;  // no template, class or instance: save id 0
    m_saved.objects->AddTail(&unsaved);
    const std::vector<uint8_t> bytes = Save();
    // The object list is the last row of the table, so its count is the last word of the body.
    EXPECT_EQ(Get32(bytes, bytes.size() - 4), 0u);
    // The object is a local and would be gone by the time TearDown deletes the list, so it is
    // taken out first.
    m_saved.objects->Remove(&unsaved);
}

TEST_F(SaveArchiveTest, AChangedLayoutIsRefusedByTheHookSignature) {
    Fill();
    // Both tables describe the same struct with the same size and a single hook row. The
    // difference in the other rows must be enough to refuse the body.
    const std::vector<uint8_t> bytes = Save(kShorterTable);
    std::string error;
    EXPECT_FALSE(Load(bytes, &error, kRecordTable));
    EXPECT_NE(error.find("another version"), std::string::npos) << error;
}

TEST_F(SaveArchiveTest, EveryCutOfTheBodyFailsWithAMessage) {
    Fill();
    const std::vector<uint8_t> bytes = Save();
    // Tries each length from nothing to one byte short of the whole, so a cut can fall inside a
    // word, inside the text or between two members. A failure without a message would leave the
    // caller nothing to report.
    for (size_t n = 0; n < bytes.size(); ++n) {
        std::string error;
        const std::vector<uint8_t> cut(bytes.begin(), bytes.begin() + long(n));
        EXPECT_FALSE(Load(cut, &error)) << n;
        EXPECT_FALSE(error.empty()) << n;
    }
}

TEST_F(SaveArchiveTest, DamagedWordsAreRefusedBeforeUse) {
    Fill();
    const std::vector<uint8_t> good = Save();
    // The start of the record's data, byte 30. From there the first text hash is 20 bytes on,
    // after the value and the two inner structs. The relative pointer follows 12 bytes later,
    // after two hashes and the time; the hook list's count is at 20 and its first index at 24 from
    // that same hash.
    const size_t head = 12 + m_textA.size() + 1 + 4;
    struct Case {
        const char* what;
        size_t at;
        uint32_t value;
        const char* message;
    } cases[] = {
        {"object count", 0, 0x7FFFFFFFu, "more objects"},
        {"unknown singleton", 4, 0x8000007Fu, "cannot be created"},
        {"string total past the end", 8, 0x00100000u, "ends early"},
        {"text hash not in the table", head + 4 + 16, 0x12345678u, "string table"},
        {"relative pointer outside", head + 4 + 16 + 12, 0x00400000u, "outside its record"},
        {"hook list count", head + 4 + 16 + 20, 0x7FFFFFFFu, "longer"},
        {"hook index", head + 4 + 16 + 24, 99u, "hook index"},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> bytes = good;
        // Copied bytewise because these offsets need not be multiples of four; the first text
        // hash, for one, is at byte 50.
        std::memcpy(bytes.data() + c.at, &c.value, 4);
        std::string error;
        EXPECT_FALSE(Load(bytes, &error)) << c.what;
        // The message shows which check refused the body. Without it a damaged count could slip
        // through and fail somewhere later for another reason.
        EXPECT_NE(error.find(c.message), std::string::npos) << c.what << ": " << error;
    }
    // Texts not terminated inside their block.
    std::vector<uint8_t> bytes = good;
    // Replaces the NUL at byte 25. The length S still says 14, so the block has its full size but
    // no end of text.
    bytes[12 + m_textA.size()] = 'x';
    std::string error;
    EXPECT_FALSE(Load(bytes, &error));
}

TEST_F(SaveArchiveTest, TextsThatWouldReadBackAsOtherTextsFailTheSave) {
    // The name hash ignores case: two spellings would share an entry.
    Fill();
    m_textB = "GRUNT_soldier";
    // The pointer is taken again after the assignment, because assigning to a string may
    // invalidate an earlier c_str().
    m_saved.alias = m_textB.c_str();
    // The Save helper expects success, so the archive is set up by hand here.
    SaveArchive archive;
    archive.RegisterSingleton({kRecordId, &m_saved, kRecordTable, sizeof(Record), nullptr});
    archive.AddRoot(kRecordId);
    SaveMemoryStream stream;
    // Saving fails, because both spellings lead to one hash and one of the two members would read
    // back with the other's spelling.
    EXPECT_FALSE(archive.SerializeBody(&stream));
    EXPECT_NE(std::string(archive.GetError()).find("hash"), std::string::npos);

    // A 257th distinct text.
    SaveArchive many;
    for (int i = 0; i < 256; ++i) EXPECT_TRUE(many.AddString(("text_" + std::to_string(i)).c_str()));
    // The limit is 256 distinct texts. Going over it also marks the archive as failed, so the
    // error is not lost if the caller ignores the return value.
    EXPECT_FALSE(many.AddString("one_more"));
    EXPECT_TRUE(many.Failed());
}

// Pointers kept as their distance from the record another member points at.
struct Buffer {
    uint8_t bytes[64];
};
struct Cursor {
    // Has no row in kCursorTable and so is not in the file. The loading side must set it before
    // the body is read, since the distances are measured from it.
    Buffer* base;
    uint8_t* at;
    uint8_t* none;
};
const SaveTableEntry kBufferTable[] = {
    {SAVE_CLASS_HEADER, 0, sizeof(Buffer), 1, nullptr, "Buffer"},
    SAVE_MEMBER(Buffer, bytes, SAVE_DATA, nullptr),
    {SAVE_END, 0, 0, 0, nullptr, nullptr},
};
// For these rows the table column carries the offset of the base member inside Cursor, which is
// how the walk finds the record to measure from.
const SaveTableEntry kCursorTable[] = {
    {SAVE_CLASS_HEADER, 0, sizeof(Cursor), 1, nullptr, "Cursor"},
    {SAVE_POINTER_OFFSETS, offsetof(Cursor, at), sizeof(uint8_t*), 1, SAVE_LIST_TABLE(offsetof(Cursor, base)),
     "at"},
    {SAVE_POINTER_OFFSETS, offsetof(Cursor, none), sizeof(uint8_t*), 1,
     SAVE_LIST_TABLE(offsetof(Cursor, base)), "none"},
    {SAVE_END, 0, 0, 0, nullptr, nullptr},
};
constexpr uint32_t kBufferId = 0x80000008u;

TEST_F(SaveArchiveTest, APointerIntoAnotherRecordComesBackAsTheSameDistanceIntoItsNewRecord) {
    Buffer savedBuffer{}, loadedBuffer{};
    Cursor saved{&savedBuffer, &savedBuffer.bytes[41], nullptr};
    // Registers the buffer next to the cursor, with its size. The archive needs that to judge
    // whether a pointer lies inside the base record.
    auto save = [&](std::vector<uint8_t>* bytes) {
        SaveArchive archive;
        archive.RegisterSingleton({kRecordId, &saved, kCursorTable, sizeof(Cursor), nullptr});
        archive.RegisterSingleton({kBufferId, &savedBuffer, kBufferTable, sizeof(Buffer), nullptr});
        archive.AddRoot(kRecordId);
        archive.AddRoot(kBufferId);
        SaveMemoryStream stream;
        const bool ok = archive.SerializeBody(&stream);
        *bytes = stream.Bytes();
        return ok;
    };
    std::vector<uint8_t> bytes;
    ASSERT_TRUE(save(&bytes));
    // Ids and texts (2, two ids, no texts), the hook signature, then the cursor's two words.
    ASSERT_GE(bytes.size(), 28u);
    // The words before are the count of 2, two ids, a text size of 0 and the signature, 20 bytes
    // together. The distance 41 is the index into the buffer, and a null pointer is kept as
    // 0xFFFFFFFF so that it differs from distance 0.
    EXPECT_EQ(Get32(bytes, 20), 41u);
    EXPECT_EQ(Get32(bytes, 24), 0xFFFFFFFFu);

    auto load = [&](const std::vector<uint8_t>& from, Cursor* cursor, std::string* error) {
        SaveArchive archive;
        archive.RegisterSingleton({kRecordId, cursor, kCursorTable, sizeof(Cursor), nullptr});
        archive.RegisterSingleton({kBufferId, &loadedBuffer, kBufferTable, sizeof(Buffer), nullptr});
        SaveMemoryStream stream(from.data(), from.size());
        const bool ok = archive.SerializeBody(&stream);
        *error = archive.GetError();
        return ok;
    };
    // Both pointers start out opposite to what the file says: the one to be set is null, and the
    // one to be cleared is not.
    Cursor loaded{&loadedBuffer, nullptr, &loadedBuffer.bytes[0]};
    std::string error;
    ASSERT_TRUE(load(bytes, &loaded, &error)) << error;
    EXPECT_EQ(loaded.at, &loadedBuffer.bytes[41]);
    EXPECT_EQ(loaded.none, nullptr);

    // A distance past the end of the base record is refused.
    for (uint32_t damaged : {64u, 0x7FFFFFFFu}) {
        std::vector<uint8_t> bad = bytes;
        std::memcpy(bad.data() + 20, &damaged, 4);
        Cursor other{&loadedBuffer, nullptr, nullptr};
        EXPECT_FALSE(load(bad, &other, &error)) << damaged;
        EXPECT_NE(error.find("outside the record"), std::string::npos) << error;
        // The refused distance is not turned into a pointer first: the member is still null after
        // the failed load.
        EXPECT_EQ(other.at, nullptr);
    }
    // A pointer that is not inside its base record cannot be saved.
    uint8_t elsewhere = 0;
    // A pointer to an unrelated variable has no meaningful distance, so the save itself must fail
    // instead of writing a word that a load would have to refuse.
    saved.at = &elsewhere;
    EXPECT_FALSE(save(&bytes));
}

TEST_F(SaveArchiveTest, TheFormatSignatureFollowsEveryRow) {
    const SaveTableEntry* one[] = {kRecordTable};
    const SaveTableEntry* other[] = {kShorterTable};
    const SaveTableEntry* both[] = {kRecordTable, kShorterTable};
    const uint32_t a = SaveArchive::ComputeFormatSignature(one, 1);
    // The same tables give the same value again, which a file saved earlier depends on when it is
    // compared later.
    EXPECT_EQ(a, SaveArchive::ComputeFormatSignature(one, 1));
    EXPECT_NE(a, SaveArchive::ComputeFormatSignature(other, 1));
    // The first table is the same in both calls, so the difference comes from the table added
    // after it.
    EXPECT_NE(a, SaveArchive::ComputeFormatSignature(both, 2));
    // The running program's registry gives the archive a signature of its own.
    SaveArchive archive;
    EXPECT_NE(archive.GetFormatSignature(), 0u);
}

}  // namespace
