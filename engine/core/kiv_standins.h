// Stand-ins still in the program, and what replaces each.
//
// Some services are called before their own implementation exists. Each
// stand-in below has the final interface and the least behaviour its callers
// need; none of them fakes a result that a caller or test depends on.
//
// | stand-in                                   | what it does now                        | replaced by                       |
// |--------------------------------------------|-----------------------------------------|-----------------------------------|
// | Object skeleton helpers (game/objects/     | posing a ragdoll afresh uses the        | private pose channels, skin       |
// |   object_skeleton.cpp)                     | current pose and bone offsets stay the  | collision parts with their        |
// |                                            | identity; the big-part cheat scales no  | reference matrices, cheats        |
// |                                            | bones                                   |                                   |
// | GenericAIObject::HandleDeath/SetFiringRange| do nothing                              | the AI classes                    |
// |   CaptainObject::SetupRocketLauncher (ai)  |                                         |                                   |
// | Game::ApplyCheats/ApplyFlipScreenCheat     | do nothing                              | cheats                            |
// | Game::Unlock, Game::IsUnlocked (game/world)| records nothing; nothing is unlocked    | the progress of unlocked extras   |
// | Level chunk readers (game/level)           | UI, text: payload skipped               | each owner's chunk reader         |
// | level_services.h (game/level)              | calls the neighbours' ops they offer    | direct calls once every op exists |
// | Skin collision models (game/physics)       | no model source is installed: material  | skin binding (collision parts of  |
// |   SetCollisionModelSource                  | look-ups find no skin, no part shapes   | each template's collision model)  |
// |                                            | are built at template load              |                                   |
// | Behaviour classes (game/objects)           | type ids marked standIn in the factory  | each class's own Part             |
// |                                            | table make a plain Object (projectile   |                                   |
// |                                            | kinds the base Projectile)              |                                   |
// | Screen pass (game/render/screen_pass)      | saves the transforms and screen flip,   | the render subsystem's screen     |
// |                                            | answers the back buffer as a texture,   | pass                              |
// |                                            | draws quads into targets through one    |                                   |
// |                                            | primitive buffer                        |                                   |
// | Effect opcodes (game/effects/fx_data.cpp)  | all but 4-7, 15, 18, 19, 21, 47, 55 and | the effect opcodes                |
// |                                            | 260 consume their operands and do       |                                   |
// |                                            | nothing                                 |                                   |
// | TargetingSystem (game/player)              | selects nothing: its records stay empty | the targeting system              |
// |                                            | and the crosshair point where it was    |                                   |
// | RaiseAIInterest (game/ai)                  | raises no interest                      | AI interest points                |
// | GenericAIObject companion operations       | damage reactions, hiding-spot search,   | the AI Parts of damage, hiding,   |
// |   (game/ai/ai_operations.cpp),             | IC animations, shots, jet packs, topsy  | IC animations, reactions, firing  |
// |   FakeGruntObject (game/ai)                | turvy and the marker, turret, airborne, | and the companion states; the AI  |
// |                                            | squad and death states do nothing (find | classes with their animation      |
// |                                            | no cover, fire no shot, hold still); no | tables                            |
// |                                            | animation names; building troops walk   |                                   |
// |                                            | out and stand (no leaps or launches)    |                                   |
// | PeasantObject (game/ai)                    | nothing carried: FindLastCarried null   | peasants                          |
// | PeasantGenAI (game/ai)                     | keeps its chair and takes it out of     | the AI classes                    |
// |                                            | play with itself; no behaviour, fading  |                                   |
// |                                            | or flung death                          |                                   |
// | TurretObject, PlayerTurret,                | turrets do nothing: never free, Use     | turrets (not yet made by the      |
// |   BaseDefendTurret (game/player)           | refuses                                 | factory)                          |
// | PlayerTickerBomb (game/player)             | never enabled or armed                  | the player's timed bomb           |
// | TeamateObject (game/ai)                    | available while alive; joining,         | the teammates                     |
// |                                            | commands and defending change nothing   |                                   |
// | UIManager (game/ui)                        | pause-input step; no widgets            | the UI manager and HUD            |
// | UITextWidget (game/ui)                     | keeps a time; never found by the HUD    | the HUD text widgets              |
// | PubScreen (game/ui)                        | holds nothing                           | the pub shop                      |
// | MenuSystem (game/ui)                       | stack of page names, opens at once; the | the menu system and pages         |
// |                                            | error banner is the fatal message drawn |                                   |
// |                                            | with the current font                   |                                   |
// | MessageLines (game/ui)                     | keeps 8 lines, draws none               | message lines                     |
// | TextDatabase (game/ui)                     | no texts: look-ups miss                 | the text database                 |
// | SaveArchive (game/save)                    | LoadGame answers false                  | the save archive                  |
