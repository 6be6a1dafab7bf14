// Object configuration: the typed property readers, Init and the settings
// every object shares.
#include <strings.h>

#include <cstdio>
#include <cstring>

#include "engine/containers/kiv_hashtable.h"
#include "engine/containers/kiv_list.h"
#include "engine/core/kiv_bytes.h"
#include "engine/core/kiv_debug.h"
#include "engine/core/kiv_random.h"
#include "engine/math/kiv_vector.h"
#include "game/world/game.h"
#include "game/level/level_assets.h"
#include "game/objects/object.h"
#include "game/objects/object_factory.h"
#include "game/objects/object_system.h"
#include "game/objects/object_template.h"
#include "game/physics/collision_material.h"
#include "game/physics/physics_world.h"
#include "game/physics/rigid_body_desc.h"
#include "game/physics/speed_trap_shape.h"
#include "game/effects/fx_system.h"

namespace {

// Gives the template's property table, or nullptr when there is no object or it has no template.
// The readers below test for nullptr and then treat the key as missing from the template.
const PropertyTable* TemplateTable(const Object* object) {
    if (object == nullptr || object->GetTemplate() == nullptr) return nullptr;
    return ObjDefProperties(object->GetTemplate()->m_objdef.Get());
}

// The buffer must hold at least 32 bytes: strncpy fills the first 31, padding short text with
// zeros, and the last byte is set by hand because strncpy leaves longer text unterminated.
void CopyName(char* out, const char* text) {
    std::strncpy(out, text, 31);
    out[31] = '\0';
}

// Reads a 32-bit word: 1 from the instance, -1 from the template, 0 for neither.
int ReadWord(const char* key, uint32_t* out, const Object* object, const KIV_HashTable* instanceTable,
             const void* const* instanceValues, bool skipInstance) {
    // The instance is asked first, so a value on a placed object overrides its template's. With
    // skipInstance set, only the template counts.
    if (!skipInstance && ObjectSystem::GetPropertyWord(instanceTable, key, instanceValues, out)) return 1;
    const PropertyTable* table = TemplateTable(object);
    if (table != nullptr && ObjectSystem::GetPropertyWord(&table->m_keys, key, table->m_values, out))
        return -1;
    return 0;
}

// The templates whose "object_lock" children are being made right now: a
// template met again would lock itself (directly or through a cycle) forever.
constexpr int kMaxLockDepth = 8;
const ObjectTemplate* g_lockChain[kMaxLockDepth];
// Entries of g_lockChain below this depth are live; those above it are stale and must not be
// compared.
int g_lockDepth = 0;

}  // namespace

// --- Readers ---------------------------------------------------------------------------------

int Object::GetStringProperty(const char* defaultValue, const char* key, char* out, const Object* object,
                              const KIV_HashTable* instanceTable, const void* const* instanceValues,
                              bool skipInstance) {
    // The default goes in first, so the buffer holds terminated text before either lookup runs.
    // The result follows ReadWord: 1 for the instance, -1 for the template, 0 when the key is in
    // neither. Callers should test for nonzero, not for a positive value.
    CopyName(out, defaultValue != nullptr ? defaultValue : "");
    if (!skipInstance && ObjectSystem::GetPropertyString(instanceTable, key, instanceValues, out)) return 1;
    if (object != nullptr && object->GetTemplateStringProperty(key, out)) return -1;
    return 0;
}

// Takes the default by value, so a caller may pass the same variable as default and as output. The
// stored word is reinterpreted as signed: 0xFFFFFFFF reads as -1.
int Object::GetIntProperty(int32_t defaultValue, const char* key, int32_t* out, const Object* object,
                           const KIV_HashTable* instanceTable, const void* const* instanceValues,
                           bool skipInstance) {
    *out = defaultValue;
    uint32_t word = 0;
    int found = ReadWord(key, &word, object, instanceTable, instanceValues, skipInstance);
    if (found != 0) *out = int32_t(word);
    return found;
}

// Same lookup as GetIntProperty, but the word stays unsigned, so all 32 bits come back unchanged.
int Object::GetTagProperty(uint32_t defaultValue, const char* key, uint32_t* out, const Object* object,
                           const KIV_HashTable* instanceTable, const void* const* instanceValues,
                           bool skipInstance) {
    *out = defaultValue;
    uint32_t word = 0;
    int found = ReadWord(key, &word, object, instanceTable, instanceValues, skipInstance);
    if (found != 0) *out = word;
    return found;
}

