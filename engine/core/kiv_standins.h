// Stand-ins still in the program, and what replaces each.
//
// Some services are called before their own implementation exists. Each
// stand-in below has the final interface and the least behaviour its callers
// need; none of them fakes a result that a caller or test depends on.
//
// | stand-in                                   | what it does now                        | replaced by                       |
// |--------------------------------------------|-----------------------------------------|-----------------------------------|
// | ApplyCheatBoneScales (game/objects/        | the big-part cheat scales no bones      | cheats                            |
// |   object_skeleton.cpp)                     |                                         |                                   |
// | Game::ApplyCheats/ApplyFlipScreenCheat     | do nothing                              | cheats                            |
// | Behaviour classes (game/objects)           | type ids marked standIn in the factory  | each class's own Part             |
// |                                            | table make a plain Object (interface    |                                   |
// |                                            | kinds: the plain model or text widget;  |                                   |
// |                                            | critters with the body filter of their  |                                   |
// |                                            | class)                                  |                                   |
// | RaiseAIInterest (game/ai)                  | raises no interest                      | AI interest points                |
// | GenericAIObject companion operations       | the turret kinds (TurretKind 0,         | the companion states              |
// |   (game/ai/ai_operations.cpp: TurretKind,  | CanTurretEngage true) and alarms        |                                   |
// |   CanTurretEngage, OnAlarmRaised)          | (nothing) are not told; the marker,     |                                   |
// |                                            | turret, airborne, squad and IC states   |                                   |
// |                                            | have no steps (the AI holds still)      |                                   |
// | PeasantObject (game/ai)                    | nothing carried: FindLastCarried null   | peasants                          |
// | Twiglet (game/ai/twiglet.h)                | takes its role; StartRun with a delay   | twiglet swarms                    |
// |                                            | makes it stand (state 63, the delay in  |                                   |
// |                                            | its timer); it never runs, throws or    |                                   |
// |                                            | fights, and stays where it lands        |                                   |
// | PubScreen (game/ui)                        | Open/Close only set the Game's pub-     | the pub shop                      |
// |                                            | screen mark; no slots, items or shop    |                                   |
// | StatsPage (game/ui/menu_pages.cpp)         | no counting or poster: MenuSelect       | the stats page                    |
// |                                            | leaves the page                         |                                   |
// | ShopPage (game/ui/menu_pages.cpp)          | opens and closes the pub screen only    | the pub shop                      |
// | Menu commands of other pages (game/ui/     | the cheat codes are disabled and hidden | cheats                            |
// |   menu_commands.cpp)                       |                                         |                                   |
// | SaveArchive roots (game/save/save_game.cpp)| the render system saves no dynamic      | a texture bank that marks         |
// |                                            | textures (the bank marks none); the     | textures dynamic; the scent trail,|
// |                                            | camera system saves no alarm-generator  | the alarm-generator and twiglet   |
// |                                            | or twiglet controller record; AI save   | controllers, the platoon's        |
// |                                            | no scent trail, fake grunts no platoon  | particles and the player's speed- |
// |                                            | particles; the player registers no      | info records                      |
// |                                            | speed-info hooks                        |                                   |
