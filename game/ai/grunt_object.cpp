// The grunt classes' arming (their voice drawn at Init) and how they take a
// hand-to-hand partner; the rifle grunt's Init.
#include "game/ai/grunt_object.h"

#include <type_traits>

#include "game/ai/ai_helpers.h"
#include "game/ai/bow_grunt_object.h"

// The rifle grunt saves nothing of its own beyond the AI's record.
const SaveTableEntry GruntObject::CLASS(GruntObject)[] = {
    {SAVE_CLASS_HEADER, 0, sizeof(GruntObject), 1, GenericAIObject::CLASS(GenericAIObject), "GruntObject"},
    {SAVE_END, 0, 0, 0, nullptr, nullptr},
};

namespace {

// The weapon kind the rifle grunt hands to Arm.
constexpr int32_t kRifleKind = 15;

}  // namespace

// --- GruntObject ---------------------------------------------------------------------------------

void GruntObject::Init(const ObjectTemplate* objectTemplate, const KIV_Matrix* placement,
                       const void* propertyTable, const void* const* instanceValues) {
    GenericAIObject::Init(objectTemplate, placement, propertyTable, instanceValues);
    // Comes after the base Init, because Arm first asks whether the grunt is alive.
    Arm(kRifleKind, "ref_rhand");
}

template <class Self>
void GruntClass<Self>::Arm(int32_t kind, const char* bone) {
    // A grunt that is not alive gets neither weapon nor voice.
    if (!IsAlive()) return;
    m_weaponBag.SetOwner(bone, this, bone, 0);
    m_weaponBag.AddWeapon(kind);
    // Equips by index, not by kind: 0 is the first place in the bag, so the weapon has to be added
    // first.
    m_weaponBag.EquipWeapon(0);
    DrawVoice();
}

// Makes every refusal before changing anything, so a false answer leaves the grunt as it was. On
// success it is flagged, stopped, tied to the attacker and put in its fighting state.
template <class Self>
bool GruntClass<Self>::AcceptFightPartner(Object* attacker) {
    if (IsDead()) return false;
    if ((m_flags & (AI_LEDGE_DEATH | AI_HAND_TO_HAND | AI_TURRET_GUNNER | AI_BEHIND_BARRICADE | AI_SCARED_RUN)) != 0)
        return false;
    if ((m_flags2 & (AI2_TOWER | AI2_WINDOW)) != 0 || (m_flags3 & AI3_STUNNED) != 0) return false;
    // One partner at a time: a grunt that already has a target here refuses, as does one with a
    // parachute or without contact.
    if (m_icData.m_pTarget != nullptr || m_parachute != nullptr || !HasContact()) return false;
    m_flags |= AI_HAND_TO_HAND;
    CancelMoveForce();
    CancelTurnForce();
    static const float kStill[3] = {0.0f, 0.0f, 0.0f};
    SetLinearVelocity(kStill);
    Anchor();
    StopTurning();
    // Decided at compile time; the rifle grunt is not keyframed here.
    if constexpr (std::is_same_v<Self, BowGruntObject>) SetKeyframed(true);
    Hold(m_icData.m_pTarget, attacker);
    PlayAnimTypeLayered(AI_ANIM_STAND_BL, AI_ANIM_STAND_BR, AI_ANIM_STAND_TL, AI_ANIM_STAND_TR, true, 0, 0.5f, 0.5f);
    SetState(AI_STATE_FIGHT_DONE);
    return true;
}

// The template bodies are in this .cpp, so each class using them needs its own instantiation here,
// or its calls fail to link.
template void GruntClass<GruntObject>::Arm(int32_t, const char*);
template void GruntClass<BowGruntObject>::Arm(int32_t, const char*);
template bool GruntClass<GruntObject>::AcceptFightPartner(Object*);
template bool GruntClass<BowGruntObject>::AcceptFightPartner(Object*);
