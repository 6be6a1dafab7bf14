// The pieces the sample world's files share (see sample_data.h for what the
// world holds). Each group names the file that defines it and says what it
// makes; a helper that one file alone uses stays inside that file.
#pragma once
#include <string>
#include <vector>

#include "tests/support/anm_writer.h"
#include "tests/support/audio_writer.h"
#include "tests/support/level_asset_writer.h"
#include "tests/support/rumble_writer.h"
#include "tests/support/text_writer.h"
#include "tests/support/texture_bank_writer.h"
#include "tests/support/ui_writer.h"
#include "tools/sample/sample_data.h"

// sample_data.cpp: a timer's "<trigger>/<seconds>" value.
std::string TriggerAt(uint32_t trigger, float seconds);

// sounds.cpp: short tones standing for the sounds, the music tracks' files,
// and the controller rumbles every level carries.
AudioDefSpec Tone(const std::string& name, float hz, float seconds, float amplitude, uint32_t rate = 22050);
// The flag of a spoken line: its text, when the level has one, is its subtitle.
constexpr uint32_t kSampleSpeechFlag = 0x200;
std::vector<RumbleSpec> Rumbles();
// The music files by their paths in the data folder, and their bytes.
std::vector<std::pair<std::string, std::string>> MusicFiles();
std::vector<AudioDefSpec> LevelSounds();
std::vector<AudioDefSpec> MenuSounds();
const std::vector<AudioDefSpec>& PeasantSounds();
std::vector<AudioDefSpec> PlayerSounds();
std::vector<AudioDefSpec> SoldierSounds();
// The level's sounds and, after them, what its characters play that it
// lacks: the sounds of every behaviour its property tables name (the voice
// lines of the classes that speak, their bodies' and weapons' sounds, the
// player's, the base-defence turret's track), each name once.
std::vector<AudioDefSpec> WithCastSounds(const SampleLevel& level);

// models.cpp: the soldier's skeleton, poses and skins, the props' skins and
// poses, the mission's buildings, shots and opening shot. The soldier's body
// (which the soldiers, peasants and teammates wear) is a unit body
// SoldierSize() times over: 1 unless a SoldierSizeScope sets another size
// while a level is made (the mission's soldiers are man-sized,
// kSoldierSize, sample_data.h).
float SoldierSize();
class SoldierSizeScope {
  public:
    explicit SoldierSizeScope(float size);
    ~SoldierSizeScope();
    SoldierSizeScope(const SoldierSizeScope&) = delete;
    SoldierSizeScope& operator=(const SoldierSizeScope&) = delete;

  private:
    float m_previous;
};
AnmTreeSpec SoldierSkeleton();
AnmImageSpec SoldierPose(const std::string& name, int32_t ticks, const float* rotation = nullptr,
                         std::vector<AnmNotesKey> notes = {});
std::vector<std::string> SoldierPoseNames(SampleLevel* level);
std::vector<std::string> SoldierTraitPoses(SampleLevel* level);
std::vector<std::string> CaptainPoseNames(SampleLevel* level);
// A machine gun on a post ("<name>": behaviour "stig_mgun_turret", 200
// health) that fires the round named: a barrel along -y with its muzzle at
// its end, the seat behind it (and, with gunnerSeat, the seat a soldier
// walking up to it takes, "ref_grunt_08"), the player's exit 12 behind and
// the place a gunner climbs down to ("ref_grunt_exit") 10 behind.
void AddGunPost(SampleLevel* level, const std::string& name, const std::string& round, bool gunnerSeat);
AnmImageSpec SoldierWalk(const std::string& name = "grunt_walk", AnmTreeSpec body = SoldierSkeleton());
AnmImageSpec SoldierRun(const std::string& name, AnmTreeSpec body = SoldierSkeleton());
AnmImageSpec SoldierScan(const std::string& name, float side, AnmTreeSpec body = SoldierSkeleton());
SknMaterial Lit(const std::string& texture);
SknBox Box(float x0, float y0, float z0, float x1, float y1, float z1, uint32_t m = 0);
SknBone BoneAt(const std::string& name, float z, float x = 0.0f, float y = 0.0f);
// A skin of boxes, each on one of the soldier skeleton's seven bones
// (0 pelvis, 1 spine, 2 head, 3 and 4 the thighs, 5 and 6 the upper arms).
SknImageSpec SoldierBoxSkin(const std::string& model, const std::vector<std::pair<SknBox, uint32_t>>& boxes,
                            const std::string& texture);
SknImageSpec SoldierSkin(const std::string& model = "grunt_lod0", const std::string& texture = "uniform");
SknImageSpec SoldierFarSkin();
AnmImageSpec SoldierCollisionPose();
SknImageSpec SoldierCollisionSkin();
SknImageSpec HutSkin();
SknImageSpec GunSkin();
SknImageSpec PropSkin(const std::string& name, const std::vector<SknBox>& boxes,
                      const std::vector<SknMaterial>& materials);
SknImageSpec TableSkin();
SknImageSpec GlassSkin();
AnmImageSpec PropPose(const std::string& name);
// A block of stone (the box, in its own space) that characters and shots
// meet as it is drawn: its skin, pose, properties and template, all named
// after it; the level places it and has the "stone" texture.
void AddStoneBlock(SampleLevel* level, const std::string& name, const SknBox& box);
AnmImageSpec HutPose(const std::string& name);
AnmImageSpec BarracksPose(const std::string& name);
AnmImageSpec IntroFlight();
AnmImageSpec IntroCue();
void AddMissionShotModels(SampleLevel* level);

