// Inside the Direct3D 9 stand-in: the device's state and the pieces the
// device, texture and program files share. Not for use outside platform/d3d9.
#pragma once
#include <epoxy/gl.h>

#include <cstdint>
#include <deque>
#include <memory>
#include <unordered_map>
#include <vector>

#include "platform/d3d9/d3d9_adapter.h"
#include "platform/d3d9/d3d9_device.h"
#include "platform/d3d9/d3d9_shader.h"
#include "platform/win/win_debug.h"

struct SDL_Window;

// One line of the layer's log: a, then b.
inline void D3D9_Log(const char* a, const char* b = "") {
    Win_OutputDebugString(a);
    Win_OutputDebugString(b);
    Win_OutputDebugString("\n");
}

// A packed A8R8G8B8 colour as red, green, blue and alpha in 0..1.
inline void D3D9_ArgbToVec4(uint32_t argb, float* out) {
    out[0] = float((argb >> 16) & 0xFF) / 255.0f;
    out[1] = float((argb >> 8) & 0xFF) / 255.0f;
    out[2] = float(argb & 0xFF) / 255.0f;
    out[3] = float(argb >> 24) / 255.0f;
}

// Compiles and links a program from GLSL sources; 0 on failure, with the
// reason logged under the label ("generated", "present").
GLuint D3D9_LinkProgram(const char* vertexSource, const char* fragmentSource, const char* label);

// Uniform groups: each has a generation number that grows when its data
// changes; a program uploads a group when its copy is older.
enum D3D9_UniformGroup {
    D3D9_UG_TRANSFORM,
    D3D9_UG_PROJECTION,
    D3D9_UG_VIEWPORT,
    D3D9_UG_TEXMATRIX,
    D3D9_UG_LIGHTS,
    D3D9_UG_MATERIAL,
    D3D9_UG_FOG,
    D3D9_UG_TFACTOR,
    D3D9_UG_ALPHAREF,
    D3D9_UG_VSCONST,
    D3D9_UG_PSCONST,
    D3D9_UG_BUMPENV,
    D3D9_UG_COUNT
};

// Everything the generated program depends on. Stage words beyond the first
// disabled stage are zero so equal pipelines share one program.
struct D3D9_ProgramKey {
    uint32_t fvf;
    uint32_t flags;                        // D3D9_PK_* below
    uint32_t lightTypes;                   // 2 bits per light: 0 off, else the light type
    uint32_t materialSources;              // 2 bits each: diffuse, ambient, specular, emissive
    uint32_t colorStage[D3D9_MAX_STAGES];  // op | arg1 << 5 | arg2 << 11 | arg0 << 17 | temp << 23 | tex type
                                           // << 24
    uint32_t alphaStage[D3D9_MAX_STAGES];  // op | arg1 << 5 | arg2 << 11 | arg0 << 17
    uint32_t texCoord[D3D9_MAX_STAGES];    // set | source << 4 | count << 8 | projected << 12
    uint32_t vertexShader;                 // shader id, 0 for the fixed-function vertex pipeline
    uint32_t pixelShader;                  // shader id, 0 for the texture stages
    uint32_t textureTypes;                 // pixel shaders: 2 bits a stage, 0 none, 1 2D, 2 cube

    bool operator==(const D3D9_ProgramKey& o) const;
};

enum : uint32_t {
    D3D9_PK_LIGHTING = 1u << 0,
    D3D9_PK_NORMALIZE = 1u << 1,
    D3D9_PK_LOCALVIEWER = 1u << 2,
    D3D9_PK_SPECULAR = 1u << 3,
    D3D9_PK_COLORVERTEX = 1u << 4,
    D3D9_PK_RANGEFOG = 1u << 5,
    D3D9_PK_CLIPCONTROL = 1u << 6,  // the context maps clip depth 0..1 itself
    D3D9_PK_ALPHAFUNC_SHIFT = 8,    // 4 bits: D3DCMP_*, 0 = no alpha test
    D3D9_PK_FOGMODE_SHIFT = 12,     // 2 bits: D3DFOG_*
    D3D9_PK_FOGTABLE = 1u << 14,    // per-pixel (table) fog, else per-vertex
};

struct D3D9_ProgramKeyHash {
    size_t operator()(const D3D9_ProgramKey& k) const;
};

