/*
 * Plays one named animation forwards or backwards as two trigger tags arrive. Init reads the tags
 * and the name and starts the animation; after that OnTrigger alone changes direction. m_flags
 * holds the direction last triggered, so a repeated trigger for that direction does not start it
 * again.
 */
#include "game/levelobjects/anim_player.h"

#include "game/levelobjects/level_object_props.h"
#include "game/objects/object_system.h"
#include "game/physics/rigid_body_desc.h"

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
const SaveTableEntry AnimPlayer::CLASS(AnimPlayer)[] = {
    {SAVE_CLASS_HEADER, 0, sizeof(AnimPlayer), 1, Object::CLASSV(Object), "AnimPlayer"},
    SAVE_MEMBER(AnimPlayer, m_flags, SAVE_DATA, nullptr),
    SAVE_MEMBER(AnimPlayer, m_animName, SAVE_DATA, nullptr),
    SAVE_MEMBER(AnimPlayer, m_trigger, SAVE_DATA, nullptr),
    SAVE_MEMBER(AnimPlayer, m_triggerBkwd, SAVE_DATA, nullptr),
    {SAVE_END, 0, 0, 0, nullptr, nullptr},
};
#pragma GCC diagnostic pop

void AnimPlayer::Init(const ObjectTemplate* objectTemplate, const KIV_Matrix* placement,
                      const void* propertyTable, const void* const* instanceValues) {
    m_flags = 0;
    // m_flags is still 0 after setup, so the first trigger is accepted for either direction.
    Object::Init(objectTemplate, placement, propertyTable, instanceValues);
    const LevelProps props(this, propertyTable, instanceValues);
    props.Tag("receive_trigger_activate", 0, &m_trigger);
    props.Tag("receive_trigger_bkwd", 0, &m_triggerBkwd);
    props.String("anim", "none", m_animName);
    if (ObjectSystem* system = System()) AddToList(system->GetList(OBJLIST_EXTRA_GRAVITY));
    SetAnimation(-1, this, m_animName, ANIM_RESTART | ANIM_HOLD, nullptr, 0.0f, nullptr, 0.0f);
    MarkPathObstacle(1, 2);
}

bool AnimPlayer::OnTrigger(Object*, uint32_t tag) {
    // Tag 0 is also the default of an unset trigger property, so without this test a 0 tag would
    // match it.
    if (tag == 0) return false;
    // If both properties hold the same tag, successive triggers alternate: the first plays
    // forwards, the second fails this test and plays backwards.
    if (tag == m_trigger && (m_flags & ANIM_PLAYER_FORWARDS) == 0) {
        // Turning round from backwards does not blend.
        const uint32_t flags = (m_flags & ANIM_PLAYER_BACKWARDS) != 0 ? uint32_t(ANIM_NO_BLEND) : 0u;
        SetAnimation(-1, this, m_animName, flags, nullptr, 0.0f, nullptr, 0.0f);
        m_flags = ANIM_PLAYER_FORWARDS;
    } else if (tag == m_triggerBkwd && (m_flags & ANIM_PLAYER_BACKWARDS) == 0) {
        SetAnimation(-1, this, m_animName, ANIM_NO_BLEND | ANIM_BACKWARDS, nullptr, 0.0f, nullptr, 0.0f);
        m_flags = ANIM_PLAYER_BACKWARDS;
    }
    // The answer is false even when a trigger started the animation.
    return false;
}

// Animated scenery: a body that collides with nothing.
void AnimPlayer::SetupRigidBody(RigidBodyDesc* desc) {
    if (desc == nullptr) return;
    Object::SetupRigidBody(desc);
    desc->collisionFilterInfo = 0x4000;
}
