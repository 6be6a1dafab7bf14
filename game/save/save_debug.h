// Saving and loading from the debug channel (game/world/debug_channel.h):
//
//   GAME_DEBUG_SAVE=<frame>:<slot>   after game frame n the running level is
//                                    saved into the slot: "dump ..." lines of
//                                    the world's state, then "save <slot> ok"
//                                    or "save <slot> failed: <reason>"; with
//                                    ":pause" after the slot the pause menu
//                                    opens after it, as after a load
//   GAME_DEBUG_LOAD=<frame>:<slot>   after game frame n the slot's save is
//                                    loaded (as the level name "-<slot>");
//                                    "load <slot> ok" and the "dump ..."
//                                    lines of the restored world, or "load
//                                    <slot> failed: <reason>"; before the
//                                    restored world's settling physics step,
//                                    "restored" and its "dump ..." lines
//   GAME_DEBUG_DUMP=<frame>          after game frame n: "dump at <frame>"
//                                    and the "dump ..." lines
//   GAME_DEBUG_SAVE_WHEN=<what>,...  the save waits from its frame on for
//                                    the first frame whose world holds
//                                    everything listed: a template's name
//                                    (a live saved object of it), "!" and
//                                    a template's name (no live saved
//                                    object of it), or
//                                    "ai_running" (an AI character in a
//                                    behaviour state other than 0 moving
//                                    faster than 5 units per second across
//                                    the ground); no save while it does not
//
// A load's frame and a dump's (each of the list) written "+<n>" count from
// the frame the save was made in: n frames after it (none without a save).
//
// With GAME_DEBUG_RANDOM_SEED too, the random numbers start again from the
// seed once play goes on after such a save or load, at the start of its
// second frame of play (the first one after a load draws numbers of its own
// for the sounds that start anew): play after the load repeats play after
// the save.
//
// Dump lines: "dump <instance> <template> at <x> <y> <z> health <h> state
// <n> refs <r> vel <x> <y> <z> id <name>" for each saved object of the
// level (state: an AI character's behaviour state, a teammate marker's 1
// once the player reached it, else 0; refs: its
// references but those of playing voices; vel: its body's velocity; name:
// the instance number of a placed object; for one the game made while it
// ran, "<template>#<k>" when it stood in the world last saved or loaded, the
// k-th of its template in the order of the list of all objects then, else
// "<template>+<n>", the n-th of its template the dumps met since), a
// projectile's line ending in "by <name> target <name>" (its shooter and its
// target, "-" for none), then "dump bag ..." (the player's weapon kinds, hand and
// ammunition as kind:clip/reserve), "dump voices <n>", "dump fx running <n>
// particles <n> streamers <n> decals <n>" and "dump end".
#pragma once

// Per game frame, after the frame's work: runs what the variables ask for.
void SaveDebug_Frame(long frame);
// Per game frame, before anything of it.
void SaveDebug_FrameStart();
// After a saved game was loaded (or failed to).
void SaveDebug_Loaded(const char* slot, bool ok);
void SaveDebug_Dump();
// A saved game's world read back, before its settling step.
void SaveDebug_Restored();
// A save made through the menus: the "dump ..." lines of the world before it
// is written (Before), then "save <slot> ok" or "save <slot> failed: <reason>".
void SaveDebug_BeforeSave();
void SaveDebug_Saved(const char16_t* slot, bool ok);
