// GFX_Device: texture buckets, format choice, creation and upload, level of
// detail, render targets, copies of the back buffer, locking.
#include <algorithm>
#include <bit>
#include <cstring>
#include <initializer_list>

#include "engine/core/kiv_debug.h"
#include "engine/core/kiv_memory.h"
#include "engine/gfx/d3d/gfx_device.h"
#include "engine/gfx/d3d/gfx_format.h"
#include "engine/gfx/d3d/gfx_texblob.h"
#include "engine/gfx/d3d/gfx_tga.h"
#include "platform/d3d9/d3dx_surface.h"

namespace {

// floor(log2(v)), 0 for 0 and at most 30.
int Log2(uint32_t v) {
    // bit_width counts the bits in use: 256 needs 9 and gives 8, 300 also gives 8, and 0 would
    // give -1 but is raised to 0. The upper limit keeps 1 << result within a positive int, which
    // GetTextureSize relies on.
    return std::clamp(int(std::bit_width(v)) - 1, 0, 30);
}

// Formats tried in order for each wanted index; -1 ends a list, -2 is the
// luminance rule (0 when format 2 or 0 is usable).
const int8_t kFallback[15][10] = {
    {0, 3, 4, 14, 12, 10, -1},    {2, 1, 0, 5, 4, 3, 10, 12, 14, -1}, {2, 1, 0, 5, 4, 3, 10, 12, 14, -1},
    {3, 4, 0, 12, 14, 10, -1},    {4, 3, 0, 10, 12, 14, -1},          {5, 4, 2, 1, 0, 10, 12, 14, -1},
    {6, 0, 3, 4, 14, 12, 10, -1}, {7, 3, 4, 0, 12, 14, 10, -1},       {8, -2, 3, 4, 10, 12, 14, -1},
    {9, 0, 3, 4, 14, 12, 10, -1}, {10, 12, 14, 4, 3, 0, -1},          {11, 13, 14, 10, 3, 4, 0, -1},
    {12, 14, 3, 0, 4, 10, -1},    {13, 11, 3, 0, 4, 10, -1},          {14, 12, 3, 0, 10, 4, -1},
};

}  // namespace

// Allocates all buckets at once and chains them into the free list. MakeDeviceTexture moves
// buckets from there to the active list and ReleaseTexture moves them back, so the number of live
// textures is bounded by GFX_TEXTURE_BUCKETS.
bool GFX_Device::AllocBuckets() {
    m_buckets = static_cast<GFX_TextureBucket*>(KIV_Memory::Global().Alloc(
        0, sizeof(GFX_TextureBucket) * GFX_TEXTURE_BUCKETS, 3, "GFX_TexResourceMem"));
    if (m_buckets == nullptr) return false;
    std::memset(static_cast<void*>(m_buckets), 0, sizeof(GFX_TextureBucket) * GFX_TEXTURE_BUCKETS);
    for (int i = 0; i < GFX_TEXTURE_BUCKETS; ++i)
        m_buckets[i].next = i + 1 < GFX_TEXTURE_BUCKETS ? &m_buckets[i + 1] : nullptr;
    m_freeBuckets = m_buckets;
    m_activeBuckets = nullptr;
    return true;
}

// Frees the table alone. Direct3D objects still held by buckets are not released here, and records
// would keep pointers into the freed memory, so the textures have to be released first.
void GFX_Device::FreeBuckets() {
    if (m_buckets != nullptr) KIV_Memory::Global().Free(m_buckets);
    m_buckets = m_freeBuckets = m_activeBuckets = nullptr;
}

// CreateTexture calls these around the making of a texture that has no source and is neither
// lockable nor a render target. Either may be null.
void GFX_Device::SetTextureLoadCallbacks(GFX_TextureCallback before, GFX_TextureCallback after) {
    m_beforeCreate = before;
    m_afterCreate = after;
}

// ---------------------------------------------------------------------------------------
// Formats

void GFX_Device::BuildFormatTable() {
    // A zero entry means the device cannot use that format. Columns 0 and 1 hold the main and the
    // uncompressed format for plain textures, columns 2 and 3 the same two for render targets.
    // Without a Direct3D object the table stays empty and ChooseTextureFormat finds nothing.
    std::memset(m_texFormats, 0, sizeof(m_texFormats));
    if (m_d3dObject == nullptr) return;
    uint32_t display = m_pp.backBufferFormat;
    for (uint32_t i = 0; i < 15; ++i) {
        const GFX_PixelFormatInfo& info = GFX_GetPixelFormatInfo(i);
        uint32_t formats[2] = {info.d3dFormat, info.uncompressedFormat};
        for (int c = 0; c < 2; ++c) {
            uint32_t f = formats[c];
            if (f == 0) continue;
            if (m_d3dObject->CheckDeviceFormat(0, display, 0, D3DRTYPE_TEXTURE, f) == D3D_OK)
                m_texFormats[i][c] = f;
            if (m_d3dObject->CheckDeviceFormat(0, display, D3DUSAGE_RENDERTARGET, D3DRTYPE_TEXTURE, f) ==
                D3D_OK)
                m_texFormats[i][2 + c] = f;
        }
    }
    // Lower quality leaves out the deeper formats, so the fallback picks smaller ones.
    if (m_textureDetail < 2)
        for (int i = 0; i <= 2; ++i) m_texFormats[i][0] = m_texFormats[i][1] = 0;
    // Adds to the rows cleared above, so at detail 0 the rows 0 to 5 are all out for plain
    // textures. The render-target columns are left as they were.
    if (m_textureDetail == 0)
        for (int i = 3; i <= 5; ++i) m_texFormats[i][0] = m_texFormats[i][1] = 0;
}

uint32_t GFX_Device::ChooseTextureFormat(uint32_t wanted, bool renderTarget) const {
    if (wanted >= 15) return 15;
    int column = renderTarget ? 1 : 0;
    auto usable = [&](int i) { return m_texFormats[i][column] != 0; };
    // Takes the first usable index in the wanted row. With detail 0, wanted index 2 passes over 2,
    // 1, 0, 5, 4 and 3 and ends at 10 if the device has it. The answer 15 means that no entry was
    // usable.
    for (int k = 0; k < 10 && kFallback[wanted][k] != -1; ++k) {
        int f = kFallback[wanted][k];
        if (f == -2) {
            if (usable(2) || usable(0)) return 0;
            continue;
        }
        if (usable(f)) return uint32_t(f);
    }
    return 15;
}

