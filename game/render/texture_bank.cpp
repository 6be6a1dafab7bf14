// The level's texture bank and font chunks.
//
// Texture chunk 0x0B00B1E5 (little-endian, payload of S bytes):
//
//   0       u32   H      bytes of the stored hash table image
//   4       H     image  texture name -> bank index (KIV_HashTable image, 4-byte payloads)
//   4 + H   u32   N      number of textures
//   8 + H   S - H - 8    N texture records back to back
//
// Texture record (the next one starts at the record's size):
//
//   0   char[32]  name, zero-terminated within the 32 bytes, compared ignoring case
//   32  u32       byte size of the whole record (at least 40)
//   36  u32       offset of the pixel data, counted from byte 40
//   40  ...       further header bytes, then the pixel data: a raw texture blob
//                 (gfx_texblob.h) that runs to the record's end
//
// Font chunk 0x0ADDBEEF: char[32] page texture name, then S - 32 bytes of
// glyph data (a ".abc" glyph file) handed to the device's font loader. A page
// the bank lacks (or a font the device cannot use) leaves the default font;
// glyph data that is no glyph file makes a font that draws nothing. Either is
// told to the level loader as a refusal.
//
// Every size, count, offset and index is checked against the payload before
// it is used; a chunk that does not check out is refused whole (reported,
// and the level loader's error callback hears of it) and leaves the bank as
// it was. A level carries one texture chunk: a second one is skipped and
// reported, the first bank is kept and the load goes on.
#include <strings.h>

#include <cstdio>
#include <cstring>

#include "engine/containers/kiv_list.h"
#include "engine/containers/kiv_rbtree.h"
#include "engine/core/kiv_bytes.h"
#include "engine/core/kiv_debug.h"
#include "engine/core/kiv_memory.h"
#include "engine/filesys/big_chunk_source.h"
#include "engine/filesys/fs_file.h"
#include "game/level/level_manager.h"
#include "game/render/render_system.h"

namespace {

constexpr uint32_t kNameBytes = 32;
constexpr uint32_t kRecordHeader = 40;
constexpr uint16_t kBankTextureFlags = GFX_TEX_MIPMAPPED | GFX_TEX_RAW_DATA;
// Effect texture banks ("n_fx_bank_1", "n_fx_bank_2") are always drawn at full detail.
constexpr char kEffectBankPrefix[] = "n_fx_bank_";
constexpr uint32_t kNoFormat = 15;

void* Alloc(size_t size, int log2Align, const char* tag) {
    return KIV_Memory::Global().Alloc(KIV_MEM_TXTR, size == 0 ? 1 : size, log2Align, tag);
}

void Free(void* block) {
    if (block != nullptr) KIV_Memory::Global().Free(block);
}

// A refused chunk is said on the debug output and, when it came from the
// level's chunk stream, to the loader (which tells the player once).
bool Refuse(BIG_Loader* loader, const char* reader, const char* reason) {
    KIV_DebugPrint("RenderSystem::%s: chunk refused: %s\n", reader, reason);
    BIG_RefuseChunk(loader, reason);
    return false;
}

// A refused chunk the level cannot do without: the load ends with the reason
// (through the loader, else the error callback given).
bool Fail(BIG_Loader* loader, void (*error)(int), const char* reader, const char* reason) {
    KIV_DebugPrint("RenderSystem::%s: chunk refused: %s\n", reader, reason);
    if (loader != nullptr)
        BIG_FailChunk(loader, reason);
    else if (error != nullptr)
        error(-1);
    return false;
}

// The hash table's compare rule: the entry's index names a record whose
// name equals the looked-up one, ignoring case. Indices were checked at load.
int CompareTextureName(void* user, const char* name, const void* payload) {
    const auto* textures = static_cast<const GFX_Texture*>(user);
    const uint32_t index = KIV_GetU32(static_cast<const uint8_t*>(payload));
    return strcasecmp(name, textures[index].name) == 0 ? 1 : 0;
}

}  // namespace

// --- Texture chunk ----------------------------------------------------------------------------

