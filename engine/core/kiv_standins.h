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
