// Textures, cube textures, render targets, depth and system-memory surfaces.
//
// Levels are stored in OpenGL top row first, the order of Direct3D's memory,
// so a level's bytes go up and come back unchanged. A lock hands out a block
// of memory in the level's own format (read back from OpenGL when the level
// has content) and the unlock sends it up again.
#include <cstring>
#include <new>

#include "platform/d3d9/d3d9_internal.h"

namespace {

// This unit lies one past the last stage unit, so binding a texture here for upload, read-back or
// parameter changes leaves the textures bound to the stages alone.
constexpr GLenum kScratchUnit = GL_TEXTURE0 + D3D9_MAX_STAGES;

// Counts the levels down to 1 x 1 by halving the larger side. For 256 x 64 the larger side takes
// eight halvings to reach 1, so the result is 9.
uint32_t FullChain(uint32_t w, uint32_t h) {
    uint32_t n = 1, m = w > h ? w : h;
    while (m > 1) {
        m >>= 1;
        ++n;
    }
    return n;
}

// Makes t the texture that the following glTex* and glGet* calls act on. activeUnit must follow
// glActiveTexture, because the device keeps its own record of the active unit.
void BindScratch(D3D9_DeviceImpl* d, D3D9_TextureImpl* t) {
    glActiveTexture(kScratchUnit);
    d->activeUnit = D3D9_MAX_STAGES;
    glBindTexture(t->target, t->gl);
}

// Reads a level as A8R8G8B8 rows (top first) into out.
void ReadLevelARGB(D3D9_DeviceImpl* d, D3D9_TextureImpl* t, uint32_t level, uint32_t face, uint32_t* out) {
    BindScratch(d, t);
    uint32_t w = t->LevelWidth(level), h = t->LevelHeight(level);
    GLenum target = D3D9_FaceTarget(t, face);
    size_t n = size_t(w) * h;
    // glGetTexImage returns the stored channels and ignores the texture's swizzle, so formats kept
    // in one or two channels are expanded by hand here. out must hold width * height words of the
    // level.
    switch (t->format) {
        case D3DFMT_L8:
        case D3DFMT_A8: {
            std::vector<uint8_t> raw(n);
            glGetTexImage(target, GLint(level), GL_RED, GL_UNSIGNED_BYTE, raw.data());
            // L8 becomes opaque grey and A8 becomes black with alpha: a byte of 0x80 gives
            // 0xFF808080 for L8 and 0x80000000 for A8.
            for (size_t i = 0; i < n; ++i)
                out[i] = t->format == D3DFMT_L8 ? 0xFF000000u | raw[i] * 0x010101u : uint32_t(raw[i]) << 24;
            break;
        }
        case D3DFMT_A8L8:
        case D3DFMT_A4L4: {
            std::vector<uint8_t> raw(n * 2);
            glGetTexImage(target, GLint(level), GL_RG, GL_UNSIGNED_BYTE, raw.data());
            // Red holds the luminance and green the alpha, so the pair 0x40, 0x80 gives
            // 0x80404040. A4L4 can share this path because its levels are stored already widened
            // to eight bits a channel.
            for (size_t i = 0; i < n; ++i) out[i] = uint32_t(raw[2 * i + 1]) << 24 | raw[2 * i] * 0x010101u;
            break;
        }
        default:
            glGetTexImage(target, GLint(level), GL_BGRA, GL_UNSIGNED_BYTE, out);
            // These formats have no alpha of their own. X1R5G5B5 is even stored in a GL format
            // with an alpha bit, which would bring back whatever the unused bit held, so alpha is
            // forced to 255.
            if (t->format == D3DFMT_X8R8G8B8 || t->format == D3DFMT_X1R5G5B5 || t->format == D3DFMT_R5G6B5 ||
                t->format == D3DFMT_R8G8B8)
                for (size_t i = 0; i < n; ++i) out[i] |= 0xFF000000u;
            break;
    }
}

}  // namespace

