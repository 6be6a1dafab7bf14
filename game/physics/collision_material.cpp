/*
 * Finds the surface values behind one side of a contact and reads them from the level's settings.
 * ResolveContactSide decodes part and sub-part numbers, FindPartMaterial uses them to pick a
 * sub-part of the collision model, and ResolveMaterial fills that sub-part's material through
 * GetCollisionMaterial. The result stays in the shared material, so the object that resolves it
 * first decides the values for later callers. Negative numbers mean "not set", and the fallbacks
 * to the object's own values or to constants rely on that.
 */
#include "game/physics/collision_material.h"

#include <strings.h>

#include <cstdio>
#include <cstring>

#include "engine/core/kiv_bytes.h"
#include "engine/core/kiv_debug.h"
#include "game/landscape/landscape_system.h"
#include "game/level/level_assets.h"
#include "game/objects/object.h"
#include "game/objects/object_system.h"
#include "game/objects/object_template.h"
#include "game/physics/part_shapes.h"
#include "game/physics/skin_collision.h"
#include "game/world/game.h"
#include "platform/physkit/pk_world.h"

namespace {

constexpr const char* kNoMaterial = "Error: can't figure collision properties\n";
CollisionModelSource g_modelSource = nullptr;

// Reads one float of the settings: the key, or the default key when allowed.
void ReadSetting(const PropertyTable* table, const char* key, const char* suffix, bool useDefaults,
                 float* out) {
    // With key "stone" and suffix "friction" this looks up "stone_friction" first and, if defaults
    // are allowed, "default_friction" after it.
    char name[96];
    std::snprintf(name, sizeof(name), "%s_%s", key, suffix);
    uint32_t word = 0;
    if (ObjectSystem::GetPropertyWord(&table->m_keys, name, table->m_values, &word)) {
        *out = KIV_WordToFloat(word);
        return;
    }
    std::snprintf(name, sizeof(name), "default_%s", suffix);
    if (useDefaults && ObjectSystem::GetPropertyWord(&table->m_keys, name, table->m_values, &word))
        *out = KIV_WordToFloat(word);
}

}  // namespace

// Id 0 means no name, so entry 0 of the table is never returned and valid ids run from 1 to count
// - 1.
const char* LookupSkinString(uint16_t id, const SkinNameTable* table) {
    if (id == 0 || table == nullptr || table->names == nullptr || id >= table->count) return nullptr;
    return table->names[id];
}

void SetCollisionModelSource(CollisionModelSource source) {
    g_modelSource = source;
}

// Sources are tried in a fixed order: the landscape's model when there is no object, then the
// installed source, then the model built for the object's template. An installed source therefore
// replaces the template lookup completely, even when it answers null, but not a landscape model
// that is present.
SkinCollisionModel* CollisionModelFor(const Object* object) {
    // Without an object: the loaded landscape's meshes.
    Game* game = g_game;
    if (object == nullptr && game != nullptr && game->m_landscape != nullptr) {
        if (SkinCollisionModel* landscape = game->m_landscape->GetCollisionModel()) return landscape;
    }
    if (g_modelSource != nullptr) return g_modelSource(object);
    if (object == nullptr || game == nullptr || game->m_objects == nullptr) return nullptr;
    return game->m_objects->GetCollisionModel(object->GetTemplate());
}

