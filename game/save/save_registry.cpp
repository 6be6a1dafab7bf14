/*
 * Gathers the save tables of the game's systems, objects and plain data records into one fixed,
 * ordered array and hands that array out with its length. Each row is a pointer to SaveTableEntry
 * data, reached through the class named before the scope operator, so the layouts themselves stay
 * with their classes and only the list of them lives here. The array is private to this file, and
 * SavedTypeRegistry is the one way to it. Nothing is registered at run time: a class joins the
 * list by having a row here and its header among the includes. The position of a row matters as
 * much as its presence, so new rows need care.
 */
#include "game/save/save_registry.h"

#include "game/ai/ai_interest.h"
#include "game/ai/alarm_generator.h"
#include "game/ai/bow_grunt_object.h"
#include "game/ai/captain_object.h"
#include "game/ai/critters.h"
#include "game/ai/fake_grunt_object.h"
#include "game/ai/generic_ai_object.h"
#include "game/ai/goliath_fireball.h"
#include "game/ai/goliath_object.h"
#include "game/ai/grunt_ladder_object.h"
#include "game/ai/grunt_object.h"
#include "game/ai/ic_object.h"
#include "game/ai/molmer_object.h"
#include "game/ai/monk_object.h"
#include "game/ai/peasant_gen_ai.h"
#include "game/ai/peasant_object.h"
#include "game/ai/q111_object.h"
#include "game/ai/q112_object.h"
#include "game/ai/shrub_patrol.h"
#include "game/ai/squad_object.h"
#include "game/ai/teammate_object.h"
#include "game/ai/turret_gun.h"
#include "game/ai/twiglets.h"
#include "game/effects/fx_ear_object.h"
#include "game/effects/fx_explosion.h"
#include "game/effects/fx_object.h"
#include "game/effects/fx_system.h"
#include "game/effects/streamer_system.h"
#include "game/levelobjects/anim_player.h"
#include "game/levelobjects/army_timer_object.h"
#include "game/levelobjects/background_object.h"
#include "game/levelobjects/bridge_object.h"
#include "game/levelobjects/building_object.h"
#include "game/levelobjects/camera_fx_object.h"
#include "game/levelobjects/camera_path_object.h"
#include "game/levelobjects/counter_object.h"
#include "game/levelobjects/default_game_object.h"
#include "game/levelobjects/hiding_object.h"
#include "game/levelobjects/jump_marker.h"
#include "game/levelobjects/light_object.h"
#include "game/levelobjects/marker_object.h"
#include "game/levelobjects/mission_object.h"
#include "game/levelobjects/pub_object.h"
#include "game/levelobjects/sound_ear.h"
#include "game/levelobjects/teammate_marker.h"
#include "game/levelobjects/timer_object.h"
#include "game/levelobjects/tree_object.h"
#include "game/levelobjects/trigger_object.h"
#include "game/objects/note_tracks.h"
#include "game/objects/object.h"
#include "game/objects/object_system.h"
#include "game/player/auto_turret.h"
#include "game/player/base_defend_turret.h"
#include "game/player/forge_turret.h"
#include "game/player/land_shark.h"
#include "game/player/pickup_object.h"
#include "game/player/player_object.h"
#include "game/player/player_turret.h"
#include "game/player/player_weapon.h"
#include "game/player/projectile_kinds.h"
#include "game/player/sticky_bomb.h"
#include "game/player/stig_turret.h"
#include "game/player/ticker_bomb.h"
#include "game/player/turret_object.h"
#include "game/player/weapon_bag.h"
#include "game/player/zeppelin_turret.h"
#include "game/render/camera_system.h"
#include "game/render/cloth_object.h"
#include "game/render/decal_system.h"
#include "game/render/env_map_object.h"
#include "game/render/post_fx.h"
#include "game/render/render_system.h"
#include "game/world/game.h"

