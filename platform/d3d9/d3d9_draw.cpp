// Vertex and index buffers, vertex declarations, shaders and their
// constants, and the draws from the streams.
#include <SDL2/SDL.h>

#include <algorithm>
#include <cstring>
#include <limits>
#include <new>
#include <string>

#include "platform/d3d9/d3d9_internal.h"

// Keeps Direct3D 9 style buffers, declarations, shaders and constants, and turns them into OpenGL
// calls when something is drawn. A lock writes to a copy in memory and marks a dirty range; the
// bytes go to OpenGL only when a draw reads them. The setters record state and clear flags such as
// streamLayout.known. A draw checks its ranges, has SetUpStreams rebuild a stale layout, send the
// bytes and point the attributes, then calls PrepareDraw and issues the OpenGL draw. Buffers,
// declarations and shaders count references and stay in the device's live lists until the last
// Release, or until DetachObjects cuts them loose.
bool D3D9_DeviceImpl::GLCurrent() const {
    // OpenGL calls act on the context current on the calling thread, so this is false on a thread
    // that does not hold this device's context.
    return glUsable && context != nullptr && SDL_GL_GetCurrentContext() == context;
}

namespace {

// Fills the gap with the last item instead of shifting the rest, so the order of the list is not
// kept. An item that is not in the list changes nothing.
template <class T>
void Forget(std::vector<T*>& list, T* item) {
    auto it = std::find(list.begin(), list.end(), item);
    if (it != list.end()) {
        *it = list.back();
        list.pop_back();
    }
}

// How OpenGL reads a declaration type: component count, type, normalised.
struct GLAttribute {
    GLint size;
    GLenum type;
    GLboolean normalised;
    bool wOne;  // packed three-component types: w reads 1
};

// Returns false, with *a untouched, for a type it does not list. CreateVertexDeclaration refuses
// such types, which is why BuildStreamLayout may ignore the result.
bool AttributeOf(uint8_t type, GLAttribute* a) {
    switch (type) {
        // The component count comes from the type's own number: the float types run from 0 to 3,
        // so FLOAT3 is 2 and gives 3 components.
        case D3DDECLTYPE_FLOAT1:
        case D3DDECLTYPE_FLOAT2:
        case D3DDECLTYPE_FLOAT3:
        case D3DDECLTYPE_FLOAT4:
            *a = {GLint(type + 1), GL_FLOAT, GL_FALSE, false};
            return true;
        // The colour lies in memory as blue, green, red, alpha. GL_BGRA in place of a size swaps
        // it back to red first, and OpenGL accepts it for bytes only when they are normalised.
        case D3DDECLTYPE_D3DCOLOR:
            *a = {GL_BGRA, GL_UNSIGNED_BYTE, GL_TRUE, false};
            return true;
        case D3DDECLTYPE_UBYTE4:
            *a = {4, GL_UNSIGNED_BYTE, GL_FALSE, false};
            return true;
        case D3DDECLTYPE_UBYTE4N:
            *a = {4, GL_UNSIGNED_BYTE, GL_TRUE, false};
            return true;
        case D3DDECLTYPE_SHORT2:
            *a = {2, GL_SHORT, GL_FALSE, false};
            return true;
        case D3DDECLTYPE_SHORT4:
            *a = {4, GL_SHORT, GL_FALSE, false};
            return true;
        case D3DDECLTYPE_SHORT2N:
            *a = {2, GL_SHORT, GL_TRUE, false};
            return true;
        case D3DDECLTYPE_SHORT4N:
            *a = {4, GL_SHORT, GL_TRUE, false};
            return true;
        case D3DDECLTYPE_USHORT2N:
            *a = {2, GL_UNSIGNED_SHORT, GL_TRUE, false};
            return true;
        case D3DDECLTYPE_USHORT4N:
            *a = {4, GL_UNSIGNED_SHORT, GL_TRUE, false};
            return true;
        // OpenGL does not read this packed layout as three components, so all four are fetched and
        // wOne records that the top two bits are not a w.
        case D3DDECLTYPE_UDEC3:
            *a = {4, GL_UNSIGNED_INT_2_10_10_10_REV, GL_FALSE, true};
            return true;
        case D3DDECLTYPE_DEC3N:
            *a = {4, GL_INT_2_10_10_10_REV, GL_TRUE, true};
            return true;
        default:
            return false;
    }
}

constexpr GLuint kFixedLocations = 8;  // position, normal, two colours, four coordinate sets

// The smallest and the largest of a draw's indices.
struct IndexBounds {
    uint32_t lo, hi;
};

// One pass without an early exit, so that the compiler takes several indices
// at a time: the check runs over every index of every indexed draw.
template <class T>
IndexBounds BoundsOf(const uint8_t* data, uint64_t count) {
    // The starting values are reversed so that the first index replaces both: 5, 2, 9 gives lo 2
    // and hi 9. Both ends are inclusive. The count must not be zero, or lo stays above hi;
    // DrawIndexedPrimitive refuses an empty draw beforehand.
    T lo = std::numeric_limits<T>::max(), hi = 0;
    for (uint64_t i = 0; i < count; ++i) {
        T v;
        // The data is a plain byte array, so the index is copied out rather than read through a T
        // pointer, which the aliasing rules forbid.
        std::memcpy(&v, data + i * sizeof(T), sizeof(T));
        lo = std::min(lo, v);
        hi = std::max(hi, v);
    }
    return {lo, hi};
}

}  // namespace

// Must know the same types as AttributeOf: SetUpStreams adds this size to find the last byte read,
// and a 0 for an accepted type would let a draw run past the end of its buffer.
uint32_t D3D9_DeclTypeSize(uint8_t type) {
    switch (type) {
        case D3DDECLTYPE_FLOAT1:
            return 4;
        case D3DDECLTYPE_FLOAT2:
            return 8;
        case D3DDECLTYPE_FLOAT3:
            return 12;
        case D3DDECLTYPE_FLOAT4:
            return 16;
        case D3DDECLTYPE_SHORT4:
        case D3DDECLTYPE_SHORT4N:
        case D3DDECLTYPE_USHORT4N:
            return 8;
        case D3DDECLTYPE_D3DCOLOR:
        case D3DDECLTYPE_UBYTE4:
        case D3DDECLTYPE_UBYTE4N:
        case D3DDECLTYPE_SHORT2:
        case D3DDECLTYPE_SHORT2N:
        case D3DDECLTYPE_USHORT2N:
        case D3DDECLTYPE_UDEC3:
        case D3DDECLTYPE_DEC3N:
            return 4;
        default:
            return 0;
    }
}