void GetCollisionMaterial(const char* key, CollisionMaterialRecord* record, bool useDefaults) {
    if (key == nullptr || record == nullptr) return;
    Game* game = g_game;
    ObjectSystem* objects = game != nullptr ? game->m_objects : nullptr;
    const ObjectTemplate* settings = objects != nullptr ? objects->FindTemplate("global_settings") : nullptr;
    const PropertyTable* table = settings != nullptr ? ObjDefProperties(settings->m_objdef.Get()) : nullptr;
    if (table == nullptr) return;
    ReadSetting(table, key, "friction", useDefaults, &record->friction);
    ReadSetting(table, key, "restitution", useDefaults, &record->restitution);
    ReadSetting(table, key, "density", useDefaults, &record->density);
    char name[96];
    std::snprintf(name, sizeof(name), "%s_rayCastDisable", key);
    bool flag = false;
    // Unlike the three numbers, the flag has no "not set" value, so it stays as the caller
    // initialised it when neither key exists.
    if (ObjectSystem::GetPropertyBool(&table->m_keys, name, table->m_values, &flag)) {
        record->rayCastDisable = flag;
    } else if (useDefaults && ObjectSystem::GetPropertyBool(&table->m_keys, "default_rayCastDisable",
                                                            table->m_values, &flag)) {
        record->rayCastDisable = flag;
    }
}

// Fills the entry's material once and returns it unchanged afterwards. Later calls ignore their
// object argument, even if it differs from the first one.
CollisionMaterial* ResolveMaterial(SkinMaterialEntry* entry, Object* object) {
    if (entry == nullptr || entry->material == nullptr) return nullptr;
    CollisionMaterial* material = entry->material;
    if ((material->flags & COLLISION_MATERIAL_RESOLVED) != 0) return material;
    material->flags |= COLLISION_MATERIAL_RESOLVED;
    material->friction = material->restitution = material->density = -1.0f;
    material->name = nullptr;
    material->rayCastDisable = 0;
    // The initialiser is positional and must follow the field order density, restitution,
    // friction. All three are -1 here, so a setting that is not found can be recognised below.
    CollisionMaterialRecord record{material->density, material->restitution, material->friction, false};
    if (entry->nameId != 0) {
        material->name = LookupSkinString(entry->nameId, entry->names);
        if (material->name != nullptr) {
            // The key is the name up to its first underscore.
            char key[64];
            size_t n = 0;
            // A name such as "stone_wall_02" gives the key "stone", so variants of a surface share
            // one group of settings. Keys are cut at 63 characters.
            while (material->name[n] != '\0' && material->name[n] != '_' && n < sizeof(key) - 1) {
                key[n] = material->name[n];
                ++n;
            }
            key[n] = '\0';
            // Level defaults apply only without an object. With one, missing settings stay at -1
            // so that the object's own values are used below.
            GetCollisionMaterial(key, &record, object == nullptr);
        }
    } else if (object == nullptr) {
        GetCollisionMaterial("default", &record, true);
    }
    material->friction = record.friction;
    material->restitution = record.restitution;
    material->density = record.density;
    material->rayCastDisable = record.rayCastDisable ? 1 : 0;
    // Whatever is still negative is filled in here. If the settings give an object's surface only
    // a friction of 0.8, that value stays while restitution and density come from the object.
    if (material->friction < 0.0f) material->friction = object != nullptr ? object->GetFriction() : 0.0f;
    if (material->restitution < 0.0f)
        material->restitution = object != nullptr ? object->GetRestitution() : 0.0f;
    if (material->density < 0.0f) material->density = object != nullptr ? object->GetDensity() : 1.0f;
    return material;
}

