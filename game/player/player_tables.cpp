/*
 * Constant name tables for the player's legs and voice, with one writable index that starts at -1
 * because 0 is already a valid cue.
 */
#include "game/player/player_tables.h"

const PlayerLegBone g_playerLegBones[PLAYER_LEG_BONE_COUNT] = {
    {"l_ankle", "belly"}, {"r_ankle", "belly"}, {"l_shin", "belly"}, {"l_leg", "belly"},
    {"r_foot", "belly"},  {"r_shin", "belly"},  {"r_leg", "belly"},
};

const char* const g_playerVoiceCues[PLAYER_VOICE_CUE_COUNT] = {
    "rom50059_Help", "rom50060_Help", "rom50061_Help", "rom50074_Hurt",
    "rom50075_Hurt", "rom50076_Hurt", "rom50077_Hurt",
};

int g_playerVoiceCueIndex = -1;