namespace {

// In the order of the format's own list, every table of it; the tables this
// game adds (marked) stand beside their relatives. A class that appears twice
// in that list appears twice here: each appearance counts.
const SaveTableEntry* const kRegistry[] = {
    RenderSystem::CLASS(GFX_Shader),
    ClothObject::CLASS(ClothObject),
    ClothObject::CLASS(BoneDefI),
    StreamerSystem::CLASSV(StreamerSystem),
    StreamerDef::CLASS(StreamerDef),
    Streamer::CLASSV(Streamer),
    ObjectSystem::CLASSP(ObjectSystem),
    RenderSystem::CLASSP(RenderSystem),
    Object::CLASS(ANM_RefMat),
    Object::CLASS(ObjectLockInfo),
    Object::CLASS(AIPath),
    Object::CLASS(AnimInfo),
    Object::CLASSV(Object),
    DefaultGameObject::CLASS(DefaultGameObject),
    CameraPathObject::CLASS(CameraPathObject),
    CameraFXObject::CLASS(CameraFXObject),
    Game::CLASS(GameState),
    Game::CLASSP(Game),
    Game::CLASS(AITimer),   // this game's
    Game::CLASS(AITimers),  // this game's
    Game::CLASS(AIGlobals),
    Game::CLASS(MissionInfo),
    CameraSystem::CLASSV(CameraSystem),
    FxSystem::CLASSV(FxSystem),
    FxObject::CLASS(FxObject),
    FxEarObject::CLASS(FxEarObject),
    FxExplosion::CLASS(FxExplosion),
    FxEmitterObj::CLASS(FxEmitterObj),
    FxParticleObj::CLASS(FxParticleObj),
    FxTexAnimObj::CLASS(FxTexAnimObj),
    FxUVScrollObj::CLASS(FxUVScrollObj),
    SheepObject::CLASS(SheepObject),
    PenguinObject::CLASS(PenguinObject),
    ColossusObject::CLASS(ColossusObject),
    TurretObject::CLASS(TurretObject),
    AutoTurret::CLASS(AutoTurret),  // this game's
    RocketTowerTurret::CLASS(RocketTowerTurret),
    RocketBudTurret::CLASS(RocketBudTurret),
    PlayerTurret::CLASS(PlayerTurret),
    StigTurret::CLASS(StigTurret),
    ZeppelinTurret::CLASS(ZeppelinTurret),
    ForgeContext::CLASS(ForgeContext),
    ForgeTurret::CLASS(ForgeTurret),
    BaseDefendTurret::CLASS(BaseDefendTurret),
    CounterObject::CLASS(CounterObject),
    TimerObject::CLASS(TimerObject),
    ArmyTimerObject::CLASS(ArmyTimerObject),
    LightObject::CLASS(LightObject),
    MarkerObject::CLASS(MarkerObject),
    MissionObject::CLASS(MissionObject),
    PlayerTickerBomb::CLASS(PlayerTickerBomb),
    RocketTowerBuilding::CLASS(RocketTowerBuilding),
    WeaponObject::CLASS(WeaponObject),
    PlayerWeapon::CLASS(PlayerWeapon),
    PlayerVindaloo::CLASS(PlayerVindaloo),
    AIInterestObject::CLASS(AIInterestObject),
    AlarmGenerator::CLASS(AlarmGenerator),
    AlarmGeneratorControllerData::CLASS(AlarmGeneratorControllerData),
    TriggerObject::CLASS(TriggerObject),
    PeasantObject::CLASS(PeasantObject),
    TeammateMarker::CLASS(TeammateMarker),
    GenericAIObject::CLASS(GenericAIObject),
    BowGruntObject::CLASS(BowGruntObject),
    CaptainObject::CLASS(CaptainObject),
    SniperCaptain::CLASS(SniperCaptain),
    GruntObject::CLASS(GruntObject),
    Q112Object::CLASS(Q112Object),
    Q112Boss::CLASS(Q112Boss),
    PeasantGenAI::CLASS(PeasantGenAI),
    FakeGruntObject::CLASS(FakeGruntObject),
    SquadObject::CLASS(SquadObject),
    GoliathObject::CLASS(GoliathObject),
    GoliathFireball::CLASS(GoliathFireball),
    GruntLadderObject::CLASS(GruntLadderObject),
    SaucerObject::CLASS(SaucerObject),
    ShrubPatrol::CLASS(ShrubPatrol),
    ICObject::CLASS(ICObject),
    MonkObject::CLASS(MonkObject),
    ZeppelinObject::CLASS(ZeppelinObject),
    TwigletGenerator::CLASS(TwigletGenerator),
    TwigletController::CLASS(TwigletController),
    TwigletControllerData::CLASS(TwigletControllerData),
    Twiglet::CLASS(Twiglet),
    AnimPlayer::CLASS(AnimPlayer),
    BackgroundObject::CLASS(BackgroundObject),
    BridgeObject::CLASS(BridgeObject),
    HidingObject::CLASS(HidingObject),
    TreeObject::CLASS(TreeObject),
    BuildingObject::CLASS(BuildingObject),
    BarricadeObject::CLASS(BarricadeObject),
    JumpMarker::CLASS(JumpMarker),
    LegData::CLASS(LegData),
    TwistData::CLASS(TwistData),
    ICData::CLASS(ICData),
    WeaponBookkeeping::CLASS(WeaponBookkeeping),
    WeaponBag::CLASS(WeaponBag),
    PlayerObject::CLASS(PlayerObject),
    TeamateObject::CLASS(TeamateObject),
    MolmerObject::CLASS(MolmerObject),
    Q111Object::CLASS(Q111Object),
    PickupObject::CLASS(PickupObject),
    PickupGenerator::CLASS(PickupGenerator),
    Projectile::CLASS(Projectile),
    SharkGunProjectile::CLASS(SharkGunProjectile),
    VindalooProjectile::CLASS(VindalooProjectile),
    RocketTowerProjectile::CLASS(RocketTowerProjectile),
    RocketBudProjectile::CLASS(RocketBudProjectile),
    ForgeCannonProjectile::CLASS(ForgeCannonProjectile),
    StickyBombProjectile::CLASS(StickyBombProjectile),
    MonkBasketProjectile::CLASS(MonkBasketProjectile),
    GurnerProjectile::CLASS(GurnerProjectile),
    CaptainRocket::CLASS(CaptainRocket),
    GrenadeProjectile::CLASS(GrenadeProjectile),
    ArrowProjectile::CLASS(ArrowProjectile),
    FxParticleObj::CLASS(FxParticleObj),
    FxUVScrollObj::CLASS(FxUVScrollObj),
    FxTexAnimObj::CLASS(FxTexAnimObj),
    FxParticleObj::CLASS(FxParticleObj),
    FxData::CLASSV(FxData),
    FxParticleColorTable::CLASSV(FxParticleColorTable),
    T_Particle::CLASS(T_Particle),
    DecalSystem::CLASSV(DecalSystem),
    DecalObject::CLASSV(DecalObject),
    Decal::CLASS(Decal),
    PostFxSystem::CLASS(PostFx),
    PostFxSystem::CLASS(PostFxSystem),  // this game's
    TurretGun::CLASS(TurretGun),
    SoundEar::CLASS(SoundEar),
    PubObject::CLASS(PubObject),
    EnvMapObject::CLASS(EnvMapObject),  // this game's
};

}  // namespace

