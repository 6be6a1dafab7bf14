// DecalSystem: the level's decals (scorch marks, bullet holes, targets laid
// onto the landscape and onto rigid objects) and its pool of projected-shadow
// textures (shadow_texture.h).
//
// A decal is a small mesh cut out of the receiving geometry: the triangles
// of the landscape and of rigid objects inside a cube around the decal's
// matrix, clipped to the cube and textured by a planar projection. A fixed
// pool of 160 decals is recycled: while fewer than 32 are available the
// oldest ones are pushed into ever shorter fades, and a request with no free
// decal takes the oldest one at once. Nothing is allocated after Reset.
//
//   Reset / DeleteAll       build the pools at level start / free them at unload
//   AddDecal                place a decal (null when it meets no geometry)
//   Render                  fade management and decal ages, once per frame
//   DrawDecals              the render system's decal pass
//   UpdateShadows / DrawShadows / AssignShadowTexture / InvalidateShadowTextures /
//   ReleaseShadowTextures
//                           the projected shadows (shadow_texture.cpp)
//   RemoveReceiver          an object going away lets go of its decals and shadows
#pragma once
#include <cstdint>

#include "engine/gfx/d3d/gfx_device.h"
#include "engine/math/kiv_matrix.h"
#include "game/objects/object_save_table.h"

class Object;
class DecalSystem;
class ShadowTexture;
struct ANM_Primitive;

// Receiver masks: the m_shadowFlags bits an object needs to receive, and the
// ones it gets when it does.
constexpr uint32_t DECAL_RECEIVER_MASK = 0x40000008u;
constexpr uint32_t SHADOW_RECEIVER_MASK = 0x20000010u;
// m_shadowFlags: the skinned-geometry test ran and found the model rigid.
constexpr uint32_t SHADOW_TESTED_RIGID = 0x80000000u;

class DecalObject;
class SaveArchive;
enum class SavePass;

// An intrusive list of decal objects (through their link fields).
struct DecalList {
    DecalObject* head = nullptr;
    DecalObject* tail = nullptr;
    uint32_t count = 0;

    void PushBack(DecalObject* object);
    // Before `before` (at the end for null).
    void InsertBefore(DecalObject* object, DecalObject* before);
    void Remove(DecalObject* object);
};

// The cut-out mesh shared by decals and shadow textures.
class DecalObject {
  public:
    struct Vertex {
        float x, y, z;
        float weight;
    };
    static constexpr uint32_t kMaxReceivers = 4;

    DecalObject(uint32_t maxVertices, uint32_t maxIndices);
    virtual ~DecalObject();
    DecalObject(const DecalObject&) = delete;
    DecalObject& operator=(const DecalObject&) = delete;

    virtual void OnReceiverRemoved() {}
    // Draws the mesh with the shader (null: the object's own). Lit: each
    // vertex's colour is the shader's colour with red, green and blue times
    // the vertex weight (each clamped to 255); not lit: the mission's shadow
    // colour word.
    virtual void Draw(const GFX_Shader* shader, bool lit);
    // Applies the shader to the drawing material.
    virtual void Bind(const GFX_Shader& shader);

    // Empties the mesh and forgets the receivers.
    void ClearMesh();
    // Cuts the geometry of every opaque part of the object's current model
    // inside the planes (world space, inside where n.p + d >= 0; the sixth
    // gives the weights) into the mesh. An object that added geometry is
    // listed as a receiver (up to four) and gets the mask's bits.
    void ClipObject(Object* object, const float (*planes)[4], uint32_t mask);
    // Cuts one part whose vertices `toWorld` takes to world space; its
    // vertices get their distance to the sixth plane as weight. Answers
    // whether it added geometry.
    bool ClipPart(const ANM_Primitive* part, const KIV_Matrix& toWorld, const float (*planes)[4]);
    // The part's triangles inside the planes of its own space, clipped
    // (Sutherland-Hodgman) and added as fans while the budget allows.
    // Positions stay in the part's space.
    void ClipGeometry(const ANM_Primitive* part, const float (*planes)[4]);
    // Gathers receivers inside the planes: the landscape cells they cover
    // and, unless landscapeOnly, the objects binned there that pass the
    // receiver test (`object` alone when given); `exclude` never receives.
    void GatherReceivers(const float (*planes)[4], uint32_t mask, Object* object, bool landscapeOnly,
                         Object* exclude = nullptr);
    // Whether the object may receive under the mask (skinned, moving and
    // far objects may not).
    static bool AcceptsReceiver(Object* object, const float (*planes)[4], uint32_t mask);
    // Whether the object's model has skinned geometry; the answer is kept in
    // its m_shadowFlags (0x80000000 tested and rigid; 0x40000000 without it
    // skinned, which also clears its receive bits 0x18).
    static bool IsSkinned(Object* object);
    bool ListsReceiver(const Object* object) const;
    // A lit vertex's colour: red, green and blue times the weight, each
    // clamped to [0, 255]; alpha unchanged.
    static uint32_t LitColour(uint32_t colour, float weight);