struct D3D9_Program {
    GLuint program = 0;
    GLint uWorldView = -1, uProj = -1, uNormalMatrix = -1, uWFog = -1;
    GLint uViewport = -1, uPixelOffset = -1;
    GLint uTexMatrix = -1;
    GLint uLightPos = -1, uLightDir = -1, uLightDiffuse = -1, uLightSpecular = -1, uLightAmbient = -1;
    GLint uLightAtten = -1, uLightSpot = -1;
    GLint uMatDiffuse = -1, uMatAmbient = -1, uMatSpecular = -1, uMatEmissive = -1, uMatPower = -1;
    GLint uGlobalAmbient = -1;
    GLint uFogColor = -1, uFogParams = -1;
    GLint uTFactor = -1, uAlphaRef = -1;
    GLint uVc = -1, uPc = -1, uBumpEnv = -1, uBumpLum = -1, uWOne = -1;
    uint32_t generation[D3D9_UG_COUNT] = {};
    uint32_t wOne = 0;  // the last value of u_wOne sent
};

// The lights as the generated programs read them, positions and directions
// in view space: built once per change of the lights or the view, then only
// uploaded by each program that is behind.
struct D3D9_LightUniforms {
    float position[D3D9_MAX_LIGHTS][4];
    float direction[D3D9_MAX_LIGHTS][4];
    float diffuse[D3D9_MAX_LIGHTS][4];
    float specular[D3D9_MAX_LIGHTS][4];
    float ambient[D3D9_MAX_LIGHTS][4];
    float attenuation[D3D9_MAX_LIGHTS][4];  // constant, linear, quadratic, range
    float spot[D3D9_MAX_LIGHTS][4];         // cos(theta / 2), cos(phi / 2), falloff
    uint32_t generation = 0;                // the D3D9_UG_LIGHTS generation built from; 0: never
};

// Builds and links the program for a key with the translations of its vertex
// and pixel shaders (null where the key has none); null (reason logged) on failure.
std::unique_ptr<D3D9_Program> D3D9_BuildProgram(const D3D9_ProgramKey& key, const D3D9_ShaderCode* vertex,
                                                const D3D9_ShaderCode* pixel);

struct D3D9_BufferImpl {
    D3D9_DeviceImpl* device = nullptr;  // null once the device is gone
    D3D9_Buffer* outer = nullptr;
    int refs = 1;
    bool index = false;
    uint32_t length = 0;
    uint32_t usage = 0;
    uint32_t format = 0;  // index buffers: D3DFMT_INDEX16 or D3DFMT_INDEX32
    std::unique_ptr<uint8_t[]> memory;
    GLuint gl = 0;
    bool locked = false;
    uint32_t lockOffset = 0, lockSize = 0, lastLockFlags = 0;
    // Bytes changed since OpenGL last got them; orphan: the next send starts a new store.
    uint32_t dirtyLo = 0, dirtyHi = 0;
    bool orphan = false;
    bool stored = false;  // OpenGL has allocated the store of `gl`
    // Stores a discard left behind while OpenGL may still draw from them, each
    // with the frame it was left in. A later discard takes one whose frame
    // OpenGL has finished drawing instead of having OpenGL allocate (and clear)
    // a whole new store.
    struct RetiredStore {
        GLuint gl = 0;
        bool drawn = false;  // false: a spare never drawn from, free at once
        uint64_t frame = 0;  // the device's frame it was left in
    };
    std::vector<RetiredStore> retired;
    // A lock without D3DLOCK_DISCARD or D3DLOCK_NOOVERWRITE changed bytes that
    // have not all been sent: OpenGL may still be drawing from them.
    bool plainLock = false;
};

// Deletes the buffer's OpenGL stores (the current and the retired ones).
void D3D9_DeleteStores(D3D9_BufferImpl* b);

struct D3D9_DeclarationImpl {
    D3D9_DeviceImpl* device = nullptr;
    int refs = 1;
    std::vector<D3D9_VertexElement> elements;
};

struct D3D9_ShaderImpl {
    D3D9_DeviceImpl* device = nullptr;
    D3D9_Shader* outer = nullptr;
    int refs = 1;
    uint32_t id = 0;  // never reused, so a program built for a released shader is never found again
    D3D9_ShaderCode code;
};

struct D3D9_TextureImpl {
    D3D9_DeviceImpl* device = nullptr;
    int refs = 1;
    bool cube = false;
    uint32_t format = 0;
    uint32_t usage = 0;
    D3D9_Pool pool = D3DPOOL_MANAGED;
    uint32_t width = 0, height = 0, levels = 1;
    uint32_t lod = 0;
    GLuint gl = 0;
    GLenum target = GL_TEXTURE_2D;
    // Per level and face: the memory of an open lock, and whether it was ever written.
    struct Level {
        std::unique_ptr<uint8_t[]> memory;  // D3D9_SurfaceSize bytes while locked
        bool locked = false;
        bool readOnly = false;
        bool written = false;
        D3D9_Surface* surface = nullptr;  // made on first request, owned here
    };
    std::vector<Level> levelData;  // face * levels + level

