// The bow grunt: armed with the bow in its left hand.
#include "game/ai/bow_grunt_object.h"

namespace {

// Weapon kinds of the grunts.
constexpr int32_t kBowKind = 14;

}  // namespace

void BowGruntObject::Init(const ObjectTemplate* objectTemplate, const KIV_Matrix* placement,
                          const void* propertyTable, const void* const* instanceValues) {
    GenericAIObject::Init(objectTemplate, placement, propertyTable, instanceValues);
    Arm(kBowKind, "ref_lhand");
}