// ---------------------------------------------------------------------------------------
// Buffers

void D3D9_Buffer::AddRef() {
    ++m_impl->refs;
}

// The device is null once DetachObjects has run; the stores are gone by then and only the memory
// is left to free.
void D3D9_Buffer::Release() {
    if (--m_impl->refs > 0) return;
    D3D9_BufferImpl* b = m_impl;
    if (b->device != nullptr) {
        if (b->device->GLCurrent()) D3D9_DeleteStores(b);
        // OpenGL may give a deleted buffer's name to a new one. A cached attribute that still held
        // the old name would then seem up to date, so the next draw has to set them all again.
        b->device->streamAttributesKnown = false;
        Forget(b->device->liveBuffers, b);
    }
    delete b;
    delete this;
}

// Hands out a pointer into the copy in memory, so a lock never waits for OpenGL. The flags only
// decide how the next SendBufferRange passes the bytes on.
D3D9_RESULT D3D9_Buffer::Lock(uint32_t offset, uint32_t size, void** data, uint32_t flags) {
    D3D9_BufferImpl* b = m_impl;
    if (data == nullptr) return D3DERR_INVALIDCALL;
    *data = nullptr;
    // One lock at a time. An offset equal to the length is allowed and locks nothing.
    if (b->locked || offset > b->length) return D3DERR_INVALIDCALL;
    // A size of 0 means the rest of the buffer: length 100 and offset 40 give 60.
    if (size == 0) size = b->length - offset;
    // Compared by subtraction because offset + size could wrap round; offset is already known to
    // be no more than the length.
    if (size > b->length - offset) return D3DERR_INVALIDCALL;
    b->locked = true;
    b->lockOffset = offset;
    // A lock size of 0 tells Unlock that nothing was written, so a read-only lock leaves the dirty
    // range alone.
    b->lockSize = (flags & D3DLOCK_READONLY) ? 0 : size;
    b->lastLockFlags = flags;
    if (b->device != nullptr) {
        // The store is not replaced here but at the next draw that reads the buffer, so several
        // discards between two draws cost one replacement.
        if (flags & D3DLOCK_DISCARD) {
            b->orphan = true;
            ++b->device->counters.discardLocks;
        }
        if (flags & D3DLOCK_NOOVERWRITE) ++b->device->counters.noOverwriteLocks;
    }
    // A single plain lock rules out the unsynchronised copy in SendBufferRange until the whole
    // dirty range has been sent, because its bytes may overlap ones a queued draw still reads.
    if (!(flags & (D3DLOCK_DISCARD | D3DLOCK_NOOVERWRITE | D3DLOCK_READONLY))) b->plainLock = true;
    *data = b->memory.get() + offset;
    return D3D_OK;
}

D3D9_RESULT D3D9_Buffer::Unlock() {
    D3D9_BufferImpl* b = m_impl;
    if (!b->locked) return D3DERR_INVALIDCALL;
    b->locked = false;
    if (b->lockSize == 0) return D3D_OK;
    const uint32_t lo = b->lockOffset, hi = b->lockOffset + b->lockSize;
    // dirtyHi <= dirtyLo stands for an empty range. Otherwise the two ranges are joined with the
    // gap between them: [0, 16) and [64, 80) become [0, 80). Sending the gap again does no harm,
    // since the memory holds the buffer's full contents.
    if (b->dirtyHi <= b->dirtyLo) {
        b->dirtyLo = lo;
        b->dirtyHi = hi;
    } else {
        b->dirtyLo = std::min(b->dirtyLo, lo);
        b->dirtyHi = std::max(b->dirtyHi, hi);
    }
    return D3D_OK;
}

uint32_t D3D9_Buffer::GetLength() const {
    return m_impl->length;
}
bool D3D9_Buffer::IsLocked() const {
    return m_impl->locked;
}
uint32_t D3D9_Buffer::GetLastLockFlags() const {
    return m_impl->lastLockFlags;
}

namespace {

// A dynamic buffer keeps at most this many stores besides the current one.
constexpr size_t kMaxRetiredStores = 2;

// A dynamic buffer gets its stores when it is first sent to OpenGL, the
// current one and the spares a discard moves on to: OpenGL allocates (and
// clears) a store when it is first given one, and the next frames that
// discard the buffer would each pay for that, one of them the first frame of
// a level or its first saved thumbnail (a level's loading draws its scene
// once, which sends the buffers a scene draws with). A buffer never drawn
// costs OpenGL nothing. A spare without a fence is free at once.
void MakeDynamicStores(D3D9_BufferImpl* b) {
    const GLenum usage = GL_STREAM_DRAW;
    // A target that is no part of a vertex array's state.
    glBindBuffer(GL_COPY_WRITE_BUFFER, b->gl);
    // The store gets no contents here. SendBufferRange, the caller, marks the whole buffer dirty
    // right afterwards, so the bytes follow from memory.
    glBufferData(GL_COPY_WRITE_BUFFER, GLsizeiptr(b->length), nullptr, usage);
    b->stored = true;
    for (size_t i = 0; i < kMaxRetiredStores; ++i) {
        GLuint spare = 0;
        glGenBuffers(1, &spare);
        glBindBuffer(GL_COPY_WRITE_BUFFER, spare);
        glBufferData(GL_COPY_WRITE_BUFFER, GLsizeiptr(b->length), nullptr, usage);
        b->retired.push_back({spare, false, 0});
    }
    glBindBuffer(GL_COPY_WRITE_BUFFER, 0);
}

}  // namespace

