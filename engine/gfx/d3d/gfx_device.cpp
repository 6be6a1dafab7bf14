// GFX_Device: the state cache, transforms, viewport and screen rectangle,
// lights, materials, scenes, clears, fog, switches and statistics.
#include "engine/gfx/d3d/gfx_device.h"

#include <bit>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <iterator>

#include "engine/core/kiv_debug.h"

// Keeps the Direct3D 9 device's state in step with what the engine asks for, while vertices still
// waiting in primitive buffers are drawn with the state they were written under. State setters
// here typically flush pending buffers, store the new value and then either call Direct3D directly
// or mark the value dirty. SendTransforms turns dirty matrices into device calls before a draw,
// and resetting m_passIndex makes the pass state be applied again. The outermost BeginScene and
// EndScene bracket a frame: the first forgets the cached state, the second flushes before closing.
// Materials hang on a list owned by the device and take part in the same flushing through
// BeforeChange.
GFX_Device* GFX_Device::s_instance = nullptr;
// Counts the users added by AddUser. At 0 or 1 the next Release destroys the device; at 2 or more
// it just lowers the count.
int GFX_Device::s_useCount = 0;

namespace {

// Dirty bits.
enum : uint32_t {
    DIRTY_WORLD = 1,
    DIRTY_VIEW = 2,
    DIRTY_PROJECTION = 4,
    // Raised together with DIRTY_VIEW by SetView and cleared with it by SendTransforms.
    DIRTY_VIEW_DERIVED = 8,
    // Raised by SetTextureMatrix. SendTransforms leaves it set, since it sends world, view and
    // projection but no texture matrices.
    DIRTY_TEXMATRIX = 16,
    DIRTY_LIGHT_COLOURS = 32,
    DIRTY_MATERIAL = 64,
};

// Starts at 1 because id 0 in m_applied means that no known material is on the device.
uint32_t g_nextMaterialId = 1;
// Set while FlushPrimBuffers walks the buffers, so that a setter called from DrawPending cannot
// start a second walk inside the first.
bool g_flushing = false;

// KIV matrices take column vectors; Direct3D takes row vectors: the transpose.
D3D9_Matrix ToD3D(const KIV_Matrix& m) {
    // Element (r, c) moves from index 4r + c to 4c + r. The translation, for example, goes from 3,
    // 7 and 11 to 12, 13 and 14, where Direct3D's row vectors expect it.
    D3D9_Matrix d;
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) d.m[4 * c + r] = m.m[4 * r + c];
    return d;
}

}  // namespace

// ---------------------------------------------------------------------------------------
// Materials

GFX_Material::GFX_Material(GFX_Device* owner) : m_owner(owner) {
    m_state = GFX_MaterialState{};
    m_state.id = g_nextMaterialId++;
    // After 0xFFFFFFFF the counter wraps to 0, which is skipped: a material with id 0 would look
    // already applied after BeforeChange had cleared m_applied.id.
    if (g_nextMaterialId == 0) g_nextMaterialId = 1;
    m_state.shader.flags = 0x20000;
    m_state.ambient = 0x202020;
    m_state.diffuse = 0xffffff;
    m_state.specular = 0x8080;
    m_state.power = 10.0f;
    m_state.cullMode = 0;
    m_state.clipping = 1;
}

GFX_Material::~GFX_Material() {
    // Pending vertices must be drawn while the material's state still exists, so this comes before
    // the buffers are handed over and the material leaves the list. The loop below ends only
    // because SetMaterial takes the buffer off m_buffers.
    BeforeChange();
    // Buffers drawn with this material go on with the device's default one.
    while (m_buffers != nullptr) m_buffers->SetMaterial(nullptr);
    if (m_owner != nullptr) {
        if (m_prev != nullptr) m_prev->m_next = m_next;
        if (m_next != nullptr) m_next->m_prev = m_prev;
        // The head has no m_prev, so the owner's list pointer has to be moved on separately.
        if (m_owner->m_materials == this) m_owner->m_materials = m_next;
    }
}

// Must run before m_state is touched. It draws what was queued with the old state, then clears the
// applied id if this material is the one on the device; the id stays the same across edits, so
// without that a changed material would still compare as current.
void GFX_Material::BeforeChange() {
    if (m_owner == nullptr) return;
    m_owner->FlushMaterialBuffers(this);
    if (m_owner->m_applied.id == m_state.id) m_owner->m_applied.id = 0;
}

// Sets up a shader with at most one texture: tex2 to tex4 are cleared so that none survives from
// an earlier SetShader. The other shader fields keep their values.
void GFX_Material::SetFlags(uint32_t flags, uint32_t cpack, GFX_Texture* tex1) {
    BeforeChange();
    m_state.shader.flags = flags;
    m_state.shader.cpack = cpack;
    m_state.shader.tex1 = tex1;
    m_state.shader.tex2 = m_state.shader.tex3 = m_state.shader.tex4 = nullptr;
}

void GFX_Material::SetCullMode(uint32_t mode) {
    BeforeChange();
    m_state.cullMode = mode;
}

void GFX_Material::SetClipping(uint32_t clipping) {
    BeforeChange();
    m_state.clipping = clipping;
}

// Copies the whole shader record, texture pointers included, and leaves colours, culling and
// clipping as they were.
void GFX_Material::SetShader(const GFX_Shader& shader) {
    BeforeChange();
    m_state.shader = shader;
}

void GFX_Material::SetShaderAndColours(const GFX_Shader& shader, uint32_t emissive, uint32_t ambient,
                                       uint32_t diffuse, uint32_t specular, float power) {
    BeforeChange();
    m_state.shader = shader;
    m_state.emissive = emissive;
    m_state.ambient = ambient;
    m_state.diffuse = diffuse;
    m_state.specular = specular;
    m_state.power = power;
}

// Puts the new material at the head of the device's list. The constructor records the owner but
// does not link, so a material made any other way would not be on the list.
GFX_Material* GFX_Device::CreateMaterial() {
    auto* m = new GFX_Material(this);
    m->m_next = m_materials;
    if (m_materials != nullptr) m_materials->m_prev = m;
    m_materials = m;
    return m;
}

// ---------------------------------------------------------------------------------------
// Singleton

