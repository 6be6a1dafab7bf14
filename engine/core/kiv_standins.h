// Stand-ins still in the program, and what replaces each.
//
// Some services are called before their own implementation exists. Each
// stand-in below has the final interface and the least behaviour its callers
// need; none of them fakes a result that a caller or test depends on.
//
// | stand-in                                   | what it does now                        | replaced by                       |
// |--------------------------------------------|-----------------------------------------|-----------------------------------|
// | GFX_Device (engine/gfx/d3d)                | GL context, clear, scenes, present,     | the full graphics device          |
// |                                            | lost/reset test hook, display queries   |                                   |
// | GFX_PrimBuffer (engine/gfx/d3d)            | keeps format, size and material         | vertex formats and buffers        |
// | KIV_PCInput (engine/kiv_input)             | use-counted, reads no device            | the input devices                 |
// | KIV_PCAudio (engine/kiv_audio)             | use-counted, plays nothing              | the audio system and back end     |
// | KIV_MovieManager (engine/kiv_movie)        | use-counted, keeps device and audio     | movie playback                    |
// | KIV_DeleteDeferredStreams (engine/streams) | yields; the list is always empty        | the threaded file streams         |
// | MAP base hooks (engine/maplib)             | stores the hook pair                    | the relocatable asset images      |
// | StandInGame (game/main.cpp)                | clears the screen every frame           | the Game application object       |