D3D9_RESULT D3D9_DeviceImpl::MakeBuffer(D3D9_DeviceImpl* d, bool index, uint32_t length, uint32_t usage,
                                        uint32_t format, D3D9_Buffer** out) {
    if (out == nullptr) return D3DERR_INVALIDCALL;
    *out = nullptr;
    // The upper limit is 256 MiB, or 268435456 bytes, so that sums of offsets and sizes inside a
    // buffer fit in 32 bits.
    if (length == 0 || length > (256u << 20)) return D3DERR_INVALIDCALL;
    auto* impl = new (std::nothrow) D3D9_BufferImpl();
    if (impl == nullptr) return E_OUTOFMEMORY;
    // The memory starts as zeros, so a buffer drawn before it is written sends zeros rather than
    // stray bytes.
    impl->memory.reset(new (std::nothrow) uint8_t[length]());
    // The outer object is only tried once the memory is there, so the one null check below covers
    // both failures; deleting impl frees the memory too.
    auto* buffer = impl->memory ? new (std::nothrow) D3D9_Buffer(impl) : nullptr;
    if (buffer == nullptr) {
        delete impl;
        return E_OUTOFMEMORY;
    }
    impl->device = d;
    impl->outer = buffer;
    impl->index = index;
    impl->length = length;
    impl->usage = usage;
    impl->format = format;
    impl->orphan = true;  // the first draw sends the whole store
    // Only a name is made here. The store behind it is allocated by the first SendBufferRange.
    glGenBuffers(1, &impl->gl);
    d->liveBuffers.push_back(impl);
    *out = buffer;
    return D3D_OK;
}

// The pool makes no difference, since each buffer keeps a full copy in memory whichever one is
// named.
D3D9_RESULT D3D9_Device::CreateVertexBuffer(uint32_t length, uint32_t usage, uint32_t fvf, D3D9_Pool,
                                            D3D9_VertexBuffer** buffer) {
    return D3D9_DeviceImpl::MakeBuffer(m_impl, false, length, usage, fvf, buffer);
}

D3D9_RESULT D3D9_Device::CreateIndexBuffer(uint32_t length, uint32_t usage, uint32_t format, D3D9_Pool,
                                           D3D9_IndexBuffer** buffer) {
    // DrawIndexedPrimitive takes every format but INDEX32 as two bytes wide, so other formats must
    // be stopped here. MakeBuffer is not reached in that case, hence the clearing of *buffer.
    if (format != D3DFMT_INDEX16 && format != D3DFMT_INDEX32) {
        if (buffer != nullptr) *buffer = nullptr;
        return D3DERR_INVALIDCALL;
    }
    return D3D9_DeviceImpl::MakeBuffer(m_impl, true, length, usage, format, buffer);
}

// Deletes the buffer's OpenGL stores, the retired ones with them.
void D3D9_DeleteStores(D3D9_BufferImpl* b) {
    for (D3D9_BufferImpl::RetiredStore& r : b->retired) glDeleteBuffers(1, &r.gl);
    b->retired.clear();
    // The name in b->gl is left standing, so a caller that keeps the struct has to zero it, as
    // DetachObjects does; Release deletes the struct instead.
    if (b->gl != 0) glDeleteBuffers(1, &b->gl);
}

namespace {

// Gives a discarded dynamic buffer a store no queued command reads: one it
// left in a frame OpenGL has finished drawing (or a spare never drawn from),
// else a new one while it has few. The store it leaves is free once the
// current frame is drawn. False when every store may still be read: the
// caller then has OpenGL orphan the current one.
bool RenameStore(D3D9_BufferImpl* b, GLenum target, GLenum usage) {
    D3D9_DeviceImpl* d = b->device;
    // Static buffers, and buffers that have no store yet, are left to the caller's glBufferData.
    if (!(b->usage & D3DUSAGE_DYNAMIC) || !b->stored || d == nullptr) return false;
    // A store drawn from in frame 7 is free once framesDone reaches 8. Without a free one the
    // result is the size of the list.
    auto firstFree = [&] {
        size_t i = 0;
        while (i < b->retired.size() && b->retired[i].drawn && b->retired[i].frame >= d->framesDone) ++i;
        return i;
    };
    size_t done = firstFree();
    // The fences are asked only when no store is known to be free, which spares the usual discard
    // the query.
    if (done == b->retired.size() && !b->retired.empty()) {
        d->PollFrameFences();
        done = firstFree();
    }
    // Say A is current, with B and C spare, and the frame is 5. The first discard takes B and
    // retires A, the second takes C and retires B. A third in the same frame finds A and B both
    // marked 5 and ends here.
    if (done == b->retired.size() && b->retired.size() >= kMaxRetiredStores) return false;
    GLuint next = 0;
    if (done < b->retired.size()) {
        next = b->retired[done].gl;
        b->retired.erase(b->retired.begin() + ptrdiff_t(done));
    } else {
        glGenBuffers(1, &next);
        glBindBuffer(target, next);
        glBufferData(target, GLsizeiptr(b->length), nullptr, usage);
    }
    // Marked with the current frame even if that frame is still being built, because draws already
    // issued in it may read this store.
    b->retired.push_back({b->gl, true, d->frame});
    b->gl = next;
    return true;
}

}  // namespace