// The stored word goes through KIV_WordToFloat, not a numeric cast, so the property must have been
// stored as a float. An integer stored under the key would not come back as that number.
int Object::GetFloatProperty(float defaultValue, const char* key, float* out, const Object* object,
                             const KIV_HashTable* instanceTable, const void* const* instanceValues,
                             bool skipInstance) {
    *out = defaultValue;
    uint32_t word = 0;
    int found = ReadWord(key, &word, object, instanceTable, instanceValues, skipInstance);
    if (found != 0) *out = KIV_WordToFloat(word);
    return found;
}

int Object::GetBoolProperty(bool defaultValue, const char* key, bool* out, const Object* object,
                            const KIV_HashTable* instanceTable, const void* const* instanceValues,
                            bool skipInstance) {
    *out = defaultValue;
    uint32_t word = 0;
    int found = ReadWord(key, &word, object, instanceTable, instanceValues, skipInstance);
    // Any nonzero word counts as true, not just 1.
    if (found != 0) *out = word != 0;
    return found;
}

// The three template readers ignore instance values and write no default of their own. The caller
// must set the output beforehand or handle a false result, as ReadCommonSettings does for the bone
// names.
bool Object::GetTemplateStringProperty(const char* key, char* out) const {
    const PropertyTable* table = TemplateTable(this);
    return table != nullptr && ObjectSystem::GetPropertyString(&table->m_keys, key, table->m_values, out);
}

// The output is written only on success, so a variable set beforehand keeps its value when the key
// is missing.
bool Object::GetTemplateIntProperty(const char* key, int32_t* out) const {
    const PropertyTable* table = TemplateTable(this);
    uint32_t word = 0;
    if (table == nullptr || !ObjectSystem::GetPropertyWord(&table->m_keys, key, table->m_values, &word))
        return false;
    *out = int32_t(word);
    return true;
}

bool Object::GetTemplateBoolProperty(const char* key, bool* out) const {
    const PropertyTable* table = TemplateTable(this);
    return table != nullptr && ObjectSystem::GetPropertyBool(&table->m_keys, key, table->m_values, out);
}

// --- Init ------------------------------------------------------------------------------------

namespace {

// Node caches: pointers, node matrices and skin matrices; with "morphcache"
// also the callback slots and the transforms a pose blend keeps.
constexpr uint32_t kAnimCacheFlags = ANM_CACHE_POINTERS | ANM_CACHE_NODE_MATRICES | ANM_CACHE_SKIN_MATRICES;
constexpr uint32_t kMorphCacheFlags = kAnimCacheFlags | ANM_CACHE_CALLBACKS | ANM_CACHE_TRANSFORMS;

}  // namespace

