// The sample world's characters: the player with its machine gun, the bow
// soldiers with their bow, arrows and health drop, the jet-pack soldier,
// the goliath with its fireballs, the gunner manning a machine gun, and the
// two teammates (the bomb expert, and the companion with its cloth cape).
#include <algorithm>
#include <cmath>

#include "tests/support/anm_writer.h"
#include "tests/support/level_asset_writer.h"
#include "tools/sample/bodies.h"
#include "tools/sample/sample_parts.h"

namespace {

// The player's collision model (its nine ragdoll parts, 4.4 cubic units)
// at this density weighs about 120, what a soldier weighs: a hit, a blast
// or a flung body shoves it as far as it would shove a soldier.
constexpr float kPlayerDensity = 27.0f;

}  // namespace

void AddSamplePlayer(SampleLevel* level, float x, float y, float z, float heading) {
    for (const auto& colour : TrotterColours()) level->textures.push_back(colour);
    const std::vector<AudioDefSpec> sounds = PlayerSounds();
    level->sounds.insert(level->sounds.end(), sounds.begin(), sounds.end());
    level->skins.push_back(TrotterSkin());
    level->skins.push_back(TrotterCollisionSkin());
    level->skins.push_back(GunSkin());
    // Its animations, the collision pose "trotter_col" among them: the
    // collision model's variant, which makes the player a ragdoll.
    std::vector<std::string> poses;
    for (AnmImageSpec& anim : TrotterAnimations()) {
        poses.push_back(anim.name.substr(6, anim.name.size() - 10));  // "anims\\<name>.anm"
        level->anims.push_back(std::move(anim));
    }
    AnmTreeSpec gun{"gun", "", {FixedNode("grip", "", 0, 0, 0), FixedNode("muzzle", "grip", 0, -1.6f, 0)}};
    // With two animations the gun gets a node cache, which its muzzle bone is read through.
    for (const char* name : {"gun_idle", "gun_ref"})
        level->anims.push_back(AnmNamed(std::string("anims\\") + name + ".anm", 0, 30, 30, 1, {gun}));
    level->tables.push_back(
        {"trotter_props",
         {PropValue::String("behavior", "trotter"), PropValue::Float("max_health", 100.0f),
          PropValue::Float("collision_radius", 1.0f), PropValue::Bool("morphcache", true),
          PropValue::Bool("shadow_enable", true), PropValue::Int("collision_lod_index", 1),
          PropValue::Float("density", kPlayerDensity)}});
    level->tables.push_back(
        {"machinegun_props",
         {PropValue::String("behavior", "player_machinegun"), PropValue::String("ref_anim_name", "gun_ref"),
          PropValue::String("projectile_name", "proj_mgun_bullet"),
          PropValue::String("hand_bone_name", "grip"), PropValue::String("emitter_bone_name", "muzzle"),
          PropValue::Bool("rapid_fire", true), PropValue::Float("recycle_time", 0.1f)}});
    level->tables.push_back(
        {"bullet_props",
         {PropValue::String("behavior", "proj_mgun_bullet"), PropValue::Float("collision_radius", 0.2f),
          PropValue::Float("speed", 100.0f), PropValue::Float("damage", 10.0f)}});
    level->templates.push_back({"trotter", poses, {"trotter_lod0", "trotter_col"}, "trotter_props"});
    level->templates.push_back(
        {"player_machinegun", {"gun_idle", "gun_ref"}, {"gun_lod0"}, "machinegun_props"});
    level->templates.push_back({"proj_mgun_bullet", {}, {}, "bullet_props"});
    // What holds the player upside down while the world turns.
    level->templates.push_back({"player_topsyturvy", {}, {}, ""});
    InstanceSpec player = PlaceInstance("trotter", x, y, z);
    const float c = std::cos(heading), s = std::sin(heading);
    player.placement[0] = c;
    player.placement[1] = -s;
    player.placement[4] = s;
    player.placement[5] = c;
    level->instances.push_back(player);
}

