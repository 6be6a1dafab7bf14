/*
 * Saves and restores a graph of game objects and records by walking tables that describe their
 * members. Saving gathers whatever is reachable from the added roots and objects, numbers it,
 * writes a head of ids, texts and a hook signature, then writes each record. Loading recreates the
 * entries from the ids in the same order, prepares them so that hooks get the same numbers, checks
 * the signature and then reads the records. Pointers travel as one-based indices or offsets, with
 * zero or minus one for none. Both directions share the same entry, hook and string state, and the
 * first failure stops the rest.
 */
#include "game/save/save_archive.h"

#include <cstring>

#include "engine/core/kiv_bytes.h"
#include "engine/containers/kiv_list.h"
#include "engine/core/kiv_clock.h"
#include "engine/core/kiv_debug.h"
#include "game/effects/fx_system.h"
#include "game/level/level_manager.h"
#include "game/objects/object.h"
#include "game/objects/object_system.h"
#include "game/render/render_system.h"
#include "game/save/save_registry.h"
#include "game/save/savefile.h"
#include "game/world/game.h"

namespace {

// The archive whose body is running, or null outside one. ActiveScope sets it and Active hands it
// out.
SaveArchive* g_activeArchive = nullptr;

uint32_t Ror32(uint32_t v, uint32_t n) {
    // Masks the count to 0..31 and treats 0 apart, because shifting a 32-bit value by 32 is
    // undefined. Ror32(1, 1) gives 0x80000000.
    n &= 31;
    return n == 0 ? v : (v >> n) | (v << (32 - n));
}



KIV_PoolDesc* ListPool() {
    Game* game = g_game;
    return game != nullptr ? game->GetListNodePool() : nullptr;
}

// Makes the archive the active one for the length of a body.
struct ActiveScope {
    // Remembers the archive that was active before and puts it back on every way out, so bodies
    // may nest.
    explicit ActiveScope(SaveArchive* archive) : previous(g_activeArchive) { g_activeArchive = archive; }
    ~ActiveScope() { g_activeArchive = previous; }
    SaveArchive* previous;
};

// Limits the recursion through subtables. The signature walk stops quietly beyond it, while Walk
// treats it as a failure.
constexpr int kMaxTableDepth = 16;

}  // namespace

// --- Streams -----------------------------------------------------------------------------------

bool SaveMemoryStream::Write(const void* bytes, uint32_t n) {
    // A stream works in one direction; the wrong call answers false and leaves the bytes alone.
    if (!m_writing) return false;
    const auto* p = static_cast<const uint8_t*>(bytes);
    m_bytes.insert(m_bytes.end(), p, p + n);
    return true;
}

bool SaveMemoryStream::Read(void* buffer, uint32_t n) {
    // The position moves just after this check has passed, so it stays within the size and the
    // subtraction cannot wrap.
    if (m_writing || n > m_bytes.size() - m_position) return false;
    // A null buffer skips n bytes, since the position still advances.
    if (buffer != nullptr) std::memcpy(buffer, m_bytes.data() + m_position, n);
    m_position += n;
    return true;
}

bool SaveFileStream::IsWriting() const {
    return m_file != nullptr && m_file->IsWriting();
}

// Collects small writes into runs of up to kRun bytes. The last run stays in m_pending until Flush
// is called, and SerializeBody does not call it. After one failed write, later ones are refused.
bool SaveFileStream::Write(const void* bytes, uint32_t n) {
    if (m_file == nullptr || m_failed) return false;
    // Flushing before the new bytes are taken keeps them in order, also for a large block that
    // goes straight to the file below.
    if (m_pending.size() + n > kRun && !Flush()) return false;
    if (n >= kRun) {
        m_failed = !m_file->Write(bytes, n);
        return !m_failed;
    }
    const auto* from = static_cast<const uint8_t*>(bytes);
    m_pending.insert(m_pending.end(), from, from + n);
    return true;
}

bool SaveFileStream::Flush() {
    if (m_file == nullptr || m_failed) return false;
    if (!m_pending.empty()) m_failed = !m_file->Write(m_pending.data(), uint32_t(m_pending.size()));
    // Cleared on failure too; m_failed then blocks further writes, so the lost run cannot be
    // followed by later bytes.
    m_pending.clear();
    return !m_failed;
}

bool SaveFileStream::Read(void* buffer, uint32_t n) {
    return m_file != nullptr && m_file->Read(buffer, n);
}

// --- Archive -----------------------------------------------------------------------------------

SaveArchive::SaveArchive() {
    // Computes the signature of all registered tables once per archive. WriteBody and ReadBody do
    // not put it in the stream; the check there is on the hook signature.
    uint32_t count = 0;
    const SaveTableEntry* const* tables = SavedTypeRegistry(&count);
    m_formatSignature = ComputeFormatSignature(tables, count);
}

SaveArchive::~SaveArchive() {
    FreeStrings();
}

SaveArchive* SaveArchive::Active() {
    return g_activeArchive;
}

// The map's values point into m_stringMemory, so both go together. Members restored from
// SAVE_STRING rows point there as well and are valid just until the next ReadBody or the end of
// the archive. The swap gives the memory back, which clear would not have to do.
void SaveArchive::FreeStrings() {
    m_readStrings.clear();
    std::vector<char>().swap(m_stringMemory);
}

