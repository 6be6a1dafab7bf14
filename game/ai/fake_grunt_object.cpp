// The fake platoon: a platoon drawn as one model, a sprite particle per
// member at its reference points. It waits, is paused by the army's size,
// and once released turns one point at a time into a real troop; a hit
// kills every member within its range.
#include "game/ai/fake_grunt_object.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

#include "engine/containers/kiv_list.h"
#include "engine/core/kiv_debug.h"
#include "engine/kiv_audio/kiv_audio.h"
#include "game/ai/ai_helpers.h"
#include "game/effects/fx_system.h"
#include "game/effects/particle_pool.h"
#include "game/level/level_manager.h"
#include "game/levelobjects/level_object_props.h"
#include "game/objects/object_factory.h"
#include "game/physics/rigid_body_desc.h"
#include "game/save/save_archive.h"
#include "game/world/debug_channel.h"
#include "game/world/game.h"

using namespace ai_helpers;

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
// The platoon's counts and ranges; its particles follow the record (SaveWrite).
// The spline tags the troops follow are this game's (they stand beside the ladder tags).
const SaveTableEntry FakeGruntObject::CLASS(FakeGruntObject)[] = {
    {SAVE_CLASS_HEADER, 0, sizeof(FakeGruntObject), 1, GenericAIObject::CLASS(GenericAIObject),
     "FakeGruntObject"},
    SAVE_MEMBER(FakeGruntObject, m_numCaptains, SAVE_DATA, nullptr),
    SAVE_MEMBER(FakeGruntObject, m_numGrunts, SAVE_DATA, nullptr),
    SAVE_MEMBER(FakeGruntObject, m_numRegular, SAVE_DATA, nullptr),
    SAVE_MEMBER(FakeGruntObject, m_numTorch, SAVE_DATA, nullptr),
    SAVE_MEMBER(FakeGruntObject, m_total, SAVE_DATA, nullptr),
    {SAVE_DATA, uint32_t(offsetof(FakeGruntObject, m_armyTags) + 2 * sizeof(uint32_t)), sizeof(uint32_t), 1,
     nullptr, "m_ladderTagMin"},
    {SAVE_DATA, uint32_t(offsetof(FakeGruntObject, m_armyTags) + 3 * sizeof(uint32_t)), sizeof(uint32_t), 1,
     nullptr, "m_ladderTagMax"},
    {SAVE_DATA, uint32_t(offsetof(FakeGruntObject, m_armyTags)), sizeof(uint32_t), 1, nullptr,
     "m_markerTagMin"},
    {SAVE_DATA, uint32_t(offsetof(FakeGruntObject, m_armyTags) + sizeof(uint32_t)), sizeof(uint32_t), 1,
     nullptr, "m_markerTagMax"},
    SAVE_MEMBER(FakeGruntObject, m_killRange, SAVE_DATA, nullptr),
    {SAVE_END, 0, 0, 0, nullptr, nullptr},
};
#pragma GCC diagnostic pop

namespace {

// Indexed by MemberKind, like the effect and template tables below. Grunts, regulars, captains and
// torch members must keep this order in all three, since GetMemberKind hands out the indices in it
// too.
const char* const kMemberPrefix[4] = {"ref_grunt_0", "ref_regular_0", "ref_captain_0", "ref_torch_0"};
const char* const kMemberDeathFx[4] = {"FX_platoon_grunt_die", "FX_platoon_regular_die",
                                       "FX_platoon_captain_die", "FX_platoon_torch_die"};
constexpr uint32_t kPlatoonDeathTrigger = 27;

FxSystem* Effects() {
    return g_game != nullptr ? g_game->m_fx : nullptr;
}

// Bit of m_flags set by the release_platoon event in OnAnimEvent. Update reads it to choose
// between moving the platoon on and letting its troops out.
constexpr uint32_t kPlatoonReleased = 0x40000000u;
constexpr uint32_t kTroopLayer = 0x120000;
constexpr int kPlatoonPool = 2;
// A torch member has its own reference points and death effect but leaves the platoon as an
// ordinary grunt.
const char* const kTroopTemplate[4] = {"grunt", "grunt_regular", "captain", "grunt"};

// Null without a game or its effects, so callers test the result before using it.
ParticlePool* PlatoonPool() {
    Game* game = g_game;
    FxSystem* fx = game != nullptr ? game->m_fx : nullptr;
    return fx != nullptr ? fx->GetParticlePool(kPlatoonPool) : nullptr;
}

// The troop count at which Update pauses or resumes. It lives in the game's globals and Update
// rewrites it at each change, which keeps the two limits apart: with a maximum of 20 and an
// unpause count of 12, the platoon pauses at 20 and resumes at 11.
int32_t ArmyPauseCount() {
    Game* game = g_game;
    return game != nullptr ? game->m_aiGlobals.armyPauseCount : 0;
}

}  // namespace

