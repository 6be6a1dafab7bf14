/*
 * Keeps a fixed table that ties hashed names to the callers' own variables and carries their
 * values to and from a flat record buffer. The typed Add calls go through Append, which fills a
 * slot, and ApplyDefault, which writes the variable at once. Registration has to come before Load,
 * because records without a matching entry are skipped. Save runs Serialize and hands the bytes to
 * the slot file layer; Load goes the other way through Parse. The table holds pointers, not
 * values, so a variable must outlive its entry or the table must be cleared first.
 */
#include "game/save/option_registry.h"

#include <cstring>

#include "engine/core/kiv_bytes.h"
#include "engine/core/kiv_debug.h"
#include "engine/core/kiv_memory.h"
#include "game/save/savefile.h"

namespace {
constexpr uint32_t kRecordHeader = 8;  // u32 hash, u16 type, u16 length

// Length of a text held in capacity bytes that may lack its NUL.
uint32_t BoundedLength(const char* text, uint32_t capacity) {
    // The bound is tested before the byte is read, so a capacity of 0 touches no memory and an
    // unterminated text stops at capacity.
    uint32_t length = 0;
    while (length < capacity && text[length] != '\0') ++length;
    return length;
}
}  // namespace

// Folding happens before mixing, so "Ab" and "ab" give the same value: 0x61 ^ (0x62 << 5) = 0xC21.
// A null name and an empty one both give 0. The result is stored in option files, so changing the
// mixing orphans the records already saved.
uint32_t OptionHash(const char* name) {
    uint32_t hash = 0;
    uint32_t shift = 0;
    if (name == nullptr) return 0;
    for (const char* p = name; *p != '\0'; ++p) {
        char c = *p;
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
        if (c == '/') c = '\\';
        // The sign extension matters for bytes from 0x80 up: they also flip all the bits above
        // their own eight.
        hash ^= uint32_t(int32_t(static_cast<signed char>(c))) << shift;
        // The shift stays within 0..24: after 20 the next step would be 25, so it wraps to 1, and
        // 24 wraps to 5.
        shift = shift + 5 > 24 ? shift - 19 : shift + 5;
    }
    return hash;
}

OptionRegistry& OptionRegistry::Global() {
    // Built on the first call, so code that registers options during static initialisation finds
    // it ready.
    static OptionRegistry registry;
    return registry;
}

OptionRegistry::Entry* OptionRegistry::Append(const char* name, void* storage, uint16_t type, uint32_t size,
                                              OptionCallback callback, void* context) {
    if (m_count >= OPTION_MAX_ENTRIES) {
        KIV_DebugPrint("Too many options, %s refused\n", name != nullptr ? name : "(null)");
        return nullptr;
    }
    // The length test guards the strcpy below: 63 characters and the NUL exactly fill the 64-byte
    // name field.
    if (name == nullptr || storage == nullptr || std::strlen(name) > size_t(OPTION_MAX_NAME)) return nullptr;
    Entry& entry = m_entries[m_count++];
    // A slot may hold an entry from before Clear; the reset drops its default and its loaded flag.
    // This is why the callers set defaultValue only after Append returns.
    entry = Entry{};
    entry.hash = OptionHash(name);
    std::strcpy(entry.name, name);
    entry.storage = storage;
    entry.type = type;
    entry.size = size;
    entry.callback = callback;
    entry.context = context;
    return &entry;
}

// The callback gets the live storage, so it can adjust the value in place: after a default or a
// loaded record, and before a save measures and copies it.
void OptionRegistry::Notify(Entry& entry, int event) {
    if (entry.callback != nullptr) {
        entry.callback(entry.context, event, entry.name, entry.type, entry.storage, entry.size);
    }
}

void OptionRegistry::ApplyDefault(Entry& entry) {
    switch (entry.type) {
        case OPTION_INT:
        case OPTION_FLOAT:
            // Int and float share the union's first four bytes, so one copy serves both types.
            std::memcpy(entry.storage, &entry.defaultValue, 4);
            break;
        case OPTION_BOOL:
            *static_cast<bool*>(entry.storage) = entry.defaultValue.b;
            break;
        case OPTION_TEXT: {
            char* text = static_cast<char*>(entry.storage);
            const char* source = entry.defaultValue.text != nullptr ? entry.defaultValue.text : "";
            // The size is at least 1 here because AddText refuses 0; otherwise the subtraction
            // would wrap. With size 4, the default "hello" is stored as "hel" and a NUL.
            uint32_t length = BoundedLength(source, entry.size - 1);
            std::memcpy(text, source, length);
            text[length] = '\0';
            break;
        }
        default:
            std::memset(entry.storage, 0, entry.size);
            break;
    }
    Notify(entry, OPTION_EVENT_DEFAULT);
}