uint32_t SaveArchive::ComputeFormatSignature(const SaveTableEntry* const* tables, uint32_t count) {
    uint32_t v = 292;
    uint32_t k = 0;
    // Each table and, depth first, the subtables it walks: a changed row
    // anywhere (its kind, place, size, count, name or the small value a list
    // or offset row keeps in its subtable word) changes the value.
    struct Walker {
        uint32_t& v;
        uint32_t& k;
        void Run(const SaveTableEntry* table, int depth) {
            if (table == nullptr || depth > kMaxTableDepth) return;
            for (const SaveTableEntry* e = table; e->kind != SAVE_END; ++e) {
                // The rotation grows with each row, so the same row adds different bits at another
                // position. The first row rotates its name by 3, its kind and count by 10 and its
                // place and size by 16; the second uses 6, 13 and 19.
                k += 3;
                v ^= Ror32(HashName(e->name != nullptr ? e->name : ""), k);
                v ^= Ror32(e->kind * 0x9E3779B1u + e->count, k + 7);
                v ^= Ror32((e->offset * 0x85EBCA6Bu) ^ (e->size * 0xC2B2AE35u), k + 13);
                // These are the kinds whose subtable WalkEntry recurses into with the same record.
                // A pointer row's table is left out here, as it describes a different record.
                const bool walksSub = e->kind == SAVE_CLASS_HEADER || e->kind == SAVE_BASECLASS ||
                                      e->kind == SAVE_STRUCT;
                if (walksSub)
                    Run(e->subtable, depth + 1);
                else if (e->kind == SAVE_OBJECT_LIST || e->kind == SAVE_POINTER_OFFSETS)
                    v ^= Ror32(uint32_t(reinterpret_cast<uintptr_t>(e->subtable)) * 0x27D4EB2Fu, k + 19);
            }
        }
    } walker{v, k};
    for (uint32_t i = 0; i < count; ++i) walker.Run(tables[i], 0);
    return v;
}

// Empties what belongs to one body. Registered singletons, the error text and the texts read stay,
// as they are needed after SerializeBody returns. Entries must start empty for a load, because
// indices are given by the order of creation.
void SaveArchive::Reset() {
    m_entries.clear();
    m_entryIndex.clear();
    m_hooks.clear();
    m_hookIndex.clear();
    m_hookSignature = 0;
    m_strings.clear();
    m_stringTotal = 0;
    m_placed.clear();
}

void SaveArchive::Fail(const char* why) {
    // Keeps the first reason, as later failures tend to follow from it. The flag also makes the
    // read and write helpers refuse further work, so callers need not test each call.
    if (!m_failed) {
        m_failed = true;
        m_error = why;
        KIV_DebugPrint("SaveArchive: %s\n", why);
    }
}

// Registering an id again replaces the old description. Entries keep pointers to elements of this
// list, so registration belongs before AddRoot and outside a running body.
void SaveArchive::RegisterSingleton(const SaveSingleton& singleton) {
    for (SaveSingleton& s : m_singletons) {
        if (s.id == singleton.id) {
            s = singleton;
            return;
        }
    }
    m_singletons.push_back(singleton);
}

// A description with a record stands for one existing record. One without a record but with a
// create function stands for a kind, whose records are made anew on load; FindKind looks for
// those.
const SaveSingleton* SaveArchive::FindSingleton(uint32_t id) const {
    for (const SaveSingleton& s : m_singletons)
        if (s.id == id && s.record != nullptr) return &s;
    return nullptr;
}

const SaveSingleton* SaveArchive::FindKind(uint32_t id) const {
    for (const SaveSingleton& s : m_singletons)
        if (s.id == id && s.record == nullptr && s.create != nullptr) return &s;
    return nullptr;
}

// Lets a pointer row find its kind: the row's subtable address is compared with the table of each
// kind.
const SaveSingleton* SaveArchive::FindKindOfTable(const SaveTableEntry* table) const {
    for (const SaveSingleton& s : m_singletons)
        if (s.table == table && s.record == nullptr && s.create != nullptr) return &s;
    return nullptr;
}

// Puts a record of a registered kind in the entry table. Answers true if it is in already, so
// shared and circular pointers end here, and false for null or an unknown kind without failing the
// save.
bool SaveArchive::AddRecord(uint32_t kindId, void* record) {
    const SaveSingleton* kind = FindKind(kindId);
    if (record == nullptr || kind == nullptr) return false;
    if (m_entryIndex.count(record) != 0) return true;
    if (m_entries.size() >= SAVE_MAX_OBJECTS) {
        Fail("too many objects to save");
        return false;
    }
    m_entries.push_back({kindId, record, nullptr, kind, false});
    // Taken after the push, so the first entry has index 1 and 0 is left to mean null.
    m_entryIndex[record] = uint32_t(m_entries.size());
    return true;
}

void* SaveArchive::RecordOfKind(uint32_t index, uint32_t kindId) {
    if (index == 0) return nullptr;
    // An index from the file must name an entry of exactly the wanted kind. Game objects and
    // records of other kinds are refused, since the caller stores the result as a typed pointer.
    if (index > m_entries.size() || m_entries[index - 1].object != nullptr ||
        m_entries[index - 1].singleton == nullptr || m_entries[index - 1].singleton->id != kindId) {
        Fail("a saved pointer names a record of another kind");
        return nullptr;
    }
    return m_entries[index - 1].record;
}

// Gives each record made by CreateSavedObject back to its kind once, with word of whether the
// whole load succeeded. Entries gathered for a save or found as singletons are not marked as
// created and are passed over.
void SaveArchive::ReleaseCreated(bool readOk) {
    for (Entry& e : m_entries) {
        if (!e.created) continue;
        e.created = false;
        if (e.singleton != nullptr && e.singleton->release != nullptr)
            e.singleton->release(e.record, e.singleton->context, readOk);
    }
}