// ---------------------------------------------------------------------------------------
// Sizes and level of detail

void GFX_Device::GetTextureSize(GFX_Texture* t, int* width, int* height) const {
    // A null texture stands for the current target, whose size SetRenderTarget keeps in m_bbWidth
    // and m_bbHeight. Other records hold pixels when GFX_TEX_PIXEL_SIZE is set and base-2
    // exponents otherwise: 8 means 256. An exponent outside 0 to 30 gives 0, which
    // MakeDeviceTexture replaces with the target's size.
    if (t == nullptr) {
        *width = int(m_bbWidth);
        *height = int(m_bbHeight);
    } else if (t->flags & GFX_TEX_PIXEL_SIZE) {
        *width = t->width;
        *height = t->height;
    } else {
        *width = t->width >= 0 && t->width < 31 ? 1 << t->width : 0;
        *height = t->height >= 0 && t->height < 31 ? 1 << t->height : 0;
    }
}

int GFX_Device::GetMipCount(int log2Width, int log2Height) const {
    // The shorter side decides: exponents 8 and 6 (256 x 64) give 5, and a shorter side of 2 or
    // less gives 0.
    int m = (log2Width < log2Height ? log2Width : log2Height) - 1;
    return m > 0 ? m : 0;
}

// Works in exponents throughout: takes the record's level skip off the size, limits the result to
// the device's largest texture and its aspect ratio, and answers whether the aspect ratio changed.
// It may also raise t->levelSkip, and UploadPixels calls it for that effect alone.
bool GFX_Device::GetLevelSizes(GFX_Texture* t, int* outW, int* outH) {
    if (t->flags & GFX_TEX_PIXEL_SIZE) {
        *outW = *outH = 0;
        return false;
    }
    int W = Log2(m_caps.maxTextureWidth), H = Log2(m_caps.maxTextureHeight);
    int s = t->levelSkip;
    int w = t->width - s > 0 ? t->width - s : 0;
    int h = t->height - s > 0 ? t->height - s : 0;
    int before = w > h ? w - h : h - w;
    if (w - W < h - H) {
        if (w - W > 0)
            t->levelSkip = uint8_t(t->levelSkip + (w - W));
        else if (h - H > 0)
            t->levelSkip = uint8_t(t->levelSkip + (h - H));
    }
    if (w > W) w = W;
    if (h > H) h = H;
    // A negative exponent means no aspect limit. With a limit of 3, exponents 10 and 4 become 7
    // and 4; the difference goes from 6 to 3, so the method answers true.
    if (m_caps.aspectExponent >= 0) {
        int a = m_caps.aspectExponent;
        if (w > h + a) w = h + a;
        if (h > w + a) h = w + a;
    }
    *outW = w;
    *outH = h;
    int after = w > h ? w - h : h - w;
    return after != before;
}

// Skips top mip levels through SetLOD without remaking the texture. Render targets are left out
// because SetLOD works on managed textures, and records sized in pixels because they have a single
// level.
void GFX_Device::ApplyLevelOfDetail(GFX_Texture* t) {
    GFX_TextureBucket* b = t->bucket;
    if (b == nullptr || b->texture == nullptr) return;
    if (t->flags & (GFX_TEX_RENDER_TARGET | GFX_TEX_PIXEL_SIZE)) return;
    int a = t->width < t->height ? t->width : t->height;
    uint32_t levels = b->texture->GetLevelCount();
    // A texture whose shorter side is 16 or less keeps all its levels, as does one with a single
    // level.
    if (a < 5 || levels <= 1) return;
    if (t->flags & GFX_TEX_FULL_DETAIL) {
        // Set explicitly, so that a skip applied earlier is undone.
        b->texture->SetLOD(0);
        return;
    }
    // The skip stops where the shorter side would be 16. For a 256 x 256 texture with 9 levels the
    // limit is 4: a global skip of 2 gives 2, and a skip of 10 gives 4. The last test keeps the
    // value within a chain that was made shorter.
    uint32_t lod = uint32_t(a - 4);
    if (m_mipSkip < lod) lod = m_mipSkip;
    if (levels - 1 < lod) lod = levels - 1;
    b->texture->SetLOD(lod);
}

// Changes the global mip skip and passes it to the active textures. The textures keep their
// pixels, so raising the quality again needs no upload from here.
void GFX_Device::SetTextureQuality(uint32_t skip) {
    if (skip == m_mipSkip) return;
    m_mipSkip = skip;
    EvictManagedResources();
    for (GFX_TextureBucket* b = m_activeBuckets; b != nullptr; b = b->next)
        if (b->record != nullptr) ApplyLevelOfDetail(b->record);
}

// The detail level changes which formats BuildFormatTable offers, so textures made under the old
// table are released. Their records stay, without GFX_TEX_CREATED, and CreateTexture can make them
// again. Render targets are kept, since the detail level does not touch their columns.
void GFX_Device::SetTextureDetail(uint32_t quality) {
    if (quality > 2) quality = 2;
    if (quality == m_textureDetail) return;
    for (GFX_TextureBucket* b = m_activeBuckets; b != nullptr;) {
        // Read before the release, because ReleaseTexture links b into the free list and
        // overwrites b->next.
        GFX_TextureBucket* next = b->next;
        if (b->record != nullptr && !(b->record->flags & GFX_TEX_RENDER_TARGET))
            ReleaseTexture(b->record, false);
        b = next;
    }
    m_textureDetail = quality;
    BuildFormatTable();
}

void GFX_Device::TouchMipLevels(GFX_Texture* texture) {
    // The descriptions are read and dropped; neither the record nor the texture changes.
    if (texture == nullptr || texture->bucket == nullptr || texture->bucket->texture == nullptr) return;
    D3D9_SurfaceDesc desc;
    for (uint32_t i = 0; i < texture->bucket->texture->GetLevelCount(); ++i)
        texture->bucket->texture->GetLevelDesc(i, &desc);
}

// ---------------------------------------------------------------------------------------
// Creation