// Picks the GL storage, the transfer format and the swizzle for a Direct3D format. Returns false
// for a format it does not know, and for the DXT formats when s3tc is false; *out is then left
// unset.
bool D3D9_GetGLFormat(uint32_t format, bool s3tc, D3D9_GLFormat* out) {
    const GLint rgba[4] = {GL_RED, GL_GREEN, GL_BLUE, GL_ALPHA};
    const GLint rgb1[4] = {GL_RED, GL_GREEN, GL_BLUE, GL_ONE};
    // Returns true so that a case can fill *out and return in one statement. It also resets
    // convertA4L4, which the A4L4 case must therefore set after calling it.
    auto set = [&](GLenum internal, GLenum fmt, GLenum type, const GLint* sw, bool compressed = false) {
        out->internal = internal;
        out->format = fmt;
        out->type = type;
        std::memcpy(out->swizzle, sw, sizeof(out->swizzle));
        out->compressed = compressed;
        out->convertA4L4 = false;
        return true;
    };
    switch (format) {
        case D3DFMT_A8R8G8B8:
            return set(GL_RGBA8, GL_BGRA, GL_UNSIGNED_BYTE, rgba);
        case D3DFMT_X8R8G8B8:
            return set(GL_RGB8, GL_BGRA, GL_UNSIGNED_BYTE, rgb1);
        case D3DFMT_R8G8B8:
            return set(GL_RGB8, GL_BGR, GL_UNSIGNED_BYTE, rgb1);
        case D3DFMT_R5G6B5:
            return set(GL_RGB565, GL_RGB, GL_UNSIGNED_SHORT_5_6_5, rgb1);
        case D3DFMT_X1R5G5B5:
            // Shares its storage with A1R5G5B5; only the swizzle differs, making shaders read
            // alpha as 1 whatever the unused top bit holds.
            return set(GL_RGB5_A1, GL_BGRA, GL_UNSIGNED_SHORT_1_5_5_5_REV, rgb1);
        case D3DFMT_A1R5G5B5:
            return set(GL_RGB5_A1, GL_BGRA, GL_UNSIGNED_SHORT_1_5_5_5_REV, rgba);
        case D3DFMT_A4R4G4B4:
            return set(GL_RGBA4, GL_BGRA, GL_UNSIGNED_SHORT_4_4_4_4_REV, rgba);
        case D3DFMT_A8: {
            // The single channel is the alpha; colour reads as 0.
            const GLint sw[4] = {GL_ZERO, GL_ZERO, GL_ZERO, GL_RED};
            return set(GL_R8, GL_RED, GL_UNSIGNED_BYTE, sw);
        }
        case D3DFMT_L8: {
            const GLint sw[4] = {GL_RED, GL_RED, GL_RED, GL_ONE};
            return set(GL_R8, GL_RED, GL_UNSIGNED_BYTE, sw);
        }
        case D3DFMT_A8L8:
        case D3DFMT_A4L4: {
            // Luminance goes to the three colours and the second channel to alpha. A4L4 packs both
            // into one byte, which this transfer format cannot take, so convertA4L4 tells LockRect
            // and UnlockRect to repack the texels.
            const GLint sw[4] = {GL_RED, GL_RED, GL_RED, GL_GREEN};
            set(GL_RG8, GL_RG, GL_UNSIGNED_BYTE, sw);
            out->convertA4L4 = format == D3DFMT_A4L4;
            return true;
        }
        case D3DFMT_DXT1:
            // Compressed levels are sent and read as whole blocks through the glCompressed* calls,
            // which take no transfer format or type, hence the two zeros.
            return s3tc && set(GL_COMPRESSED_RGBA_S3TC_DXT1_EXT, 0, 0, rgba, true);
        // DXT2 has the block layout of DXT3, and DXT4 that of DXT5. The pairs differ only in
        // whether the colour is premultiplied by alpha, which does not concern the storage.
        case D3DFMT_DXT2:
        case D3DFMT_DXT3:
            return s3tc && set(GL_COMPRESSED_RGBA_S3TC_DXT3_EXT, 0, 0, rgba, true);
        case D3DFMT_DXT4:
        case D3DFMT_DXT5:
            return s3tc && set(GL_COMPRESSED_RGBA_S3TC_DXT5_EXT, 0, 0, rgba, true);
        default:
            return false;
    }
}