// Sends OpenGL the changed part of [lo, hi) of the buffer's memory.
void D3D9_DeviceImpl::SendBufferRange(D3D9_BufferImpl* b, uint32_t lo, uint32_t hi) {
    // The element array binding belongs to the bound vertex array, so an index buffer should be
    // sent while streamVao is bound. Both draws bind it in SetUpStreams first.
    const GLenum target = b->index ? GL_ELEMENT_ARRAY_BUFFER : GL_ARRAY_BUFFER;
    if (b->orphan) {
        // The spares have to exist before RenameStore looks for one, so even a buffer's first send
        // already moves on to a spare.
        if ((b->usage & D3DUSAGE_DYNAMIC) && !b->stored) MakeDynamicStores(b);
        // A discarded store: OpenGL may keep drawing from the old one meanwhile.
        const GLenum usage = (b->usage & D3DUSAGE_DYNAMIC) ? GL_STREAM_DRAW : GL_STATIC_DRAW;
        if (!RenameStore(b, target, usage)) {
            glBindBuffer(target, b->gl);
            glBufferData(target, GLsizeiptr(b->length), nullptr, usage);
            b->stored = true;
        }
        // The store now in use holds none of this buffer's current bytes, so the whole length
        // becomes dirty, not just what the last lock covered.
        b->orphan = false;
        b->dirtyLo = 0;
        b->dirtyHi = b->length;
    }
    if (b->dirtyHi <= b->dirtyLo) return;
    // Only the overlap of what the draw reads and what has changed is sent; the rest stays dirty
    // for a later draw.
    const uint32_t from = std::max(lo, b->dirtyLo), to = std::min(hi, b->dirtyHi);
    if (from >= to) return;
    glBindBuffer(target, b->gl);
    // A dynamic buffer written only through discarding or non-overwriting
    // locks holds no byte in this range that a queued draw still reads (the
    // caller's promise, as with Direct3D): the copy need not wait for the
    // drawing in flight, which a plain update would.
    void* mapped = nullptr;
    if ((b->usage & D3DUSAGE_DYNAMIC) && !b->plainLock)
        mapped = glMapBufferRange(target, GLintptr(from), GLsizeiptr(to - from),
                                  GL_MAP_WRITE_BIT | GL_MAP_UNSYNCHRONIZED_BIT | GL_MAP_INVALIDATE_RANGE_BIT);
    if (mapped != nullptr) {
        std::memcpy(mapped, b->memory.get() + from, to - from);
        glUnmapBuffer(target);
    } else {
        // Also the way out when mapping fails: glBufferSubData keeps the order with queued draws,
        // so it is correct for any kind of lock.
        glBufferSubData(target, GLintptr(from), GLsizeiptr(to - from), b->memory.get() + from);
    }
    counters.bufferBytesSent += to - from;
    // Shrinks the dirty range by what was sent. From [0, 100), sending [0, 40) leaves [40, 100)
    // and sending [60, 100) leaves [0, 60). Sending [30, 50) changes nothing, because one range
    // cannot describe two pieces, and those bytes go again later. The plain lock is forgotten only
    // when nothing is left to send.
    if (from <= b->dirtyLo && to >= b->dirtyHi) {
        b->dirtyLo = b->dirtyHi = 0;
        b->plainLock = false;
    } else if (from <= b->dirtyLo) {
        b->dirtyLo = to;
    } else if (to >= b->dirtyHi) {
        b->dirtyHi = from;
    }
}

// ---------------------------------------------------------------------------------------
// Declarations

void D3D9_VertexDeclaration::AddRef() {
    ++m_impl->refs;
}

void D3D9_VertexDeclaration::Release() {
    if (--m_impl->refs > 0) return;
    // A declaration owns no OpenGL object, so leaving the device's list is all the clean-up there
    // is.
    if (m_impl->device != nullptr) Forget(m_impl->device->liveDeclarations, m_impl);
    delete m_impl;
    delete this;
}

uint32_t D3D9_VertexDeclaration::GetElementCount() const {
    return uint32_t(m_impl->elements.size());
}

// The pointer is into the declaration's own list, without the end marker, and is valid only while
// the declaration lives.
const D3D9_VertexElement* D3D9_VertexDeclaration::GetElements() const {
    return m_impl->elements.data();
}

D3D9_RESULT D3D9_Device::CreateVertexDeclaration(const D3D9_VertexElement* elements,
                                                 D3D9_VertexDeclaration** declaration) {
    if (declaration == nullptr) return D3DERR_INVALIDCALL;
    *declaration = nullptr;
    if (elements == nullptr) return D3DERR_INVALIDCALL;
    std::vector<D3D9_VertexElement> list;
    for (int i = 0;; ++i) {
        // The end marker must come at index D3D9_MAX_DECL_ELEMENTS at the latest. This also stops
        // the reading of an array that has no end marker.
        if (i > D3D9_MAX_DECL_ELEMENTS) return D3DERR_INVALIDCALL;
        const D3D9_VertexElement& e = elements[i];
        if (e.stream == 0xFF) break;
        GLAttribute a;
        // The draw code relies on these checks: BuildStreamLayout shifts a bit by the stream
        // number and SetUpStreams indexes the streams with it, neither testing it again.
        if (e.stream >= D3D9_MAX_STREAMS || e.method != 0 || e.usage > D3DDECLUSAGE_SAMPLE ||
            e.usageIndex > 15 || !AttributeOf(e.type, &a))
            return D3DERR_INVALIDCALL;
        // Each pair of usage and usage index may occur once, so a shader input can match one
        // element at most.
        for (const D3D9_VertexElement& o : list)
            if (o.usage == e.usage && o.usageIndex == e.usageIndex) return D3DERR_INVALIDCALL;
        list.push_back(e);
    }
    auto* impl = new (std::nothrow) D3D9_DeclarationImpl();
    auto* decl = impl != nullptr ? new (std::nothrow) D3D9_VertexDeclaration(impl) : nullptr;
    if (decl == nullptr) {
        // impl may be null here, which delete accepts.
        delete impl;
        return E_OUTOFMEMORY;
    }
    impl->device = m_impl;
    impl->elements = std::move(list);
    m_impl->liveDeclarations.push_back(impl);
    *declaration = decl;
    return D3D_OK;
}

D3D9_RESULT D3D9_Device::SetVertexDeclaration(D3D9_VertexDeclaration* declaration) {
    D3D9_DeviceImpl* d = m_impl;
    ++d->counters.stateCalls;
    if (declaration == d->declaration) return D3D_OK;
    // The new reference is taken before the old one is dropped, and the slot changes last.
    if (declaration != nullptr) declaration->AddRef();
    if (d->declaration != nullptr) d->declaration->Release();
    d->declaration = declaration;
    // The layout is worked out from the declaration, so the next draw must build it anew.
    d->streamLayout.known = false;
    // Setting null keeps the flexible format as it is; only a real declaration clears it.
    if (declaration != nullptr && d->fvf != 0) {
        d->fvf = 0;  // a declaration replaces the flexible vertex format
        d->vertexSize = D3D9_FvfLayoutOf(0).size;
    }
    d->keyDirty = true;
    return D3D_OK;
}

// No reference is added for the caller, who must call AddRef to keep the declaration beyond its
// time in the device.
D3D9_VertexDeclaration* D3D9_Device::GetVertexDeclaration() const {
    return m_impl->declaration;
}