// A starting point for the gather: the singleton's table is walked later and pulls in what it
// points at. It needs a registered singleton that has a record.
bool SaveArchive::AddRoot(uint32_t singletonId) {
    const SaveSingleton* singleton = FindSingleton(singletonId);
    if (singleton == nullptr) return false;
    if (m_entryIndex.count(singleton->record) != 0) return true;
    m_entries.push_back({singletonId, singleton->record, nullptr, singleton, false});
    m_entryIndex[singleton->record] = uint32_t(m_entries.size());
    return true;
}

bool SaveArchive::AddObject(Object* object) {
    if (object == nullptr) return false;
    if (m_entryIndex.count(object) != 0) return true;
    const uint32_t id = object->GetSaveId();
    // An object without a save id, or with one from the singleton range, is left out without
    // failing. Pointers to it are then written as 0 and read back as null.
    if (id == 0 || (id & SAVE_ID_SINGLETON) != 0) return false;
    if (m_entries.size() >= SAVE_MAX_OBJECTS) {
        Fail("too many objects to save");
        return false;
    }
    m_entries.push_back({id, object, object, nullptr, false});
    m_entryIndex[object] = uint32_t(m_entries.size());
    return true;
}

// Numbers addresses in the order they arrive, starting at 1. Save and load must register the same
// hooks in the same order, because just the number is written for a pointer to one.
void SaveArchive::AddHook(const void* address, const char* name) {
    if (address == nullptr || m_hookIndex.count(address) != 0) return;
    const uint32_t n = uint32_t(m_hooks.size());
    m_hooks.push_back(address);
    m_hookIndex[address] = n + 1;
    // Rotating by three bits per position makes the signature depend on the order of the hooks as
    // well as on their names.
    m_hookSignature ^= Ror32(HashName(name != nullptr ? name : ""), 3 * n);
}

bool SaveArchive::AddString(const char* text) {
    // An empty text hashes to 0, as null does: both read back as null.
    if (text == nullptr || text[0] == 0) return true;
    const uint32_t hash = HashName(text);
    // The table is keyed by hash, because a record stores just the hash of its text and must find
    // the one text again by it.
    auto found = m_strings.find(hash);
    if (found != m_strings.end()) {
        // Two texts with one hash would read back as one: refuse the save
        // rather than swap texts.
        if (found->second != text) Fail("two saved texts share one name hash");
        return !m_failed;
    }
    if (hash == 0) {
        Fail("a saved text hashes to 0");
        return false;
    }
    if (m_strings.size() >= SAVE_MAX_STRINGS) {
        Fail("more than 256 distinct texts to save");
        return false;
    }
    m_strings.emplace(hash, text);
    // Counts the terminator too, as WriteBody writes it: "abc" adds 4.
    m_stringTotal += uint32_t(std::strlen(text)) + 1;
    return true;
}

// Size of a record known to this archive, taken from an object's class header or from the
// singleton's description. Answers 0 when the record is not in the archive or its size is unknown,
// which callers take as not measurable.
uint32_t SaveArchive::RecordSizeOf(const void* record) const {
    const uint32_t index = IndexOf(record);
    if (index == 0) return 0;
    const Entry& entry = m_entries[index - 1];
    if (entry.object != nullptr) {
        const SaveTableEntry* table = entry.object->GetSaveTable();
        return table != nullptr && table->kind == SAVE_CLASS_HEADER ? table->size : 0;
    }
    return entry.singleton != nullptr ? entry.singleton->recordSize : 0;
}

uint32_t SaveArchive::IndexOf(const void* record) const {
    auto found = m_entryIndex.find(record);
    return found != m_entryIndex.end() ? found->second : 0;
}

// Turns a saved index back into a record of any type. Use ObjectAt or RecordOfKind where the type
// matters, as this checks the range alone.
void* SaveArchive::RecordAt(uint32_t index) {
    if (index == 0) return nullptr;
    if (index > m_entries.size()) {
        Fail("an object index outside the object table");
        return nullptr;
    }
    return m_entries[index - 1].record;
}

Object* SaveArchive::ObjectAt(uint32_t index) {
    if (index == 0) return nullptr;
    // Besides the range, the entry must be a game object; a record's address handed over as an
    // Object would be the wrong type.
    if (index > m_entries.size() || m_entries[index - 1].object == nullptr) {
        Fail("an object index outside the object table");
        return nullptr;
    }
    return m_entries[index - 1].object;
}

// Answers 0 for an address that is not a hook, so such a pointer reads back as null.
uint32_t SaveArchive::HookIndexOf(const void* address) const {
    auto found = m_hookIndex.find(address);
    return found != m_hookIndex.end() ? found->second : 0;
}

const char* SaveArchive::FindString(uint32_t hash) const {
    auto found = m_readStrings.find(hash);
    return found != m_readStrings.end() ? found->second : nullptr;
}

bool SaveArchive::WriteU32(uint32_t value) {
    uint8_t bytes[4];
    KIV_PutU32(bytes, value);
    return WriteBytes(bytes, 4);
}

// After a failure nothing more reaches the stream, so a failed save ends at the first error.
bool SaveArchive::WriteBytes(const void* bytes, uint32_t n) {
    if (m_failed) return false;
    if (m_stream == nullptr || !m_stream->Write(bytes, n)) {
        Fail("the save file could not be written");
        return false;
    }
    return true;
}

bool SaveArchive::ReadU32(uint32_t* value) {
    uint8_t bytes[4];
    // The value is set to 0 on failure, so a caller never sees an uninitialised number.
    if (!ReadBytes(bytes, 4)) {
        *value = 0;
        return false;
    }
    *value = KIV_GetU32(bytes);
    return true;
}

bool SaveArchive::ReadBytes(void* buffer, uint32_t n) {
    if (m_failed) return false;
    if (m_stream == nullptr || !m_stream->Read(buffer, n)) {
        Fail("the saved game ends early or is damaged");
        return false;
    }
    return true;
}

