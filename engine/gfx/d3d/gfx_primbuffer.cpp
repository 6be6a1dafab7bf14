// Primitive buffers and index pools.
#include "engine/gfx/d3d/gfx_primbuffer.h"

#include <cstring>

#include "engine/core/kiv_debug.h"
#include "engine/core/kiv_memory.h"
#include "engine/gfx/d3d/gfx_device.h"
#include "engine/gfx/d3d/gfx_vertex.h"

// ---------------------------------------------------------------------------------------
// Index pools

GFX_IndexPool::GFX_IndexPool(GFX_Device* device, uint32_t capacity)
    : m_device(device), m_capacity(capacity) {}

// Succeeds at once when the buffer already exists, so it can be called again after a device loss
// or as a check. An index takes two bytes, hence the doubled capacity. Raising m_store makes Place
// forget the position it remembers, and clearing m_used makes the next Reserve discard.
bool GFX_IndexPool::CreateBuffer() {
    D3D9_Device* d3d = m_device->GetD3DDevice();
    if (d3d == nullptr || m_buffer != nullptr) return m_buffer != nullptr;
    if (d3d->CreateIndexBuffer(m_capacity * 2, D3DUSAGE_DYNAMIC | D3DUSAGE_WRITEONLY, D3DFMT_INDEX16,
                               D3DPOOL_DEFAULT, &m_buffer) != D3D_OK) {
        m_buffer = nullptr;
        return false;
    }
    m_start = m_end = 0;
    m_used = false;
    ++m_store;
    return true;
}

// A buffer still locked is unlocked first, so no write pointer outlives it. The raised m_store
// stops Place from answering with a position in the released buffer.
void GFX_IndexPool::ReleaseBuffer() {
    if (m_buffer == nullptr) return;
    if (m_lock != nullptr) {
        KIV_DebugPrint("Error releasing IB while it is locked!");
        m_buffer->Unlock();
        m_lock = nullptr;
    }
    m_buffer->Release();
    m_buffer = nullptr;
    ++m_store;
}

// Hands out the range m_start to m_end and leaves the buffer locked until Unlock. With capacity
// 100, m_end 90 and n 20, the sum 110 does not fit, so the range becomes 0 to 20 and the old
// contents are discarded. A request above the whole capacity is refused before any cursor moves.
uint16_t* GFX_IndexPool::Reserve(uint32_t n) {
    if (m_lock != nullptr) {
        KIV_DebugPrint("Error locking index buffer, already locked!");
        return nullptr;
    }
    if (m_buffer == nullptr || n > m_capacity) return nullptr;
    bool wrapped = false;
    if (m_end + n > m_capacity) {
        m_end = 0;
        wrapped = true;
    }
    // Appending never touches indices in flight; starting again at 0 discards them.
    const bool discard = !m_used || wrapped;
    m_lockFlags = D3DLOCK_NOSYSLOCK | (discard ? D3DLOCK_DISCARD : D3DLOCK_NOOVERWRITE);
    // Only the reserved indices are locked: the device then sends OpenGL those
    // alone, and nothing again of indices written earlier that a draw reuses.
    void* data = nullptr;
    if (m_buffer->Lock(m_end * 2, n * 2, &data, m_lockFlags) != D3D_OK) return nullptr;
    // A discard loses everything placed before, so positions remembered under the old m_store
    // value must stop matching.
    if (discard) ++m_store;
    m_used = true;
    m_lock = static_cast<uint16_t*>(data);
    m_start = m_end;
    m_end += n;
    return m_lock;
}

// Puts indices in the pool, but answers the old position when the same indices were the last ones
// placed and no discard or release has happened since. On that path m_start and m_end do not move,
// so the caller must use *start and not GetStart.
bool GFX_IndexPool::Place(const uint16_t* indices, uint32_t n, uint32_t* start) {
    if (m_buffer != nullptr && m_lock == nullptr && n != 0 && n == m_placed.size() && m_placedStore == m_store &&
        std::memcmp(indices, m_placed.data(), size_t(n) * 2) == 0) {
        *start = m_placedStart;
        return true;
    }
    uint16_t* out = Reserve(n);
    if (out == nullptr) return false;
    std::memcpy(out, indices, size_t(n) * 2);
    Unlock();
    // The copy is kept on the CPU side because the buffer is write-only and cannot be read back
    // for the comparison.
    m_placed.assign(indices, indices + n);
    m_placedStart = m_start;
    m_placedStore = m_store;
    *start = m_start;
    return true;
}