// The offset and stride are not checked here, as the vertices to be read are known only at the
// draw. The layout stays valid too: it holds offsets within a stream, and SetUpStreams compares
// buffer, offset and stride with what it last applied.
D3D9_RESULT D3D9_Device::SetStreamSource(uint32_t stream, D3D9_VertexBuffer* buffer, uint32_t offset,
                                         uint32_t stride) {
    D3D9_DeviceImpl* d = m_impl;
    ++d->counters.stateCalls;
    // Vertex and index buffers share one class, so the index flag is what tells them apart.
    if (stream >= D3D9_MAX_STREAMS || (buffer != nullptr && buffer->Impl()->index)) return D3DERR_INVALIDCALL;
    D3D9_DeviceImpl::StreamSource& s = d->streams[stream];
    if (buffer != s.buffer) {
        if (buffer != nullptr) buffer->AddRef();
        if (s.buffer != nullptr) s.buffer->Release();
        s.buffer = buffer;
    }
    s.offset = offset;
    s.stride = stride;
    return D3D_OK;
}

D3D9_RESULT D3D9_Device::SetIndices(D3D9_IndexBuffer* buffer) {
    D3D9_DeviceImpl* d = m_impl;
    ++d->counters.stateCalls;
    if (buffer != nullptr && !buffer->Impl()->index) return D3DERR_INVALIDCALL;
    if (buffer == d->indices) return D3D_OK;
    if (buffer != nullptr) buffer->AddRef();
    if (d->indices != nullptr) d->indices->Release();
    d->indices = buffer;
    return D3D_OK;
}

// ---------------------------------------------------------------------------------------
// Shaders

void D3D9_Shader::AddRef() {
    ++m_impl->refs;
}

void D3D9_Shader::Release() {
    if (--m_impl->refs > 0) return;
    D3D9_ShaderImpl* s = m_impl;
    if (s->device != nullptr) {
        // Linked programs are keyed by shader id. They are removed while the shader still exists,
        // since the id is read from it.
        s->device->ForgetProgramsOf(s->id);
        Forget(s->device->liveShaders, s);
    }
    delete s;
    delete this;
}

bool D3D9_Shader::IsPixelShader() const {
    return m_impl->code.pixel;
}

// The text belongs to the shader, so the pointer is valid only while the shader lives.
const char* D3D9_Shader::GetTranslation() const {
    return m_impl->code.body.c_str();
}

D3D9_RESULT D3D9_DeviceImpl::MakeShader(D3D9_DeviceImpl* d, const uint32_t* tokens, size_t count, bool pixel,
                                        D3D9_Shader** out) {
    if (out == nullptr) return D3DERR_INVALIDCALL;
    *out = nullptr;
    auto* impl = new (std::nothrow) D3D9_ShaderImpl();
    if (impl == nullptr) return E_OUTOFMEMORY;
    std::string error;
    // Tokens are translated when the shader is created, so a shader that cannot be used fails here
    // with a log line and not at its first draw.
    if (!D3D9_TranslateShader(tokens, count, pixel, &impl->code, &error)) {
        D3D9_Log(pixel ? "D3D9: pixel shader refused: " : "D3D9: vertex shader refused: ", error.c_str());
        delete impl;
        return D3DERR_INVALIDCALL;
    }
    auto* shader = new (std::nothrow) D3D9_Shader(impl);
    if (shader == nullptr) {
        delete impl;
        return E_OUTOFMEMORY;
    }
    impl->device = d;
    impl->outer = shader;
    // Ids count upwards and a released shader's id is not handed back, so a program key does not
    // come to mean a different shader.
    impl->id = d->nextShaderId++;
    d->liveShaders.push_back(impl);
    *out = shader;
    return D3D_OK;
}

D3D9_RESULT D3D9_Device::CreateVertexShader(const uint32_t* tokens, size_t count,
                                            D3D9_VertexShader** shader) {
    // 0x101 is version 1.1, the major number in the high byte; below it the device offers no
    // vertex shaders.
    if (m_impl->caps.vertexShaderVersion < 0x101) return D3DERR_INVALIDCALL;
    return D3D9_DeviceImpl::MakeShader(m_impl, tokens, count, false, shader);
}

D3D9_RESULT D3D9_Device::CreatePixelShader(const uint32_t* tokens, size_t count, D3D9_PixelShader** shader) {
    if (m_impl->caps.pixelShaderVersion < 0x101) return D3DERR_INVALIDCALL;
    return D3D9_DeviceImpl::MakeShader(m_impl, tokens, count, true, shader);
}

namespace {
// The slot is a reference to the device's own pointer, so one function serves both kinds of
// shader. A shader of the wrong kind is refused before anything changes.
D3D9_RESULT SetShader(D3D9_DeviceImpl* d, D3D9_Shader*& slot, D3D9_Shader* shader, bool pixel) {
    ++d->counters.stateCalls;
    if (shader != nullptr && shader->IsPixelShader() != pixel) return D3DERR_INVALIDCALL;
    if (shader == slot) return D3D_OK;
    if (shader != nullptr) shader->AddRef();
    if (slot != nullptr) slot->Release();
    slot = shader;
    d->keyDirty = true;
    // Only the vertex shader's inputs decide which attributes are read, so a new pixel shader
    // leaves the layout valid.
    if (!pixel) d->streamLayout.known = false;
    return D3D_OK;
}
}  // namespace

D3D9_RESULT D3D9_Device::SetVertexShader(D3D9_VertexShader* shader) {
    return SetShader(m_impl, m_impl->vertexShader, shader, false);
}

D3D9_RESULT D3D9_Device::SetPixelShader(D3D9_PixelShader* shader) {
    return SetShader(m_impl, m_impl->pixelShader, shader, true);
}

D3D9_VertexShader* D3D9_Device::GetVertexShader() const {
    return m_impl->vertexShader;
}

D3D9_PixelShader* D3D9_Device::GetPixelShader() const {
    return m_impl->pixelShader;
}

namespace {
D3D9_RESULT SetConstants(D3D9_DeviceImpl* d, float (*table)[4], uint32_t size, D3D9_UniformGroup group,
                         uint32_t start, const float* data, uint32_t count) {
    ++d->counters.stateCalls;
    // start + count could wrap round, so the count is compared with the room left: with 256
    // registers and start 250, a count of 6 passes and 7 is refused.
    if (data == nullptr || start > size || count > size - start) return D3DERR_INVALIDCALL;
    // Each register is four floats, or 16 bytes. Setting the same values again does not bump the
    // group. The comparison is by bits, so 0.0 and -0.0 count as different.
    if (std::memcmp(table[start], data, size_t(count) * 16) == 0) return D3D_OK;
    std::memcpy(table[start], data, size_t(count) * 16);
    d->Bump(group);
    return D3D_OK;
}
// Answers from the device's table, so it returns what was last set even if no draw has used it
// yet.
D3D9_RESULT GetConstants(const float (*table)[4], uint32_t size, uint32_t start, float* data,
                         uint32_t count) {
    if (data == nullptr || start > size || count > size - start) return D3DERR_INVALIDCALL;
    std::memcpy(data, table[start], size_t(count) * 16);
    return D3D_OK;
}
}  // namespace