GFX_Device::GFX_Device() {
    KIV_Matrix::SetIdentity(m_world);
    KIV_Matrix::SetIdentity(m_view);
    KIV_Matrix::SetIdentity(m_viewInverse);
    KIV_Matrix::SetIdentity(m_projection);
    KIV_Matrix::SetIdentity(m_projectionAsSet);
    for (Stage& s : m_stages) KIV_Matrix::SetIdentity(s.matrix);
}

void GFX_Device::AddUser() {
    if (s_instance != nullptr) ++s_useCount;
}

// Drops one user and destroys the device with the last. With a count of 2 the first call returns
// at 1 and the second deletes. A pointer that is not the current instance is reported and left
// alone. After the deleting call the caller's pointer is dead.
void GFX_Device::Release() {
    if (s_instance != this) {
        KIV_DebugPrint("Error releasing the graphics sub-system\n");
        return;
    }
    if (s_useCount > 0 && --s_useCount > 0) return;
    // Cleared before the delete, so code reached from Destroy already sees no current instance.
    s_instance = nullptr;
    delete this;
}

GFX_Device::~GFX_Device() {
    Destroy();
}

void GFX_Device::SetTestDeviceState(D3D9_RESULT result) {
    if (m_d3d != nullptr) m_d3d->SetTestCooperativeLevel(result);
}

// ---------------------------------------------------------------------------------------
// State cache

void GFX_Device::FlushPrimBuffers() {
    // A buffer has something to draw when it is locked and m_write is past m_flushed; the others
    // are skipped. Calls made during a flush return here and are not counted in m_flushCount.
    if (g_flushing) return;
    g_flushing = true;
    ++m_flushCount;
    for (GFX_PrimBuffer* b = m_primBuffers; b != nullptr; b = b->m_next)
        if (b->m_lock != nullptr && b->m_write > b->m_flushed) b->DrawPending();
    g_flushing = false;
}

// Flushes just the buffers linked to one material, through m_materialNext instead of m_next. Its
// guard is separate from g_flushing, so a material change made during a full flush can still draw
// that material's buffers, but not recurse into itself.
void GFX_Device::FlushMaterialBuffers(GFX_Material* material) {
    static bool flushing = false;
    if (flushing) return;
    flushing = true;
    for (GFX_PrimBuffer* b = material->m_buffers; b != nullptr; b = b->m_materialNext)
        if (b->m_lock != nullptr && b->m_write > b->m_flushed) b->DrawPending();
    flushing = false;
}

void GFX_Device::EvictManagedResources() {
    if (m_d3d != nullptr) m_d3d->EvictManagedResources();
}

void GFX_Device::ResetDynamicBuffers() {
    for (GFX_PrimBuffer* b = m_primBuffers; b != nullptr; b = b->m_next) b->StartFrame();
    for (GFX_IndexPool* p = m_indexPools; p != nullptr; p = p->m_next) p->StartFrame();
}

// Makes the cache forget what the device holds, by unbinding textures, streams, indices and
// shaders and by storing values that no real request should match. The next draw then sends its
// state in full instead of skipping calls that look redundant. Pending buffers are not flushed
// here, so callers that may have some flush first, as SetFog does.
void GFX_Device::ResetStateCache() {
    if (m_d3d == nullptr) return;
    m_key = 0;
    m_keyMask = 0xfff0000f;
    m_lightsDirty = true;
    m_lastShaderFlags = 0x80000000u;
    for (int s = 0; s < GFX_MAX_STAGES; ++s) {
        m_stages[s].texture = nullptr;
        m_appliedStageOp[s] = 0xFFFFFFFFu;
        // The applied ids are taken from the same counter that numbers texture matrices, so they
        // match no stage's changeId. With the counter at 10, stage s gets 10 + s; the counter then
        // moves to 14, and the next SetTextureMatrix gets a number not yet used.
        m_appliedMatrixId[s] = m_changeCounter + uint32_t(s);
        m_d3d->SetTexture(uint32_t(s), nullptr);
    }
    m_changeCounter += 4;
    m_passIndex = -1;
    // Restores the limit asked for through SetSkinWeightLimit, in case the working value has been
    // changed since.
    m_skinWeightLimit = m_skinWeightRequested;
    m_d3d->SetFVF(0);
    // Blend state, pixel shader, vertex-shader choice, stage words and streams are all unknown now.
    for (uint32_t& b : m_blend) b = 0xFFFFFFFFu;
    // Filling with 0xFF bytes makes the stored words all ones, the same "unknown" mark used for
    // the blend entries above.
    std::memset(m_appliedWords, 0xFF, sizeof(m_appliedWords));
    for (int s = 0; s < GFX_MAX_STAGES; ++s) m_stageTextures[s] = nullptr;
    m_lastPassFlags = 0x80000000u;
    m_selectedKey = 0;
    m_selectedShader = nullptr;
    m_selectionValid = false;
    m_boundVertexShader = nullptr;
    m_currentFormat = nullptr;
    m_currentFormatBones = 0;
    m_decode = nullptr;
    m_tfactorValid = false;
    for (int i = 0; i < 2; ++i) {
        m_boundStreams[i] = nullptr;
        m_boundStrides[i] = 0;
        m_d3d->SetStreamSource(uint32_t(i), nullptr, 0, 0);
    }
    m_d3d->SetIndices(nullptr);
    m_d3d->SetVertexShader(nullptr);
    m_d3d->SetPixelShader(nullptr);
    m_pixelShaderInUse = nullptr;
    // Register c0 is reloaded at each reset while vertex shaders are in use, because nothing else
    // in the reset puts shader constants back.
    if (VertexShadersInUse()) {
        const float c0[4] = {0.5f, 1.0f / 32767.0f, 0.0f, 1.0f};
        SetVertexConstants(0, c0, 1);
    }
    m_applied = GFX_MaterialState{};
    // The textures are set to -1 and not to null, since null is a valid request for no texture and
    // would compare as already applied.
    m_applied.shader.tex1 = m_applied.shader.tex2 = m_applied.shader.tex3 = m_applied.shader.tex4 =
        reinterpret_cast<GFX_Texture*>(intptr_t(-1));
    m_applied.cullMode = 0xFFFFFFFFu;
    m_applied.clipping = 0xFFFFFFFFu;
}

