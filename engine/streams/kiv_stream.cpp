/*
 * Passes bytes from a producer to a consumer through a ring of segments, without locking or
 * waiting; KIV_FileStream overrides the methods that need either. The producer asks
 * GetWritePointer for room, fills it and calls Commit, while Read loops over GetReadPointer and
 * Consume. Both sides meet in the consumed and filled counts of each segment, and both indices
 * advance one segment at a time, so bytes come out in the order they were committed.
 */
#include "engine/streams/kiv_stream.h"

#include <algorithm>
#include <cstring>

#include "engine/core/kiv_memory.h"

namespace {
constexpr int kRingAlignLog2 = 12;
}  // namespace

KIV_Stream::KIV_Stream(uint32_t ringSize, void* buffer, uint32_t segmentSize) {
    m_flags.store(0);
    m_segmentSize = segmentSize;
    if (ringSize == 0 || segmentSize == 0) {
        // No ring: every segment comes from SetBuffer.
        m_segmentCount = uint8_t(KIV_STREAM_MAX_SEGMENTS);
        return;
    }
    if (buffer == nullptr) {
        ringSize = std::max(ringSize, segmentSize);
        // Page-aligned: the kernel copies file pages into a ring that shares
        // their alignment a good deal faster than into one that does not.
        m_buffer = static_cast<uint8_t*>(
            KIV_Memory::Global().Alloc(KIV_MEM_TEMP, ringSize, kRingAlignLog2, "Streamer memory"));
        SetFlags(KIV_STREAM_OWNS_BUFFER);
    } else {
        m_buffer = static_cast<uint8_t*>(buffer);
        if (ringSize < segmentSize) m_segmentSize = ringSize;
    }
    // A ring of at least one segment, so the indices always have a modulus.
    m_segmentCount = uint8_t(std::min<uint32_t>(KIV_STREAM_MAX_SEGMENTS, ringSize / m_segmentSize));
    // A remainder of the ring stays unused: 5000 bytes in segments of 2048 make two segments and
    // leave 904 bytes over.
    for (uint32_t i = 0; i < m_segmentCount; ++i)
        m_segments[i].m_address = m_buffer + size_t(i) * m_segmentSize;
}

KIV_Stream::~KIV_Stream() {
    // Memory handed in through the constructor or SetBuffer stays the caller's.
    if ((m_flags.load() & KIV_STREAM_OWNS_BUFFER) != 0) KIV_Memory::Global().Free(m_buffer);
}

void KIV_Stream::Release(bool) {
    delete this;
}

// Each pass takes at most the rest of one segment. The calls are virtual, so in a file stream
// GetReadPointer waits for data here instead of returning 0 early.
uint32_t KIV_Stream::Read(uint32_t count, void* destination) {
    auto* out = static_cast<uint8_t*>(destination);
    uint32_t done = 0;
    while (done < count) {
        const uint8_t* from = nullptr;
        uint32_t run = GetReadPointer(&from);
        if (run == 0) break;
        run = std::min(run, count - done);
        if (out != nullptr) std::memcpy(out + done, from, run);
        Consume(run);
        done += run;
    }
    return done;
}

bool KIV_Stream::HasRoom() {
    return SegmentFree(m_writeIndex);
}

uint32_t KIV_Stream::GetAvailable() {
    return m_available;
}

void KIV_Stream::Open(const char*, uint32_t, bool, bool) {
    SetFlags(KIV_STREAM_FAILURE);
}

void KIV_Stream::Reset() {
    SetFlags(KIV_STREAM_END);
    for (auto& segment : m_segments) {
        segment.m_consumed = 0;
        segment.m_filled = 0;
    }
    m_totalConsumed = 0;
    m_totalWritten = 0;
    m_available = 0;
    m_writeIndex = 0;
    m_readIndex = 0;
}

const char* KIV_Stream::GetName() {
    return nullptr;
}

uint32_t KIV_Stream::GetReadPointer(const uint8_t** pointer) {
    const KIV_StreamSegment& segment = m_segments[m_readIndex];
    if (segment.m_consumed == segment.m_filled) return 0;
    *pointer = segment.m_address + segment.m_consumed;
    return segment.m_filled - segment.m_consumed;
}

void KIV_Stream::Consume(uint32_t count) {
    KIV_StreamSegment& segment = m_segments[m_readIndex];
    // One call never crosses into the next segment: with 2000 of 2048 bytes consumed, a count of
    // 100 takes 48.
    count = std::min(count, segment.m_filled - segment.m_consumed);
    segment.m_consumed += count;
    m_totalConsumed += count;
    m_available -= std::min(count, m_available);
    if (segment.m_consumed == segment.m_filled) m_readIndex = uint8_t((m_readIndex + 1) % m_segmentCount);
}

uint32_t KIV_Stream::GetFlags() {
    return m_flags.load();
}

uint32_t KIV_Stream::GetWritePointer(uint8_t** pointer, uint32_t limit) {
    uint32_t index = m_writeIndex;
    if (!SegmentFree(index) || m_segments[index].m_address == nullptr || m_segmentSize == 0) return 0;
    *pointer = m_segments[index].m_address;
    uint32_t run = m_segmentSize;
    // The run may pass the limit by part of a segment: with segments of 20480 and a limit of 32768
    // it can reach 40960. It stops at the ring's end because segment 0 does not follow in memory.
    while ((limit == 0 || run < limit) && index + 1 < m_segmentCount && SegmentFree(index + 1) &&
           m_segments[index + 1].m_address == m_segments[index].m_address + m_segmentSize) {
        run += m_segmentSize;
        ++index;
    }
    return run;
}

void KIV_Stream::Commit(uint32_t count) {
    // Only free segments take bytes: a count beyond the free room never
    // overwrites data the consumer has not read yet.
    while (count > 0 && m_segmentSize > 0 && SegmentFree(m_writeIndex)) {
        KIV_StreamSegment& segment = m_segments[m_writeIndex];
        // 5000 bytes in segments of 2048 fill 2048, 2048 and 904. The short segment is not topped
        // up later; the next commit starts a new one.
        uint32_t share = std::min(count, m_segmentSize);
        segment.m_consumed = 0;
        segment.m_filled = share;
        m_totalWritten += share;
        m_available += share;
        count -= share;
        m_writeIndex = uint8_t((m_writeIndex + 1) % m_segmentCount);
    }
}

uint32_t KIV_Stream::GetTotalWritten() {
    return m_totalWritten;
}

bool KIV_Stream::IsFinished() {
    // Looks at the flags only, so committed bytes may still be unread.
    return (m_flags.load() & (KIV_STREAM_END | KIV_STREAM_FAILURE)) != 0;
}

bool KIV_Stream::SetBuffer(uint32_t count, void* memory) {
    if (count == 0 || memory == nullptr || m_buffer != nullptr || !SegmentFree(m_writeIndex)) return false;
    m_segments[m_writeIndex].m_address = static_cast<uint8_t*>(memory);
    // Keeps the whole count in this one segment; Commit would otherwise spread it over segments
    // that do not point at this memory.
    m_segmentSize = std::max(m_segmentSize, count);
    Commit(count);
    return true;
}
