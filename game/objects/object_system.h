// ObjectSystem: the Game's manager of game objects.
//
// It owns every object of the level through 47 object lists and a reference
// list, holds the level's asset tables and the factory's behaviour registry,
// hosts the force queue, runs the per-frame object update and destroys
// released objects.
//
//   Update             camera, AI contact memory, Process of every object, world-box kill,
//                      bodies put back into the world, anchors, then released objects destroyed
//   DestroyReleased    destroys every object of the released list nobody holds
//   UnloadLevel        removes every object, empties the lists, frees the level's tables
//   Find...            first object of the all-objects list by instance number / template name
//   CheckSaveIds       level-load check that every saved object has a distinct save id
//   ReplaceSkinTexture, RestoreDeviceResources: the loaded skins' textures and device buffers
//
// Objects are destroyed only here, at the end of an update or at unload, never
// while a walk or a running operation holds them.
#pragma once
#include <cstdint>
#include <unordered_map>

#include "engine/containers/kiv_hashtree.h"
#include "engine/containers/kiv_list.h"
#include "game/objects/object.h"

class KIV_List;
struct KIV_PoolDesc;
struct KIV_HashTable;
struct BIG_Loader;
struct ANM_Anim;
struct LevelAssets;
struct SkinCollisionModel;
struct PropertyTable;
struct InstanceRecord;
struct ApplyForceAction;
struct GFX_Texture;
struct ANM_Skin;

// The object lists and what joins them.
enum ObjectListId : int {
    OBJLIST_RELEASED = 0,      // released objects, destroyed at the end of an update (not saved)
    OBJLIST_ALL = 1,           // every live object: processed, searched, spawned against, triggered
    OBJLIST_PAUSED = 2,        // processed while the game is paused (widgets, mission, cameras, effects)
    OBJLIST_VISIBLE = 3,       // visible objects (Object::SetVisible)
    OBJLIST_AI = 4,            // AI characters
    OBJLIST_AI_CONTACT = 5,    // AI characters whose last contact the update remembers
    OBJLIST_ARMY = 6,          // army troops
    OBJLIST_SQUAD = 7,         // the player's side as a target: some AI subclasses, the player,
                               // base-defence turrets (the squads are list OBJLIST_AI_FAMILY)
    OBJLIST_TARGETS_8 = 8,     // AI characters, twiglets, sheep, penguins
    OBJLIST_TARGETS_9 = 9,     // list 8 plus the player, buildings, trees, effects, turrets and more
    OBJLIST_TARGETS_10 = 10,   // as list 9, without twiglet generators
    OBJLIST_PROJECTILES = 11,  // projectiles
    OBJLIST_TARGETS_12 = 12,   // as list 9, with peasants and without projectiles
    OBJLIST_SOLIDS = 13,       // buildings, trees, effects, default game objects, pubs, generators
    OBJLIST_TARGETS_14 = 14,   // AI characters, twiglets, buildings, default game objects, rocket turrets
    OBJLIST_TURRETS = 15,      // player turrets
    OBJLIST_PUBS = 16,
    OBJLIST_BOMBS_TURRETS = 17,  // timed bombs and player turrets
    OBJLIST_BOMBS = 18,          // timed bombs
    OBJLIST_HUD = 19,            // the interface's widgets (not saved)
    OBJLIST_FX_SYSTEM = 20,      // effect-system objects on the HUD, drawn before the widgets (not saved)
    OBJLIST_UI_LEVEL = 21,       // the interface's page objects (not saved)
    OBJLIST_WIDGETS = OBJLIST_HUD,
    OBJLIST_HUD_OVERLAY = OBJLIST_FX_SYSTEM,
    OBJLIST_PAGE_OBJECTS = OBJLIST_UI_LEVEL,
    OBJLIST_TURRETS_22 = 22,     // player turrets
    OBJLIST_TRIGGERS = 23,       // trigger volumes
    OBJLIST_CAMERAS_24 = 24,
    OBJLIST_CAMERAS_25 = 25,
    OBJLIST_HIDING = 26,                // buildings and trees that offer hiding places
    OBJLIST_BUILDING_ATTACHMENTS = 27,  // objects locked to buildings (reward posters)
    OBJLIST_FX = 28,                    // effect objects
    OBJLIST_INTEREST = 29,              // ai-interest objects
    OBJLIST_MARKERS = 30,
    OBJLIST_TEAMMATE_MARKERS = 31,
    OBJLIST_TWIGLETS = 32,
    OBJLIST_ALARMS = 33,  // alarm objects a marker has set off
    OBJLIST_PICKUPS = 34,
    OBJLIST_PEASANTS_35 = 35,
    OBJLIST_PEASANTS_36 = 36,
    OBJLIST_BLACK_HOLES = 37,  // black holes while they suck (flying projectiles bend toward the first)
    OBJLIST_BUILDINGS_38 = 38,
    OBJLIST_AI_FAMILY = 39,    // the squads (SquadObject)
    OBJLIST_ENV_MAPS = 40,  // environment-map objects, drawn first each frame
    OBJLIST_JUMP_MARKERS = 41,
    OBJLIST_AI_MARKERS = 42,
    OBJLIST_AI_FIGHTS = 43,
    OBJLIST_EXTRA_GRAVITY = 44,  // objects given extra gravity every physics substep
    OBJLIST_BODIES_TO_ADD = 45,  // objects whose bodies wait to be put back into the world
    OBJLIST_CAPTAINS = 46,       // captains made by note-track commands
    OBJLIST_COUNT = 47,
};

