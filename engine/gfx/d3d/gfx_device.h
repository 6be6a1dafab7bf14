// GFX_Device: the engine's one graphics service, on our Direct3D 9 stand-in.
//
// Every other subsystem draws only through the device's virtual operations.
// The device keeps transforms, viewport, lights, material and render states
// as a cache in front of the Direct3D device (sending only what changed,
// transforms lazily through dirty bits), opens and closes nested scenes,
// clears and presents, creates and restores the Direct3D device (adapter
// modes, depth format, fall-backs, lost-device reset with the game's
// callbacks), owns the textures in a fixed pool of buckets, the primitive
// buffers, index pools and model geometry (gfx_primbuffer.h, gfx_vertex.h),
// the render passes (gfx_pass.h), the shaders from "shaders.dat" and the
// current bitmap font with its text drawing.
//
// One process-wide instance exists, made by GFX_CreateDevice and counted by
// its users (AddUser / Release).
#pragma once
#include <cstddef>
#include <cstdint>
#include <unordered_set>
#include <vector>

#include "engine/containers/kiv_hashtree.h"
#include "engine/gfx/d3d/gfx_pass.h"
#include "engine/gfx/d3d/gfx_primbuffer.h"
#include "engine/gfx/d3d/gfx_vertex.h"
#include "engine/math/kiv_matrix.h"
#include "platform/d3d9/d3d9_adapter.h"
#include "platform/d3d9/d3d9_device.h"

struct Win_Window;
struct KIV_PoolDesc;
class GFX_Device;
struct GFX_TextureBucket;

// The drawing description saved with objects: colour-mix flags, the packed
// A8R8G8B8 constant colour and up to four textures.
struct GFX_Texture;
struct GFX_Shader {
    uint32_t flags;
    uint32_t cpack;
    GFX_Texture* tex1;
    GFX_Texture* tex2;
    GFX_Texture* tex3;
    GFX_Texture* tex4;
};

// The state block of a material (and the device's applied copy).
struct GFX_MaterialState {
    uint32_t id;
    GFX_Shader shader;
    uint32_t emissive, ambient, diffuse, specular;  // A8R8G8B8
    float power;
    uint32_t cullMode;  // 0 none, 1 clockwise, 2 counter-clockwise
    uint32_t clipping;
};

// The device's drawing state object.
class GFX_Material {
  public:
    virtual ~GFX_Material();
    virtual GFX_Device* GetDevice() const { return m_owner; }
    // flags, cpack and tex1; tex2 to tex4 are cleared.
    virtual void SetFlags(uint32_t flags, uint32_t cpack, GFX_Texture* tex1);
    virtual void SetCullMode(uint32_t mode);
    virtual void SetClipping(uint32_t clipping);
    virtual void SetShader(const GFX_Shader& shader);
    virtual void SetShaderAndColours(const GFX_Shader& shader, uint32_t emissive, uint32_t ambient,
                                     uint32_t diffuse, uint32_t specular, float power);

    const GFX_MaterialState& GetState() const { return m_state; }

  private:
    friend class GFX_Device;
    friend class GFX_PrimBuffer;
    friend GFX_Device* GFX_CreateDeviceAs(GFX_Device*, const char*, Win_Window*, int, int, int, bool, bool);
    explicit GFX_Material(GFX_Device* owner);
    // Every setter flushes the buffers drawn with this material and makes the
    // device apply it again on the next draw.
    void BeforeChange();

    GFX_Material* m_prev = nullptr;
    GFX_Material* m_next = nullptr;
    GFX_Device* m_owner;
    GFX_MaterialState m_state;
    GFX_PrimBuffer* m_buffers = nullptr;  // the primitive buffers drawn with this material
};

// Texture record flags.
enum : uint16_t {
    GFX_TEX_PIXEL_SIZE = 0x0001,
    GFX_TEX_SOURCE_UPWARD = 0x0004,
    GFX_TEX_RAW_DATA = 0x0008,
    GFX_TEX_DOT3 = 0x0010,
    GFX_TEX_CUBE = 0x0020,
    GFX_TEX_LOCKABLE = 0x0040,
    GFX_TEX_RENDER_TARGET = 0x0080,
    GFX_TEX_MIPMAPPED = 0x0100,
    GFX_TEX_FULL_DETAIL = 0x0200,
    GFX_TEX_RENDERED = 0x0400,
    GFX_TEX_IMAGE = 0x0800,
    GFX_TEX_FROM_DISK = 0x1000,
    GFX_TEX_BACKBUFFER_FORMAT = 0x2000,
    GFX_TEX_IS_BACKBUFFER = 0x4000,
    GFX_TEX_CREATED = 0x8000,
};

