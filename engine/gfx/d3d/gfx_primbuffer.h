// Primitive buffers and index pools: dynamic geometry written by the CPU.
//
// A primitive buffer batches small draws of one vertex format for one
// material in a ring of three dynamic vertex buffers. Begin hands out a
// writing interface (lists, or strips with their lengths); Reserve answers
// where to write; the batch is drawn, pass by pass, when the caller flushes
// it, when it is full, or when the device changes a state (every state setter
// flushes first). The first lock of a frame, and the first of the next ring
// buffer after a full one, discard; later locks append without overwriting
// what may still be drawing. An index pool hands out 16-bit indices the same
// way from one dynamic index buffer.
//
// Misuse (beginning while an interface is out, locking twice, giving back
// without a lock, a batch larger than the buffer) is logged and refused
// without effect on other buffers.
#pragma once
#include <cstdint>
#include <vector>

#include "platform/d3d9/d3d9_types.h"

class GFX_Device;
class GFX_Material;
class GFX_PrimBuffer;
class D3D9_Buffer;
struct GFX_HWVertices;
struct GFX_HWTriangles;

// Primitive kinds and modes.
enum : uint32_t { GFX_PRIM_POINTS = 0, GFX_PRIM_LINES = 1, GFX_PRIM_TRIANGLES = 2 };
enum : uint32_t { GFX_MODE_LIST = 0, GFX_MODE_STRIP = 1, GFX_MODE_FAN = 2, GFX_MODE_LIST2 = 3 };
constexpr uint32_t GFX_PRIM_MAX_VERTICES = 65535;
constexpr uint32_t GFX_DEFAULT_INDEX_POOL = 0x30000;

// Draws what the buffer holds; null at Begin chooses the list or strip step.
using GFX_FlushStep = void (*)(GFX_PrimBuffer* buffer);

class GFX_IndexPool {
  public:
    virtual void Destroy();
    virtual void StartFrame() {}
    virtual GFX_Device* GetDevice() const { return m_device; }
    // Where to write n indices; null when locked already or n exceeds the pool.
    virtual uint16_t* Reserve(uint32_t n);
    virtual void Unreserve(uint32_t n);
    virtual void Unlock();
    // Places n indices in the pool and answers where they start: written
    // anew, or, when they equal the last indices placed this way and the pool
    // has been neither discarded nor remade since, where they were written
    // then (the buffer still holds them, and no lock or upload is needed).
    // False when they cannot be written.
    bool Place(const uint16_t* indices, uint32_t n, uint32_t* start);

    uint32_t GetCapacity() const { return m_capacity; }
    uint32_t GetStart() const { return m_start; }
    uint32_t GetEnd() const { return m_end; }
    bool IsLocked() const { return m_lock != nullptr; }
    D3D9_Buffer* GetBuffer() const { return m_buffer; }

  private:
    friend class GFX_Device;
    GFX_IndexPool(GFX_Device* device, uint32_t capacity);
    virtual ~GFX_IndexPool() = default;
    bool CreateBuffer();
    void ReleaseBuffer();

    GFX_Device* m_device;
    GFX_IndexPool* m_prev = nullptr;
    GFX_IndexPool* m_next = nullptr;
    uint32_t m_capacity;
    uint32_t m_start = 0, m_end = 0;
    uint16_t* m_lock = nullptr;
    uint32_t m_lockFlags = 0;
    bool m_used = false;  // locked since the buffer was made or wrapped
    D3D9_Buffer* m_buffer = nullptr;
    // The contents of the buffer's store: a new number whenever they are lost
    // (a discarding lock, a new buffer).
    uint32_t m_store = 0;
    // The last indices placed, where they start and in which store.
    std::vector<uint16_t> m_placed;
    uint32_t m_placedStart = 0, m_placedStore = 0;
};

// The writing interface Begin hands out (lists, or strips with their lengths).
class GFX_PrimWriter {
  public:
    // Where to write n vertices; a batch that would not fit draws what is
    // pending and starts again at the beginning; null when n exceeds the buffer.
    virtual void* Reserve(uint32_t n);
    virtual void Unreserve(uint32_t n);
    // The same for n vertices of a new strip.
    virtual void* ReserveStrip(uint32_t n);
    virtual void UnreserveStrip(uint32_t n);
    // Draw from model geometry instead of the ring; refused while locked.
    virtual bool SetHWVertices(GFX_HWVertices* vertices);
    // Direct writing: n vertices locked, then given back.
    virtual void* Lock(uint32_t n);
    virtual void Unlock(uint32_t n);
    // Draws what was written since the last draw (from startOffset on).
    virtual void Draw(uint32_t startOffset = 0);
    // Indexed draws of the pending vertices through the device's index pool.
    // 32-bit indices above 65,535 are refused (reported, nothing drawn).
    virtual bool DrawIndexed32(const uint32_t* indices, uint32_t count, uint32_t startOffset = 0);
    virtual bool DrawIndexed16(const uint16_t* indices, uint32_t count, uint32_t startOffset = 0);
    // From a pool the caller filled: its indices [start, end).
    virtual bool DrawIndexedPool(GFX_IndexPool* pool, uint32_t startOffset = 0);
    // Model triangles (every pass, or only pass >= 0): answers whether more passes follow.
    virtual bool DrawHWTriangles(GFX_HWTriangles* triangles, int pass = -1);
    // Model vertices drawn, every pass, as one strip of the caller's indices
    // (sent through the device's index pool), all of them in
    // [minIndex, minIndex + vertexCount).
    bool DrawHWStrip(const uint16_t* indices, uint32_t count, uint32_t minIndex, uint32_t vertexCount);
    // The passes model triangles would be drawn in with the state set now
    // (0 when DrawHWTriangles would draw nothing); nothing is drawn.
    int HWTrianglePasses(GFX_HWTriangles* triangles);