int GFX_Device::CreateTexture(GFX_Texture* t) {
    // Makes the Direct3D texture for a record and fills it from its source: a raw blob, a
    // GFX_Image or plain pixels. Without a source the before callback gets a chance to supply one.
    // Answers 1 or 0.
    if (t == nullptr) return 0;
    // Gives back the old bucket first, so remaking a texture does not occupy two. This also clears
    // GFX_TEX_CREATED, on which the answer below depends.
    ReleaseTexture(t, false);
    if ((t->flags & GFX_TEX_DOT3) && !(m_caps.features & 2)) return 0;
    if ((t->flags & GFX_TEX_CUBE) && !(m_caps.textureOps & 1)) return 0;
    // Lockable textures and render targets get their contents from the caller or from drawing, so
    // they need neither a source nor an upload.
    bool special = (t->flags & (GFX_TEX_LOCKABLE | GFX_TEX_RENDER_TARGET)) != 0;
    bool calledBack = false;
    // The callback is expected to set t->source, as GFX_LoadTextureFromDisk does. If it leaves it
    // null, the creation step is skipped and the method reports failure.
    if (t->source == nullptr && !special && m_beforeCreate != nullptr) {
        m_beforeCreate(t);
        calledBack = true;
    }
    if (t->source != nullptr || special) {
        // TexSetRawData makes the texture itself, because size, format and level count come from
        // the blob. UploadPixels needs the bucket and texture that MakeDeviceTexture leaves
        // behind, so it runs after a success only.
        if (t->flags & GFX_TEX_RAW_DATA) {
            TexSetRawData(t, t->source, t->sourceSize);
        } else if (MakeDeviceTexture(t, 0, 0) && !special) {
            UploadPixels(t);
        }
    }
    // Runs after a failed creation too, so whatever the before callback loaded can be freed. A
    // record that holds raw data does not get this call.
    if (calledBack && !(t->flags & GFX_TEX_RAW_DATA) && m_afterCreate != nullptr) m_afterCreate(t);
    // The flag says that the Direct3D object exists. A level that failed to upload is logged but
    // does not turn the answer into 0.
    if (t->flags & GFX_TEX_CREATED) return 1;
    KIV_DebugPrint("Failed to create texture %s\n", t->name != nullptr ? t->name : "");
    return 0;
}

// Takes a bucket, settles format, size and level count, and creates the texture without filling
// it. A requestedLevels of 0 asks for the default count, and another value can only shorten it. A
// nonzero rawD3DFormat replaces the record's wanted format. What was really chosen is written back
// into the record.
bool GFX_Device::MakeDeviceTexture(GFX_Texture* t, uint32_t requestedLevels, uint32_t rawD3DFormat) {
    if (m_d3d == nullptr) return false;
    if (m_freeBuckets == nullptr) {
        KIV_DebugPrint("Not enough texture buckets");
        return false;
    }
    // Moves the head of the free list to the head of the active list. The active list is linked
    // both ways so that ReleaseTexture can take out a bucket without a search.
    GFX_TextureBucket* b = m_freeBuckets;
    m_freeBuckets = b->next;
    b->prev = nullptr;
    b->next = m_activeBuckets;
    if (m_activeBuckets != nullptr) m_activeBuckets->prev = b;
    m_activeBuckets = b;
    // Record and bucket must point at each other, with both surfaces null, before the first
    // failure exit: ReleaseTexture finds the bucket through the record and releases what it holds.
    b->record = t;
    b->texture = nullptr;
    b->depth = nullptr;
    t->bucket = b;

    bool rt = (t->flags & GFX_TEX_RENDER_TARGET) != 0;
    bool lockable = (t->flags & GFX_TEX_LOCKABLE) != 0;
    uint32_t index;
    uint32_t d3dFormat;
    // Lockable textures skip the fallback, so callers of LockTexture can count on one pixel
    // layout.
    if (lockable) {
        index = GFX_PF_A8R8G8B8;
        d3dFormat = D3DFMT_A8R8G8B8;
    } else {
        uint32_t wanted =
            rawD3DFormat != 0 ? GFX_PixelFormatOfTable(D3D9_FORMAT(rawD3DFormat)) : t->deviceFormat;
        index = ChooseTextureFormat(wanted, rt);
        if (index == 15) {
            ReleaseTexture(t, false);
            return false;
        }
        if (rt) {
            if (t->flags & GFX_TEX_BACKBUFFER_FORMAT) {
                d3dFormat = m_pp.backBufferFormat;
            } else {
                // Indices 6 to 9 use the render-target format of row 5. When the row has none, the
                // back buffer's format is used.
                uint32_t i = index >= 6 && index <= 9 ? 5 : index;
                d3dFormat = m_texFormats[i][2] != 0 ? m_texFormats[i][2] : m_pp.backBufferFormat;
            }
        } else {
            // The main format is preferred; the uncompressed one serves when the device has
            // refused the first.
            d3dFormat = m_texFormats[index][0] != 0 ? m_texFormats[index][0] : m_texFormats[index][1];
        }
    }
    // The record now names the format in use instead of the one asked for. When the Direct3D
    // format has no index of its own, the chosen index stays.
    uint32_t recordIndex = GFX_PixelFormatFromD3D(D3D9_FORMAT(d3dFormat));
    t->deviceFormat = recordIndex != 15 ? recordIndex : index;
    b->format = t->deviceFormat;

    int w = 0, h = 0;
    GetTextureSize(t, &w, &h);
    // Sides that came out as 0 are taken from the current target, each on its own.
    if (w <= 0 || h <= 0) {
        int bw, bh;
        GetTextureSize(nullptr, &bw, &bh);
        if (w <= 0) w = bw;
        if (h <= 0) h = bh;
    }
    auto clamp = [](int v, uint32_t lo, uint32_t hi) {
        return v < int(lo) ? int(lo) : v > int(hi) ? int(hi) : v;
    };
    w = clamp(w, m_caps.minTextureWidth, m_caps.maxTextureWidth);
    h = clamp(h, m_caps.minTextureHeight, m_caps.maxTextureHeight);
    uint32_t levels = 1;
    // The chain ends where the shorter side reaches 1: 256 x 64 gives 6 + 1 = 7 levels, the last
    // one 4 x 1.
    if ((t->flags & GFX_TEX_MIPMAPPED) && (m_caps.raster & 0x10) && !(t->flags & GFX_TEX_PIXEL_SIZE))
        levels = uint32_t(Log2(uint32_t(w < h ? w : h))) + 1;
    // Stores the size after the defaults and limits above, in the unit the record uses, so that
    // GetTextureSize and ApplyLevelOfDetail work from the new values.
    if (t->flags & GFX_TEX_PIXEL_SIZE) {
        t->width = w;
        t->height = h;
        levels = 1;
    } else {
        t->width = Log2(uint32_t(w));
        t->height = Log2(uint32_t(h));
    }
    if (requestedLevels != 0 && requestedLevels < levels) levels = requestedLevels;

    D3D9_Texture* tex = nullptr;
    D3D9_RESULT r;
    uint32_t usage = rt ? uint32_t(D3DUSAGE_RENDERTARGET) : 0u;
    // Direct3D 9 requires render targets to be in the default pool. Other textures are managed,
    // which lets them be locked and lets the runtime restore their video memory copy.
    // CopyLevelToMemory tells the two kinds apart by this pool.
    D3D9_Pool pool = rt ? D3DPOOL_DEFAULT : D3DPOOL_MANAGED;
    if (t->flags & GFX_TEX_CUBE) {
        r = m_d3d->CreateCubeTexture(uint32_t(w), levels, usage, d3dFormat, pool, &tex);
        if (r != D3D_OK) GFX_DXError(r, "IDirect3DDevice9::CreateCubeTexture");
    } else {
        r = m_d3d->CreateTexture(uint32_t(w), uint32_t(h), levels, usage, d3dFormat, pool, &tex);
        if (r != D3D_OK) GFX_DXError(r, "IDirect3DDevice9::CreateTexture");
    }
    // The bucket holds no texture yet, so the release just returns it to the free list.
    if (r != D3D_OK) {
        ReleaseTexture(t, false);
        return false;
    }
    b->texture = tex;
    // Set once the texture is in its bucket; other methods go straight to t->bucket->texture when
    // they see this flag.
    t->flags |= GFX_TEX_CREATED;
    ApplyLevelOfDetail(t);
    return true;
}

