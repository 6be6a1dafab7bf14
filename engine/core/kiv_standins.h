// Stand-ins still in the program, and what replaces each.
//
// Some services are called before their own implementation exists. Each
// stand-in below has the final interface and the least behaviour its callers
// need; none of them fakes a result that a caller or test depends on.
//
// | stand-in                                   | what it does now                        | replaced by                       |
// |--------------------------------------------|-----------------------------------------|-----------------------------------|
// | KIV_PCInput (engine/kiv_input)             | use-counted, reads no device            | the input devices                 |
// | KIV_PCAudio (engine/kiv_audio)             | use-counted, plays nothing              | the audio system and back end     |
// | KIV_MovieManager (engine/kiv_movie)        | use-counted, keeps device and audio     | movie playback                    |
// | Object configuration/placement/bodies/LOD  | base Init joins lists and shows; lock   | configuration, placement, bodies, |
// |   (game/objects/object.cpp)                | sits on the parent's root; no LOD       | shadows and levels of detail      |
// | NoteTrackDispatch (game/objects)           | runs no command: each note goes to      | the note-track commands           |
// |                                            | Object::OnAnimEvent with its first word |                                   |
// | IsTurretMission (game/objects)             | player exists and turretMode != 0       | the mission-state query           |
// | Game::ApplyCheats/ApplyFlipScreenCheat     | do nothing                              | cheats                            |
// | game_services.h (game/world)               | calls device/audio/input ops they offer | direct calls once every op exists |
// | PhysicsWorld (game/physics)                | counts steps, keeps substep values and  | the physics world on the kit      |
// |                                            | which bodies are in it; no simulation   |                                   |
// | Level chunk readers (game/level)           | UI, effects, rumble, font, textures,    | each owner's chunk reader         |
// |                                            | text, audio, landscape: payload skipped |                                   |
// | level_services.h (game/level)              | calls the neighbours' ops they offer    | direct calls once every op exists |
// | LandscapeSystem, LandscapeGrid (landscape) | empty landscape, bins nothing           | landscape and its object grid     |
// | Behaviour classes (game/objects)           | every type id makes a plain Object      | each class's own Part             |
// | MusicManager (game/levelobjects)           | plays nothing                           | the music manager                 |
// | CameraSystem (game/render)                 | defaults, draw distance, clips, target  | the camera system                 |
// | RenderSystem, DecalSystem (game/render)    | count renders / keep switches; default  | render passes, decals, shadows    |
// |                                            | font by name "fonts\\main"; skin parts  | and the level's fonts; render     |
// |                                            | get no render modes (so no texture      | modes                             |
// |                                            | slots to swap, no shader to check)      |                                   |
// | Screen pass (game/render/screen_pass)      | saves the transforms, draws screen      | the render subsystem's screen     |
// |                                            | quads through one primitive buffer      | pass                              |
// | RenderEnvironmentMaps/Release... (render)  | do nothing                              | environment cube maps             |
// | FxSystem, StreamerSystem (game/render)     | run nothing; StreamerDef defaults       | effects and streamers             |
// | PostFxSystem, PostFxBuffers (game/render)  | keep requests/timing; no targets        | post effects                      |
// | ControlSystem (game/player)                | default bindings, suppression; no keys  | the control system                |
// | TargetingSystem (game/player)              | selects nothing                         | the targeting system              |
// | PathingGrid (game/ai)                      | cell queries on an unbuilt grid         | the pathing grid and search       |
// | UIManager (game/ui)                        | pause-input step; no widgets            | the UI manager and HUD            |
// | PubScreen (game/ui)                        | holds nothing                           | the pub shop                      |
// | MenuSystem (game/ui)                       | stack of page names, opens at once; the | the menu system and pages         |
// |                                            | error banner is the fatal message drawn |                                   |
// |                                            | with the current font                   |                                   |
// | MessageLines (game/ui)                     | keeps 8 lines, draws none               | message lines                     |
// | TextDatabase (game/ui)                     | no texts: look-ups miss                 | the text database                 |
// | SaveArchive (game/save)                    | LoadGame answers false                  | the save archive                  |