constexpr int OBJECT_REGISTRY_NODES = 224;
constexpr int OBJECT_FORCE_QUEUE_SIZE = 512;
constexpr uint32_t OBJECT_SYSTEM_SAVE_ID = 0x80000005u;

// The world box: objects whose bodies leave it are killed.
constexpr float WORLD_BOX_XY = 4900.0f;
constexpr float WORLD_BOX_Z_MIN = -1000.0f;
constexpr float WORLD_BOX_Z_MAX = 1900.0f;
// How long an AI character keeps remembering a contact after it ends.
constexpr float CONTACT_MEMORY_SECONDS = 0.5f;

// Answers the save ids that clash: see ObjectSystem::CheckSaveIds.
struct SaveIdProblem {
    Object* object;
    Object* clashesWith;  // null when the fields do not fit a save id
};

class ObjectSystem {
  public:
    ObjectSystem();
    ~ObjectSystem();
    ObjectSystem(const ObjectSystem&) = delete;
    ObjectSystem& operator=(const ObjectSystem&) = delete;

    // The per-frame step (see object_system.cpp for its order).
    void Update(float dt);
    void DestroyReleased();
    void UnloadLevel();

    KIV_List* GetList(int index) const {
        return index >= 0 && index < OBJLIST_COUNT ? m_lists[index] : nullptr;
    }
    // Whether the list is one of the lists above. Objects join and leave those
    // only through Object::AddToList and RemoveFromList, so an object's own
    // record of its lists (Object::IsInList) answers for them exactly.
    bool IsSystemList(const KIV_List* list) const;
    KIV_List* GetReferenceList() const { return m_referenceList; }
    // Puts a removed object that is still referenced on the reference list.
    void AddToReferenceList(Object* object);
    bool IsOnReferenceList(Object* object);
    void TakeOffReferenceList(Object* object);

    Object* FindObjectByInstance(uint32_t instanceNumber);
    Object* FindObjectByTemplateName(const char* name);

    // Level-load check: every object of the lists that is saved must have a
    // save id of its own that fits. Each problem is reported; answers their number.
    uint32_t CheckSaveIds(SaveIdProblem* problems = nullptr, uint32_t capacity = 0);

    // Behaviour registry of the factory: behaviour name hash -> type id.
    void RegisterTypes();
    bool RegisterType(const char* behaviourName, uint32_t typeId);
    uint32_t FindTypeId(const char* behaviourName) const;