// Gives back the tail of the latest reservation while it is still locked. After reserving 30 at
// 50, returning 12 leaves the range 50 to 68, and the next Reserve starts at 68. The clamp keeps
// earlier reservations from being cut.
void GFX_IndexPool::Unreserve(uint32_t n) {
    if (m_lock == nullptr) {
        KIV_DebugPrint("Error unreserve from a unlocked index buffer!");
        return;
    }
    if (n > m_end - m_start) n = m_end - m_start;
    m_end -= n;
}

void GFX_IndexPool::Unlock() {
    if (m_lock == nullptr) return;
    m_buffer->Unlock();
    m_lock = nullptr;
}

// Takes the pool out of the device's list and clears the default-pool pointer if it names this
// one. The object deletes itself, so it must come from new and must not be touched afterwards.
void GFX_IndexPool::Destroy() {
    ReleaseBuffer();
    GFX_Device* d = m_device;
    if (m_prev != nullptr) m_prev->m_next = m_next;
    if (m_next != nullptr) m_next->m_prev = m_prev;
    if (d->m_indexPools == this) d->m_indexPools = m_next;
    if (d->m_defaultIndexPool == this) d->m_defaultIndexPool = nullptr;
    delete this;
}

// ---------------------------------------------------------------------------------------
// Primitive buffers

GFX_PrimBuffer::GFX_PrimBuffer(GFX_Device* device, uint32_t capacity)
    : m_device(device), m_format(GFX_FORMAT_NONE), m_capacity(capacity) {}

uint32_t GFX_PrimBuffer::GetStride() const {
    return m_format < GFX_BUILTIN_FORMATS ? m_device->GetFormat(m_format).stride : 0;
}

// Reinterprets the same bytes with another vertex size. A ring of 24,000 bytes holds 1000 vertices
// of 24 bytes or 750 of 32. A cursor at vertex 10 of 24 bytes (byte 240) becomes vertex 8 of 32
// bytes (byte 256); rounding down would let new vertices overwrite the end of the old ones.
void GFX_PrimBuffer::SetFormat(uint32_t format) {
    if (format == m_format || format >= GFX_BUILTIN_FORMATS) return;
    // Read before m_format changes, since GetStride works from the current format.
    const uint32_t oldStride = GetStride();
    m_format = format;
    const uint32_t stride = GetStride();
    if (oldStride == 0) {
        // The first format fixes the byte size.
        if (m_size == 0) m_size = m_capacity * stride;
    }
    if (stride == 0) return;  // model geometry: no ring vertices
    m_capacity = m_size / stride;
    if (m_capacity > GFX_PRIM_MAX_VERTICES) m_capacity = GFX_PRIM_MAX_VERTICES;
    // Both cursors keep their byte position, taken up to a whole vertex.
    m_write = (m_write * oldStride + stride - 1) / stride;
    m_flushed = (m_flushed * oldStride + stride - 1) / stride;
}

// Needs the byte size that SetFormat works out. Buffers that already exist are kept, so after a
// failure part way the call can be repeated, and ReleaseRing frees whatever was made.
bool GFX_PrimBuffer::CreateRing() {
    if (m_size == 0) return true;  // draws model geometry only
    D3D9_Device* d3d = m_device->GetD3DDevice();
    if (d3d == nullptr) return false;
    for (D3D9_Buffer*& b : m_ring) {
        if (b != nullptr) continue;
        if (d3d->CreateVertexBuffer(m_size, D3DUSAGE_DYNAMIC | D3DUSAGE_WRITEONLY, 0, D3DPOOL_DEFAULT, &b) !=
            D3D_OK) {
            b = nullptr;
            return false;
        }
    }
    m_write = m_flushed = 0;
    m_ringPos = 0;
    // With m_inUse off, the first LockRing steps on to buffer 1 of the three and starts it with a
    // discard.
    m_inUse = false;
    m_discardNext = true;
    return true;
}

void GFX_PrimBuffer::ReleaseRing() {
    if (m_lock != nullptr) {
        KIV_DebugPrint("Error releasing VB while it is locked!");
        UnlockRing();
    }
    for (D3D9_Buffer*& b : m_ring) {
        if (b != nullptr) b->Release();
        b = nullptr;
    }
    m_write = m_flushed = 0;
    m_strips.clear();
}