// ---------------------------------------------------------------------------------------
// Transforms

void GFX_ProjectionDepths(const KIV_Matrix& p, float* zNear, float* zFar) {
    // Near is the clip w at the depth where clip z is 0, far the clip w where clip z equals w. For
    // near 1 and far 10, e10 and e11 are -10/9, e14 is -1 and e15 is 0: near gives 0 + 1 * 1 = 1,
    // and far gives 0 - (10/9) / (-1/9) = 10. An orthographic matrix has e14 = 0 and gets the
    // fixed pair 1 and 2.
    float e10 = p.m[10], e11 = p.m[11], e14 = p.m[14], e15 = p.m[15];
    // A matrix without depth (or one whose far plane lies at infinity) has no
    // meaningful range; answer the fixed pair rather than divide by zero.
    if (e14 * e10 == 0.0f || e14 * (e10 - e14) + e15 == 0.0f || e10 - e14 == 0.0f) {
        *zNear = 1.0f;
        *zFar = 2.0f;
        return;
    }
    *zNear = e15 - e14 * (e11 / e10);
    *zFar = e15 + e14 * ((e15 - e11) / (e10 - e14));
}

void GFX_Device::ApplyProjection() {
    // Starts again from the matrix as it was set, so switching the mirror on and off cannot negate
    // the same rows twice. Flipping both x and y is a half turn, which keeps the winding of
    // triangles and so leaves culling alone.
    m_projection = m_projectionAsSet;
    if (m_options & GFX_OPT_MIRROR)
        for (int i = 0; i < 8; ++i) m_projection.m[i] = -m_projection.m[i];  // clip x and y flip
    m_dirty |= DIRTY_PROJECTION;
}

void GFX_Device::SetProjection(const KIV_Matrix& matrix) {
    // Passing back the reference from GetProjection is a no-op. Accepting m_projection as input
    // would store a possibly mirrored matrix as the unmirrored one.
    if (&matrix == &m_projectionAsSet || &matrix == &m_projection) return;
    FlushPrimBuffers();
    m_projectionAsSet = matrix;
    GFX_ProjectionDepths(matrix, &m_near, &m_far);
    ApplyProjection();
}

// Returns the matrix without the mirror, so a caller can save it and set it again later without
// flipping the picture.
const KIV_Matrix& GFX_Device::GetProjection() {
    return m_projectionAsSet;
}

void GFX_Device::SetView(const KIV_Matrix& matrix) {
    if (&matrix == &m_view) return;
    FlushPrimBuffers();
    m_view = matrix;
    // A view that cannot be inverted gets an identity inverse, so the code that uses m_viewInverse
    // still has defined values.
    if (!KIV_Matrix::Invert(m_view, m_viewInverse)) KIV_Matrix::SetIdentity(m_viewInverse);
    m_dirty |= DIRTY_VIEW | DIRTY_VIEW_DERIVED;
    // Texture matrices are combined with the view's inverse, so a new view makes the applied ones
    // stale even though their own changeId has not moved. Fresh applied ids force them to be sent
    // again.
    for (int s = 0; s < GFX_MAX_STAGES; ++s) m_appliedMatrixId[s] = m_changeCounter + uint32_t(s);
    m_changeCounter += 4;
    m_passIndex = -1;
}

void GFX_Device::SetWorld(const KIV_Matrix& matrix) {
    if (&matrix == &m_world) return;
    FlushPrimBuffers();
    m_world = matrix;
    m_dirty |= DIRTY_WORLD;
}

void GFX_Device::SetTextureMatrix(const KIV_Matrix& matrix, int stage) {
    if (stage < 0 || stage >= GFX_MAX_STAGES) return;
    Stage& s = m_stages[stage];
    // Compares the sixteen floats bit for bit and ignores the flags field. An equal matrix costs
    // neither a flush nor a new change id.
    if (std::memcmp(s.matrix.m, matrix.m, sizeof(matrix.m)) == 0) return;
    FlushPrimBuffers();
    // The number identifies this matrix. It differs from the stage's m_appliedMatrixId until the
    // matrix has been applied.
    s.changeId = m_changeCounter++;
    s.matrix = matrix;
    m_passIndex = -1;
    m_dirty |= DIRTY_TEXMATRIX;
}

// Before each draw: the dirty transforms go to the fixed-function device, or
// to the vertex shaders' registers (c22-c25 projection, c42-c44 world times view).
void GFX_Device::SendTransforms() {
    if (m_d3d == nullptr) return;
    if (VertexShadersInUse()) {
        // A KIV matrix stores its rows in order, so each register receives one row and no
        // transpose is needed, unlike the fixed-function path with ToD3D.
        if (m_dirty & DIRTY_PROJECTION) SetVertexConstants(22, m_projection.m, 4);
        if (m_dirty & (DIRTY_WORLD | DIRTY_VIEW)) {
            KIV_Matrix worldView;
            // Multiply applies its first argument first and writes to the second: here world, then
            // view. Three registers are enough for the result because the fourth row of an affine
            // matrix is 0 0 0 1.
            KIV_Matrix::Multiply(m_world, worldView, m_view);
            SetVertexConstants(42, worldView.m, 3);
            // The skinning product: the world as the camera's inverse sees it.
            KIV_Matrix::Multiply(m_world, m_skinProduct, m_viewInverse);
        }
    } else {
        if (m_dirty & DIRTY_PROJECTION) m_d3d->SetTransform(D3DTS_PROJECTION, ToD3D(m_projection));
        if (m_dirty & DIRTY_WORLD) m_d3d->SetTransform(D3DTS_WORLD, ToD3D(m_world));
        if (m_dirty & DIRTY_VIEW) m_d3d->SetTransform(D3DTS_VIEW, ToD3D(m_view));
    }
    // Only the bits handled here are cleared; texture matrix, light and material bits remain for
    // the code that deals with them.
    m_dirty &= ~uint32_t(DIRTY_PROJECTION | DIRTY_WORLD | DIRTY_VIEW | DIRTY_VIEW_DERIVED);
}