    Level& At(uint32_t level, uint32_t face) { return levelData[face * levels + level]; }
    uint32_t LevelWidth(uint32_t level) const { return width >> level ? width >> level : 1; }
    uint32_t LevelHeight(uint32_t level) const { return height >> level ? height >> level : 1; }
};

// How a Direct3D format is held by OpenGL.
struct D3D9_GLFormat {
    GLenum internal;
    GLenum format;
    GLenum type;
    GLint swizzle[4];
    bool compressed;
    bool convertA4L4;  // expanded to A8L8 on upload
};
bool D3D9_GetGLFormat(uint32_t format, bool s3tc, D3D9_GLFormat* out);

// Where the parts of a vertex of a flexible format lie, in bytes from its start.
struct D3D9_FvfLayout {
    uint32_t positionCount;  // 3, or 4 for pre-transformed and x, y, z, w positions
    uint32_t normal;         // offsets of the parts present
    uint32_t diffuse;
    uint32_t specular;
    uint32_t texSets;  // texture-coordinate sets, at most 8
    uint32_t texOffset[8];
    uint32_t texCount[8];  // components of each set, 1 to 4
    uint32_t size;         // the smallest stride
};
D3D9_FvfLayout D3D9_FvfLayoutOf(uint32_t fvf);

// Vertices a draw of this many primitives reads (0 for an unknown type).
inline uint64_t D3D9_VertexCount(D3D9_PrimitiveType type, uint32_t primitives) {
    const uint64_t p = primitives;
    switch (type) {
        case D3DPT_POINTLIST:
            return p;
        case D3DPT_LINELIST:
            return p * 2;
        case D3DPT_LINESTRIP:
            return p + 1;
        case D3DPT_TRIANGLELIST:
            return p * 3;
        case D3DPT_TRIANGLESTRIP:
        case D3DPT_TRIANGLEFAN:
            return p + 2;
        default:
            return 0;
    }
}

inline GLenum D3D9_PrimitiveMode(D3D9_PrimitiveType type) {
    switch (type) {
        case D3DPT_POINTLIST:
            return GL_POINTS;
        case D3DPT_LINELIST:
            return GL_LINES;
        case D3DPT_LINESTRIP:
            return GL_LINE_STRIP;
        case D3DPT_TRIANGLESTRIP:
            return GL_TRIANGLE_STRIP;
        case D3DPT_TRIANGLEFAN:
            return GL_TRIANGLE_FAN;
        default:
            return GL_TRIANGLES;
    }
}

struct D3D9_FramebufferKey {
    GLuint color;
    GLenum colorTarget;
    uint32_t colorLevel;
    GLuint depth;
};

struct D3D9_DeviceImpl {
    D3D9_Device* outer = nullptr;
    D3D9_Object* d3d = nullptr;
    Win_Window* window = nullptr;
    SDL_Window* sdl = nullptr;
    void* context = nullptr;
    D3D9_PresentParams params{};
    D3D9_Caps caps{};
    bool glUsable = true;  // false once the context can no longer be made current (window gone)
    bool clipControl = false;
    bool s3tc = false;
    bool anisotropic = false;
    D3D9_RESULT cooperativeLevel = D3D_OK;
    D3D9_RESULT testResetResult = D3D_OK;
    bool inScene = false;
    D3D9_Counters counters{};

    // Back buffer and depth buffer: our own storage, rows top first.
    D3D9_Texture* backBufferTexture = nullptr;
    D3D9_Surface* backBuffer = nullptr;
    D3D9_Surface* autoDepth = nullptr;
    D3D9_Surface* renderTarget = nullptr;  // referenced
    D3D9_Surface* depthSurface = nullptr;  // referenced
    uint32_t targetWidth = 0, targetHeight = 0;
    bool framebufferDirty = true;
    GLuint boundFramebuffer = 0;
    struct FramebufferEntry {
        D3D9_FramebufferKey key;
        GLuint fbo;
    };
    std::vector<FramebufferEntry> framebuffers;

    // Gamma ramp and the present pass.
    // The ramp is presented in the cheapest way that gives its result: an
    // identity ramp copies the back buffer to the window, a power curve per
    // channel is computed in the present pass, any other ramp is looked up.
    enum class GammaMode { identity, curve, table };
    uint16_t gamma[3][256];
    GammaMode gammaMode = GammaMode::identity;
    float gammaExponent[3] = {1.0f, 1.0f, 1.0f};
    bool gammaDirty = true;
    GLuint gammaTexture = 0;
    GLuint presentProgram = 0;       // through the table
    GLuint presentCurveProgram = 0;  // through the curve
    GLint presentExponent = -1;
    GLuint presentVao = 0;
    GLuint presentFramebuffer = 0;  // reads the back buffer for the copy
    bool windowAlpha = true;        // the window keeps alpha: the copy sets it opaque
    bool capturePresent = false;
    std::vector<uint32_t> presented;  // A8R8G8B8 rows top first
    uint32_t presentedWidth = 0, presentedHeight = 0;

