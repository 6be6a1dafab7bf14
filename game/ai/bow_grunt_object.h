// BowGruntObject: the grunt with the bow.
#pragma once
#include "game/ai/grunt_object.h"  // GruntClass

// The grunt with the bow ("grunt").
class BowGruntObject : public GruntClass<BowGruntObject> {
  public:
    AIClassId GetAIClassId() const override { return AI_CLASS_BOW_GRUNT; }
    static const SaveTableEntry CLASS(BowGruntObject)[];
    const SaveTableEntry* GetSaveTable() override { return CLASS(BowGruntObject); }
    void Init(const ObjectTemplate* objectTemplate, const KIV_Matrix* placement, const void* propertyTable,
              const void* const* instanceValues) override;
    const char* GetAnimTypeName(int32_t type) override;
    const char* GetICAnimName(int32_t use, int32_t* nextState) override;
};