// Loads one matrix per bone: the bone first, then world, then view. Returns 0 and changes nothing
// when vertex shaders are not in use. SetView and SetWorld also change the device's own matrices,
// so later draws see these too.
int GFX_Device::SetSkinMatrices(const KIV_Matrix& view, const KIV_Matrix& world,
                                const KIV_Matrix* const* bones, int count) {
    if (!VertexShadersInUse()) return 0;
    SetView(view);
    SetWorld(world);
    KIV_Matrix product;
    KIV_Matrix::Multiply(m_world, product, m_view);
    // The registers end at c95: 17 bones fit.
    if (count > 17) count = 17;
    for (int i = 0; i < count; ++i) {
        KIV_Matrix bone;
        // A missing bone, or a null array, acts as an identity bone: its vertices just follow
        // world and view.
        if (bones != nullptr && bones[i] != nullptr)
            KIV_Matrix::Multiply(*bones[i], bone, product);
        else
            bone = product;
        // Three registers per bone from c45: bone 0 takes c45-c47 and bone 16 takes 45 + 48 = c93
        // to c95.
        SetVertexConstants(45 + 3 * uint32_t(i), bone.m, 3);
    }
    return 1;
}

// The six faces of a cube map are drawn as the cube's sampling rule reads
// them back along the lookup vector SetCubeMapStage gives: the world's
// reflection with its z negated. The rule's faces are those of a left-handed
// camera; this engine's cameras are right-handed, so each face here looks
// along and stands up along the rule's axes with z negated (faces 4 and 5
// look down and up, faces 2 and 3 stand up along +z and -z). Seen through
// the lookup, a face then shows the world unmirrored, the sky above.
void GFX_Device::MakeCubeFaceView(KIV_Matrix& out, const float* position, int face) {
    static const float dirs[6][6] = {{1, 0, 0, 0, 1, 0},   {-1, 0, 0, 0, 1, 0}, {0, 1, 0, 0, 0, 1},
                                     {0, -1, 0, 0, 0, -1}, {0, 0, -1, 0, 1, 0}, {0, 0, 1, 0, 1, 0}};
    // An unknown face number is drawn as face 0 instead of reading past the table.
    if (face < 0 || face > 5) face = 0;
    float dir[3] = {-dirs[face][0], -dirs[face][1], -dirs[face][2]};
    KIV_Matrix camera;
    // The last three numbers of a table row are the up axis. The result places the camera in the
    // world, and its inverse is the view that brings the world to the camera.
    KIV_Matrix::SetLookAt(&dirs[face][3], dir, position, camera);
    if (!KIV_Matrix::Invert(camera, out)) out = camera;
}

// The lookup vector of a cube map: the camera-space reflection brought into
// the world by the view's transpose (the view with its third column negated,
// its translation cleared, transposed), so that its z comes out negated.
void GFX_Device::SetCubeMapStage(int stage) {
    if (stage < 0 || stage >= GFX_MAX_STAGES) return;
    // The matrix is built from the view at the time of the call. After a later SetView the stage
    // still holds the old one, so this has to be called again.
    KIV_Matrix m = m_view;
    for (int r = 0; r < 4; ++r) m.m[4 * r + 2] = -m.m[4 * r + 2];  // third column negated
    m.m[3] = m.m[7] = m.m[11] = 0.0f;                              // no translation
    m.m[12] = m.m[13] = m.m[14] = 0.0f;
    m.m[15] = 1.0f;
    // The flags are set by hand because the elements were written directly: with the translation
    // cleared, the 3x3 part is what remains.
    m.flags = KIV_MATRIX_HAS_3X3;
    KIV_Matrix turned;
    KIV_Matrix::Transpose(turned, m);
    turned.flags = KIV_MATRIX_HAS_3X3;
    // Stage matrices take world coordinates (the stage brings camera space
    // back through the view's inverse first): the view, then the lookup matrix.
    KIV_Matrix stageMatrix;
    KIV_Matrix::Multiply(m_view, stageMatrix, turned);
    SetTextureMatrix(stageMatrix, stage);
    SetTextureStage(1, 2, 6, 2, stage);
}

void GFX_Device::SetTextureStage(int projected, int transformMode, int source, int addressMode, int stage) {
    if (stage < 0 || stage >= GFX_MAX_STAGES) return;
    // The order in the record differs from the parameter order: address mode, projected, transform
    // mode, source. The call from SetCubeMapStage is thus stored as 2, 1, 2, 6. Each value is cut
    // to 8 bits before the comparison.
    uint8_t op[4] = {uint8_t(addressMode), uint8_t(projected), uint8_t(transformMode), uint8_t(source)};
    if (std::memcmp(m_stages[stage].op, op, 4) == 0) return;
    FlushPrimBuffers();
    std::memcpy(m_stages[stage].op, op, 4);
    // The pass applier sends it to the stages that take this record's texture.
    m_passIndex = -1;
}

// ---------------------------------------------------------------------------------------
// Viewport and screen rectangle

void GFX_Device::SetScreenRect(const float* r) {
    // The rectangle is half width, half height, centre x, centre y, in pixels with y upward. Null
    // selects the whole back buffer: 640 x 480 gives 320, 240, 320, 240.
    FlushPrimBuffers();
    if (r == nullptr) {
        float hw = float(m_bbWidth) * 0.5f, hh = float(m_bbHeight) * 0.5f;
        m_screen[0] = hw;
        m_screen[1] = hh;
        m_screen[2] = hw;
        m_screen[3] = hh;
    } else {
        std::memcpy(m_screen, r, sizeof(m_screen));
    }
    if (m_d3d == nullptr) return;
    // The rectangle's y runs upward; Direct3D's viewport counts rows from the top.
    int x = int(m_screen[2] - m_screen[0]);
    // The centre plus the half height is the upper edge, and its distance from the top is the
    // first row. On a 480-row back buffer, SetViewport(10, 20, 100, 50) stores 50, 25, 60, 45, and
    // y becomes 480 - 45 - 25 = 410.
    int y = int(float(m_bbHeight) - m_screen[3] - m_screen[1]);
    int w = int(2.0f * m_screen[0]), h = int(2.0f * m_screen[1]);
    // A rectangle that is empty or starts left of or above the back buffer is still kept in
    // m_screen, but the device's viewport stays as it was.
    if (x < 0 || y < 0 || w <= 0 || h <= 0) return;
    D3D9_Viewport v{uint32_t(x), uint32_t(y), uint32_t(w), uint32_t(h), 0.0f, 1.0f};
    D3D9_RESULT res = m_d3d->SetViewport(v);
    if (res != D3D_OK) GFX_DXError(res, "IDirect3DDevice9::SetViewport");
}