// Maps the whole current buffer. The no-overwrite flag promises the driver that vertices already
// drawn stay unchanged, which holds because writing goes on from m_write.
bool GFX_PrimBuffer::LockRing() {
    if (m_ring[0] == nullptr) return false;
    uint32_t flags = D3DLOCK_NOSYSLOCK;
    if (!m_inUse) {
        // A full buffer is drawing: go on in the next one of the ring, from its start.
        m_ringPos = (m_ringPos + 1) % 3;
        flags |= D3DLOCK_DISCARD;
    } else {
        flags |= D3DLOCK_NOOVERWRITE;
    }
    // After StartFrame the cursors are back at 0 in the same buffer, where the GPU may still be
    // reading, so the promise cannot be given and the contents are discarded instead.
    if (m_discardNext) flags = (flags & ~uint32_t(D3DLOCK_NOOVERWRITE)) | D3DLOCK_DISCARD;
    void* data = nullptr;
    if (m_ring[m_ringPos]->Lock(0, 0, &data, flags) != D3D_OK) return false;
    m_discardNext = false;
    m_lockFlags = flags;
    m_lock = static_cast<uint8_t*>(data);
    return true;
}

// Must run before m_ringPos changes, as it unlocks the buffer that m_ringPos names.
void GFX_PrimBuffer::UnlockRing() {
    if (m_lock == nullptr) return;
    m_ring[m_ringPos]->Unlock();
    m_lock = nullptr;
}

void GFX_PrimBuffer::StartFrame() {
    m_discardNext = true;
    m_write = m_flushed = 0;
    m_strips.clear();
}

// Moves this buffer between the linked lists that the materials head with m_buffers. It leaves the
// old list first, then goes in at the front of the new one; null only unlinks.
void GFX_PrimBuffer::LinkMaterial(GFX_Material* material) {
    if (m_material != nullptr) {
        if (m_materialPrev != nullptr) m_materialPrev->m_materialNext = m_materialNext;
        if (m_materialNext != nullptr) m_materialNext->m_materialPrev = m_materialPrev;
        if (m_material->m_buffers == this) m_material->m_buffers = m_materialNext;
    }
    m_materialPrev = m_materialNext = nullptr;
    m_material = material;
    if (material != nullptr) {
        m_materialNext = material->m_buffers;
        if (m_materialNext != nullptr) m_materialNext->m_materialPrev = this;
        material->m_buffers = this;
    }
}

void GFX_PrimBuffer::SetMaterial(GFX_Material* material) {
    if (material == nullptr) material = m_device->GetDefaultMaterial();
    if (material == m_material) return;
    // Vertices written so far belong to the old material, so they are drawn before the link
    // changes.
    if (m_lock != nullptr && m_write > m_flushed) DrawPending();
    LinkMaterial(material);
}

// Sets the three values PrimitivesFor works with: vertices / m_vertsPerPrim + m_countOffset. Nine
// vertices give 3 triangles as a list (9 / 3) and 7 as a strip or fan (9 - 2); five give 4 lines
// as a strip.
void GFX_PrimBuffer::SetPrimitive(uint32_t kind, uint32_t mode) {
    m_kind = kind;
    m_mode = mode;
    const bool list = mode == GFX_MODE_LIST || mode == GFX_MODE_LIST2;
    switch (kind) {
        case GFX_PRIM_POINTS:
            m_primType = D3DPT_POINTLIST;
            m_vertsPerPrim = 1;
            m_countOffset = 0;
            break;
        case GFX_PRIM_LINES:
            m_primType = list ? D3DPT_LINELIST : D3DPT_LINESTRIP;
            m_vertsPerPrim = list ? 2 : 1;
            m_countOffset = list ? 0 : -1;
            break;
        default:
            m_primType = list                   ? D3DPT_TRIANGLELIST
                         : mode == GFX_MODE_FAN ? D3DPT_TRIANGLEFAN
                                                : D3DPT_TRIANGLESTRIP;
            m_vertsPerPrim = list ? 3 : 1;
            m_countOffset = list ? 0 : -2;
            break;
    }
}

// Can be zero or negative: one vertex of a triangle strip gives -1. Callers test for more than 0
// before casting to unsigned, where -1 would become a huge count.
int32_t GFX_PrimBuffer::PrimitivesFor(uint32_t vertices) const {
    return int32_t(vertices / m_vertsPerPrim) + m_countOffset;
}

