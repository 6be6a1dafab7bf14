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
//                                    <slot> failed: <reason>"
//
// Dump lines: "dump <instance> <template> at <x> <y> <z> health <h> state
// <n>" for each saved object of the level (state: an AI character's
// behaviour state, else 0), then "dump fx running <n>" and "dump end".
#pragma once

// Per game frame, after the frame's work: runs what the variables ask for.
void SaveDebug_Frame(long frame);
// After a saved game was loaded (or failed to).
void SaveDebug_Loaded(const char* slot, bool ok);
void SaveDebug_Dump();
// A save made through the menus: the "dump ..." lines of the world before it
// is written (Before), then "save <slot> ok" or "save <slot> failed: <reason>".
void SaveDebug_BeforeSave();
void SaveDebug_Saved(const char16_t* slot, bool ok);
