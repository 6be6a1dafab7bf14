// Compiled into every test program: the tests run headless and silent, as on
// a machine with neither a display nor a sound device, unless the environment
// names other drivers. A test program started by hand then behaves as under
// CTest, and a test that needs a sound device gets OpenAL Soft's null device
// rather than a failure to open one.
#include <cstdlib>

namespace {

const bool g_testEnvironmentSet = [] {
    setenv("SDL_VIDEODRIVER", "offscreen", 0);
    setenv("ALSOFT_DRIVERS", "null", 0);
    return true;
}();

}  // namespace
