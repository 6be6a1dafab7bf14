// SaveArchive: turns the graph of saved objects into a byte stream and back.
//
// Every saved class describes its members in a static save-descriptor table
// (game/objects/object_save_table.h). The archive walks these tables in four
// passes, gather and write when saving, prepare and read when loading, and
// resolves pointers between objects through an object table, pointers to
// members through a hook list and texts through a string table.
//
// Body layout (little-endian u32 words unless stated):
//   N, then N save ids in object-table order
//   S, then S bytes of NUL-terminated distinct texts
//   hook signature
//   each object's record, in table order, as its table says, followed by
//   whatever its class adds (its own save operations)
//
// Every word keeps its 32-bit size in the stream whatever the host's pointer
// size is; pointers are written as indices or offsets, never as addresses.
// Everything read is checked before use: a bad index, count, offset or text
// fails the read with a message (GetError), never a crash.
//
// The save-game file around the body (header, thumbnail, the slot flow) is in
// save_game.cpp.
#pragma once
#include <cstdint>
#include <map>
#include <string>
#include <unordered_map>
#include <vector>

#include "game/objects/object_save_table.h"

class Object;
class SAVEFILE;

// The byte stream a body is written to or read from.
class SaveStream {
  public:
    virtual ~SaveStream() = default;
    virtual bool IsWriting() const = 0;
    virtual bool Write(const void* bytes, uint32_t n) = 0;
    // A null buffer skips n bytes.
    virtual bool Read(void* buffer, uint32_t n) = 0;
};

// A stream over a byte vector (tests, the fuzz target, benchmarks).
class SaveMemoryStream : public SaveStream {
  public:
    SaveMemoryStream() : m_writing(true) {}
    SaveMemoryStream(const uint8_t* bytes, size_t size) : m_bytes(bytes, bytes + size), m_writing(false) {}
    bool IsWriting() const override { return m_writing; }
    bool Write(const void* bytes, uint32_t n) override;
    bool Read(void* buffer, uint32_t n) override;
    const std::vector<uint8_t>& Bytes() const { return m_bytes; }

  private:
    std::vector<uint8_t> m_bytes;
    size_t m_position = 0;
    bool m_writing;
};

// A stream over an open SAVEFILE. Writes are gathered and handed to the
// file's compressor in large runs (a body is written a word at a time);
// Flush hands over the rest and must come before the file is closed.
class SaveFileStream : public SaveStream {
  public:
    explicit SaveFileStream(SAVEFILE* file) : m_file(file) {}
    bool IsWriting() const override;
    bool Write(const void* bytes, uint32_t n) override;
    bool Read(void* buffer, uint32_t n) override;
    bool Flush();

  private:
    static constexpr size_t kRun = 64 * 1024;
    SAVEFILE* m_file;
    std::vector<uint8_t> m_pending;
    bool m_failed = false;
};

// Singleton save ids (top bit set).
enum : uint32_t {
    SAVE_ID_CAMERA_SYSTEM = 0x80000001u,
    SAVE_ID_FX_SYSTEM = 0x80000002u,
    SAVE_ID_STREAMER_SYSTEM = 0x80000003u,
    SAVE_ID_STREAMER = 0x80000004u,
    SAVE_ID_OBJECT_SYSTEM = 0x80000005u,
    SAVE_ID_PARTICLE_COLOR_TABLE = 0x80000006u,
    SAVE_ID_FX_DATA = 0x80000007u,
    SAVE_ID_DECAL_SYSTEM = 0x80000008u,
    SAVE_ID_DECAL = 0x80000009u,
    SAVE_ID_POST_FX_SYSTEM = 0x8000000Au,
    SAVE_ID_RENDER_SYSTEM = 0x8000000Bu,
};

class SaveArchive;

// A saved record that is not a game object: a subsystem singleton, or a kind
// of record a subsystem owns many of (streamers, decals, running effects).
// Its record is walked with its table; extra adds what the table cannot say
// (null: nothing). A record kind has no record of its own but a create that
// makes a new one on load (null when none can be had), and may have a
// release, called for every record it made once the body was read, whether
// the read succeeded or not (for counted records: the archive's own count).
// Records of a kind that its owner gathers (ownerGathers) join the table
// only through the owner: a member pointing at one that is not in the table
// (an effect that has ended since) is written as none.
enum class SavePass { Gather, Write, Prepare, Read };
using SaveExtraHook = void (*)(SaveArchive& archive, void* record, SavePass pass);
using SaveRecordCreate = void* (*)(void* context);
using SaveRecordRelease = void (*)(void* record, void* context, bool readOk);
struct SaveSingleton {
    uint32_t id = 0;
    void* record = nullptr;
    const SaveTableEntry* table = nullptr;
    uint32_t recordSize = 0;
    SaveExtraHook extra = nullptr;
    SaveRecordCreate create = nullptr;
    void* context = nullptr;
    SaveRecordRelease release = nullptr;
    bool ownerGathers = false;
};

