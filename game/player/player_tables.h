// Fixed tables of the player character: its leg bones and its voice cues.
#pragma once

struct PlayerLegBone {
    const char* bone;
    const char* parent;
};

constexpr int PLAYER_LEG_BONE_COUNT = 7;
constexpr int PLAYER_VOICE_CUE_COUNT = 7;

extern const PlayerLegBone g_playerLegBones[PLAYER_LEG_BONE_COUNT];
extern const char* const g_playerVoiceCues[PLAYER_VOICE_CUE_COUNT];
// The cue played last; -1 before the first.
extern int g_playerVoiceCueIndex;
