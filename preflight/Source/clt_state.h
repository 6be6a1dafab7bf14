// The checker's support module: a table of text pairs, the process-wide
// Environment dictionary built on it, a trace hook, the assertion handler,
// the two registry readers and a folder test.
#pragma once
#include <cstdint>
#include <vector>

#include "platform/win/win_registry.h"
#include "preflight/Source/clt_string.h"

// Pairs of texts in 1024 buckets by the key's hash (h * 33 + c from 0);
// each bucket keeps its entries in insertion order, in an array that grows
// by 256 entries. Keys compare by text, case-sensitively.
class CltPairTable {
  public:
    static constexpr int kBuckets = 1024;
    static constexpr int kGrowth = 256;

    CltPairTable() : m_buckets(kBuckets) {}
    // Enters the pair; an existing key gets the new value.
    void Set(const CltString& key, const CltString& value);
    // The value of key; null when absent.
    const CltString* Find(const char* key) const;
    // Every entry, one line each ("key: value\n"), in bucket and insertion order.
    CltString Dump() const;

    static uint32_t Hash(const char* key);

  private:
    struct Entry {
        CltString m_key;
        CltString m_value;
    };
    std::vector<std::vector<Entry>> m_buckets;
};

// Names (kept upper-case) to texts. The one process-wide instance registers
// itself when constructed; it starts with "__UNDEFINED" -> "[Undefined]",
// the answer for names not present.
class Environment {
  public:
    Environment();
    ~Environment();
    Environment(const Environment&) = delete;
    Environment& operator=(const Environment&) = delete;

    static Environment* Current();

    // An empty value with mustBeNonEmpty set is a failed assertion.
    void Set(const char* name, const CltString& value, bool mustBeNonEmpty);
    CltString Get(const char* name) const;
    CltString Dump() const { return m_table.Dump(); }

  private:
    CltPairTable m_table;
};

// The trace hook: formats its arguments and hands the text to the trace
// callback, when one is installed.
using CltTraceCallback = void (*)(const char* text);
void CltSetTraceCallback(CltTraceCallback callback);
void CltTrace(const char* format, ...) __attribute__((format(printf, 1, 2)));

// A failed assertion: the "Guru meditation failure!" message (Retry shows the
// environment), then the process ends with a non-zero exit code.
[[noreturn]] void AssertionFailure(const char* expression, const char* sourcePath, int line);
constexpr int kAssertionExitCode = 3;

// The first 4 bytes of a value; false when the key or the value cannot be read.
bool ReadRegistryDword(Win_RegistryRoot root, const char* subKey, const char* valueName, uint32_t* out);
// A text value of up to 1024 bytes, ended by its terminator or by its size,
// whichever comes first; false when the key or the value cannot be read.
bool ReadRegistryString(Win_RegistryRoot root, const char* subKey, const char* valueName, CltString* out);

// Whether path names an existing folder ('\' separators and drive letters
// allowed). Only looks: the current folder never changes.
bool DirectoryExists(const char* path);
