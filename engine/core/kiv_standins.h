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
// | GenericAIObject::HandleDeath/SetFiringRange| death: health 0 and the kill trigger    | the AI classes                    |
// |   CaptainObject::SetupRocketLauncher (ai)  | forgotten, no statistics or death       |                                   |
// |                                            | trigger; no firing range, no rockets    |                                   |
// | Game::ApplyCheats/ApplyFlipScreenCheat     | do nothing                              | cheats                            |
// | Behaviour classes (game/objects)           | type ids marked standIn in the factory  | each class's own Part             |
// |                                            | table make a plain Object (interface    |                                   |
// |                                            | kinds: the plain model or text widget;  |                                   |
// |                                            | troops and critters with the body       |                                   |
// |                                            | filter of their class)                  |                                   |
// | RaiseAIInterest (game/ai)                  | raises no interest                      | AI interest points                |
// | GenericAIObject companion operations       | damage reactions, hiding-spot search,   | the AI Parts of damage, hiding,   |
// |   (game/ai/ai_operations.cpp),             | IC animations, shots, jet packs, topsy  | IC animations, reactions, firing  |
// |   FakeGruntObject (game/ai)                | turvy and the marker, turret, airborne, | and the companion states; the AI  |
// |                                            | squad states do nothing, death only by  | classes with their animation      |
// |                                            | the kill trigger or a hard hit into the |                                   |
// |                                            | ragdoll, else the Object's (find        |                                   |
// |                                            | no cover, fire no shot, hold still); no | tables                            |
// |                                            | animation names; building troops walk   |                                   |
// |                                            | out and stand (no leaps or launches)    |                                   |
// | PeasantObject (game/ai)                    | nothing carried: FindLastCarried null   | peasants                          |
// | Twiglet::StartRun (the monk's cluster,     | not called: the cluster's twiglets are  | twiglet swarms                    |
// |   game/player/projectile_kinds.cpp)        | plain objects that stay where they land;|                                   |
// |                                            | no enemy total is counted for them      |                                   |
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
// | Save-slot and saving pages (game/ui/      | the slot pages move on to the page they | the save and load menus           |
// |   menu_pages.cpp)                          | were given (loading goes back); the     |                                   |
// |                                            | saving pages go back at once, unsaved   |                                   |
// | StatsPage (game/ui/menu_pages.cpp)         | no counting or poster: MenuSelect       | the stats page                    |
// |                                            | leaves the page                         |                                   |
// | ShopPage (game/ui/menu_pages.cpp)          | opens and closes the pub screen only    | the pub shop                      |
// | Menu commands of other pages (game/ui/     | the settings, key-binding, cheat and    | the settings menus, key bindings, |
// |   menu_commands.cpp)                       | save-slot codes are disabled and hidden;| cheats and the save and load menus|
// |                                            | code 46's yes resets no controls        |                                   |
// | SaveArchive roots (game/save/save_game.cpp)| saves ObjectSystem, CameraSystem and    | the save tables and hooks of the  |
// |                                            | PostFxSystem with the objects; effects, | effect, streamer, decal and       |
// |                                            | streamers, decals and dynamic textures  | render systems, the Game table,   |
// |                                            | are not saved (a load starts them       | scent trails; the save and load   |
// |                                            | empty); no save or load pages           | menus                             |