// Picks the sub-part by the first index that is not negative: subPart, then kitSubPart, then
// triangle. An index out of range does not move on to the next one but gives null. Callers must
// accept null, since it also means that the model, part or material is absent.
CollisionMaterial* FindPartMaterial(int32_t triangle, int32_t subPart, Object* object, int32_t part,
                                    int32_t kitSubPart) {
    SkinCollisionModel* model = CollisionModelFor(object);
    if (model == nullptr) {
        KIV_DebugPrint("%s", kNoMaterial);
        return nullptr;
    }
    if (part < 0) {
        // Part and sub-part both -1 is what a user code of -1 decodes to. It simply means no part,
        // so it is not reported.
        if (part != -1 || subPart != -1) KIV_DebugPrint("%s", kNoMaterial);
        return nullptr;
    }
    if (uint32_t(part) >= model->partCount || model->parts == nullptr) {
        KIV_DebugPrint("%s", kNoMaterial);
        return nullptr;
    }
    SkinCollisionPart& skinPart = model->parts[part];
    if (skinPart.subParts == nullptr || skinPart.subPartCount == 0) {
        KIV_DebugPrint("%s", kNoMaterial);
        return nullptr;
    }
    const SkinSubPart* record = nullptr;
    if (subPart >= 0) {
        if (uint32_t(subPart) < skinPart.subPartCount) record = &skinPart.subParts[subPart];
    } else if (kitSubPart >= 0) {
        if (uint32_t(kitSubPart) < skinPart.subPartCount) record = &skinPart.subParts[kitSubPart];
    } else if (triangle >= 0) {
        // The sub-part that holds the triangle: the index counts add up past 3 x triangle.
        uint64_t sum = 0;
        for (uint32_t s = 0; s < skinPart.subPartCount; ++s) {
            sum += skinPart.subParts[s].indexCount;
            // Each triangle takes three indices. With index counts 30 and 60, triangle 9 gives 27
            // and falls in the first sub-part, while triangle 10 gives 30, which 30 does not
            // exceed, and falls in the second. The 64-bit product cannot overflow.
            if (sum > 3u * uint64_t(triangle)) {
                record = &skinPart.subParts[s];
                break;
            }
        }
    }
    if (record == nullptr) return nullptr;
    if (skinPart.materials == nullptr || record->materialEntry >= skinPart.materialCount) {
        KIV_DebugPrint("%s", kNoMaterial);
        return nullptr;
    }
    return ResolveMaterial(&skinPart.materials[record->materialEntry], object);
}

void ResolveContactSide(const PK_Collidable& collidable, ContactSide* out) {
    out->body = collidable.GetBody();
    out->object = GetBodyObject(out->body);
    out->shape = collidable.GetShape();
    out->type = collidable.GetShapeType();
    out->dispatchType = collidable.GetDispatchType();
    // A mesh triangle arrives without a shape, so its numbers come from the mesh and the
    // collidable.
    if (out->shape == nullptr && out->type == PK_SHAPE_TRIANGLE) {
        if (const MeshShape* mesh = MeshShape::From(collidable.GetMesh())) {
            out->triangle = collidable.GetTriangle();
            out->kitSubPart = collidable.GetSubPart();
            // The mesh's user code holds the part in its high half and the sub-part in its low
            // half. 0x0002FFFF gives part 2 and sub-part -1, which leaves the choice to
            // kitSubPart.
            out->part = UserCodePart(mesh->GetUserCode());
            out->subPart = UserCodeSubPart(mesh->GetUserCode());
        } else {
            // A mesh that is not a MeshShape carries no part code. These values make
            // FindPartMaterial take the first sub-part of part 0.
            out->part = 0;
            out->subPart = -1;
            out->triangle = 0;
            out->kitSubPart = 0;
        }
    } else {
        // Without a shape the code is -1, so part and sub-part both become -1 and no material is
        // found.
        const int32_t code = out->shape != nullptr ? out->shape->GetUserCode() : -1;
        out->part = UserCodePart(code);
        out->subPart = UserCodeSubPart(code);
        out->triangle = -1;
        out->kitSubPart = -1;
    }
    out->material = FindPartMaterial(out->triangle, out->subPart, out->object, out->part, out->kitSubPart);
    if (out->material != nullptr) {
        out->friction = out->material->friction;
        out->restitution = out->material->restitution;
    } else if (out->object != nullptr) {
        out->friction = out->object->GetFriction();
        out->restitution = out->object->GetRestitution();
    } else {
        // With neither material nor object the side gets a restitution of 0.5, whereas
        // ResolveMaterial falls back to 0 when it has no object.
        out->friction = 0.0f;
        out->restitution = 0.5f;
    }
}