namespace {

// How hard a held gun's shot pushes what it hits, sized for a man's weight
// (about 120): the shot that kills a man throws its body some units away
// (a force of half of it on the body part it strikes), and stays below the
// strength that sends a soldier it kills flying.
constexpr float kHeldGunShotImpact = 8000.0f;

// A gun an AI holds in its hand ("aiweapon", the player's gun model), and
// the shots it looses: straight, fast and of 2 damage.
void AddHeldGun(SampleLevel* level, const std::string& gun, const std::string& gunTable,
                const std::string& shot, const std::string& shotTable) {
    level->tables.push_back(
        {gunTable,
         {PropValue::String("behavior", "aiweapon"), PropValue::String("ref_anim_name", "gun_ref"),
          PropValue::String("projectile_name", shot), PropValue::String("hand_bone_name", "grip"),
          PropValue::String("emitter_bone_name", "muzzle")}});
    level->templates.push_back({gun, {"gun_idle", "gun_ref"}, {"gun_lod0"}, gunTable});
    level->tables.push_back(
        {shotTable,
         {PropValue::String("behavior", "proj_mgun_bullet"), PropValue::Float("collision_radius", 0.2f),
          PropValue::Float("speed", 100.0f), PropValue::Float("damage", 2.0f),
          PropValue::Float("impact_force", kHeldGunShotImpact)}});
    level->templates.push_back({shot, {}, {}, shotTable});
}

}  // namespace

void AddSampleSoldiers(SampleLevel* level, bool withModel) {
    if (withModel) {
        level->textures.push_back({"uniform", 0xFF3050C8u});
        level->skins.push_back(SoldierSkin());
        level->skins.push_back(SoldierCollisionSkin());
        level->skins.push_back(SoldierFarSkin());
        level->anims.push_back(SoldierWalk());
        level->anims.push_back(AnmNamed("anims\\grunt_ref.anm", 0, 30, 30, 1, {SoldierSkeleton()}));
        level->anims.push_back(SoldierCollisionPose());
    }
    // They fire clips of three to five rounds in bursts of one or two, close
    // to where they aim, and one of them in two drops a pickup when it dies.
    level->tables.push_back(
        {"grunt_props",
         {PropValue::String("behavior", "grunt"), PropValue::Float("max_health", 50.0f),
          PropValue::Word("tag", 1), PropValue::String("ref_anim_name", "grunt_walk"),
          PropValue::Float("collision_radius", 1.0f), PropValue::Bool("movable", true),
          PropValue::Int("fire_num_clips_min", 3), PropValue::Int("fire_num_clips_max", 3),
          PropValue::Int("fire_num_rounds_min", 3), PropValue::Int("fire_num_rounds_max", 5),
          PropValue::Int("fire_num_bursts_min", 1), PropValue::Int("fire_num_bursts_max", 2),
          PropValue::Float("fire_burst_delay_min", 0.2f), PropValue::Float("fire_burst_delay_max", 0.4f),
          PropValue::Float("fire_inaccuracy_angle", 1.0f), PropValue::Float("fire_inaccuracy_height", 0.5f),
          PropValue::Float("pickup_drop_percent", 50.0f), PropValue::Float("score_value", 25.0f),
          PropValue::String("pickup_drop_specific", "pickup_health_1"),
          // From a projected size of 10 on (about 17 units away in the
          // default view) the soldier is drawn at its coarser level.
          PropValue::Int("lodcutoff_0", 10)}});
    // With the model, the soldiers' collision model: shots hit their bones.
    if (withModel) level->tables.back().values.push_back(PropValue::Int("collision_lod_index", 1));
    std::vector<std::string> soldierAnims = {"grunt_walk", "grunt_ref"};
    if (withModel) soldierAnims.push_back("grunt_col");
    for (const std::string& name : SoldierPoseNames(level)) soldierAnims.push_back(name);
    // Its levels of detail: the near model, the collision model (without the
    // model here, a level that has it puts it second) and the far model.
    std::vector<std::string> skins = {"grunt_lod0"};
    if (withModel) skins.push_back("grunt_col");
    skins.push_back("grunt_lod1");
    level->templates.push_back({"Grunt_Soldier", soldierAnims, skins, "grunt_props"});
    AddHeldGun(level, "grunt_bow", "bow_props", "grunt_arrow", "arrow_props");
    level->tables.push_back({"health_pickup_props",
                             {PropValue::String("behavior", "pickup_healthytea"),
                              PropValue::Float("collision_radius", 0.5f), PropValue::Bool("movable", true)}});
    level->templates.push_back({"pickup_health_1", {}, {}, "health_pickup_props"});
}