// A chunk payload from the loader's stream, or from memory without one, read
// by the reader; a chunk without a renderer to take it is skipped.
bool RenderSystem::ReadPayload(BIG_Loader* loader, const void* data, uint32_t size, void* renderer,
                               PayloadReader reader) {
    BIG_ChunkSource source{loader, static_cast<const uint8_t*>(data), size, 0};
    if (renderer == nullptr) {
        source.SkipRest();
        return false;
    }
    return (static_cast<RenderSystem*>(renderer)->*reader)(
        source, loader != nullptr ? loader->m_errorCallback : nullptr);
}

void RenderSystem::ReadTextureChunk(BIG_Loader* loader, uint32_t size, void* renderer) {
    ReadPayload(loader, nullptr, size, renderer, &RenderSystem::ReadTextureSource);
}

void RenderSystem::LoadTextures(BIG_Loader* loader, uint32_t size) {
    ReadPayload(loader, nullptr, size, this, &RenderSystem::ReadTextureSource);
}

bool RenderSystem::LoadTexturesFromMemory(const void* payload, uint32_t size) {
    return ReadPayload(nullptr, payload, size, this, &RenderSystem::ReadTextureSource);
}

bool RenderSystem::ReadTextureSource(BIG_ChunkSource& source, void (*error)(int)) {
    const char* reason = nullptr;
    uint8_t* image = nullptr;
    GFX_Texture* textures = nullptr;
    uint8_t* block = nullptr;
    uint32_t count = 0;
    KIV_HashTable table{};
    // A level carries one texture bank: a second chunk is skipped and
    // reported, and the level goes on loading with the first.
    if (m_bankLoaded) {
        source.SkipRest();
        Refuse(source.loader, "LoadTextures", "the level has a texture bank already; the first is kept");
        return false;
    }
    do {
        uint8_t word[4];
        if (!source.Read(word, 4)) {
            reason = "the payload ends before the hash image's size";
            break;
        }
        const uint32_t hashSize = KIV_GetU32(word);
        if (hashSize > source.Remaining() || source.Remaining() - hashSize < 4) {
            reason = "the hash image does not fit the payload";
            break;
        }
        image = static_cast<uint8_t*>(Alloc(hashSize, 2, "texture hashtable entries"));
        if (!source.Read(image, hashSize) || !source.Read(word, 4)) {
            reason = "the hash image cannot be read";
            break;
        }
        count = KIV_GetU32(word);
        const uint32_t rest = source.Remaining();
        if (count > rest / kRecordHeader) {
            reason = "the texture count does not fit the payload";
            break;
        }
        block = static_cast<uint8_t*>(Alloc(rest, 7, "RenderSystem::LoadTextures"));
        if (!source.Read(block, rest)) {
            reason = "the texture records cannot be read";
            break;
        }
        textures = static_cast<GFX_Texture*>(Alloc(sizeof(GFX_Texture) * count, 3, "texture list"));
        std::memset(textures, 0, sizeof(GFX_Texture) * count);
        uint32_t at = 0;
        for (uint32_t i = 0; i < count && reason == nullptr; ++i) {
            uint8_t* header = block + at;
            if (rest - at < kRecordHeader) {
                reason = "a texture record starts too close to the payload's end";
            } else if (std::memchr(header, 0, kNameBytes) == nullptr) {
                reason = "a texture name is not terminated within its 32 bytes";
            } else {
                const uint32_t recordSize = KIV_GetU32(header + kNameBytes);
                const uint32_t dataOffset = KIV_GetU32(header + kNameBytes + 4);
                if (recordSize < kRecordHeader || recordSize > rest - at) {
                    reason = "a texture record's size does not fit the payload";
                } else if (dataOffset > recordSize - kRecordHeader) {
                    reason = "a texture's pixel data starts beyond its record";
                } else {
                    GFX_Texture& t = textures[i];
                    t.name = reinterpret_cast<const char*>(header);
                    t.source = header + kRecordHeader + dataOffset;
                    t.sourceSize = recordSize - kRecordHeader - dataOffset;
                    t.sourceFormat = kNoFormat;
                    t.deviceFormat = kNoFormat;
                    t.flags = kBankTextureFlags;
                    if (strncasecmp(t.name, kEffectBankPrefix, sizeof(kEffectBankPrefix) - 1) == 0)
                        t.flags |= GFX_TEX_FULL_DETAIL;
                    at += recordSize;
                }
            }
        }
        if (reason != nullptr) break;
        const size_t used = KIV_HashTable::Attach(image, hashSize, &table);
        if (used == 0 || !KIV_HashTable::CheckIndices(table, used, count)) {
            reason = "the texture name table is malformed or names a texture beyond the bank";
            break;
        }
    } while (false);

    if (reason != nullptr) {
        Free(textures);
        Free(block);
        Free(image);
        source.SkipRest();
        return Fail(source.loader, error, "LoadTextures", reason);
    }

    table.m_compare = &CompareTextureName;
    table.m_userData = textures;
    m_textureTable = table;
    m_textureHashImage = image;
    m_textures = textures;
    m_textureBlock = block;
    m_textureCount = count;
    m_texturePointers =
        static_cast<GFX_Texture**>(Alloc(sizeof(GFX_Texture*) * count, 3, "texture pointers"));
    for (uint32_t i = 0; i < count; ++i) m_texturePointers[i] = &textures[i];
    m_bankLoaded = true;
    CreateRenderLists(count);
    if (GFX_Device* device = Device())
        for (uint32_t i = 0; i < count; ++i) device->CreateTexture(&textures[i]);
    return true;
}