// Shared by plain and cube textures. The arguments are checked first, then the two objects are
// made, and last the GL storage for each face and level, so that later locks only replace
// contents. *out stays null on failure, except when out itself is null.
D3D9_RESULT D3D9_DeviceImpl::CreateTextureImpl(bool cube, uint32_t width, uint32_t height, uint32_t levels,
                                               uint32_t usage, uint32_t format, D3D9_Pool pool,
                                               D3D9_Texture** out) {
    if (out == nullptr) return D3DERR_INVALIDCALL;
    *out = nullptr;
    D3D9_GLFormat gf;
    if (width == 0 || height == 0 || !D3D9_GetGLFormat(format, s3tc, &gf)) return D3DERR_INVALIDCALL;
    if (width > caps.maxTextureWidth || height > caps.maxTextureHeight) return D3DERR_INVALIDCALL;
    if (cube && (!caps.cubeTextures || width != height)) return D3DERR_INVALIDCALL;
    // A render target must be in the default pool and uncompressed. The swizzle test turns away
    // A8, the one format here whose red does not come from the red channel.
    if ((usage & D3DUSAGE_RENDERTARGET) &&
        (pool != D3DPOOL_DEFAULT || gf.compressed || gf.swizzle[0] != GL_RED))
        return D3DERR_INVALIDCALL;
    uint32_t chain = FullChain(width, height);
    // Zero asks for the full chain, and a count that is too large is cut to it: a 64 x 64 texture
    // has at most 7 levels.
    if (levels == 0 || levels > chain) levels = chain;

    auto* t = new (std::nothrow) D3D9_TextureImpl();
    if (t == nullptr) return E_OUTOFMEMORY;
    auto* outer = new (std::nothrow) D3D9_Texture(t);
    if (outer == nullptr) {
        // Plain deletion is enough at this point, as no GL texture exists yet.
        delete t;
        return E_OUTOFMEMORY;
    }
    t->device = this;
    t->cube = cube;
    t->format = format;
    t->usage = usage;
    t->pool = pool;
    t->width = width;
    t->height = height;
    t->levels = levels;
    t->target = cube ? GL_TEXTURE_CUBE_MAP : GL_TEXTURE_2D;
    // One record for each level of each face, holding its lock memory, its flags and its surface.
    t->levelData.resize(size_t(levels) * (cube ? 6 : 1));
    glGenTextures(1, &t->gl);
    BindScratch(this, t);
    glTexParameteri(t->target, GL_TEXTURE_BASE_LEVEL, 0);
    // Without this limit GL would expect levels down to 1 x 1, and a texture with a shorter chain
    // would be incomplete when sampled with mipmaps.
    glTexParameteri(t->target, GL_TEXTURE_MAX_LEVEL, GLint(levels - 1));
    glTexParameteriv(t->target, GL_TEXTURE_SWIZZLE_RGBA, gf.swizzle);
    // Zero-filled source for compressed levels, which need data of the exact size. Level 0 is the
    // largest, so the buffer grows once and then serves the smaller levels and the other faces.
    std::vector<uint8_t> zeros;
    for (uint32_t face = 0; face < (cube ? 6u : 1u); ++face) {
        for (uint32_t level = 0; level < levels; ++level) {
            uint32_t w = t->LevelWidth(level), h = t->LevelHeight(level);
            GLenum target = D3D9_FaceTarget(t, face);
            if (gf.compressed) {
                size_t size = D3D9_SurfaceSize(D3D9_FORMAT(format), int(w), int(h));
                if (zeros.size() < size) zeros.resize(size);
                glCompressedTexImage2D(target, GLint(level), gf.internal, GLsizei(w), GLsizei(h), 0,
                                       GLsizei(size), zeros.data());
            } else {
                // The null pointer reserves storage without defining its contents. LockRect makes
                // up for that by handing out zeros for a level not yet written.
                glTexImage2D(target, GLint(level), GLint(gf.internal), GLsizei(w), GLsizei(h), 0, gf.format,
                             gf.type, nullptr);
            }
        }
    }
    // One check stands for the storage calls of all levels. The texture is given up through
    // Release and not by plain deletion, because its GL name now exists and has to be deleted by
    // DestroyTexture.
    if (glGetError() != GL_NO_ERROR) {
        outer->Release();
        return D3DERR_OUTOFVIDEOMEMORY;
    }
    *out = outer;
    return D3D_OK;
}