// textures.cpp: the effects' and marks' pictures.
TextureBankEntry ParticleSheet(const std::string& name);
TextureBankEntry ScorchTexture();
TextureBankEntry BullseyeTexture();
TextureBankEntry BulletHoleTexture();

// sky.cpp: the sky round a level and its lights.
InstanceSpec Sun();
void AddSampleSky(SampleLevel* level);
PropertyTableSpec SunProps();
PropertyTableSpec SkyProps();
void AddAILight(SampleLevel* level);

// effects.cpp: the mission's effect scripts and the effect showcase. A
// powder keg's blast sends kKegBlownTrigger.
constexpr uint32_t kKegBlownTrigger = 403;
void AddEffectShowcase(SampleLevel* level, uint32_t startTrigger);
std::vector<uint8_t> MissionEffects();

// props.cpp: the mission's mounted gun and timed bomb, its pub and its mirror ball.
void AddMirrorBall(SampleLevel* level, float x, float y);
void AddSampleTurretAndBomb(SampleLevel* level);
void AddSamplePub(SampleLevel* level);

// interface.cpp: the pages, texts and widgets both the front end's and the
// mission's interfaces are made of.
constexpr uint32_t kTitleColour = 0xFFE0C060u;
constexpr uint32_t kMenuColour = 0xFFB0B0B0u;
void AddPage(SampleLevel& level, const std::string& page, const std::vector<UiPoint>& points);
void AddHudPage(SampleLevel& level, const std::vector<UiPoint>& points);
UiTextRecord HudText(UiChunkSpec& spec, const std::string& key, const std::string& reference, float scale,
                     uint32_t colour, const std::string& page = "pui_main");
UiTextRecord MenuText(UiChunkSpec& spec, const std::string& page, const std::string& key,
                      const std::string& reference, int32_t id, int32_t up, int32_t down);
void SaveMenuInterface(SampleLevel& level, UiChunkSpec& spec, std::vector<TextChunkEntry>& texts, bool slots);
void CursorWidget(SampleLevel& level, UiChunkSpec& spec);
void AddSquareWidgetTemplate(SampleLevel& level, const std::string& name, const std::string& texture,
                             uint32_t colour, float half);
// An empty text for each key of the interface that names a widget's kind or
// a text its page gives it, which the widget looks up as the level builds.
void AddWidgetKindTexts(const UiChunkSpec& spec, std::vector<TextChunkEntry>& texts);

// interface_front_end.cpp and interface_mission.cpp: the two interfaces.
void FrontEndInterface(SampleLevel& level);
void MissionInterface(SampleLevel& level);

// The levels, in the order the data folder lists them.
// levels_mission.cpp:
SampleLevel FrontEnd();
SampleLevel FirstMission(int extraCharacters, float missionSeconds);
// levels_ai.cpp, with the ground and the turn the other AI levels share:
SampleLevel AIWalk();
SampleLevel AIClasses();
SampleLevel TwigletSwarm();
SampleLevel JetLevel();
SampleLevel AIDropLevel();
SampleLevel AIFightLevel();
SampleLevel AIGoliathLevel();
SampleLevel AIGrassLevel(const std::string& name, bool fight, int cells, float origin);
// A grass level (as AIGrassLevel, with fights) played from the base turret:
// the player starts in it ("start_in_turret_tag" the turret's tag), on its
// wall at the origin, facing -y; the mission's start sends the trigger
// given, and its other values follow. The army may stand anywhere on the
// grass; the soldiers' templates are there, none placed.
SampleLevel AIBaseDefendLevel(const std::string& name, int cells, float origin, uint32_t turretTag,
                              uint32_t start, const std::vector<PropValue>& missionValues = {});
InstanceSpec FacingPlusY(InstanceSpec instance);
// levels_ai_classes.cpp:
SampleLevel AIOthersLevel();
SampleLevel AIBossesLevel();
SampleLevel AIChargeLevel();
SampleLevel AITopsyLevel();
// levels_ai_behaviours.cpp:
SampleLevel AICoverLevel();
SampleLevel AITowerLevel();
SampleLevel AIWindowLevel();
SampleLevel AITurretLevel();
SampleLevel AIHitsLevel();
SampleLevel AISpecialsLevel();
SampleLevel AIRetreatLevel();
SampleLevel AILadderLevel();
SampleLevel AIClimbLevel();
SampleLevel AIVillagersLevel();
// levels_ai_traits.cpp:
SampleLevel AIMeleeLevel();
SampleLevel AICaptainsLevel();
SampleLevel AIPostsLevel();
SampleLevel AIBarricadesLevel();
SampleLevel AIScaleLevel();
// levels_fx.cpp:
SampleLevel FxShadowLevel();
// levels_objects.cpp:
SampleLevel ObjectsLevel();
// levels_bonus.cpp: the bonus levels, one more than the bonus list shows at once.
constexpr int kSampleBonusLevels = 5;
std::vector<SampleLevel> BonusLevels();
