// Byte streams: a producer hands bytes to a consumer through a ring of equal
// buffer segments.
//
//   KIV_Stream       the ring and its bookkeeping; the caller produces and
//                    consumes on its own (streamed sounds, movie sound).
//   KIV_FileStream   adds one worker thread that fills the ring from one file
//                    after another (a level's archives, "shaders.dat",
//                    streamed music); the main thread reads while the disk works.
//   the disk queue   all file streams share the disk: only the stream at the
//                    head of a queue ordered by deadline reads (kiv_disk_queue.h).
//   deferred release file streams that own their ring are released without
//                    waiting; the frame deletes them once their worker has ended.
//
// A segment is free for the producer when its consumed count equals its
// filled count, and holds data for the consumer while they differ. Segment i
// of a ring starts at ring + i * segment size; a ring-less stream gets its
// segments one at a time from SetBuffer.
#pragma once
#include <atomic>
#include <cstdint>

#include "engine/filesys/fs_file.h"
#include "engine/streams/kiv_disk_queue.h"
#include "platform/win/win_thread.h"

constexpr uint32_t KIV_STREAM_MAX_SEGMENTS = 16;
constexpr uint32_t KIV_STREAM_NAME_SIZE = 260;

enum KIV_StreamFlags : uint32_t {
    KIV_STREAM_END = 0x1,           // no file open, or the ring was reset
    KIV_STREAM_SHUTDOWN = 0x2,      // the worker is asked to end
    KIV_STREAM_OPEN_PENDING = 0x4,  // the worker is to open the stored name
    KIV_STREAM_LOOP = 0x8,          // rewind at the end of the file
    KIV_STREAM_WORKER_RUNNING = 0x10,
    KIV_STREAM_FAILURE = 0x40,
    KIV_STREAM_STOP = 0x80,  // discard what the worker still commits
    KIV_STREAM_FILE_OPEN = 0x100,
    KIV_STREAM_OWNS_BUFFER = 0x200,
};

struct KIV_StreamSegment {
    uint8_t* m_address;
    uint32_t m_consumed;
    uint32_t m_filled;
};

class KIV_Stream {
  public:
    // A ring of ringSize bytes in segments of segmentSize bytes (at most 16
    // segments). With no buffer the stream allocates the ring itself ("Streamer
    // memory") and owns it. A ring smaller than one segment is one segment:
    // an allocated ring grows to the segment size, a caller's ring shrinks the
    // segment to the ring. With segment size 0 or no ring at all the stream has
    // 16 empty segments that only SetBuffer fills.
    KIV_Stream(uint32_t ringSize, void* buffer, uint32_t segmentSize);
    virtual ~KIV_Stream();
    KIV_Stream(const KIV_Stream&) = delete;
    KIV_Stream& operator=(const KIV_Stream&) = delete;

    virtual void Release(bool immediate);
    // Copies up to count bytes (destination null: skips them); fewer only
    // when the stream has nothing more to give.
    virtual uint32_t Read(uint32_t count, void* destination);
    // The segment at the write index is free.
    virtual bool HasRoom();
    // Bytes committed and not yet consumed.
    virtual uint32_t GetAvailable();
    // A plain stream has no file to open: sets the failure flag.
    virtual void Open(const char* name, uint32_t mode, bool loop, bool reset);
    // Sets end and empties the ring: segments, totals and both indices.
    virtual void Reset();
    virtual const char* GetName();
    // The next unread byte of the segment at the read index and the count
    // left in it; 0 when that segment holds no data.
    virtual uint32_t GetReadPointer(const uint8_t** pointer);
    virtual void Consume(uint32_t count);
    virtual uint32_t GetFlags();
    // When the segment at the write index is free: its start, and the bytes
    // of the run of following free segments that are contiguous in memory,
    // growing by whole segments while the run is below limit (0: no limit)
    // and not past the ring's last segment. 0 when there is no room.
    virtual uint32_t GetWritePointer(uint8_t** pointer, uint32_t limit);
    // Makes count bytes from the write index readable, one segment at a time.
    virtual void Commit(uint32_t count);
    virtual uint32_t GetTotalWritten();
    virtual bool IsFinished();

    void Close() { Reset(); }
    // Points the free segment at the write index at the caller's memory and
    // commits count bytes of it. Only for ring-less streams: a ring segment
    // that pointed elsewhere would later be handed out as write room.
    bool SetBuffer(uint32_t count, void* memory);

    uint32_t GetSegmentSize() const { return m_segmentSize; }
    uint32_t GetSegmentCount() const { return m_segmentCount; }
    uint32_t GetTotalConsumed() const { return m_totalConsumed; }

  protected:
    bool SegmentFree(uint32_t index) const {
        return m_segments[index].m_consumed == m_segments[index].m_filled;
    }
    void SetFlags(uint32_t bits) { m_flags.fetch_or(bits); }
    void ClearFlags(uint32_t bits) { m_flags.fetch_and(~bits); }

    uint8_t* m_buffer = nullptr;
    uint32_t m_segmentSize = 0;
    uint8_t m_segmentCount = 0;
    uint8_t m_writeIndex = 0;
    uint8_t m_readIndex = 0;
    // Atomic: the worker's loop and the releasing thread test bits without the lock.
    std::atomic<uint32_t> m_flags{0};
    uint32_t m_totalConsumed = 0;
    uint32_t m_totalWritten = 0;
    uint32_t m_available = 0;
    KIV_StreamSegment m_segments[KIV_STREAM_MAX_SEGMENTS] = {};
};

