// MissionObject ("mission"): the mission of a playable level.
//
//   Init            about a hundred properties into MissionInfo, AIGlobals and the
//                   AI timer blocks: triggers, texts, movies, next level, loadout,
//                   army and alarm tuning, peasant rules, voice-cue delays
//   PostInit        the turret the player starts in; the start-up camera path
//   OnMissionStart  the mission's start time; peasant counts cleared
//   Update          sends the start trigger once, shows the start movie and text
//                   (ShowStartup), keeps the ambient and group-dismay cues
//   OnTrigger       pre-success, success and the four failures become the level's
//                   end state; peasant rescue, army breach and alarm switches.
//                   Every trigger is passed on (answers false).
//
// MissionInfo points at the text keys, movie names and next level kept here;
// the mission clears those pointers when it leaves play.
#pragma once
#include <cstdint>

#include "game/objects/object.h"

class PeasantObject;

constexpr int MISSION_FAILURE_KINDS = 4;  // the base failure and failures 1 to 3
constexpr int MISSION_DISMAY_CUES = 16;

class MissionObject : public Object {
  public:
    const SaveTableEntry* GetSaveTable() override { return CLASS(MissionObject); }
    void Init(const ObjectTemplate* objectTemplate, const KIV_Matrix* placement, const void* propertyTable,
              const void* const* instanceValues) override;
    void PostInit() override;
    void OnMissionStart() override;
    bool OnTrigger(Object* sender, uint32_t tag) override;
    void Update() override;
    void Remove() override;

    // The deferred call of the first update: the start text, the level's
    // unlock and the quick save.
    static void ShowStartup(void* mission);
    // "ui_peasant_release" and, at most every 10 s, a drop-off remark.
    void PlayDropOffCue(PeasantObject* peasant, const float* position);

    float GetStartTime() const { return m_startTime; }
    bool HasShownStartup() const { return m_showedStartup != 0; }

    static const SaveTableEntry CLASS(MissionObject)[];

  private:
    void ReadTimers(const void* propertyTable, const void* const* instanceValues);
    void OnPreSuccess();
    void OnSuccess();
    void OnFailure(int kind);
    void OnPeasantSaved(Object* sender);
    void PlayDismayCue();

    uint32_t m_triggerStart = 0;
    float m_startTime = 0.0f;
    float m_scoreValue = 0.0f;
    uint32_t m_triggerReceiveSuccess = 0;
    uint32_t m_triggerReceivePreSuccess = 0;
    uint32_t m_triggerReceiveFailure[MISSION_FAILURE_KINDS] = {};
    char m_startTextLookup[32] = {};
    char m_successTextLookup[32] = {};
    char m_failureTextLookup[MISSION_FAILURE_KINDS][32] = {};
    char m_timeoutTextLookup[32] = {};
    char m_startMovie[32] = {};    // not saved
    char m_successMovie[32] = {};  // not saved
    uint8_t m_showedStartup = 0;
    uint8_t m_showedStartMovie = 0;
    uint32_t m_inputTriggerSent = 0;
    char m_startupCameraPathAnim[32] = {};
    char m_nextLevelName[32] = {};  // not saved
};