bool OptionRegistry::AddBool(const char* name, bool* storage, bool defaultValue, OptionCallback callback,
                             void* context) {
    Entry* entry = Append(name, storage, OPTION_BOOL, 1, callback, context);
    if (entry == nullptr) return false;
    entry->defaultValue.b = defaultValue;
    ApplyDefault(*entry);
    return true;
}

bool OptionRegistry::AddInt(const char* name, int32_t* storage, int32_t defaultValue, OptionCallback callback,
                            void* context) {
    Entry* entry = Append(name, storage, OPTION_INT, 4, callback, context);
    if (entry == nullptr) return false;
    entry->defaultValue.i = defaultValue;
    ApplyDefault(*entry);
    return true;
}

bool OptionRegistry::AddFloat(const char* name, float* storage, float defaultValue, OptionCallback callback,
                              void* context) {
    Entry* entry = Append(name, storage, OPTION_FLOAT, 4, callback, context);
    if (entry == nullptr) return false;
    entry->defaultValue.f = defaultValue;
    ApplyDefault(*entry);
    return true;
}

bool OptionRegistry::AddBlob(const char* name, void* storage, uint32_t size, OptionCallback callback,
                             void* context) {
    // A record stores its length in 16 bits.
    if (size == 0 || size > 0xFFFF) return false;
    Entry* entry = Append(name, storage, OPTION_RAW, size, callback, context);
    if (entry == nullptr) return false;
    ApplyDefault(*entry);
    return true;
}

bool OptionRegistry::AddText(const char* name, char* storage, uint32_t capacity, const char* defaultValue,
                             OptionCallback callback, void* context) {
    // Zero is refused because the text code reserves one byte for the NUL, and the upper limit
    // keeps the length within the record's 16-bit field.
    if (capacity == 0 || capacity > 0xFFFF) return false;
    Entry* entry = Append(name, storage, OPTION_TEXT, capacity, callback, context);
    if (entry == nullptr) return false;
    entry->defaultValue.text = defaultValue;
    ApplyDefault(*entry);
    return true;
}

void OptionRegistry::Clear() {
    // Dropping the count is enough to hide the entries; no callback is called.
    m_count = 0;
    m_fileFound = false;
}

// Matches by hash alone, and the earliest registered entry wins when two share one.
OptionRegistry::Entry* OptionRegistry::Find(uint32_t hash) {
    for (int i = 0; i < m_count; ++i) {
        if (m_entries[i].hash == hash) return &m_entries[i];
    }
    return nullptr;
}

bool OptionRegistry::WasLoaded(const char* name) const {
    uint32_t hash = OptionHash(name);
    for (int i = 0; i < m_count; ++i) {
        if (m_entries[i].hash == hash) return m_entries[i].loaded;
    }
    return false;
}

uint32_t OptionRegistry::Serialize(void* buffer, uint32_t capacity) {
    if (buffer == nullptr || capacity < OPTION_MIN_SERIALIZE_CAPACITY) return 0;
    uint8_t* out = static_cast<uint8_t*>(buffer);
    KIV_PutU32(out, OPTIONS_MAGIC);
    uint32_t position = 4;
    for (int i = 0; i < m_count; ++i) {
        Entry& entry = m_entries[i];
        // Called before the length is taken, so a callback can still bring the storage up to date.
        // It has already run for the entry whose record turns out not to fit.
        Notify(entry, OPTION_EVENT_SAVING);
        uint32_t length = 0;
        switch (entry.type) {
            case OPTION_INT:
            case OPTION_FLOAT:
                length = 4;
                break;
            case OPTION_BOOL:
                length = 1;
                break;
            case OPTION_TEXT:
                // The text and its NUL; a text filling its whole storage is
                // written cut by one so that it still ends in a NUL.
                length = BoundedLength(static_cast<const char*>(entry.storage), entry.size - 1) + 1;
                break;
            default:
                length = entry.size;
                break;
        }
        // Only whole records are written: a record that does not fit ends the file.
        if (capacity - position < kRecordHeader || capacity - position - kRecordHeader < length) {
            KIV_DebugPrint("Options buffer full at %s\n", entry.name);
            break;
        }
        uint8_t* record = out + position;
        KIV_PutU32(record, entry.hash);
        KIV_PutU16(record + 4, entry.type);
        KIV_PutU16(record + 6, length);
        uint8_t* data = record + kRecordHeader;
        if (entry.type == OPTION_BOOL) {
            data[0] = *static_cast<const bool*>(entry.storage) ? 1 : 0;
        } else if (entry.type == OPTION_TEXT) {
            std::memcpy(data, entry.storage, length - 1);
            data[length - 1] = 0;
        } else {
            std::memcpy(data, entry.storage, length);
        }
        position += kRecordHeader + length;
    }
    return position;
}

