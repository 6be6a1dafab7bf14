// A map from texts to pointers, shaped after MFC's string-to-pointer map: a
// fixed number of hash buckets, entries allocated in blocks.
#pragma once
#include <memory>
#include <string>
#include <vector>

class Mfc_MapStringToPtr {
  public:
    explicit Mfc_MapStringToPtr(int blockSize = 10, int hashTableSize = 17);

    void SetAt(const char* key, void* value);
    bool Lookup(const char* key, void** value) const;
    int GetCount() const { return m_count; }

  private:
    struct Assoc {
        Assoc* m_next = nullptr;
        std::string m_key;
        void* m_value = nullptr;
    };
    unsigned HashKey(const char* key) const;
    Assoc* NewAssoc();

    int m_blockSize;
    int m_count = 0;
    std::vector<Assoc*> m_table;
    std::vector<std::unique_ptr<Assoc[]>> m_blocks;
    int m_usedInBlock = 0;
};