D3D9_RESULT D3D9_Device::SetVertexShaderConstantF(uint32_t start, const float* data, uint32_t count) {
    return SetConstants(m_impl, m_impl->vsConstants, D3D9_VS_CONSTANTS, D3D9_UG_VSCONST, start, data, count);
}

D3D9_RESULT D3D9_Device::GetVertexShaderConstantF(uint32_t start, float* data, uint32_t count) const {
    return GetConstants(m_impl->vsConstants, D3D9_VS_CONSTANTS, start, data, count);
}

D3D9_RESULT D3D9_Device::SetPixelShaderConstantF(uint32_t start, const float* data, uint32_t count) {
    return SetConstants(m_impl, m_impl->psConstants, D3D9_PS_CONSTANTS, D3D9_UG_PSCONST, start, data, count);
}

D3D9_RESULT D3D9_Device::GetPixelShaderConstantF(uint32_t start, float* data, uint32_t count) const {
    return GetConstants(m_impl->psConstants, D3D9_PS_CONSTANTS, start, data, count);
}

const D3D9_ShaderCode* D3D9_DeviceImpl::ShaderCodeOf(uint32_t id) const {
    // Id 0 stands for no shader.
    if (id == 0) return nullptr;
    for (const D3D9_ShaderImpl* s : liveShaders)
        if (s->id == id) return &s->code;
    return nullptr;
}

void D3D9_DeviceImpl::ForgetProgramsOf(uint32_t shaderId) {
    for (auto it = programs.begin(); it != programs.end();) {
        if (it->first.vertexShader == shaderId || it->first.pixelShader == shaderId) {
            // program points at an object the map owns, so it must be cleared before the erase;
            // keyDirty makes the next draw choose again.
            if (program == it->second.get()) {
                program = nullptr;
                keyDirty = true;
            }
            if (GLCurrent()) {
                // OpenGL only marks a program for deletion while it is in use, so it is unbound
                // first. Clearing boundProgram also keeps a later program given the same name from
                // looking bound already.
                if (boundProgram == it->second->program) {
                    glUseProgram(0);
                    boundProgram = 0;
                }
                glDeleteProgram(it->second->program);
            }
            // erase returns the next entry; the old iterator is no longer valid.
            it = programs.erase(it);
        } else {
            ++it;
        }
    }
}

// Drops each reference the device holds. The last one on a shader or buffer destroys it and calls
// back into this device, so the device's lists and programs must still be in working order.
void D3D9_DeviceImpl::ClearBindings() {
    for (StreamSource& s : streams) {
        if (s.buffer != nullptr) s.buffer->Release();
        s = StreamSource{};
    }
    if (indices != nullptr) indices->Release();
    if (declaration != nullptr) declaration->Release();
    if (vertexShader != nullptr) vertexShader->Release();
    if (pixelShader != nullptr) pixelShader->Release();
    indices = nullptr;
    declaration = nullptr;
    vertexShader = pixelShader = nullptr;
    std::memset(vsConstants, 0, sizeof(vsConstants));
    std::memset(psConstants, 0, sizeof(psConstants));
    keyDirty = true;
    streamLayout.known = false;
}

// For objects whose owners still hold references when the device lets go. With a null device,
// their later Release touches neither the device nor OpenGL, and a buffer can still be locked
// because its memory is its own.
void D3D9_DeviceImpl::DetachObjects() {
    for (D3D9_BufferImpl* b : liveBuffers) {
        if (glUsable) D3D9_DeleteStores(b);
        streamAttributesKnown = false;
        b->gl = 0;
        // Needed when OpenGL is not usable: D3D9_DeleteStores is skipped then and the list would
        // keep its old names.
        b->retired.clear();
        b->device = nullptr;
    }
    liveBuffers.clear();
    for (D3D9_DeclarationImpl* e : liveDeclarations) e->device = nullptr;
    liveDeclarations.clear();
    for (D3D9_ShaderImpl* s : liveShaders) s->device = nullptr;
    liveShaders.clear();
}

// ---------------------------------------------------------------------------------------
// Drawing from the streams

// Works out which attributes the current vertex shader and declaration (or
// the flexible format) read and from where; false when a vertex shader has
// no declaration.
bool D3D9_DeviceImpl::BuildStreamLayout() {
    StreamLayout& l = streamLayout;
    l.count = l.streams = l.wOne = l.minStride = 0;
    // Adds one attribute and notes its stream and location in bit masks: sources on streams 0 and
    // 2 make streams 5.
    auto add = [&](GLuint location, uint32_t stream, uint32_t offset, uint32_t bytes, GLAttribute f) {
        l.sources[l.count++] = {location, stream, offset, bytes, f.size, f.type, f.normalised};
        l.streams |= 1u << stream;
        if (f.wOne) l.wOne |= 1u << location;
    };
    if (vertexShader != nullptr) {
        if (declaration == nullptr) return false;
        const D3D9_ShaderCode& code = vertexShader->Impl()->code;
        for (uint32_t n = 0; n < 16; ++n) {
            // Input register n of the shader is attribute location n, so registers the shader does
            // not declare leave gaps.
            if (!(code.inputMask & (1u << n))) continue;
            for (const D3D9_VertexElement& e : declaration->Impl()->elements) {
                // Inputs and elements are paired by usage and usage index, not by their order. An
                // input without a match gets no source, and SetUpStreams gives it a constant
                // value.
                if (e.usage != code.inputUsage[n] || e.usageIndex != code.inputIndex[n]) continue;
                GLAttribute f;
                AttributeOf(e.type, &f);
                add(n, e.stream, e.offset, D3D9_DeclTypeSize(e.type), f);
                break;
            }
        }
    } else {
        // The flexible format reads everything from stream 0. Locations are fixed: position 0,
        // normal 1, the two colours 2 and 3, and texture coordinates from 4 to 7.
        const D3D9_FvfLayout fl = D3D9_FvfLayoutOf(fvf);
        add(0, 0, 0, 4 * fl.positionCount, {GLint(fl.positionCount), GL_FLOAT, GL_FALSE, false});
        if (fvf & D3DFVF_NORMAL) add(1, 0, fl.normal, 12, {3, GL_FLOAT, GL_FALSE, false});
        if (fvf & D3DFVF_DIFFUSE) add(2, 0, fl.diffuse, 4, {GL_BGRA, GL_UNSIGNED_BYTE, GL_TRUE, false});
        if (fvf & D3DFVF_SPECULAR) add(3, 0, fl.specular, 4, {GL_BGRA, GL_UNSIGNED_BYTE, GL_TRUE, false});
        for (uint32_t i = 0; i < fl.texSets && i < 4; ++i)
            add(4 + i, 0, fl.texOffset[i], 4 * fl.texCount[i], {GLint(fl.texCount[i]), GL_FLOAT, GL_FALSE, false});
        // SetUpStreams refuses a stride smaller than this, as neighbouring vertices would overlap.
        // It stays 0 with a vertex shader.
        l.minStride = fl.size;
    }
    l.known = true;
    // The buffers may be the same while the attributes read from them differ, so the shortcut in
    // SetUpStreams must not be taken for a new layout.
    streamsApplied = false;
    return true;
}

