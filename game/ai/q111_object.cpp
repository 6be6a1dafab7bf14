// Q111Object: the caped companion's weapon, cape, health help, voice and
// animation names.
#include "game/ai/q111_object.h"

#include <cmath>

#include "engine/core/kiv_clock.h"
#include "engine/core/kiv_random.h"
#include "game/ai/ai_helpers.h"
#include "game/objects/object_factory.h"
#include "game/objects/object_system.h"
#include "game/render/cloth_object.h"
#include "game/world/game.h"

using namespace ai_helpers;

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
// Arms the companion, dresses it in a cloth cape and supplies its voice lines and animation names.
// Its health help runs in two stages: TryHealthHelp checks the player, starts the drop animation
// and switches the state, then StepHealthTea counts m_timer down, throws the tea and goes back to
// following. TEAMMATE_HEALTH_GIVEN is set once a tea has been made and bars the first stage from
// then on. The cape is a separate object held through m_clothObject, so it has to be removed
// together with its wearer.
const SaveTableEntry Q111Object::CLASS(Q111Object)[] = {
    {SAVE_CLASS_HEADER, 0, sizeof(Q111Object), 1, TeamateObject::CLASS(TeamateObject), "Q111Object"},
    SAVE_MEMBER(Q111Object, m_clothObject, SAVE_POINTER, nullptr),
    {SAVE_END, 0, 0, 0, nullptr, nullptr},
};
#pragma GCC diagnostic pop

namespace {

const char* const kAttack[] = {"Q1150038_Fight", "Q1150040_Fight"};
// Order matters: SayFight leaves out the last entry when the partner can't be named, and its
// counts of 6 and 5 are written by hand, so a new line needs both changed.
const char* const kFight[] = {"Q1150045_Fight", "Q1150046_Fight", "Q1150047_Fight",
                              "Q1150148_Fight", "Q1150149_Fight", "Q1154007_FightSpec"};
const char* const kHurt[] = {"q1150060_Hurt", "q1150061_Hurt", "q1150062_Hurt"};
const char* const kHelp[] = {"q1150050_help", "q1150053_help", "q1150054_help", "q1150064_Hurt",
                             "q1150065_Hurt", "q1150066_Hurt", "q1150067_Hurt"};
const char* const kFriendlyFire[] = {"q1150068_FriendlyFire", "q1150069_FriendlyFire",
                                     "q1150070_FriendlyFire", "q1150071_FriendlyFire",
                                     "q1150072_FriendlyFire", "q1150073_FriendlyFire"};
const char* const kDead[] = {"q1150051_Dead", "q1150052_Dead", "q1150055_Dead", "q1150056_Dead",
                             "q1150057_Dead", "q1150058_Dead", "q1150059_Dead"};

// The cape hangs from the chest and both shoulders.
const ClothObject::BoneDefPair kCapeBones[] = {
    {"chest", 7}, {"l_shoulder", 11}, {"r_shoulder", 11}, {nullptr, 0}};

constexpr float kTeaReach = 50.0f;    // the player must be this near for the tea
constexpr float kTeaDropTime = 1.0f;  // the throw comes at the latest this long into the animation
constexpr float kTeaSpeed = 40.0f;

// The lists of the voice operations shared with the other teammate.
template <size_t N>
constexpr TeamateObject::VoiceList List(const char* const (&lines)[N]) {
    // The count comes from the array type, so lines can be added to these lists without touching a
    // number.
    return {lines, int32_t(N)};
}

}  // namespace

void Q111Object::Init(const ObjectTemplate* objectTemplate, const KIV_Matrix* placement,
                      const void* propertyTable, const void* const* instanceValues) {
    TeamateObject::Init(objectTemplate, placement, propertyTable, instanceValues);
    m_flags |= TEAMMATE_OTHER_SIDE | TEAMMATE_CAPED;
    // A companion that is not alive after the base Init keeps the teammate flags but gets neither
    // weapon nor cape.
    if (!IsAlive()) return;
    m_weaponBag.SetOwner("ref_rhand", this, nullptr, 0);
    m_weaponBag.AddWeapon(13);
    m_weaponBag.EquipWeapon(0);
    MakeCape(GetSpawnFlags());
    // Qualified on purpose: plain m_flags in this class holds the TEAMMATE_ bits, while
    // AI_AUTO_FIRE belongs in the base AI's own flag word.
    GenericAIObject::m_flags |= AI_AUTO_FIRE;
}