// A texture as its owner describes it; the device links a bucket while it lives.
struct GFX_Texture {
    const char* name;
    const void* source;   // pixels, a GFX_Image (GFX_TEX_IMAGE) or a raw-data blob (GFX_TEX_RAW_DATA)
    uint32_t sourceSize;  // bytes of a raw-data blob (blobs come from save files and are checked against it)
    GFX_TextureBucket* bucket;
    int32_t width, height;  // log2 of the size, or pixels with GFX_TEX_PIXEL_SIZE
    uint32_t sourceFormat;  // pixel-format index
    uint32_t deviceFormat;  // requested, then chosen; 15 none
    uint8_t tag;
    uint8_t levelSkip;
    uint16_t flags;
};

struct GFX_TextureBucket {
    GFX_TextureBucket* prev;
    GFX_TextureBucket* next;
    GFX_Texture* record;
    D3D9_Texture* texture;  // the one in use (2D or cube)
    D3D9_Surface* depth;    // used when rendering into the texture
    uint32_t format;        // pixel-format index
};

constexpr int GFX_TEXTURE_BUCKETS = 1024;

using GFX_TextureCallback = void (*)(GFX_Texture* texture);

// The device's own texture-load callbacks, installed when it is made. Before
// creation, a record with GFX_TEX_FROM_DISK gets its TGA file (tried by the
// name's last component, then by the full name) as a GFX_Image source; a file
// that does not load clears the flag. After creation the image is freed again.
void GFX_LoadTextureFromDisk(GFX_Texture* texture);
void GFX_FreeTextureDiskCopy(GFX_Texture* texture);

using GFX_DeviceCallback = void (*)(void* user);

// The adapter's capabilities as the engine reads them.
struct GFX_Caps {
    uint32_t features;  // QueryCaps (7)
    uint32_t minTextureWidth, maxTextureWidth;
    uint32_t minTextureHeight, maxTextureHeight;
    int32_t aspectExponent;
    uint32_t maxAnisotropy;
    uint32_t simultaneousTextures;
    uint32_t minFilter, magFilter, mipFilter;
    uint8_t textureOps;
    uint8_t raster;
    uint8_t fogShader;
};

// One listed display mode (the adapter's form) and the form GetDisplayModes answers.
struct GFX_AdapterMode {
    uint32_t width, height, refreshRate, format;
};
struct GFX_DisplayMode {
    uint32_t width, height, bitsPerPixel;
};

// A font already in memory: the glyph file's bytes and its page texture.
struct GFX_FontData {
    const void* glyphs;
    uint32_t glyphSize;
    GFX_Texture* page;
};

// A glyph file as the device reads it: its header's fields and the records
// of the codes first..last.
struct GFX_GlyphFile {
    uint32_t cellHeightMinus1, pageWidth, pageHeight;
    uint16_t first, last;
    const uint8_t* glyphs;  // 24 bytes a code
};
// False, the reason in *error, when the version is not 4 or the codes need
// records past the data's end.
bool GFX_ReadGlyphFile(const void* data, uint32_t size, GFX_GlyphFile* out, const char** error);

// The records of "shaders.dat" read from a source (the device's threaded
// stream, or memory): source (user, count, destination or null to skip)
// answers the bytes it gave. Each record that is read whole reaches the
// callback with its tag, its name (terminated) and its code; codes above 4096
// bytes are skipped. codeBuffer holds 4096 bytes.
using GFX_ShaderSource = uint32_t (*)(void* user, uint32_t count, void* destination);
using GFX_ShaderRecordCallback = void (*)(void* user, uint32_t tag, const char* name, const void* code,
                                          uint32_t size);
void GFX_ReadShaderRecords(GFX_ShaderSource source, void* sourceUser, uint8_t* codeBuffer,
                           GFX_ShaderRecordCallback record, void* recordUser);

// Call flags of the text operations.
enum : uint32_t {
    GFX_TEXT_PLAIN = 1,      // no markup
    GFX_TEXT_SHADOW = 2,     // a black copy behind, two glyph pixels right and down
    GFX_TEXT_NO_COLOUR = 4,  // colour tags are skipped
    GFX_TEXT_SHORT = 8,      // "<long>" blocks are hidden instead of "<short>" ones
};
// The material flags of text: textured, modulated by the vertex colour (alpha
// too), blended by alpha, no depth test or writes.
constexpr uint32_t GFX_TEXT_FLAGS = 0x133EC;

// Names the mesh of a skin a record belongs to (installed by the animation
// module, which knows the skin's mesh dictionaries); null when unknown.
using GFX_MeshNamer = const char* (*)(const void* mesh);
void GFX_SetMeshNamer(GFX_MeshNamer namer);

constexpr int GFX_MAX_MODES = 150;
constexpr int GFX_MAX_STAGES = 4;
constexpr int GFX_MAX_LIGHTS = 8;
constexpr uint64_t GFX_MIN_TEXTURE_MEMORY = 12582912;  // 12 MB