// Points the attributes at the streams for the vertices [first, last] (the
// base vertex added) and sends what they read; false when the draw would read
// outside a buffer or has no vertex layout.
bool D3D9_DeviceImpl::SetUpStreams(uint32_t firstVertex, uint32_t lastVertex, int32_t base) {
    if (!streamLayout.known && !BuildStreamLayout()) return false;
    const StreamLayout& layout = streamLayout;
    if (vertexShader == nullptr && streams[0].stride < layout.minStride) return false;
    // Every byte read must lie inside its buffer.
    const int64_t first = int64_t(base) + firstVertex, last = int64_t(base) + lastVertex;
    // The base may be negative, so the sum is taken in 64 bits: base -4 with first vertex 4 starts
    // at 0 and is fine, with first vertex 3 it starts at -1 and is refused.
    if (first < 0) return false;
    for (uint32_t i = 0; i < layout.count; ++i) {
        const StreamLayout::Source& a = layout.sources[i];
        const StreamSource& s = streams[a.stream];
        // While a buffer is locked its memory may be half written, so the draw is refused.
        if (s.buffer == nullptr || s.buffer->Impl()->locked) return false;
        // The last vertex reaches furthest, so checking it covers the others. With stride 24, an
        // element at offset 12 of 12 bytes and last vertex 99, the end is 2376 + 24 = 2400, which
        // just fits a buffer of 2400 bytes.
        const uint64_t end = uint64_t(s.offset) + uint64_t(last) * s.stride + a.offset + a.bytes;
        if (end > s.buffer->Impl()->length) return false;
    }
    // The attributes stand as the last draw left them when it read the same
    // buffers (their current stores) at the same offsets and strides.
    bool unchanged = streamsApplied && streamAttributesKnown && streamVao != 0 && boundVao == streamVao;
    for (uint32_t st = 0; st < D3D9_MAX_STREAMS; ++st) {
        if (!(layout.streams & (1u << st))) continue;
        const StreamSource& s = streams[st];
        const uint64_t lo = uint64_t(s.offset) + uint64_t(first) * s.stride;
        // The last vertex may end before a full stride, as the check above covers only the bytes
        // read, so the range is cut at the buffer's length. With stride 24, vertices 10 to 19 give
        // [240, 480).
        const uint64_t hi =
            std::min<uint64_t>(uint64_t(s.offset) + uint64_t(last + 1) * s.stride, s.buffer->Impl()->length);
        // Runs for each stream in use even when unchanged is already false, because the bytes must
        // go in any case. It comes before the comparison because sending may move the buffer to
        // another store and so change its gl name.
        SendBufferRange(s.buffer->Impl(), uint32_t(lo), uint32_t(hi));
        const AppliedStream& applied = appliedStreams[st];
        unchanged = unchanged && applied.buffer == s.buffer->Impl()->gl && applied.offset == s.offset &&
                    applied.stride == s.stride;
    }
    // Set before the early return, so it matches the layout on both paths.
    wOne = layout.wOne;
    if (unchanged) return true;
    if (streamVao == 0) {
        glGenVertexArrays(1, &streamVao);
        streamAttributesKnown = false;
    }
    if (!streamAttributesKnown) {
        for (StreamAttribute& known : streamAttributes) known = StreamAttribute{};
        // Unknown: every attribute is set at least once below.
        for (StreamAttribute& known : streamAttributes) known.buffer = ~GLuint(0);
    }
    if (boundVao != streamVao) {
        glBindVertexArray(streamVao);
        boundVao = streamVao;
        ++counters.glStateCalls;
        // Draws from another vertex array leave the current values of the
        // attributes it read undefined.
        for (StreamAttribute& known : streamAttributes) known.constant = false;
    }
    uint32_t enabled = 0;
    for (uint32_t i = 0; i < layout.count; ++i) {
        const StreamLayout::Source& a = layout.sources[i];
        const StreamSource& s = streams[a.stream];
        StreamAttribute wanted;
        wanted.buffer = s.buffer->Impl()->gl;
        wanted.size = a.size;
        wanted.type = a.type;
        wanted.normalised = a.normalised;
        wanted.stride = GLsizei(s.stride);
        // A byte offset into the buffer: a stream offset of 96 and an element offset of 12 give
        // 108. The first vertex and the base are left out, since the draw call applies them; that
        // lets draws from different places share the same attributes.
        wanted.offset = size_t(s.offset) + a.offset;
        wanted.enabled = true;
        StreamAttribute& known = streamAttributes[a.location];
        if (known.buffer != wanted.buffer || known.size != wanted.size || known.type != wanted.type ||
            known.normalised != wanted.normalised || known.stride != wanted.stride ||
            known.offset != wanted.offset) {
            // glVertexAttribPointer takes the buffer bound to GL_ARRAY_BUFFER at that moment, so
            // the bind has to come first.
            glBindBuffer(GL_ARRAY_BUFFER, wanted.buffer);
            glVertexAttribPointer(a.location, wanted.size, wanted.type, wanted.normalised, wanted.stride,
                                  reinterpret_cast<const void*>(wanted.offset));
            known.buffer = wanted.buffer;
            known.size = wanted.size;
            known.type = wanted.type;
            known.normalised = wanted.normalised;
            known.stride = wanted.stride;
            known.offset = wanted.offset;
        }
        // When the attributes are unknown the cached flag means nothing, so the call is made
        // regardless.
        if (!known.enabled || !streamAttributesKnown) glEnableVertexAttribArray(a.location);
        known.enabled = true;
        // Drawing with the array enabled leaves the attribute's constant value undefined, so it
        // must be set again once the array is disabled.
        known.constant = false;
        enabled |= 1u << a.location;
    }
    // The fixed pipeline reads only its own eight locations, so 8 to 15 are disabled there but get
    // no constant.
    const GLuint locations = vertexShader != nullptr ? 16 : kFixedLocations;
    for (GLuint n = 0; n < 16; ++n) {
        if (enabled & (1u << n)) continue;
        StreamAttribute& known = streamAttributes[n];
        // An array left enabled from an earlier layout would still be fetched, perhaps from a
        // buffer too short for this draw.
        if (known.enabled || !streamAttributesKnown) glDisableVertexAttribArray(n);
        known.enabled = false;
        // A declared input without an element reads (0, 0, 0, 1).
        if (n < locations && (!known.constant || !streamAttributesKnown)) {
            glVertexAttrib4f(n, 0.0f, 0.0f, 0.0f, 1.0f);
            known.constant = true;
        }
    }
    // Set only after both loops, since they test it to decide whether to make each call
    // unconditionally.
    streamAttributesKnown = true;
    // The names are read after sending, so they are the stores this draw uses. Streams the layout
    // does not read are reset.
    for (uint32_t st = 0; st < D3D9_MAX_STREAMS; ++st) {
        const StreamSource& s = streams[st];
        appliedStreams[st] = (layout.streams & (1u << st))
                                 ? AppliedStream{s.buffer->Impl()->gl, s.offset, s.stride}
                                 : AppliedStream{};
    }
    streamsApplied = true;
    return true;
}