// --- Table walking -----------------------------------------------------------------------------

void SaveArchive::GatherRecord(void* record, const SaveTableEntry* table) {
    // The bounds have size 0 because gathering does not use them to measure relative pointers.
    // WriteRecord and ReadRecord take the size from the class header instead.
    Walk(static_cast<uint8_t*>(record), table, SavePass::Gather, {static_cast<uint8_t*>(record), 0}, 0);
}

void SaveArchive::WriteRecord(void* record, const SaveTableEntry* table) {
    // Without a class header the size is 0, and a relative pointer in that record is then written
    // as null, as no target lies inside an empty range.
    const uint32_t size = table != nullptr && table->kind == SAVE_CLASS_HEADER ? table->size : 0;
    Walk(static_cast<uint8_t*>(record), table, SavePass::Write, {static_cast<uint8_t*>(record), size}, 0);
}

void SaveArchive::PrepareRecord(void* record, const SaveTableEntry* table) {
    Walk(static_cast<uint8_t*>(record), table, SavePass::Prepare, {static_cast<uint8_t*>(record), 0}, 0);
}

void SaveArchive::ReadRecord(void* record, const SaveTableEntry* table) {
    const uint32_t size = table != nullptr && table->kind == SAVE_CLASS_HEADER ? table->size : 0;
    Walk(static_cast<uint8_t*>(record), table, SavePass::Read, {static_cast<uint8_t*>(record), size}, 0);
}

void SaveArchive::Walk(uint8_t* record, const SaveTableEntry* table, SavePass pass, const Bounds& bounds,
                       int depth) {
    if (table == nullptr || record == nullptr) return;
    // A table that reaches itself through its subtables would recurse without end; it fails here
    // instead.
    if (depth > kMaxTableDepth) {
        Fail("save tables nest too deeply");
        return;
    }
    for (const SaveTableEntry* e = table; e->kind != SAVE_END && !m_failed; ++e)
        WalkEntry(record, *e, pass, bounds, depth);
}