// --- Look-ups ---------------------------------------------------------------------------------

GFX_Texture* RenderSystem::FindTexture(const char* name) const {
    if (name == nullptr || m_textureCount == 0) return nullptr;
    const int32_t index = KIV_HashTable::FindIndex(name, &m_textureTable);
    return index >= 0 && uint32_t(index) < m_textureCount ? m_texturePointers[index] : nullptr;
}

void RenderSystem::ReplaceTexture(const char* name, GFX_Texture* texture) {
    if (name == nullptr || m_textureCount == 0) return;
    const int32_t index = KIV_HashTable::FindIndex(name, &m_textureTable);
    if (index < 0 || uint32_t(index) >= m_textureCount) return;
    m_texturePointers[index] = texture != nullptr ? texture : &m_textures[index];
}

int32_t RenderSystem::GetTextureIndex(const GFX_Texture* texture) const {
    if (texture == nullptr) return -1;
    for (uint32_t i = 0; i < m_textureCount; ++i)
        if (&m_textures[i] == texture || m_texturePointers[i] == texture) return int32_t(i);
    return -1;
}

GFX_Texture* RenderSystem::GetTextureByIndex(int32_t index) const {
    if (index < 0 || uint32_t(index) >= m_textureCount) return nullptr;
    return m_texturePointers[index];
}

// --- Freeing ----------------------------------------------------------------------------------

void RenderSystem::FreeTextures() {
    GFX_Device* device = Device();
    if (device != nullptr) device->ResetStateCache();
    m_textureTable = KIV_HashTable{};
    Free(m_textureHashImage);
    m_textureHashImage = nullptr;
    if (device != nullptr)
        for (uint32_t i = 0; i < m_textureCount; ++i) device->ReleaseTexture(&m_textures[i], false);
    FreeRenderLists();
    if (device != nullptr) device->EvictManagedResources();
    Free(m_texturePointers);
    Free(m_textures);
    Free(m_textureBlock);
    m_texturePointers = nullptr;
    m_textures = nullptr;
    m_textureBlock = nullptr;
    m_textureCount = 0;
    m_bankLoaded = false;
}

// --- Fonts ------------------------------------------------------------------------------------

void RenderSystem::ReadFontChunk(BIG_Loader* loader, uint32_t size, void* renderer) {
    ReadPayload(loader, nullptr, size, renderer, &RenderSystem::ReadFontSource);
}

void RenderSystem::LoadFont(BIG_Loader* loader, uint32_t size) {
    ReadPayload(loader, nullptr, size, this, &RenderSystem::ReadFontSource);
}

bool RenderSystem::LoadFontFromMemory(const void* payload, uint32_t size) {
    return ReadPayload(nullptr, payload, size, this, &RenderSystem::ReadFontSource);
}

