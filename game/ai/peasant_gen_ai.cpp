/*
 * Ties a villager character to the chair it holds a reference to. Init starts without a chair and
 * SetChair hands one over; from then on fading, a flung death and removal deal with the chair
 * first and with the base class after. A null m_chair is allowed throughout, and then only the
 * base class part runs.
 */
#include "game/ai/peasant_gen_ai.h"

#include <cstdio>

#include "engine/core/kiv_random.h"
#include "game/objects/object_system.h"
#include "game/physics/physics_body.h"
#include "game/world/debug_channel.h"

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
const SaveTableEntry PeasantGenAI::CLASS(PeasantGenAI)[] = {
    {SAVE_CLASS_HEADER, 0, sizeof(PeasantGenAI), 1, GenericAIObject::CLASS(GenericAIObject), "PeasantGenAI"},
    SAVE_MEMBER(PeasantGenAI, m_chair, SAVE_POINTER, nullptr),
    {SAVE_END, 0, 0, 0, nullptr, nullptr},
};
#pragma GCC diagnostic pop

PeasantGenAI::~PeasantGenAI() {
    SetChair(nullptr);
}

void PeasantGenAI::Init(const ObjectTemplate* objectTemplate, const KIV_Matrix* placement,
                        const void* propertyTable, const void* const* instanceValues) {
    SetChair(nullptr);
    GenericAIObject::Init(objectTemplate, placement, propertyTable, instanceValues);
    m_moveSpeed = 40.0f;
    SetBodySetting(GetBody(), BODY_PROPERTY_GEN_AI, 1);
    if (ObjectSystem* system = System()) {
        // Done after the base Init, so that any place in these lists gained there is given up
        // again.
        for (int list : {OBJLIST_TARGETS_9, OBJLIST_TARGETS_10, OBJLIST_AI, OBJLIST_TARGETS_14})
            RemoveFromList(system->GetList(list));
    }
}

void PeasantGenAI::Remove() {
    if (Object* chair = m_chair) {
        chair->AddReference();  // kept while it goes, whatever its removal does
        // m_chair is cleared before the chair's own Remove runs, so nothing called from there can
        // reach it through this object.
        SetChair(nullptr);
        if (chair->IsAlive()) chair->Remove();
        chair->DropReference();
    }
    GenericAIObject::Remove();
}

void PeasantGenAI::SetChair(Object* chair) {
    Hold(m_chair, chair);
}

void PeasantGenAI::SetFade(float opacity) {
    if (m_chair != nullptr) m_chair->SetFade(opacity);
    GenericAIObject::SetFade(opacity);
}

void PeasantGenAI::DieFlung(DamageRecord* record, bool noFling) {
    if (Object* chair = m_chair) {
        chair->Unlock();
        chair->SetKeyframed(false);
        float velocity[3];
        GetLinearVelocity(velocity);
        // A draw of 16384 adds 5 + 1.5 = 6.5 to the upward speed. The velocity is read before the
        // base class handles the fling below.
        velocity[2] += 5.0f + 3.0f * float(KIV_RandValue()) / 32768.0f;
        chair->SetLinearVelocity(velocity);
        if (DebugChannel_IsActive()) {
            float at[3];
            chair->GetLocation(at);
            char line[128];
            std::snprintf(line, sizeof(line), "ai %u chair loose at %.2f %.2f %.2f rising %.2f",
                          unsigned(GetDebugNumber()), double(at[0]), double(at[1]), double(at[2]),
                          double(velocity[2]));
            DebugChannel_Note(line);
        }
    }
    GenericAIObject::DieFlung(record, noFling);
}