    // Template table of the level, set by the asset-table loader.
    void SetTemplateTable(ObjectTemplate* templates, uint32_t count) {
        m_templates = templates;
        m_templateCount = count;
    }
    uint32_t GetTemplateCount() const { return m_templateCount; }
    ObjectTemplate* GetTemplateByIndex(uint32_t index) const;
    uint32_t GetTemplateIndex(const ObjectTemplate* record) const;

    // Loaded skins, set by the asset-table loader.
    void SetSkinTable(ANM_Skin** skins, uint32_t count) {
        m_skins = skins;
        m_skinCount = count;
    }
    void ReplaceSkinTexture(GFX_Texture* newTexture, GFX_Texture* oldTexture);
    // Device loss (release) and reset (recreate) of the loaded skins' device buffers.
    void RestoreDeviceResources(bool release, bool recreate);

    // --- Level asset tables (level_assets.cpp) ----------------------------------------
    // The five chunk loaders: each reads its payload through the loader record
    // and refuses a malformed chunk through the record's error callback.
    void LoadSkins(BIG_Loader* loader, uint32_t size);
    void LoadAnims(BIG_Loader* loader, uint32_t size);
    void LoadProperties(BIG_Loader* loader, uint32_t size);
    void LoadTemplates(BIG_Loader* loader, uint32_t size);
    void LoadInstances(BIG_Loader* loader, uint32_t size);
    // The same loaders on a payload in memory (copied); false when refused,
    // after errorCallback(-1) when one is given.
    bool LoadSkinsFromMemory(const void* data, uint32_t size, void (*errorCallback)(int) = nullptr);
    bool LoadAnimsFromMemory(const void* data, uint32_t size, void (*errorCallback)(int) = nullptr);
    bool LoadPropertiesFromMemory(const void* data, uint32_t size, void (*errorCallback)(int) = nullptr);
    bool LoadTemplatesFromMemory(const void* data, uint32_t size, void (*errorCallback)(int) = nullptr);
    bool LoadInstancesFromMemory(const void* data, uint32_t size, void (*errorCallback)(int) = nullptr);
    // Frees the level's tables: instances, templates, property tables, skins, animations.
    void UnloadAssetTables();

    ObjectTemplate* FindTemplate(const char* name) const;
    // The string property of the template's own property table (its objdef's); false without one.
    static bool GetTemplateString(const ObjectTemplate* objectTemplate, const char* key, char* out);
    ANM_Skin* FindSkin(const char* name) const;
    uint32_t GetSkinCount() const { return m_skinCount; }
    ANM_Anim* FindAnim(const char* name) const;
    int32_t GetAnimIndex(const ANM_Anim* anim) const;
    ANM_Anim* GetAnimByIndex(int32_t index) const;
    uint32_t GetAnimCount() const;
    uint32_t AnimPointerToOffset(const ANM_Anim* anim) const;
    ANM_Anim* AnimOffsetToPointer(uint32_t offset) const;
    PropertyTable* FindPropertyTable(const char* name) const;
    int32_t FindCollisionVariant(const ObjectTemplate* objectTemplate, int32_t lod) const;
    void BuildModelTable(ObjectTemplate* objectTemplate, const char* treeName, const char* variantName);
    // Skin bindings the model tables hold (variants and levels of detail with a model).
    uint32_t GetBoundModelCount() const;
    // The collision model built for the template at load: the model of its
    // collision level of detail (the first without one) at its collision
    // variant (the first without one); null when the template has no model there.
    SkinCollisionModel* GetCollisionModel(const ObjectTemplate* objectTemplate) const;
    // Shared animation groups: count, and each group's cache slot and stamp (null past the count).
    uint32_t GetSharedGroupCount() const;
    void** GetSharedCacheSlot(uint32_t group) const;
    uint32_t* GetSharedStampSlot(uint32_t group) const;

