// The Direct3D 9 device stand-in on an OpenGL 3.3 core context.
//
// The device keeps Direct3D's state model (render, sampler and texture-stage
// states, transforms in row-vector form, lights, a material) and its
// conventions (clip depth 0..1, rows counted from the top, the half-pixel
// centre, clockwise culling), and draws with GLSL programs it generates from
// that state: the fixed-function pipeline is emulated by one program per
// distinct state key, cached. Every state call compares against what was last
// set and sends OpenGL only what changed; counters make that visible to tests.
//
// All drawing goes into frame buffers of our own whose rows are stored top row
// first, like Direct3D surfaces, so render-target textures, locks and
// read-backs need no flipping. Present copies the back buffer to the window
// through the gamma ramp.
//
// OpenGL never loses its device; a test hook makes TestCooperativeLevel report
// lost / not-reset so that the engine's loss and reset paths run.
#pragma once
#include <cstdint>

#include "platform/d3d9/d3d9_result.h"
#include "platform/d3d9/d3d9_types.h"

struct Win_Window;
class D3D9_Object;
class D3D9_Device;
struct D3D9_DeviceImpl;
struct D3D9_TextureImpl;
struct D3D9_BufferImpl;
struct D3D9_ShaderImpl;
struct D3D9_DeclarationImpl;

constexpr int D3D9_MAX_STAGES = 4;
constexpr int D3D9_MAX_LIGHTS = 8;

class D3D9_Surface;

// A 2D or cube texture, or a render target or depth surface's storage.
class D3D9_Texture {
  public:
    void AddRef();
    void Release();
    bool IsCube() const;
    uint32_t GetLevelCount() const;
    D3D9_RESULT GetLevelDesc(uint32_t level, D3D9_SurfaceDesc* desc) const;
    // The surface of a level (face 0..5 of a cube, 0 otherwise); counts one reference.
    D3D9_RESULT GetSurfaceLevel(uint32_t level, D3D9_Surface** surface, uint32_t face = 0);
    D3D9_RESULT LockRect(uint32_t level, D3D9_LockedRect* locked, uint32_t flags, uint32_t face = 0);
    D3D9_RESULT UnlockRect(uint32_t level, uint32_t face = 0);
    // First level shown (managed textures); answers the previous one.
    uint32_t SetLOD(uint32_t lod);
    uint32_t GetLOD() const;

    D3D9_TextureImpl* Impl() const { return m_impl; }

  private:
    friend class D3D9_Device;
    friend struct D3D9_DeviceImpl;
    explicit D3D9_Texture(D3D9_TextureImpl* impl) : m_impl(impl) {}
    ~D3D9_Texture() = default;
    D3D9_TextureImpl* m_impl;
};

// One level of a texture, the back buffer, a depth surface or a system-memory surface.
class D3D9_Surface {
  public:
    void AddRef();
    void Release();
    D3D9_RESULT GetDesc(D3D9_SurfaceDesc* desc) const;
    // System-memory surfaces and levels of lockable textures.
    D3D9_RESULT LockRect(D3D9_LockedRect* locked, uint32_t flags);
    D3D9_RESULT UnlockRect();

    // Storage: the texture and its level and face (null for depth and system-memory surfaces).
    D3D9_Texture* GetTexture() const { return m_texture; }
    uint32_t GetLevel() const { return m_level; }
    uint32_t GetFace() const { return m_face; }

  private:
    friend class D3D9_Device;
    friend class D3D9_Texture;
    friend struct D3D9_DeviceImpl;
    D3D9_Surface() = default;
    ~D3D9_Surface();
    int m_refs = 1;
    D3D9_DeviceImpl* m_device = nullptr;
    D3D9_Texture* m_texture = nullptr;  // owner when this is a texture level (referenced)
    uint32_t m_level = 0;
    uint32_t m_face = 0;
    D3D9_SurfaceDesc m_desc{};
    uint32_t m_renderbuffer = 0;  // depth surfaces
    uint8_t* m_memory = nullptr;  // system-memory surfaces
};

// A vertex or index buffer. Its contents are kept in memory too: a lock
// answers that memory, and a draw sends OpenGL the part it reads that changed
// since it was last sent (a discarding lock makes the whole buffer changed).
class D3D9_Buffer {
  public:
    void AddRef();
    void Release();
    // offset and size in bytes; size 0 locks from offset to the end. One lock at a time.
    D3D9_RESULT Lock(uint32_t offset, uint32_t size, void** data, uint32_t flags);
    D3D9_RESULT Unlock();
    uint32_t GetLength() const;
    bool IsLocked() const;
    uint32_t GetLastLockFlags() const;