void SaveArchive::WalkEntry(uint8_t* record, const SaveTableEntry& e, SavePass pass, const Bounds& bounds,
                            int depth) {
    // The four passes share this one function, so a row is visited in the same order in each. A
    // row must write and read the same number of bytes, or each value after it would be misplaced.
    const bool writing = pass == SavePass::Write;
    const bool reading = pass == SavePass::Read;
    uint8_t* member = record + e.offset;
    switch (e.kind) {
        case SAVE_CLASS_HEADER:
            // The house tables name the base class's table here.
            Walk(record, e.subtable, pass, bounds, depth + 1);
            return;
        case SAVE_BASECLASS:
            // The base part is walked with the same record address, so the offsets in the base
            // table count from the start of the whole record.
            Walk(record, e.subtable, pass, bounds, depth + 1);
            return;
        case SAVE_STRUCT:
            // An array of structs: each element lies e.size bytes after the last and gets its own
            // walk. The bounds stay those of the whole record.
            for (uint32_t i = 0; i < e.count && !m_failed; ++i)
                Walk(member + size_t(i) * e.size, e.subtable, pass, bounds, depth + 1);
            return;
        case SAVE_DATA:
            // Copied as raw memory, so it suits plain values; an address stored in such a row
            // would be meaningless after a load.
            if (writing) WriteBytes(member, e.size * e.count);
            if (reading) ReadBytes(member, e.size * e.count);
            return;
        case SAVE_OBJECT_LIST:
            for (uint32_t i = 0; i < e.count && !m_failed; ++i) WalkList(member + size_t(i) * e.size, e, pass);
            return;
        case SAVE_ADD_HOOK:
            // Registered in both passes that run before the records, so each hook has its number
            // before any pointer to it is written or read.
            if (pass == SavePass::Gather || pass == SavePass::Prepare)
                for (uint32_t i = 0; i < e.count; ++i) AddHook(member + size_t(i) * e.size, e.name);
            return;
        case SAVE_FORCE_REFERENCE:
            // Nothing of a force reference goes into the stream. A save cancels the force on the
            // live object too, and a load leaves -1 in the member.
            if (pass == SavePass::Gather || pass == SavePass::Prepare) {
                for (uint32_t i = 0; i < e.count; ++i) {
                    auto* index = reinterpret_cast<int32_t*>(member + size_t(i) * e.size);
                    *index = Object::CancelForce(*index);
                }
            }
            if (reading)
                for (uint32_t i = 0; i < e.count; ++i) *reinterpret_cast<int32_t*>(member + size_t(i) * e.size) = -1;
            return;
        default:
            break;
    }
    // Preparing deals just with hooks, lists and force references. The rows below need the stream,
    // and the hook signature has to be checked before any of them is read.
    if (pass == SavePass::Prepare) return;
    for (uint32_t i = 0; i < e.count && !m_failed; ++i) {
        uint8_t* at = member + size_t(i) * e.size;
        void** slot = reinterpret_cast<void**>(at);
        switch (e.kind) {
            // Gathering follows the pointer and adds its target, which may itself be gathered
            // later. Writing then needs just the index. The slot is cast from void* without
            // adjustment, so for a row without a subtable it must hold an Object pointer exactly.
            case SAVE_POINTER: {
                // A member names a game object (no subtable) or a record of the
                // kind whose table the subtable is; a saved index naming
                // anything else is refused rather than handed over as the wrong type.
                const SaveSingleton* kind = e.subtable != nullptr ? FindKindOfTable(e.subtable) : nullptr;
                if (pass == SavePass::Gather) {
                    if (e.subtable == nullptr)
                        AddObject(static_cast<Object*>(*slot));
                    else if (kind != nullptr && !kind->ownerGathers)
                        AddRecord(kind->id, *slot);
                }
                if (writing) WriteU32(IndexOf(*slot));
                if (reading) {
                    uint32_t index = 0;
                    if (!ReadU32(&index)) break;
                    if (e.subtable == nullptr)
                        *slot = ObjectAt(index);
                    else if (index == 0)
                        *slot = nullptr;
                    else if (kind == nullptr)
                        Fail("a saved pointer to a record this game does not restore");
                    else
                        *slot = RecordOfKind(index, kind->id);
                }
                break;
            }
            case SAVE_HOOK_POINTER:
                if (writing) WriteU32(HookIndexOf(*slot));
                if (reading) {
                    uint32_t index = 0;
                    if (!ReadU32(&index)) break;
                    // Equal to the size is still valid, because hook indices start at 1.
                    if (index > m_hooks.size()) {
                        Fail("a hook index outside the hook list");
                        break;
                    }
                    *slot = index == 0 ? nullptr : const_cast<void*>(m_hooks[index - 1]);
                }
                break;
            case SAVE_STRING: {
                auto** text = reinterpret_cast<const char**>(at);
                if (pass == SavePass::Gather) AddString(*text);
                // Gather has already put the text in the string table, so the hash alone is
                // enough. Null and empty texts are both stored as 0.
                if (writing) WriteU32(*text != nullptr ? HashName(*text) : 0);
                if (reading) {
                    uint32_t hash = 0;
                    if (!ReadU32(&hash)) break;
                    const char* found = hash == 0 ? nullptr : FindString(hash);
                    if (hash != 0 && found == nullptr) Fail("a saved text that is not in the string table");
                    *text = found;
                }
                break;
            }
            case SAVE_RELATIVE_POINTER: {
                // Only targets inside the saved record itself can be restored.
                if (writing) {
                    const auto* target = static_cast<const uint8_t*>(*slot);
                    int64_t delta = 0;
                    if (target != nullptr && target >= bounds.base && target < bounds.base + bounds.size)
                        delta = int64_t(target - at);
                    WriteU32(uint32_t(int32_t(delta)));
                }
                if (reading) {
                    uint32_t raw = 0;
                    if (!ReadU32(&raw)) break;
                    if (raw == 0) {
                        *slot = nullptr;
                        break;
                    }
                    // Worked out in 64 bits and as an offset, so that a damaged value is refused
                    // before it becomes a pointer.
                    const int64_t target = int64_t(at - bounds.base) + int64_t(int32_t(raw));
                    if (target < 0 || target + int64_t(sizeof(void*)) > int64_t(bounds.size)) {
                        Fail("a relative pointer outside its record");
                        break;
                    }
                    *slot = const_cast<uint8_t*>(bounds.base) + target;
                }
                break;
            }
            case SAVE_NODE_POINTERS:
                // Bone nodes are a cache found again by name.
                if (writing) WriteU32(0);
                if (reading) {
                    uint32_t raw = 0;
                    if (ReadU32(&raw)) *slot = nullptr;
                }
                break;
            // Stored as the animation's index in the object system, with -1 for none. The index is
            // resolved against the loaded level, so that level's animations must be there before
            // the read.
            case SAVE_ANIM_POINTER: {
                ObjectSystem* objects = g_game != nullptr ? g_game->m_objects : nullptr;
                if (writing) {
                    int32_t index = -1;
                    if (*slot != nullptr && objects != nullptr)
                        index = objects->GetAnimIndex(static_cast<const ANM_Anim*>(*slot));
                    WriteU32(uint32_t(index));
                }
                if (reading) {
                    uint32_t raw = 0;
                    if (!ReadU32(&raw)) break;
                    ANM_Anim* anim = nullptr;
                    if (int32_t(raw) != -1) {
                        anim = objects != nullptr ? objects->GetAnimByIndex(int32_t(raw)) : nullptr;
                        if (anim == nullptr) Fail("an animation index outside the level's animations");
                    }
                    *slot = anim;
                }
                break;
            }
            // Works like the animation row above, with the render system resolving the index.
            case SAVE_TEXTURE_POINTER: {
                RenderSystem* render = g_game != nullptr ? g_game->m_render : nullptr;
                if (writing) {
                    int32_t index = -1;
                    if (*slot != nullptr && render != nullptr)
                        index = render->GetTextureIndex(static_cast<const GFX_Texture*>(*slot));
                    WriteU32(uint32_t(index));
                }
                if (reading) {
                    uint32_t raw = 0;
                    if (!ReadU32(&raw)) break;
                    GFX_Texture* texture = nullptr;
                    if (int32_t(raw) != -1) {
                        texture = render != nullptr ? render->GetTextureByIndex(int32_t(raw)) : nullptr;
                        if (texture == nullptr) Fail("a texture index outside the level's textures");
                    }
                    *slot = texture;
                }
                break;
            }
            // Stored as the time passed since the stamp, because the clock may stand elsewhere
            // after a load. A stamp of 97 at time 100 stores 3; loaded at time 10 it becomes 7.
            // Stamps in the future work too, as a negative span.
            case SAVE_TIME: {
                auto* value = reinterpret_cast<float*>(at);
                if (writing) {
                    const float span = g_kivClock.now - *value;
                    WriteBytes(&span, 4);
                }
                if (reading) {
                    float span = 0.0f;
                    if (ReadBytes(&span, 4)) *value = g_kivClock.now - span;
                }
                break;
            }
            case SAVE_FX_POINTER: {
                // A position in the loaded effect data, as its offset; only
                // offsets inside that data become pointers again (what may
                // stand there is for the owner's read to check).
                FxSystem* fx = g_game != nullptr ? g_game->m_fx : nullptr;
                if (writing) {
                    int32_t offset = -1;
                    if (*slot != nullptr) {
                        // Without an effect system the offset stays -1, and a non-null pointer
                        // then fails the save rather than being dropped.
                        offset = fx != nullptr ? fx->StreamPosToOffset(static_cast<const uint8_t*>(*slot)) : -1;
                        if (offset < 0) {
                            Fail("an effect pointer outside the effect data");
                            break;
                        }
                    }
                    WriteU32(uint32_t(offset));
                }
                if (reading) {
                    uint32_t raw = 0;
                    if (!ReadU32(&raw)) break;
                    if (int32_t(raw) == -1) {
                        *slot = nullptr;
                        break;
                    }
                    const uint8_t* at = fx != nullptr ? fx->OffsetToStreamPos(int32_t(raw)) : nullptr;
                    if (at == nullptr) Fail("a saved effect offset outside the effect data");
                    *slot = const_cast<uint8_t*>(at);
                }
                break;
            }
            // The base member must come before this row in the table, because the read measures
            // from the base pointer that was just restored. With a base record of 64 bytes, a
            // pointer 20 bytes into it stores 20, and a stored 64 or more is refused.
            case SAVE_POINTER_OFFSETS: {
                // A pointer into the record that another member of this
                // record points at (the base, at the offset the subtable word
                // holds): its distance from the base, -1 for null. The base
                // must be a record of the archive, whose size bounds the distance.
                const uintptr_t baseAt = reinterpret_cast<uintptr_t>(e.subtable);
                if (bounds.size != 0 && baseAt + sizeof(void*) > bounds.size) {
                    Fail("a pointer offset row whose base lies outside its record");
                    break;
                }
                const auto* base = *reinterpret_cast<const uint8_t* const*>(record + baseAt);
                const uint32_t baseSize = RecordSizeOf(base);
                if (writing) {
                    const auto* target = static_cast<const uint8_t*>(*slot);
                    // A null pointer and an unsaved base both give the all-ones word, which the
                    // read turns into null.
                    if (target == nullptr || baseSize == 0) {
                        // Without a saved base the pointer cannot be found again: none.
                        WriteU32(0xFFFFFFFFu);
                    } else if (target >= base && target < base + baseSize) {
                        WriteU32(uint32_t(target - base));
                    } else {
                        Fail("a pointer outside the saved record it is measured from");
                    }
                }
                if (reading) {
                    uint32_t raw = 0;
                    if (!ReadU32(&raw)) break;
                    if (raw == 0xFFFFFFFFu) {
                        *slot = nullptr;
                    } else if (baseSize == 0 || raw >= baseSize) {
                        Fail("a pointer offset outside the record it is measured from");
                    } else {
                        *slot = const_cast<uint8_t*>(base) + raw;
                    }
                }
                break;
            }
            default:
                // Gathering passes over an unknown kind; writing or reading one fails, because its
                // size in the stream is not known.
                if (writing || reading) Fail("a save table row of a kind this archive cannot save");
                break;
        }
    }
}