FakeGruntObject::~FakeGruntObject() {
    for (int32_t i = 0; i < kMaxMembers; ++i) FreeParticle(i);
}

void FakeGruntObject::Init(const ObjectTemplate* objectTemplate, const KIV_Matrix* placement,
                           const void* propertyTable, const void* const* instanceValues) {
    // The counts start at zero here, so SetMemberCounts has an effect only after Init, and before
    // the first Update builds the points from them.
    m_numCaptains = m_numGrunts = m_numRegular = m_numTorch = m_total = 0;
    for (int32_t i = 0; i < kMaxMembers; ++i) FreeParticle(i);
    std::memset(m_memberAlive, 0, sizeof(m_memberAlive));
    SetMovable();
    // GenericAIObject::Init is not called, so the lists and the inertia are set here.
    Object::Init(objectTemplate, placement, propertyTable, instanceValues);
    AddToList(SystemList(OBJLIST_TARGETS_10));
    AddToList(SystemList(OBJLIST_EXTRA_GRAVITY));
    // The platoon turns about z only; a body without a finite mass (static
    // or keyframed) keeps the inertia it has.
    const float mass = GetMass();
    if (std::isfinite(mass) && mass > 0.0f) LockRotationToZ(20000.0f * mass);
    LevelProps(this, propertyTable, instanceValues).Float("kill_range", 60.0f, &m_killRange);
    m_targetList = SystemList(OBJLIST_SQUAD);
    m_ignoreList = SystemList(OBJLIST_AI);
    // The model is not drawn. Its bones still give the members' places, and the sprites are what
    // the player sees.
    SetVisible(false);
    // Leaves SetUpPoints to the first Update, so counts given between Init and then are taken in.
    m_firstTimeslice = 1;
}

void FakeGruntObject::SetupRigidBody(RigidBodyDesc* desc) {
    float radius = 0.0f;
    if (Object::GetFloatProperty(0.0f, "collision_radius", &radius, this, nullptr, nullptr) != 0) {
        m_collisionRadius = radius;
    } else {
        float minimum[3] = {}, maximum[3] = {};
        GetBoundingBox(minimum, maximum);
        // Without the property, the radius is half the sum of the box's x and y sizes: a box 40 by
        // 20 gives 30.
        m_collisionRadius = 0.5f * ((maximum[0] - minimum[0]) + (maximum[1] - minimum[1]));
    }
    Object::SetupRigidBody(desc);
    // Written after the shared set-up so that this value is the one left in the description.
    if (desc != nullptr) desc->collisionFilterInfo = 0x4000;
}

void FakeGruntObject::SetMemberCounts(int32_t grunts, int32_t regular, int32_t captains, int32_t total) {
    m_numGrunts = grunts;
    m_numRegular = regular;
    m_numCaptains = captains;
    m_total = total < 0 ? 0 : (total > kMaxMembers ? kMaxMembers : total);
    // Torch members are what the other kinds leave over: a total of 10 with 4 grunts, 3 regulars
    // and 1 captain gives 2. If the others already exceed the total, there are none.
    m_numTorch = m_total - grunts - regular - captains;
    if (m_numTorch < 0) m_numTorch = 0;
    for (int i = 0; i < kMaxMembers; ++i) m_memberAlive[i] = i < m_total;
}

