// Builds relocatable asset images the way the engine stores them:
//
//   offset 0   u32  total size (these 12 bytes included)
//          4   u32  log2 alignment of the load address
//          8   u32  offset of the heap record
//          12  ...  the heap record (48 bytes: block header {next, size 48, flags 1, log2 2},
//                   parent, anchor, total, count, minimum log2 alignment, root, 12 bytes 0),
//                   then the blocks (12-byte header {next, size, flags 1, log2 alignment}
//                   right in front of the data, padding in front of the header)
//
// Every pointer is an offset from the image's start (0 = null). The block
// list runs from the heap's anchor through the newest block to the oldest,
// then to the heap record's own block, whose link names the anchor field.
// Heaps inside the image (a dictionary's sub-heap) have their record and
// their blocks' memory in blocks of their parent, as a run-time heap would.
//
// Name dictionaries are written whole: record {heap, table, flags, payload,
// count}, table {sub-heap, growth size, chunk count, space size, space
// remaining, cursor, capacity, count, key count, records} with its search
// records, the sorted arrays and one chunk of entry space in the sub-heap.
// The writer sorts the names with its own copy of the engine's rule, so that
// tests check one against the other.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

struct MapImageDictSpec {
    std::vector<std::string> names;
    std::vector<uint32_t> values;  // value word per name (e.g. an offset in the image); 0 when missing
    bool ignoreCase = true;
    bool countAdds = false;   // a second key {u16 add count 1, u16 value 0} and flag bit 0
    uint32_t capacity = 0;    // 0: as many as there are names
    uint32_t spareSpace = 0;  // free name space left behind the entries
};

struct MapImageDictionary {
    uint32_t dictionary = 0;
    uint32_t table = 0;
    uint32_t subHeap = 0;
    std::vector<uint32_t> sorted;      // per key: the sorted array
    std::vector<uint32_t> entries;     // per name as given: the entry
    std::vector<uint32_t> valueSlots;  // per name as given: its value word
};

class MapImageWriter {
  public:
    explicit MapImageWriter(uint32_t log2Align = 4, uint32_t minLog2Align = 2);

    // The image's own heap is heap 0; AddHeap makes a heap inside a parent.
    int AddHeap(int parent = 0);
    uint32_t HeapOffset(int heap = 0) const { return m_heaps[size_t(heap)].record; }
    // A block of the heap; answers the image offset of its data (zeroed).
    uint32_t Alloc(uint32_t size, uint32_t log2Align = 2, int heap = 0);
    // The image heap's root (0 = null).
    void SetRoot(uint32_t offset) { m_root = offset; }

    MapImageDictionary AddDictionary(const MapImageDictSpec& spec);

    void Put32(uint32_t offset, uint32_t value);
    void Put16(uint32_t offset, uint16_t value);
    void PutBytes(uint32_t offset, const void* bytes, size_t count);
    uint32_t Get32(uint32_t offset) const;

    // The finished image: block list links, heap records and framing filled in.
    std::vector<uint8_t> Finish() const;

  private:
    struct Heap {
        uint32_t record;
        int parent;  // -1 for the image's heap
        uint32_t minLog2Align;
        std::vector<uint32_t> blocks;  // block headers, oldest first
    };
    uint32_t AllocRaw(uint32_t blockSize, uint32_t log2Align);

    std::vector<uint8_t> m_bytes;
    std::vector<Heap> m_heaps;
    uint32_t m_log2Align;
    uint32_t m_root = 0;
};

// The engine's name order: signed 8-bit differences, 'a'..'z' read as upper
// case when ignoring case.
int MapImageWriterCompare(const std::string& a, const std::string& b, bool ignoreCase);
