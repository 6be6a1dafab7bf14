// The sample data folder that developers start the game in and that the run
// tests play. It holds the files the game reads before any level (the
// shader library "shaders.dat", the default font "font" (".abc" and
// ".tga"), the streamed music "music\l2amb.wav", "music\l2vic.wav" and
// "music\l2def.wav", the credits "credits.txt" and the opening movie
// "movies\pre_1_1_opening.pcv", with its sound track) and twenty-one
// levels, each a folder with one chunk archive named after it:
// - the front end "lev_shell" and the playable mission "lev_1_m1";
// - the AI levels "lev_ai_walk", "lev_ai_classes", "lev_ai_jet" (a jet-pack
//   soldier's hop), "lev_ai_drop" (a soldier falling from the sky),
//   "lev_ai_fight" (two soldiers and the player shooting each other),
//   "lev_ai_goliath" (a goliath throwing fireballs), "lev_ai_others" (the
//   classes with behaviours of their own: penguin, sniper captain, Q112,
//   monk, polewart, shrub patrol, villager on a chair, train),
//   "lev_ai_bosses" (zeppelin, saucer, colossus and the marker-walking Q112
//   boss), "lev_ai_cover", "lev_ai_tower", "lev_ai_window", "lev_ai_topsy",
//   "lev_ai_turret", "lev_ai_hits", "lev_ai_specials", "lev_ai_retreat" and
//   "lev_ai_ladder" (see the README's list), and the twiglet swarm's level
//   "lev_twiglets";
// - the shadow level "lev_fx_shadows" and the level objects' level
//   "lev_objects" (a barricade, an army timer, a rocket tower, a camera
//   effect, a statue holding a bow and a teammate marker);
// - the bonus levels "lev_bonus_1" to "lev_bonus_5" (the player against one
//   to five bow soldiers).
//
// Every level's archive carries the asset chunks the object system reads
// (property tables, object templates and the instances it places, all in
// spawn layer 0, so that a load spawns them), made with the level asset
// writers, and the controller rumbles; and, where the level has them, its
// texture bank, skins, animations, landscape, sounds, effects, interface and
// texts (WriteSampleLevel). Every level but the front end places the player.
// The mission stands on a flat, lit landscape of 12 x 12 checkered tiles
// around the origin, the AI levels on flat grass.
//
// The files of tools/sample/ write it, one topic each; sample_parts.h lists
// what they share.
#pragma once
#include <string>
#include <vector>

#include "tests/support/anm_writer.h"
#include "tests/support/audio_writer.h"
#include "tests/support/landscape_writer.h"
#include "tests/support/level_asset_writer.h"
#include "tests/support/texture_bank_writer.h"

// What one level holds; its instances form a single group.
struct SampleLevel {
    std::string name;
    // The texture bank: square solid colours (ARGB) by name, then textures of
    // their own texels, when either is not empty.
    std::vector<std::pair<std::string, uint32_t>> textures;
    std::vector<TextureBankEntry> patterns;  // further textures of the bank, after those
    std::vector<SknImageSpec> skins;
    std::vector<AnmImageSpec> anims;
    std::vector<PropertyTableSpec> tables;
    std::vector<TemplateSpec> templates;
    std::vector<InstanceSpec> instances;
    // The level's audio chunk: these sounds and what its characters play
    // (WithCastSounds), when there are any.
    std::vector<AudioDefSpec> sounds;
    std::vector<uint8_t> landscape;    // the landscape chunk's payload, when not empty
    std::vector<uint8_t> effects;      // the effect chunk's payload, when not empty
    std::vector<uint8_t> ui;           // the user-interface chunk's payload, when not empty
    std::vector<uint8_t> texts;        // the text chunk's payload, when not empty
    std::string font;                  // the font chunk's payload (page texture name, glyphs), when not empty
};

// An instance of the template at (x, y, z), unrotated, in spawn layer 0.
InstanceSpec PlaceInstance(const std::string& templateName, float x, float y, float z,
                           std::vector<PropValue> values = {});