    D3D9_BufferImpl* Impl() const { return m_impl; }

  private:
    friend class D3D9_Device;
    friend struct D3D9_DeviceImpl;
    explicit D3D9_Buffer(D3D9_BufferImpl* impl) : m_impl(impl) {}
    ~D3D9_Buffer() = default;
    D3D9_BufferImpl* m_impl;
};
using D3D9_VertexBuffer = D3D9_Buffer;
using D3D9_IndexBuffer = D3D9_Buffer;

// The layout of the vertices of the streams, for vertex shaders.
class D3D9_VertexDeclaration {
  public:
    void AddRef();
    void Release();
    // The elements without the end marker.
    uint32_t GetElementCount() const;
    const D3D9_VertexElement* GetElements() const;

    D3D9_DeclarationImpl* Impl() const { return m_impl; }

  private:
    friend class D3D9_Device;
    friend struct D3D9_DeviceImpl;
    explicit D3D9_VertexDeclaration(D3D9_DeclarationImpl* impl) : m_impl(impl) {}
    ~D3D9_VertexDeclaration() = default;
    D3D9_DeclarationImpl* m_impl;
};

// A vertex or pixel shader made from a checked token stream.
class D3D9_Shader {
  public:
    void AddRef();
    void Release();
    bool IsPixelShader() const;
    // The GLSL the stream became (tests).
    const char* GetTranslation() const;

    D3D9_ShaderImpl* Impl() const { return m_impl; }

  private:
    friend class D3D9_Device;
    friend struct D3D9_DeviceImpl;
    explicit D3D9_Shader(D3D9_ShaderImpl* impl) : m_impl(impl) {}
    ~D3D9_Shader() = default;
    D3D9_ShaderImpl* m_impl;
};
using D3D9_VertexShader = D3D9_Shader;
using D3D9_PixelShader = D3D9_Shader;

// What the layer sent, for tests and the benchmark.
struct D3D9_Counters {
    uint64_t stateCalls;     // Set*State / SetTransform / SetTexture ... calls received
    uint64_t glStateCalls;   // OpenGL state changes issued
    uint64_t programBinds;   // programs made current
    uint64_t programsBuilt;  // programs generated and linked
    uint64_t uniformUploads;
    uint64_t textureBinds;
    uint64_t draws;
    uint64_t discardLocks;      // buffer locks with D3DLOCK_DISCARD
    uint64_t noOverwriteLocks;  // buffer locks with D3DLOCK_NOOVERWRITE
    uint64_t bufferBytesSent;   // buffer contents sent to OpenGL
    uint64_t fences;            // fences set behind OpenGL commands (one per presented frame)
    // Draws that sampled the texture they drew into, which OpenGL leaves
    // undefined; counted only where draws are checked (D3D9_DrawChecksOn).
    uint64_t feedbackDraws;
};

// Whether this build checks every draw for faults of use (a texture sampled
// while it is the render target): debug and test builds.
bool D3D9_DrawChecksOn();

class D3D9_Device {
  public:
    void Release();

    // --- Life -----------------------------------------------------------------------
    D3D9_RESULT TestCooperativeLevel() const;
    D3D9_RESULT Reset(const D3D9_PresentParams& params);
    D3D9_RESULT Present();
    uint64_t GetAvailableTextureMem() const;
    D3D9_RESULT EvictManagedResources();
    D3D9_RESULT GetDeviceCaps(D3D9_Caps* caps) const;
    const D3D9_PresentParams& GetPresentParams() const;
    D3D9_Object* GetDirect3D() const;
    // 256 entries per channel (red, green, blue); applied when presenting.
    void SetGammaRamp(const uint16_t* red, const uint16_t* green, const uint16_t* blue);
    void GetGammaRamp(uint16_t* red, uint16_t* green, uint16_t* blue) const;

    // --- Scenes and clears ------------------------------------------------------------
    D3D9_RESULT BeginScene();
    D3D9_RESULT EndScene();
    // rects: count rectangles (rows from the top) or null for the viewport.
    D3D9_RESULT Clear(uint32_t count, const D3D9_Rect* rects, uint32_t flags, uint32_t argb, float z,
                      uint32_t stencil);