// Opens the buffer for one user until End. The format is set before locking because it moves the
// cursors. If the lock fails, m_interfaceOut is still false and Begin can be tried again.
GFX_PrimWriter* GFX_PrimBuffer::Begin(uint32_t format, uint32_t kind, uint32_t mode, GFX_FlushStep step) {
    if (m_interfaceOut) {
        KIV_DebugPrint("Error begining on primbuffer, already in use by an existing interface!");
        return nullptr;
    }
    if (m_lock != nullptr) {
        KIV_DebugPrint("Error locking vertex buffer, already locked!");
        return nullptr;
    }
    SetFormat(format);
    if (m_size != 0 && !LockRing()) return nullptr;
    // Nothing is pending yet: draws cover the vertices from m_flushed to m_write.
    m_flushed = m_write;
    m_strips.clear();
    SetPrimitive(kind, mode);
    m_step = step;
    m_interfaceOut = true;
    return mode == GFX_MODE_LIST ? &m_list : &m_strip;
}

// Returns room for n vertices in the locked ring. With capacity 1000, m_write 990 and n 20, the
// pending vertices are drawn and the new ones start at 0 in the next buffer. A batch can thus be
// split between two reservations, so list primitives should not straddle them, and pointers from
// earlier reservations are dead after such a flush.
void* GFX_PrimBuffer::ReserveVertices(uint32_t n, bool strip) {
    if (m_lock == nullptr) return nullptr;
    if (m_write + n > m_capacity) {
        // Full: what is pending is drawn and the next buffer of the ring starts.
        m_inUse = false;
        DrawPending();
        m_write = m_flushed = 0;
        if (m_lock == nullptr && !LockRing()) return nullptr;
        if (n > m_capacity) return nullptr;
    }
    const uint32_t at = m_write;
    m_write += n;
    m_inUse = true;
    if (strip) m_strips.push_back(uint16_t(n));
    return m_lock + size_t(at) * GetStride();
}

// Takes back vertices that are still pending, never ones already flushed. The last strip run
// shrinks with them: a run of 10 with 4 returned becomes 6, and it is dropped when n reaches its
// length.
void GFX_PrimBuffer::UnreserveVertices(uint32_t n, bool strip) {
    if (n > m_write - m_flushed) n = m_write - m_flushed;
    m_write -= n;
    if (strip && !m_strips.empty()) {
        uint32_t last = m_strips.back();
        if (n >= last)
            m_strips.pop_back();
        else
            m_strips.back() = uint16_t(last - n);
    }
}

// The m_flushing flag stops recursion, since the step is handed this buffer and may come back
// here.
void GFX_PrimBuffer::DrawPending() {
    if (m_flushing) return;
    m_flushing = true;
    if (m_step != nullptr)
        m_step(this);
    else if (m_mode == GFX_MODE_LIST || m_mode == GFX_MODE_LIST2)
        DrawList(0);
    else
        DrawStrips();
    m_flushing = false;
}

// Draws the pending vertices from startOffset on as one run, repeated for each pass. Vertices that
// do not fill a primitive are left out: 10 for a triangle list draw 3 triangles. The range counts
// as flushed even when BeginDraw refuses it.
void GFX_PrimBuffer::DrawList(uint32_t startOffset) {
    const uint32_t first = m_flushed + startOffset;
    const uint32_t count = m_write > first ? m_write - first : 0;
    UnlockRing();
    const int32_t primitives = PrimitivesFor(count);
    if (primitives > 0 && m_device->BeginDraw(this, nullptr)) {
        D3D9_Device* d3d = m_device->GetD3DDevice();
        for (int pass = 0; pass < m_device->PassCount(); ++pass) {
            if (!m_device->ApplyPass(pass)) break;
            D3D9_RESULT r = d3d->DrawPrimitive(m_primType, first, uint32_t(primitives));
            if (r != D3D_OK) GFX_DXError(r, "IDirect3DDevice9::DrawPrimitive");
        }
    }
    m_flushed = m_write;
    // Comes after the draw, since LockRing may move m_ringPos to another buffer. An open interface
    // expects to go on writing.
    if (m_interfaceOut) LockRing();
}