void SaveArchive::WalkList(uint8_t* member, const SaveTableEntry& e, SavePass pass) {
    auto** slot = reinterpret_cast<KIV_List**>(member);
    const uintptr_t type = reinterpret_cast<uintptr_t>(e.subtable);
    // The subtable word holds a small list type here, not an address. One type stores object
    // indices and the other hook indices; a list of any other type puts nothing in the stream.
    const bool objectList = type == SAVELIST_SAVEOBJ;
    switch (pass) {
        case SavePass::Gather:
            // A list that does not exist still takes a hook number, under the member's own
            // address. Otherwise the hooks after it would be numbered differently from the load,
            // where Prepare makes each list.
            AddHook(*slot != nullptr ? static_cast<const void*>(*slot) : member, e.name);
            if (objectList && *slot != nullptr) {
                KIV_ListIterator it;
                for (void* v = KIV_ListIterator::First(*slot, &it); v != nullptr; v = KIV_ListIterator::Next(&it))
                    AddObject(static_cast<Object*>(v));
            }
            return;
        case SavePass::Prepare:
            // Made before the hook is added, so that the hook's address is the list itself, which
            // other members may refer to. If the save held no list, the read deletes it again.
            if (*slot == nullptr) *slot = new KIV_List(ListPool());
            AddHook(*slot, e.name);
            return;
        case SavePass::Write: {
            if (type != SAVELIST_SAVEOBJ && type != SAVELIST_HOOK) return;
            if (*slot == nullptr) {
                WriteU32(0xFFFFFFFFu);
                return;
            }
            // Two walks: the count of the elements in the tables, then their indices.
            uint32_t n = 0;
            KIV_ListIterator it;
            for (void* v = KIV_ListIterator::First(*slot, &it); v != nullptr; v = KIV_ListIterator::Next(&it))
                if ((objectList ? IndexOf(v) : HookIndexOf(v)) != 0) ++n;
            WriteU32(n);
            KIV_ListIterator again;
            for (void* v = KIV_ListIterator::First(*slot, &again); v != nullptr; v = KIV_ListIterator::Next(&again)) {
                const uint32_t index = objectList ? IndexOf(v) : HookIndexOf(v);
                if (index != 0) WriteU32(index);
            }
            return;
        }
        case SavePass::Read: {
            if (type != SAVELIST_SAVEOBJ && type != SAVELIST_HOOK) return;
            uint32_t n = 0;
            if (!ReadU32(&n)) return;
            if (n == 0xFFFFFFFFu) {
                // The all-ones count stands for a missing list, unlike 0, which is an empty one.
                delete *slot;
                *slot = nullptr;
                return;
            }
            if (n > SAVE_MAX_LIST_ENTRIES) {
                Fail("a saved list longer than the archive allows");
                return;
            }
            for (uint32_t i = 0; i < n && !m_failed; ++i) {
                uint32_t index = 0;
                if (!ReadU32(&index)) return;
                void* value = nullptr;
                if (objectList) {
                    // Index 0 gives null here without a failure, so the check below has to raise
                    // one: a list holds no null elements.
                    value = ObjectAt(index);
                } else if (index == 0 || index > m_hooks.size()) {
                    Fail("a hook index outside the hook list");
                } else {
                    value = const_cast<void*>(m_hooks[index - 1]);
                }
                if (value == nullptr) {
                    if (!m_failed) Fail("a saved list names no element");
                    return;
                }
                // Added at the tail, so the saved order is kept. Without a list the indices are
                // still read, which leaves the stream at the next value.
                if (*slot != nullptr) (*slot)->AddTail(value);
            }
            return;
        }
    }
}