// State bits.
enum : uint8_t {
    GFX_STATE_READY = 1,
    GFX_STATE_WIREFRAME = 2,
    GFX_STATE_POINT_FILTER = 4,
    GFX_STATE_NO_TEXTURES = 8,
    GFX_STATE_NO_BLENDING = 16,
    GFX_STATE_WINDOWED = 32,
};

// Option bits.
enum : uint8_t {
    GFX_OPT_WINDOWED = 1,
    GFX_OPT_VSHADERS = 2,
    GFX_OPT_PSHADERS = 4,
    GFX_OPT_BUMP = 8,
    GFX_OPT_FOG = 16,
    GFX_OPT_MIRROR = 32,
};

class GFX_Device {
  public:
    // The process-wide device and its use count.
    static GFX_Device* GetInstance() { return s_instance; }
    static void AddUser();

    virtual ~GFX_Device();
    // Loads the current font from a preloaded pair, or by name ("%s.abc" and
    // "%s.tga"); false when the glyph file or the page cannot be had.
    virtual bool XBFont(const GFX_FontData* preloaded, const char* name);
    // Reads "shaders.dat" of the data folder; true when read or not needed.
    virtual bool LoadShaders();

    // --- Life, modes and reset --------------------------------------------------------
    virtual bool ChangeDisplayMode(int width, int height, int bitsPerPixel, bool windowed);
    virtual void SetResetCallbacks(GFX_DeviceCallback lost, GFX_DeviceCallback reset, void* user);
    // One user fewer; the last destroys the device.
    virtual void Release();
    virtual GFX_Material* CreateMaterial();
    virtual GFX_Material* GetDefaultMaterial() { return m_defaultMaterial; }
    // A primitive buffer of a built-in format (0-12) with room for count vertices; null on failure.
    virtual GFX_PrimBuffer* CreatePrimBuffer(uint32_t format, uint32_t count, bool ownIndexMemory);
    // Draws what every primitive buffer holds; re-entry is ignored.
    virtual void FlushPrimBuffers();
    virtual void EvictManagedResources();
    virtual void ResetStateCache();
    virtual void ResetDynamicBuffers();
    // Answers the count and an array from the pool (tag "gfx_modes"), or null and 0.
    virtual int GetDisplayModes(GFX_DisplayMode** modes);
    virtual void FreeDisplayModes(GFX_DisplayMode* modes);
    // The vertex-shader key these inputs give: format (or null), material flags
    // (or null), light count (-1: the current one), four stage sources (or null).
    virtual uint32_t MakeShaderKey(const GFX_VertexFormat* format, const uint32_t* flags, int lightCount,
                                   const int* sources);
    virtual void SetGamma(float red, float green, float blue);
    virtual void SetTextureLoadCallbacks(GFX_TextureCallback before, GFX_TextureCallback after);

    // --- Transforms -----------------------------------------------------------------
    virtual void SetProjection(const KIV_Matrix& matrix);
    virtual void SetView(const KIV_Matrix& matrix);
    virtual void SetWorld(const KIV_Matrix& matrix);
    virtual void SetTextureMatrix(const KIV_Matrix& matrix, int stage);
    // Vertex shaders only (answers 0 otherwise): view and world, and bone i's
    // rows (bone times world times view; the product alone for a null bone) in
    // c45 + 3i. At most 17 bones fit the constant registers.
    virtual int SetSkinMatrices(const KIV_Matrix& view, const KIV_Matrix& world,
                                const KIV_Matrix* const* bones, int count);
    virtual const KIV_Matrix& GetProjection();
    virtual const KIV_Matrix& GetView() { return m_view; }
    virtual const KIV_Matrix& GetWorld() { return m_world; }
    virtual const KIV_Matrix& GetTextureMatrix(int stage) { return m_stages[stage].matrix; }

    // --- Viewport and screen rectangle ------------------------------------------------
    virtual void SetViewport(int x, int y, int width, int height);
    // (half width, half height, centre x, centre y) in pixels, y upward; null = whole screen.
    virtual void SetScreenRect(const float* rect);
    virtual void SetViewportScale(float scale);
    virtual const float* GetScreenRect() const { return m_screen; }
    virtual float GetTextUnitX(const float* rect = nullptr) const;
    virtual float GetTextUnitY(const float* rect = nullptr) const;
    virtual float GetPixelAspect() const { return m_pixelAspect; }