// Members are numbered kind by kind. With 4 grunts, 3 regulars and 1 captain, 0 to 3 are grunts, 4
// to 6 regulars, 7 the captain and the rest torch members. Nothing checks the index against the
// total.
FakeGruntObject::MemberKind FakeGruntObject::GetMemberKind(int32_t index) const {
    if (index < m_numGrunts) return MEMBER_GRUNT;
    if (index < m_numGrunts + m_numRegular) return MEMBER_REGULAR;
    if (index < m_numGrunts + m_numRegular + m_numCaptains) return MEMBER_CAPTAIN;
    return MEMBER_TORCH;
}

// The buffer must hold 32 characters. The number in the name counts within the kind: with 4
// grunts, member 5 is the second regular, ref_regular_01.
void FakeGruntObject::GetMemberRefName(int32_t index, char* out) const {
    const MemberKind kind = GetMemberKind(index);
    int32_t within = index;
    if (kind >= MEMBER_REGULAR) within -= m_numGrunts;
    if (kind >= MEMBER_CAPTAIN) within -= m_numRegular;
    if (kind >= MEMBER_TORCH) within -= m_numCaptains;
    // The digit is written as a character: past 9 it becomes the character
    // after '9', a name no model has.
    std::snprintf(out, 32, "%s%c", kMemberPrefix[kind], char('0' + within));
}

// The amount of damage is not read and the platoon's own health is not touched; only distance
// decides which members die.
void FakeGruntObject::Damage(DamageRecord* record) {
    if (record == nullptr || IsDead()) return;
    for (int32_t i = 0; i < m_total; ++i) {
        if (!m_memberAlive[i]) continue;
        char name[32];
        GetMemberRefName(i, name);
        KIV_Matrix at;
        // A member whose bone is not found has no place to measure from, so the hit passes it by.
        if (!GetBoneTransform(this, name, &at, true, nullptr, nullptr, true, 0, false)) continue;
        const float point[3] = {at.m[3], at.m[7], at.m[11]};
        // Compared as squares: with the default range of 60 the limit is 3600, so a point 30 by 40
        // units off, at 2500, dies.
        if (DistanceSquared(point, record->point) > m_killRange * m_killRange) continue;
        m_memberAlive[i] = false;
        FreeParticle(i);
        FxCreateParams params;
        params.flags = FX_PLACE_MATRIX;
        KIV_Matrix::SetIdentity(params.matrix);
        // Height is left out, so the effect turns about z only and stays upright.
        float away[3] = {point[0] - record->point[0], point[1] - record->point[1], 0.0f};
        const float length = std::sqrt(away[0] * away[0] + away[1] * away[1]);
        // A hit straight above or below gives no direction, and the matrix keeps the identity's
        // rotation. For a member on the +x side of the hit, the y column becomes (-1, 0), so -y
        // points along +x.
        if (length > 0.0f) {
            // The effect's forward (its -y) points away from the hit.
            params.matrix.m[1] = -away[0] / length;
            params.matrix.m[5] = -away[1] / length;
            params.matrix.m[0] = -away[1] / length;
            params.matrix.m[4] = away[0] / length;
        }
        params.matrix.m[3] = point[0];
        params.matrix.m[7] = point[1];
        params.matrix.m[11] = point[2];
        // The kind can still be asked after the death because the counts are not lowered; each
        // index keeps its kind and its reference point.
        FxCreate(false, Effects(), kMemberDeathFx[GetMemberKind(i)], &params);
        // Sent once for each member killed, so a hit that kills three sends three triggers.
        if (ObjectSystem* system = System()) system->SendTrigger(this, kPlatoonDeathTrigger);
    }
}

void FakeGruntObject::Remove() {
    for (int32_t i = 0; i < kMaxMembers; ++i) FreeParticle(i);
    GenericAIObject::Remove();
}

// The slot is cleared even when there is no pool. An empty slot marks a member that has died or
// left, which Update and ReleaseTroop rely on, and it makes a second call harmless.
void FakeGruntObject::FreeParticle(int32_t index) {
    if (index < 0 || index >= kMaxMembers || m_particles[index] == nullptr) return;
    if (ParticlePool* pool = PlatoonPool()) pool->FreeParticle(m_particles[index]);
    m_particles[index] = nullptr;
}