// Adds the player ("trotter") at (x, y, z), turned about z by heading
// (radians; 0 faces -y): its skin, skeleton and poses, its machine gun and
// the gun's bullet, the coat's texture, the sounds the player makes, their
// tables and templates and the player's instance.
void AddSamplePlayer(SampleLevel* level, float x, float y, float z, float heading = 0.0f);
// The missions' bow soldiers: the template "Grunt_Soldier" (behaviour
// "grunt", 50 health) with its stances, its bow "grunt_bow" (the player's gun
// model: add the player first) loosing "grunt_arrow" shots of 2 damage, and
// the health pickup it drops one time in two. withModel adds the soldier's
// skin with its walk and reference pose.
void AddSampleSoldiers(SampleLevel* level, bool withModel);
// The captain "captain" (behaviour "captain"): the bow soldier's build in a
// maroon coat, with the soldiers' values (add the soldiers first; their
// collision model too when the level's soldiers wear it) under the values
// given, every animation of the captain's animation table (its machine
// gun's aims and fire, its hits and deaths among them), and its machine gun
// "captain_mg" (the player's gun model: add the player first) loosing
// "captain_bullet" shots of 2 damage.
void AddSampleCaptain(SampleLevel* level, const std::vector<PropValue>& values = {});
// A jet-pack soldier "jet_soldier" at (x, y, z): the captain (added when the
// level has none yet: add the player and the soldiers first) with 400 health
// wearing a jet pack ("turbo"), and a
// jump marker at (markerX, markerY, 0) in hopping range, where it lands when
// it advances on the player.
void AddSampleJetSoldier(SampleLevel* level, float x, float y, float z, float markerX, float markerY);
// The goliath "goliath" at (x, y) standing guard (a brown giant of the
// soldier's build), which throws fireballs at the player once it sees it:
// it picks one up ("goliath_fireball_pickup", whose note "create_fireball"
// puts the fireball in its raised hand "ref_shoot_00"), throws it
// ("goliath_fireball_throw": "fire", then "turn") and rests
// ("goliath_stand"). The fireball "goliath_fireball", an orange ball, flies
// at 30 units a second and blasts what it strikes (30 damage within 4
// units, falling off to 10).
void AddSampleGoliath(SampleLevel* level, float x, float y);
// The two teammates ahead of a player at the origin facing +y: the bomb
// expert ("molmer") and the caped companion ("q111"), with their props.
void AddSampleTeammates(SampleLevel* level);
// The sheep's body "sheep_lod0" and its animations: its rest pose
// "sheep_ref", "sheep_graze", "sheep_scan" and "sheep_bleat".
void AddSampleSheep(SampleLevel* level);
// The player's shark gun "player_sharkgun" (the player's gun model: add the
// player first) with its land shark "proj_sharkgun_projectile", which hunts
// for four seconds after its arc, the shark's fin "landshark_fin" and the
// biting shark "landshark". The level's globals give the gun its range and
// ammunition, the mission's "player_add_sharkgun" puts it in the player's hands.
void AddSampleSharkGun(SampleLevel* level);
// The base-defence turret "base_turret" with the tag given, and its fortress
// wall "base_wall" (the same tag), whose animation "base_defend_wall_ref"
// carries the turret's track along x; the turret's two barrels fire
// "proj_base_turret_bullet" and its mortar "proj_base_mortar". Place the
// wall where the track's middle is to be and the turret anywhere: on entry
// it rides the track. A mission whose "start_in_turret_tag" is the tag puts
// the player in it.
void AddSampleBaseTurret(SampleLevel* level, uint32_t tag);
// A machine gun "gunner_gun" with the tag given at (x, y), pointing along
// -y, manned from the level's start by a soldier "Grunt_Gunner" (the
// soldiers' skin and arrows: add the soldiers with their model first) that
// fires bursts of "grunt_arrow" through it at what comes into its arc.
void AddSampleGunner(SampleLevel* level, float x, float y, uint32_t tag);
// The sample mission's interface on a level of its own: the HUD page (health,
// compass, ammunition, every weapon's crosshair and the lock markers), the
// pause, failed, statistics and shop pages, and their texts.
void AddSampleMissionInterface(SampleLevel* level);
// Writes the level's folder with one archive named after it, the chunks in
// the order the loaders need them (textures, skins, animations, sounds, rumbles, effects,
// the interface and its texts, property tables, templates, instances).
// Answers the archive's path, or "" when it could not be written.
std::string WriteSampleLevel(const std::string& folder, const SampleLevel& level);

// The music as a player hears it: the ambient (and battle) track is one
// steady tone; the victory rises through four notes and the defeat falls
// through four, each half a second (hertz).
constexpr float kAmbientMusicHz = 220.0f;
constexpr float kVictoryNotes[4] = {466.16f, 587.33f, 698.46f, 932.33f};
constexpr float kDefeatNotes[4] = {293.66f, 277.18f, 261.63f, 246.94f};

// The sample mission's length when none is given: time to play it. Runs
// that want the mission over in moments pass the short length.
// The mission's soldiers, peasants and teammates wear a unit body this many
// times over: as tall as the player (5.3), so that what looks for a
// character at a man's height (5 above its feet) meets it. (The AI levels'
// characters keep the unit body their fights were laid out for.)
constexpr float kSoldierSize = 2.6f;
constexpr float kSampleMissionSeconds = 600.0f;
constexpr float kShortMissionSeconds = 5.0f;
// Where the sample mission's second powder keg stands (its blast is seen as
// the opening shot ends).
constexpr float kSecondKegPlace[3] = {7.0f, -5.0f, 0.0f};

// Writes everything into folder (created when missing). Answers the paths of
// the files written (the shaders, the font's two files, the music files, the
// credits text, the movie, then one archive per level), or an empty list when one could not be written (*error, when
// given, then says which). The mission gets that many more soldiers placed
// when extraCharacters is above 0. It is won when the player brings both
// peasants to the drop-off, or when it holds out for missionSeconds of game
// time after the start (its timer's end), and lost when the player dies;
// half way through the timer the hut and the crate fall.
std::vector<std::string> WriteSampleData(const std::string& folder, std::string* error = nullptr,
                                         int extraCharacters = 0,
                                         float missionSeconds = kSampleMissionSeconds);

// Only the mission's archive depends on extraCharacters and missionSeconds:
// this writes it into folder (which holds what WriteSampleData wrote, for any
// parameters) as WriteSampleData with these parameters writes it. Answers its
// path, or an empty string when it could not be written.
std::string WriteSampleMission(const std::string& folder, int extraCharacters, float missionSeconds);
