/*
 * Runs one made-up record through SaveArchive in both directions. WriteSampleSaveBody fills the
 * record from variant and serializes it; ReadSampleSaveBody reads bytes into an empty record and
 * checks the pointers that come out. Both register the record and its items through
 * RegisterSample, so the same tables describe the body on each side. The archive fills in pointers
 * but the record's lists stay the caller's to delete, which Release does at the end of both.
 */
#include "tests/support/save_body_writer.h"

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "engine/containers/kiv_list.h"
#include "game/save/save_archive.h"

namespace {

// Element of the embedded array parts, described by kPartTable.
struct SamplePart {
    int32_t a;
    float b;
};

// A record of a kind the body makes again on load (as streamers and decals are).
struct SampleItem {
    uint32_t value;
};

// Every member here has its row in kSampleTable. A new member needs a row there too, or it is not
// carried by the body.
struct SampleRecord {
    uint32_t value;
    SampleItem* items[2];
    SamplePart parts[3];
    const char* name;
    const char* other;
    float when;
    float* self;
    float target;
    uint8_t spots[4][8];
    KIV_List* hooks;
    void* hookRef;
    int32_t force;
    KIV_List* objects;
    // WriteSampleSaveBody leaves this null, so a body also holds a list that is absent, beside
    // objects, which is present but empty.
    KIV_List* missing;
};

// A table opens with a header row giving the structure's size, then has a row per member, and ends
// with SAVE_END.
const SaveTableEntry kPartTable[] = {
    {SAVE_CLASS_HEADER, 0, sizeof(SamplePart), 1, nullptr, "SamplePart"},
    SAVE_MEMBER(SamplePart, a, SAVE_DATA, nullptr),
    SAVE_MEMBER(SamplePart, b, SAVE_DATA, nullptr),
    {SAVE_END, 0, 0, 0, nullptr, nullptr},
};

const SaveTableEntry kItemTable[] = {
    {SAVE_CLASS_HEADER, 0, sizeof(SampleItem), 1, nullptr, "SampleItem"},
    SAVE_MEMBER(SampleItem, value, SAVE_DATA, nullptr),
    {SAVE_END, 0, 0, 0, nullptr, nullptr},
};

// Rows written out by hand hold an element size and a count: items is 2 pointers, parts 3
// structures, spots 4 hooks of 8 bytes.
const SaveTableEntry kSampleTable[] = {
    {SAVE_CLASS_HEADER, 0, sizeof(SampleRecord), 1, nullptr, "SampleRecord"},
    SAVE_MEMBER(SampleRecord, value, SAVE_DATA, nullptr),
    {SAVE_POINTER, offsetof(SampleRecord, items), sizeof(SampleItem*), 2, kItemTable, "items"},
    {SAVE_STRUCT, offsetof(SampleRecord, parts), sizeof(SamplePart), 3, kPartTable, "parts"},
    SAVE_MEMBER(SampleRecord, name, SAVE_STRING, nullptr),
    SAVE_MEMBER(SampleRecord, other, SAVE_STRING, nullptr),
    SAVE_MEMBER(SampleRecord, when, SAVE_TIME, nullptr),
    SAVE_MEMBER(SampleRecord, self, SAVE_RELATIVE_POINTER, nullptr),
    SAVE_MEMBER(SampleRecord, target, SAVE_DATA, nullptr),
    {SAVE_ADD_HOOK, offsetof(SampleRecord, spots), 8, 4, nullptr, "spots"},
    SAVE_MEMBER(SampleRecord, hooks, SAVE_OBJECT_LIST, SAVE_LIST_TABLE(SAVELIST_HOOK)),
    SAVE_MEMBER(SampleRecord, hookRef, SAVE_HOOK_POINTER, nullptr),
    SAVE_MEMBER(SampleRecord, force, SAVE_FORCE_REFERENCE, nullptr),
    SAVE_MEMBER(SampleRecord, objects, SAVE_OBJECT_LIST, nullptr),
    SAVE_MEMBER(SampleRecord, missing, SAVE_OBJECT_LIST, nullptr),
    {SAVE_END, 0, 0, 0, nullptr, nullptr},
};

// The sample borrows two of the archive's singleton ids, one for the record and one for its items.
constexpr uint32_t kSampleId = SAVE_ID_OBJECT_SYSTEM;
constexpr uint32_t kItemId = SAVE_ID_DECAL;
using Items = std::vector<std::unique_ptr<SampleItem>>;

// Called by the archive for an item it has to make. The vector holds owning pointers, so an item's
// address stays good while the vector grows.
void* MakeItem(void* items) {
    auto* made = static_cast<Items*>(items);
    made->push_back(std::make_unique<SampleItem>());
    return made->back().get();
}

// The record is registered as an object that exists already; items have no object, only MakeItem
// and the list it adds to. Record and list must outlive the archive.
void RegisterSample(SaveArchive& archive, SampleRecord* record, Items* items) {
    archive.RegisterSingleton({kSampleId, record, kSampleTable, sizeof(SampleRecord), nullptr});
    archive.RegisterSingleton({kItemId, nullptr, kItemTable, sizeof(SampleItem), nullptr, &MakeItem, items, nullptr});
}
const char* const kTexts[] = {"alpha", "beta_gamma", "", "a_longer_text_of_the_sample"};

// Deleting null is harmless, so this also serves a record that a refused body left half filled.
void Release(SampleRecord& record) {
    delete record.hooks;
    delete record.objects;
    delete record.missing;
}

}  // namespace