// Brings the two kinds of source, a GFX_Image or bare pixels, to one description (address, pitch,
// size, format) and loads each level from it. The record must have a texture in its bucket and a
// source that is not null.
void GFX_Device::UploadPixels(GFX_Texture* t) {
    D3D9_Texture* tex = t->bucket->texture;
    const uint8_t* src;
    int srcPitch, srcW, srcH;
    uint32_t srcIndex;
    uint8_t* unmirrored = nullptr;  // a left-to-right copy of a mirrored image
    if (t->flags & GFX_TEX_IMAGE) {
        const auto* image = static_cast<const GFX_Image*>(t->source);
        srcW = image->m_width;
        srcH = image->m_height;
        srcIndex = image->m_format;
        const int bpp = GFX_BytesPerPixel(srcIndex);
        if (image->m_pixels == nullptr || srcW <= 0 || srcH <= 0 || srcIndex >= GFX_PF_NONE) {
            KIV_DebugPrint("Texture %s: image has no pixels or no format\n",
                           t->name != nullptr ? t->name : "");
            return;
        }
        if (image->m_pixelStep == bpp) {
            // Rows run left to right; a flipped image walks its rows upward in memory.
            src = image->PixelAt(0, 0);
            srcPitch = image->m_rowStep;
        } else if (bpp > 0) {
            // The surface loader reads rows left to right: copy the image pixel by
            // pixel in its own (x, y) order so the texture shows it as laid out.
            const size_t rowBytes = size_t(bpp) * size_t(srcW);
            unmirrored = static_cast<uint8_t*>(
                KIV_Memory::Global().Alloc(KIV_MEM_TXTR, rowBytes * size_t(srcH), 4, "new[]"));
            // The copy is packed without padding: a row of 4 pixels at 3 bytes takes 12 bytes.
            // PixelAt applies the image's own steps, so mirrored columns and flipped rows both
            // come out in reading order.
            for (int y = 0; y < srcH; ++y)
                for (int x = 0; x < srcW; ++x)
                    std::memcpy(unmirrored + size_t(y) * rowBytes + size_t(x) * size_t(bpp),
                                image->PixelAt(x, y), size_t(bpp));
            src = unmirrored;
            srcPitch = int(rowBytes);
        } else {
            // Blocks of 4 x 4 pixels cannot be turned around pixel by pixel.
            KIV_DebugPrint("Texture %s: a block-compressed image cannot be mirrored\n",
                           t->name != nullptr ? t->name : "");
            return;
        }
    } else {
        src = static_cast<const uint8_t*>(t->source);
        srcIndex = t->sourceFormat;
        GetTextureSize(t, &srcW, &srcH);
        const GFX_PixelFormatInfo& info = GFX_GetPixelFormatInfo(srcIndex);
        // Bare pixels are taken as packed rows of the record's size. For an upward source the
        // pitch is negated, so t->source has to be the address of the row shown first, with later
        // rows at lower addresses.
        srcPitch = int(D3D9_FormatPitch(info.d3dFormat, srcW));
        if (t->flags & GFX_TEX_SOURCE_UPWARD) srcPitch = -srcPitch;
    }
    D3D9_FORMAT srcFormat = GFX_GetPixelFormatInfo(srcIndex).d3dFormat;
    if ((t->flags & GFX_TEX_MIPMAPPED) && (m_caps.raster & 0x10)) {
        int lw, lh;
        GetLevelSizes(t, &lw, &lh);  // keeps the record's level skip up to date
    }
    // Every level the texture was made with is filled, the smallest one too.
    const uint32_t levels = tex->GetLevelCount();
    for (uint32_t level = 0; level < levels; ++level) {
        D3D9_SurfaceDesc desc;
        if (tex->GetLevelDesc(level, &desc) != D3D_OK) {
            KIV_DebugPrint("error: texsurface->GetDisc\n");
            break;
        }
        D3D9_LockedRect locked;
        D3D9_RESULT r = tex->LockRect(level, &locked, D3DLOCK_DISCARD);
        if (r != D3D_OK) {
            GFX_DXError(r, "D3DXLoadSurfaceFromMemory");
            // Leaves the loop rather than the method, so the copy made for a mirrored image is
            // still freed below.
            break;
        }
        // Every level is resampled from the whole source.
        bool ok = D3DX_LoadSurface(D3D9_FORMAT(desc.format), locked.bits, locked.pitch, int(desc.width),
                                   int(desc.height), srcFormat, src, srcPitch, srcW, srcH);
        tex->UnlockRect(level);
        // A failed conversion is logged and the next level is tried, since the level was unlocked
        // in either case.
        if (!ok) GFX_DXError(E_FAIL, "D3DXLoadSurfaceFromMemory");
    }
    if (unmirrored != nullptr) KIV_Memory::Global().Free(unmirrored);
}

