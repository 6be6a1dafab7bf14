// Feeds arbitrary payloads to the five level asset chunk loaders (skins,
// animations, property tables, templates, placed instances). The first byte
// picks the loader; the rest is its payload. Accepted chunks are then read
// through the lookups, so that anything the checks let through is touched.
// One object system serves every input; freeing its asset tables after each
// input leaves it as new.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "engine/core/kiv_debug.h"
#include "fuzz/fuzz_input_file.h"
#include "game/level/level_assets.h"
#include "game/objects/object_system.h"

namespace {

void Touch(ObjectSystem& system) {
    static const char* const kNames[] = {"a", "crate", "grunt_ref", "behavior", "x", ""};
    for (const char* name : kNames) {
        system.FindSkin(name);
        system.FindAnim(name);
        system.FindTemplate(name);
        const PropertyTable* table = system.FindPropertyTable(name);
        if (table != nullptr) {
            char text[32];
            for (const char* key : kNames)
                ObjectSystem::GetPropertyString(&table->m_keys, key, table->m_values, text);
        }
    }
    for (uint32_t i = 1; i <= system.GetInstanceCount(); ++i) {
        const auto* record = reinterpret_cast<const uint8_t*>(system.FindInstanceRecord(i));
        uint32_t size, imageSize, n, d;
        std::memcpy(&size, record, 4);
        const uint32_t* offsets;
        const uint8_t* data;
        KIV_HashTable keys;
        if (ParseInstanceValues(record, size, &imageSize, &n, &offsets, &data, &d) &&
            AttachKeyTable(&keys, const_cast<uint8_t*>(record) + sizeof(InstanceRecord), imageSize, n,
                           nullptr))
            KIV_HashTable::Find(&keys, "behavior");
    }
    for (uint32_t i = 0; i <= system.GetTemplateCount(); ++i) {
        const ObjectTemplate* t = system.GetTemplateByIndex(i);
        if (t == nullptr) continue;
        const ObjectDef* def = t->m_objdef.Get();
        for (uint32_t v = 0; v < def->m_variantCount; ++v) ObjDefVariantName(def, v);
        system.FindCollisionVariant(t, 0);
    }
}

// Making an object system costs more than reading most inputs.
ObjectSystem* g_system = nullptr;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    KIV_DebugQuietPush();
    FuzzDefaultMaxLen(argc, argv, 256 * 1024);  // skins and templates of a level run to hundreds of kilobytes
    g_system = new ObjectSystem();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1 || size > 1 << 20) return 0;
    ObjectSystem& system = *g_system;
    const uint8_t* payload = data + 1;
    const uint32_t bytes = uint32_t(size - 1);
    switch (data[0] % 5) {
        case 0:
            system.LoadSkinsFromMemory(payload, bytes);
            break;
        case 1:
            system.LoadAnimsFromMemory(payload, bytes);
            break;
        case 2:
            system.LoadPropertiesFromMemory(payload, bytes);
            break;
        case 3:
            system.LoadTemplatesFromMemory(payload, bytes);
            break;
        default:
            system.LoadInstancesFromMemory(payload, bytes);
            break;
    }
    Touch(system);
    system.UnloadAssetTables();  // no object was made: the asset tables are all there is to free
    return 0;
}