// --- Body --------------------------------------------------------------------------------------

void SaveArchive::RunEntry(const Entry& entry, SavePass pass) {
    if (entry.object != nullptr) {
        Object* object = entry.object;
        switch (pass) {
            case SavePass::Gather: object->SaveGather(); break;
            case SavePass::Write: object->SaveWrite(); break;
            case SavePass::Prepare: object->SaveResolve(); break;
            case SavePass::Read: object->SaveRead(); break;
        }
        return;
    }
    const SaveSingleton* s = entry.singleton;
    const Bounds bounds{static_cast<uint8_t*>(entry.record), s->recordSize};
    Walk(static_cast<uint8_t*>(entry.record), s->table, pass, bounds, 0);
    // The extra function runs after the table in each pass, so it may rely on members already
    // restored. What it writes it must also read, in the same amount.
    if (s->extra != nullptr && !m_failed) s->extra(*this, entry.record, pass);
}

// Runs one whole save or load; the stream's direction decides which. Roots and objects for a save
// must be added before the call, as it clears the tables at its end and not at its start. A false
// answer may leave a partly written stream or a partly restored game, with the reason in m_error.
bool SaveArchive::SerializeBody(SaveStream* stream) {
    if (stream == nullptr) return false;
    ActiveScope active(this);
    m_stream = stream;
    m_failed = false;
    m_error.clear();
    const bool ok = stream->IsWriting() ? WriteBody() : ReadBody();
    // Must come before Reset, which drops the entries and with them the knowledge of which records
    // were made here.
    ReleaseCreated(ok && !m_failed);
    m_stream = nullptr;
    Reset();
    return ok && !m_failed;
}

// The gather has to be finished before the first byte is written, because the head holds the
// counts, the texts and the hook signature, and the records hold indices into these tables. Each
// entry is copied for its pass, since adding entries may move the table's elements while the pass
// still uses one.
bool SaveArchive::WriteBody() {
    // 1: gather, over a table that grows while it is walked.
    for (size_t i = 0; i < m_entries.size() && !m_failed; ++i) RunEntry(Entry(m_entries[i]), SavePass::Gather);
    if (m_failed) return false;
    // 2-4: ids, texts, hook signature.
    WriteU32(uint32_t(m_entries.size()));
    // The order of the ids defines the indices: the id at place i belongs to index i + 1.
    for (const Entry& e : m_entries) WriteU32(e.id);
    WriteU32(m_stringTotal);
    // Each text goes out with its terminator, which is how the reader finds where the next one
    // starts.
    for (const auto& [hash, text] : m_strings) WriteBytes(text.c_str(), uint32_t(text.size()) + 1);
    WriteU32(m_hookSignature);
    // 5: records.
    for (size_t i = 0; i < m_entries.size() && !m_failed; ++i) RunEntry(Entry(m_entries[i]), SavePass::Write);
    return !m_failed;
}