void AddSampleCaptain(SampleLevel* level, const std::vector<PropValue>& values) {
    level->textures.push_back({"captain_coat", 0xFF8A2A3Au});
    level->skins.push_back(SoldierSkin("captain_lod0", "captain_coat"));
    // The soldiers' values under the given ones, without their tag, their
    // behaviour and their far model's cut-off (the captain has one model).
    PropertyTableSpec captain{"captain_props", {PropValue::String("behavior", "captain")}};
    for (const PropertyTableSpec& table : level->tables)
        if (table.name == "grunt_props")
            for (const PropValue& value : table.values)
                if (value.key != "tag" && value.key != "behavior" && value.key != "lodcutoff_0")
                    captain.values.push_back(value);
    for (const PropValue& value : values) {
        std::erase_if(captain.values, [&](const PropValue& v) { return v.key == value.key; });
        captain.values.push_back(value);
    }
    level->tables.push_back(captain);
    std::vector<std::string> anims = {"grunt_walk", "grunt_ref"}, skins = {"captain_lod0"};
    for (const TemplateSpec& t : level->templates)
        if (t.name == "Grunt_Soldier" &&
            std::find(t.lods.begin(), t.lods.end(), "grunt_col") != t.lods.end()) {
            anims.push_back("grunt_col");
            skins.push_back("grunt_col");
        }
    for (const std::string& name : CaptainPoseNames(level)) anims.push_back(name);
    level->templates.push_back({"captain", anims, skins, "captain_props"});
    AddHeldGun(level, "captain_mg", "captain_mg_props", "captain_bullet", "captain_bullet_props");
}

void AddSampleJetSoldier(SampleLevel* level, float x, float y, float z, float markerX, float markerY) {
    // A jet-pack trooper is a captain with a jet pack: the captain's coat,
    // machine gun and rows (its hops, glides and landings among them).
    const auto captainTable = [&]() -> const PropertyTableSpec* {
        for (const PropertyTableSpec& table : level->tables)
            if (table.name == "captain_props") return &table;
        return nullptr;
    };
    if (captainTable() == nullptr) AddSampleCaptain(level);
    // Hops of 55 units and more: the marker is taken from that distance on.
    // A hop flies at twice the move speed under the share of the world's
    // gravity that the anti-gravity gives (half the property: 1.0 gives half
    // the world's gravity), so that a hop of 60 units at 40 units a second
    // rises about 9 units. Two short clips: it reloads (and advances) after
    // the first. It takes a burst.
    PropertyTableSpec jet{"jet_soldier_props",
                          {PropValue::Bool("jumper_captain", true), PropValue::Float("jump_distance", 55.0f),
                           PropValue::Float("move_speed", 20.0f), PropValue::Float("turbo_anti_gravity", 1.0f),
                           PropValue::Float("max_health", 400.0f),
                           PropValue::Int("fire_num_clips_min", 2), PropValue::Int("fire_num_clips_max", 2),
                           PropValue::Int("fire_num_rounds_min", 2), PropValue::Int("fire_num_rounds_max", 2)}};
    for (const PropValue& value : captainTable()->values)
        if (value.key != "tag" && value.key != "max_health" && value.key != "move_speed" &&
            value.key.rfind("fire_num_", 0) != 0)
            jet.values.push_back(value);
    level->tables.push_back(jet);
    level->tables.push_back({"jump_marker_props", {PropValue::String("behavior", "jump_marker")}});
    std::vector<std::string> anims, skins;
    for (const TemplateSpec& t : level->templates)
        if (t.name == "captain") anims = t.variants, skins = t.lods;
    level->templates.push_back({"turbo", {}, {}, ""});
    level->templates.push_back({"jet_soldier", anims, skins, "jet_soldier_props"});
    level->templates.push_back({"jump_marker", {}, {}, "jump_marker_props"});
    level->instances.push_back(PlaceInstance("jet_soldier", x, y, z));
    level->instances.push_back(PlaceInstance("jump_marker", markerX, markerY, 0.0f));
}