    GFX_Shader shader{};
    uint32_t nVertices = 0;
    uint32_t nIndices = 0;
    uint32_t nReceivingObjects = 0;
    uint32_t texCoordStep = 1;
    Object* receivingObjects[kMaxReceivers] = {};
    uint32_t maxVertices;
    uint32_t maxIndices;
    Vertex* vertices = nullptr;
    uint16_t* indices = nullptr;
    float* texCoords = nullptr;

    static const SaveTableEntry CLASSV(DecalObject)[];

    // The DecalSystem list the object is on.
    DecalObject* next = nullptr;
    DecalObject* prev = nullptr;
    DecalList* list = nullptr;
};

class Decal : public DecalObject {
  public:
    static constexpr uint32_t kMaxVertices = 128;
    static constexpr uint32_t kMaxIndices = 384;

    explicit Decal(DecalSystem* system);

    void OnReceiverRemoved() override;
    // Starts a fade of the time, or shortens a running one to it.
    void StartFade(float time);
    // Back to the free list (its mesh and fade given up).
    void Release();
    // One frame of its life: lifetime, fade and age.
    void Update(float dt);
    // Cuts the mesh of the cube of half size s around the matrix; false
    // when it met no geometry.
    bool Place(const KIV_Matrix& matrix, float halfSize, const char* texture, Object* receiver,
               bool landscapeOnly);
    // Planar texture coordinates of the cube's two widest axes.
    void MakeTexCoords(const KIV_Matrix& matrix, float halfSize);
    bool IsFading() const { return m_fadeoutTime != 0.0f; }

    // The mesh's place in a save: the table of the decal's own members and
    // of the mesh it shares with shadow textures (render_save.cpp).
    static const SaveTableEntry CLASS(Decal)[];
    static void SaveHook(SaveArchive& archive, void* record, SavePass pass);
    static void SystemSaveHook(SaveArchive& archive, void* record, SavePass pass);
    static void* CreateSaved(void* system);

    uint8_t m_inUse = 0;
    uint8_t m_instantDelete = 0;  // the next update releases it
    float m_age = 0.0f;           // negative: does not age and shows with decals switched off
    float m_lifetime = 0.0f;      // 0 or negative: unlimited
    float m_fadeout = 0.0f;       // fade time left
    float m_fadeoutTime = 0.0f;   // fade length; 0: not fading

  private:
    DecalSystem* m_system;
};

// Decals made, in use, and fading out.
struct DecalCount {
    uint32_t created;
    uint32_t inUse;
    uint32_t fadesStarted;
};

class DecalSystem {
  public:
    static constexpr uint32_t kDecalCount = 160;
    // Below this many available decals the oldest are pushed out.
    static constexpr uint32_t kLowWater = 32;

    DecalSystem();
    ~DecalSystem();
    DecalSystem(const DecalSystem&) = delete;
    DecalSystem& operator=(const DecalSystem&) = delete;

    // Fade management and decal updates, once per frame before the render
    // system; the flag is not read.
    void Render(float dt, int flag);
    // The render system's decal pass.
    void DrawDecals();
    // The render system's shadow pass: shadow textures of the visible
    // objects brought up to date (their casters drawn into them), then the
    // shadows drawn onto their receivers. The argument is not read.
    void UpdateShadows(int argument);
    void DrawShadows();
    void DeleteAll();
    // The 160 decals and the 24 shadow textures, all free.
    void Reset();
    // Every active shadow texture draws its caster again (device lost and reset).
    void InvalidateShadowTextures();
    // Every active shadow texture goes back to the pool, its caster
    // forgetting it (what the device made for it stays).
    void ReleaseShadowTextures();
    // Every decal and shadow texture that lists the object as a receiver
    // lets it go; the object's receiver bits (0x20000000, 0x40000000) are cleared.
    void RemoveReceiver(Object* object);
    // The object's shadow texture; a free one of the size class nearest its
    // wish when it has none; null when none is free.
    ShadowTexture* AssignShadowTexture(Object* object);
    // Places a decal of the texture on the geometry in the cube of half size
    // `size` around the matrix (on the receiver only, when one is given);
    // answers the decal, or null when the size is not positive or the cube
    // meets no geometry.
    Decal* AddDecal(const KIV_Matrix* matrix, float size, const char* texture, Object* object,
                    int32_t landscapeOnly);
    // The first free decal, moved to the active list; null when none is free.
    Decal* TakeFreeDecal();

    uint32_t GetActiveDecalCount() const { return m_activeDecals.count; }
    uint32_t GetFreeDecalCount() const { return m_freeDecals.count; }
    uint32_t GetActiveShadowCount() const { return m_activeShadows.count; }
    uint32_t GetFreeShadowCount() const { return m_freeShadows.count; }
    const DecalList& GetActiveDecals() const { return m_activeDecals; }
    const DecalList& GetActiveShadows() const { return m_activeShadows; }
    const DecalCount& GetCount() const { return m_count; }
    float GetFadeTime() const { return m_fadeTime; }

    bool m_shadowsOn = true;
    bool m_decalsOn = true;

    static const SaveTableEntry CLASSV(DecalSystem)[];

  private:
    friend class Decal;
    friend class ShadowTexture;

    DecalList m_freeDecals;
    DecalList m_activeDecals;
    DecalList m_freeShadows;
    DecalList m_activeShadows;
    DecalCount m_count{};
    float m_fadeTime = 1.0f;  // the fade given to decals that are pushed out
};
