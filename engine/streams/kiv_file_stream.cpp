#include <algorithm>
#include <cstring>

#include "engine/core/kiv_clock.h"
#include "engine/core/kiv_debug.h"
#include "engine/streams/kiv_stream.h"
#include "platform/win/win_time.h"

namespace {
std::atomic<int> g_liveStreams{0};

constexpr uint32_t kSegmentGranule = 2048;

uint32_t RoundSegment(uint32_t segmentSize) {
    uint32_t rounded = segmentSize > 0xFFFFFFFFu - (kSegmentGranule - 1)
                           ? 0xFFFFFFFFu & ~(kSegmentGranule - 1)
                           : (segmentSize + kSegmentGranule - 1) & ~(kSegmentGranule - 1);
    return std::max(rounded, kSegmentGranule);
}

// The reader and the worker give the processor away after each read so that
// the other side runs. With two processors or more each side has its own,
// and the yield (a system call) would only slow both down.
void YieldOnOneProcessor() {
    static const bool single = Win_GetProcessorCount() < 2;
    if (single) Win_Sleep(0);
}

// The worker needs a ring: a caller's buffer without a size is replaced by
// a ring of one segment of the stream's own.
void* RingBuffer(uint32_t ringSize, void* buffer) {
    return ringSize == 0 ? nullptr : buffer;
}
}  // namespace

KIV_FileStream::KIV_FileStream(uint32_t ringSize, void* buffer, uint32_t segmentSize)
    : KIV_Stream(
          RingBuffer(ringSize, buffer) == nullptr ? std::max(ringSize, RoundSegment(segmentSize)) : ringSize,
          RingBuffer(ringSize, buffer), RoundSegment(segmentSize)) {
    g_liveStreams.fetch_add(1);
    SetFlags(KIV_STREAM_END | KIV_STREAM_WORKER_RUNNING);
    // The worker runs at normal priority: raising it needs privileges a game
    // does not have on this platform.
    if (!m_thread.Start(&KIV_FileStream::WorkerMain, this, kWorkerStack)) {
        KIV_DebugPrint("Failed to start the stream worker\n");
        ClearFlags(KIV_STREAM_WORKER_RUNNING);
        SetFlags(KIV_STREAM_FAILURE);
    }
}

KIV_FileStream::~KIV_FileStream() {
    SetFlags(KIV_STREAM_SHUTDOWN);
    m_commandEvent.Set();
    m_thread.Join();
    if (m_file.IsOpen()) FS_Close(&m_file);
    g_liveStreams.fetch_sub(1);
}

int KIV_FileStream::CountLive() {
    return g_liveStreams.load();
}

void KIV_FileStream::Release(bool immediate) {
    {
        // The names belong to the caller, who may free them once released.
        Win_CriticalSection::Hold hold(m_lock);
        m_nameCursor = nullptr;
    }
    SetFlags(KIV_STREAM_SHUTDOWN);
    m_commandEvent.Set();
    if (immediate || (m_flags.load() & KIV_STREAM_OWNS_BUFFER) == 0) {
        delete this;
        return;
    }
    Defer(this);
}

uint32_t KIV_FileStream::Read(uint32_t count, void* destination) {
    uint32_t done = KIV_Stream::Read(count, destination);
    YieldOnOneProcessor();
    return done;
}

bool KIV_FileStream::HasRoom() {
    Win_CriticalSection::Hold hold(m_lock);
    return KIV_Stream::HasRoom();
}

uint32_t KIV_FileStream::GetAvailable() {
    Win_CriticalSection::Hold hold(m_lock);
    return KIV_Stream::GetAvailable();
}

void KIV_FileStream::Open(const char* name, uint32_t mode, bool loop, bool reset) {
    if (loop) mode = (mode == 1 || mode == 3) ? 1 : 0;
    {
        Win_CriticalSection::Hold hold(m_lock);
        if (reset) KIV_FileStream::Reset();
        m_mode = mode;
        size_t length = name != nullptr ? strnlen(name, KIV_STREAM_NAME_SIZE) : 0;
        m_nameTooLong = length >= KIV_STREAM_NAME_SIZE;
        length = std::min<size_t>(length, KIV_STREAM_NAME_SIZE - 1);
        if (length > 0) std::memcpy(m_name, name, length);
        m_name[length] = '\0';
        if (loop)
            SetFlags(KIV_STREAM_LOOP);
        else
            ClearFlags(KIV_STREAM_LOOP);
        ++m_openRequests;
        SetFlags(KIV_STREAM_OPEN_PENDING);
    }
    m_commandEvent.Set();
}

void KIV_FileStream::Reset() {
    {
        Win_CriticalSection::Hold hold(m_lock);
        SetFlags(KIV_STREAM_STOP);
        KIV_Stream::Reset();
        // A reset stream reads nothing more of its list.
        m_nameCursor = nullptr;
    }
    m_commandEvent.Set();
}