bool RenderSystem::ReadFontSource(BIG_ChunkSource& source, void (*error)(int)) {
    char name[kNameBytes + 1] = {};
    const char* reason = nullptr;
    if (source.size < kNameBytes) {
        reason = "the payload is shorter than the texture name";
    } else if (!source.Read(name, kNameBytes)) {
        reason = "the texture name cannot be read";
    }
    uint8_t* data = nullptr;
    const uint32_t dataSize = source.Remaining();
    if (reason == nullptr) {
        data = static_cast<uint8_t*>(Alloc(dataSize, 2, "Font Data"));
        if (!source.Read(data, dataSize)) reason = "the glyph data cannot be read";
    }
    if (reason != nullptr) {
        Free(data);
        source.SkipRest();
        return Fail(source.loader, error, "LoadFont", reason);
    }
    // A level's second font takes the place of its first.
    FreeFont();
    m_fontData = data;
    m_fontDataSize = dataSize;
    m_fontTexture = FindTexture(name);
    GFX_Device* device = Device();
    if (m_fontTexture == nullptr) {
        KIV_DebugPrint("RenderSystem::LoadFont: no texture \"%s\" in the bank; the default font is used\n",
                       name);
        BIG_RefuseChunk(source.loader,
                        "its page texture is not in the level's bank; the default font is used");
        return LoadDefaultFont();
    }
    // Glyph data that is no glyph file still becomes the font, one that
    // draws nothing: the chunk is as good as absent, and that is said.
    GFX_GlyphFile glyphs;
    const char* glyphError = nullptr;
    if (!GFX_ReadGlyphFile(m_fontData, m_fontDataSize, &glyphs, &glyphError)) {
        char why[160];
        const size_t n = glyphError != nullptr ? std::strcspn(glyphError, "\n") : 0;
        std::snprintf(why, sizeof(why), "its glyph data is refused (%.*s); no text is drawn", int(n),
                      glyphError != nullptr ? glyphError : "");
        BIG_RefuseChunk(source.loader, why);
    }
    const GFX_FontData font{m_fontData, m_fontDataSize, m_fontTexture};
    if (device != nullptr && !device->XBFont(&font, name)) {
        KIV_DebugPrint("RenderSystem::LoadFont: the font \"%s\" cannot be used; the default font is used\n",
                       name);
        BIG_RefuseChunk(source.loader, "the graphics device cannot use it; the default font is used");
        return LoadDefaultFont();
    }
    return true;
}

bool RenderSystem::LoadDefaultFont() {
    GFX_Device* device = Device();
    if (device != nullptr && device->XBFont(nullptr, kDefaultFont)) return true;
    KIV_DebugPrint("RenderSystem::LoadDefaultFont: the font \"%s\" cannot be loaded\n", kDefaultFont);
    // The fatal screen names the file to blame: the glyph file when it does
    // not open, else the page texture beside it.
    char file[FS_MAX_PATH];
    std::snprintf(file, sizeof(file), "%s.abc", kDefaultFont);
    if (device == nullptr) {
        SetFatalLoadReason("there is no graphics device to draw it");
    } else if (!FS_FileOpens(file)) {
        SetFatalLoadReason("the file is missing or cannot be opened");
    } else {
        std::snprintf(file, sizeof(file), "%s.tga", kDefaultFont);
        SetFatalLoadReason(FS_FileOpens(file) ? "the font's page texture cannot be read as a texture"
                                              : "the font's page texture is missing or cannot be opened");
    }
    SetFatalLoadFile(file);
    ShowFatalLoadError(-1);
}

void RenderSystem::FreeFont() {
    GFX_Device* device = Device();
    const bool hadOwn = m_fontData != nullptr;
    Free(m_fontData);
    m_fontData = nullptr;
    m_fontDataSize = 0;
    m_fontTexture = nullptr;
    // The device drops its font (it may point into the freed data), and the
    // default font takes its place again.
    if (hadOwn && device != nullptr) {
        device->XBFont(nullptr, nullptr);
        device->XBFont(nullptr, kDefaultFont);
    }
}