// Gives callers a read-only view of the whole list in its stored order, without copying, sorting
// or merging rows. The two const qualifiers in the return type cover both levels: a caller can
// change neither which table a slot points to nor the entries behind it. The array has static
// storage, so the pointer stays good for the rest of the run, the caller must not free it, and
// repeated calls return the same address. Since duplicates are kept, a search by class can meet
// more than one match: the FxParticleObj table sits in three slots, FxUVScrollObj and FxTexAnimObj
// in two each.
const SaveTableEntry* const* SavedTypeRegistry(uint32_t* count) {
    // The length is worked out at compile time from the array, so adding or removing a row needs
    // no second edit. Both sizes are in bytes: with 8-byte pointers, three rows would give 24 / 8
    // = 3. This works only because kRegistry is still a true array here; on the returned pointer
    // the same expression would not give the number of rows. The result counts slots, not distinct
    // classes, so the three FxParticleObj rows add three to it. A null count is allowed and just
    // skips the write, for a caller that wants only the address.
    if (count != nullptr) *count = uint32_t(sizeof(kRegistry) / sizeof(kRegistry[0]));
    // The array turns into a pointer to its first slot, the GFX_Shader row, and its length is lost
    // from the type at this point. No null row closes the list, and the comma after the
    // EnvMapObject row adds no element, so a loop has to stop by the count: valid indexes run from
    // 0 to count - 1, and reading slot count is already past the end. A caller that passed null
    // for count therefore has no means of finding the end from the pointer alone. The pointer
    // returned is never null, whatever was passed.
    return kRegistry;
}