void AddSampleGoliath(SampleLevel* level, float x, float y) {
    // The soldier's skeleton with the throwing hand raised high to its right,
    // clear of its body, where the fireball sits until it is thrown.
    const auto pose = [](const std::string& name, int32_t ticks, std::vector<AnmNotesKey> notes) {
        AnmTreeSpec body = SoldierSkeleton();
        body.nodes.push_back(
            FixedNode("ref_shoot_00", "spine", -2.2f * SoldierSize(), 0.0f, 1.6f * SoldierSize()));
        AnmImageSpec anim = AnmNamed("anims\\" + name + ".anm", 0, ticks, 30, 1, {body});
        anim.notes = std::move(notes);
        return anim;
    };
    level->anims.push_back(pose("goliath_ref", 30, {}));
    level->anims.push_back(pose("goliath_stand", 30, {}));
    level->anims.push_back(pose("goliath_walk", 30, {}));
    level->anims.push_back(pose("goliath_fireball_pickup", 30, {{10, {{"pelvis", "create_fireball"}}}}));
    level->anims.push_back(
        pose("goliath_fireball_throw", 30, {{10, {{"pelvis", "fire"}}}, {24, {{"pelvis", "turn"}}}}));
    level->anims.push_back(PropPose("goliath_fireball"));
    level->textures.push_back({"goliath_hide", 0xFF6A4A30u});
    level->textures.push_back({"fireball", 0xFFFF7010u});
    level->skins.push_back(SoldierSkin("goliath_lod0", "goliath_hide"));
    // The fireball glows: its own colour, whatever the light.
    SknMaterial glow = Lit("fireball");
    glow.colours[0] = 0xFFFFFFFFu;
    level->skins.push_back(
        PropSkin("goliath_fireball", {Box(-0.6f, -0.6f, -0.6f, 0.6f, 0.6f, 0.6f)}, {glow}));
    level->tables.push_back(
        {"goliath_props",
         {PropValue::String("behavior", "goliath"), PropValue::String("ref_anim_name", "goliath_ref"),
          PropValue::String("mode", "ready_guard"), PropValue::Float("collision_radius", 1.0f),
          PropValue::Bool("movable", true), PropValue::Float("max_health", 500.0f)}});
    level->tables.push_back(
        {"goliath_fireball_props",
         {PropValue::String("behavior", "goliath_fireball"),
          PropValue::String("ref_anim_name", "goliath_fireball_ref"),
          PropValue::Float("collision_radius", 0.6f), PropValue::Float("speed", 30.0f),
          PropValue::Float("area_damage", 10.0f), PropValue::Float("damage_radius_inner", 1.0f),
          PropValue::Float("damage_radius_outer", 4.0f)}});
    level->templates.push_back({"goliath",
                                {"goliath_ref", "goliath_stand", "goliath_walk", "goliath_fireball_pickup",
                                 "goliath_fireball_throw"},
                                {"goliath_lod0"},
                                "goliath_props"});
    level->templates.push_back(
        {"goliath_fireball", {"goliath_fireball_ref"}, {"goliath_fireball_lod0"}, "goliath_fireball_props"});
    level->instances.push_back(PlaceInstance("goliath", x, y, 0.0f));
}

void AddGunPost(SampleLevel* level, const std::string& name, const std::string& round, bool gunnerSeat) {
    // A post with a barrel along -y, the seat behind it. The muzzle lies just
    // beyond the barrel: a gunner's rounds are its own and would meet the
    // barrel.
    AnmTreeSpec gun{name, "", {}};
    gun.nodes = {FixedNode("root", "", 0, 0, 0), FixedNode("pivot", "root", 0, 0, 2.0f),
                 FixedNode("muzzle", "pivot", 0, -3.5f, 0.2f), FixedNode("seat", "root", 0, 1.5f, 0)};
    if (gunnerSeat) gun.nodes.push_back(FixedNode("ref_grunt_08", "root", 0, 1.5f, 0));
    gun.nodes.push_back(FixedNode("exit", "root", 0, 12.0f, 0));
    gun.nodes.push_back(FixedNode("ref_grunt_exit", "root", 0, 10.0f, 0));
    for (const std::string& pose : {name + "_idle", name + "_ref"})
        level->anims.push_back(AnmNamed("anims\\" + pose + ".anm", 0, 30, 30, 1, {gun}));
    level->skins.push_back(
        PropSkin(name, {Box(-0.3f, -0.3f, 0.0f, 0.3f, 0.3f, 2.0f), Box(-0.2f, -2.5f, 1.9f, 0.2f, 0.5f, 2.3f)},
                 {Lit("stone")}));
    level->tables.push_back(
        {name + "_props",
         {PropValue::String("behavior", "stig_mgun_turret"), PropValue::String("projectile_name", round),
          PropValue::String("ai_projectile_name", round), PropValue::String("emitter_bone_name", "muzzle"),
          PropValue::String("muzzle_bone_name", "muzzle"), PropValue::String("player_bone_name", "seat"),
          PropValue::String("player_exit_bone_name", "exit"), PropValue::String("pivot_bone_name", "pivot"),
          PropValue::Float("max_health", 200.0f), PropValue::Float("collision_radius", 1.0f)}});
    level->templates.push_back({name, {name + "_idle", name + "_ref"}, {name + "_lod0"}, name + "_props"});
}