// Releases the Direct3D objects and moves the bucket from the active list to the free list. The
// record keeps its source, size and formats, so CreateTexture can use it again. A record without a
// bucket is ignored, which makes a second call harmless.
void GFX_Device::ReleaseTexture(GFX_Texture* t, bool evict) {
    if (t == nullptr || t->bucket == nullptr) return;
    GFX_TextureBucket* b = t->bucket;
    // Only a texture the cache still names needs the cache forgotten; the
    // layer keeps its own reference to what is bound, so others go quietly.
    bool bound = m_applied.shader.tex1 == t || m_applied.shader.tex2 == t || m_applied.shader.tex3 == t ||
                 m_applied.shader.tex4 == t;
    // The stages are checked as well as the applied shader, because either may still name the
    // texture. Left in place, a stale pointer could match a later texture at the same record and
    // suppress a needed bind.
    for (const Stage& stage : m_stages) bound = bound || stage.texture == t;
    if (bound) ResetStateCache();
    if (evict) EvictManagedResources();
    if (b->depth != nullptr) b->depth->Release();
    if (b->texture != nullptr) b->texture->Release();
    b->depth = nullptr;
    b->texture = nullptr;
    t->flags &= uint16_t(~GFX_TEX_CREATED);
    // Unlinks from the active list. The head has no predecessor, so m_activeBuckets is moved on
    // separately.
    if (b->prev != nullptr) b->prev->next = b->next;
    if (b->next != nullptr) b->next->prev = b->prev;
    if (m_activeBuckets == b) m_activeBuckets = b->next;
    b->record = nullptr;
    b->prev = nullptr;
    // The free list uses next alone, which is why prev was cleared.
    b->next = m_freeBuckets;
    m_freeBuckets = b;
    t->bucket = nullptr;
}

// With keepRecords, the Direct3D objects go but buckets and records stay linked; the cleared flag
// makes a later CreateTexture remake each one, and its opening ReleaseTexture hands the old bucket
// back. Without it, the buckets return to the free list.
void GFX_Device::ReleaseAllTextures(bool keepRecords) {
    // The render target may hold one of them.
    for (D3D9_Surface** s : {&m_currentTarget, &m_currentDepth}) {
        // These are references of the device's own, taken in SetRenderTarget. Once both are null,
        // the next SetRenderTarget cannot take its shortcut for an unchanged target.
        if (*s != nullptr) (*s)->Release();
        *s = nullptr;
    }
    for (GFX_TextureBucket* b = m_activeBuckets; b != nullptr;) {
        // Saved first, as ReleaseTexture relinks the bucket.
        GFX_TextureBucket* next = b->next;
        if (keepRecords) {
            if (b->depth != nullptr) b->depth->Release();
            if (b->texture != nullptr) b->texture->Release();
            b->depth = nullptr;
            b->texture = nullptr;
            if (b->record != nullptr) b->record->flags &= uint16_t(~GFX_TEX_CREATED);
        } else if (b->record != nullptr) {
            ReleaseTexture(b->record, false);
        }
        b = next;
    }
}

// ---------------------------------------------------------------------------------------
// Render targets and copies

bool GFX_Device::SetRenderTarget(GFX_Texture* t, int level, int face, bool useDepth) {
    // Finds the colour and depth surfaces, sets them, and keeps a reference to each. Both branches
    // below end with target and depth owning one reference, so an exit after them must either
    // release these or store them in m_currentTarget and m_currentDepth.
    if (m_d3d == nullptr) return false;
    D3D9_Surface* target = nullptr;
    D3D9_Surface* depth = nullptr;
    if (t == nullptr || (t->flags & GFX_TEX_IS_BACKBUFFER)) {
        FetchSurfaces();
        target = m_backBuffer;
        if (target != nullptr) target->AddRef();
        // A null texture always brings the device's depth surface; a record that stands for the
        // back buffer brings it when useDepth asks for it.
        depth = (t == nullptr || useDepth) ? m_depthSurface : nullptr;
        if (depth != nullptr) depth->AddRef();
    } else {
        if (!(t->flags & GFX_TEX_CREATED) && !CreateTexture(t)) return false;
        if (face == 6) face = 1;
        if (face < 0 || face > 5) return false;
        D3D9_Texture* tex = t->bucket->texture;
        if (level < 0 || uint32_t(level) >= tex->GetLevelCount()) return false;
        if (tex->GetSurfaceLevel(uint32_t(level), &target, tex->IsCube() ? uint32_t(face) : 0u) != D3D_OK)
            return false;
        if (useDepth) {
            // Made on the first use with depth and kept in the bucket until the texture is
            // released. If the creation fails the pointer stays null and the target is set without
            // depth.
            if (t->bucket->depth == nullptr) {
                D3D9_SurfaceDesc desc;
                target->GetDesc(&desc);
                m_d3d->CreateDepthStencilSurface(
                    desc.width, desc.height,
                    m_pp.autoDepthStencilFormat != 0 ? m_pp.autoDepthStencilFormat : uint32_t(D3DFMT_D24S8),
                    &t->bucket->depth);
            }
            depth = t->bucket->depth;
            if (depth != nullptr) depth->AddRef();
        }
    }
    if (target == nullptr) {
        if (depth != nullptr) depth->Release();
        return false;
    }
    // Nothing changes on the device, so the pending batches need not be drawn; the references just
    // taken are given back.
    if (target == m_currentTarget && depth == m_currentDepth) {
        target->Release();
        if (depth != nullptr) depth->Release();
        if (t != nullptr) t->flags |= GFX_TEX_RENDERED;
        return true;
    }
    // Pending batches were meant for the old target and have to be drawn before it changes.
    FlushPrimBuffers();
    m_d3d->SetDepthStencilSurface(depth);
    D3D9_RESULT r = m_d3d->SetRenderTarget(target);
    if (r != D3D_OK) {
        GFX_DXError(r, "IDirect3DDevice9::SetRenderTarget");
        target->Release();
        if (depth != nullptr) depth->Release();
        return false;
    }
    // The old references go only after the new target is set. A surface that is in both pairs
    // survives, because the new reference to it is already held.
    if (m_currentTarget != nullptr) m_currentTarget->Release();
    if (m_currentDepth != nullptr) m_currentDepth->Release();
    m_currentTarget = target;
    m_currentDepth = depth;
    D3D9_SurfaceDesc desc;
    target->GetDesc(&desc);
    // From here on GetTextureSize with a null texture answers this target's size: after switching
    // to a 256 x 256 level it gives 256 and 256.
    m_bbWidth = desc.width;
    m_bbHeight = desc.height;
    m_bbBits = GFX_FormatBits(desc.format);
    if (t != nullptr) t->flags |= GFX_TEX_RENDERED;
    return true;
}

