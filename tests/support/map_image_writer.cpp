/*
 * Lays out an asset image in one growing byte vector, where each "pointer" is an offset, so growth
 * of the vector never spoils a link. Alloc appends blocks and writes their size, flags and
 * alignment, while each heap only remembers its block headers. AddHeap and AddDictionary build on
 * Alloc, then fill their data through the Put methods. Finish threads the block lists and writes
 * the heap records and framing, so the bytes form a whole image only in its result.
 */
#include "tests/support/map_image_writer.h"

#include <algorithm>
#include <cstring>
#include <numeric>

namespace {

constexpr uint32_t kBlockHeader = 12;
constexpr uint32_t kHeapRecord = 48;
// The framing ends at byte 12 and the record starts at 16, so the four bytes between stay zero.
// The first block can start at 16 + 48 = 64.
constexpr uint32_t kImageHeapOffset = 16;

// Works only for a power-of-two align: RoundUp(13, 4) is (13 + 3) & ~3 = 16, and a value already
// on the boundary is unchanged.
uint32_t RoundUp(uint32_t value, uint32_t align) {
    return (value + align - 1) & ~(align - 1);
}
// Room in front of the data that holds the header and still leaves the data aligned when the block
// start is: 12 bytes for log2 2, 16 for log2 4, 32 for log2 5.
uint32_t HeaderSpace(uint32_t log2Align) {
    return RoundUp(kBlockHeader, uint32_t(1) << log2Align);
}

}  // namespace

// Past its end a string reads as 0, so "ab" sorts before "abc". Folding to upper case matters for
// the characters between the cases: '_' (95) sorts before 'a' (97) with case, but after it (65)
// without.
int MapImageWriterCompare(const std::string& a, const std::string& b, bool ignoreCase) {
    for (size_t i = 0;; ++i) {
        unsigned char ca = i < a.size() ? uint8_t(a[i]) : 0;
        unsigned char cb = i < b.size() ? uint8_t(b[i]) : 0;
        if (ignoreCase) {
            if (ca >= 'a' && ca <= 'z') ca = uint8_t(ca - 32);
            if (cb >= 'a' && cb <= 'z') cb = uint8_t(cb - 32);
        }
        // Bytes from 0x80 up count as negative: 0xE9 is -23 and sorts before every ASCII letter.
        if (ca != cb) return int(int8_t(ca)) - int(int8_t(cb));
        if (ca == 0) return 0;
    }
}

// log2Align is only recorded in the framing by Finish; minLog2Align is what raises the alignment
// of blocks in heap 0.
MapImageWriter::MapImageWriter(uint32_t log2Align, uint32_t minLog2Align) : m_log2Align(log2Align) {
    m_bytes.assign(kImageHeapOffset + kHeapRecord, 0);
    m_heaps.push_back(Heap{kImageHeapOffset, -1, minLog2Align, {}});
}

uint32_t MapImageWriter::AllocRaw(uint32_t blockSize, uint32_t log2Align) {
    uint32_t start = RoundUp(uint32_t(m_bytes.size()), uint32_t(1) << log2Align);
    m_bytes.resize(start + blockSize, 0);
    return start;
}

// In a new writer Alloc(20) needs 12 + 20 = 32 bytes at 64, so the header is at 64 and the data at
// 76. With log2Align 4 the space is 16, the header moves to 68 and the data to 80. For an inner
// heap the whole block, header included, becomes the data of a block in the parent, up to heap 0.
uint32_t MapImageWriter::Alloc(uint32_t size, uint32_t log2Align, int heapId) {
    Heap& heap = m_heaps[size_t(heapId)];
    uint32_t align = std::max(log2Align, heap.minLog2Align);
    uint32_t space = HeaderSpace(align);
    uint32_t blockSize = RoundUp(space + size, 4);
    // A heap's memory comes from its parent; the image's heap takes it from the image.
    uint32_t start = heap.parent < 0 ? AllocRaw(blockSize, align) : Alloc(blockSize, align, heap.parent);
    Heap& same = m_heaps[size_t(heapId)];  // Alloc on the parent may have moved the vector's storage
    uint32_t header = start + space - kBlockHeader;
    // The size covers padding, header and data. The link at +0 stays zero until Finish knows the
    // neighbours.
    Put32(header + 4, blockSize);
    Put16(header + 8, 1);
    Put16(header + 10, uint16_t(align));
    same.blocks.push_back(header);
    return start + space;
}

