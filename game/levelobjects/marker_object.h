// MarkerObject ("marker"): an invisible point for AI characters. Markers
// with the same group tag form a spline: their keys in sequence order,
// gathered by the head (sequence 0) once every marker of the layer exists.
//
//   Init / PostInit   properties; the head gathers its keys (BuildSplineKeys),
//                     holding a reference on each until it is removed
//   FindMarker        the marker of a group with a sequence number
//   StepSpline        sends an AI on to a key through the path finder
//   UpdateSplineFollow / FollowSpline
//                     an AI that reached its key: the key's trigger, alarm and
//                     action, then the next key, a loop, the end, or another spline
//   Key accessors     read the key an AI walks to (its path's curMarker)
//
// The spline operations are called by the AI behaviour code.
#pragma once
#include <cstdint>

#include "game/objects/object.h"

class GenericAIObject;

// MarkerObject::m_flags.
enum : uint32_t {
    MARKER_STRICT = 0x1,
    MARKER_KILL = 0x4,
    MARKER_DEACTIVATE = 0x8,
    MARKER_IC_BUSY = 0x10,   // an interaction at this marker is running (AI code)
    MARKER_OCCUPIED = 0x40,  // an AI has claimed the marker (AI code)
    MARKER_FACE_DIR = 0x80,
    MARKER_ACTION_HIDE = 0x100000,
    MARKER_ACTION_ATTENTION_GUARD = 0x200000,
    MARKER_ACTION_READY_GUARD = 0x400000,
    MARKER_ACTION_TRIGGER_CHARGE = 0x800000,
    MARKER_ACTION_IC = 0x1000000,  // an interaction animation ("ic_...")
    MARKER_ACTION_TRIGGER_CHARGE_TAG = 0x2000000,
};

class MarkerObject : public Object {
  public:
    const SaveTableEntry* GetSaveTable() override { return CLASS(MarkerObject); }
    // The spline keys are saved as object indices after the table record.
    void SaveGather() override;
    void SaveWrite() override;
    void SaveRead() override;
    void Init(const ObjectTemplate* objectTemplate, const KIV_Matrix* placement, const void* propertyTable,
              const void* const* instanceValues) override;
    void PostInit() override { BuildSplineKeys(); }
    void Remove() override;

    void BuildSplineKeys();
    // The first marker of the markers list with that group tag and sequence number, or null.
    static MarkerObject* FindMarker(int32_t index, uint32_t groupTag);

    int32_t GetIndex() const { return m_index; }
    uint32_t GetGroup() const { return m_groupID; }
    uint32_t GetFlags() const { return m_flags; }
    bool IsStrict() const { return (m_flags & MARKER_STRICT) != 0; }
    bool IsFaceDir() const { return (m_flags & MARKER_FACE_DIR) != 0; }
    uint32_t GetTrigger() const { return m_trigger; }
    uint32_t GetAlarmTag() const { return m_alarmTag; }
    const char* GetAction() const { return m_action; }
    void GetScatter(float* minimum, float* maximum) const;
    void GetNextGroupRange(uint32_t* minimum, uint32_t* maximum) const;
    bool IsInteractionBusy() const { return (m_flags & MARKER_IC_BUSY) != 0; }
    void SetInteractionBusy(bool on);
    bool IsOccupied() const { return (m_flags & MARKER_OCCUPIED) != 0; }
    void SetOccupied(bool on);

    // Spline (head) operations.
    uint32_t GetKeyCount() const { return m_numKeys; }
    MarkerObject* GetKey(uint32_t index) const { return index < m_numKeys ? m_keys[index] : nullptr; }
    uint32_t GetKeyFlags(GenericAIObject* ai) const;
    uint32_t GetKeyTrigger(GenericAIObject* ai) const;
    uint32_t GetKeyAlarmTag(GenericAIObject* ai) const;
    const char* GetKeyAction(GenericAIObject* ai) const;
    void GetKeyScatter(GenericAIObject* ai, float* minimum, float* maximum) const;
    // The key before the one the AI walks to (the last key before the first);
    // IsKeyStrict with first set reads key 0.
    bool IsKeyStrict(GenericAIObject* ai, bool first) const;
    float GetSplineKeySpeed(GenericAIObject* ai) const;
    // The key of the AI's spline it last passed (the last key before the
    // first), or null when the AI's key index lies outside the spline.
    MarkerObject* GetSplineKey(GenericAIObject* ai) const { return PreviousKey(ai); }
    // The group of the spline to go on with after the AI's current key.
    uint32_t NextGroup(GenericAIObject* ai) const;
    // The last key's transform (when asked), forward vector and location.
    void GetMarkerFrame(KIV_Matrix* transform, float* forward, float* location) const;
    bool EndsAtScaleWall() const;
    // Sends the AI to key index + 1 (facing its direction when face is set).
    void StepSpline(int32_t keyIndex, GenericAIObject* ai, bool face);
    // 1 while following, 0 when a spline without loop has ended.
    int32_t UpdateSplineFollow(GenericAIObject* ai, bool loop);
    int32_t FollowSpline(GenericAIObject* ai, bool loop);

    static const SaveTableEntry CLASS(MarkerObject)[];

  private:
    // The key at index, or null (reported) outside the spline.
    MarkerObject* KeyAt(int32_t index) const;
    MarkerObject* CurrentKey(GenericAIObject* ai) const;
    MarkerObject* PreviousKey(GenericAIObject* ai) const;
    void FreeKeys();

    uint32_t m_groupID = 0;
    uint32_t m_groupIDNextMin = 0;
    uint32_t m_groupIDNextMax = 0;
    int32_t m_index = 0;
    char m_action[32] = {};
    uint32_t m_flags = 0;
    float m_speed = 0.0f;
    uint32_t m_trigger = 0;
    float m_scatterMin = 0.0f;
    float m_scatterMax = 0.0f;
    uint32_t m_alarmTag = 0;
    uint32_t m_objChargeTagMin = 0;
    uint32_t m_objChargeTagMax = 0;
    uint32_t m_objChargePCT = 0;
    MarkerObject** m_keys = nullptr;  // head only; not saved
    uint32_t m_numKeys = 0;
};