// Finds where a member stands now. The name is built with a decimal number, the same way
// SetUpPoints looks for the bones. On failure the output is not written, so each caller has its
// own fallback.
bool FakeGruntObject::PointAt(int32_t index, float* out) {
    const MemberKind kind = GetMemberKind(index);
    int32_t within = index;
    if (kind >= MEMBER_REGULAR) within -= m_numGrunts;
    if (kind >= MEMBER_CAPTAIN) within -= m_numRegular;
    if (kind >= MEMBER_TORCH) within -= m_numCaptains;
    char name[40];
    std::snprintf(name, sizeof(name), "%s%d", kMemberPrefix[kind], int(within));
    KIV_Matrix at;
    if (!GetBoneTransform(this, name, &at, true, nullptr, nullptr, true, 0, false)) return false;
    out[0] = at.m[3];
    out[1] = at.m[7];
    out[2] = at.m[11];
    return true;
}

void FakeGruntObject::SetUpPoints() {
    // Count the points of each kind, from the stored counts upwards while the
    // bone exists; a platoon keeps at most kMaxMembers points.
    int32_t* counts[4] = {&m_numGrunts, &m_numRegular, &m_numCaptains, &m_numTorch};
    int32_t total = 0;
    for (int kind = 0; kind < 4; ++kind) {
        int32_t& count = *counts[kind];
        if (count < 0) count = 0;
        // Kinds are filled in table order and each gets only the room the earlier ones left, so
        // the last kinds may end with none.
        if (total + count > kMaxMembers) count = kMaxMembers - total;
        while (total + count < kMaxMembers) {
            char name[40];
            std::snprintf(name, sizeof(name), "%s%d", kMemberPrefix[kind], int(count));
            if (!HasBone(name)) break;
            ++count;
        }
        total += count;
    }
    m_total = total;
    if (m_total == 0) {
        KIV_DebugPrint("Fake Grunt has no valid ref points\nDeactivating\n'%s'", GetTemplateName());
        Remove();
        return;
    }
    ParticlePool* pool = PlatoonPool();
    for (int32_t i = 0; i < m_total; ++i) {
        T_Particle* p = pool != nullptr ? pool->NewParticle() : nullptr;
        // When the pool runs dry the platoon shrinks to the members that already have a sprite.
        if (p == nullptr) {
            m_total = i;
            break;
        }
        float at[3] = {};
        // A stored count may name a point the model does not have; such a member is drawn at the
        // platoon's own location.
        if (!PointAt(i, at)) GetLocation(at);
        std::memcpy(p->position, at, sizeof(at));
        std::memcpy(p->lastposition, at, sizeof(at));
        // Long enough that a sprite does not run out by itself; it goes when FreeParticle gives it
        // back.
        p->lifetime = 31104000.0f;
        p->size = 8.0f;
        p->cpack = 0x0FFFFFFFu;
        p->cpack_value = 1.0f;
        // Captains have their own part of the texture; the other three kinds share one.
        if (GetMemberKind(i) == MEMBER_CAPTAIN) {
            p->uLeft = 0.25f, p->uRight = 0.375f, p->vTop = 0.51f, p->vBottom = 0.624f;
        } else {
            p->uLeft = 0.0f, p->uRight = 0.25f, p->vTop = 0.625f, p->vBottom = 0.875f;
        }
        m_particles[i] = p;
    }
    for (int32_t i = 0; i < kMaxMembers; ++i) m_memberAlive[i] = i < m_total;
    if (DebugChannel_IsActive()) {
        char line[96];
        std::snprintf(line, sizeof(line), "platoon %s points %d", GetTemplateName(), int(m_total));
        DebugChannel_Note(line);
    }
}