void AddSampleGunner(SampleLevel* level, float x, float y, uint32_t tag) {
    AddGunPost(level, "gunner_gun", "grunt_arrow", false);
    // The gunner's four aims and four fires; the bottom-left fire (the main
    // channel's) looses a round two ticks into its fifth of a second.
    std::vector<std::string> anims = {"grunt_walk", "grunt_ref"};
    for (const char* kind : {"grunt_stig_mgun_idle_", "grunt_stig_mgun_fire_"}) {
        for (const char* corner : {"tl", "tr", "bl", "br"}) {
            const std::string name = std::string(kind) + corner;
            std::vector<AnmNotesKey> notes;
            if (name == "grunt_stig_mgun_fire_bl") notes = {{2, {{"pelvis", "fire"}}}};
            bool present = false;
            for (const AnmImageSpec& anim : level->anims)
                present = present || anim.name == "anims\\" + name + ".anm";
            if (!present) level->anims.push_back(SoldierPose(name, 6, nullptr, notes));
            anims.push_back(name);
        }
    }
    level->templates.push_back({"Grunt_Gunner", anims, {"grunt_lod0"}, "grunt_props"});
    InstanceSpec at = PlaceInstance("gunner_gun", x, y, 0.0f, {PropValue::Word("tag", tag)});
    level->instances.push_back(at);
    level->instances.push_back(PlaceInstance(
        "Grunt_Gunner", x, y, 0.0f,
        {PropValue::String("mode", "turret"), PropValue::Word("obj_tag", tag), PropValue::Word("tag", 0),
         PropValue::Int("stig_fire_num_clips_min", 2), PropValue::Int("stig_fire_num_clips_max", 2),
         PropValue::Int("stig_fire_num_rounds_min", 6), PropValue::Int("stig_fire_num_rounds_max", 6),
         PropValue::Int("stig_fire_num_bursts_min", 3), PropValue::Int("stig_fire_num_bursts_max", 3),
         PropValue::Float("stig_fire_burst_delay_min", 0.3f), PropValue::Float("stig_fire_burst_delay_max", 0.3f),
         PropValue::Float("stig_fire_clip_delay_min", 0.5f), PropValue::Float("stig_fire_clip_delay_max", 0.5f),
         PropValue::Float("stig_fire_delay_min", 1.0f), PropValue::Float("stig_fire_delay_max", 1.0f)}));
}

// The two teammates ahead of the player's start, in the soldiers' model and
// facing the way the player faces: the bomb expert ("molmer") on its left
// and the caped companion ("q111") on its right, each where its side of the
// formation puts it (12 units out, 20 degrees off the player's facing), so
// that joining the player at mission start does not move them; out of reach
// of the powder kegs' blasts, and wide of the player's path when it runs
// ahead. The companion wears a magenta cape on its back ("q111_cape", a
// cloth object placed at it on its first frame), and hands out
// "pickup_healthytea" when the player is nearly dead.

// Where the cape hangs, in the companion's space at rest (it faces -y, so its
// back is +y): the chest bone on its upper back and a shoulder either side,
// and below the chest the cape's two hanging pieces.
// The measures are a unit body's, as many times over as the soldier's body
// the companion wears (SoldierSize).