const char* KIV_FileStream::GetName() {
    return m_name;
}

uint32_t KIV_FileStream::GetReadPointer(const uint8_t** pointer) {
    for (;;) {
        {
            Win_CriticalSection::Hold hold(m_lock);
            uint32_t run = KIV_Stream::GetReadPointer(pointer);
            if (run > 0) return run;
            if (IsFinished()) return 0;
        }
        m_dataEvent.Wait();
    }
}

void KIV_FileStream::Consume(uint32_t count) {
    uint32_t total;
    bool freed;
    {
        Win_CriticalSection::Hold hold(m_lock);
        const uint8_t readIndex = m_readIndex;
        const bool held = !SegmentFree(readIndex);
        KIV_Stream::Consume(count);
        total = m_totalConsumed;
        freed = held && SegmentFree(readIndex);
    }
    // The worker only ever waits for a free segment here: a consume that
    // frees none has nothing to tell it.
    if (freed) m_commandEvent.Set();
    if (m_progress != nullptr) m_progress(m_progressUser, total);
}

uint32_t KIV_FileStream::GetWritePointer(uint8_t**, uint32_t) {
    return 0;
}

void KIV_FileStream::Commit(uint32_t count) {
    {
        Win_CriticalSection::Hold hold(m_lock);
        if ((m_flags.load() & KIV_STREAM_STOP) == 0) KIV_Stream::Commit(count);
    }
    m_dataEvent.Set();
}

uint32_t KIV_FileStream::GetTotalWritten() {
    Win_CriticalSection::Hold hold(m_lock);
    return KIV_Stream::GetTotalWritten();
}

bool KIV_FileStream::IsFinished() {
    Win_CriticalSection::Hold hold(m_lock);
    uint32_t flags = m_flags.load();
    if ((flags & KIV_STREAM_OPEN_PENDING) != 0) return false;
    if ((flags & KIV_STREAM_FAILURE) != 0) return true;
    if (m_nameCursor != nullptr && *m_nameCursor != nullptr) return false;
    return (flags & KIV_STREAM_END) != 0;
}

bool KIV_FileStream::WaitForWork() {
    uint32_t flags = m_flags.load();
    if ((flags & KIV_STREAM_SHUTDOWN) != 0) return false;
    if ((flags & (KIV_STREAM_END | KIV_STREAM_FAILURE)) != 0) {
        if ((flags & KIV_STREAM_OPEN_PENDING) != 0) {
            OpenFile();
            return false;
        }
        if (KIV_FileStream::OpenNextName(true)) return false;
        m_commandEvent.Wait();
        return false;
    }
    if (KIV_FileStream::HasRoom()) return true;
    m_commandEvent.Wait();
    return false;
}

bool KIV_FileStream::OpenNextName(bool open) {
    Win_CriticalSection::Hold hold(m_lock);
    if (m_nameCursor == nullptr || *m_nameCursor == nullptr || (m_flags.load() & KIV_STREAM_FAILURE) != 0)
        return false;
    if (open) {
        KIV_FileStream::Open(*m_nameCursor, m_nameMode, false, false);
        ++m_nameCursor;
    }
    return true;
}

void KIV_FileStream::SetProgressCallback(KIV_StreamProgress callback, void* user) {
    m_progress = callback;
    m_progressUser = user;
}

void KIV_FileStream::SetRangeFinder(KIV_StreamRangeFinder finder) {
    Win_CriticalSection::Hold hold(m_lock);
    m_rangeFinder = finder;
}

void KIV_FileStream::SetNameList(const char* const* names, uint32_t mode) {
    {
        Win_CriticalSection::Hold hold(m_lock);
        m_nameCursor = names;
        m_nameMode = mode;
    }
    m_commandEvent.Set();
}

uint32_t KIV_FileStream::GetMode() {
    Win_CriticalSection::Hold hold(m_lock);
    return m_mode;
}

// The worker calls the file stream's own operations by name, never through
// the virtual table: a class derived from it may still be under construction
// when the worker starts, or already destroyed when the worker is stopped.
void KIV_FileStream::WorkerMain(void* self) {
    static_cast<KIV_FileStream*>(self)->WorkerLoop();
}

void KIV_FileStream::WorkerLoop() {
    while ((m_flags.load() & KIV_STREAM_SHUTDOWN) == 0) {
        if (!KIV_FileStream::WaitForWork()) continue;
        bool ended = ReadStep();
        // The flags are atomic: a stop set under the lock before this load is seen.
        uint32_t flags = m_flags.load();
        if (ended || (flags & KIV_STREAM_STOP) != 0) {
            bool close =
                (flags & (KIV_STREAM_STOP | KIV_STREAM_OPEN_PENDING)) != 0 || (flags & KIV_STREAM_LOOP) == 0;
            // A file that cannot be rewound (a pipe) ends even when looping.
            if (close || FS_Seek(&m_file, int64_t(m_rangeStart), FS_SEEK_SET) < 0)
                CloseFile();
            else
                m_rangeLeft = m_rangeCount;
        }
        YieldOnOneProcessor();
    }
    if (m_file.IsOpen()) {
        FS_Close(&m_file);
        ClearFlags(KIV_STREAM_FILE_OPEN);
        m_dataEvent.Set();
    }
    // The last touch of the stream: from here on the main thread may delete it.
    ClearFlags(KIV_STREAM_WORKER_RUNNING);
}

