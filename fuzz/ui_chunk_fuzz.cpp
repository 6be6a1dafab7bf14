// The user-interface chunk on arbitrary payloads (without a running game). A
// chunk that is accepted must give names within their lists and subtitle
// tracks whose cues are found inside them, with every cue's speaker a row of
// the speaker table; a refused one leaves no data behind.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include "engine/core/kiv_debug.h"
#include "game/ui/subtitles.h"
#include "game/ui/ui_manager.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    KIV_DebugQuietPush();  // refusals by the thousand
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > (size_t(1) << 20)) return 0;
    UIManager ui;
    if (!ui.LoadLevelDataFromMemory(data, uint32_t(size))) {
        if (ui.HasLevelData()) std::abort();
        return 0;
    }
    ui.SetupLevel();  // names and subtitles: there are no objects to make
    for (int32_t i = -1; i <= ui.GetPageCount(); ++i) {
        const char* name = ui.GetPageName(i);
        if ((name != nullptr) != (i >= 0 && i < ui.GetPageCount())) std::abort();
        if (name != nullptr && (std::strlen(name) > 32 || ui.GetPageIndex(name) > i)) std::abort();
    }
    for (int32_t i = 0; i < ui.GetReferenceCount(); ++i)
        if (ui.GetReferenceName(i) == nullptr || std::strlen(ui.GetReferenceName(i)) > 32) std::abort();
    if (size >= 40 + 32 * 4) {
        char name[33] = {};
        std::memcpy(name, data + 36, 32);
        const SubtitleTrack* track = FindSubtitleTrack(name);
        for (float time : {-1.0f, 0.0f, 0.5f, 2.0f, 1e6f}) {
            const SubtitleCue* cue = FindSubtitleCue(track, time);
            if (cue == nullptr) continue;
            if (cue < track->cues || cue >= track->cues + track->cueCount) std::abort();
            if (cue->speaker < g_subtitleSpeakers || cue->speaker >= g_subtitleSpeakers + SUBTITLE_SPEAKER_COUNT)
                std::abort();
            if (std::strlen(cue->key) > 32) std::abort();
        }
    }
    ui.Reset();
    ClearSubtitleTracks();
    return 0;
}