D3D9_RESULT D3D9_Device::DrawPrimitive(D3D9_PrimitiveType type, uint32_t startVertex,
                                       uint32_t primitiveCount) {
    D3D9_DeviceImpl* d = m_impl;
    const uint64_t count = D3D9_VertexCount(type, primitiveCount);
    // The last vertex number must fit in 32 bits. Two listed triangles from vertex 6 have a count
    // of 6 and read vertices 6 to 11.
    if (count == 0 || uint64_t(startVertex) + count - 1 > 0xFFFFFFFFu) return D3DERR_INVALIDCALL;
    // SetUpStreams goes first: it refuses a draw that reads out of range, and it leaves streamVao
    // bound and wOne set.
    if (!d->SetUpStreams(startVertex, uint32_t(startVertex + count - 1), 0)) return D3DERR_INVALIDCALL;
    if (!d->PrepareDraw()) return D3DERR_INVALIDCALL;
    glDrawArrays(D3D9_PrimitiveMode(type), GLint(startVertex), GLsizei(count));
    ++d->counters.draws;
    return D3D_OK;
}

D3D9_RESULT D3D9_Device::DrawIndexedPrimitive(D3D9_PrimitiveType type, int32_t baseVertex, uint32_t minIndex,
                                              uint32_t vertexCount, uint32_t startIndex,
                                              uint32_t primitiveCount) {
    D3D9_DeviceImpl* d = m_impl;
    const uint64_t count = D3D9_VertexCount(type, primitiveCount);
    if (count == 0 || vertexCount == 0 || d->indices == nullptr) return D3DERR_INVALIDCALL;
    D3D9_BufferImpl* ib = d->indices->Impl();
    if (ib->locked) return D3DERR_INVALIDCALL;
    const uint32_t indexSize = ib->format == D3DFMT_INDEX32 ? 4 : 2;
    // In bytes: start index 30 and 10 listed triangles of 16-bit indices give 30 * 2 = 60 and 60 +
    // 30 * 2 = 120.
    const uint64_t firstByte = uint64_t(startIndex) * indexSize, endByte = firstByte + count * indexSize;
    if (endByte > ib->length) return D3DERR_INVALIDCALL;
    // Every index must lie in the range the caller gave: the smallest and
    // the largest do.
    const uint64_t rangeEnd = uint64_t(minIndex) + vertexCount;
    // The scan reads the copy in memory, so nothing has to be fetched back from OpenGL.
    const uint8_t* data = ib->memory.get() + firstByte;
    const IndexBounds bounds =
        indexSize == 2 ? BoundsOf<uint16_t>(data, count) : BoundsOf<uint32_t>(data, count);
    if (bounds.lo < minIndex || bounds.hi >= rangeEnd) return D3DERR_INVALIDCALL;
    if (rangeEnd - 1 > 0xFFFFFFFFu) return D3DERR_INVALIDCALL;
    // SetUpStreams checks the whole range the caller gave, not just the indices found, so a range
    // larger than the buffer is refused even if no index reaches the end.
    if (!d->SetUpStreams(minIndex, uint32_t(rangeEnd - 1), baseVertex)) return D3DERR_INVALIDCALL;
    if (!d->PrepareDraw()) return D3DERR_INVALIDCALL;
    // Comes after SetUpStreams because it may bind the index buffer, and that binding is stored in
    // the vertex array then bound.
    d->SendBufferRange(ib, uint32_t(firstByte), uint32_t(endByte));
    // Still needed after the send, which returns without binding when nothing in the range has
    // changed.
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, ib->gl);
    // OpenGL adds the base to each index after reading it, so neither the index data nor the
    // attribute offsets change with it. The pointer argument is a byte offset into the bound index
    // buffer.
    glDrawElementsBaseVertex(D3D9_PrimitiveMode(type), GLsizei(count),
                             indexSize == 2 ? GL_UNSIGNED_SHORT : GL_UNSIGNED_INT,
                             reinterpret_cast<const void*>(size_t(firstByte)), GLint(baseVertex));
    ++d->counters.draws;
    return D3D_OK;
}