// Answers level 0 of a texture, or the back buffer for null, with a reference that the caller must
// release. A texture not yet made is created first, and a cube face outside 0 to 5 becomes face 0.
D3D9_Surface* GFX_Device::SourceSurface(GFX_Texture* t, int face) {
    D3D9_Surface* s = nullptr;
    if (t == nullptr) {
        m_d3d->GetBackBuffer(&s);
        return s;
    }
    if (!(t->flags & GFX_TEX_CREATED) && !CreateTexture(t)) return nullptr;
    D3D9_Texture* tex = t->bucket->texture;
    tex->GetSurfaceLevel(0, &s, tex->IsCube() ? uint32_t(face < 0 || face > 5 ? 0 : face) : 0u);
    return s;
}

// Copies level 0 to level 0, scaling when the sizes differ. Two render targets are copied by the
// device; a destination that is not a render target is filled through system memory. A render
// target cannot be filled from a plain texture: that case is logged and answers false.
bool GFX_Device::CopyTexture(GFX_Texture* source, GFX_Texture* dest, int sourceFace, int destFace) {
    if (m_d3d == nullptr || dest == nullptr) return false;
    D3D9_Surface* src = SourceSurface(source, sourceFace);
    if (src == nullptr) return false;
    D3D9_Surface* dst = SourceSurface(dest, destFace);
    if (dst == nullptr) {
        src->Release();
        return false;
    }
    // Batches still pending would otherwise be missing from the copied picture.
    FlushPrimBuffers();
    D3D9_SurfaceDesc sd, dd;
    src->GetDesc(&sd);
    dst->GetDesc(&dd);
    bool ok = false;
    if ((dd.usage & D3DUSAGE_RENDERTARGET) && (sd.usage & D3DUSAGE_RENDERTARGET)) {
        ok = m_d3d->StretchRect(src, nullptr, dst, nullptr, true) == D3D_OK;
    } else if (!(dd.usage & D3DUSAGE_RENDERTARGET)) {
        // Through memory: the source as A8R8G8B8, converted into the destination.
        D3D9_Surface* mem = nullptr;
        // The memory surface has the source's size because GetRenderTargetData does not scale; the
        // conversion below does. The chain stops at the first failure, so mem is locked only when
        // it holds the picture.
        if (m_d3d->CreateOffscreenPlainSurface(sd.width, sd.height, D3DFMT_A8R8G8B8, D3DPOOL_SYSTEMMEM,
                                               &mem) == D3D_OK &&
            m_d3d->GetRenderTargetData(src, mem) == D3D_OK) {
            D3D9_LockedRect from, to;
            mem->LockRect(&from, D3DLOCK_READONLY);
            if (dst->LockRect(&to, D3DLOCK_DISCARD) == D3D_OK) {
                ok =
                    D3DX_LoadSurface(D3D9_FORMAT(dd.format), to.bits, to.pitch, int(dd.width), int(dd.height),
                                     D3DFMT_A8R8G8B8, from.bits, from.pitch, int(sd.width), int(sd.height));
                dst->UnlockRect();
            }
            mem->UnlockRect();
        }
        // Outside the test above, since the surface may exist although the read-back failed.
        if (mem != nullptr) mem->Release();
    }
    if (!ok) GFX_DXError(E_FAIL, "D3DXLoadSurfaceFromSurface");
    src->Release();
    dst->Release();
    return ok;
}

void GFX_Device::DescribeBackBuffer(GFX_Texture* t, const char* name, uint16_t flags) {
    FetchSurfaces();
    // GFX_TEX_CREATED and the bucket pointer describe what the record already owns, so they
    // outlive the new description. Losing the flag would make a live texture look unmade.
    uint16_t keep = t->flags & GFX_TEX_CREATED;
    t->name = name;
    t->source = nullptr;
    t->width = int32_t(m_backBufferDesc.width);
    t->height = int32_t(m_backBufferDesc.height);
    uint32_t index = GFX_PixelFormatFromD3D(D3D9_FORMAT(m_backBufferDesc.format));
    t->sourceFormat = t->deviceFormat = index != 15 ? index : 0;
    t->tag = 127;
    t->levelSkip = 0;
    t->flags = uint16_t(flags | keep);
}

GFX_Texture* GFX_Device::GetBackBufferAsTexture() {
    if (m_d3d == nullptr) return nullptr;
    // The null name marks the first call. Later calls reuse the record and its texture and just
    // copy again. The record belongs to the device, so the next call replaces the picture a caller
    // holds.
    if (m_backBufferTexture.name == nullptr)
        DescribeBackBuffer(&m_backBufferTexture, "GetBackBufferAsTexture", 0x6081);
    return CopyTexture(nullptr, &m_backBufferTexture, 0, 0) ? &m_backBufferTexture : nullptr;
}

// Fills the caller's record with a copy that later frames do not overwrite. A flag of 0 just
// releases and clears the record and answers null. The record must be zeroed or valid on entry,
// because its bucket pointer is read.
GFX_Texture* GFX_Device::GetPersistantTexture(GFX_Texture* out, int flag) {
    if (out == nullptr) return nullptr;
    // Must come before the memset, which would wipe the bucket pointer and leave the bucket on the
    // active list for good.
    ReleaseTexture(out, false);
    std::memset(out, 0, sizeof(*out));
    if (flag == 0 || m_d3d == nullptr) return nullptr;
    DescribeBackBuffer(out, "GetPersistantTexture", 0x2081);
    out->sourceFormat = out->deviceFormat = 0;
    if (!CreateTexture(out) || !CopyTexture(nullptr, out, 0, 0)) {
        ReleaseTexture(out, false);
        return nullptr;
    }
    return out;
}

// ---------------------------------------------------------------------------------------
// Locking

namespace {
// Makes the texture if needed and locks level 0. On a 0 answer bits and pitch are not written;
// after a 1 the caller must call UnlockTexture. Cube textures are refused, as no face can be named
// here.
int LockLevel0(GFX_Device* device, GFX_Texture* t, void** bits, int* pitch, uint32_t flags) {
    if (t == nullptr || !(t->flags & GFX_TEX_LOCKABLE) || (t->flags & GFX_TEX_CUBE)) return 0;
    if (!(t->flags & GFX_TEX_CREATED) && !device->CreateTexture(t)) return 0;
    D3D9_LockedRect locked;
    if (t->bucket->texture->LockRect(0, &locked, flags) != D3D_OK) return 0;
    *bits = locked.bits;
    *pitch = locked.pitch;
    return 1;
}
}  // namespace