// The parent must exist already. The id is an index into m_heaps, which only grows, so ids stay
// valid.
int MapImageWriter::AddHeap(int parent) {
    uint32_t record = Alloc(kHeapRecord, 2, parent);
    m_heaps.push_back(Heap{record, parent, 2, {}});
    return int(m_heaps.size() - 1);
}

// memcpy allows an unaligned offset, but all four bytes must lie in space already allocated.
void MapImageWriter::Put32(uint32_t offset, uint32_t value) {
    std::memcpy(&m_bytes[offset], &value, 4);
}
void MapImageWriter::Put16(uint32_t offset, uint16_t value) {
    std::memcpy(&m_bytes[offset], &value, 2);
}
void MapImageWriter::PutBytes(uint32_t offset, const void* bytes, size_t count) {
    if (count != 0) std::memcpy(&m_bytes[offset], bytes, count);
}
uint32_t MapImageWriter::Get32(uint32_t offset) const {
    uint32_t value;
    std::memcpy(&value, &m_bytes[offset], 4);
    return value;
}

MapImageDictionary MapImageWriter::AddDictionary(const MapImageDictSpec& spec) {
    MapImageDictionary out;
    const uint32_t keys = spec.countAdds ? 2 : 1;
    const uint32_t count = uint32_t(spec.names.size());
    // A capacity given in the spec must be at least the number of names, because the sorted arrays
    // get capacity slots and count of them are filled.
    const uint32_t capacity = spec.capacity != 0 ? spec.capacity : count;
    // An entry opens with its u16 size and one u16 offset per key, rounded so that the value word
    // is aligned: 4 bytes for one key, 8 for two.
    const uint32_t header = RoundUp(2 + 2 * keys, 4);

    out.dictionary = Alloc(20);
    int sub = AddHeap(0);
    out.subHeap = HeapOffset(sub);
    out.table = Alloc(40 + 28 * keys);
    for (uint32_t k = 0; k < keys; ++k) out.sorted.push_back(capacity == 0 ? 0 : Alloc(capacity * 4, 2, sub));

    std::vector<uint32_t> sizes;
    uint32_t used = 0;
    for (const std::string& name : spec.names) {
        // For "bc" the value word, the name and its terminator take 4 + 2 + 1 = 7, rounded to 8:
        // an entry of 12 bytes with one key, or 8 + 8 + 4 = 20 with two.
        uint32_t size = header + RoundUp(4 + uint32_t(name.size()) + 1, 4) + (keys == 2 ? 4 : 0);
        sizes.push_back(size);
        used += size;
    }
    uint32_t chunkSize = used + spec.spareSpace;
    uint32_t chunk = chunkSize == 0 ? 0 : Alloc(chunkSize, 2, sub);

    uint32_t at = chunk;
    // Entries lie in the order of the spec; only the sorted arrays hold name order, so
    // out.entries[i] belongs to names[i].
    for (uint32_t i = 0; i < count; ++i) {
        const std::string& name = spec.names[i];
        uint32_t entry = at;
        uint32_t nameArea = header;
        uint32_t countArea = header + RoundUp(4 + uint32_t(name.size()) + 1, 4);
        Put16(entry, uint16_t(sizes[i]));
        Put16(entry + 2, uint16_t(nameArea));
        if (keys == 2) {
            Put16(entry + 4, uint16_t(countArea));
            Put16(entry + countArea, 1);
        }
        Put32(entry + nameArea, i < spec.values.size() ? spec.values[i] : 0);
        PutBytes(entry + nameArea + 4, name.c_str(), name.size() + 1);
        out.entries.push_back(entry);
        out.valueSlots.push_back(entry + nameArea);
        at += sizes[i];
    }

    std::vector<uint32_t> order(count);
    std::iota(order.begin(), order.end(), 0);
    // The stable sort keeps names that compare equal, such as "Abc" and "ABC" without case, in the
    // order given.
    std::stable_sort(order.begin(), order.end(), [&](uint32_t a, uint32_t b) {
        return MapImageWriterCompare(spec.names[a], spec.names[b], spec.ignoreCase) < 0;
    });
    for (uint32_t k = 0; k < keys; ++k) {
        for (uint32_t i = 0; i < count; ++i) Put32(out.sorted[k] + 4 * i, out.entries[order[i]]);
    }

    Put32(out.dictionary + 0, HeapOffset(0));
    Put32(out.dictionary + 4, out.table);
    m_bytes[out.dictionary + 8] = uint8_t((spec.ignoreCase ? 2 : 0) | (spec.countAdds ? 1 : 0));
    Put32(out.dictionary + 16, count);

    Put32(out.table + 0, out.subHeap);
    Put32(out.table + 4, header + 1024);
    Put32(out.table + 8, chunk == 0 ? 0 : 1);
    Put32(out.table + 12, chunkSize);
    Put32(out.table + 16, spec.spareSpace);
    // The cursor stands right behind the last entry, where the spare space begins.
    Put32(out.table + 20, chunk == 0 ? 0 : chunk + used);
    Put32(out.table + 24, capacity);
    Put32(out.table + 28, count);
    Put32(out.table + 32, keys);
    Put32(out.table + 36, out.table + 40);
    for (uint32_t k = 0; k < keys; ++k) {
        uint32_t record = out.table + 40 + 28 * k;
        Put32(record + 16, out.sorted[k]);
        Put32(record + 20, 4);
    }
    return out;
}

