// TrainObject ("train"): an AI character that targets the squad list,
// ignores the AI characters and plays no character animations.
#pragma once
#include <cstdint>

#include "game/ai/generic_ai_object.h"

class TrainObject : public GenericAIObject {
  public:
    AIClassId GetAIClassId() const override { return AI_CLASS_TRAIN; }
    void Init(const ObjectTemplate* objectTemplate, const KIV_Matrix* placement, const void* propertyTable,
              const void* const* instanceValues) override;
    void PlayAnimType(int32_t, bool, bool, bool, bool, uint32_t) override {}
    void PlayAnimTypeLayered(int32_t, int32_t, int32_t, int32_t, bool, uint32_t, float, float) override {}
};