void Q111Object::MakeCape(uint16_t) {
    // Lets go of any earlier cape first, so each early return below leaves m_clothObject null,
    // which Remove and GetCape take as no cape.
    Hold<Object>(m_clothObject, nullptr);
    ObjectSystem* system = System();
    if (system == nullptr || system->FindTemplate("q111_cape") == nullptr) return;
    KIV_Matrix at;
    GetTransform(&at);
    Object* made = CreateObject(nullptr, "q111_cape", system, &at, 1024, nullptr, nullptr, nullptr, 0,
                                OBJECT_TYPE_NONE, 0);
    auto* cape = dynamic_cast<ClothObject*>(made);
    if (cape == nullptr) {
        // Something else under the cape's name is no cape.
        if (made != nullptr) made->Remove();
        return;
    }
    Hold<Object>(m_clothObject, cape);
    cape->SetBoneDefs(kCapeBones);
    cape->SetOwner(this);
}

void Q111Object::Remove() {
    // The cape goes before the base class takes down its owner. Clearing the pointer makes a
    // repeated Remove skip this part.
    if (m_clothObject != nullptr) {
        m_clothObject->Remove();
        Hold<Object>(m_clothObject, nullptr);
    }
    TeamateObject::Remove();
}

int32_t Q111Object::GetKillMoveAnim() {
    // The result is an animation type that GetAnimTypeName must know: 129 and 130 are its two kill
    // moves, and a wider range would need names there as well.
    return 129 + RandInt(0, 1);
}

// Maps animation types to names by ranges, with each table index being the type minus the start of
// its range: 34 gives kFire[1], "q111_fire_tr". Types in the gaps, such as 37 or 44, fall through
// to "q111_error_anim".
const char* Q111Object::GetAnimTypeName(int32_t type) {
    static const char* const kCorner[4] = {"q111_idle_tl", "q111_idle_tr", "q111_idle_bl", "q111_idle_br"};
    static const char* const kFire[4] = {"q111_fire_tl", "q111_fire_tr", "q111_fire_bl", "q111_fire_br"};
    static const char* const kReload[4] = {"q111_reload_tl", "q111_reload_tr", "q111_reload_bl",
                                           "q111_reload_br"};
    static const char* const kIdle[3] = {"q111_idle_1", "q111_idle_2", "q111_idle_3"};
    if (type >= 0 && type <= 3) return kCorner[type];
    if (type == 15) return kCorner[0];
    if (type == 4 || type == 8 || type == 9 || type == 14 || type == 47) return "q111_run";
    if (type == 10) return "q111_scan_run";
    if (type >= 18 && type <= 26) return "q111_scan_stand";
    if (type == 27) return "q111_kneel_scan";
    if (type == 28) return "q111_idle_long_1";
    if (type == 29) return "q111_idle_long_2";
    if (type >= 30 && type <= 32) return kIdle[type - 30];
    if (type >= 33 && type <= 36) return kFire[type - 33];
    if (type >= 40 && type <= 43) return kReload[type - 40];
    if (type == 48) return "q111_run_reload";
    if (type >= 63 && type <= 66) return "q111_hit_mgun";
    if (type == 67 || type == 68) return "q111_hit_small";
    if (type == 69 || type == 70) return "q111_hit_med";
    if (type >= 71 && type <= 74) return "q111_hit_large";
    if ((type >= 80 && type <= 85) || type == 93) return "q111_die";
    if (type == 90) return "q111_drop_tea";
    if (type == 97) return "q111_fall";
    if (type == 113 || type == 114) return "q111_hanging";
    if (type == 129) return "mover_q_kill_grunt_1";
    if (type == 130) return "mover_q_kill_grunt_2";
    return "q111_error_anim";
}

// --- Health help ---------------------------------------------------------------------------------

