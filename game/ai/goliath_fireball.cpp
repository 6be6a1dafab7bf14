// The Goliath's fireball: carried in its hand, thrown, and a blast of area
// damage where it strikes.
#include "game/ai/goliath_fireball.h"

#include <strings.h>

#include <cstdio>

#include "engine/kiv_audio/kiv_audio.h"
#include "game/ai/ai_helpers.h"
#include "game/levelobjects/level_object_props.h"
#include "game/objects/object_system.h"
#include "game/world/debug_channel.h"
#include "game/world/game.h"

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
// Carries a fireball from the Goliath's hand to one blast. Init reads its tuning from the level
// properties and puts it in state 1. A contact merely moves it to state 2, and the next Update
// deals the area damage where the fireball then is and removes it. The owner is held from SetOwner
// until Remove, the destructor or a new Init lets go, and the blast is dealt in its name.
const SaveTableEntry GoliathFireball::CLASS(GoliathFireball)[] = {
    {SAVE_CLASS_HEADER, 0, sizeof(GoliathFireball), 1, GenericAIObject::CLASS(GenericAIObject),
     "GoliathFireball"},
    SAVE_MEMBER(GoliathFireball, m_fireballState, SAVE_DATA, nullptr),
    SAVE_MEMBER(GoliathFireball, m_areaDamage, SAVE_DATA, nullptr),
    SAVE_MEMBER(GoliathFireball, m_impactForce, SAVE_DATA, nullptr),
    SAVE_MEMBER(GoliathFireball, m_gravity, SAVE_DATA, nullptr),
    SAVE_MEMBER(GoliathFireball, m_speed, SAVE_DATA, nullptr),
    SAVE_MEMBER(GoliathFireball, m_owner, SAVE_POINTER, nullptr),
    {SAVE_END, 0, 0, 0, nullptr, nullptr},
};
#pragma GCC diagnostic pop

using namespace ai_helpers;

GoliathFireball::~GoliathFireball() {
    Hold<Object>(m_owner, nullptr);
}

void GoliathFireball::Init(const ObjectTemplate* objectTemplate, const KIV_Matrix* placement,
                           const void* propertyTable, const void* const* instanceValues) {
    // Starts without an owner; the Goliath sets itself through SetOwner once the object has been
    // created.
    Hold<Object>(m_owner, nullptr);
    GenericAIObject::Init(objectTemplate, placement, propertyTable, instanceValues);
    const LevelProps props(this, propertyTable, instanceValues);
    props.Float("gravity_scale", 1.0f, &m_gravity);
    props.Float("speed", 80.0f, &m_speed);
    props.Float("impact_force", 2010.0f, &m_impactForce);
    // All three fall back to zero, so a template that names none of them gets an area damage made
    // from zeros.
    float amount = 0.0f, inner = 0.0f, outer = 0.0f;
    props.Float("area_damage", 0.0f, &amount);
    props.Float("damage_radius_inner", 0.0f, &inner);
    props.Float("damage_radius_outer", 0.0f, &outer);
    m_areaDamage = AreaDamage::Make(amount, inner, outer);
    m_fireballState = 1;
    // Done after the base Init, so that it undoes any membership of these lists gained there.
    for (int list : {OBJLIST_TARGETS_8, OBJLIST_TARGETS_9, OBJLIST_TARGETS_10})
        RemoveFromList(SystemList(list));
}

bool GoliathFireball::OnContact(Object* other, const float*, const float*, float, const void*) {
    // While locked to the hand bone, contacts are ignored, so it cannot go off before the throw
    // unlocks it.
    if (IsLocked()) return false;
    // A contact with no object counts as a strike too; the null test also keeps strcasecmp from a
    // null object. The spill from the cart, matched in any letter case, is passed through.
    if (other == nullptr || strcasecmp(other->GetTemplateName(), "goliath_cart_spill") != 0)
        m_fireballState = 2;
    return false;
}

void GoliathFireball::GetAntiGravity(float* out) {
    if (out != nullptr) *out = m_gravity;
}

void GoliathFireball::Remove() {
    Hold<Object>(m_owner, nullptr);
    GenericAIObject::Remove();
}

void GoliathFireball::Update() {
    SetSpeedTrapStep();
    if (IsDead() || m_fireballState != 2) return;
    float here[3];
    GetLocation(here);
    if (DebugChannel_IsActive()) {
        char line[96];
        std::snprintf(line, sizeof(line), "fireball %u blast at %.1f %.1f %.1f", unsigned(GetDebugNumber()),
                      double(here[0]), double(here[1]), double(here[2]));
        DebugChannel_Note(line);
    }
    // Must come before Remove, which clears m_owner.
    ApplyAreaDamage(&m_areaDamage, this, here, nullptr, m_impactForce, m_owner, 0, nullptr);
    Remove();
}
