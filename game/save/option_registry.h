// The option registry: the one global store of persistent settings.
//
// Each option binds a name to a variable of the program, with a type, a
// default and an optional change callback. The registry writes every option
// to "options.opt" in the "SavedGames\" folder (no slot) and reads it back at
// start-up. The file is the uncompressed content of a SAVEFILE:
//
//   offset 0  u32 magic '0','t','p','o' (0x6F707430)
//   offset 4  records, one per option in registration order:
//             u32 name hash (OptionHash), u16 type, u16 length, length bytes
//
// Data by type: int and float 4 bytes; bool 1 byte (0 or 1); text the
// characters and the NUL; raw bytes the option's size.
//
// A file is checked whole before any of it is used: a damaged file (a record
// header or its data running past the end, a missing magic) changes nothing
// and the options in memory stay as they were. Records of names the registry
// does not know are ignored, so files written by a newer option list load.
// Range checks of the loaded values belong to the owner of the variables;
// WasLoaded tells it which options the file set.
#pragma once
#include <cstdint>

enum OptionType : uint16_t {
    OPTION_INT = 0,
    OPTION_FLOAT = 1,
    OPTION_BOOL = 2,
    OPTION_TEXT = 3,
    OPTION_RAW = 4,
};

enum OptionEvent : int {
    OPTION_EVENT_DEFAULT = 0,  // the default was applied to the storage
    OPTION_EVENT_LOADED = 1,   // a record of the file matched the option (also when its length did not fit)
    OPTION_EVENT_SAVING = 2,   // the option is about to be written
};

// Called with the context given at registration, the event, the option's
// name, type, storage and size.
using OptionCallback = void (*)(void* context, int event, const char* name, int type, void* storage,
                                uint32_t size);

constexpr uint32_t OPTIONS_MAGIC = 0x6F707430;  // "0tpo"
constexpr int OPTION_MAX_ENTRIES = 32;
constexpr int OPTION_MAX_NAME = 63;
constexpr uint32_t OPTION_SAVE_BUFFER_SIZE = 64 * 1024;
constexpr uint32_t OPTION_MIN_SERIALIZE_CAPACITY = 128;
constexpr const char* OPTIONS_FILE_NAME = "options.opt";

// Case-insensitive name hash: 'A'..'Z' fold to lower case, '/' counts as
// '\'; h ^= c << s for every character c (a signed byte), s running
// 0, 5, 10, 15, 20, 1, 6, ...
uint32_t OptionHash(const char* name);

class OptionRegistry {
  public:
    OptionRegistry() = default;
    OptionRegistry(const OptionRegistry&) = delete;
    OptionRegistry& operator=(const OptionRegistry&) = delete;

    // The process-wide registry.
    static OptionRegistry& Global();

    // Each Add fails (false) when 32 options exist, the name is missing or
    // longer than OPTION_MAX_NAME, or the storage is missing; otherwise it
    // appends the option, applies the default and calls the callback with
    // OPTION_EVENT_DEFAULT.
    bool AddBool(const char* name, bool* storage, bool defaultValue, OptionCallback callback = nullptr,
                 void* context = nullptr);
    bool AddInt(const char* name, int32_t* storage, int32_t defaultValue, OptionCallback callback = nullptr,
                void* context = nullptr);
    bool AddFloat(const char* name, float* storage, float defaultValue, OptionCallback callback = nullptr,
                  void* context = nullptr);
    // Raw bytes, zeroed as the default; size 1..65535.
    bool AddBlob(const char* name, void* storage, uint32_t size, OptionCallback callback = nullptr,
                 void* context = nullptr);
    // A text of at most capacity - 1 characters (capacity 1..65535); the
    // default is copied, cut to fit.
    bool AddText(const char* name, char* storage, uint32_t capacity, const char* defaultValue,
                 OptionCallback callback = nullptr, void* context = nullptr);

    // Forgets every option (the variables keep their values).
    void Clear();
    int GetCount() const { return m_count; }

    // Serialises every option into a 64 KB buffer and writes "options.opt"
    // (replacing the old file only once the new one is complete). True when
    // the file was written.
    bool Save();
    // Missing "options.opt": true, and the defaults stay. A file that exists
    // but cannot be read (damaged container, bad content): false, and the
    // options in memory stay as they were.
    bool Load();
    // Writes the magic and then, for each option in order whose whole record
    // still fits, the saving callback and the record. Answers the bytes
    // written; 0 for a missing buffer or a capacity under 128.
    uint32_t Serialize(void* buffer, uint32_t capacity);
    // Checks the whole buffer (magic, every record header and its data within
    // length, the last record ending exactly at length) and only then applies
    // it. False, with nothing changed, for a buffer that fails the check.
    bool Parse(const void* buffer, uint32_t length);

    // True when the last Parse or Load stored a value from the file into the
    // named option; false for defaults and for records that did not fit.
    bool WasLoaded(const char* name) const;
    // True when the last Load found "options.opt" (readable or not).
    bool FileFound() const { return m_fileFound; }

  private:
    struct Entry {
        uint32_t hash;
        char name[OPTION_MAX_NAME + 1];
        void* storage;
        union {
            int32_t i;
            float f;
            bool b;
            const char* text;
        } defaultValue;
        uint16_t type;
        uint32_t size;
        OptionCallback callback;
        void* context;
        bool loaded;
    };

    Entry* Append(const char* name, void* storage, uint16_t type, uint32_t size, OptionCallback callback,
                  void* context);
    void ApplyDefault(Entry& entry);
    void Notify(Entry& entry, int event);
    Entry* Find(uint32_t hash);

    Entry m_entries[OPTION_MAX_ENTRIES] = {};
    int m_count = 0;
    bool m_fileFound = false;
};