// Each recorded run gets its own draw call, so separate strips are not joined. With m_flushed 100
// and runs of 5 and 4 vertices, triangle strips draw 3 triangles from 100 and 2 from 105. The
// start advances past runs too short to draw as well, to stay in step with the vertices.
void GFX_PrimBuffer::DrawStrips() {
    UnlockRing();
    if (m_write > m_flushed && !m_strips.empty() && m_device->BeginDraw(this, nullptr)) {
        D3D9_Device* d3d = m_device->GetD3DDevice();
        for (int pass = 0; pass < m_device->PassCount(); ++pass) {
            if (!m_device->ApplyPass(pass)) break;
            uint32_t start = m_flushed;
            for (uint16_t length : m_strips) {
                const int32_t primitives = PrimitivesFor(length);
                if (primitives > 0) d3d->DrawPrimitive(m_primType, start, uint32_t(primitives));
                start += length;
            }
        }
    }
    m_strips.clear();
    m_flushed = m_write;
    if (m_interfaceOut) LockRing();
}

// Indices count from the first pending vertex after startOffset: with base 200, index 3 names
// vertex 203. That lets 16-bit indices stay small wherever the batch lies. Both buffers are
// unlocked before drawing. False means that a draw call failed; having nothing to draw still
// answers true.
bool GFX_PrimBuffer::DrawFromPool(GFX_IndexPool* pool, uint32_t first, uint32_t count, uint32_t startOffset) {
    const uint32_t base = m_flushed + startOffset;
    const uint32_t vertices = m_write > base ? m_write - base : 0;
    UnlockRing();
    pool->Unlock();
    bool ok = true;
    const int32_t primitives = PrimitivesFor(count);
    if (primitives > 0 && vertices > 0 && m_device->BeginDraw(this, nullptr)) {
        D3D9_Device* d3d = m_device->GetD3DDevice();
        d3d->SetIndices(pool->GetBuffer());
        for (int pass = 0; pass < m_device->PassCount(); ++pass) {
            if (!m_device->ApplyPass(pass)) break;
            D3D9_RESULT r = d3d->DrawIndexedPrimitive(m_primType, int32_t(base), 0, vertices, first,
                                                      uint32_t(primitives));
            if (r != D3D_OK) {
                GFX_DXError(r, "IDirect3DDevice9::DrawIndexedPrimitive");
                ok = false;
                break;
            }
        }
    }
    // The vertices are used up here, so a second index list cannot draw them again without new
    // ones being written.
    m_flushed = m_write;
    if (m_interfaceOut) LockRing();
    return ok;
}

// Copies the caller's indices into the device's default pool and draws from there. The 32-bit
// indices are all checked before Reserve, so a refused batch leaves the pool and the pending
// vertices as they were.
bool GFX_PrimBuffer::DrawIndexed(const uint16_t* indices16, const uint32_t* indices32, uint32_t count,
                                 uint32_t startOffset) {
    GFX_IndexPool* pool = m_device->GetDefaultIndexPool();
    if (pool == nullptr || count == 0 || (indices16 == nullptr && indices32 == nullptr)) return false;
    if (indices32 != nullptr) {
        // Indices are 16-bit on the device: a larger one would silently name another vertex.
        for (uint32_t i = 0; i < count; ++i)
            if (indices32[i] > 0xFFFF) {
                KIV_DebugPrint("Index %u does not fit 16 bits: the batch is not drawn\n", indices32[i]);
                return false;
            }
    }
    uint16_t* out = pool->Reserve(count);
    if (out == nullptr) return false;
    // Read after Reserve, which may have wrapped to the start of the pool.
    const uint32_t first = pool->GetStart();
    if (indices16 != nullptr)
        std::memcpy(out, indices16, size_t(count) * 2);
    else
        for (uint32_t i = 0; i < count; ++i) out[i] = uint16_t(indices32[i]);
    return DrawFromPool(pool, first, count, startOffset);
}

// Closes the interface without drawing: vertices still pending are dropped. Flush is the call that
// draws them first.
void GFX_PrimBuffer::End() {
    UnlockRing();
    m_flushed = m_write;
    m_strips.clear();
    m_interfaceOut = false;
    m_hw = nullptr;
}

// DrawPending locks the ring again while the interface is open; End then unlocks it.
void GFX_PrimBuffer::Flush() {
    if (m_write > m_flushed && m_lock != nullptr) DrawPending();
    End();
}