    // --- Depth, stages, lights --------------------------------------------------------
    virtual void SetDepthBufferMode(uint32_t mode);
    virtual int SetDepthBias(int bias);
    virtual void SetTextureStageCount(int count);
    virtual int GetTextureStageCount(bool maximum) const;
    virtual void SetSkinWeightLimit(int limit);
    virtual int GetSkinWeightLimit() const { return m_skinWeightLimit; }
    virtual void SetTextureStage(int projected, int transformMode, int source, int addressMode, int stage);
    virtual void SetMipLodBias(float bias);
    virtual void SetLodParams(float a, float b, float c);
    virtual void SetLight(int slot, bool enabled, const D3D9_Light* light);
    virtual uint8_t GetLight(int slot, D3D9_Light* light) const;
    virtual bool HandleWindowResize();
    virtual bool OnWindowChanged() { return HandleWindowResize(); }
    // 1 when nothing had to change, else 0 after re-creating.
    virtual int Reset(int width, int height, int bitsPerPixel, bool windowed, bool fitWindow);
    // 0 lost, 1 ready, 2 ready again after a frame answered 0, 3 reset done.
    virtual int CheckDevice(int previousState);
    virtual void ResetStats();
    virtual bool SetRenderTarget(GFX_Texture* texture, int level, int face, bool useDepth);
    virtual void MakeCubeFaceView(KIV_Matrix& out, const float* position, int face);
    virtual void SetCubeMapStage(int stage);
    virtual GFX_Texture* GetBackBufferAsTexture();
    virtual GFX_Texture* GetPersistantTexture(GFX_Texture* out, int flag);

    // --- Scenes and clears --------------------------------------------------------------
    virtual bool BeginScene();
    virtual bool EndScene();
    virtual void ClearDepth();
    virtual void Clear(uint32_t colour);
    virtual void ClearRect(int x, int y, int width, int height, uint32_t colour);
    virtual void ClearRectColour(int x, int y, int width, int height, uint32_t colour);
    virtual void ClearRectDepth(int x, int y, int width, int height);
    virtual int Present();
    virtual void GetFog(float* start, float* end, float* colour) const;
    virtual void SetFog(float start, float end, const float* colour);

    // --- Textures -----------------------------------------------------------------------
    virtual void SetTextureQuality(uint32_t skip);
    virtual void SetTextureDetail(uint32_t quality);
    virtual void TouchMipLevels(GFX_Texture* texture);
    virtual int CreateTexture(GFX_Texture* texture);
    virtual void ReleaseTexture(GFX_Texture* texture, bool evict);
    virtual int GetMipCount(int log2Width, int log2Height) const;
    virtual bool GetLevelSizes(GFX_Texture* texture, int* log2Width, int* log2Height);
    virtual void GetTextureScale(GFX_Texture*, float* u, float* v) const {
        *u = 1.0f;
        *v = 1.0f;
    }
    virtual void GetTextureSize(GFX_Texture* texture, int* width, int* height) const;
    virtual int LockTexture(GFX_Texture* texture, void** bits, int* pitch);
    virtual int LockTextureReadOnly(GFX_Texture* texture, void** bits, int* pitch);
    virtual void UnlockTexture(GFX_Texture* texture);
    virtual bool CopyTexture(GFX_Texture* source, GFX_Texture* dest, int sourceFace, int destFace);
    // Exports every level of a 2D texture (created on demand) as a raw-data blob
    // (layout in gfx_texblob.h). The blob comes from the pool (tag "TexGetRawData")
    // and is freed by the caller; *size is its content plus GFX_RAW_BLOB_SLACK bytes.
    virtual bool TexGetRawData(GFX_Texture* texture, void** blob, size_t* size);
    // Loads a raw-data blob of `size` bytes into the texture, creating it from the
    // blob's first level when the record is not created. A blob that does not
    // check out against its size is refused (false, reason on the log) and the
    // texture stays as it was.
    virtual bool TexSetRawData(GFX_Texture* texture, const void* blob, size_t size);

    // --- Switches, capabilities, statistics ------------------------------------------
    virtual void SetRenderState(int which, int value);
    virtual int GetRenderState(int which) const;
    virtual int GetCapability(int query) const;
    virtual int QueryCaps(int query) const;
    virtual const char* GetStatsText(int kind);
    virtual void ToggleDebugFlag(char letter);
    virtual int QueryFlag(char letter) const;
    virtual D3D9_Device* GetD3DDevice() const { return m_d3d; }
    // Model geometry: creates (register) or releases the device buffers of a record.
    virtual bool RegisterHWVertices(GFX_HWVertices* vertices, bool registerIt);
    virtual bool RegisterHWTriangles(GFX_HWTriangles* triangles, bool registerIt);
    // Whether the mesh has every coordinate set its shader's stages expect
    // (decided once and kept in the record); a missing one is reported in "skinmesh.err".
    virtual bool CheckSkinMesh(GFX_HWTriangles* triangles, const GFX_Shader* shader, const int* expected,
                               const char* materialName);
    virtual GFX_IndexPool* CreateIndexPool(uint32_t count);
    virtual void SetLightParams(int index, float a, float b, float c, float d);