void GFX_Device::SetViewport(int x, int y, int width, int height) {
    float r[4] = {float(width) / 2, float(height) / 2, float(x) + float(width) / 2,
                  float(y) + float(height) / 2};
    SetScreenRect(r);
}

// Centres a rectangle that covers the given share of each side. Scale 0.5 on 640 x 480 gives 160,
// 120, 320, 240: a 320 x 240 viewport starting at column 160, row 120.
void GFX_Device::SetViewportScale(float scale) {
    float w = float(m_bbWidth), h = float(m_bbHeight);
    float r[4] = {scale * w / 2, scale * h / 2, w / 2, h / 2};
    SetScreenRect(r);
}

// One pixel as a fraction of the rectangle's width: the entry is a half width, so 320 gives 1/640.
// A zero width gives 0 instead of a division by zero.
float GFX_Device::GetTextUnitX(const float* rect) const {
    const float* r = rect != nullptr ? rect : m_screen;
    return r[0] != 0.0f ? 1.0f / (2.0f * r[0]) : 0.0f;
}

float GFX_Device::GetTextUnitY(const float* rect) const {
    const float* r = rect != nullptr ? rect : m_screen;
    return r[1] != 0.0f ? 1.0f / (2.0f * r[1]) : 0.0f;
}

// ---------------------------------------------------------------------------------------
// Depth, stages, lights

void GFX_Device::SetDepthBufferMode(uint32_t mode) {
    m_depthMode = mode;
    if (m_d3d == nullptr) return;
    // Mode 1 gets a w-buffer if the adapter's raster bit 0x08 is set. Other modes, and mode 1
    // without that bit, get a z-buffer; m_depthMode keeps the mode asked for either way.
    bool w = mode == 1 && (m_caps.raster & 0x08);
    m_d3d->SetRenderState(D3DRS_ZENABLE, w ? D3DZB_USEW : D3DZB_TRUE);
}

// Returns the bias that was in force so the caller can put it back afterwards.
int GFX_Device::SetDepthBias(int bias) {
    int previous = m_depthBias;
    m_depthBias = bias;
    if (m_d3d == nullptr) return previous;
    // The layer always offers polygon offset; an adapter reporting no depth
    // bias gets none rather than a render state that Direct3D 9 ignores.
    if (m_caps.raster & 0x20) {
        // The sign is turned round because Direct3D adds the bias to the depth: a positive bias
        // here pulls surfaces towards the viewer. Bias 2 with unit u gives -16u, and a
        // slope-scaled bias of -128u. SetRenderState takes a DWORD, so the float's bits are passed
        // unchanged.
        float value = -float(bias) * m_depthBiasUnit * 8.0f;
        m_d3d->SetRenderState(D3DRS_DEPTHBIAS, std::bit_cast<uint32_t>(value));
        if (m_caps.raster & 0x40)
            m_d3d->SetRenderState(D3DRS_SLOPESCALEDEPTHBIAS, std::bit_cast<uint32_t>(value * 8.0f));
    }
    return previous;
}

void GFX_Device::SetTextureStageCount(int count) {
    int maximum = int(m_caps.simultaneousTextures);
    if (maximum > GFX_MAX_STAGES) maximum = GFX_MAX_STAGES;
    if (maximum < 1) maximum = 1;
    // Zero, a negative count or one above the limit means as many stages as possible. The limit is
    // the adapter's count, held between 1 and GFX_MAX_STAGES.
    if (count <= 0 || count > maximum) count = maximum;
    m_stageCount = count;
    // The pass store depends on the number of stages, so an existing one is rebuilt.
    if (m_passMemory != nullptr) RebuildPassStore(true);
}

int GFX_Device::GetTextureStageCount(bool maximum) const {
    if (!maximum) return m_stageCount;
    int m = int(m_caps.simultaneousTextures);
    return m > GFX_MAX_STAGES ? GFX_MAX_STAGES : m;
}

void GFX_Device::SetSkinWeightLimit(int limit) {
    // Limits below 2 become 1, 2 stays 2 and larger ones become 3. The requested value is kept
    // apart because ResetStateCache copies it back into the working limit.
    m_skinWeightRequested = limit < 2 ? 1 : limit > 2 ? 3 : 2;
    m_skinWeightLimit = m_skinWeightRequested;
    SetKeyBoneWeights();
}

void GFX_Device::SetMipLodBias(float bias) {
    FlushPrimBuffers();
    m_mipLodBias = bias;
}

void GFX_Device::SetLodParams(float a, float b, float c) {
    m_lodParams[0] = a;
    m_lodParams[1] = b;
    m_lodParams[2] = c;
}

void GFX_Device::SetLightParams(int index, float a, float b, float c, float d) {
    if (index != 0) return;
    m_lightParams[0] = a;
    m_lightParams[1] = b;
    m_lightParams[2] = c;
    m_lightParams[3] = d;
}

// A null light changes just the on/off state and keeps the stored parameters. The fixed-function
// device is told at once; with vertex shaders, or before a device exists, m_lightsDirty leaves the
// work for later.
void GFX_Device::SetLight(int slot, bool enabled, const D3D9_Light* light) {
    if (slot < 0 || slot >= GFX_MAX_LIGHTS) return;
    FlushPrimBuffers();
    if (m_d3d != nullptr && !VertexShadersInUse()) {
        if (light != nullptr) m_d3d->SetLight(uint32_t(slot), *light);
        m_d3d->LightEnable(uint32_t(slot), enabled);
    } else {
        m_lightsDirty = true;
    }
    m_lightEnabled[slot] = enabled ? 1 : 0;
    if (light != nullptr) m_lights[slot] = *light;
}

// Returns 0 both for a light that is off and for a slot out of range; in the second case the
// caller's structure is not written.
uint8_t GFX_Device::GetLight(int slot, D3D9_Light* light) const {
    if (slot < 0 || slot >= GFX_MAX_LIGHTS) return 0;
    if (light != nullptr) *light = m_lights[slot];
    return m_lightEnabled[slot];
}