// Leaves the material's list and the device's list and clears the text-buffer pointer before
// deleting itself, so none of them keeps a dangling pointer.
void GFX_PrimBuffer::Destroy() {
    LinkMaterial(nullptr);
    ReleaseRing();
    GFX_Device* d = m_device;
    if (m_prev != nullptr) m_prev->m_next = m_next;
    if (m_next != nullptr) m_next->m_prev = m_prev;
    if (d->m_primBuffers == this) d->m_primBuffers = m_next;
    if (d->m_textBuffer == this) d->m_textBuffer = nullptr;
    if (m_ownIndices != nullptr) KIV_Memory::Global().Free(m_ownIndices);
    delete this;
}

// ---------------------------------------------------------------------------------------
// The writing interface

void* GFX_PrimWriter::Reserve(uint32_t n) {
    return m_owner->ReserveVertices(n, m_strip);
}

void GFX_PrimWriter::Unreserve(uint32_t n) {
    m_owner->UnreserveVertices(n, m_strip);
}

// Records a run length whatever m_strip says, unlike Reserve, which leaves that to the writer's
// own setting.
void* GFX_PrimWriter::ReserveStrip(uint32_t n) {
    return m_owner->ReserveVertices(n, true);
}

void GFX_PrimWriter::UnreserveStrip(uint32_t n) {
    m_owner->UnreserveVertices(n, true);
}

// Refused while the ring is locked, as it is after Begin on a buffer with ring vertices; Unlock
// must come first. The setting lasts until Lock or End clears it.
bool GFX_PrimWriter::SetHWVertices(GFX_HWVertices* vertices) {
    if (m_owner->m_lock != nullptr) {
        KIV_DebugPrint("Error setting HW vertices, already in use!");
        return false;
    }
    m_owner->m_hw = vertices;
    return true;
}

// Reserves one block for a writer whose ring is unlocked. Unlike ReserveVertices it draws nothing
// when the buffer is full: with capacity 1000, m_write 900 and n 200, it simply starts at 0 in the
// next buffer.
void* GFX_PrimWriter::Lock(uint32_t n) {
    GFX_PrimBuffer* b = m_owner;
    if (b->m_lock != nullptr) {
        KIV_DebugPrint("Error locking vertex buffer, already locked!");
        return nullptr;
    }
    b->m_hw = nullptr;
    const uint32_t before = b->m_write;
    if (before + n > b->m_capacity) {
        b->m_inUse = false;
        b->m_write = b->m_flushed = 0;
        if (n > b->m_capacity) return nullptr;
    }
    if (!b->LockRing()) return nullptr;
    const uint32_t at = b->m_write;
    b->m_write += n;
    b->m_inUse = true;
    // Makes this block alone the pending range, so the next draw begins at its first vertex.
    b->m_flushed = at;
    return b->m_lock + size_t(at) * b->GetStride();
}

// Here n is the number of vertices given back, not the number written: after Lock(64) with 40
// written, the call is Unlock(24).
void GFX_PrimWriter::Unlock(uint32_t n) {
    GFX_PrimBuffer* b = m_owner;
    if (b->m_lock == nullptr) {
        KIV_DebugPrint("Error unreserve from a unlocked vertex buffer!");
        return;
    }
    b->UnreserveVertices(n, false);
    b->UnlockRing();
}

// startOffset has no effect on strips, which are drawn run by run from m_flushed.
void GFX_PrimWriter::Draw(uint32_t startOffset) {
    if (m_strip)
        m_owner->DrawStrips();
    else
        m_owner->DrawList(startOffset);
}

bool GFX_PrimWriter::DrawIndexed32(const uint32_t* indices, uint32_t count, uint32_t startOffset) {
    return m_owner->DrawIndexed(nullptr, indices, count, startOffset);
}

bool GFX_PrimWriter::DrawIndexed16(const uint16_t* indices, uint32_t count, uint32_t startOffset) {
    return m_owner->DrawIndexed(indices, nullptr, count, startOffset);
}

// Draws the pool's latest reservation, less what Unreserve gave back; an empty range is refused.
// The pool may still be locked, since DrawFromPool unlocks it.
bool GFX_PrimWriter::DrawIndexedPool(GFX_IndexPool* pool, uint32_t startOffset) {
    if (pool == nullptr || pool->GetEnd() <= pool->GetStart()) return false;
    return m_owner->DrawFromPool(pool, pool->GetStart(), pool->GetEnd() - pool->GetStart(), startOffset);
}