    // --- Text (gfx_font.cpp) ---------------------------------------------------------------
    virtual void BeginText(uint32_t mode);
    virtual void EndText();
    // Markup at a cursor: each answers where the cursor goes on (past the tag).
    virtual const char16_t* SkipTag(const char16_t* cursor);
    // Past the rest of the line (to its newline or "<br>"), with the block rules of the flags.
    virtual const char16_t* SkipLine(const char16_t* cursor, uint32_t flags);
    virtual const char16_t* ParseColourTag(const char16_t* cursor, uint32_t defaultColour, uint32_t* colour);
    virtual const char16_t* ParseTabTag(const char16_t* cursor, float* x, float lineStart, float scaleX);
    virtual const char16_t* ParseLineTag(const char16_t* cursor, float* width, float scaleX);
    virtual const char16_t* ParseBlockTag(const char16_t* cursor, uint32_t flags);
    virtual bool IsBreakTag(const char16_t* text);
    virtual bool IsTagStart(const char16_t* text);
    virtual bool TagEquals(const char16_t* text, const char* tag);
    // 1 when there is nothing to measure (character 0, null outputs, no font), else 0.
    virtual int MeasureChar(float* width, float* height, char16_t c, float scaleX, float scaleY);
    virtual int MeasureText(float* width, float* height, const char16_t* text, float scaleX, float scaleY,
                            bool oneLine, uint32_t limit, uint32_t flags);
    virtual int MeasureTextNarrow(float* width, float* height, const char* text, float scaleX, float scaleY,
                                  bool oneLine, uint32_t limit, uint32_t flags);
    virtual void DrawText(const char16_t* text, uint32_t colour, float* x, float* y, float z, float alignX,
                          float alignY, float scaleX, float scaleY, float unitX, float unitY, uint32_t limit,
                          uint32_t flags);
    virtual void DrawTextNarrow(const char* text, uint32_t colour, float* x, float* y, float z, float alignX,
                                float alignY, float scaleX, float scaleY, float unitX, float unitY,
                                uint32_t limit, uint32_t flags);
    // The table entry of a named pixel shader, made once from the code (size bytes).
    virtual D3D9_Shader* CreatePixelShader(const char* name, const void* code, uint32_t size);

    // --- Inspection (tests and neighbours) -----------------------------------------------
    const GFX_Caps& GetCaps() const { return m_caps; }
    const GFX_Caps& GetAdapterCaps() const { return m_adapterCaps; }
    int GetAdapterModeCount() const { return m_modeCount; }
    const GFX_AdapterMode& GetAdapterMode(int i) const { return m_modes[i]; }
    const D3D9_PresentParams& GetPresentParams() const { return m_pp; }
    float GetProjectionNear() const { return m_near; }
    float GetProjectionFar() const { return m_far; }
    uint32_t GetFlushCount() const { return m_flushCount; }
    uint8_t GetStateBits() const { return m_stateBits; }
    uint32_t GetTextureFormatEntry(int index, int column) const { return m_texFormats[index][column]; }
    // The pixel-format index a texture of this wanted format becomes (15: none).
    uint32_t ChooseTextureFormat(uint32_t wanted, bool renderTarget) const;
    // Test hook: what the underlying device answers its cooperative-level test.
    void SetTestDeviceState(D3D9_RESULT result);
    // Test hook: sets statistics counter `index` (0 to 9), which no draw counts yet.
    void SetTestStat(int index, uint32_t value);
    // Vertex shaders, passes and text.
    // Vertex shaders draw only when the device has them, the options allow them and
    // "shaders.dat" read; lights, fog and the shader level all follow this one rule.
    bool VertexShadersInUse() const { return m_vertexShadersOn && m_d3d != nullptr; }
    uint32_t GetShaderKey() const { return m_key; }
    uint32_t GetKeyMask() const { return m_keyMask; }
    D3D9_Shader* GetPixelShaderEntry(int index) const;
    // The first record of a flag word's passes (built when missing); null without a store.
    const GFX_RenderPass* FindPasses(uint32_t flags);
    uint32_t GetPassRecordCount() const { return m_passCursor; }
    GFX_PassCaps GetPassCaps() const;
    GFX_PrimBuffer* GetTextBuffer() const { return m_textBuffer; }
    GFX_Material* GetTextMaterial() const { return m_textMaterial; }
    GFX_IndexPool* GetDefaultIndexPool() const { return m_defaultIndexPool; }
    const GFX_VertexFormat& GetFormat(uint32_t index) const { return m_formats[index < 13 ? index : 0]; }
    // The number of live vertex shaders and the one a key selects (null: none).
    int GetVertexShaderCount() const { return int(m_vertexShaders.size()); }
    D3D9_Shader* FindVertexShader(uint32_t key) const;

  protected:
    // Devices are made through GFX_CreateDevice; a derived device (a test's
    // recorder) is constructed by its maker and handed to GFX_CreateDeviceAs.
    GFX_Device();

  private:
    friend GFX_Device* GFX_CreateDevice(const char*, Win_Window*, int, int, int, bool, bool);
    friend GFX_Device* GFX_CreateDeviceAs(GFX_Device*, const char*, Win_Window*, int, int, int, bool, bool);
    friend class GFX_Material;
    friend class GFX_PrimBuffer;
    friend class GFX_PrimWriter;
    friend class GFX_IndexPool;