// Limits of what a body may claim.
constexpr uint32_t SAVE_MAX_OBJECTS = 65536;
constexpr uint32_t SAVE_MAX_STRINGS = 256;          // distinct texts per save
constexpr uint32_t SAVE_MAX_STRING_BYTES = 1u << 20;
constexpr uint32_t SAVE_MAX_LIST_ENTRIES = 1u << 20;

class SaveArchive {
  public:
    SaveArchive();
    ~SaveArchive();
    SaveArchive(const SaveArchive&) = delete;
    SaveArchive& operator=(const SaveArchive&) = delete;

    // The archive whose body is being written or read (null outside one);
    // the save operations of the saved classes work on it.
    static SaveArchive* Active();

    // --- Save game files (save_game.cpp) -------------------------------------
    // Saves the running level into the slot's "savegame.dat"; false (the old
    // save kept) when anything fails.
    bool SaveGame(const char16_t* slot);
    bool SaveGame(const char* slot);
    // Restores the slot's saved game: the saved level is loaded and its
    // objects restored. False when the save cannot be read; see GetError.
    bool LoadGame(const char* slot);
    // Reads and checks the slot's header (format signature, and with
    // checkFingerprint the level's files); with thumbnail also its pixels,
    // alpha forced to 255.
    bool ReadHeader(struct SaveHeader* header, const char16_t* slot, bool checkFingerprint,
                    std::vector<uint8_t>* thumbnail);
    // The slot holds a save this program can load.
    bool CheckSave(const char16_t* slot);
    // Frees the texts of the last restore (level unload).
    void FreeStrings();
    // The restore state byte: bit 2 set and bit 1 clear while a saved game is being restored.
    const uint8_t* GetRestoreState() const { return &m_restoreState; }
    // True while the archive reads a body: unforced creation is refused then.
    bool IsReading() const { return (m_restoreState & 2) != 0; }
    uint32_t GetFormatSignature() const { return m_formatSignature; }
    // Why the last save or load failed ("" after success).
    const char* GetError() const { return m_error.c_str(); }
    uint32_t GetSaveLoadCount() const { return m_saveLoadCount; }
    // One more save or load counted (the saving page counts its save again).
    void CountSaveOrLoad() { ++m_saveLoadCount; }
    // The name of the slot quick saves and quick loads use (empty: none).
    const std::u16string& GetQuickSlotName() const { return m_quickSlotName; }
    const std::u16string& GetChosenSlotName() const { return m_chosenSlotName; }

    // --- The chosen slot and quick saves (save_slots.cpp) ---------------------
    enum : uint32_t {
        SAVE_FLAG_SCRATCH_QUICK = 0x4,  // quick saves go to the slot "SCRATCH"
        SAVE_FLAG_QUICK = 0x8,          // quick save and quick load are enabled
        SAVE_FLAG_SLOT_CHOSEN = 0x10,
        SAVE_FLAG_NO_QUICK_SLOT = 0x20,
    };
    // A new game: deletes the "SCRATCH" slot's files, forgets the chosen
    // slot and the saves made, and reads the (now absent) progress.
    void ResetSlotChoice();
    // The player chose slot 1..6 (name: its file name; null: the number).
    void ChooseSlot(int number, const char16_t* name);
    int GetChosenSlot() const { return m_chosenSlot; }
    uint32_t GetSaveFlags() const { return m_saveFlags; }
    void SetSaveFlags(uint32_t flags) { m_saveFlags = flags; }
    // Something was saved or loaded in the quick-save slot since it was
    // chosen (and with check, its save passes the header check).
    bool QuickLoadAvailable(char16_t* nameOut, size_t capacity, bool check);
    // Loads the quick-save slot ("Loading" page with "-<slot>"), or tells the
    // player that there is nothing to load.
    void QuickLoad();