// ---------------------------------------------------------------------------------------
// Scenes and clears

bool GFX_Device::BeginScene() {
    // Scenes nest, but just the outermost call does the work. False can therefore mean a nested
    // call as well as a failure, and each call needs its own EndScene in either case.
    if (m_sceneDepth++ > 0) return false;
    if (m_d3d == nullptr) return false;
    D3D9_RESULT r = m_d3d->BeginScene();
    if (r != D3D_OK) {
        GFX_DXError(r, "IDirect3DDevice9::BeginScene");
        return false;  // the level stays counted; the caller's EndScene balances it
    }
    // Runs before the sampler and render states below are set, so the frame starts from a known
    // device state.
    ResetStateCache();
    ResetDynamicBuffers();
    // The filter and fill modes are sent once per scene, so a change made by ToggleDebugFlag with
    // 'B' or 'E' shows from the next outermost BeginScene.
    uint32_t minF = (m_stateBits & GFX_STATE_POINT_FILTER) ? uint32_t(D3DTEXF_POINT) : m_caps.minFilter;
    uint32_t magF = (m_stateBits & GFX_STATE_POINT_FILTER) ? uint32_t(D3DTEXF_POINT) : m_caps.magFilter;
    for (uint32_t s = 0; s < GFX_MAX_STAGES; ++s) {
        m_d3d->SetSamplerState(s, D3DSAMP_MINFILTER, minF);
        m_d3d->SetSamplerState(s, D3DSAMP_MAGFILTER, magF);
    }
    m_d3d->SetRenderState(D3DRS_FILLMODE,
                          (m_stateBits & GFX_STATE_WIREFRAME) ? D3DFILL_WIREFRAME : D3DFILL_SOLID);
    FetchSurfaces();
    // m_currentTarget and m_currentDepth hold references of their own: the old ones are released
    // before the pointers are overwritten, and the new ones are counted with AddRef.
    if (m_currentTarget != nullptr) m_currentTarget->Release();
    if (m_currentDepth != nullptr) m_currentDepth->Release();
    m_currentTarget = m_backBuffer;
    m_currentDepth = m_depthSurface;
    if (m_currentTarget != nullptr) m_currentTarget->AddRef();
    if (m_currentDepth != nullptr) m_currentDepth->AddRef();
    // The back-buffer record follows the back buffer's size.
    if (m_backBufferTexture.width != int32_t(m_backBufferDesc.width) ||
        m_backBufferTexture.height != int32_t(m_backBufferDesc.height))
        ReleaseTexture(&m_backBufferTexture, false);
    DescribeBackBuffer(&m_backBufferTexture, "GetBackBufferAsTexture", 0x6081);
    return true;
}

bool GFX_Device::EndScene() {
    if (m_sceneDepth == 0) return false;
    if (--m_sceneDepth > 0) return false;
    if (m_d3d == nullptr) return false;
    // Pending vertices have to be drawn while the Direct3D scene is still open, so the flush comes
    // before the device's EndScene.
    FlushPrimBuffers();
    ReleaseSurfaces();
    D3D9_RESULT r = m_d3d->EndScene();
    if (r != D3D_OK) {
        GFX_DXError(r, "IDirect3DDevice9::EndScene");
        return false;
    }
    return true;
}

int GFX_Device::Present() {
    // While a scene is open nothing is presented and the nesting level is returned, such as 1 for
    // a single open scene. The caller must tell this positive number from a Direct3D result.
    if (m_sceneDepth != 0) return int(m_sceneDepth);
    if (m_d3d == nullptr) return D3DERR_INVALIDCALL;
    return m_d3d->Present();
}

// Asks the device for its depth surface, because Direct3D rejects a depth clear when none is
// bound. The query adds a reference, which is given back at once. Callers check m_d3d first.
uint32_t GFX_Device::DepthClearFlags() const {
    D3D9_Surface* depth = nullptr;
    if (m_d3d->GetDepthStencilSurface(&depth) != D3D_OK) return 0;
    depth->Release();
    return D3DCLEAR_ZBUFFER | (m_stencilBits > 0 ? uint32_t(D3DCLEAR_STENCIL) : 0u);
}

void GFX_Device::ClearTarget(const D3D9_Rect* rect, uint32_t colour) {
    if (m_d3d == nullptr) return;
    // What was queued before the clear must be drawn before it; flushed later, it would appear on
    // top of the cleared picture.
    FlushPrimBuffers();
    m_d3d->Clear(rect != nullptr ? 1 : 0, rect, D3DCLEAR_TARGET | DepthClearFlags(), colour, 1.0f, 0);
}

void GFX_Device::ClearDepthOnly(const D3D9_Rect* rect) {
    if (m_d3d == nullptr) return;
    const uint32_t flags = DepthClearFlags();
    if (flags == 0) return;  // no depth surface: nothing to clear, nothing to flush
    FlushPrimBuffers();
    m_d3d->Clear(rect != nullptr ? 1 : 0, rect, flags, 0, 1.0f, 0);
}

void GFX_Device::Clear(uint32_t colour) {
    ClearTarget(nullptr, colour);
}

void GFX_Device::ClearDepth() {
    ClearDepthOnly(nullptr);
}

namespace {
// The integer rectangle from (x, H - y - h) to (x + w, H - y): y upward in, rows from the top out.
D3D9_Rect UpwardRect(int x, int y, int w, int h, uint32_t height) {
    // With a height of 480, the rectangle 10, 20, 100, 50 becomes columns 10 to 110 and rows 410
    // to 460.
    return D3D9_Rect{x, int32_t(height) - y - h, x + w, int32_t(height) - y};
}
}  // namespace

void GFX_Device::ClearRect(int x, int y, int width, int height, uint32_t colour) {
    const D3D9_Rect r = UpwardRect(x, y, width, height, m_bbHeight);
    ClearTarget(&r, colour);
}

// Clears the colour and leaves depth and stencil alone, unlike ClearRect, which goes through
// ClearTarget.
void GFX_Device::ClearRectColour(int x, int y, int width, int height, uint32_t colour) {
    if (m_d3d == nullptr) return;
    FlushPrimBuffers();
    D3D9_Rect r = UpwardRect(x, y, width, height, m_bbHeight);
    m_d3d->Clear(1, &r, D3DCLEAR_TARGET, colour, 1.0f, 0);
}

