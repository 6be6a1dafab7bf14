/*
 * Finds the display adapters and decides whether they are acceptable, from the facts file when it
 * gives a status and otherwise by asking the OpenGL driver. The probe loads EGL, opens a display,
 * makes a short-lived context and reads the renderer string from it. Context and thread state are
 * released after each probe, while the library and display are shared by later calls.
 */
#include "platform/win/win_display.h"

#include <EGL/egl.h>
#include <EGL/eglext.h>
#include <dlfcn.h>

#include <cstdio>
#include <cstring>
#include <type_traits>

#include "platform/win/win_machine.h"
#include "platform/win/win_profile.h"

namespace {

constexpr unsigned kGlRenderer = 0x1F01;

// Load must return true before any of these pointers is called: the lookups stop at the first
// missing symbol and leave the later ones null.
struct Egl {
    void* m_library = nullptr;
    PFNEGLGETPROCADDRESSPROC GetProcAddress = nullptr;
    PFNEGLGETDISPLAYPROC GetDisplay = nullptr;
    PFNEGLINITIALIZEPROC Initialize = nullptr;
    PFNEGLBINDAPIPROC BindAPI = nullptr;
    PFNEGLCHOOSECONFIGPROC ChooseConfig = nullptr;
    PFNEGLCREATECONTEXTPROC CreateContext = nullptr;
    PFNEGLDESTROYCONTEXTPROC DestroyContext = nullptr;
    PFNEGLMAKECURRENTPROC MakeCurrent = nullptr;
    PFNEGLQUERYSTRINGPROC QueryString = nullptr;
    PFNEGLRELEASETHREADPROC ReleaseThread = nullptr;