bool OptionRegistry::Parse(const void* buffer, uint32_t length) {
    const uint8_t* bytes = static_cast<const uint8_t*>(buffer);
    if (bytes == nullptr || length < 4 || KIV_GetU32(bytes) != OPTIONS_MAGIC) {
        KIV_DebugPrint("Options file has no magic\n");
        return false;
    }
    // First the whole layout: every record header and its data must lie
    // within the buffer, the last one ending exactly at its end.
    for (uint32_t position = 4; position < length;) {
        if (length - position < kRecordHeader) return false;
        uint32_t dataLength = KIV_GetU16(bytes + position + 6);
        if (length - position - kRecordHeader < dataLength) {
            KIV_DebugPrint("Options file is cut short\n");
            return false;
        }
        position += kRecordHeader + dataLength;
    }
    // Cleared only once the layout has passed, so a refused buffer leaves the flags of the
    // previous load alone.
    for (int i = 0; i < m_count; ++i) m_entries[i].loaded = false;
    for (uint32_t position = 4; position < length;) {
        const uint8_t* record = bytes + position;
        uint32_t hash = KIV_GetU32(record);
        uint16_t type = KIV_GetU16(record + 4);
        uint32_t dataLength = KIV_GetU16(record + 6);
        const uint8_t* data = record + kRecordHeader;
        position += kRecordHeader + dataLength;
        Entry* entry = Find(hash);
        if (entry == nullptr) continue;  // an option this program does not have
        // A mismatched type leaves the variable as it is and, unlike a wrong length, brings no
        // callback.
        if (entry->type != type) {
            KIV_DebugPrint("Option is incorrect type\n");
            continue;
        }
        bool applied = false;
        switch (type) {
            case OPTION_BOOL:
                if (dataLength == 1) {
                    *static_cast<bool*>(entry->storage) = data[0] != 0;
                    applied = true;
                }
                break;
            case OPTION_INT:
            case OPTION_FLOAT:
                if (dataLength == 4) {
                    std::memcpy(entry->storage, data, 4);
                    applied = true;
                }
                break;
            case OPTION_TEXT: {
                char* text = static_cast<char*>(entry->storage);
                // Equal to dataLength when the data has no NUL, which is how the test below
                // recognises an unterminated text.
                uint32_t textLength = BoundedLength(reinterpret_cast<const char*>(data), dataLength);
                if (dataLength == 0) {
                    text[0] = '\0';
                    applied = true;
                } else if (textLength < dataLength && textLength < entry->size) {
                    // Only a terminated text that fits the storage is taken.
                    std::memcpy(text, data, textLength);
                    text[textLength] = '\0';
                    applied = true;
                }
                break;
            }
            case OPTION_RAW:
                // Raw bytes are taken only at the exact size, so a blob whose size has changed
                // since the file was written keeps its current content.
                if (dataLength == entry->size) {
                    std::memcpy(entry->storage, data, dataLength);
                    applied = true;
                }
                break;
            default:
                break;
        }
        // If a hash occurs twice in the file, a later record that is not applied does not undo the
        // flag set by an earlier one.
        entry->loaded = entry->loaded || applied;
        Notify(*entry, OPTION_EVENT_LOADED);
    }
    return true;
}

bool OptionRegistry::Save() {
    void* buffer =
        KIV_Memory::Global().Alloc(KIV_MEM_FILESYS, OPTION_SAVE_BUFFER_SIZE, 3, "Save options temp space");
    // The returned length, not the buffer's size, decides how much goes into the file.
    uint32_t length = Serialize(buffer, OPTION_SAVE_BUFFER_SIZE);
    bool ok = WriteSlotFile(nullptr, OPTIONS_FILE_NAME, buffer, length);
    KIV_Memory::Global().Free(buffer);
    return ok;
}

bool OptionRegistry::Load() {
    // Cleared before the file is looked for, so WasLoaded answers false for every option when the
    // file is missing or unreadable.
    for (int i = 0; i < m_count; ++i) m_entries[i].loaded = false;
    m_fileFound = SlotFileExists(nullptr, OPTIONS_FILE_NAME);
    // A first run has no file, which counts as success; FileFound tells this case from a real
    // load.
    if (!m_fileFound) return true;
    void* buffer = nullptr;
    uint32_t size = 0;
    if (!ReadSlotFile(nullptr, OPTIONS_FILE_NAME, &buffer, &size)) {
        KIV_DebugPrint("Options file is damaged or unreadable\n");
        return false;
    }
    // ReadSlotFile's buffer is released here whether or not the content is accepted; Parse copies
    // what it takes and keeps no pointer into it.
    bool ok = Parse(buffer, size);
    KIV_Memory::Global().Free(buffer);
    return ok;
}