    // --- States ---------------------------------------------------------------------
    D3D9_RESULT SetRenderState(D3D9_RenderState state, uint32_t value);
    uint32_t GetRenderState(D3D9_RenderState state) const;
    D3D9_RESULT SetSamplerState(uint32_t sampler, D3D9_SamplerState state, uint32_t value);
    uint32_t GetSamplerState(uint32_t sampler, D3D9_SamplerState state) const;
    D3D9_RESULT SetTextureStageState(uint32_t stage, D3D9_TextureStageState state, uint32_t value);
    uint32_t GetTextureStageState(uint32_t stage, D3D9_TextureStageState state) const;
    D3D9_RESULT SetTransform(D3D9_TransformState state, const D3D9_Matrix& matrix);
    D3D9_RESULT GetTransform(D3D9_TransformState state, D3D9_Matrix* matrix) const;
    D3D9_RESULT SetViewport(const D3D9_Viewport& viewport);
    D3D9_RESULT GetViewport(D3D9_Viewport* viewport) const;
    D3D9_RESULT SetLight(uint32_t index, const D3D9_Light& light);
    D3D9_RESULT GetLight(uint32_t index, D3D9_Light* light) const;
    D3D9_RESULT LightEnable(uint32_t index, bool enable);
    bool GetLightEnable(uint32_t index) const;
    D3D9_RESULT SetMaterial(const D3D9_Material& material);
    D3D9_RESULT GetMaterial(D3D9_Material* material) const;

    // --- Resources --------------------------------------------------------------------
    D3D9_RESULT CreateTexture(uint32_t width, uint32_t height, uint32_t levels, uint32_t usage,
                              uint32_t format, D3D9_Pool pool, D3D9_Texture** texture);
    D3D9_RESULT CreateCubeTexture(uint32_t edge, uint32_t levels, uint32_t usage, uint32_t format,
                                  D3D9_Pool pool, D3D9_Texture** texture);
    D3D9_RESULT CreateDepthStencilSurface(uint32_t width, uint32_t height, uint32_t format,
                                          D3D9_Surface** surface);
    D3D9_RESULT CreateOffscreenPlainSurface(uint32_t width, uint32_t height, uint32_t format, D3D9_Pool pool,
                                            D3D9_Surface** surface);
    // Each counts one reference.
    D3D9_RESULT GetBackBuffer(D3D9_Surface** surface);
    D3D9_RESULT GetDepthStencilSurface(D3D9_Surface** surface);
    D3D9_RESULT GetRenderTarget(D3D9_Surface** surface);
    D3D9_RESULT SetRenderTarget(D3D9_Surface* surface);
    D3D9_RESULT SetDepthStencilSurface(D3D9_Surface* surface);
    D3D9_RESULT SetTexture(uint32_t stage, D3D9_Texture* texture);
    D3D9_Texture* GetTexture(uint32_t stage) const;
    // Copies between render-target surfaces (the back buffer, render-target levels), scaling.
    D3D9_RESULT StretchRect(D3D9_Surface* source, const D3D9_Rect* sourceRect, D3D9_Surface* dest,
                            const D3D9_Rect* destRect, bool linear);
    // Reads any colour surface into a system-memory surface of the same size as A8R8G8B8.
    D3D9_RESULT GetRenderTargetData(D3D9_Surface* source, D3D9_Surface* dest);

    // --- Drawing from user memory -------------------------------------------------------
    // Fixed-function vertices only: refused while a vertex shader is set.
    D3D9_RESULT SetFVF(uint32_t fvf);
    uint32_t GetFVF() const;
    D3D9_RESULT DrawPrimitiveUP(D3D9_PrimitiveType type, uint32_t primitiveCount, const void* vertices,
                                uint32_t stride);
    D3D9_RESULT DrawIndexedPrimitiveUP(D3D9_PrimitiveType type, uint32_t minIndex, uint32_t vertexCount,
                                       uint32_t primitiveCount, const uint16_t* indices, const void* vertices,
                                       uint32_t stride);