    // Creation and reset (gfx_create.cpp).
    void ReadOptions(const char* options);
    bool SetRequestedMode(int width, int height, int bitsPerPixel, bool windowed, bool fit);
    void EnumerateAdapter();
    const GFX_AdapterMode* ChooseMode() const;
    void FillPresentParams();
    bool CreateD3DDevice();
    void FitWindow(bool fit);
    void PostCreationSetup();
    bool ResetAfterLost();
    void ReleaseForRecreation();
    bool Recreate();
    void RestoreTextures();
    void ReleaseSurfaces();
    void FetchSurfaces();
    void ApplyDepthFormatFacts(uint32_t depthFormat);
    void UpdateWindowedBit();
    void Destroy();

    // Textures (gfx_texture.cpp).
    bool AllocBuckets();
    void FreeBuckets();
    void BuildFormatTable();
    bool MakeDeviceTexture(GFX_Texture* texture, uint32_t requestedLevels, uint32_t rawD3DFormat);
    void UploadPixels(GFX_Texture* texture);
    void ApplyLevelOfDetail(GFX_Texture* texture);
    void ReleaseAllTextures(bool keepRecords);
    void DescribeBackBuffer(GFX_Texture* texture, const char* name, uint16_t flags);
    D3D9_Surface* SourceSurface(GFX_Texture* texture, int face);

    // Vertex formats, buffers and the drawing step (gfx_draw.cpp).
    bool RegisterFormats();
    void ReleaseFormats();
    bool CreateDeclaration(GFX_VertexFormat* format);
    void CreateDynamicBuffers();
    void ReleaseDynamicBuffers();
    // Steps 1-5 of every draw: material, transforms, streams, format, decoding constants.
    bool BeginDraw(GFX_PrimBuffer* buffer, const GFX_HWVertices* vertices);
    // The passes of the current material group (1 or 2).
    int PassCount() const;
    void FlushMaterialBuffers(GFX_Material* material);

    // Render passes (gfx_pass.cpp).
    void RebuildPassStore(bool on);
    void ApplyMaterial(const GFX_MaterialState& material);
    void SetMaterialColours(const GFX_MaterialState& material, bool force);
    bool ApplyPass(int index);
    void ApplyStageOperation(int stage, const uint8_t* op);
    void SendTextureMatrix(int stage, const KIV_Matrix& matrix, uint32_t source);
    void SendStageWord(int stage, int which, uint32_t word);
    void SendPassConstants();
    void SetKeyBoneWeights();

    // Shaders (gfx_vertexshader.cpp).
    bool SelectVertexShader();
    void CreateVertexShader(const char* name, const void* code, uint32_t size);
    void ReleaseShaders();
    void BuildShaderLights();
    void SetVertexConstants(uint32_t start, const float* data, uint32_t count);

    // Text (gfx_font.cpp).
    void CreateTextBuffers();
    void ReleaseFont();
    void DrawGlyph(uint16_t c, float* x, float y, float z, uint32_t colour, float sx, float sy, float ux,
                   float uy, bool shadow);

    void SendTransforms();
    void ApplyProjection();
    // Clear flags for the depth surface: depth, and stencil when it has bits; 0 when none is bound.
    uint32_t DepthClearFlags() const;
    // Clears the whole target (rect null) or one rectangle, with depth and stencil when a depth surface is
    // bound.
    void ClearTarget(const D3D9_Rect* rect, uint32_t colour);
    // Clears depth and stencil only (whole target when rect is null); nothing when no depth surface is bound.
    void ClearDepthOnly(const D3D9_Rect* rect);

    static GFX_Device* s_instance;
    static int s_useCount;

    GFX_Material* m_defaultMaterial = nullptr;
    GFX_MaterialState m_applied{};
    uint32_t m_dirty = 0;
    float m_screen[4] = {};
    GFX_Material* m_materials = nullptr;

    KIV_Matrix m_world{}, m_view{}, m_viewInverse{}, m_projection{}, m_projectionAsSet{};
    KIV_Matrix m_skinProduct{};  // world times the view's inverse (vertex shaders)

    struct Stage {
        GFX_Texture* texture;
        KIV_Matrix matrix;
        uint32_t changeId;
        uint8_t op[4];  // address mode, projected, transform mode, source
    };
    Stage m_stages[GFX_MAX_STAGES]{};
    uint32_t m_appliedMatrixId[GFX_MAX_STAGES]{};
    uint32_t m_appliedStageOp[GFX_MAX_STAGES]{};
    uint32_t m_changeCounter = 1;
    int m_stageCount = 0;
    uint32_t m_lastShaderFlags = 0;
    uint32_t m_keyMask = 0, m_key = 0;
    int m_passIndex = -1;
    int m_skinWeightLimit = 3, m_skinWeightRequested = 3;