// Sets the object up in a fixed order: template, shared settings, animation cache, scale and
// placement, body, animation, effects. Later steps read what earlier ones stored, such as
// m_scaleIndex and m_refAnimName from ReadCommonSettings, so steps can't be moved freely.
void Object::Init(const ObjectTemplate* objectTemplate, const KIV_Matrix* placement,
                  const void* propertyTable, const void* const* instanceValues) {
    const auto* table = static_cast<const KIV_HashTable*>(propertyTable);
    // Must come before the first property reader, because the readers fall back to this template.
    // A null argument keeps the template the object already has.
    if (objectTemplate != nullptr) m_template = objectTemplate;
    std::memset(&m_sceneManagement, 0, sizeof(m_sceneManagement));
    std::memset(&m_lockInfo, 0, sizeof(m_lockInfo));
    std::memset(m_animInfo, 0, sizeof(m_animInfo));
    // Made only once; an object that already has the list keeps it. Without a running game the
    // list gets no node pool.
    if (m_listList == nullptr)
        m_listList = new KIV_List(g_game != nullptr ? g_game->GetListNodePool() : nullptr);
    ObjectSystem* system = System();
    if (system != nullptr) AddToList(system->GetList(OBJLIST_ALL));
    // 3: hidden first, so that SetVisible joins the visible list exactly once.
    m_flags |= OBJ_HIDDEN;
    SetVisible(true);
    InvalidateProcessStamp();
    m_scale[0] = m_scale[1] = m_scale[2] = 1.0f;
    m_falloff = 1.0f;
    // These 100 points are also the default that ReadCommonSettings passes for "max_health".
    m_maxHealth = m_curHealth = 100.0f;
    // 5: the collision material's values are the defaults of the next three keys.
    char material[32];
    GetStringProperty("default", "material", material, this, table, instanceValues);
    // Gives the record defined values before the lookup, since the lookup's result is not checked
    // here.
    CollisionMaterialRecord surface{1.0f, 0.5f, 0.0f, false};
    GetCollisionMaterial(material, &surface, true);
    float friction = surface.friction, restitution = surface.restitution, density = surface.density;
    // The material's friction serves as default and output at once, which works because the
    // default is passed by value. Friction and restitution stay in locals until the body exists;
    // density is stored at once.
    GetFloatProperty(friction, "friction", &friction, this, table, instanceValues);
    GetFloatProperty(restitution, "restitution", &restitution, this, table, instanceValues);
    GetFloatProperty(density, "density", &density, this, table, instanceValues);
    m_density = density;
    // Has to run before the placement step, which reads m_scaleIndex, and before PlayAnimation,
    // whose variant is looked up through m_refAnimName.
    ReadCommonSettings(table, instanceValues);
    // 7: the animation channels start empty.
    InitAnimChannels();
    m_morph = m_morphLinear = m_morphTime = 0.0f;
    // 8: animation cache.
    const uint32_t cacheWord = m_template != nullptr ? m_template->m_animCacheWord : 0;
    // Bit 31 marks a shared cache, bits 16 to 30 hold its group and the low 16 bits go to
    // ANM_CreateCache. For 0x80030012 the shift gives 0x8003, the mask leaves group 3, and 0x12 is
    // passed on. A zero word means no cache at all.
    if (cacheWord != 0) {
        bool morphCache = false;
        // Only the private cache further down uses this; a shared cache is made with the plain
        // flags whatever the key says.
        GetBoolProperty(false, "morphcache", &morphCache, this, table, instanceValues);
        if ((cacheWord & 0x80000000u) != 0) {
            const uint32_t group = (cacheWord >> 16) & 0x7FFF;
            void** cache = system != nullptr ? system->GetSharedCacheSlot(group) : nullptr;
            uint32_t* stamp = system != nullptr ? system->GetSharedStampSlot(group) : nullptr;
            if (cache == nullptr || stamp == nullptr) {
                KIV_DebugPrint("Object %s: shared animation group %u is not loaded\n", GetTemplateName(),
                               group);
            } else {
                // Later objects of the group find the slot filled and skip this. If creation fails
                // the slot stays null, so the next object tries again.
                if (*cache == nullptr) {
                    // The group's first object makes its cache and its stamp code.
                    auto* made = ANM_CreateCache(cacheWord & 0xFFFF, nullptr, kAnimCacheFlags);
                    *cache = made;
                    // Stamp 0 is kept for the case without a cache. A real stamp is the cache's
                    // own plus one, and 0xFFFFFFFF goes to 1 so that wrapping around can't produce
                    // 0.
                    if (made == nullptr) {
                        KIV_DebugPrint("Error: Can't generate stamp code, no cache\n");
                        *stamp = 0;
                    } else {
                        *stamp = made->stamp == 0xFFFFFFFFu ? 1u : made->stamp + 1;
                    }
                }
                // Every object of the group takes the same cache pointer and the same stamp.
                // Neither the cache's owner nor m_ownsAnimInstance is set on this path, as no
                // single object owns a shared cache.
                m_animInstance = static_cast<ANM_Cache*>(*cache);
                m_stamp = int32_t(*stamp);
            }
        } else {
            m_animInstance =
                ANM_CreateCache(cacheWord & 0xFFFF, nullptr, morphCache ? kMorphCacheFlags : kAnimCacheFlags);
            // A private cache belongs to this object: it points back here, and m_ownsAnimInstance
            // records the ownership only if creation succeeded.
            if (m_animInstance != nullptr) m_animInstance->owner = this;
            m_ownsAnimInstance = m_animInstance != nullptr;
        }
    }
    // 9: placement; the scale applied is a template scale variant, never the placement's own.
    KIV_Matrix unscaled;
    // Without a placement the body and the transform use this identity matrix, and SetScale isn't
    // called, so "scale_index" has no effect on the scale here.
    KIV_Matrix::SetIdentity(unscaled);
    if (placement != nullptr) {
        float placed[3];
        KIV_Matrix::GetScale(*placement, placed);
        unscaled = *placement;
        // Divides each of the first three rows by its own scale, leaving pure axes; with a placed
        // scale of 2 a row is halved. A zero scale uses the factor 1 to avoid dividing by zero.
        // The fourth row is not touched.
        for (int row = 0; row < 3; ++row) {
            const float inverse = placed[row] != 0.0f ? 1.0f / placed[row] : 1.0f;
            for (int col = 0; col < 3; ++col) unscaled.m[row * 4 + col] *= inverse;
        }
        // The rows no longer carry a scale, so the flag that announces one has to go as well.
        unscaled.flags &= ~KIV_MATRIX_SCALE;
        float scale[3] = {1.0f, 1.0f, 1.0f};
        // Only an object without a chosen index searches for a variant. The placed scale is used
        // just to pick the nearest one and is then dropped.
        if (m_scaleIndex < 0 && m_template != nullptr && m_template->m_scaleCount > 0) {
            auto distance = [&](const float* s) {
                float d = 0.0f;
                for (int k = 0; k < 3; ++k) d += (s[k] - placed[k]) * (s[k] - placed[k]);
                return d;
            };
            // The search starts from scale 1, so a variant must be nearer than no scaling at all.
            // For a placed scale of 1.9 on each axis, scale 1 is at squared distance 2.43, a
            // variant of 1.5 at 0.48 and one of 2.0 at 0.03, so 2.0 wins. If nothing is nearer,
            // the index stays negative.
            float best = distance(scale);
            for (uint32_t j = 0; j < m_template->m_scaleCount; ++j) {
                const float* entry = TemplateScale(m_template, j);
                // The strict comparison keeps the earlier candidate on a tie, including scale 1
                // itself.
                if (entry != nullptr && distance(entry) < best) {
                    best = distance(entry);
                    m_scaleIndex = int32_t(j);
                }
            }
        }
        if (m_scaleIndex >= 0) {
            const float* entry = TemplateScale(m_template, uint32_t(m_scaleIndex));
            // An index without an entry is only reported; the object then keeps scale 1 on all
            // axes.
            if (entry == nullptr) {
                KIV_DebugPrint("LoadInstances : Scale index out of range on object %s\n", GetTemplateName());
            } else {
                for (int k = 0; k < 3; ++k) scale[k] = entry[k];
            }
        }
        SetScale(scale);
    }
    // 10: the class describes its body; it is made at the unscaled placement.
    PhysicsWorld* world = g_game != nullptr ? g_game->m_physics : nullptr;
    RigidBodyDesc desc;
    SetupRigidBody(&desc);
    CompleteCollision(&desc);
    // Set after SetupRigidBody and CompleteCollision, so it replaces any placement they may have
    // written.
    desc.placement = unscaled;
    // Lets go of the body held so far before m_body is overwritten, as the pointer would otherwise
    // be lost.
    ReleaseRigidBody(m_body);
    m_body = CreateRigidBody(world, this, &desc);
    float trapFactor = 0.0f;
    // The shape needs the new body's pointer, so this must follow CreateRigidBody. The threshold
    // is stored squared: a collision radius of 4 gives a half of 2 and a threshold of 4.
    if (IsSpeedTrap(&trapFactor) && m_speedTrapShape != nullptr) {
        const float half = 0.5f * m_collisionRadius;
        m_speedTrapShape->m_body = m_body;
        m_speedTrapShape->m_speedThreshold = half * half;
        m_speedTrapShape->m_bounceFactor = trapFactor;
    }
    // 11: the body was made where the placement is; the scaled transform follows it.
    SetFriction(friction);
    SetRestitution(restitution);
    SetTransform(true, &unscaled);
    // 12: the reference animation, at a random phase with "anim_rand".
    bool animRand = false;
    GetBoolProperty(false, "anim_rand", &animRand, this, table, instanceValues);
    // Dividing by 32768 turns the random value into a fraction, so 16384 starts the animation at
    // 0.5. Without the key it starts at 0.
    if (animRand)
        PlayAnimation(0xA01, this, GetModelVariant(), nullptr, nullptr, 0.0f,
                      float(KIV_RandValue()) / 32768.0f, false);
    else
        PlayAnimation(0x81, this, GetModelVariant(), nullptr, nullptr, 0.0f, 0.0f, false);
    int32_t forceGround = 0;
    GetIntProperty(0, "force_ground", &forceGround, this, table, instanceValues);
    // Comes after SetTransform, so the drop starts from the object's final placement.
    if (forceGround != 0) DropToGround(1000.0f, 10000.0f);
    // 14-15: effects at the placement and locked to the object (HUD effects for HUD objects).
    const uint32_t hud = (m_flags & OBJ_HUD) != 0 ? FX_PLACE_HUD : 0u;
    FxSystem* fx = g_game != nullptr ? g_game->m_fx : nullptr;
    char effect[32];
    // The return value, not the text, tells whether the key exists. The default "null" therefore
    // never reaches FxCreate, and an empty name is skipped too.
    if (GetStringProperty("null", "fx_origin_start", effect, this, table, instanceValues) != 0 &&
        effect[0] != 0) {
        FxCreateParams record;
        record.flags = FX_PLACE_MATRIX | hud;
        record.matrix = unscaled;
        FxCreate(false, fx, effect, &record);
    }
    if (GetStringProperty("null", "fx_origin_start_lock", effect, this, table, instanceValues) != 0 &&
        effect[0] != 0) {
        // The bone followed: the parent key's, replaced by the child key's when
        // that is given; "null" (any case) or none is the object itself.
        char bone[32] = "";
        char child[32];
        GetStringProperty("null", "fx_origin_start_lock_parent", bone, this, table, instanceValues);
        // A child value of "null" also replaces the parent bone, which makes the effect follow the
        // object itself. An empty or missing child key leaves the parent's bone in place.
        if (GetStringProperty("null", "fx_origin_start_lock_child", child, this, table, instanceValues) !=
                0 &&
            child[0] != 0)
            std::memcpy(bone, child, sizeof(bone));
        FxCreateParams record;
        record.flags = FX_PLACE_LOCKED | hud;
        record.object = this;
        record.parentBone = bone[0] != 0 && strcasecmp(bone, "null") != 0 ? bone : nullptr;
        FxCreate(false, fx, effect, &record);
    }
}

