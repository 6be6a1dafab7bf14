// What the player adds to a save: its animation channels point at the eight
// shared speed records (walk and run, forward, backward, left and right), so
// those records are hooks of the archive, registered under their names in a
// fixed order before the player's own record is walked (the same order
// when loading gives the same hook indices and the same hook signature).
#include "game/player/player_object.h"
#include "game/save/save_archive.h"

namespace {

// The records in registration order: the record index (0/1 run forward and
// backward, 2/3 walk forward and backward, 4/5 sideways run to the left
// (+x) and right (-x), 6/7 sideways walk) and the hook's name.
struct SpeedHook {
    int32_t record;
    const char* name;
};
constexpr SpeedHook kSpeedHooks[PLAYER_SPEED_RECORDS] = {
    {2, "g_walkFwdSpeedInfo"}, {3, "g_walkBwdSpeedInfo"}, {6, "g_walkLeftSpeedInfo"}, {7, "g_walkRightSpeedInfo"},
    {0, "g_runFwdSpeedInfo"},  {1, "g_runBwdSpeedInfo"},  {4, "g_runLeftSpeedInfo"},  {5, "g_runRightSpeedInfo"},
};

void AddSpeedHooks(SaveArchive* archive) {
    if (archive == nullptr) return;
    for (const SpeedHook& hook : kSpeedHooks)
        if (const PlayerSpeedRecord* record = PlayerObject::GetSpeedRecord(hook.record))
            archive->AddHook(&record->info, hook.name);
}

}  // namespace

void PlayerObject::SaveGather() {
    AddSpeedHooks(SaveArchive::Active());
    Object::SaveGather();
}

void PlayerObject::SaveResolve() {
    AddSpeedHooks(SaveArchive::Active());
    Object::SaveResolve();
}

void PlayerObject::SaveRead() {
    Object::SaveRead();
    SaveArchive* archive = SaveArchive::Active();
    // The animation rows and the bag's kinds and slots index tables.
    if (archive != nullptr && !archive->Failed() && !IsConsistent())
        archive->Fail("the saved player's animation state or weapon bag is out of range");
}
