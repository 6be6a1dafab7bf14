// Stand-ins still in the program, and what replaces each.
//
// Some services are called before their own implementation exists. Each
// stand-in below has the final interface and the least behaviour its callers
// need; none of them fakes a result that a caller or test depends on.
//
// | stand-in                                   | what it does now                        | replaced by                       |
// |--------------------------------------------|-----------------------------------------|-----------------------------------|
// | Behaviour classes (game/objects)           | type ids marked standIn in the factory  | each class's own Part             |
// |                                            | table make a plain Object (interface    |                                   |
// |                                            | kinds: the plain model or text widget)  |                                   |
// | PubScreen (game/ui)                        | Open heals from the pool, refills and   | the pub shop                      |
// |                                            | lays the kinds out; Close puts the      |                                   |
// |                                            | player at the exit; no slot widgets,    |                                   |
// |                                            | presentations, swaps or landlord lines  |                                   |
// | ShopPage (game/ui/menu_pages.cpp)          | opens and closes the pub screen only    | the pub shop                      |