    // The library stays loaded for the rest of the run: drivers do not take unloading well.
    bool Load() {
        // The static makes dlopen run once; a null result is kept too, so a missing library is not
        // looked for again.
        static void* const library = dlopen("libEGL.so.1", RTLD_NOW | RTLD_LOCAL);
        m_library = library;
        if (m_library == nullptr) return false;
        auto get = [this](auto& fn, const char* name) {
            fn = reinterpret_cast<std::remove_reference_t<decltype(fn)>>(dlsym(m_library, name));
            return fn != nullptr;
        };
        return get(GetProcAddress, "eglGetProcAddress") && get(GetDisplay, "eglGetDisplay") &&
               get(Initialize, "eglInitialize") && get(BindAPI, "eglBindAPI") &&
               get(ChooseConfig, "eglChooseConfig") && get(CreateContext, "eglCreateContext") &&
               get(DestroyContext, "eglDestroyContext") && get(MakeCurrent, "eglMakeCurrent") &&
               get(QueryString, "eglQueryString") && get(ReleaseThread, "eglReleaseThread");
    }
};

// Matches whole words in a space-separated list. Searching for EGL_KHR_image in
// "EGL_KHR_image_base EGL_KHR_image" rejects the first hit, because '_' follows it, and accepts
// the second.
bool HasWord(const char* list, const char* word) {
    if (list == nullptr) return false;
    size_t n = std::strlen(word);
    for (const char* p = std::strstr(list, word); p != nullptr; p = std::strstr(p + 1, word))
        if ((p == list || p[-1] == ' ') && (p[n] == ' ' || p[n] == '\0')) return true;
    return false;
}

// Searches for a substring because a renderer string can carry more than the name, as in "llvmpipe
// (LLVM, 256 bits)". The match is case-sensitive.
bool IsSoftware(const std::string& renderer) {
    for (const char* name : {"llvmpipe", "softpipe", "swrast", "Software Rasterizer"})
        if (renderer.find(name) != std::string::npos) return true;
    return false;
}

// The display the renderer is read on, initialised once and kept for the
// rest of the run: terminating it would unload the OpenGL driver, and drivers
// do not take unloading well (what they keep for the process would be left
// pointing into code that is gone). EGL_NO_DISPLAY when there is none.
EGLDisplay ProbeDisplay(const Egl& egl) {
    // The lambda runs only on the first call, so its reference to the caller's local Egl is not
    // used afterwards. A failed result is kept as well.
    static const EGLDisplay display = [&egl] {
        EGLDisplay d = EGL_NO_DISPLAY;
        // Without a window system the surfaceless platform still reaches the GPU.
        const char* clientExtensions = egl.QueryString(EGL_NO_DISPLAY, EGL_EXTENSIONS);
        auto getPlatformDisplay =
            reinterpret_cast<PFNEGLGETPLATFORMDISPLAYEXTPROC>(egl.GetProcAddress("eglGetPlatformDisplayEXT"));
        // eglGetProcAddress may return a pointer even for an unsupported function, so the
        // extension list has to confirm it. A null list counts as unsupported and leads to the
        // default display.
        if (getPlatformDisplay != nullptr && HasWord(clientExtensions, "EGL_MESA_platform_surfaceless"))
            d = getPlatformDisplay(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
        if (d == EGL_NO_DISPLAY) d = egl.GetDisplay(EGL_DEFAULT_DISPLAY);
        EGLint major = 0, minor = 0;
        if (d != EGL_NO_DISPLAY && !egl.Initialize(d, &major, &minor)) d = EGL_NO_DISPLAY;
        return d;
    }();
    return display;
}

// Makes an OpenGL 3.3 core context without a surface and reads its renderer.
bool ProbeOpenGl(std::string* renderer) {
    Egl egl;
    if (!egl.Load()) return false;
    EGLDisplay display = ProbeDisplay(egl);
    if (display == EGL_NO_DISPLAY) return false;
    bool ok = false;
    // A surface type of 0 accepts every config. Left out, it would default to EGL_WINDOW_BIT,
    // which a surfaceless display may not offer.
    const EGLint configAttributes[] = {EGL_SURFACE_TYPE, 0, EGL_RENDERABLE_TYPE, EGL_OPENGL_BIT, EGL_NONE};
    const EGLint contextAttributes[] = {EGL_CONTEXT_MAJOR_VERSION, 3, EGL_CONTEXT_MINOR_VERSION, 3,
                                        EGL_CONTEXT_OPENGL_PROFILE_MASK, EGL_CONTEXT_OPENGL_CORE_PROFILE_BIT,
                                        EGL_NONE};
    EGLConfig config = nullptr;
    EGLint count = 0;
    // The API must be bound before the context is created, since EGL otherwise defaults to OpenGL
    // ES. eglChooseConfig can succeed with no match, hence the test of count.
    if (egl.BindAPI(EGL_OPENGL_API) && egl.ChooseConfig(display, configAttributes, &config, 1, &count) &&
        count > 0) {
        EGLContext context = egl.CreateContext(display, config, EGL_NO_CONTEXT, contextAttributes);
        if (context != EGL_NO_CONTEXT) {
            if (egl.MakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, context)) {
                using GetString = const unsigned char* (*)(unsigned);
                auto getString = reinterpret_cast<GetString>(egl.GetProcAddress("glGetString"));
                const unsigned char* text = getString != nullptr ? getString(kGlRenderer) : nullptr;
                // The string belongs to the driver, so it is copied while the context still
                // exists.
                if (text != nullptr) {
                    *renderer = reinterpret_cast<const char*>(text);
                    ok = true;
                }
                // Unbinding comes first because EGL puts off destroying a context that is still
                // current.
                egl.MakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
            }
            egl.DestroyContext(display, context);
        }
    }
    egl.ReleaseThread();
    return ok;
}

// The [Display] facts; false when the facts file states none.
bool FactAdapters(std::vector<Win_DisplayAdapter>* adapters, bool* acceptable) {
    std::string file = Win_MachineFactsFile();
    if (file.empty()) return false;
    // The default of -1 tells a missing status from a stated 0, which means adapters are listed
    // but not acceptable.
    int status = Win_GetPrivateProfileInt("Display", "Status", -1, file.c_str());
    if (status < 0) return false;
    *acceptable = status != 0;
    // Numbering starts at 1 and ends at the first missing or empty key, so Adapter3 is not read
    // without Adapter2.
    for (int i = 1;; ++i) {
        char key[32], text[1024];
        std::snprintf(key, sizeof(key), "Adapter%d", i);
        if (Win_GetPrivateProfileString("Display", key, "", text, sizeof(text), file.c_str()) == 0) break;
        std::string line = text;
        // The last comma is the separator, so a description may contain commas: "Maker, Model X,1"
        // gives "Maker, Model X" with hardware transform and lighting. With no comma the whole
        // line is the description and the flag is false.
        size_t comma = line.rfind(',');
        Win_DisplayAdapter adapter;
        adapter.m_description = line.substr(0, comma);
        adapter.m_hardwareTnL = comma != std::string::npos && line.substr(comma + 1) == "1";
        adapters->push_back(adapter);
    }
    return true;
}

}  // namespace

bool Win_GetDisplayAdapters(std::vector<Win_DisplayAdapter>* adapters) {
    if (adapters == nullptr) return false;
    adapters->clear();
    bool acceptable = false;
    if (FactAdapters(adapters, &acceptable)) return acceptable;
    std::string renderer;
    if (!ProbeOpenGl(&renderer)) return false;
    // A software renderer is still acceptable here; only its transform and lighting flag turns
    // false.
    adapters->push_back({renderer, !IsSoftware(renderer)});
    return true;
}
