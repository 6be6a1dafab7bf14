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
// | CaptainObject::SetupRocketLauncher (ai)    | no rockets                              | the AI classes                    |
// | Game::ApplyCheats/ApplyFlipScreenCheat     | do nothing                              | cheats                            |
// | level_services.h (game/level)              | calls the neighbours' ops they offer    | direct calls once every op exists |
// | Behaviour classes (game/objects)           | type ids marked standIn in the factory  | each class's own Part             |
// |                                            | table make a plain Object (interface    |                                   |
// |                                            | kinds: the plain model or text widget;  |                                   |
// |                                            | troops and critters with the body       |                                   |
// |                                            | filter of their class)                  |                                   |
// | RaiseAIInterest (game/ai)                  | raises no interest                      | AI interest points                |
// | GenericAIObject companion operations       | hiding-spot search, IC animations       | the AI Parts of hiding, IC        |
// |   (game/ai/ai_operations.cpp: FindHiding-  | (ResumeICPlayback, DropLadderObject),   | animations, reactions, turrets    |
// |   Spot, StartICSequence, PlayICAnim,       | turrets (LeaveTurret lets the seat go,  | and the companion states          |
// |   TriggerActivate, OnGuyFawkes,            | CanTurretEngage true, TurretKind 0),    |                                   |
// |   LeaveTurret, LeaveSquad, jet packs,      | guy fawkes, jet packs, topsy turvy,     |                                   |
// |   StartTopsyTurvy), FakeGruntObject (ai)   | squads and the marker, turret, airborne |                                   |
// |                                            | and squad states do nothing (find no    |                                   |
// |                                            | cover, hold still); building troops     |                                   |
// |                                            | walk out and stand                      |                                   |
// | PeasantObject (game/ai)                    | nothing carried: FindLastCarried null   | peasants                          |
// | Twiglet (game/ai/twiglet.h)                | takes its role; StartRun with a delay   | twiglet swarms                    |
// |                                            | makes it stand (state 63, the delay in  |                                   |
// |                                            | its timer); it never runs, throws or    |                                   |
// |                                            | fights, and stays where it lands        |                                   |
// | PeasantGenAI (game/ai)                     | keeps its chair and takes it out of     | the AI classes                    |
// |                                            | play with itself; no behaviour, fading  |                                   |
// |                                            | or flung death                          |                                   |
// | GenericAIObject::JumpOnTurret/AttackTurret | the troop made for the base-defence     | AI ladders, turrets and jet packs |
// |   (game/ai/ai_operations.cpp)              | turret's overrun and failure mode does  |                                   |
// |                                            | not leap onto it or storm it            |                                   |
// | TeamateObject (game/ai)                    | available while alive; joining,         | the teammates                     |
// |                                            | commands and defending change nothing   |                                   |
// | PubScreen (game/ui)                        | Open/Close only set the Game's pub-     | the pub shop                      |
// |                                            | screen mark; no slots, items or shop    |                                   |
// | MenuSystem (game/ui)                       | stack of page names, opens at once; the | the menu system and pages         |
// |                                            | error banner is the fatal message drawn |                                   |
// |                                            | with the current font; no page draws    |                                   |
// |                                            | (CreditsPage waits for its page)        |                                   |
// | SaveArchive roots (game/save/save_game.cpp)| saves ObjectSystem, CameraSystem and    | the save tables and hooks of the  |
// |                                            | PostFxSystem with the objects; effects, | effect, streamer, decal and       |
// |                                            | streamers, decals and dynamic textures  | render systems, the Game table,   |
// |                                            | are not saved (a load starts them       | scent trails; the save and load   |
// |                                            | empty); no save or load pages           | menus                             |
