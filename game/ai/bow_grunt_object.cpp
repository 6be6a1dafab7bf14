// The bow grunt: armed with the bow in its left hand.
#include "game/ai/bow_grunt_object.h"

// The bow grunt saves nothing of its own beyond the AI's record.
const SaveTableEntry BowGruntObject::CLASS(BowGruntObject)[] = {
    {SAVE_CLASS_HEADER, 0, sizeof(BowGruntObject), 1, GenericAIObject::CLASS(GenericAIObject),
     "BowGruntObject"},
    {SAVE_END, 0, 0, 0, nullptr, nullptr},
};

namespace {

// Weapon kinds of the grunts.
constexpr int32_t kBowKind = 14;

}  // namespace

void BowGruntObject::Init(const ObjectTemplate* objectTemplate, const KIV_Matrix* placement,
                          const void* propertyTable, const void* const* instanceValues) {
    GenericAIObject::Init(objectTemplate, placement, propertyTable, instanceValues);
    Arm(kBowKind, "ref_lhand");
}