int GFX_Device::LockTexture(GFX_Texture* t, void** bits, int* pitch) {
    return LockLevel0(this, t, bits, pitch, 0);
}

int GFX_Device::LockTextureReadOnly(GFX_Texture* t, void** bits, int* pitch) {
    return LockLevel0(this, t, bits, pitch, D3DLOCK_READONLY);
}

void GFX_Device::UnlockTexture(GFX_Texture* t) {
    // Repeats the conditions of LockLevel0, but never creates: a texture that does not exist
    // cannot be locked.
    if (t == nullptr || !(t->flags & GFX_TEX_LOCKABLE) || (t->flags & GFX_TEX_CUBE) ||
        !(t->flags & GFX_TEX_CREATED))
        return;
    t->bucket->texture->UnlockRect(0);
}

// ---------------------------------------------------------------------------------------
// Raw-data blobs

namespace {

const char* NameOf(const GFX_Texture* t) {
    // Passing null for %s is undefined, so a missing name prints as empty text.
    return t->name != nullptr ? t->name : "";
}

// Copies one level of a texture into a system-memory surface of the level's
// size and format. Managed levels are read through a read-only lock; render
// targets through the device's read-back, converted from A8R8G8B8.
bool CopyLevelToMemory(D3D9_Device* d3d, D3D9_Texture* tex, uint32_t level, D3D9_Surface* mem) {
    D3D9_SurfaceDesc desc;
    if (tex->GetLevelDesc(level, &desc) != D3D_OK) return false;
    D3D9_LockedRect to;
    // Locked before the two ways part, so the single unlock at the end serves both, including
    // their failures.
    if (mem->LockRect(&to, 0) != D3D_OK) return false;
    bool ok = false;
    if (desc.pool != D3DPOOL_DEFAULT) {
        D3D9_LockedRect from;
        if (tex->LockRect(level, &from, D3DLOCK_READONLY) == D3D_OK) {
            // Format and size are the same on both sides; the call is needed because the two
            // pitches may differ.
            ok = D3DX_LoadSurface(D3D9_FORMAT(desc.format), to.bits, to.pitch, int(desc.width),
                                  int(desc.height), D3D9_FORMAT(desc.format), from.bits, from.pitch,
                                  int(desc.width), int(desc.height));
            tex->UnlockRect(level);
        }
    } else {
        D3D9_Surface* level0 = nullptr;
        D3D9_Surface* argb = nullptr;
        // The steps run in order and stop at the first failure. The pointers start as null, so the
        // releases below can tell how far it got.
        if (tex->GetSurfaceLevel(level, &level0) == D3D_OK &&
            d3d->CreateOffscreenPlainSurface(desc.width, desc.height, D3DFMT_A8R8G8B8, D3DPOOL_SYSTEMMEM,
                                             &argb) == D3D_OK &&
            d3d->GetRenderTargetData(level0, argb) == D3D_OK) {
            D3D9_LockedRect from;
            argb->LockRect(&from, D3DLOCK_READONLY);
            ok = D3DX_LoadSurface(D3D9_FORMAT(desc.format), to.bits, to.pitch, int(desc.width),
                                  int(desc.height), D3DFMT_A8R8G8B8, from.bits, from.pitch, int(desc.width),
                                  int(desc.height));
            argb->UnlockRect();
        }
        if (argb != nullptr) argb->Release();
        if (level0 != nullptr) level0->Release();
    }
    mem->UnlockRect();
    return ok;
}

}  // namespace

// Saves all levels of a texture into a new blob, going through one temporary surface per level. On
// success the caller owns the blob, which comes from KIV_Memory. On failure both outputs are null
// and 0, as they are cleared before the first test.
bool GFX_Device::TexGetRawData(GFX_Texture* t, void** blob, size_t* size) {
    if (blob != nullptr) *blob = nullptr;
    if (size != nullptr) *size = 0;
    if (t == nullptr || blob == nullptr || size == nullptr || m_d3d == nullptr) return false;
    if (t->flags & GFX_TEX_CUBE) return false;
    if (!(t->flags & GFX_TEX_CREATED) && !CreateTexture(t)) return false;
    D3D9_Texture* tex = t->bucket->texture;
    D3D9_SurfaceDesc top;
    if (tex->GetLevelDesc(0, &top) != D3D_OK) return false;
    const GFX_RawTextureDesc desc{int(top.width), int(top.height), tex->GetLevelCount(),
                                  D3D9_FORMAT(top.format)};
    // Every level's size first: block-compressed levels take whole 4 x 4 blocks.
    const size_t content = GFX_RawBlobSize(desc);
    if (content == 0) {
        KIV_DebugPrint("TexGetRawData: texture %s cannot be stored as raw data\n", NameOf(t));
        return false;
    }
    auto* out = static_cast<uint8_t*>(
        KIV_Memory::Global().Alloc(KIV_MEM_TXTR, content + GFX_RAW_BLOB_SLACK, 4, "TexGetRawData"));
    // Gives the slack bytes after the content a fixed value, since they are handed out with the
    // blob.
    std::memset(out, 0, content + GFX_RAW_BLOB_SLACK);
    GFX_WriteRawBlobStart(out, desc.levelCount);
    size_t used = GFX_RAW_BLOB_HEADER_SIZE;
    bool ok = true;
    for (uint32_t level = 0; level < desc.levelCount && ok; ++level) {
        D3D9_SurfaceDesc ld;
        tex->GetLevelDesc(level, &ld);
        D3D9_Surface* mem = nullptr;
        D3D9_RESULT r =
            m_d3d->CreateOffscreenPlainSurface(ld.width, ld.height, ld.format, D3DPOOL_SYSTEMMEM, &mem);
        if (r != D3D_OK) {
            GFX_DXError(r, "IDirect3DDevice9::CreateOffscreenPlainSurface");
            ok = false;
            break;
        }
        if (!CopyLevelToMemory(m_d3d, tex, level, mem)) {
            GFX_DXError(E_FAIL, "D3DXLoadSurfaceFromSurface");
            ok = false;
        } else {
            D3D9_LockedRect locked;
            mem->LockRect(&locked, D3DLOCK_READONLY);
            // Each level is written only when it fits what is left of the blob.
            ok = GFX_WriteRawLevel(out, content, &used, D3D9_FORMAT(ld.format), int(ld.width), int(ld.height),
                                   locked.bits, locked.pitch);
            mem->UnlockRect();
        }
        mem->Release();
    }
    // The level sizes came from the texture's descriptions and the content size from halving the
    // top level, so they must agree to the byte. For 8 x 8 at four bytes a pixel with 4 levels
    // this is 4 + 4 x 16 + 340 = 408, and the size reported with slack is 416.
    if (!ok || used != content) {
        KIV_Memory::Global().Free(out);
        return false;
    }
    *blob = out;
    *size = content + GFX_RAW_BLOB_SLACK;
    return true;
}

