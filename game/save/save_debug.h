// Saving and loading from the debug channel (game/world/debug_channel.h):
//
//   GAME_DEBUG_SAVE=<frame>:<slot>   after game frame n the running level is
//                                    saved into the slot: "dump ..." lines of
//                                    the world's state, then "save <slot> ok"
//                                    or "save <slot> failed: <reason>"
//   GAME_DEBUG_LOAD=<frame>:<slot>   after game frame n the slot's save is
//                                    loaded (as the level name "-<slot>");
//                                    "load <slot> ok" and the "dump ..."
//                                    lines of the restored world, or "load
//                                    <slot> failed: <reason>"; before the
//                                    restored world's settling physics step,
//                                    "restored" and its "dump ..." lines
//   GAME_DEBUG_DUMP=<frame>          after game frame n: "dump at <frame>"
//                                    and the "dump ..." lines
//
// Dump lines: "dump <instance> <template> at <x> <y> <z> health <h> state
// <n> refs <r>" for each saved object of the level (state: an AI
// character's behaviour state, else 0; refs: its references but those of
// playing voices), then "dump bag ..." (the player's weapon kinds, hand and
// ammunition as kind:clip/reserve), "dump voices <n>", "dump fx running <n>
// particles <n> streamers <n> decals <n>" and "dump end".
#pragma once

// Per game frame, after the frame's work: runs what the variables ask for.
void SaveDebug_Frame(long frame);
// After a saved game was loaded (or failed to).
void SaveDebug_Loaded(const char* slot, bool ok);
void SaveDebug_Dump();
// A saved game's world read back, before its settling step.
void SaveDebug_Restored();
// A save made through the menus: the "dump ..." lines of the world before it
// is written (Before), then "save <slot> ok" or "save <slot> failed: <reason>".
void SaveDebug_BeforeSave();
void SaveDebug_Saved(const char16_t* slot, bool ok);