// Reads the keys that don't depend on the class. Nested calls can happen through "object_lock" at
// the end, which creates another object while this one is still being set up.
void Object::ReadCommonSettings(const KIV_HashTable* table, const void* const* values) {
    GetTagProperty(0, "tag", &m_tag, this, table, values);
    GetFloatProperty(m_maxHealth, "max_health", &m_maxHealth, this, table, values);
    // Set after the key is read, so the object starts at full health whatever maximum it was
    // given.
    m_curHealth = m_maxHealth;
    GetStringProperty("null", "fx_death", m_deathFx, this, table, values);

    // Husk: "husk" and then "husk1" to "husk9" until one is missing; one of them at random.
    char candidates[10][32];
    // Without a plain "husk" the numbered keys are not looked at.
    if (GetStringProperty("null", "husk", candidates[0], this, table, values) != 0) {
        int count = 1;
        for (int digit = 1; digit <= 9; ++digit) {
            char key[8];
            std::snprintf(key, sizeof(key), "husk%d", digit);
            // The first gap ends the search: with "husk", "husk1" and "husk3" the count is 2 and
            // "husk3" is never considered. With all ten present the last write goes to
            // candidates[9], the end of the array.
            if (GetStringProperty("", key, candidates[count], this, table, values) == 0) break;
            ++count;
        }
        // The result is used directly as an index, so it must lie from 0 to count - 1. The plain
        // "husk" is one of the choices.
        const int chosen = KIV_Rand(count);
        CopyName(m_husk, candidates[chosen]);
    } else {
        CopyName(m_husk, "null");
    }

    // The current value is the default, so an index set before Init survives when the key is
    // missing.
    GetIntProperty(m_scaleIndex, "scale_index", &m_scaleIndex, this, table, values);
    char refName[32];
    if (GetStringProperty("", "ref_anim_name", refName, this, table, values) != 0) {
        std::snprintf(m_refAnimName, sizeof(m_refAnimName), "%s", refName);
    } else {
        // Up to 31 characters of the template name are kept, then "_ref" is added: a template
        // "crate" gets "crate_ref". GetModelVariant later searches for this name.
        std::snprintf(m_refAnimName, sizeof(m_refAnimName), "%.31s_ref", GetTemplateName());
    }

    bool on = false;
    GetBoolProperty(false, "movable", &on, this, table, values);
    // Flags are only added here; a false value does not clear a bit that is already set.
    if (on) m_flags |= OBJ_MOVABLE;
    GetBoolProperty(false, "inert", &on, this, table, values);
    if (on) m_flags |= OBJ_INERT;
    GetBoolProperty(false, "speed_trap", &on, this, table, values);
    if (on) m_flags |= OBJ_SPEED_TRAP;
    GetBoolProperty(true, "visible", &on, this, table, values);
    // Init has already made the object visible, so only a false value needs action.
    if (!on) SetVisible(false);

    GetFloatProperty(0.0f, "shadow_radius_max", &m_shadowMaxRadius, this, table, values);
    GetFloatProperty(0.0f, "shadow_radius_min", &m_shadowMinRadius, this, table, values);
    GetIntProperty(7, "shadow_exponent", &m_shadowExponent, this, table, values);
    GetIntProperty(0, "shadow_blur", &m_shadowBlur, this, table, values);
    static const struct {
        const char* key;
        bool defaultValue;
        uint32_t bits;
    } kShadowBits[] = {
        {"shadow_enable", false, 0x1 | 0x2},
        {"shadow_drawlocked", false, 0x4},
        {"shadow_castontoobjects", false, 0x20},
        {"shadow_receive", true, 0x10},
        {"decal_receive", true, 0x8},
    };
    // One variable serves all rows because the reader resets it to the row's default each time.
    // With none of the keys given, the two receive rows add 0x10 and 0x8, or 0x18. "shadow_enable"
    // sets two bits at once.
    for (const auto& bit : kShadowBits) {
        GetBoolProperty(bit.defaultValue, bit.key, &on, this, table, values);
        if (on) m_shadowFlags |= bit.bits;
    }
    m_shadowFactor = m_initialShadowFactor = 1.0f;

    // A child object locked to this one.
    char child[32];
    // Returns when there is nothing to lock, so settings added below this line would be skipped
    // for most objects.
    if (GetStringProperty("null", "object_lock", child, this, table, values) == 0) return;
    char parentBone[32], childBone[32];
    // The bone names come from the template alone, while the child's name may also come from the
    // instance. An empty name is passed to LockObject as nullptr.
    if (!GetTemplateStringProperty("object_lock_parent", parentBone)) parentBone[0] = '\0';
    if (!GetTemplateStringProperty("object_lock_child", childBone)) childBone[0] = '\0';
    ObjectSystem* system = System();
    const ObjectTemplate* childTemplate = system != nullptr ? system->FindTemplate(child) : nullptr;
    // This object's own template isn't in the chain yet, so it is compared separately. If A locks
    // B and B locks A, A is in the chain while B is made, and B's request for A is refused.
    bool cycle = childTemplate != nullptr && childTemplate == m_template;
    for (int i = 0; i < g_lockDepth && !cycle; ++i) cycle = g_lockChain[i] == childTemplate;
    // The depth test also keeps the write below inside the array, and stops long chains that have
    // no cycle.
    if (cycle || g_lockDepth >= kMaxLockDepth) {
        KIV_DebugPrint("Object %s: object_lock \"%s\" would lock a template to itself; refused\n",
                       GetTemplateName(), child);
        return;
    }
    // Pushed before the child is made so that the child's own "object_lock" sees it. The pop comes
    // before the null test, which keeps the depth balanced when creation fails.
    g_lockChain[g_lockDepth++] = m_template;
    Object* made = CreateObject(nullptr, child, system, nullptr, 1023, nullptr, nullptr, nullptr, 0,
                                OBJECT_TYPE_NONE, 0);
    --g_lockDepth;
    if (made == nullptr) return;
    LockObject(parentBone[0] != '\0' ? parentBone : nullptr, this, made,
               childBone[0] != '\0' ? childBone : nullptr, m_flags & 0x1, 0);
}

// Gives 0 when there is no definition or fewer than two variants. Otherwise it looks up
// m_refAnimName, so ReadCommonSettings must have filled that in, and a name not in the table gives
// variant 1, not 0.
int32_t Object::GetModelVariant() {
    const ObjectDef* def = m_template != nullptr ? m_template->m_objdef.Get() : nullptr;
    if (def == nullptr || def->m_variantCount < 2) return 0;
    // Loading checked every index of the variant table against the variant count.
    const int32_t index = KIV_HashTable::FindIndex(m_refAnimName, ObjDefVariantTable(def));
    return index >= 0 ? index : 1;
}