    Win_Window* m_window = nullptr;
    GFX_DeviceCallback m_lostCallback = nullptr;
    GFX_DeviceCallback m_resetCallback = nullptr;
    void* m_callbackUser = nullptr;
    int m_windowRect[4] = {};
    int m_clientRect[4] = {};

    GFX_AdapterMode m_modes[GFX_MAX_MODES]{};
    int m_modeCount = 0;
    GFX_AdapterMode m_desktopMode{};
    GFX_Caps m_adapterCaps{};
    D3D9_PresentParams m_pp{};
    D3D9_Object* m_d3dObject = nullptr;
    D3D9_Device* m_d3d = nullptr;

    uint32_t m_reqWidth = 0, m_reqHeight = 0, m_reqBits = 0;
    uint8_t m_options = GFX_OPT_VSHADERS | GFX_OPT_PSHADERS | GFX_OPT_BUMP | GFX_OPT_FOG;
    bool m_fitWindow = false;
    GFX_Caps m_caps{};
    uint32_t m_stats[10] = {};
    uint8_t m_stateBits = 0;
    uint32_t m_sceneDepth = 0;
    uint32_t m_flushCount = 0;

    uint32_t m_bbWidth = 0, m_bbHeight = 0, m_bbBits = 0, m_depthBits = 0, m_stencilBits = 0;
    float m_pixelAspect = 1.0f;
    int m_depthBias = 0;
    float m_depthBiasUnit = 0.0f;
    float m_mipLodBias = 0.0f;
    float m_lodParams[3] = {1.0f, 0.0f, 0.0f};
    uint32_t m_mipSkip = 0;
    uint32_t m_textureDetail = 2;
    float m_near = 1.0f, m_far = 1000.0f;
    uint32_t m_depthMode = 0;

    bool m_lightsDirty = true;
    float m_fogColour[3] = {};
    float m_fogStart = 0.0f, m_fogEnd = 1.0f;
    D3D9_Light m_lights[GFX_MAX_LIGHTS]{};
    uint8_t m_lightEnabled[GFX_MAX_LIGHTS]{};
    D3D9_Material m_d3dMaterial{};
    float m_lightParams[4] = {};

    // Surfaces (held from the outermost BeginScene to its EndScene, or on demand).
    D3D9_Surface* m_backBuffer = nullptr;
    D3D9_Surface* m_depthSurface = nullptr;
    D3D9_Surface* m_currentTarget = nullptr;
    D3D9_Surface* m_currentDepth = nullptr;
    D3D9_SurfaceDesc m_backBufferDesc{};
    GFX_Texture m_backBufferTexture{};

    // Textures.
    GFX_TextureBucket* m_buckets = nullptr;
    GFX_TextureBucket* m_freeBuckets = nullptr;
    GFX_TextureBucket* m_activeBuckets = nullptr;
    GFX_TextureCallback m_beforeCreate = GFX_LoadTextureFromDisk;
    GFX_TextureCallback m_afterCreate = GFX_FreeTextureDiskCopy;
    uint32_t m_texFormats[15][4] = {};

    // Vertex formats, primitive buffers, index pools and the objects model records name.
    GFX_VertexFormat m_formats[GFX_BUILTIN_FORMATS]{};
    GFX_PrimBuffer* m_primBuffers = nullptr;
    GFX_IndexPool* m_indexPools = nullptr;
    GFX_IndexPool* m_defaultIndexPool = nullptr;
    // Device objects named by number from records that live in asset images.
    template <class T>
    struct ObjectTable {
        std::vector<T*> items;  // number n names items[n - 1]; null entries are free
        uint32_t Add(T* object) {
            for (size_t i = 0; i < items.size(); ++i)
                if (items[i] == nullptr) {
                    items[i] = object;
                    return uint32_t(i + 1);
                }
            items.push_back(object);
            return uint32_t(items.size());
        }
        T* Get(uint32_t n) const { return n != 0 && n <= items.size() ? items[n - 1] : nullptr; }
        // Releases the object and frees its number; 0 and unknown numbers do nothing.
        void Drop(uint32_t n) {
            if (T* o = Get(n)) {
                o->Release();
                items[n - 1] = nullptr;
            }
        }
    };
    ObjectTable<D3D9_VertexDeclaration> m_declarations;
    ObjectTable<D3D9_Buffer> m_geometryBuffers;
    const GFX_VertexFormat* m_currentFormat = nullptr;
    uint32_t m_currentFormatBones = 0;
    D3D9_Buffer* m_boundStreams[2] = {};
    uint32_t m_boundStrides[2] = {};
    const float* m_decode = nullptr;  // the decoding constants last sent (c16-c21)
    float m_defaultDecode[24] = {};