std::string WriteSampleSaveBody(int variant) {
    SampleRecord record{};
    record.value = 0x1000u + uint32_t(variant);
    for (int i = 0; i < 3; ++i) record.parts[i] = {variant * 10 + i, float(i) * 0.5f};
    // Variant 0 gives "alpha" and "beta_gamma", variant 2 an empty text and the long one; variants
    // 1 and 3 have a null second text.
    record.name = kTexts[variant & 3];
    record.other = (variant & 1) != 0 ? nullptr : kTexts[(variant + 1) & 3];
    record.when = float(variant);
    // Variants 2 and 3 point into the record itself, the others hold null.
    record.self = (variant & 2) != 0 ? &record.target : nullptr;
    record.hooks = new KIV_List();
    // Variant 0 links one spot, variant 3 all four; hookRef then names the last one linked.
    for (int i = 0; i <= (variant & 3); ++i) record.hooks->AddTail(record.spots[i]);
    record.hookRef = record.spots[variant & 3];
    record.force = -1;
    record.objects = new KIV_List();
    // Variants 1 and 3 hold two items, 2 one item twice, 0 none.
    SampleItem first{0xA0u + uint32_t(variant)}, second{0xB0u};
    if ((variant & 1) != 0) {
        record.items[0] = &first;
        record.items[1] = &second;
    } else if (variant == 2) {
        record.items[0] = record.items[1] = &first;
    }
    Items unused;
    SaveArchive archive;
    RegisterSample(archive, &record, &unused);
    archive.AddRoot(kSampleId);
    SaveMemoryStream stream;
    archive.SerializeBody(&stream);
    Release(record);
    const std::vector<uint8_t>& bytes = stream.Bytes();
    return std::string(bytes.begin(), bytes.end());
}

bool ReadSampleSaveBody(const uint8_t* bytes, size_t size) {
    SampleRecord record{};
    Items items;
    bool ok = false;
    {
        // The texts of the record live in the archive, so the checks run inside this block, before
        // it is destroyed.
        SaveArchive archive;
        RegisterSample(archive, &record, &items);
        SaveMemoryStream stream(bytes, size);
        ok = archive.SerializeBody(&stream);
        if (ok) {
            // Item pointers name items made by this read.
            for (const SampleItem* item : record.items) {
                bool made = item == nullptr;
                for (const auto& m : items) made = made || m.get() == item;
                // A trap ends the process at once, so a fuzz run reports a bad pointer as a crash.
                if (!made) __builtin_trap();
            }
            // Everything the record now points at lies in the record or the archive.
            const auto* self = reinterpret_cast<const uint8_t*>(record.self);
            const auto* start = reinterpret_cast<const uint8_t*>(&record);
            // All four bytes of the float must lie inside the record, not just the first.
            if (self != nullptr && (self < start || self + sizeof(float) > start + sizeof(record))) __builtin_trap();
            for (const char* text : {record.name, record.other}) {
                if (text == nullptr) continue;
                size_t n = 0;
                while (text[n] != 0) ++n;  // terminated inside the archive's texts
            }
        }
    }
    Release(record);
    return ok;
}