    // --- Buffers, declarations and drawing from them -------------------------------------
    // usage: D3DUSAGE_DYNAMIC, WRITEONLY, SOFTWAREPROCESSING; fvf is kept only.
    D3D9_RESULT CreateVertexBuffer(uint32_t length, uint32_t usage, uint32_t fvf, D3D9_Pool pool,
                                   D3D9_VertexBuffer** buffer);
    // format D3DFMT_INDEX16 or D3DFMT_INDEX32.
    D3D9_RESULT CreateIndexBuffer(uint32_t length, uint32_t usage, uint32_t format, D3D9_Pool pool,
                                  D3D9_IndexBuffer** buffer);
    // Elements up to D3D9_DECL_END (at most D3D9_MAX_DECL_ELEMENTS); each is
    // checked (stream, type, usage, no two with the same usage and index).
    D3D9_RESULT CreateVertexDeclaration(const D3D9_VertexElement* elements,
                                        D3D9_VertexDeclaration** declaration);
    // A declaration replaces the flexible vertex format and the other way round.
    D3D9_RESULT SetVertexDeclaration(D3D9_VertexDeclaration* declaration);
    D3D9_VertexDeclaration* GetVertexDeclaration() const;
    D3D9_RESULT SetStreamSource(uint32_t stream, D3D9_VertexBuffer* buffer, uint32_t offset, uint32_t stride);
    D3D9_RESULT SetIndices(D3D9_IndexBuffer* buffer);
    // Draws from the streams: with a vertex shader through the declaration, else
    // through the flexible vertex format from stream 0. A draw that would read
    // outside a buffer (or, indexed, an index outside [minIndex, minIndex +
    // vertexCount)) is refused with D3DERR_INVALIDCALL.
    D3D9_RESULT DrawPrimitive(D3D9_PrimitiveType type, uint32_t startVertex, uint32_t primitiveCount);
    D3D9_RESULT DrawIndexedPrimitive(D3D9_PrimitiveType type, int32_t baseVertex, uint32_t minIndex,
                                     uint32_t vertexCount, uint32_t startIndex, uint32_t primitiveCount);

    // --- Shaders ----------------------------------------------------------------------------
    // count words of a token stream of version 1.1; a stream that fails its
    // checks is refused with D3DERR_INVALIDCALL (the reason on the log).
    D3D9_RESULT CreateVertexShader(const uint32_t* tokens, size_t count, D3D9_VertexShader** shader);
    D3D9_RESULT CreatePixelShader(const uint32_t* tokens, size_t count, D3D9_PixelShader** shader);
    // Null: the fixed-function pipeline.
    D3D9_RESULT SetVertexShader(D3D9_VertexShader* shader);
    D3D9_RESULT SetPixelShader(D3D9_PixelShader* shader);
    D3D9_VertexShader* GetVertexShader() const;
    D3D9_PixelShader* GetPixelShader() const;
    // count registers of four floats from register start.
    D3D9_RESULT SetVertexShaderConstantF(uint32_t start, const float* data, uint32_t count);
    D3D9_RESULT GetVertexShaderConstantF(uint32_t start, float* data, uint32_t count) const;
    D3D9_RESULT SetPixelShaderConstantF(uint32_t start, const float* data, uint32_t count);
    D3D9_RESULT GetPixelShaderConstantF(uint32_t start, float* data, uint32_t count) const;

    // --- Test hooks ----------------------------------------------------------------------
    // What TestCooperativeLevel answers until changed (D3D_OK, D3DERR_DEVICELOST or
    // D3DERR_DEVICENOTRESET); a successful Reset turns "not reset" into D3D_OK.
    void SetTestCooperativeLevel(D3D9_RESULT result);
    // Makes the next Reset calls fail with the result (D3D_OK: succeed again).
    void SetTestResetResult(D3D9_RESULT result);
    const D3D9_Counters& GetCounters() const;
    void ResetCounters();
    // The current render target's pixel (x, y) as A8R8G8B8, y = 0 the top row.
    uint32_t ReadBackPixel(int x, int y);
    // While on, Present keeps what it showed in the window (gamma applied) for
    // ReadPresentedPixel; (x, y) as for ReadBackPixel, 0 when nothing was kept.
    void SetTestCapturePresent(bool capture);
    uint32_t ReadPresentedPixel(int x, int y) const;

    D3D9_DeviceImpl* Impl() const { return m_impl; }

  private:
    friend class D3D9_Object;
    explicit D3D9_Device(D3D9_DeviceImpl* impl) : m_impl(impl) {}
    ~D3D9_Device() = default;
    D3D9_DeviceImpl* m_impl;
};