void FakeGruntObject::ReleaseTroop() {
    Game* game = g_game;
    // Takes the lowest member that still has a sprite, so troops leave in index order: grunts
    // first, then regulars, captains and torch members.
    int32_t index = 0;
    while (index < m_total && m_particles[index] == nullptr) ++index;
    // If hits have emptied every slot, no troop is made and the platoon is removed at the end.
    if (index < m_total) {
        float at[3] = {};
        // The fallback reads the sprite's last position, so it must come before the particle is
        // freed below.
        if (!PointAt(index, at)) std::memcpy(at, m_particles[index]->position, sizeof(at));
        const MemberKind kind = GetMemberKind(index);
        FreeParticle(index);
        m_memberAlive[index] = false;
        KIV_Matrix placement;
        // The troop keeps the platoon's rotation; only the position is replaced by the member's.
        GetTransform(&placement);
        placement.m[3] = at[0];
        placement.m[7] = at[1];
        placement.m[11] = at[2];
        Object* made = CreateObject(nullptr, kTroopTemplate[kind], System(), &placement, GetSpawnFlags(),
                                    nullptr, nullptr, nullptr, 0, OBJECT_TYPE_NONE, 0);
        // A refused troop gets no orders.
        if (auto* troop = dynamic_cast<GenericAIObject*>(made)) {
            if (game != nullptr) ++game->m_missionInfo.stats[1];
            troop->AddToList(SystemList(OBJLIST_ARMY));
            uint32_t ladder = 0;
            // Only grunts and regulars look for a ladder to plant. The others keep 0, which means
            // no ladder, and follow the marker splines.
            if (kind == MEMBER_GRUNT || kind == MEMBER_REGULAR)
                ladder = troop->PickLadderPath(m_armyTags[2], m_armyTags[3]);
            if (ladder != 0) {
                troop->GoPlantLadder(ladder);
            } else {
                troop->FollowSplineGroup(m_armyTags[0], m_armyTags[1], 0, 0);
                troop->SetCollisionLayer(kTroopLayer, nullptr);
                troop->DropToGround(1000.0f, 10000.0f);
            }
        } else if (made != nullptr && game != nullptr) {
            ++game->m_missionInfo.stats[1];
        }
    }
    // The member is used up even if its troop was refused. While others remain, the next one
    // leaves 0.1 to 0.2 seconds later; after the last, the platoon removes itself.
    bool more = false;
    for (int32_t i = 0; i < m_total; ++i) more = more || m_particles[i] != nullptr;
    if (more)
        m_stateTimer = RandRange(0.1f, 0.2f);
    else
        Remove();
}

// Goes through four phases: setting up the points on the first step, waiting while the army is too
// big, moving on with the shared update, and after the release letting troops out one by one.
void FakeGruntObject::Update() {
    SetSpeedTrapStep();
    if (IsDead()) return;
    const float dt = Dt();
    static const float kStill[3] = {0.0f, 0.0f, 0.0f};
    if (m_firstTimeslice != 0) {
        m_firstTimeslice = 0;
        SetUpPoints();
        return;
    }
    if (m_state == AI_STATE_IC_PAUSE) {
        if (CountArmyTroops() < ArmyPauseCount()) {
            // Puts the limit back to the army's full size, so the resumed platoon is not paused
            // again at the low count that let it go.
            if (g_game != nullptr) g_game->m_aiGlobals.armyPauseCount = g_game->m_aiGlobals.armyMaxGrunts;
            SetKeyframed(false);
            SetState(AI_STATE_PLAY_IC);
        }
        return;
    }
    if ((m_flags & kPlatoonReleased) == 0) {
        if (CountArmyTroops() >= ArmyPauseCount()) {
            SetLinearVelocity(kStill);
            if (g_game != nullptr) g_game->m_aiGlobals.armyPauseCount = g_game->m_aiGlobals.armyUnpauseCount;
            SetKeyframed(true);
            SetState(AI_STATE_IC_PAUSE);
            return;
        }
        GenericAIObject::Update();
        if (IsDead()) return;
        // The release event can arrive inside the shared update, so the flag is tested again to
        // stop the platoon in the same step.
        if ((m_flags & kPlatoonReleased) != 0) SetLinearVelocity(kStill);
        for (int32_t i = 0; i < m_total; ++i) {
            T_Particle* p = m_particles[i];
            float at[3];
            // Members that are gone have no sprite to move, and one whose bone is not found keeps
            // its last place.
            if (p == nullptr || !PointAt(i, at)) continue;
            std::memcpy(p->position, at, sizeof(at));
            std::memcpy(p->lastposition, at, sizeof(at));
        }
        return;
    }
    // After the release a full army only holds the troops back. The timer does not run meanwhile
    // and the limit is left as it is.
    if (CountArmyTroops() >= ArmyPauseCount()) return;
    m_stateTimer -= dt;
    if (m_stateTimer <= 0.0f) ReleaseTroop();
}

