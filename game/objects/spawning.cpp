// Spawn layers, the mission start's object steps and the trigger broadcast.
#include <bitset>
#include <cstring>

#include "engine/containers/kiv_hashtable.h"
#include "engine/containers/kiv_list.h"
#include "engine/core/kiv_bytes.h"
#include "engine/core/kiv_debug.h"
#include "game/render/camera_system.h"
#include "game/effects/fx_system.h"
#include "game/ui/message_lines.h"
#include "game/world/game.h"
#include "game/level/level_assets.h"
#include "game/objects/object_factory.h"
#include "game/objects/object_system.h"
#include "game/physics/force_action.h"

namespace {

constexpr uint32_t SPAWN_PERSISTENT = 0x400;  // kept when another layer starts
constexpr uint32_t SPAWN_REFRESHED = 0x800;   // removed whenever a layer starts

// Bit n of the spawn flags stands for layer n, so layer 3 tests 0x8. The range check keeps the
// shift defined and makes -1, which callers use for all layers, belong to no layer here.
bool InLayer(uint32_t spawnFlags, int layer) {
    return layer >= 0 && layer < 32 && (spawnFlags & (1u << layer)) != 0;
}

}  // namespace

// Clears the level for the start of the given layer, which is the one whose objects stay; -1
// removes everything. For layer 2, an object with flags 0x4 or 0x400 stays and one with 0x1 goes.
// Flags 0xC00 go too, because the refreshed bit is tested first and overrides the persistent one.
void ObjectSystem::RemoveLayer(int layer) {
    KIV_ListIterator it;
    for (void* value = KIV_ListIterator::First(m_lists[OBJLIST_ALL], &it); value != nullptr;
         value = KIV_ListIterator::Next(&it)) {
        auto* object = static_cast<Object*>(value);
        const uint32_t flags = object->GetSpawnFlags();
        bool remove = true;
        if (layer != -1 && (flags & SPAWN_REFRESHED) == 0)
            remove = (flags & SPAWN_PERSISTENT) == 0 && !InLayer(flags, layer);
        if (remove) object->Remove();
    }
    Game* game = g_game;
    if (game != nullptr) {
        if (game->m_camera != nullptr) game->m_camera->Reset();
        if (game->m_messageLines != nullptr) game->m_messageLines->Clear();
        if (game->m_fx != nullptr) game->m_fx->KillAll();
    }
    if (m_forceQueue != nullptr) m_forceQueue->ReleaseAll();
    // Comes last because it destroys only released objects that nobody holds, so whatever the
    // steps above let go can be destroyed in this same call.
    DestroyReleased();
}

// Creates the placed objects of one layer, or of all layers for -1. Instances that are still alive
// are skipped, so objects that RemoveLayer kept are not made twice.
void ObjectSystem::SpawnLayer(int layer) {
    const uint32_t count = GetInstanceCount();
    // One walk over the objects marks the instance numbers already alive.
    std::bitset<LEVEL_MAX_INSTANCES + 1> alive;
    ForEachObject([&alive](Object* object) {
        uint32_t number = object->GetInstanceNumber();
        // The bitset throws on an index past its size, hence the check here and again before the
        // test below.
        if (number <= LEVEL_MAX_INSTANCES) alive.set(number);
    });
    for (uint32_t number = 1; number <= count; ++number) {
        const InstanceRecord* record = FindInstanceRecord(number);
        const uint32_t flags = KIV_GetU32(reinterpret_cast<const uint8_t*>(record) + 36);
        if (layer != -1 && !InLayer(flags, layer)) continue;
        if (number <= LEVEL_MAX_INSTANCES && alive.test(number)) continue;
        SpawnInstance(number, record);
    }
}

Object* ObjectSystem::SpawnInstance(uint32_t instanceNumber, const InstanceRecord* record) {
    if (record == nullptr) record = FindInstanceRecord(instanceNumber);
    if (record == nullptr) return nullptr;
    // 1, 3: the record is read in place (its block is padded, so reads near its
    // end stay inside), with the key table and values that loading bound to it.
    const KIV_HashTable* keys = nullptr;
    const void* const* values = nullptr;
    // Keys and values are looked up by instance number, not by record, so a record of another
    // instance would be paired with the wrong properties. Such a pair is refused.
    if (record != FindInstanceRecord(instanceNumber) || !GetInstanceValues(instanceNumber, &keys, &values)) {
        KIV_DebugPrint("SpawnInstance: the record is not that of instance %u\n", instanceNumber);
        return nullptr;
    }
    const auto* stored = reinterpret_cast<const uint8_t*>(record);

    // 2: the placement, rows 0 to 2 from the record, the bottom row 0, 0, 0, 1.
    KIV_Matrix placement;
    std::memset(&placement, 0, sizeof(placement));
    std::memcpy(placement.m, stored + 40, 12 * sizeof(float));
    placement.m[15] = 1.0f;
    placement.flags = KIV_MATRIX_ROTATION | KIV_MATRIX_SCALE | KIV_MATRIX_TRANSLATION;

    // The stored name may fill all 32 bytes without a terminator; the zeroed 33rd byte supplies
    // one.
    char templateName[33] = {};
    std::memcpy(templateName, stored + 4, 32);
    // Only the low 16 bits reach the object. They include 0x400 and 0x800, which RemoveLayer later
    // reads back from it.
    const uint32_t spawnFlags = KIV_GetU32(stored + 36);

    // 4: forced, so that a restore can re-create placed objects too.
    return CreateObject(nullptr, templateName, this, &placement, uint16_t(spawnFlags), nullptr, keys, values,
                        uint16_t(instanceNumber), OBJECT_TYPE_NONE, 1);
}

void ObjectSystem::PostInitAll() {
    KIV_ListIterator it;
    for (void* value = KIV_ListIterator::First(m_lists[OBJLIST_ALL], &it); value != nullptr;
         value = KIV_ListIterator::Next(&it)) {
        auto* object = static_cast<Object*>(value);
        if ((object->GetFlags() & OBJ_POST_INIT) != 0) continue;
        object->PostInit();
        // Marks the object as done, so a later call reaches only objects created since.
        object->SetFlags(OBJ_POST_INIT, true);
    }
}

// Offers the trigger to the objects in list order until one answers true. That object ends the
// broadcast and the rest never see the trigger, so list order matters. Tag 0 is reported and not
// sent.
void ObjectSystem::SendTrigger(Object* sender, uint32_t tag) {
    if (tag == 0) {
        KIV_DebugPrint("%s sent 0 trigger\nBAD BAD BAD", sender != nullptr ? sender->GetTemplateName() : "");
        return;
    }
    KIV_ListIterator it;
    for (void* value = KIV_ListIterator::First(m_lists[OBJLIST_ALL], &it); value != nullptr;
         value = KIV_ListIterator::Next(&it)) {
        if (static_cast<Object*>(value)->OnTrigger(sender, tag)) {
            KIV_ListIterator::Stop(&it);
            return;
        }
    }
}