    // States as set.
    uint32_t renderStates[D3D9_RENDER_STATE_COUNT];
    uint32_t samplerStates[D3D9_MAX_STAGES][D3D9_SAMPLER_STATE_COUNT];
    uint32_t stageStates[D3D9_MAX_STAGES][D3D9_STAGE_STATE_COUNT];
    D3D9_Matrix world{}, view{}, projection{}, texMatrix[D3D9_MAX_STAGES]{};
    D3D9_Viewport viewport{};
    D3D9_Light lights[D3D9_MAX_LIGHTS]{};
    bool lightEnabled[D3D9_MAX_LIGHTS]{};
    D3D9_Material material{};
    D3D9_Texture* textures[D3D9_MAX_STAGES]{};
    uint32_t fvf = 0;
    uint32_t vertexSize = 0;  // bytes of a vertex of fvf: the smallest stride a draw may give

    // What OpenGL has.
    GLuint samplers[D3D9_MAX_STAGES]{};
    bool samplerDirty[D3D9_MAX_STAGES]{};
    GLuint boundTexture[D3D9_MAX_STAGES]{};
    GLenum boundTarget[D3D9_MAX_STAGES]{};
    int activeUnit = 0;
    D3D9_Viewport appliedViewport{};
    bool appliedViewportValid = false;

    // Programs.
    bool keyDirty = true;
    D3D9_ProgramKey key{};
    std::unordered_map<D3D9_ProgramKey, std::unique_ptr<D3D9_Program>, D3D9_ProgramKeyHash> programs;
    D3D9_Program* program = nullptr;
    GLuint boundProgram = 0;
    uint32_t generation[D3D9_UG_COUNT];
    bool transformDirty = true;
    float worldView[16], normalMatrix[9];
    D3D9_LightUniforms lightUniforms;

    // Streaming of user-memory vertices and indices.
    GLuint vertexRing = 0, indexRing = 0;
    size_t vertexRingSize = 0, vertexRingUsed = 0;
    size_t indexRingSize = 0, indexRingUsed = 0;
    struct VertexArray {
        uint32_t fvf, stride;
        GLuint vao;
    };
    std::vector<VertexArray> vertexArrays;
    GLuint boundVao = 0;

    // Drawing from buffers.
    struct StreamSource {
        D3D9_Buffer* buffer = nullptr;  // referenced
        uint32_t offset = 0, stride = 0;
    };
    StreamSource streams[D3D9_MAX_STREAMS];
    D3D9_Buffer* indices = nullptr;                 // referenced
    D3D9_VertexDeclaration* declaration = nullptr;  // referenced
    D3D9_Shader* vertexShader = nullptr;            // referenced
    D3D9_Shader* pixelShader = nullptr;             // referenced
    float vsConstants[D3D9_VS_CONSTANTS][4]{};
    float psConstants[D3D9_PS_CONSTANTS][4]{};
    uint32_t nextShaderId = 1;
    GLuint streamVao = 0;
    // What the stream vertex array's sixteen attributes were last given:
    // consecutive draws from the same buffers and layout (most of a frame's)
    // then change no OpenGL state, which the driver would check again at the
    // next draw. Forgotten when a buffer is deleted (its name may come back
    // for another buffer) and with the vertex array.
    struct StreamAttribute {
        GLuint buffer = 0;
        GLint size = 0;
        GLenum type = 0;
        GLboolean normalised = GL_FALSE;
        GLsizei stride = 0;
        size_t offset = 0;
        bool enabled = false;
        bool constant = false;  // disabled, reading (0, 0, 0, 1)
    };
    StreamAttribute streamAttributes[16];
    bool streamAttributesKnown = false;
    // The attributes the current vertex shader and declaration (or flexible
    // format) read, where from and how: worked out again only when one of
    // those changes.
    struct StreamLayout {
        struct Source {
            GLuint location;
            uint32_t stream;
            uint32_t offset;  // within the vertex
            uint32_t bytes;   // of one vertex's component
            GLint size;
            GLenum type;
            GLboolean normalised;
        };
        Source sources[16];
        uint32_t count = 0;
        uint32_t streams = 0;    // bit per stream read
        uint32_t wOne = 0;       // inputs whose w reads 1 (packed three-component types)
        uint32_t minStride = 0;  // flexible formats: the smallest stride of stream 0
        bool known = false;
    };
    StreamLayout streamLayout;
    // The buffers, offsets and strides of the streams the attributes were
    // last pointed at with this layout: a draw that finds them unchanged (and
    // the vertex array's attributes known) sets no attribute at all.
    struct AppliedStream {
        GLuint buffer = 0;
        uint32_t offset = 0, stride = 0;
    };
    AppliedStream appliedStreams[D3D9_MAX_STREAMS];
    bool streamsApplied = false;
    uint32_t wOne = 0;  // vertex-shader inputs whose w is 1 (packed three-component types)
    // The frames OpenGL may still be drawing: each Present leaves one fence
    // behind the frame's commands, and a buffer store left in a frame is free
    // once that frame's fence has passed. One fence a frame instead of one a
    // discarded store: every fence makes the driver take the commands queued
    // so far, and a software rasteriser then starts another scene mid-frame.
    struct FrameFence {
        uint64_t frame;
        GLsync fence;
    };
    std::deque<FrameFence> frameFences;
    uint64_t frame = 0;       // the frame being drawn: the Presents so far
    uint64_t framesDone = 0;  // the frames before this one are drawn
    // Takes the passed fences off the front, oldest first.
    void PollFrameFences();
    // Everything made by the device, detached when the device goes first.
    std::vector<D3D9_BufferImpl*> liveBuffers;
    std::vector<D3D9_DeclarationImpl*> liveDeclarations;
    std::vector<D3D9_ShaderImpl*> liveShaders;