// After the shared data: each point's particle as its position in pool 2's
// active list (-1 for a point whose troop has left).
void FakeGruntObject::SaveWrite() {
    GenericAIObject::SaveWrite();
    SaveArchive* archive = SaveArchive::Active();
    if (archive == nullptr) return;
    ParticlePool* pool = PlatoonPool();
    // Exactly m_total entries follow the shared data, and SaveRead must read the same number. The
    // cast stores -1 as the largest unsigned value, which the cast back to int32_t undoes.
    for (int32_t i = 0; i < m_total; ++i)
        archive->WriteU32(uint32_t(pool != nullptr ? pool->IndexOf(m_particles[i]) : -1));
}

void FakeGruntObject::SaveRead() {
    GenericAIObject::SaveRead();
    SaveArchive* archive = SaveArchive::Active();
    if (archive == nullptr || archive->Failed()) return;
    // The counts came with the record: the points of the four kinds make up the platoon.
    const int64_t kinds = int64_t(m_numGrunts) + m_numRegular + m_numCaptains + m_numTorch;
    // m_total bounds the loop that fills the slots, so bad counts must stop here. The sum is 64
    // bits wide so that four large counts cannot wrap round to a matching total.
    if (m_total < 0 || m_total > kMaxMembers || m_numGrunts < 0 || m_numRegular < 0 || m_numCaptains < 0 ||
        m_numTorch < 0 || kinds != m_total) {
        // Zeroed so that later loops over the members find nothing to do after a failed load.
        m_numCaptains = m_numGrunts = m_numRegular = m_numTorch = m_total = 0;
        archive->Fail("a platoon of more points than a platoon may have");
        return;
    }
    ParticlePool* pool = PlatoonPool();
    // All slots are emptied first, so if a read fails halfway the remaining members count as gone.
    for (int32_t i = 0; i < kMaxMembers; ++i) {
        m_particles[i] = nullptr;
        m_memberAlive[i] = false;
    }
    for (int32_t i = 0; i < m_total; ++i) {
        uint32_t position = 0;
        if (!archive->ReadU32(&position)) return;
        m_particles[i] = pool != nullptr ? pool->GetAt(int32_t(position), true) : nullptr;
        // Whether a member lives is not saved by itself; it follows from having a particle.
        m_memberAlive[i] = m_particles[i] != nullptr;
    }
}

void FakeGruntObject::OnAnimEvent(const void* anim, const char* keyword, const void* note, int32_t* index) {
    if (keyword == nullptr || strcasecmp(keyword, "release_platoon") != 0) {
        GenericAIObject::OnAnimEvent(anim, keyword, note, index);
        return;
    }
    m_flags |= 0x40000000u;
    // At zero the first troop leaves on the next Update that finds room in the army.
    m_stateTimer = 0.0f;
    SetKeyframed(true);
    static const float kStill[3] = {0.0f, 0.0f, 0.0f};
    SetLinearVelocity(kStill);
    Game* game = g_game;
    if (game == nullptr) return;
    AITimers& timers = game->m_aiTimers;
    const float now = g_kivClock.now;
    // At most one charge sound in 20 seconds, timed in the game's shared timers and so across
    // platoons. After one at 100, a release at 115 is silent and one at 121 sounds. Zero means
    // none has played yet.
    if (timers.lastPlatoonCharge > 0.0f && now - timers.lastPlatoonCharge < 20.0f) return;
    timers.lastPlatoonCharge = now;
    if (KIV_Audio* audio = game->GetAudio())
        audio->PlaySoundAuto("amb_base_crowd_charge_lp", this, false, 0, 0);
}

// The slots are fixed: 0 and 1 hold the marker range, 2 and 3 the ladder range. The save table
// reaches them by offset and ReleaseTroop by index, so all three must agree.
void FakeGruntObject::SetArmyTags(uint32_t markerMin, uint32_t markerMax, uint32_t ladderMin,
                                  uint32_t ladderMax) {
    m_armyTags[0] = markerMin;
    m_armyTags[1] = markerMax;
    m_armyTags[2] = ladderMin;
    m_armyTags[3] = ladderMax;
}