// Works on a copy, so the writer can go on allocating and be finished again.
std::vector<uint8_t> MapImageWriter::Finish() const {
    MapImageWriter copy = *this;
    std::vector<uint8_t>& bytes = copy.m_bytes;
    bytes.resize(RoundUp(uint32_t(bytes.size()), 4), 0);
    for (const Heap& heap : copy.m_heaps) {
        uint32_t record = heap.record;
        uint32_t total = kHeapRecord;
        // anchor -> newest -> ... -> oldest -> the record's own block -> anchor field
        uint32_t next = record;
        // With heap 0 at 16 and headers at 64 and 96, 64 links to 16, 96 links to 64 and the
        // anchor gets 96. A heap without blocks has its own record as anchor, a total of 48 and a
        // count of 1.
        for (uint32_t header : heap.blocks) {
            copy.Put32(header, next);
            next = header;
            total += copy.Get32(header + 4);
        }
        copy.Put32(record + 0, record + 16);
        copy.Put32(record + 4, kHeapRecord);
        copy.Put16(record + 8, 1);
        copy.Put16(record + 10, 2);
        copy.Put32(record + 12, heap.parent < 0 ? 0 : copy.m_heaps[size_t(heap.parent)].record);
        copy.Put32(record + 16, next);
        copy.Put32(record + 20, total);
        copy.Put32(record + 24, uint32_t(heap.blocks.size()) + 1);
        copy.Put32(record + 28, heap.minLog2Align);
        copy.Put32(record + 32, heap.parent < 0 ? copy.m_root : record);
    }
    copy.Put32(0, uint32_t(bytes.size()));
    copy.Put32(4, copy.m_log2Align);
    copy.Put32(8, kImageHeapOffset);
    return bytes;
}
