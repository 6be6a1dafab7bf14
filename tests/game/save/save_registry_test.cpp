// The registry of saved types: every table a save can walk is in it, so that
// a change to any of them changes the format signature and an older save is
// refused rather than misread.
#include "game/save/save_registry.h"

#include <gtest/gtest.h>

#include <iterator>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "game/ai/alarm_generator.h"
#include "game/ai/twiglets.h"
#include "game/effects/fx_system.h"
#include "game/effects/streamer_system.h"
#include "game/objects/object.h"
#include "game/objects/object_factory.h"
#include "game/objects/object_system.h"
#include "game/render/camera_system.h"
#include "game/render/decal_system.h"
#include "game/render/post_fx.h"
#include "game/render/render_system.h"
#include "game/save/save_archive.h"
#include "game/world/game.h"

namespace {

// Guards the registry of save tables from three sides: it is complete, its rows are well formed,
// and the format signature reacts to its contents. Walker follows tables from the factory's
// objects and the saved subsystems and notes those it reaches that are not registered. The
// signature tests then drop a table or alter one field of a row and expect a different result each
// time. The last test compares the registered names, in order and with repeats, against a fixed
// list.
struct Walker {
    std::set<const SaveTableEntry*> registered;
    std::set<const SaveTableEntry*> seen;
    std::set<std::string> missing;

