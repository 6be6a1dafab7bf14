#include "game/ai/peasant_gen_ai.h"

#include "game/objects/object_system.h"

PeasantGenAI::~PeasantGenAI() {
    SetChair(nullptr);
}

void PeasantGenAI::Init(const ObjectTemplate* objectTemplate, const KIV_Matrix* placement,
                        const void* propertyTable, const void* const* instanceValues) {
    SetChair(nullptr);
    GenericAIObject::Init(objectTemplate, placement, propertyTable, instanceValues);
    if (ObjectSystem* system = System()) {
        for (int list : {OBJLIST_TARGETS_9, OBJLIST_TARGETS_10, OBJLIST_AI, OBJLIST_TARGETS_14})
            RemoveFromList(system->GetList(list));
    }
}

void PeasantGenAI::Remove() {
    if (Object* chair = m_chair) {
        chair->AddReference();  // kept while it goes, whatever its removal does
        SetChair(nullptr);
        if (chair->IsAlive()) chair->Remove();
        chair->DropReference();
    }
    GenericAIObject::Remove();
}

void PeasantGenAI::SetChair(Object* chair) {
    Hold(m_chair, chair);
}
