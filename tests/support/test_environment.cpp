// Compiled into every test program: the tests run headless and silent, as on
// a machine with neither a display nor a sound device, unless the environment
// names other drivers. A test program started by hand then behaves as under
// CTest, and a test that needs a sound device gets OpenAL Soft's null device
// rather than a failure to open one.
//
// The software OpenGL driver draws on the calling thread (LP_NUM_THREADS=0)
// rather than on a thread per processor: the tests run several programs at
// once on every processor, where the driver's own threads only add the
// work of handing each picture to them and back (about a quarter of a run's
// processor time). The game runs the tests start inherit it.
#include <cstdlib>

namespace {

const bool g_testEnvironmentSet = [] {
    setenv("SDL_VIDEODRIVER", "offscreen", 0);
    setenv("ALSOFT_DRIVERS", "null", 0);
    setenv("LP_NUM_THREADS", "0", 0);
    return true;
}();

}  // namespace