bool SaveArchive::ReadBody() {
    // Frees the texts of an earlier load, so records that still point at them must not use them
    // from here on.
    FreeStrings();
    // Puts m_restoreState back on each return below. The old value is copied before the state is
    // changed.
    struct RestoreScope {
        uint8_t& state;
        uint8_t previous;
        ~RestoreScope() { state = previous; }
    } restoreScope{m_restoreState, m_restoreState};
    m_restoreState = 2;

    uint32_t count = 0;
    if (!ReadU32(&count)) return false;
    // Checked before the id list is allocated, so a damaged count cannot ask for a huge block. The
    // text total below is treated the same way.
    if (count > SAVE_MAX_OBJECTS) {
        Fail("the saved game names more objects than the archive allows");
        return false;
    }
    std::vector<uint32_t> ids(count);
    for (uint32_t i = 0; i < count; ++i)
        if (!ReadU32(&ids[i])) return false;

    uint32_t total = 0;
    if (!ReadU32(&total)) return false;
    if (total > SAVE_MAX_STRING_BYTES) {
        Fail("the saved texts are larger than the archive allows");
        return false;
    }
    m_stringMemory.assign(total, 0);
    if (total != 0 && !ReadBytes(m_stringMemory.data(), total)) return false;
    // With a zero in the last byte, each strlen in the loop below ends inside the block. A total
    // of 7 holding "ab" and "cde" is visited at 0 and 3 and ends exactly at 7.
    if (total != 0 && m_stringMemory[total - 1] != 0) {
        Fail("the saved texts are not terminated");
        return false;
    }
    for (uint32_t at = 0; at < total;) {
        const char* text = m_stringMemory.data() + at;
        const uint32_t hash = HashName(text);
        // A second text with the same hash is refused, since a record could not tell which one it
        // meant. The map stores pointers into m_stringMemory, which must keep its size from here
        // on.
        if (m_readStrings.size() >= SAVE_MAX_STRINGS || !m_readStrings.emplace(hash, text).second) {
            Fail("the saved string table is damaged");
            return false;
        }
        at += uint32_t(std::strlen(text)) + 1;
    }

    // The objects are made only after the whole head was read and checked;
    // placed objects that still live (none after a level reload) are taken as they are.
    CollectPlacedObjects(&m_placed);
    // Created strictly in the order of the ids, so each entry gets the index it had when saved and
    // pointers can be resolved whichever record is read first.
    for (uint32_t i = 0; i < count; ++i) {
        if (!CreateSavedObject(ids[i])) {
            if (!m_failed) Fail("a saved object cannot be created");
            return false;
        }
    }
    // All entries are prepared before any record is read, because a record may point at hooks of a
    // later entry. This pass repeats the hook order of the gather.
    for (size_t i = 0; i < m_entries.size(); ++i) {
        RunEntry(Entry(m_entries[i]), SavePass::Prepare);
        if (m_failed) {
            // Covers the entries prepared so far, including the one that failed; later ones have
            // not been touched by this pass.
            MendUnreadObjects(0, i + 1);
            return false;
        }
    }

    uint32_t signature = 0;
    // The signature can be compared just now, as Prepare is what rebuilds the hook list. A
    // mismatch means that hook numbers in the records would name other addresses, so nothing is
    // read.
    if (!ReadU32(&signature) || signature != m_hookSignature) {
        if (!m_failed) Fail("the saved game was written by another version of the objects");
        MendUnreadObjects(0, m_entries.size());
        return false;
    }
    for (size_t i = 0; i < m_entries.size(); ++i) {
        RunEntry(Entry(m_entries[i]), SavePass::Read);
        if (m_failed) {
            // Entries before i were read through and keep their state. The failing one and those
            // after it are mended, as their records are incomplete or unread.
            MendUnreadObjects(i, m_entries.size());
            return false;
        }
    }
    return true;
}

void SaveArchive::MendUnreadObjects(size_t first, size_t end) {
    // A prepared object left its lists, and gets its memberships back only
    // from its own record, while the object system's saved lists may already
    // hold it again. An object whose record was not read through is taken
    // out of every list and left in the list of all objects alone, so that
    // the level's unload removes and frees it like any other. Nor is its
    // reference count trusted: read, it counts holds that records not read
    // through (its own, for a hold on itself) never gave back; unread, it
    // counts holds its creation took that the read may have replaced. Kept,
    // it would stop the object from ever being released; cleared, the unload
    // frees the object after every object has left play (a holder letting
    // go of it meanwhile finds the count at its floor).
    ObjectSystem* objects = g_game != nullptr ? g_game->m_objects : nullptr;
    for (size_t i = first; i < end && i < m_entries.size(); ++i) {
        Object* object = m_entries[i].object;
        // Records that are not game objects are in none of these lists; ReleaseCreated deals with
        // the created ones.
        if (object == nullptr) continue;
        // Clears the memberships the object itself knows of. The loop over the system's lists
        // below is still needed, because a restored list may hold the object without the object
        // knowing.
        object->RemoveFromAllLists();
        ReleaseReferences(object);
        if (objects == nullptr) continue;
        // Repeats the removal until it finds nothing, in case a list holds the object more than
        // once.
        for (int index = 0; index < OBJLIST_COUNT; ++index)
            if (KIV_List* list = objects->GetList(index))
                while (list->Remove(object)) {
                }
        // Comes after the removals, or the loop above would take it out again.
        object->AddToList(objects->GetList(OBJLIST_ALL));
    }
}

// Turns one saved id into an entry: a new record of a kind, an existing singleton, or a game
// object. Each branch adds exactly one entry on success, which keeps the indices in step with the
// ids.
bool SaveArchive::CreateSavedObject(uint32_t id) {
    if ((id & SAVE_ID_SINGLETON) != 0) {
        if (const SaveSingleton* kind = FindKind(id)) {
            void* record = kind->create(kind->context);
            if (record == nullptr) {
                Fail("a saved record cannot be made again");
                return false;
            }
            // The last value marks the record as created, so ReleaseCreated hands it to its kind
            // at the end, also when a later step fails.
            m_entries.push_back({id, record, nullptr, kind, true});
            m_entryIndex[record] = uint32_t(m_entries.size());
            return true;
        }
        const SaveSingleton* singleton = FindSingleton(id);
        if (singleton == nullptr) return false;
        // A repeated id would give one record two indices and have its data read twice.
        if (m_entryIndex.count(singleton->record) != 0) {
            Fail("a singleton named twice in the saved game");
            return false;
        }
        m_entries.push_back({id, singleton->record, nullptr, singleton, false});
        m_entryIndex[singleton->record] = uint32_t(m_entries.size());
        return true;
    }
    const uint32_t instance = SaveIdInstance(id);
    // An instance of 0 is not looked up, so such an object is created without a placed one to take
    // over.
    auto found = instance != 0 ? m_placed.find(instance) : m_placed.end();
    Object* object = CreateObjectForSaveId(id, found != m_placed.end() ? found->second : nullptr);
    if (object == nullptr) return false;
    // Two ids can lead to the same placed object. The second is refused, since each object may
    // have just one record.
    if (m_entryIndex.count(object) != 0) {
        Fail("a placed object named twice in the saved game");
        return false;
    }
    m_entries.push_back({id, object, object, nullptr, false});
    m_entryIndex[object] = uint32_t(m_entries.size());
    return true;
}