    // Property readers: false, output untouched, when the table or the values
    // are null or the key is absent.
    static bool GetPropertyRaw(const KIV_HashTable* table, const char* key, const void* const* values,
                               const void** out);
    // At most 31 characters and a terminator go to the 32-byte output.
    static bool GetPropertyString(const KIV_HashTable* table, const char* key, const void* const* values,
                                  char* out);
    static bool GetPropertyWord(const KIV_HashTable* table, const char* key, const void* const* values,
                                uint32_t* out);
    static bool GetPropertyBool(const KIV_HashTable* table, const char* key, const void* const* values,
                                bool* out);

    // --- Spawning and triggers (spawning.cpp) ----------------------------------------
    void RemoveLayer(int layer);
    void SpawnLayer(int layer);
    uint32_t GetInstanceCount() const;
    const InstanceRecord* FindInstanceRecord(uint32_t instanceNumber) const;
    // The key table and value pointers bound to the instance's record at load; false past the count.
    bool GetInstanceValues(uint32_t instanceNumber, const KIV_HashTable** keys,
                           const void* const** values) const;
    Object* SpawnInstance(uint32_t instanceNumber, const InstanceRecord* record);
    void PostInitAll();
    void SendTrigger(Object* sender, uint32_t tag);
    // Calls function(object) for every object of the all-objects list, in list order.
    template <class F>
    void ForEachObject(F&& function);
    // For walks over lists of objects, which lie far apart in memory: asks for
    // the first bytes of the record of the object two places after the walk's
    // current node, and for the node after that one, so that they are in the
    // cache when the walk comes to them. A hint only: nothing is read but the
    // list's linked nodes.
    static void PrefetchAhead(KIV_List* list, const KIV_ListIterator& walk, size_t bytes);

    ApplyForceAction* GetForceQueue() const { return m_forceQueue; }

    static const SaveTableEntry CLASSP(ObjectSystem)[];
    uint32_t GetSaveId() const { return OBJECT_SYSTEM_SAVE_ID; }
    const SaveTableEntry* GetSaveTable() const { return CLASSP(ObjectSystem); }

    bool IsUpdating() const { return m_updating; }
    // True while UnloadLevel removes every object of the level: an object
    // whose Remove would act on others (kill them, hand them on) leaves them
    // to the unload instead.
    bool IsUnloadingLevel() const { return m_unloading; }

  private:
    void UpdateContactMemory(float dt);
    void KillIfOutsideWorld(Object* object);
    void AddWaitingBodies();
    void UpdateAnchors(KIV_List* list);
    static void DestroyObject(Object* object);

    HashTree m_registry;
    HashTreeNode m_registryNodes[OBJECT_REGISTRY_NODES];
    ANM_Skin** m_skins = nullptr;
    uint32_t m_skinCount = 0;
    ObjectTemplate* m_templates = nullptr;
    uint32_t m_templateCount = 0;
    KIV_List* m_lists[OBJLIST_COUNT] = {};
    KIV_List* m_referenceList = nullptr;
    ApplyForceAction* m_forceQueue = nullptr;
    bool m_updating = false;
    bool m_unloading = false;
    LevelAssets* m_assets = nullptr;  // the level's asset tables (level_assets.cpp)
};

template <class F>
void ObjectSystem::ForEachObject(F&& function) {
    KIV_ListIterator it;
    for (void* value = KIV_ListIterator::First(m_lists[OBJLIST_ALL], &it); value != nullptr;
         value = KIV_ListIterator::Next(&it))
        function(static_cast<Object*>(value));
}

// The factory (object_factory.cpp): makes every game object. Null for a
// missing template, for the type ids that make nothing, and while a saved
// game is being restored unless forced.
Object* CreateObject(const char* behaviourName, const char* templateName, ObjectSystem* system,
                     const KIV_Matrix* placement, uint16_t spawnFlags, const ObjectTemplate* templateRecord,
                     const KIV_HashTable* instanceTable, const void* const* instanceValues,
                     uint16_t instanceNumber, int32_t typeId, uint8_t force);

// True when a player exists and the level is played from a turret.
bool IsTurretMission();
// True while a saved game is being restored (the save archive's state: bit 2 set, bit 1 clear).
bool RestoringSavedGame();
