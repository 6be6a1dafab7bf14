// What the debug channel's files share: its output, its frame count, and
// the entry points of each topic that the others call. Each file also
// defines the public functions of its topic (game/world/debug_channel.h).
// Only these files include this.
//
//   debug_channel.cpp             the output, the level's and the frame's lines, the frame limit
//   debug_channel_input.cpp       the input script: its parser and the keys of each frame
//   debug_channel_physics.cpp     the physics probe and ground
//   debug_channel_clock.cpp       the fixed clock step, the audio mixed in game time, the seed
//   debug_channel_objects.cpp     the watched objects and the counts of the world's subsystems
//   debug_channel_screenshot.cpp  the screenshots and what they show
#pragma once
#include <cstdint>

class PK_World;

namespace debug_channel_detail {

// The output (debug_channel.cpp).
// Writes one line (a newline is added) when the channel is open; every
// line is looked at by the input script's anchors, open or not.
void WriteLine(const char* text);
bool IsOpen();
// The frames counted so far, and the game time when the current level was
// reported (-1 before one).
long Frames();
float LevelStart();

// The input script (debug_channel_input.cpp).
void LoadInputScript(const char* path);
bool InputScriptInstalled();
// The script's anchors: a line the channel writes in the given frame.
void NoteAnchor(const char* text, long frame);
void CloseInputScript();

// The physics probe and ground (debug_channel_physics.cpp).
void ReadPhysicsRequests();
void ForgetPhysicsRequests();
// The level's physics world, null without one.
PK_World* LevelWorld();
// At a level's load: the probe dropped and the ground laid when asked for.
void DropProbe();
void LayGround();
// "physics probe_z <z>" when the probe is in the level's world.
void ReportProbe();

// The clock (debug_channel_clock.cpp).
void ReadClockRequests();
void CloseClock();
// Before each frame: the fixed step's counter advances and its sound is mixed.
void StepFixedClock();
// Each frame lasts at least GAME_DEBUG_FRAME_MS.
void PaceFrame();

// The objects and the world's counts (debug_channel_objects.cpp).
void WatchObjects();
void ForgetWatchedObjects();
void ReportMovingObjects();
void ReportLevelObjects();
void ReportWorldSteps();
void ReportPathing();
void ReportDecalsAndPostFx();
void ReportLandscapeGrid();
void ReportEffects();

// The screenshots (debug_channel_screenshot.cpp).
void ReadScreenshotRequests();
void ForgetScreenshots();
bool ScreenshotsAsked();
// A screenshot asked for by the input script: its index, its frame set later.
int AddScriptedScreenshot(const char* path);
void SetScreenshotFrame(int index, long frame);

}  // namespace debug_channel_detail