// Called inside Consume with the user value and the total consumed.
using KIV_StreamProgress = void (*)(void* user, uint32_t totalConsumed);
// Where the content of a file lies (a sound file's samples, say): called by
// the worker after it opens each file; answers the first byte and the count
// to read, or false to read the whole file.
using KIV_StreamRangeFinder = bool (*)(FS_File* file, uint64_t* start, uint64_t* count);

class KIV_FileStream : public KIV_Stream {
  public:
    // The segment size is raised to a multiple of 2048 bytes; the worker
    // starts at once and waits for an Open or a name list.
    KIV_FileStream(uint32_t ringSize, void* buffer, uint32_t segmentSize);
    // Stops the worker and waits for it to end.
    ~KIV_FileStream() override;

    // Asks the worker to end; deletes at once when immediate is set or the
    // ring is the caller's, else queues the stream for KIV_DeleteDeferredStreams.
    void Release(bool immediate) override;
    uint32_t Read(uint32_t count, void* destination) override;
    bool HasRoom() override;
    uint32_t GetAvailable() override;
    // Any thread: stores the name and asks the worker to open it. reset
    // empties the ring first; loop rewinds the file at its end for ever.
    void Open(const char* name, uint32_t mode, bool loop, bool reset) override;
    // Empties the ring, discards what the worker still commits from the file
    // being read, and drops the rest of the name list.
    void Reset() override;
    const char* GetName() override;
    // Waits until data arrives or the stream is finished; 0 only when finished.
    uint32_t GetReadPointer(const uint8_t** pointer) override;
    void Consume(uint32_t count) override;
    // Only the worker fills the ring: answers 0.
    uint32_t GetWritePointer(uint8_t** pointer, uint32_t limit) override;
    void Commit(uint32_t count) override;
    uint32_t GetTotalWritten() override;
    // False while an open is pending; true on failure; false while the name
    // list has another name; else whether the end flag is set.
    bool IsFinished() override;
    // The worker's gate: true when it should read now.
    virtual bool WaitForWork();
    // True when the name list has another name and the stream has not failed;
    // with open set, also opens that name and moves the cursor past it.
    virtual bool OpenNextName(bool open);

    void SetProgressCallback(KIV_StreamProgress callback, void* user);
    // Files opened from now on are read only within the range the finder answers.
    void SetRangeFinder(KIV_StreamRangeFinder finder);
    // Reads the names of a null-terminated list one after the other as one
    // stream; the list must live until the stream is finished or released.
    void SetNameList(const char* const* names, uint32_t mode);
    uint32_t GetMode();

    // Threaded streams alive in the process.
    static int CountLive();
    // Disk-queue deadlines (seconds of real time plus a bias).
    static constexpr float kOpenBias = 1.0f;        // a new stream waits behind reads due within a second
    static constexpr float kLaterOpenBias = -1.0f;  // later files of a name list go ahead of waiting reads
    static constexpr float kReadBias = 0.0f;
    // The worker reads at most this many bytes at once, but always a whole segment.
    static constexpr uint32_t kReadLimit = 32768;
    static constexpr uint32_t kWorkerStack = 256 * 1024;

  private:
    friend void KIV_DeleteDeferredStreams(bool all);
    friend int KIV_CountDeferredStreams();
    // Puts the stream on the deferred-deletion list.
    static void Defer(KIV_FileStream* stream);
    static void WorkerMain(void* self);
    void WorkerLoop();
    bool ReadStep();
    void OpenFile();
    void CloseFile();
    void JoinDisk(float bias);

    KIV_StreamProgress m_progress = nullptr;
    void* m_progressUser = nullptr;
    uint32_t m_mode = 0;
    FS_File m_file;                             // the worker's alone
    uint64_t m_rangeStart = 0;                  // the worker's alone: where the open file's content starts
    uint64_t m_rangeCount = UINT64_MAX;         // the worker's alone: its length
    uint64_t m_rangeLeft = UINT64_MAX;          // the worker's alone: what is still to be read of it
    KIV_StreamRangeFinder m_rangeFinder = nullptr;  // guarded
    char m_path[KIV_STREAM_NAME_SIZE] = {};     // the worker's alone
    char m_name[KIV_STREAM_NAME_SIZE] = {};     // guarded
    bool m_nameTooLong = false;                 // guarded: such a name fails to open, never opens a cut one
    uint32_t m_openRequests = 0;                // guarded: counts Open calls, so none is lost during an open
    const char* const* m_nameCursor = nullptr;  // guarded
    uint32_t m_nameMode = 0;
    Win_Thread m_thread;
    Win_CriticalSection m_lock;
    Win_Event m_commandEvent;  // wakes the worker
    Win_Event m_dataEvent;     // wakes the consumer
    KIV_FileStream* m_deferredNext = nullptr;
    float m_openBias = kOpenBias;  // the worker's alone
    float m_laterOpenBias = kLaterOpenBias;
    float m_readBias = kReadBias;
    KIV_DiskQueueEntry m_diskEntry;
};

// Sleeps 0 ms, then deletes every stream on the deferred-deletion list; with
// all false, streams whose worker is still running stay on the list.
void KIV_DeleteDeferredStreams(bool all);
// Streams waiting on the deferred-deletion list.
int KIV_CountDeferredStreams();