    // --- The body ----------------------------------------------------------
    // Singletons the body may hold (and that a load may name). Registering an
    // id again replaces it.
    void RegisterSingleton(const SaveSingleton& singleton);
    void ClearSingletons() { m_singletons.clear(); }
    // Adds a root to the object table before a write (by save id for
    // singletons, or a game object).
    bool AddRoot(uint32_t singletonId);
    // Writes or reads the body on the stream, by its direction.
    bool SerializeBody(SaveStream* stream);
    // Load: the object or singleton record of a save id, added to the table.
    bool CreateSavedObject(uint32_t id);
    // Gather: a record of a registered record kind (a streamer, a decal, a
    // running effect ...) joins the object table; false for null or an
    // unregistered kind.
    bool AddRecord(uint32_t kindId, void* record);
    // Read: the record of a 1-based index when it is of the kind (null for 0);
    // an index outside the table or naming another kind fails the read.
    void* RecordOfKind(uint32_t index, uint32_t kindId);

    // --- For the save operations of the classes ------------------------------
    bool AddObject(Object* object);
    void AddHook(const void* address, const char* name);
    bool AddString(const char* text);
    void GatherRecord(void* record, const SaveTableEntry* table);
    void WriteRecord(void* record, const SaveTableEntry* table);
    void PrepareRecord(void* record, const SaveTableEntry* table);
    void ReadRecord(void* record, const SaveTableEntry* table);
    bool WriteU32(uint32_t value);
    bool WriteBytes(const void* bytes, uint32_t n);
    bool ReadU32(uint32_t* value);
    bool ReadBytes(void* buffer, uint32_t n);
    // 1-based index of an object or singleton record, 0 when not in the table.
    uint32_t IndexOf(const void* record) const;
    // The record of a 1-based index (null for 0); fails the read for an index
    // outside the table.
    void* RecordAt(uint32_t index);
    // The game object of a 1-based index, null for 0 or a singleton.
    Object* ObjectAt(uint32_t index);
    void Fail(const char* why);
    bool Failed() const { return m_failed; }
    uint32_t GetHookSignature() const { return m_hookSignature; }
    uint32_t GetObjectCount() const { return uint32_t(m_entries.size()); }

    // The format signature of a list of tables (each with its subtables).
    static uint32_t ComputeFormatSignature(const SaveTableEntry* const* tables, uint32_t count);

  private:
    struct Entry {
        uint32_t id;
        void* record;
        Object* object;  // null for a singleton or record
        const SaveSingleton* singleton;
        bool created;  // made by this read (released afterwards)
    };
    struct Bounds {
        const uint8_t* base;
        uint32_t size;
    };

    void Reset();
    void Walk(uint8_t* record, const SaveTableEntry* table, SavePass pass, const Bounds& bounds, int depth);
    void WalkEntry(uint8_t* record, const SaveTableEntry& entry, SavePass pass, const Bounds& bounds,
                   int depth);
    void WalkList(uint8_t* member, const SaveTableEntry& entry, SavePass pass);
    void RunEntry(const Entry& entry, SavePass pass);
    bool WriteBody();
    bool ReadBody();
    uint32_t HookIndexOf(const void* address) const;
    // The size of the record of the object table (its table's, or the
    // singleton's), 0 when it is not in the table.
    uint32_t RecordSizeOf(const void* record) const;
    const char* FindString(uint32_t hash) const;
    Bounds BoundsOf(const Entry& entry) const;
    const SaveSingleton* FindSingleton(uint32_t id) const;
    const SaveSingleton* FindKind(uint32_t id) const;
    const SaveSingleton* FindKindOfTable(const SaveTableEntry* table) const;
    void ReleaseCreated(bool readOk);
    void MendUnreadObjects(size_t first, size_t end);

    std::vector<Entry> m_entries;
    std::unordered_map<const void*, uint32_t> m_entryIndex;
    std::vector<const void*> m_hooks;
    std::unordered_map<const void*, uint32_t> m_hookIndex;
    uint32_t m_hookSignature = 0;
    std::map<uint32_t, std::string> m_strings;  // by name hash, while writing
    uint32_t m_stringTotal = 0;
    std::map<uint32_t, const char*> m_readStrings;  // by name hash, into m_stringMemory
    std::vector<char> m_stringMemory;
    std::vector<SaveSingleton> m_singletons;
    std::unordered_map<uint32_t, Object*> m_placed;  // while reading: living placed objects
    SaveStream* m_stream = nullptr;
    bool m_failed = false;
    std::string m_error;
    uint32_t m_formatSignature = 0;
    uint32_t m_saveLoadCount = 0;
    uint8_t m_restoreState = 0;
    int m_chosenSlot = 0;
    std::u16string m_chosenSlotName;
    std::u16string m_quickSlotName;
    uint32_t m_saveFlags = 0;
    std::string m_quickLoadLevel;
};