// Frees what belongs to the texture but not t itself, which D3D9_Texture::Release deletes
// afterwards.
void D3D9_DeviceImpl::DestroyTexture(D3D9_TextureImpl* t) {
    for (uint32_t s = 0; s < D3D9_MAX_STAGES; ++s)
        if (boundTexture[s] == t->gl) {
            // GL may give the same number to a later texture. A record left here would then match
            // that texture and make it look already bound.
            boundTexture[s] = 0;
            boundTarget[s] = 0;
        }
    // Frame buffers that refer to this texture are dropped before its name is deleted. The second
    // argument stands for a renderbuffer, and there is none here.
    ForgetFramebuffersOf(t->gl, 0);
    // With glUsable false no GL call is made, and only the objects in memory are freed.
    if (glUsable) glDeleteTextures(1, &t->gl);
    for (auto& l : t->levelData) {
        if (l.surface != nullptr) {
            l.surface->m_texture = nullptr;  // the surface dies with its texture
            delete l.surface;
        }
    }
}

D3D9_RESULT D3D9_Device::CreateTexture(uint32_t width, uint32_t height, uint32_t levels, uint32_t usage,
                                       uint32_t format, D3D9_Pool pool, D3D9_Texture** texture) {
    return m_impl->CreateTextureImpl(false, width, height, levels, usage, format, pool, texture);
}

// A cube face is square, so the edge serves as both width and height.
D3D9_RESULT D3D9_Device::CreateCubeTexture(uint32_t edge, uint32_t levels, uint32_t usage, uint32_t format,
                                           D3D9_Pool pool, D3D9_Texture** texture) {
    return m_impl->CreateTextureImpl(true, edge, edge, levels, usage, format, pool, texture);
}

// Makes a depth surface backed by a GL renderbuffer. It has neither a texture nor memory, so
// LockRect, StretchRect and GetRenderTargetData refuse it.
D3D9_RESULT D3D9_Device::CreateDepthStencilSurface(uint32_t width, uint32_t height, uint32_t format,
                                                   D3D9_Surface** surface) {
    if (surface == nullptr) return D3DERR_INVALIDCALL;
    *surface = nullptr;
    if (!D3D9_FormatIsDepth(D3D9_FORMAT(format)) || width == 0 || height == 0) return D3DERR_INVALIDCALL;
    if (width > m_impl->caps.maxTextureWidth || height > m_impl->caps.maxTextureHeight)
        return D3DERR_INVALIDCALL;
    auto* s = new (std::nothrow) D3D9_Surface();
    if (s == nullptr) return E_OUTOFMEMORY;
    s->m_device = m_impl;
    s->m_desc = {format, D3DUSAGE_DEPTHSTENCIL, D3DPOOL_DEFAULT, width, height};
    glGenRenderbuffers(1, &s->m_renderbuffer);
    glBindRenderbuffer(GL_RENDERBUFFER, s->m_renderbuffer);
    // Just the two D16 formats get 16-bit depth. Every other depth format gets 24 bits with 8 of
    // stencil, though the descriptor still reports the format asked for.
    bool d16 = format == D3DFMT_D16 || format == D3DFMT_D16_LOCKABLE;
    glRenderbufferStorage(GL_RENDERBUFFER, d16 ? GL_DEPTH_COMPONENT16 : GL_DEPTH24_STENCIL8, GLsizei(width),
                          GLsizei(height));
    *surface = s;
    return D3D_OK;
}

