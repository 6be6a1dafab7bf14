/*
 * After the generic AI set-up, replaces the target and ignore lists with the squad and AI lists
 * and leaves target list 8; without an object system the base set-up stands.
 */
#include "game/levelobjects/train_object.h"

#include "game/objects/object_system.h"

void TrainObject::Init(const ObjectTemplate* objectTemplate, const KIV_Matrix* placement,
                       const void* propertyTable, const void* const* instanceValues) {
    GenericAIObject::Init(objectTemplate, placement, propertyTable, instanceValues);
    ObjectSystem* system = System();
    if (system == nullptr) return;
    m_targetList = system->GetList(OBJLIST_SQUAD);
    m_ignoreList = system->GetList(OBJLIST_AI);
    RemoveFromList(system->GetList(OBJLIST_TARGETS_8));
}
