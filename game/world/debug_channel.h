// The debug channel: a line-oriented report of a running game for
// end-to-end tests and tools, chosen through the environment.
//
//   GAME_DEBUG_CHANNEL=stderr | stdout | fd:<n> | <file path>   where the lines go
//   GAME_QUIT_AFTER_FRAMES=<n>                                  stop after n frames
//   GAME_DEBUG_PHYSICS_PROBE=<height>                           drop a probe (below)
//   GAME_DEBUG_PHYSICS_GROUND=<height>                          lay a ground (below)
//   GAME_DEBUG_FRAME_MS=<ms>                                    every game frame lasts at least
//                                                               that long (1 to 1000): a slow machine
//   GAME_DEBUG_FIXED_STEP_MS=<ms>                               the game clock advances exactly that
//                                                               much each frame (1 to 250), however
//                                                               long the frame takes: runs that do not
//                                                               depend on the machine's speed (the
//                                                               sound then plays in game time too: the
//                                                               audio device mixes one step a frame)
//   GAME_DEBUG_RANDOM_SEED=<n>                                  the random numbers start from seed n
//                                                               (0 to 4294967295) instead of the tick
//                                                               count: runs that draw the same numbers
//   GAME_SCREENSHOT=<file.tga>, GAME_SCREENSHOT_FRAME=<n>       the back buffer after frame n
//                                                               (1 when not given) as a TGA file
//   GAME_SCREENSHOT_TIME=<seconds>                              instead: after the first frame at
//                                                               or past that game time in the level
//   (each of the three may list several values, separated by commas: one
//   screenshot per file, paired in order with the frames or times)
//   GAME_FRAME_COST=<first>-<last>                              "frame_cost ..." over those frames
//                                                               (game/world/frame_cost.h)
//   GAME_INPUT_SCRIPT=<file>                                    keys fed to the game (below)
//   GAME_DEBUG_SAVE=<frame>:<slot>[:pause], GAME_DEBUG_LOAD=<frame>:<slot>
//                                                               save into / load from a slot after
//                                                               that frame (game/save/save_debug.h:
//                                                               "save|load <slot> ok|failed" and
//                                                               "dump ..." lines of the world;
//                                                               GAME_DEBUG_SAVE_WHEN makes the save
//                                                               wait for what it lists, and "+<n>"
//                                                               frames count from the save)
//
// Lines: "frame <n>" before the first line written once n frames have been
// counted (the frame limit's count; the input script's frame n, and the
// screenshot after frame n, come then), so that every line after it up to
// the next such line belongs to frame n (the lines before the first: to
// none, frame 0); "level <name>", "objects <n>" (the live objects it started with),
// "models <n>" (its skins bound to animations), "animated <n>" (objects that
// play an animation), "sound_definitions <n>", "rumble_definitions <n>" and
// "physics world <0|1> bodies <n>" (whether the level has a physics world, and
// the bodies in it) when a level has been loaded, with "landscape meshes <n>
// cells <nx> <ny> <nz> body <0|1>" and "pathing grid <width> <height> blocked
// <n>" (the navigation grid's cells and those level geometry blocks) before
// it when the level has a landscape, "ai <instance> state <n>" when an AI
// character's behaviour state changes, "ai <instance> targets <template>"
// when it takes another object as its target (its once-a-second "ai
// <instance> at ..." and "ai <instance> faces ..." lines:
// game/ai/ai_debug_report.h), "path <instance> waypoints <n>" when
// a path search of an object's path ends,
// and "fx scripts <n>" (the level's effect scripts) after the level's lines,
// "sounds_started <n>" (sounds
// started since the program began) when that number grows, "draw_feedback <n>"
// (draws so far that sampled the texture they drew into, in builds whose
// graphics layer checks draws) when that number grows, "music <track>"
// when the music manager starts a track, "end_state <n>" when the mission's end state
// changes, "peasants carried <n> saved <n> casualties <n>" when the mission's
// peasant counters change, "menu <page>" ("menu -" for none) when the top menu page changes,
// "level_objects default <n> buildings <n> score <first> <second>" (the
// default game objects and buildings standing, and the mission score) after
// the level's lines and after every end-state change,
// "camera target <template> bone <start> end <end> mode <n> path <style>"
// ("-" for none) when the camera's set-up changes and "camera at <x> <y> <z>"
// (its position) the frame after, "kill_tag 0 refused: <template> has no tag of
// its own" (or "deactivate_tag 0 ...") when an animation note names tag 0 on an
// untagged object, "fatal" when the fatal screen comes up (after "fatal_file
// <file>" when the file that failed is known), "chunk_refused <tag> <content>:
// <reason>" once for every level chunk its owner refused, "hull_cache_refused:
// <reason>" for a level's hull cache read as absent, "level_not_loaded <name>:
// <reason>" before the front end takes the place of a level that cannot be loaded,
// "ui pages <n> widgets <n>" (the interface's pages and widgets) and "text
// keys <n>" (the text database's keys) after the level's lines, "Text lookup
// failure: <key>" for each look-up whose failure message takes a text's
// place (game/ui/text_database.h), "message
// <text>" when a message line is added, "mission_text <text>" when a mission
// text is shown or set to wait,
// "postfx <id> phase <0|1|2|free>" when a post-effect record starts,
// changes phase or ends, "shaders <n>" (vertex shaders read) and "font <name>
// <1|0>" (loaded or not) at start-up, "audio_warning <text>" the first time
// the audio system warns of something (a sound not found, a file it cannot
// play; also on standard error), "screenshot <file>" when the screenshot was
// written ("screenshot_failed <file>" when it could not be) followed by what it
// shows: "shot_time <seconds in the level>", "shot_camera <x> <y> <z>",
// "shot_view forward <x> <y> <z> up <x> <y> <z> right <x> <y> <z> focal <fx>
// <fy> centre <cx> <cy>" (the camera's axes in the world, the pixels per unit
// across and up of a point one unit in front of it, and the pixel of the
// view's centre: a point's pixel and depth lead back into the world), and
// for each object drawn in that frame with a model "shot_object <template>
// <instance> <x> <y> <depth> <lod>" (its location and the level of detail it
// is drawn at) and one "shot_bone <template>
// <instance> <bone> <x> <y> <depth>" per bone of its model, where x and y are
// the pixel of the screenshot the point projects to (y upward from the bottom
// row) and depth its distance in front of the camera, then the "decals
// active" line below; and when the frame limit
// is reached "camera at <x> <y> <z>", "physics steps <n> time
// <seconds> bodies <n>" (the Game's physics steps, the seconds the level's
// world simulated), "landscape binned <n> links <n>" (the level's objects in
// the landscape's object grid, and their links; only with a grid), "render
// frames <n> textures <n> parts <n>" (frames the render system drew, the
// level's bank textures, the mesh parts queued and drawn since start-up),
// "fx_explosion <template> at <game seconds>" when a powder keg goes off,
// "anim_missing <template> <name>" the first time an object of the template
// asks for an animation it does not have,
// "fx running <n> particles <pool0> <pool1> <pool2> streamers <n>" (running
// effects, live particles of the three pools, active streamers) and "fx
// objects <n>" (live objects that effects made), both also after every
// end-state change, "decals active <n> shadows active <n> postfx <n>" (decals
// placed, shadow textures bound to casters, post-effect records running),
// "frames <n>" and "quit". "action <ControlActionName>"
// when an action's key goes down; "projectile end <template> at <x> <y> <z>
// hit <template|->" when a projectile ends (hit "-" for static geometry,
// lifetime or range), before it "projectile hit <template> on <template>
// damage <lost> health <left>" when it strikes an object directly (the health
// the struck object lost to the hit, and what it has left); "blackhole active <n>" when a black hole starts
// or stops sucking (n: the black holes sucking); "input_script_error line <n>" for each line of the input
// script that is refused; "player at <x> <y> <z> health <h> state 0x<bits> anim <row> <column>" once a second
// while a player is in play, each followed by "player ammo <kind> clip <n> reserve <n> special <kind> count
// <n>" (the gun in hand's clip and reserve, the special weapon's items), "player jump at <x> <y> <z>" when it
// jumps, "player lands at <x> <y> <z> fall <speed>" when it lands (its fastest fall on the way), "player
// missing animation <name>" when a row of its animation table names an animation its template lacks (once
// per record), "player special <kind>" when it uses a
// special weapon, "player moves 0x<bits>" when its special-move bits
// (jet pack, glide, topsy-turvy, punching glove) change, "bof glove_on",
// "bof rise <instance>", "bof punched <instance>", "bof hit <instance>" (struck
// during the wind-up), "bof let_go <instance>" and "bof glove_off" as the
// punching glove's sequence runs, "target crosshair
// <template> <instance> auto <template> <instance>" ("-" and -1 for none)
// when the object under the crosshair or the auto-aim target changes,
// "turret mode <n> <template>" when the player mans a turret (mode 0 and "-"
// when it leaves), "pickup <template> given <amount>" (" ai" after it when an
// AI character took it), "teammate_marker <instance> activated at <x> <y>
// <z>" when the player reaches a teammate marker (where the player stands),
// "tickerbomb armed" and "tickerbomb explode"; in a
// pub's shop "pub voice <line>" (the landlord's line), "pub bag <kinds> offer
// <kinds> health <h> pool <left>" when it opens, "pub take <kind>" (an offer
// into a free slot), "pub swap <old> for <new>", "pub exit" (cancel leaves)
// and "pub leave health <h> at <x> <y>" when it closes; on the end-of-mission
// page "stats step <n> poster <yes|no> <reveal> money <m> end <m>" when it
// opens and at each step (the wanted poster's reveal amount, the player's
// money and the amount it counts to), and "wanted reward $<n>" when the
// wanted poster's picture is drawn with a new amount. The frame limit counts game
// frames and fatal-screen frames; reaching it asks the program to quit (on
// the fatal screen: as if the window were closed).
//
// The physics probe: with a channel and GAME_DEBUG_PHYSICS_PROBE set, every
// level load drops a sphere without an object into the new world at that
// height above the origin, and the frame limit reports its height as
// "physics probe_z <z>": a check that the world simulates. Without the
// variable no body is added.
//
// The physics ground: with a channel and GAME_DEBUG_PHYSICS_GROUND set, every
// level load lays a flat fixed body without an object, its top at that
// height and wide as the world, that collides with every layer: a ground for
// levels that have no landscape.
//
// Moving objects: the frame limit and every change of the end state (right
// after its line, so that the end of a mission shows where they came to rest)
// report the level's objects whose bodies move in the world (ragdolls apart)
// as "objects moving <n> resting <n> lowest_z <z> highest_z <z>" (resting:
// slower than 1 unit per second and touching something or asleep, as a
// sleeping body's contacts need not be reported), then one line for each,
// "object <template> z <z> lowest_z <z> resting <0|1>" (lowest_z: the lowest
// it has been). Ragdolls: "ragdolls <n>" whenever the number of objects whose
// ragdoll simulates changes, and "ragdoll <template> rest_z <z> top_z <z>"
// the first time all the bodies of one rest (the heights of its lowest and
// highest bodies). An end-state change is followed by "time game <seconds>
// physics <seconds> given <seconds> frame <seconds>": in the frame that set
// the state, the game time since the level started, the time the level's
// physics had simulated, the game time it had been given to simulate and the
// frame's length.
//
// The input script: a text file of lines "<frame> down|up <key>" (blank lines
// and lines starting with '#' are skipped) whose keys replace the keyboard
// and the mouse buttons from the first frame on: at game frame n (counted
// from 1, as the frame limit counts) the keys of the lines of frame n and
// before have gone down or up. A key is a control system code, 1..255 for
// keyboard keys and 65540..65547 (0x10004..0x1000B) for mouse buttons,
// decimal or 0x hexadecimal, or the name the key bindings give that code
// (game/player/control_system.h, GetKeyName), with or without its
// "KIV_INPUT_" and "VK_" prefixes, in any case, underscores left out at
// will: "5 down A", "9 up space", "20 down Mouse1" (the left button),
// "Mouse2", "Escape", "Return", "Up", "Down", "Left", "Right", "Tab", "F1",
// "LShift", "LControl", "Numpad7"; a digit key by its prefixed name ("VK_1",
// as "1" is the code of Escape). A line whose key is neither is refused (on
// standard error with the name). A line "after <text>" makes the frames of the lines after
// it count from the frame in which the channel writes the line <text> (once
// the anchor before it, if any, was met), so that a script can wait for a
// level or a page however long loading takes; a <text> that ends in '*' is
// met by the first line that starts with the text before the '*' (e.g.
// "after target crosshair peasant_man 31 *", whatever the auto-aim holds).
// The lines take effect anchor by anchor, in frame order within each: a
// line whose frame has come waits until every line of the anchors before
// its own has taken effect. A line "<frame> screenshot
// <file>" takes a screenshot after that frame; a line "<frame> mouse <dx> <dy>"
// makes every read of the mouse from that frame on move it by dx, dy (until
// the next such line; 0 0 stops it). Other lines are refused and
// reported (also on standard error); the file is read once, at most 1 MB of it.
// A line "<frame> pointer <x> <y>" moves the system cursor over the window
// to x from the left and y from the bottom, as fractions of its client area
// (outside 0..1: off the window); until the first such line it is off it.
//
// With neither variable set the channel does nothing, and the game behaves
// exactly as without it. Writing never allocates.
//
// The code is split by topic (debug_channel_internal.h lists the files):
// the output with the level's and the frame's lines, the input script, the
// physics probe and ground, the clock, the watched objects and the world's
// counts, and the screenshots.
#pragma once
#include <cstdint>