D3D9_RESULT D3D9_Device::CreateOffscreenPlainSurface(uint32_t width, uint32_t height, uint32_t format,
                                                     D3D9_Pool pool, D3D9_Surface** surface) {
    if (surface == nullptr) return D3DERR_INVALIDCALL;
    *surface = nullptr;
    if (width > m_impl->caps.maxTextureWidth || height > m_impl->caps.maxTextureHeight)
        return D3DERR_INVALIDCALL;
    const size_t size = D3D9_SurfaceSize(D3D9_FORMAT(format), int(width), int(height));
    // Only system-memory surfaces are made here. A size of 0 means the surface has no bytes to
    // hold and is refused too.
    if (size == 0 || pool != D3DPOOL_SYSTEMMEM) return D3DERR_INVALIDCALL;
    auto* s = new (std::nothrow) D3D9_Surface();
    if (s == nullptr) return E_OUTOFMEMORY;
    s->m_device = m_impl;
    s->m_desc = {format, 0, pool, width, height};
    // The trailing parentheses clear the block, so a first lock reads zeros.
    s->m_memory = new (std::nothrow) uint8_t[size]();
    if (s->m_memory == nullptr) {
        delete s;
        return E_OUTOFMEMORY;
    }
    *surface = s;
    return D3D_OK;
}

// ---------------------------------------------------------------------------------------
// D3D9_Texture

void D3D9_Texture::AddRef() {
    ++m_impl->refs;
}

// The order matters: DestroyTexture still needs the level records in m_impl, so m_impl is deleted
// after it and the outer object last. Surfaces handed out by GetSurfaceLevel die here as well.
void D3D9_Texture::Release() {
    if (--m_impl->refs > 0) return;
    m_impl->device->DestroyTexture(m_impl);
    delete m_impl;
    delete this;
}

bool D3D9_Texture::IsCube() const {
    return m_impl->cube;
}
uint32_t D3D9_Texture::GetLevelCount() const {
    return m_impl->levels;
}

D3D9_RESULT D3D9_Texture::GetLevelDesc(uint32_t level, D3D9_SurfaceDesc* desc) const {
    if (level >= m_impl->levels || desc == nullptr) return D3DERR_INVALIDCALL;
    *desc = {m_impl->format, m_impl->usage, m_impl->pool, m_impl->LevelWidth(level),
             m_impl->LevelHeight(level)};
    return D3D_OK;
}

// Each level of each face has one surface, made at the first request and returned again later, so
// repeated calls give the same pointer.
D3D9_RESULT D3D9_Texture::GetSurfaceLevel(uint32_t level, D3D9_Surface** surface, uint32_t face) {
    D3D9_TextureImpl* t = m_impl;
    if (surface == nullptr || level >= t->levels || face >= (t->cube ? 6u : 1u)) return D3DERR_INVALIDCALL;
    D3D9_TextureImpl::Level& l = t->At(level, face);
    if (l.surface == nullptr) {
        l.surface = new (std::nothrow) D3D9_Surface();
        if (l.surface == nullptr) return E_OUTOFMEMORY;
        l.surface->m_device = t->device;
        // This pointer back to the texture is not counted. If it were, texture and surface would
        // keep each other alive.
        l.surface->m_texture = this;
        l.surface->m_level = level;
        l.surface->m_face = face;
        GetLevelDesc(level, &l.surface->m_desc);
    }
    // The reference is taken on the texture because a level's surface has no lifetime of its own.
    // The caller gives it back by calling Release on the surface or on the texture.
    AddRef();
    *surface = l.surface;
    return D3D_OK;
}