void GFX_Device::ClearRectDepth(int x, int y, int width, int height) {
    const D3D9_Rect r = UpwardRect(x, y, width, height, m_bbHeight);
    ClearDepthOnly(&r);
}

// ---------------------------------------------------------------------------------------
// Fog

void GFX_Device::GetFog(float* start, float* end, float* colour) const {
    if (start != nullptr) *start = m_fogStart;
    if (end != nullptr) *end = m_fogEnd;
    // Copies the whole stored colour array, so the caller's buffer must be as large as
    // m_fogColour.
    if (colour != nullptr) std::memcpy(colour, m_fogColour, sizeof(m_fogColour));
}

void GFX_Device::SetFog(float start, float end, const float* colour) {
    m_fogStart = start;
    m_fogEnd = end;
    // A null colour keeps the previous one. The second test avoids a memcpy of the array onto
    // itself.
    if (colour != nullptr && colour != m_fogColour) std::memcpy(m_fogColour, colour, sizeof(m_fogColour));
    // Flushing precedes the fog render states, so queued vertices are drawn with the fog the
    // device still has. The reset has to follow the flush, since it unbinds what those draws use.
    FlushPrimBuffers();
    ResetStateCache();
    if (m_d3d == nullptr) return;
    if (m_caps.fogShader & 0x02) m_d3d->SetRenderState(D3DRS_RANGEFOGENABLE, 1);
    // Exactly one kind of fog, or none, is chosen. Vertex shaders use vertex fog; otherwise table
    // fog is taken if capability bits 0x04 and 0x01 are both set, then vertex fog if 0x08 is set.
    uint32_t table = D3DFOG_NONE, vertex = D3DFOG_NONE;
    if (VertexShadersInUse())
        vertex = D3DFOG_LINEAR;
    else if ((m_caps.fogShader & 0x04) && (m_caps.fogShader & 0x01))
        table = D3DFOG_LINEAR;
    else if (m_caps.fogShader & 0x08)
        vertex = D3DFOG_LINEAR;
    m_d3d->SetRenderState(D3DRS_FOGTABLEMODE, table);
    m_d3d->SetRenderState(D3DRS_FOGVERTEXMODE, vertex);
    m_d3d->SetRenderState(D3DRS_FOGSTART, std::bit_cast<uint32_t>(start));
    m_d3d->SetRenderState(D3DRS_FOGEND, std::bit_cast<uint32_t>(end));
    if (VertexShadersInUse()) {
        const float range = end - start;
        // The reciprocal spares the shader a division: start 100 and end 300 give 1/200 = 0.005.
        // Equal distances give 0 instead of an infinite factor.
        const float c1[4] = {start, end, range != 0.0f ? 1.0f / range : 0.0f, 0.5f};
        SetVertexConstants(1, c1, 1);
    }
    auto channel = [](float c) {
        // Clamped before the conversion, since a negative or too large float would spoil the
        // neighbouring channels: 0.5 gives 127, 2.0 gives 255 and -1.0 gives 0.
        float v = c * 255.0f;
        return uint32_t(v < 0.0f ? 0.0f : v > 255.0f ? 255.0f : v);
    };
    m_d3d->SetRenderState(D3DRS_FOGCOLOR, 0xFF000000u | channel(m_fogColour[0]) << 16 |
                                              channel(m_fogColour[1]) << 8 | channel(m_fogColour[2]));
}

// ---------------------------------------------------------------------------------------
// Switches, capabilities, statistics

namespace {
// The option bit behind each render-state switch.
constexpr uint8_t kSwitchBits[5] = {GFX_OPT_BUMP, GFX_OPT_PSHADERS, GFX_OPT_VSHADERS, GFX_OPT_FOG,
                                    GFX_OPT_MIRROR};
}  // namespace

void GFX_Device::SetRenderState(int which, int value) {
    // Switch 2, the vertex shaders, can be read with GetRenderState but not changed here.
    if (which < 0 || which > 4 || which == 2) return;
    uint8_t bit = kSwitchBits[which];
    uint8_t before = m_options;
    // Only the low byte of the value counts, so 256 switches off just as 0 does.
    if (value & 0xFF)
        m_options |= bit;
    else
        m_options &= uint8_t(~bit);
    // Setting a switch to the state it already has avoids the flush and the costly rebuild of the
    // pass store.
    if (m_options == before) return;
    if (which == 4) {
        ApplyProjection();  // the mirror takes effect at once
    } else if (m_passMemory != nullptr) {
        FlushPrimBuffers();
        RebuildPassStore(true);
    }
}

int GFX_Device::GetRenderState(int which) const {
    if (which < 0 || which > 4) return 0;
    return (m_options & kSwitchBits[which]) ? 1 : 0;
}

int GFX_Device::GetCapability(int query) const {
    switch (query) {
        case 0:
            return (m_caps.textureOps & 0x10) && (m_caps.fogShader & 0x40) ? 1 : 0;
        case 1:
            return (m_caps.fogShader & 0x40) ? 1 : 0;
        case 2:
            return (m_caps.fogShader & 0x80) ? 1 : 0;
        case 3:
        case 4:
            return 1;
        default:
            return 0;
    }
}

int GFX_Device::QueryCaps(int query) const {
    switch (query) {
        case 0:
            return (m_stateBits & GFX_STATE_WINDOWED) ? 0 : 1;
        case 1:
            return int(m_bbWidth);
        case 2:
            return int(m_bbHeight);
        case 3:
            return int(m_caps.maxTextureWidth);
        case 4:
            return int(m_caps.maxTextureHeight);
        case 5:
            return int(m_bbBits);
        case 6:
            return int(m_depthBits);
        case 7:
            return int(m_caps.features);
        case 8: {
            bool ps = (m_caps.fogShader & 0x40) != 0;
            // 3 means vertex shaders in use with capability bit 0x40 set, 2 vertex shaders without
            // that bit, and 0 no vertex shaders in use.
            return VertexShadersInUse() ? (ps ? 3 : 2) : 0;
        }
        case 9: {
            uint32_t sum = 0;
            // Adds the first six counters; the later ones are not part of this total.
            for (int i = 0; i < 6; ++i) sum += m_stats[i];
            return int(sum);
        }
        default:
            return 0;
    }
}