namespace {

struct CapeLayout {
    float chest[3];
    float shoulder;
    float piece;  // the length of each hanging piece
    float k;      // the cape's own measures are this many times a unit body's
};

CapeLayout Cape() {
    const float k = SoldierSize();
    return {{0.0f, 0.3f * k, 1.4f * k}, 0.45f * k, 0.5f * k, k};
}

AnmNodeSpec OffsetNode(const std::string& name, const std::string& parent, float x, float y, float z) {
    AnmNodeSpec node;
    node.name = name;
    node.parent = parent;
    node.positionTrack = {6, 0, 0, 0, {AnmFloatKey(0, {x, y, z})}, 0.0f};
    return node;
}

// The caped companion's skeleton: the soldier's, with the chest and the two
// shoulders its cape is pinned to.
AnmTreeSpec CompanionSkeleton() {
    AnmTreeSpec tree = SoldierSkeleton();
    const CapeLayout c = Cape();
    const float rise = 0.8f * c.k;  // the spine stands this far above the pelvis
    tree.nodes.push_back(OffsetNode("chest", "spine", c.chest[0], c.chest[1], c.chest[2] - rise));
    tree.nodes.push_back(OffsetNode("l_shoulder", "chest", c.shoulder, 0.0f, 0.0f));
    tree.nodes.push_back(OffsetNode("r_shoulder", "chest", -c.shoulder, 0.0f, 0.0f));
    return tree;
}

// The cape's skeleton, laid out as on the companion at rest: the chest and
// shoulders (pinned to the wearer's bones of the same names) and the two
// pieces hanging one below the other ("cape_mid", "cape_low").
AnmTreeSpec CapeSkeleton() {
    AnmTreeSpec tree{"cape", "", {}};
    const CapeLayout c = Cape();
    tree.nodes.push_back(OffsetNode("chest", "", c.chest[0], c.chest[1], c.chest[2]));
    tree.nodes.push_back(OffsetNode("l_shoulder", "chest", c.shoulder, 0.0f, 0.0f));
    tree.nodes.push_back(OffsetNode("r_shoulder", "chest", -c.shoulder, 0.0f, 0.0f));
    tree.nodes.push_back(OffsetNode("cape_mid", "chest", 0.0f, 0.0f, -c.piece));
    tree.nodes.push_back(OffsetNode("cape_low", "cape_mid", 0.0f, 0.0f, -c.piece));
    return tree;
}

// A cape bone's bind: the bone's rest place (x, y, z) taken back to the origin.
SknBone CapeBone(const std::string& name, float x, float y, float z) {
    SknBone bone{name};
    bone.bind[3] = -x;
    bone.bind[7] = -y;
    bone.bind[11] = -z;
    bone.bindFlags = 0x10;  // a translation
    return bone;
}

// The cape as drawn: a magenta panel a little wider than the wearer's back,
// from the shoulders to just above the ground, in three pieces each moved by
// its bone.
SknImageSpec CapeSkin() {
    const CapeLayout c = Cape();
    const float x = 0.55f * c.k, y0 = c.chest[1] + 0.02f * c.k, y1 = c.chest[1] + 0.1f * c.k,
                top = c.chest[2] + 0.1f * c.k;
    const float mid = c.chest[2] - c.piece, low = mid - c.piece;
    SknBox upper = Box(-x, y0, mid, x, y1, top);
    SknBox middle = Box(-x, y0, low, x, y1, mid);
    middle.lowerBone = middle.upperBone = 1;
    SknBox lower = Box(-x, y0, low - 0.3f * c.k, x, y1, low);
    lower.lowerBone = lower.upperBone = 2;
    const SknMeshSpec cape = SknBoxMesh("cape", {upper, middle, lower}, {Lit("cape_cloth")},
                                        {CapeBone("chest", c.chest[0], c.chest[1], c.chest[2]),
                                         CapeBone("cape_mid", c.chest[0], c.chest[1], mid),
                                         CapeBone("cape_low", c.chest[0], c.chest[1], low)});
    return SknNamed("models\\cape_lod0.skn", {{"lod0", {cape}}});
}

// The cape's collision model, its ragdoll: a thin box on each bone, the
// pieces hung from the chest and from each other by hinges across the back,
// so that they swing behind the wearer.
SknImageSpec CapeCollisionSkin() {
    const CapeLayout cape = Cape();
    const float* c = cape.chest;
    const float mid = c[2] - cape.piece, low = mid - cape.piece;
    const struct {
        const char* bone;
        float x, z;        // the bone's rest place (its y is the chest's)
        float box[6];      // in the bone's space
    } parts[] = {{"chest", 0.0f, c[2], {-0.4f, 0.02f, -0.45f, 0.4f, 0.1f, 0.1f}},
                 {"l_shoulder", cape.shoulder, c[2], {-0.1f, 0.02f, -0.1f, 0.1f, 0.1f, 0.1f}},
                 {"r_shoulder", -cape.shoulder, c[2], {-0.1f, 0.02f, -0.1f, 0.1f, 0.1f, 0.1f}},
                 {"cape_mid", 0.0f, mid, {-0.5f, 0.02f, -0.45f, 0.5f, 0.1f, 0.0f}},
                 {"cape_low", 0.0f, low, {-0.5f, 0.02f, -0.3f, 0.5f, 0.1f, 0.0f}}};
    std::vector<SknMeshSpec> meshes;
    int i = 0;
    for (const auto& part : parts) {
        const float world[16] = {1, 0, 0, part.x, 0, 1, 0, c[1], 0, 0, 1, part.z, 0, 0, 0, 1};
        float box[6];
        for (int k = 0; k < 6; ++k) box[k] = part.box[k] * cape.k;
        meshes.push_back(SknBoneBoxMesh("part_" + std::to_string(i++), part.bone, box, box + 3, world));
    }
    SknImageSpec skin = SknNamed("models\\cape_col.skn", {{"collision", meshes}});
    const float across[3] = {1.0f, 0.0f, 0.0f};
    const float top[3] = {c[0], c[1], mid}, bottom[3] = {c[0], c[1], low};
    skin.constraints = {SknHinge("chest", "cape_mid", top, across, -1.2f, 1.2f),
                        SknHinge("cape_mid", "cape_low", bottom, across, -1.2f, 1.2f)};
    return skin;
}

// A teammate's animations over its skeleton, named after it ("<who>_run"
// ...): its run; its idles, its four aims and its four fires standing still.
std::vector<std::string> TeammatePoses(SampleLevel* level, const std::string& who, const AnmTreeSpec& body) {
    std::vector<std::string> names;
    const auto add = [&](AnmImageSpec anim, const std::string& name) {
        level->anims.push_back(std::move(anim));
        names.push_back(name);
    };
    const auto pose = [&](const std::string& name, std::vector<AnmNotesKey> notes) {
        AnmImageSpec held = AnmNamed("anims\\" + name + ".anm", 0, 15, 30, 1, {body});
        held.notes = std::move(notes);
        add(std::move(held), name);
    };
    add(SoldierRun(who + "_run", body), who + "_run");
    for (const char* idle : {"_idle_1", "_idle_2", "_idle_3"}) pose(who + idle, {});
    for (const char* corner : {"tl", "tr", "bl", "br"}) {
        pose(who + "_idle_" + corner, {});
        pose(who + "_fire_" + corner, {});
    }
    // The caped companion bends down to set a cup of tea by a nearly dead
    // player and straightens again.
    if (who == "q111") {
        const std::vector<BoneTurn> bent = {Lean("spine", 0.6f)};
        add(KeyedAnimation("q111_drop_tea", body, 30, false, {{0, {}}, {12, bent}, {20, bent}, {30, {}}}),
            "q111_drop_tea");
    }
    return names;
}

}  // namespace