D3D9_RESULT D3D9_Texture::LockRect(uint32_t level, D3D9_LockedRect* locked, uint32_t flags, uint32_t face) {
    D3D9_TextureImpl* t = m_impl;
    if (locked == nullptr || level >= t->levels || face >= (t->cube ? 6u : 1u)) return D3DERR_INVALIDCALL;
    if (t->pool == D3DPOOL_DEFAULT) return D3DERR_INVALIDCALL;  // render targets are not lockable
    D3D9_TextureImpl::Level& l = t->At(level, face);
    // A level of a face can be locked once at a time; a second lock would replace the memory that
    // the first caller still holds.
    if (l.locked) return D3DERR_INVALIDCALL;
    uint32_t w = t->LevelWidth(level), h = t->LevelHeight(level);
    const D3D9_FORMAT format = D3D9_FORMAT(t->format);
    const size_t size = D3D9_SurfaceSize(format, int(w), int(h));
    // Discarded contents and a level read back in full need no clearing; a
    // level never written reads as zeros.
    const bool readBack = l.written && !(flags & D3DLOCK_DISCARD);
    const bool clear = !l.written && !(flags & D3DLOCK_DISCARD);
    // The block is cleared only for a level never written and locked without discard. With discard
    // the bytes are undefined, so the caller must fill the whole level before unlocking it for
    // upload.
    l.memory.reset(clear ? new (std::nothrow) uint8_t[size]() : new (std::nothrow) uint8_t[size]);
    if (l.memory == nullptr) return E_OUTOFMEMORY;
    // Read-only locks come this way too. The transfer format and type match those used for upload,
    // so the caller sees the bytes in the Direct3D layout.
    if (readBack) {
        D3D9_GLFormat gf;
        D3D9_GetGLFormat(t->format, t->device->s3tc, &gf);
        BindScratch(t->device, t);
        GLenum target = D3D9_FaceTarget(t, face);
        if (gf.compressed) {
            glGetCompressedTexImage(target, GLint(level), l.memory.get());
        } else if (gf.convertA4L4) {
            // Reverses the widening done in UnlockRect: alpha keeps its high nibble in place and
            // luminance moves down. Alpha 0xAA and luminance 0x55 give 0xA5.
            std::vector<uint8_t> rg(size_t(w) * h * 2);
            glGetTexImage(target, GLint(level), GL_RG, GL_UNSIGNED_BYTE, rg.data());
            for (size_t i = 0; i < size_t(w) * h; ++i)
                l.memory[i] = uint8_t((rg[2 * i + 1] & 0xF0) | (rg[2 * i] >> 4));
        } else {
            glGetTexImage(target, GLint(level), gf.format, gf.type, l.memory.get());
        }
    }
    l.locked = true;
    // Remembered for UnlockRect, which receives no flags and must know whether to upload.
    l.readOnly = (flags & D3DLOCK_READONLY) != 0;
    locked->pitch = int(D3D9_FormatPitch(format, int(w)));
    locked->bits = l.memory.get();
    return D3D_OK;
}