void GFX_Device::ResetStats() {
    std::memset(m_stats, 0, sizeof(m_stats));
}

void GFX_Device::SetTestStat(int index, uint32_t value) {
    if (index >= 0 && index < int(std::size(m_stats))) m_stats[index] = value;
}

const char* GFX_Device::GetStatsText(int kind) {
    // One buffer shared by all calls: the text for kind 1 is overwritten by the next such call, so
    // a caller that keeps it has to copy it.
    static char text[128];
    if (kind == 0) return "PC DX8 - v1.0";
    if (kind == 1) {
        // The counters are numbered from 1: the text shows the 1st, 4th, 6th, 8th and 10th.
        std::snprintf(text, sizeof(text), "ITri %d LTri %d FTri %d LLine %d NMode %d", int(m_stats[0]),
                      int(m_stats[3]), int(m_stats[5]), int(m_stats[7]), int(m_stats[9]));
        return text;
    }
    return "";
}

void GFX_Device::ToggleDebugFlag(char letter) {
    switch (letter) {
        case 'B':
            m_stateBits ^= GFX_STATE_POINT_FILTER;
            break;
        case 'E':
            m_stateBits ^= GFX_STATE_WIREFRAME;
            break;
        case 'O':
            m_stateBits ^= GFX_STATE_NO_BLENDING;
            break;
        case 'T':
            m_stateBits ^= GFX_STATE_NO_TEXTURES;
            break;
        case 'F':
            // Goes through SetRenderState and does not flip the bit directly, so that the pass
            // store is rebuilt to match.
            SetRenderState(3, GetRenderState(3) ? 0 : 1);
            break;
        case 'V':
            // Queued vertices are drawn on the old path before the switch. Vertex shaders come on
            // only if m_shaderNodes exists, and the cache is then reset because the two paths use
            // the device differently.
            FlushPrimBuffers();
            m_vertexShadersOn = !m_vertexShadersOn && m_shaderNodes != nullptr;
            ResetStateCache();
            break;
        default:
            break;
    }
}

int GFX_Device::QueryFlag(char letter) const {
    switch (letter) {
        case 'B':
            return (m_stateBits & GFX_STATE_POINT_FILTER) ? 1 : 0;
        case 'E':
            return (m_stateBits & GFX_STATE_WIREFRAME) ? 1 : 0;
        case 'O':
            return (m_stateBits & GFX_STATE_NO_BLENDING) ? 1 : 0;
        case 'T':
            return (m_stateBits & GFX_STATE_NO_TEXTURES) ? 1 : 0;
        case 'F':
            return GetRenderState(3);
        // Unknown letters answer 0, and so does 'V', which ToggleDebugFlag accepts but which has
        // no case here.
        default:
            return 0;
    }
}

// ---------------------------------------------------------------------------------------
// Free functions

void GFX_SetupProjection(GFX_Device* device, KIV_Matrix& out, float fov, float zNear, float zFar,
                         float aspect) {
    // Aspect 0 asks for the current screen rectangle's shape. Half sizes 320 and 240 with pixel
    // aspect 1 give 4/3. Without a device, or with a zero divisor, the result is 1. The matrix is
    // just written to out; the caller has to set it.
    if (aspect == 0.0f) {
        if (device != nullptr) {
            const float* r = device->GetScreenRect();
            float pa = device->GetPixelAspect();
            aspect = (r[1] != 0.0f && pa != 0.0f) ? (r[0] / r[1]) / pa : 1.0f;
        } else {
            aspect = 1.0f;
        }
    }
    KIV_Matrix::SetPerspective(out, fov, zNear, zFar, aspect);
}

// Fills three matrices in the order world, view, projection, so out must have room for them. The
// projection is the unmirrored one and can be given back to SetProjection.
void GFX_GetMatrices(GFX_Device* device, KIV_Matrix* out) {
    out[0] = device->GetWorld();
    out[1] = device->GetView();
    out[2] = device->GetProjection();
}

// Maps the unit square to the full viewport, with (0, 0) at the lower left. The device's three
// matrices are replaced without being saved; GFX_GetMatrices can fetch them beforehand.
void GFX_Set2DTransforms(GFX_Device* device) {
    static bool built = false;
    static KIV_Matrix projection, view, world;
    if (!built) {
        KIV_Matrix::SetPerspective(projection, 3.14159265f / 2.0f, 1.0f, 10000.0f, 1.0f);
        const float t[3] = {-0.5f, -0.5f, -1.0f};
        const float s[3] = {2.0f, 2.0f, 1.0f};
        KIV_Matrix translate, scale;
        KIV_Matrix::SetTranslation(translate, t);
        KIV_Matrix::SetScale(scale, s);
        // A point (x, y, 0) becomes (2x - 1, 2y - 1, -1). At distance 1 a 90 degree view reaches
        // from -1 to 1, so (0, 0) lands on (-1, -1) and (1, 1) on (1, 1).
        KIV_Matrix::Multiply(translate, view, scale);  // scale after the translation
        KIV_Matrix::SetIdentity(world);
        built = true;
    }
    device->SetProjection(projection);
    device->SetView(view);
    device->SetWorld(world);
}

// The point is taken in world coordinates, since the world matrix is not applied. The result is a
// fraction of the viewport with y upward: the centre gives 0.5, 0.5. The projection used is the
// unmirrored one, and out needs room for three floats.
void GFX_ProjectToScreen(float* out, GFX_Device* device, const float* point) {
    float v[4] = {point[0], point[1], point[2], 1.0f};
    KIV_Matrix::TransformVectors4(device->GetView(), 1, v, v);
    KIV_Matrix::TransformVectors4(device->GetProjection(), 1, v, v);
    // A point in the camera's own plane has w = 0; dividing by 1 instead keeps the result finite.
    float w = v[3] != 0.0f ? v[3] : 1.0f;
    out[0] = (v[0] / w + 1.0f) / 2.0f;
    out[1] = (v[1] / w + 1.0f) / 2.0f;
    out[2] = 0.0f;
}