bool Q111Object::TryHealthHelp() {
    Object* player = g_game != nullptr ? g_game->m_player : nullptr;
    if (player == nullptr || player->IsDead() || (m_flags & (TEAMMATE_HEALTH_GIVEN | TEAMMATE_AIMING)) != 0)
        return false;
    // Strictly below a quarter: with a maximum of 100, health 24 qualifies and 25 does not.
    if (!(player->GetHealth() < 0.25f * player->GetMaxHealth())) return false;
    if (XYDistanceSquaredTo(player) > kTeaReach * kTeaReach) return false;
    SayLine(Percent(80) ? "q1150026_Ambient" : "q1150174_Ambient_Spec");
    PlayAnimType(90, false, false, false, false, 0);
    // A fallback for the animation: StepHealthTea throws when the drop animation ends or this runs
    // out, whichever is first, so the state can't hang on an animation that never finishes.
    m_timer = kTeaDropTime;
    SetTeammateState(TEAMMATE_HEALTH_TEA);
    return true;
}

void Q111Object::StepHealthTea(float dt) {
    m_timer -= dt;
    if (!m_animationFinished && m_timer > 0.0f) return;
    // Looked up afresh because the player may have gone since the animation began. Without one no
    // tea is made, yet the state still returns to following.
    Object* player = g_game != nullptr ? g_game->m_player : nullptr;
    KIV_Matrix at;
    GetTransform(&at);
    at.m[11] += 4.0f;
    Object* tea = player != nullptr
                      ? CreateObject(nullptr, "pickup_healthytea", System(), &at, GetSpawnFlags(), nullptr,
                                     nullptr, nullptr, 0, OBJECT_TYPE_NONE, 0)
                      : nullptr;
    if (tea != nullptr) {
        float here[3], there[3];
        GetLocation(here);
        player->GetLocation(there);
        float direction[3] = {there[0] - here[0], there[1] - here[1], 0.0f};
        const float flat = std::sqrt(direction[0] * direction[0] + direction[1] * direction[1]);
        // Skips the division when both stand on the same spot; the direction is then straight up
        // and the tea leaves at (0, 0, 40).
        if (flat > 0.0f) {
            direction[0] /= flat;
            direction[1] /= flat;
        }
        direction[2] = 0.7f;
        // 0.49 is 0.7 squared, the upward part, so the length is never zero. With a flat unit
        // direction it is about 1.22, giving roughly 32.8 along the ground and 22.9 upward, 40 in
        // total.
        const float length = std::sqrt(direction[0] * direction[0] + direction[1] * direction[1] + 0.49f);
        const float velocity[3] = {kTeaSpeed * direction[0] / length, kTeaSpeed * direction[1] / length,
                                   kTeaSpeed * direction[2] / length};
        tea->SetLinearVelocity(velocity);
        // Set only when a tea was really created, so a failed attempt leaves TryHealthHelp free to
        // start over.
        m_flags |= TEAMMATE_HEALTH_GIVEN;
    }
    // A refused tea is tried again after the next drop animation.
    PlayStand();
    m_scanTimer = 3.0f + RandRange(0.0f, 4.0f);
    SetTeammateState(TEAMMATE_FOLLOW);
}

// --- Voice ---------------------------------------------------------------------------------------

const TeamateObject::TeammateVoice* Q111Object::Voice() const {
    // Static because callers get a pointer to it. The entries are positional and must follow the
    // field order of TeammateVoice.
    static const TeammateVoice voice = {List(kAttack),       List(kHurt), List(kHelp),
                                        List(kFriendlyFire), List(kDead), {"Q1150092_Sniper", "Q1150093_Sniper"}};
    return &voice;
}

void Q111Object::SayFight() {
    // The last line names the bomb expert: not while he is missing or dead.
    Object* partner = m_partner;
    const bool bombExpert = partner != nullptr && !partner->IsDead();
    // Scales a 15-bit random value to an index: 32767 gives 5 with six shares, the last line, but
    // 4 with five.
    const int32_t shares = bombExpert ? 6 : 5;
    SayLine(kFight[(int64_t(KIV_RandValue()) * shares) >> 15]);
}

bool Q111Object::MaySpeak() {
    // Stamped before the base class decides, so the time is recorded even when speaking is
    // refused.
    if (g_game != nullptr) g_game->m_teammateTimers.starts[1] = g_kivClock.now;
    return GenericAIObject::MaySpeak();
}
