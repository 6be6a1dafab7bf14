// The Preflight program: checks this machine against the game's requirements.
#include "platform/mfc/mfc_app.h"
#include "preflight/preflight_app.h"
#include "preflight/preflight_debug.h"

namespace {
PreflightApp g_theApp;
}

int main(int argc, char** argv) {
    PreflightDebug_Init();
    return Mfc_WinMain(argc, argv);
}