D3D9_RESULT D3D9_Texture::UnlockRect(uint32_t level, uint32_t face) {
    D3D9_TextureImpl* t = m_impl;
    if (level >= t->levels || face >= (t->cube ? 6u : 1u)) return D3DERR_INVALIDCALL;
    D3D9_TextureImpl::Level& l = t->At(level, face);
    if (!l.locked) return D3DERR_INVALIDCALL;
    // After a read-only lock nothing is sent, so changes made to the memory are lost and the
    // written flag stays as it was.
    if (!l.readOnly) {
        D3D9_GLFormat gf;
        D3D9_GetGLFormat(t->format, t->device->s3tc, &gf);
        uint32_t w = t->LevelWidth(level), h = t->LevelHeight(level);
        BindScratch(t->device, t);
        GLenum target = D3D9_FaceTarget(t, face);
        if (gf.compressed) {
            // The whole level goes up, whatever part of it the caller changed.
            glCompressedTexSubImage2D(target, GLint(level), 0, 0, GLsizei(w), GLsizei(h), gf.internal,
                                      GLsizei(D3D9_SurfaceSize(D3D9_FORMAT(t->format), int(w), int(h))),
                                      l.memory.get());
        } else if (gf.convertA4L4) {
            std::vector<uint8_t> rg(size_t(w) * h * 2);
            for (size_t i = 0; i < size_t(w) * h; ++i) {
                uint8_t v = l.memory[i];
                // Multiplying by 17 repeats a nibble in both halves of the byte, so 0 stays 0 and
                // 15 becomes 255. The texel 0xA5 gives luminance 5 * 17 = 0x55 and alpha 10 * 17 =
                // 0xAA.
                rg[2 * i] = uint8_t((v & 0x0F) * 17);
                rg[2 * i + 1] = uint8_t((v >> 4) * 17);
            }
            glTexSubImage2D(target, GLint(level), 0, 0, GLsizei(w), GLsizei(h), GL_RG, GL_UNSIGNED_BYTE,
                            rg.data());
        } else {
            glTexSubImage2D(target, GLint(level), 0, 0, GLsizei(w), GLsizei(h), gf.format, gf.type,
                            l.memory.get());
        }
        // From now on a lock without discard reads the level back from GL instead of starting from
        // zeros.
        l.written = true;
    }
    // The pointer handed out by LockRect ends here; the next lock allocates a new block.
    l.memory.reset();
    l.locked = false;
    return D3D_OK;
}

// Returns the previous value, or 0 with nothing changed for a texture outside the managed pool. A
// value past the end is cut to the last level: with 5 levels, 9 becomes 4.
uint32_t D3D9_Texture::SetLOD(uint32_t lod) {
    D3D9_TextureImpl* t = m_impl;
    uint32_t previous = t->lod;
    if (t->pool != D3DPOOL_MANAGED) return 0;
    if (lod >= t->levels) lod = t->levels - 1;
    if (lod != t->lod) {
        t->lod = lod;
        BindScratch(t->device, t);
        // Raising the base level stops GL from sampling the finer levels but keeps them stored, so
        // a lower value brings them back without an upload.
        glTexParameteri(t->target, GL_TEXTURE_BASE_LEVEL, GLint(lod));
    }
    return previous;
}

uint32_t D3D9_Texture::GetLOD() const {
    return m_impl->lod;
}

// ---------------------------------------------------------------------------------------
// D3D9_Surface

D3D9_Surface::~D3D9_Surface() {
    // The surfaces of texture levels and of system memory have no renderbuffer and skip this.
    // Where there is one, the frame buffers using it are dropped before its name is deleted.
    if (m_renderbuffer != 0 && m_device->glUsable) {
        m_device->ForgetFramebuffersOf(0, m_renderbuffer);
        glDeleteRenderbuffers(1, &m_renderbuffer);
    }
    delete[] m_memory;
}

// A level's surface shares the count of its texture; other surfaces count for themselves.
void D3D9_Surface::AddRef() {
    if (m_texture != nullptr)
        m_texture->AddRef();
    else
        ++m_refs;
}

void D3D9_Surface::Release() {
    if (m_texture != nullptr) {
        m_texture->Release();
        // The call above may have destroyed the texture and this surface with it, so no member may
        // be touched after it.
        return;
    }
    if (--m_refs == 0) delete this;
}

D3D9_RESULT D3D9_Surface::GetDesc(D3D9_SurfaceDesc* desc) const {
    if (desc == nullptr) return D3DERR_INVALIDCALL;
    *desc = m_desc;
    return D3D_OK;
}