    // The table and every table it reaches: its base class, its structures
    // and the records its pointers name.
    void Walk(const SaveTableEntry* table, const std::string& from) {
        // A table is marked as seen before its rows are walked, so tables that point to each other
        // or to themselves end the recursion. Null is accepted because a row, such as a pointer to
        // a game object, may have no subtable.
        if (table == nullptr || !seen.insert(table).second) return;
        const std::string name =
            table->kind == SAVE_CLASS_HEADER && table->name != nullptr ? table->name : "?";
        // Only the first path to a table is reported, since later visits return above.
        if (registered.count(table) == 0) missing.insert(name + " (reached from " + from + ")");
        // The walk starts at the header itself, not the row after it, because the header's
        // subtable is followed too.
        for (const SaveTableEntry* e = table; e->kind != SAVE_END; ++e) {
            const bool walked = e->kind == SAVE_CLASS_HEADER || e->kind == SAVE_BASECLASS ||
                                e->kind == SAVE_STRUCT || e->kind == SAVE_POINTER;
            if (walked) Walk(e->subtable, name);
        }
    }
};

TEST(SaveRegistryTest, EveryTableASaveCanWalkIsRegistered) {
    Walker walker;
    uint32_t count = 0;
    const SaveTableEntry* const* tables = SavedTypeRegistry(&count);
    ASSERT_GT(count, 0u);
    // Must be filled before the first Walk; otherwise every table reached would be reported as
    // missing.
    walker.registered.insert(tables, tables + count);

    // Every class the factory makes, by its own table.
    uint32_t classes = 0;
    // Types for which the factory gives no object are skipped. The table is asked of the object
    // made, and the object is destroyed at the end of each pass.
    for (int32_t type = 0; type < OBJECT_TYPE_COUNT; ++type) {
        std::unique_ptr<Object> object(ConstructObjectOfType(type));
        if (object == nullptr) continue;
        ++classes;
        const ObjectClassEntry* entry = GetObjectClassEntry(type);
        walker.Walk(object->GetSaveTable(),
                    std::string("type ") + std::to_string(type) + " " + entry->className);
    }
    // Keeps the test from passing on an almost empty walk if the factory stopped making most
    // types.
    EXPECT_GT(classes, 100u);
    // The saved subsystems and the records they own.
    for (const SaveTableEntry* root :
         {ObjectSystem::CLASSP(ObjectSystem), RenderSystem::CLASSP(RenderSystem),
          StreamerSystem::CLASSV(StreamerSystem), Streamer::CLASSV(Streamer), FxSystem::CLASSV(FxSystem),
          FxData::CLASSV(FxData), FxParticleColorTable::CLASSV(FxParticleColorTable),
          T_Particle::CLASS(T_Particle), CameraSystem::CLASSV(CameraSystem), Game::CLASSP(Game),
          AlarmGeneratorControllerData::CLASS(AlarmGeneratorControllerData),
          TwigletControllerData::CLASS(TwigletControllerData), DecalSystem::CLASSV(DecalSystem),
          DecalObject::CLASSV(DecalObject), Decal::CLASS(Decal), PostFxSystem::CLASS(PostFxSystem),
          PostFxSystem::CLASS(PostFx)})
        walker.Walk(root, "the saved subsystems");

    std::string list;
    for (const std::string& name : walker.missing) list += "\n  " + name;
    EXPECT_TRUE(walker.missing.empty())
        << "save tables missing from kRegistry (game/save/save_registry.cpp):" << list;
}

TEST(SaveRegistryTest, EveryRegisteredTableIsWellFormedAndTheSignatureDependsOnEachOfThem) {
    uint32_t count = 0;
    const SaveTableEntry* const* tables = SavedTypeRegistry(&count);
    const uint32_t whole = SaveArchive::ComputeFormatSignature(tables, count);
    SaveArchive archive;
    // An archive with nothing registered in it already reports the signature of the whole
    // registry, so the signature does not depend on which singletons a save uses.
    EXPECT_EQ(archive.GetFormatSignature(), whole);
    for (uint32_t i = 0; i < count; ++i) {
        const SaveTableEntry* table = tables[i];
        // An ASSERT, because the lines below dereference the table.
        ASSERT_NE(table, nullptr) << i;
        SCOPED_TRACE(table->name != nullptr ? table->name : "?");
        EXPECT_EQ(table->kind, uint32_t(SAVE_CLASS_HEADER));
        EXPECT_NE(table->name, nullptr);
        EXPECT_GT(table->size, 0u);
        // Each row lies inside its record and has a name.
        for (const SaveTableEntry* e = table + 1; e->kind != SAVE_END; ++e) {
            EXPECT_NE(e->name, nullptr);
            // Base class rows are left out of the bounds check but still need a name.
            if (e->kind != SAVE_BASECLASS) {
                // Widened to 64 bits so that a huge offset or count cannot wrap round and pass. A
                // row at offset 8 with size 4 and count 3 ends at 20, so the record must have at
                // least 20 bytes.
                EXPECT_LE(uint64_t(e->offset) + uint64_t(e->size) * e->count, uint64_t(table->size))
                    << e->name;
            }
        }
        // Leaving the table out changes the signature.
        std::vector<const SaveTableEntry*> without(tables, tables + count);
        // The other tables keep their order, so the missing one is the only difference from the
        // whole registry.
        without.erase(without.begin() + i);
        EXPECT_NE(SaveArchive::ComputeFormatSignature(without.data(), uint32_t(without.size())), whole);
    }
}

// A change to any one row of any registered table (its kind, place, size,
// count or name) gives another format signature, so that a save written
// with the old layout is refused instead of misread.
TEST(SaveRegistryTest, ChangingAnyRowOfAnyRegisteredTableChangesTheSignature) {
    uint32_t count = 0;
    const SaveTableEntry* const* tables = SavedTypeRegistry(&count);
    const uint32_t whole = SaveArchive::ComputeFormatSignature(tables, count);
    // A list of pointers that can be changed: one entry at a time is swapped for an altered copy
    // while the real tables stay untouched.
    std::vector<const SaveTableEntry*> registry(tables, tables + count);
    uint32_t rows = 0;
    for (uint32_t i = 0; i < count; ++i) {
        std::vector<SaveTableEntry> copy;
        for (const SaveTableEntry* e = tables[i]; e->kind != SAVE_END; ++e) copy.push_back(*e);
        // The loop above stops before the end row, so it is added here to terminate the copy.
        // Nothing may be appended after this, since the registry next takes the address of the
        // copy's storage.
        copy.push_back({SAVE_END, 0, 0, 0, nullptr, nullptr});
        registry[i] = copy.data();
        // The end row is not altered. A header with two member rows gives a copy of four, and rows
        // 0 to 2 are tried, the header among them.
        for (size_t row = 0; row + 1 < copy.size(); ++row) {
            const SaveTableEntry original = copy[row];
            // The added underscore makes the name differ even when the original is null. The
            // string must live through the loop over the changes, because the altered row points
            // into it.
            const std::string renamed = std::string(original.name != nullptr ? original.name : "") + "_";
            SCOPED_TRACE(std::string(tables[i]->name) + " row " + std::to_string(row) + " " + renamed);
            struct Change {
                const char* what;
                void (*apply)(SaveTableEntry*, const char*);
            };
            // The lambdas capture nothing, so they convert to plain function pointers; the new
            // name is passed in as an argument and only the last change uses it.
            static const Change kChanges[] = {
                {"kind", [](SaveTableEntry* e, const char*) { e->kind += 16; }},
                {"offset", [](SaveTableEntry* e, const char*) { e->offset += 4; }},
                {"size", [](SaveTableEntry* e, const char*) { e->size += 1; }},
                {"count", [](SaveTableEntry* e, const char*) { e->count += 1; }},
                {"name", [](SaveTableEntry* e, const char* name) { e->name = name; }},
            };
            for (const Change& change : kChanges) {
                change.apply(&copy[row], renamed.c_str());
                EXPECT_NE(SaveArchive::ComputeFormatSignature(registry.data(), count), whole) << change.what;
                // Put back after each change, so that every check sees a single altered field and
                // not the sum of several.
                copy[row] = original;
            }
            ++rows;
        }
        // The copy dies at the end of this pass, so the real table must be back in the list before
        // the next signature is computed.
        registry[i] = tables[i];
    }
    // A table with only a header adds one row, so more rows than tables means that member rows
    // were tried as well.
    EXPECT_GT(rows, count);
}

// The format's list of tables, in its order: a class appears once for each
// time the list names it. The tables this game adds stand among them.
TEST(SaveRegistryTest, TheFormatsTablesAreRegisteredInTheFormatsOrder) {
    std::istringstream format(
        "GFX_Shader ClothObject ClothObject::BoneDefI StreamerSystem StreamerDef Streamer ObjectSystem "
        "RenderSystem ANM_RefMat ObjectLockInfo AIPath AnimInfo Object DefaultGameObject CameraPathObject "
        "CameraFXObject GameState Game AIGlobals MissionInfo CameraSystem FxSystem FxObject FxEarObject "
        "FxExplosion FxEmitterObj FxParticleObj FxTexAnimObj FxUVScrollObj SheepObject PenguinObject "
        "ColossusObject TurretObject RocketTowerTurret RocketBudTurret PlayerTurret StigTurret "
        "ZeppelinTurret ForgeContext ForgeTurret BaseDefendTurret CounterObject TimerObject ArmyTimerObject "
        "LightObject MarkerObject MissionObject PlayerTickerBomb RocketTowerBuilding WeaponObject "
        "PlayerWeapon PlayerVindaloo AIInterestObject AlarmGenerator AlarmGeneratorControllerData "
        "TriggerObject PeasantObject TeammateMarker GenericAIObject BowGruntObject CaptainObject "
        "SniperCaptain GruntObject Q112Object Q112Boss PeasantGenAI FakeGruntObject SquadObject "
        "GoliathObject GoliathFireball GruntLadderObject SaucerObject ShrubPatrol ICObject MonkObject "
        "ZeppelinObject TwigletGenerator TwigletController TwigletControllerData Twiglet AnimPlayer "
        "BackgroundObject BridgeObject HidingObject TreeObject BuildingObject BarricadeObject JumpMarker "
        "LegData TwistData ICData WeaponBookkeeping WeaponBag PlayerObject TeamateObject MolmerObject "
        "Q111Object PickupObject PickupGenerator Projectile SharkGunProjectile VindalooProjectile "
        "RocketTowerProjectile RocketBudProjectile ForgeCannonProjectile StickyBombProjectile "
        "MonkBasketProjectile GurnerProjectile CaptainRocket GrenadeProjectile ArrowProjectile FxParticleObj "
        "FxUVScrollObj FxTexAnimObj FxParticleObj FxData FxParticleColorTable T_Particle DecalSystem "
        "DecalObject Decal PostFx TurretGun SoundEar PubObject");
    // Split at white space into a vector, not a set, because order and repeats matter:
    // FxParticleObj, for one, stands in the list three times.
    const std::vector<std::string> listed{std::istream_iterator<std::string>(format), {}};
    const std::set<std::string> own = {"AITimer", "AITimers", "AutoTurret", "PostFxSystem", "EnvMapObject"};
    uint32_t count = 0;
    const SaveTableEntry* const* tables = SavedTypeRegistry(&count);
    std::vector<std::string> registered;
    // The game's own tables are filtered out by name, so they may stand anywhere among the others
    // without upsetting the comparison.
    for (uint32_t i = 0; i < count; ++i)
        if (own.count(tables[i]->name) == 0) registered.push_back(tables[i]->name);
    EXPECT_EQ(registered, listed);
    // Checks the list itself: a space lost between two of the joined literals would fuse two names
    // and give 124.
    EXPECT_EQ(listed.size(), 125u);
    // 125 + 5 = 130. The filter above would hide one of the game's own tables being absent or
    // registered twice; the total shows it.
    EXPECT_EQ(count, listed.size() + own.size());
}

}  // namespace