void KIV_FileStream::JoinDisk(float bias) {
    KIV_DiskQueueJoin(&m_diskEntry, KIV_GetRealTime() + double(bias));
}

bool KIV_FileStream::ReadStep() {
    JoinDisk(m_readBias);
    uint8_t* destination = nullptr;
    uint32_t room;
    {
        Win_CriticalSection::Hold hold(m_lock);
        room = KIV_Stream::GetWritePointer(&destination, kReadLimit);
    }
    bool ended = false;
    if (room > 0 && !m_file.IsOpen()) {
        ended = true;
    } else if (room > 0) {
        // The lock is not held here: the consumer goes on reading the other segments.
        const uint32_t wanted = uint32_t(std::min<uint64_t>(room, m_rangeLeft));
        bool failed = false;
        uint32_t got = wanted > 0 ? FS_Read(wanted, destination, &failed, &m_file) : 0;
        KIV_FileStream::Commit(got);
        m_rangeLeft -= got;
        if (failed) {
            {
                Win_CriticalSection::Hold hold(m_lock);
                SetFlags(KIV_STREAM_FAILURE);
            }
            CloseFile();
            ended = true;
        } else if (got < wanted || m_rangeLeft == 0) {
            ended = true;
        }
    }
    KIV_DiskQueueLeave(&m_diskEntry);
    return ended;
}

void KIV_FileStream::OpenFile() {
    if (m_file.IsOpen()) {
        FS_Close(&m_file);
        ClearFlags(KIV_STREAM_FILE_OPEN);
    }
    JoinDisk(m_openBias);
    char name[KIV_STREAM_NAME_SIZE];
    bool tooLong;
    uint32_t request;
    KIV_StreamRangeFinder finder;
    {
        Win_CriticalSection::Hold hold(m_lock);
        std::memcpy(name, m_name, sizeof(name));
        tooLong = m_nameTooLong;
        request = m_openRequests;
        finder = m_rangeFinder;
    }
    bool opened = !tooLong && FS_NormalizePath(name, m_path, sizeof(m_path)) && FS_OpenRead(&m_file, m_path);
    m_rangeStart = 0;
    m_rangeCount = UINT64_MAX;
    if (opened && finder != nullptr && finder(&m_file, &m_rangeStart, &m_rangeCount)) {
        if (FS_Seek(&m_file, int64_t(m_rangeStart), FS_SEEK_SET) < 0) m_rangeCount = 0;
    } else if (opened && finder != nullptr && FS_Seek(&m_file, 0, FS_SEEK_SET) < 0) {
        m_rangeCount = 0;  // the finder read from it and it cannot go back
    }
    m_rangeLeft = m_rangeCount;
    // Printed before the failure shows, so a reader that sees it finds the line.
    if (!opened) KIV_DebugPrint("Failed to open %s\n", name);
    bool failed = false;
    {
        Win_CriticalSection::Hold hold(m_lock);
        if (request != m_openRequests) {
            // Another Open came in meanwhile: it stays pending and its name is opened next.
            if (opened) FS_Close(&m_file);
        } else if (opened) {
            ClearFlags(KIV_STREAM_END | KIV_STREAM_OPEN_PENDING | KIV_STREAM_FAILURE | KIV_STREAM_STOP);
            SetFlags(KIV_STREAM_FILE_OPEN);
        } else {
            SetFlags(KIV_STREAM_FAILURE);
            ClearFlags(KIV_STREAM_OPEN_PENDING | KIV_STREAM_STOP | KIV_STREAM_FILE_OPEN);
            failed = true;
        }
    }
    if (failed) KIV_FileStream::Commit(0);  // wakes a waiting reader
    KIV_DiskQueueLeave(&m_diskEntry);
    m_openBias = m_laterOpenBias;
}

void KIV_FileStream::CloseFile() {
    {
        Win_CriticalSection::Hold hold(m_lock);
        SetFlags(KIV_STREAM_END);
    }
    m_dataEvent.Set();
    if (m_file.IsOpen()) {
        FS_Close(&m_file);
        {
            Win_CriticalSection::Hold hold(m_lock);
            m_totalWritten = 0;
            ClearFlags(KIV_STREAM_FILE_OPEN | KIV_STREAM_STOP);
        }
        m_dataEvent.Set();
    }
}