  protected:
    virtual ~GFX_PrimWriter() = default;

  private:
    friend class GFX_PrimBuffer;
    GFX_PrimWriter(GFX_PrimBuffer* owner, bool strip) : m_owner(owner), m_strip(strip) {}
    GFX_PrimBuffer* m_owner;
    bool m_strip;
};

class GFX_PrimBuffer {
  public:
    virtual void Destroy();
    virtual void StartFrame();
    virtual GFX_Device* GetDevice() const { return m_device; }
    // Null draws with the device's default material.
    virtual void SetMaterial(GFX_Material* material);
    virtual GFX_Material* GetMaterial() const { return m_material; }
    virtual GFX_PrimWriter* Begin(uint32_t format, uint32_t kind, uint32_t mode,
                                  GFX_FlushStep step = nullptr);
    virtual GFX_PrimWriter* GetDirect() { return &m_list; }
    // Ends the batch without drawing.
    virtual void End();
    // Draws the batch and ends it.
    virtual void Flush();

    // --- Inspection -------------------------------------------------------------------------------
    uint32_t GetFormat() const { return m_format; }
    uint32_t GetCapacity() const { return m_capacity; }
    uint32_t GetByteSize() const { return m_size; }
    uint32_t GetWriteCursor() const { return m_write; }
    uint32_t GetFlushedCursor() const { return m_flushed; }
    uint32_t GetStride() const;
    int GetRingPosition() const { return m_ringPos; }
    bool IsLocked() const { return m_lock != nullptr; }
    bool IsInUse() const { return m_inUse; }
    uint32_t GetLastLockFlags() const { return m_lockFlags; }
    const std::vector<uint16_t>& GetStripLengths() const { return m_strips; }
    uint16_t* GetIndexMemory() const { return m_ownIndices; }
    // Converts both cursors to the format's stride (tests use it without a batch).
    void SetFormat(uint32_t format);

  private:
    friend class GFX_Device;
    friend class GFX_PrimWriter;
    friend class GFX_Material;
    GFX_PrimBuffer(GFX_Device* device, uint32_t capacity);
    virtual ~GFX_PrimBuffer() = default;

    bool CreateRing();
    void ReleaseRing();
    // Locks the ring's current buffer whole (advancing unless it is in use).
    bool LockRing();
    void UnlockRing();
    void* ReserveVertices(uint32_t n, bool strip);
    void UnreserveVertices(uint32_t n, bool strip);
    // The pending draw: the list or strip step (or the caller's).
    void DrawPending();
    void DrawList(uint32_t startOffset);
    void DrawStrips();
    bool DrawIndexed(const uint16_t* indices16, const uint32_t* indices32, uint32_t count,
                     uint32_t startOffset);
    bool DrawFromPool(GFX_IndexPool* pool, uint32_t first, uint32_t count, uint32_t startOffset);
    int32_t PrimitivesFor(uint32_t vertices) const;
    void SetPrimitive(uint32_t kind, uint32_t mode);
    void LinkMaterial(GFX_Material* material);

    GFX_Device* m_device;
    GFX_PrimBuffer* m_prev = nullptr;
    GFX_PrimBuffer* m_next = nullptr;
    GFX_Material* m_material = nullptr;
    GFX_PrimBuffer* m_materialPrev = nullptr;
    GFX_PrimBuffer* m_materialNext = nullptr;
    uint32_t m_format;
    uint32_t m_kind = GFX_PRIM_TRIANGLES, m_mode = GFX_MODE_LIST;
    D3D9_PrimitiveType m_primType = D3DPT_TRIANGLELIST;
    uint32_t m_vertsPerPrim = 3;
    int32_t m_countOffset = 0;
    uint32_t m_capacity;
    uint32_t m_size = 0;
    uint32_t m_write = 0, m_flushed = 0;
    D3D9_Buffer* m_ring[3] = {};
    int m_ringPos = 0;
    uint8_t* m_lock = nullptr;
    uint32_t m_lockFlags = 0;
    uint16_t* m_ownIndices = nullptr;
    std::vector<uint16_t> m_strips;
    GFX_HWVertices* m_hw = nullptr;
    GFX_FlushStep m_step = nullptr;
    bool m_interfaceOut = false;
    bool m_inUse = false;
    bool m_discardNext = true;
    bool m_flushing = false;
    GFX_PrimWriter m_list{this, false};
    GFX_PrimWriter m_strip{this, true};
};