    // Render passes.
    GFX_RenderPass* m_passMemory = nullptr;
    HashTreeNode* m_passNodes = nullptr;
    HashTree m_passTree;
    uint32_t m_passCursor = 0;
    bool m_pixelShaderTableOn = false;
    const GFX_RenderPass* m_currentPass = nullptr;
    uint32_t m_lastPassFlags = 0x80000000u;
    uint32_t m_appliedWords[GFX_MAX_STAGES][3] = {};
    uint32_t m_blend[4] = {0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu};
    D3D9_Texture* m_stageTextures[GFX_MAX_STAGES] = {};
    D3D9_Shader* m_pixelShaderInUse = nullptr;
    bool m_psConstantsDirty = false;
    uint32_t m_appliedTFactor = 0;
    bool m_tfactorValid = false;

    // Shaders.
    bool m_vertexShadersOn = false;
    bool m_shadersLoaded = false;  // LoadShaders ran: a re-created device reads the file again
    bool m_shadersFailed = false;  // "shaders.dat" could not be read: fixed function from then on
    HashTreeNode* m_shaderNodes = nullptr;
    HashTree m_shaderTree;
    std::vector<D3D9_Shader*> m_vertexShaders;  // tree values are their positions + 1
    // Keys written to "vshader.err": once per key for the device's life, even
    // when the registry is too full to remember them and across re-creations.
    std::unordered_set<uint32_t> m_missingReported;
    D3D9_Shader* m_pixelShaders[16] = {};
    uint32_t m_selectedKey = 0;
    D3D9_Shader* m_selectedShader = nullptr;
    D3D9_Shader* m_boundVertexShader = nullptr;
    bool m_selectionValid = false;
    uint32_t m_lightCount = 0;
    float m_ambientSum[4] = {};

    // The current font and text drawing.
    uint32_t m_textMode = 0;
    GFX_PrimBuffer* m_textBuffer = nullptr;
    GFX_PrimWriter* m_textWriter = nullptr;
    GFX_Material* m_textMaterial = nullptr;
    GFX_Texture* m_fontPage = nullptr;
    GFX_Texture m_ownFontPage{};
    char m_ownFontName[260] = {};
    uint8_t* m_fontData = nullptr;  // owned when loaded by name
    bool m_fontDataOwned = false;
    uint32_t m_cellHeightMinus1 = 0, m_pageWidth = 0, m_pageHeight = 0;
    uint16_t m_firstCode = 1, m_lastCode = 0;
    const uint8_t* m_glyphs = nullptr;
    KIV_Matrix m_savedTextMatrices[3]{};
};

// Creates the device on the window and makes it the process-wide instance;
// the taker counts itself as a user with AddUser. Null when no device can be made.
GFX_Device* GFX_CreateDevice(const char* options, Win_Window* window, int width, int height, int bitsPerPixel,
                             bool windowed, bool fitWindow);
// The same for a freshly constructed device of a derived class, which it
// takes over (deleted when it cannot be made).
GFX_Device* GFX_CreateDeviceAs(GFX_Device* device, const char* options, Win_Window* window, int width, int height,
                               int bitsPerPixel, bool windowed, bool fitWindow);

// Perspective projection; an aspect of 0 takes the screen rectangle's over the pixel aspect.
void GFX_SetupProjection(GFX_Device* device, KIV_Matrix& out, float fov, float zNear, float zFar,
                         float aspect);
void GFX_GetMatrices(GFX_Device* device, KIV_Matrix* out);
// Transforms that map the unit screen square [0,1] x [0,1] onto the screen.
void GFX_Set2DTransforms(GFX_Device* device);
// ((x + 1) / 2, (y + 1) / 2, 0) of the point after view, projection and the divide by w.
void GFX_ProjectToScreen(float* out, GFX_Device* device, const float* point);
// Bits per pixel of a Direct3D format (0 for formats that have none listed).
uint32_t GFX_FormatBits(uint32_t d3dFormat);
// The gamma ramp entry i of a channel with exponent g (clamped to 0..2).
uint16_t GFX_GammaRampEntry(int i, float g);
// The adapter's mode list as the device keeps it: qualifying modes of A8R8G8B8,
// X8R8G8B8 and R5G6B5, each once, sorted; at most `capacity` kept. Answers the count.
int GFX_EnumerateModes(const D3D9_Object* d3d, GFX_AdapterMode* modes, int capacity);
// True when the display can show a frame of this size: it is not larger than
// the largest mode the adapter lists (or its desktop). Starts the video system.
bool GFX_DisplayCanShow(uint32_t width, uint32_t height);
// The index of the listed mode a full-screen request ends on.
int GFX_ChooseModeIndex(const GFX_AdapterMode* modes, int count, uint32_t width, uint32_t height,
                        uint32_t bits);
// Near and far depth of a projection (elements 10, 11, 14, 15 in storage order); 1 and 2 when degenerate.
void GFX_ProjectionDepths(const KIV_Matrix& projection, float* zNear, float* zFar);
// The capability summary of a Direct3D capability record.
GFX_Caps GFX_SummariseCaps(const D3D9_Caps& caps);