void AddSampleTeammates(SampleLevel* level) {
    level->textures.push_back({"cape_cloth", 0xFFC020C0u});
    level->skins.push_back(CapeSkin());
    level->skins.push_back(CapeCollisionSkin());
    level->anims.push_back(AnmNamed("anims\\cape_ref.anm", 0, 30, 30, 1, {CapeSkeleton()}));
    level->anims.push_back(AnmNamed("anims\\cape_col.anm", 0, 30, 30, 1, {CapeSkeleton()}));
    level->anims.push_back(SoldierWalk("q111_walk", CompanionSkeleton()));
    level->anims.push_back(AnmNamed("anims\\q111_ref.anm", 0, 30, 30, 1, {CompanionSkeleton()}));
    for (const char* name : {"molmer", "q111"})
        level->tables.push_back(
            {std::string(name) + "_props",
             {PropValue::String("behavior", name),
              PropValue::String("ref_anim_name", std::string(name) == "q111" ? "q111_walk" : "grunt_walk"),
              PropValue::Float("collision_radius", 1.1f), PropValue::Float("max_health", 100.0f),
              PropValue::Bool("movable", true), PropValue::Float("formation_distance", 12.0f),
              PropValue::Float("formation_angle", 160.0f), PropValue::Float("delay_distance", 20.0f)}});
    level->tables.push_back(
        {"cape_props",
         {PropValue::String("behavior", "cloth"), PropValue::String("ref_anim_name", "cape_ref"),
          PropValue::Int("collision_lod_index", 1)}});
    // Where the level has the soldiers' collision model, the teammates take it
    // too: shots meet their bodies, not a ball about their feet.
    bool collisionModel = false;
    for (const SknImageSpec& skin : level->skins)
        collisionModel = collisionModel || skin.name == "models\\grunt_col.skn";
    std::vector<std::string> molmerAnims = {"grunt_walk", "grunt_ref"}, q111Anims = {"q111_walk", "q111_ref"},
                             skins = {"grunt_lod0"};
    if (collisionModel) {
        molmerAnims.push_back("grunt_col");
        q111Anims.push_back("grunt_col");
        skins.push_back("grunt_col");
        for (PropertyTableSpec& table : level->tables)
            if (table.name == "molmer_props" || table.name == "q111_props")
                table.values.push_back(PropValue::Int("collision_lod_index", 1));
    }
    for (const std::string& name : TeammatePoses(level, "molmer", SoldierSkeleton()))
        molmerAnims.push_back(name);
    for (const std::string& name : TeammatePoses(level, "q111", CompanionSkeleton()))
        q111Anims.push_back(name);
    level->templates.push_back({"molmer", molmerAnims, skins, "molmer_props"});
    level->templates.push_back({"q111", q111Anims, skins, "q111_props"});
    level->templates.push_back({"q111_cape", {"cape_ref", "cape_col"}, {"cape_lod0", "cape_col"}, "cape_props"});
    level->templates.push_back({"pickup_healthytea", {}, {}, "tea_props"});
    for (const auto& [name, x] : {std::pair{"molmer", -6.10f}, std::pair{"q111", 2.10f}}) {
        InstanceSpec mate = PlaceInstance(name, x, 14.28f, 0.0f);
        mate.placement[0] = mate.placement[5] = -1.0f;  // turned half about z, as the player
        level->instances.push_back(mate);
    }
}

