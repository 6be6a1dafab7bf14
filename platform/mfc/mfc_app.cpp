/*
 * Starts a GTK dialog program and carries posted calls to the main loop. The application object
 * registers itself on construction, so it must exist before Mfc_WinMain looks it up to run
 * InitInstance and ExitInstance. Posted calls wait in a locked queue, which an idle callback
 * empties in posting order.
 */
#include "platform/mfc/mfc_app.h"

#include <gtk/gtk.h>

#include <atomic>
#include <cstdio>
#include <deque>
#include <mutex>

namespace {
Mfc_App* g_app = nullptr;
bool g_hasDisplay = false;

std::mutex g_postedLock;
std::deque<std::function<void()>> g_posted;
std::atomic<bool> g_drainScheduled{false};

gboolean DrainPosted(gpointer) {
    // Cleared before draining, so a call posted just after the queue is found empty schedules
    // another drain instead of being stranded.
    g_drainScheduled.store(false);
    Mfc_RunPostedCalls();
    return G_SOURCE_REMOVE;
}
}  // namespace

Mfc_App::Mfc_App(const char* appName) : m_appName(appName != nullptr ? appName : "") {
    g_app = this;
}

Mfc_App::~Mfc_App() {
    if (g_app == this) g_app = nullptr;
}

Mfc_App* Mfc_GetApp() {
    return g_app;
}

bool Mfc_InitDisplay(int* argc, char*** argv) {
    if (!g_hasDisplay) g_hasDisplay = gtk_init_check(argc, argv) != FALSE;
    return g_hasDisplay;
}

bool Mfc_HasDisplay() {
    return g_hasDisplay;
}

int Mfc_WinMain(int argc, char** argv) {
    if (!Mfc_InitDisplay(&argc, &argv)) {
        std::fprintf(stderr, "%s: cannot open the display\n", argc > 0 ? argv[0] : "program");
        return 1;
    }
    Mfc_App* app = Mfc_GetApp();
    if (app == nullptr) return 1;
    app->InitInstance();
    // A dialog program has run its dialog inside InitInstance; nothing is left to pump.
    return app->ExitInstance();
}

void Mfc_PostToUiThread(std::function<void()> call) {
    {
        std::lock_guard<std::mutex> guard(g_postedLock);
        g_posted.push_back(std::move(call));
    }
    // Only the post that flips the flag adds an idle source; without a display, calls stay queued
    // until Mfc_RunPostedCalls.
    if (g_hasDisplay && !g_drainScheduled.exchange(true))
        g_idle_add_full(G_PRIORITY_DEFAULT, &DrainPosted, nullptr, nullptr);
}

void Mfc_RunPostedCalls() {
    for (;;) {
        std::function<void()> call;
        {
            std::lock_guard<std::mutex> guard(g_postedLock);
            if (g_posted.empty()) return;
            call = std::move(g_posted.front());
            g_posted.pop_front();
        }
        // Runs unlocked, so a call may post another without deadlock.
        call();
    }
}