// A level's surface passes the lock to its texture, with the checks made there. A system-memory
// surface hands out its own block directly: the flags have no effect, no lock is recorded, and the
// pointer stays valid until the surface is deleted.
D3D9_RESULT D3D9_Surface::LockRect(D3D9_LockedRect* locked, uint32_t flags) {
    if (m_texture != nullptr) return m_texture->LockRect(m_level, locked, flags, m_face);
    if (m_memory == nullptr || locked == nullptr) return D3DERR_INVALIDCALL;
    locked->pitch = int(D3D9_FormatPitch(D3D9_FORMAT(m_desc.format), int(m_desc.width)));
    locked->bits = m_memory;
    return D3D_OK;
}

D3D9_RESULT D3D9_Surface::UnlockRect() {
    if (m_texture != nullptr) return m_texture->UnlockRect(m_level, m_face);
    // Nothing has to be copied back, since the caller wrote straight into the surface's memory.
    return m_memory != nullptr ? D3D_OK : D3DERR_INVALIDCALL;
}

// ---------------------------------------------------------------------------------------
// Copies

D3D9_RESULT D3D9_Device::StretchRect(D3D9_Surface* source, const D3D9_Rect* sourceRect, D3D9_Surface* dest,
                                     const D3D9_Rect* destRect, bool linear) {
    D3D9_DeviceImpl* d = m_impl;
    // Both ends must be levels of textures, which rules out depth and system-memory surfaces. Only
    // the destination has to be a render target.
    if (source == nullptr || dest == nullptr || source->GetTexture() == nullptr ||
        dest->GetTexture() == nullptr)
        return D3DERR_INVALIDCALL;
    D3D9_TextureImpl* dt = dest->GetTexture()->Impl();
    if (!(dt->usage & D3DUSAGE_RENDERTARGET)) return D3DERR_INVALIDCALL;
    D3D9_Rect s = sourceRect != nullptr
                      ? *sourceRect
                      : D3D9_Rect{0, 0, int32_t(source->m_desc.width), int32_t(source->m_desc.height)};
    D3D9_Rect t = destRect != nullptr
                      ? *destRect
                      : D3D9_Rect{0, 0, int32_t(dest->m_desc.width), int32_t(dest->m_desc.height)};
    GLuint readFbo = 0, drawFbo = 0;
    // The same helper supplies a frame buffer for either surface; the two binds that follow decide
    // which is read and which is drawn to.
    d->BindReadSurface(source, &readFbo);
    d->BindReadSurface(dest, &drawFbo);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, readFbo);
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, drawFbo);
    // Levels are stored top row first, so the rectangles go in without flipping. Rectangles of
    // different size scale the image, with the filter chosen by linear.
    glBlitFramebuffer(s.left, s.top, s.right, s.bottom, t.left, t.top, t.right, t.bottom, GL_COLOR_BUFFER_BIT,
                      linear ? GL_LINEAR : GL_NEAREST);
    // The read binding still holds the source: put both bindings back on the
    // frame buffer the device records as bound (the destination's), so reads
    // of the pixels drawn next do not come from the source.
    glBindFramebuffer(GL_FRAMEBUFFER, d->boundFramebuffer);
    d->framebufferDirty = true;
    return D3D_OK;
}

D3D9_RESULT D3D9_Device::GetRenderTargetData(D3D9_Surface* source, D3D9_Surface* dest) {
    D3D9_DeviceImpl* d = m_impl;
    if (source == nullptr || dest == nullptr || source->GetTexture() == nullptr || dest->m_memory == nullptr)
        return D3DERR_INVALIDCALL;
    // ReadLevelARGB writes width * height words without looking at the destination, so the format
    // and both sizes must match exactly or it would run past the memory. No scaling or conversion
    // to another format is offered.
    if (dest->m_desc.format != D3DFMT_A8R8G8B8 || dest->m_desc.width != source->m_desc.width ||
        dest->m_desc.height != source->m_desc.height)
        return D3DERR_INVALIDCALL;
    ReadLevelARGB(d, source->GetTexture()->Impl(), source->GetLevel(), source->GetFace(),
                  reinterpret_cast<uint32_t*>(dest->m_memory));
    return D3D_OK;
}