// The sheep: a woolly body on four dark legs, 3 long and 2.4 high, with its
// dark head out in front (it faces -y) on a neck bone. It grazes (the head
// down to the grass, nodding as it crops), looks about (the head turning
// one way and the other) and bleats (the head thrown up and back down).
void AddSampleSheep(SampleLevel* level) {
    level->textures.push_back({"sheep_wool", 0xFFE8E4D8u});
    level->textures.push_back({"sheep_face", 0xFF2A2622u});
    SknBox head = Box(-0.3f, -2.3f, 1.6f, 0.3f, -1.4f, 2.3f, 1);
    head.lowerBone = head.upperBone = 1;
    std::vector<SknBox> boxes = {Box(-0.8f, -1.5f, 1.0f, 0.8f, 1.5f, 2.4f), head};
    for (const float x : {-0.55f, 0.35f})
        for (const float y : {-1.2f, 0.9f}) boxes.push_back(Box(x, y, 0.0f, x + 0.2f, y + 0.3f, 1.0f, 1));
    level->skins.push_back(SknNamed("models\\sheep_lod0.skn",
                                    {{"lod0",
                                      {SknBoxMesh("sheep", boxes, {Lit("sheep_wool"), Lit("sheep_face")},
                                                  {BoneAt("body", 0.0f), BoneAt("head", 2.0f, 0.0f, -1.4f)},
                                                  false, SknBoxParts::kEachMaterial)}}}));
    const AnmTreeSpec body{
        "sheep", "", {FixedNode("body", "", 0, 0, 0), FixedNode("head", "body", 0, -1.4f, 2.0f)}};
    level->anims.push_back(AnmNamed("anims\\sheep_ref.anm", 0, 30, 30, 1, {body}));
    const BodyKey down{0, {Lean("head", 1.0f)}}, cropping{0, {Lean("head", 1.2f)}};
    const auto at = [](BodyKey key, int32_t tick) {
        key.tick = tick;
        return key;
    };
    level->anims.push_back(
        KeyedAnimation("sheep_graze", body, 60, true,
                       {at(down, 0), at(cropping, 15), at(down, 30), at(cropping, 45), at(down, 60)}));
    level->anims.push_back(
        KeyedAnimation("sheep_scan", body, 60, true,
                       {{0, {}}, {15, {Twist("head", 0.7f)}}, {45, {Twist("head", -0.7f)}}, {60, {}}}));
    level->anims.push_back(
        KeyedAnimation("sheep_bleat", body, 30, false,
                       {{0, {}}, {8, {Lean("head", -0.6f)}}, {22, {Lean("head", -0.6f)}}, {30, {}}}));
}