class GFX_Device;

// Reads the environment once; later calls do nothing.
void DebugChannel_Init();
// Once the engine has seeded its random numbers from the tick count: seeds
// them from GAME_DEBUG_RANDOM_SEED instead when it is given.
void DebugChannel_SeedRandom();
// Tests: writes to the descriptor (-1: nowhere) with the frame limit (0: none).
void DebugChannel_Open(int fd, long quitAfterFrames);
void DebugChannel_Close();
bool DebugChannel_IsActive();

// One line of text (a newline is added).
void DebugChannel_Note(const char* text);
// The prefix and a wide text on one line, characters outside printable ASCII as '?'.
void DebugChannel_Text(const char* prefix, const char16_t* text);
// Per game frame: reports what changed; true when the frame limit is reached.
bool DebugChannel_Frame(const char* levelName, uint32_t endState, const char* topMenu);
// Reports a loaded level and the number of live objects it started with.
void DebugChannel_Level(const char* levelName);
// The mission's end state was set: the times of that moment are kept for
// the "time" line of the next end-state report.
void DebugChannel_EndStateSet();
// Before each frame's input is read: applies the input script's keys of the
// coming frame (nothing without a script).
void DebugChannel_InputFrame();
// The control system code of an input script's key (a code or a key's name,
// see the input script above); 0 when it is neither.
int32_t DebugChannel_ScriptKey(const char* key);
// Whether the channel's line meets an input script's "after" text: the same
// text, or one that starts with the text before a trailing '*'.
bool DebugChannel_AnchorMatches(const char* anchor, const char* line);
// Per fatal-screen frame; true when the frame limit is reached.
bool DebugChannel_FatalFrame();
long DebugChannel_FrameCount();
// Start-up facts: the vertex shaders read and whether the default font loaded.
void DebugChannel_Shaders(int vertexShaders);
void DebugChannel_Font(const char* name, bool loaded);
// After a frame's present (game or fatal screen): writes the screenshot when
// this is the frame asked for.
void DebugChannel_Screenshot(GFX_Device* device);
// An object asked for an animation its template does not have (it plays
// nothing): "anim_missing <template> <name>", once for each template and
// name while the program runs.
void DebugChannel_AnimationMissing(const char* templateName, const char* name);