    void Bump(D3D9_UniformGroup group) { ++generation[group]; }
    // OpenGL may be called: the context exists and is current (objects a
    // window outlived are freed with its context instead).
    bool GLCurrent() const;

    // Device set-up and per-draw work (d3d9_device.cpp).
    bool InitGL();
    void ShutdownGL();
    bool MakeBackBuffer();
    void FreeBackBuffer();
    void SetDefaultStates();
    void ApplyRenderState(uint32_t state, uint32_t value);
    void ApplyFramebuffer();
    void ApplyViewport();
    void ApplySamplers(uint32_t stage);
    void BindTextureUnit(uint32_t stage, GLenum target, GLuint texture);
    bool PrepareDraw();
    // Counts and reports a draw whose program samples the render target's texture.
    void CheckFeedback();
    bool feedbackReported = false;
    void UpdateKey();
    void UploadUniforms(D3D9_Program* p);
    void BuildLightUniforms();
    GLuint VertexArrayFor(uint32_t fvf, uint32_t stride);
    void ForgetFramebuffersOf(GLuint texture, GLuint renderbuffer);
    GLuint FramebufferFor(const D3D9_FramebufferKey& key);
    // Binds a frame buffer reading the colour surface; false when it has no colour storage.
    bool BindReadSurface(D3D9_Surface* surface, GLuint* fbo);

    // Buffers, declarations, shaders and their draws (d3d9_draw.cpp).
    static D3D9_RESULT MakeBuffer(D3D9_DeviceImpl* d, bool index, uint32_t length, uint32_t usage,
                                  uint32_t format, D3D9_Buffer** out);
    static D3D9_RESULT MakeShader(D3D9_DeviceImpl* d, const uint32_t* tokens, size_t count, bool pixel,
                                  D3D9_Shader** out);
    bool SetUpStreams(uint32_t firstVertex, uint32_t lastVertex, int32_t base);
    bool BuildStreamLayout();
    void SendBufferRange(D3D9_BufferImpl* b, uint32_t lo, uint32_t hi);
    const D3D9_ShaderCode* ShaderCodeOf(uint32_t id) const;
    void ForgetProgramsOf(uint32_t shaderId);
    // Drops the streams, indices, declaration and shaders set (release and reset).
    void ClearBindings();
    void DetachObjects();

    // Textures (d3d9_texture.cpp).
    D3D9_RESULT CreateTextureImpl(bool cube, uint32_t width, uint32_t height, uint32_t levels, uint32_t usage,
                                  uint32_t format, D3D9_Pool pool, D3D9_Texture** out);
    void DestroyTexture(D3D9_TextureImpl* t);
};

// The GL texture target of a cube face or 2D level.
inline GLenum D3D9_FaceTarget(const D3D9_TextureImpl* t, uint32_t face) {
    return t->cube ? GLenum(GL_TEXTURE_CUBE_MAP_POSITIVE_X + face) : GLenum(GL_TEXTURE_2D);
}