// Loads a blob into a texture. One that is not made yet takes its size, format and level count
// from the blob; an existing one keeps its own, and the blob is converted and resampled to fit.
bool GFX_Device::TexSetRawData(GFX_Texture* t, const void* blob, size_t size) {
    if (t == nullptr) return false;
    // The whole blob is checked before anything changes: a refused blob leaves the texture as it was.
    GFX_RawBlobInfo info;
    if (!GFX_ParseRawBlob(blob, size, &info)) {
        KIV_DebugPrint("TexSetRawData: raw data of texture %s refused\n", NameOf(t));
        return false;
    }
    if (!(t->flags & GFX_TEX_CREATED)) {
        const GFX_RawTextureDesc made = GFX_RawBlobTexture(info);
        if (t->flags & GFX_TEX_PIXEL_SIZE) {
            t->width = made.width;
            t->height = made.height;
        } else {
            t->width = Log2(uint32_t(made.width));
            t->height = Log2(uint32_t(made.height));
        }
        if (!MakeDeviceTexture(t, made.levelCount, uint32_t(made.format))) return false;
    }
    if (t->bucket == nullptr || t->bucket->texture == nullptr) return false;
    D3D9_Texture* tex = t->bucket->texture;
    D3D9_SurfaceDesc top;
    if (tex->GetLevelDesc(0, &top) != D3D_OK) return false;
    constexpr uint32_t kMaxLevels = 32;
    GFX_RawTextureDesc texture{int(top.width), int(top.height), tex->GetLevelCount(),
                               D3D9_FORMAT(top.format)};
    // Keeps the count within the sourceLevels array, which GFX_MatchRawLevels fills by the
    // texture's count rather than the blob's.
    if (texture.levelCount > kMaxLevels) texture.levelCount = kMaxLevels;
    uint32_t sourceLevels[kMaxLevels];
    GFX_MatchRawLevels(info, texture, sourceLevels);
    bool ok = true;
    for (uint32_t level = 0; level < texture.levelCount; ++level) {
        // The data pointer leads into the caller's blob, which must stay alive until the loop
        // ends.
        const GFX_RawLevel& from = info.levels[sourceLevels[level]];
        D3D9_SurfaceDesc desc;
        tex->GetLevelDesc(level, &desc);
        D3D9_LockedRect locked;
        D3D9_RESULT r = tex->LockRect(level, &locked, D3DLOCK_DISCARD);
        if (r != D3D_OK) {
            GFX_DXError(r, "D3DXLoadSurfaceFromMemory");
            ok = false;
            // A failed lock ends the load, while a failed conversion below is noted and the
            // remaining levels are still filled.
            break;
        }
        const bool loaded = D3DX_LoadSurface(D3D9_FORMAT(desc.format), locked.bits, locked.pitch,
                                             int(desc.width), int(desc.height), from.format, from.data,
                                             int(from.bytesPerRow), int(from.width), int(from.height));
        tex->UnlockRect(level);
        if (!loaded) {
            GFX_DXError(E_FAIL, "D3DXLoadSurfaceFromMemory");
            ok = false;
        }
    }
    return ok;
}

// ---------------------------------------------------------------------------------------
// Disk loading (the default texture-load callbacks)

void GFX_LoadTextureFromDisk(GFX_Texture* t) {
    // Serves as the before callback: reads a TGA file into a new image and makes it the record's
    // source, together with its size and format. Records without GFX_TEX_FROM_DISK are left alone.
    if (t == nullptr || !(t->flags & GFX_TEX_FROM_DISK)) return;
    auto* image = new GFX_Image{};
    const char* fileName = GFX_TextureFileName(t->name);
    // The mapped file name is tried first, then the record's own name. The pointer comparison
    // avoids reading the same file twice when the mapping returned the name unchanged.
    if (!GFX_LoadTGAFile(fileName, image) && (fileName == t->name || !GFX_LoadTGAFile(t->name, image))) {
        delete image;
        // Cleared so that the next creation does not read the disk again.
        KIV_DebugPrint("Failed to load texture \"%s\" from disk \n", NameOf(t));
        t->flags &= uint16_t(~GFX_TEX_FROM_DISK);
        return;
    }
    // The record now owns the image until GFX_FreeTextureDiskCopy deletes it.
    t->source = image;
    t->sourceFormat = t->deviceFormat = image->m_format;
    if (t->flags & GFX_TEX_PIXEL_SIZE) {
        t->width = image->m_width;
        t->height = image->m_height;
    } else {
        t->width = Log2(uint32_t(image->m_width));
        t->height = Log2(uint32_t(image->m_height));
    }
    // Tells UploadPixels to read the source as a GFX_Image. Without the flag it would take the
    // object's own bytes for pixels.
    t->flags |= GFX_TEX_IMAGE;
    KIV_DebugPrint("Loaded texture \"%s\" from disk\n", NameOf(t));
}

// The counterpart, for the after callback: the pixels are in the Direct3D texture by then, or the
// creation failed, and the copy in memory can go.
void GFX_FreeTextureDiskCopy(GFX_Texture* t) {
    if (t == nullptr || !(t->flags & GFX_TEX_FROM_DISK)) return;
    // Both tests guard the cast: only a source marked as an image may be deleted as one.
    if ((t->flags & GFX_TEX_IMAGE) && t->source != nullptr) {
        auto* image = static_cast<GFX_Image*>(const_cast<void*>(t->source));
        GFX_FreeImagePixels(image);
        delete image;
    }
    // With no source left, the next CreateTexture calls the before callback again and the file is
    // read anew.
    t->source = nullptr;
    t->flags &= uint16_t(~GFX_TEX_IMAGE);
    t->sourceFormat = t->deviceFormat = GFX_PF_NONE;
}
