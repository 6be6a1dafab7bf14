// Stand-ins still in the program, and what replaces each.
//
// Some services are called before their own implementation exists. Each
// stand-in below has the final interface and the least behaviour its callers
// need; none of them fakes a result that a caller or test depends on.
//
// | stand-in                                   | what it does now                        | replaced by                       |
// |--------------------------------------------|-----------------------------------------|-----------------------------------|
// | GFX_Device buffers and passes              | FlushPrimBuffers has no buffers to      | vertex formats, buffers, render   |
// | (engine/gfx/d3d)                           | flush; no pass store, shaders or text   | passes, shaders and fonts         |
// | GFX_PrimBuffer (engine/gfx/d3d)            | keeps format, size and material         | vertex formats and buffers        |
// | KIV_DivxMovie::Draw (engine/kiv_movie)     | draws nothing; the picture is uploaded  | screen passes and primitive       |
// |                                            | into its texture                        | buffers                           |
// | Object skeletons (game/objects/            | no skeleton source is installed: no     | skin binding, animation           |
// |   object_skeleton.cpp)                     | bone or reference point is found (locks | evaluation and object animation   |
// |                                            | sit on the parent's root), no ragdoll   | channels                          |
// |                                            | node table; posing uses the current     |                                   |
// |                                            | pose, bone offsets stay the identity;   |                                   |
// |                                            | no pose to draw, channel variant =      |                                   |
// |                                            | model variant, models have no parts     |                                   |
// | Object::Init reference animation (objects) | "anim_rand" read, nothing played        | object animation channels         |
// | IsTurretMission (game/objects)             | player exists and turretMode != 0       | the mission-state query           |
// | Game::ApplyCheats/ApplyFlipScreenCheat     | do nothing                              | cheats                            |
// | game_services.h (game/world)               | calls the shader loader when it exists  | a direct call once it exists      |
// | Level chunk readers (game/level)           | UI, effects, font, textures, text,      | each owner's chunk reader         |
// |                                            | landscape: payload skipped              |                                   |
// | level_services.h (game/level)              | calls the neighbours' ops they offer    | direct calls once every op exists |
// | Loading/fatal screen drawing (level)       | untextured quads filled as rectangles;  | the screen pass, screen quads and |
// |                                            | no textured quads, no "Loading..." text | the device's text drawing         |
// | LandscapeSystem, LandscapeGrid (landscape) | empty landscape (a body only when one   | landscape and its object grid     |
// |                                            | is handed over), bins nothing           |                                   |
// | Skin and animation images (game/level)     | held and relocated, not bound; model    | skin and animation files, binding |
// |                                            | table empty, template bounds zero       |                                   |
// | Skin collision models (game/physics)       | no model source is installed: material  | skin binding (collision parts of  |
// |   SetCollisionModelSource                  | look-ups find no skin, no part shapes   | each template's collision model)  |
// |                                            | are built at template load              |                                   |
// | Behaviour classes (game/objects)           | every type id makes a plain Object      | each class's own Part             |
// | MusicManager (game/levelobjects)           | plays nothing                           | the music manager                 |
// | CameraSystem (game/render)                 | defaults, draw distance, clips, target  | the camera system                 |
// | RenderSystem, DecalSystem (game/render)    | count renders and queued parts, keep    | render passes, decals, shadows    |
// |                                            | switches and planes; no shadow textures |                                   |
// | RenderEnvironmentMaps/Release... (render)  | do nothing                              | environment cube maps             |
// | FxSystem, StreamerSystem (game/render)     | run nothing; StreamerDef defaults;      | effects and streamers             |
// |                                            | FxCreate finds no effect                |                                   |
// | PostFxSystem, PostFxBuffers (game/render)  | keep requests/timing; no targets        | post effects                      |
// | ControlSystem (game/player)                | default bindings, suppression; no keys  | the control system                |
// | TargetingSystem (game/player)              | selects nothing                         | the targeting system              |
// | PathingGrid (game/ai)                      | cell queries on an unbuilt grid;        | the pathing grid and search       |
// |                                            | UpdatePath re-plans nothing             |                                   |
// | GenericAIObject (game/ai)                  | keeps its contact memory, no-collide    | the AI classes (not yet made by   |
// |                                            | object, priority tags; interactions     | the factory)                      |
// |                                            | start nothing                           |                                   |
// | UIManager (game/ui)                        | pause-input step; no widgets            | the UI manager and HUD            |
// | PubScreen (game/ui)                        | holds nothing                           | the pub shop                      |
// | MenuSystem (game/ui)                       | stack of page names, opens at once      | the menu system and pages         |
// | MessageLines (game/ui)                     | keeps 8 lines, draws none               | message lines                     |
// | TextDatabase (game/ui)                     | no texts: look-ups miss                 | the text database                 |
// | SaveArchive (game/save)                    | LoadGame answers false                  | the save archive                  |
