/*
 * Turns the stored subtitle records of a level into sorted, ready-to-draw cues and draws the cue
 * that fits a movie's time. Binding checks the records, then copies them into g_bound, which the
 * track functions share; a caller finds its track by movie path and passes it with the time to be
 * drawn. Cue times and speakers are settled at binding, but a cue's text is looked up in the text
 * database at each draw. Sound subtitles bypass the tracks and go straight to the message lines.
 */
#include "game/ui/subtitles.h"

#include <strings.h>

#include <algorithm>
#include <cstring>

#include "engine/containers/kiv_text.h"
#include "engine/core/kiv_memory.h"
#include "engine/gfx/d3d/gfx_device.h"
#include "game/ui/message_lines.h"
#include "game/ui/text_database.h"
#include "game/world/game.h"

// The row with the null name must stay last, at SUBTITLE_FALLBACK_SPEAKER: the name search stops
// before it and so never compares a null name. A new speaker goes above it, and both constants in
// the header grow with the table.
const SubtitleSpeaker g_subtitleSpeakers[SUBTITLE_SPEAKER_COUNT] = {
    {"Roman", 0xc0c040, 0, 1.1f, 0.5f, 0.15f},
    {"Rome", 0xc0c040, 0, 1.1f, 0.5f, 0.15f},
    {"Q", 0x40c0c0, 0, 1.1f, 0.5f, 0.15f},
    {"Rexus", 0xc040c0, 0, 1.1f, 0.5f, 0.15f},
    {"Jones", 0xc08040, 0, 1.1f, 0.5f, 0.15f},
    {"Jonesy", 0xc08040, 0, 1.1f, 0.5f, 0.15f},
    {"Lily", 0xc0c0c0, 0, 1.1f, 0.5f, 0.15f},
    {"Stig", 0x40c040, 0, 1.1f, 0.5f, 0.15f},
    {"King", 0xc04040, 0, 1.1f, 0.5f, 0.15f},
    {"VINDALOO", 0x806050, 0, 1.1f, 0.5f, 0.15f},
    {"TORTURER", 0x802060, 0, 1.1f, 0.5f, 0.15f},
    {"RUSSIAN_CAPTAIN", 0x802060, 0, 1.1f, 0.5f, 0.15f},
    {"CAPTAIN_1", 0x4060c0, 0, 1.1f, 0.5f, 0.15f},
    {"CAPTAIN_2", 0x4080a0, 0, 1.1f, 0.5f, 0.15f},
    {"BROTHER_ZOLTAN", 0xa08060, 0, 1.1f, 0.5f, 0.15f},
    {"THE_LADY_OF_THE_POND", 0x40c0c0, 0, 1.1f, 0.5f, 0.15f},
    {"KATO", 0x4040c0, 0, 1.1f, 0.5f, 0.15f},
    {"MOTHER", 0x804020, 0, 1.1f, 0.5f, 0.15f},
    {"HENRY", 0x404080, 0, 1.1f, 0.5f, 0.15f},
    {"SP1", 0x408040, 0, 1.1f, 0.5f, 0.15f},
    {"SP2", 0x20a020, 0, 1.1f, 0.5f, 0.15f},
    {"GROUP_OF_PEASANTS", 0x606060, 0, 1.1f, 0.5f, 0.15f},
    {"PEASANT_BOY", 0x606060, 0, 1.1f, 0.5f, 0.15f},
    {"PEASANT_KEEPER", 0x606060, 0, 1.1f, 0.5f, 0.15f},
    {"PEASANT_MAN_1", 0x606060, 0, 1.1f, 0.5f, 0.15f},
    {"PEASANT_MAN_2", 0x606060, 0, 1.1f, 0.5f, 0.15f},
    {"PEASANT_WOMAN_1", 0x606060, 0, 1.1f, 0.5f, 0.15f},
    {"PEASANT_WOMAN_2", 0x606060, 0, 1.1f, 0.5f, 0.15f},
    {"INDIAN_PEASANT", 0x806080, 0, 1.1f, 0.5f, 0.15f},
    {"MAYOR", 0x808040, 0, 1.1f, 0.5f, 0.15f},
    {"LEPER_BOY", 0x806060, 0, 1.1f, 0.5f, 0.15f},
    {"LEPER_WOMAN", 0x808060, 0, 1.1f, 0.5f, 0.15f},
    {"Info", 0xc0c0c0, SUBTITLE_SPEAKER_ALWAYS, 1.3f, 0.5f, 0.5f},
    {"InfoHigh", 0xc0c0c0, SUBTITLE_SPEAKER_ALWAYS, 1.3f, 0.5f, 0.7f},
    {"InfoLow", 0xc0c0c0, SUBTITLE_SPEAKER_ALWAYS, 1.3f, 0.5f, 0.3f},
    {nullptr, 0x8080ff, 0, 1.1f, 0.5f, 0.15f},
};

namespace {

// The bound tracks and cues (one allocation each), and what they were bound from.
struct BoundTracks {
    // Owned here, as is the cue array; each track's cue pointer points into that one array, so the
    // two are freed together.
    SubtitleTrack* tracks = nullptr;
    SubtitleCue* cues = nullptr;
    uint32_t count = 0;
    // Kept for comparing addresses when the same tracks are bound again; the stored records are
    // not read through it.
    const StoredSubtitleTrack* source = nullptr;
    uint32_t sourceCount = 0;
};
BoundTracks g_bound;

constexpr uint32_t kSubtitleTextOption = 2;  // the device's text option: shadowed

}  // namespace

// Compares row by row, ignoring case: "stig" gives the "Stig" row, while null or an unlisted name
// falls through to the last row. The result always points into the table, so callers need no null
// check.
const SubtitleSpeaker* FindSubtitleSpeaker(const char* name) {
    if (name != nullptr) {
        for (int i = 0; i < SUBTITLE_FALLBACK_SPEAKER; ++i)
            if (strcasecmp(name, g_subtitleSpeakers[i].name) == 0) return &g_subtitleSpeakers[i];
    }
    return &g_subtitleSpeakers[SUBTITLE_FALLBACK_SPEAKER];
}

// Works in two passes: the first checks every record and counts the cues, the second allocates and
// fills. A refusal therefore comes before any allocation. The cues keep pointers to the key
// strings, not copies, so those strings must outlive the binding.
bool BindSubtitleTracks(uint32_t count, const StoredSubtitleTrack* tracks, uint32_t cueCount,
                        const StoredSubtitleCue* cues, const char* const* keys, uint32_t keyCount) {
    // Compares the address and count, not the contents: records rewritten in place are picked up
    // only after ClearSubtitleTracks.
    if (g_bound.tracks != nullptr && g_bound.source == tracks && g_bound.sourceCount == count) return true;
    ClearSubtitleTracks();
    if (count == 0 || tracks == nullptr) return true;
    uint64_t total = 0;
    for (uint32_t t = 0; t < count; ++t) {
        StoredSubtitleTrack track;
        // Copied out because memcpy works at any alignment of the stored record.
        std::memcpy(&track, &tracks[t], sizeof(track));
        // The sum is taken in 64 bits: a firstCue of 0xFFFFFFFF with 2 cues would wrap to 1 in 32
        // bits and pass.
        if (uint64_t(track.firstCue) + track.cueCount > cueCount || (track.cueCount != 0 && cues == nullptr))
            return false;
        for (uint32_t c = 0; c < track.cueCount; ++c) {
            StoredSubtitleCue cue;
            std::memcpy(&cue, &cues[track.firstCue + c], sizeof(cue));
            if (cue.speaker >= keyCount || cue.text >= keyCount || keys == nullptr) return false;
        }
        // Summed over the tracks rather than taken from cueCount, since tracks may share stored
        // cues and each gets its own copies.
        total += track.cueCount;
    }
    auto& memory = KIV_Memory::Global();
    g_bound.tracks =
        static_cast<SubtitleTrack*>(memory.Alloc(KIV_MEM_UI, sizeof(SubtitleTrack) * count, 3, "subtitle tracks"));
    g_bound.cues = static_cast<SubtitleCue*>(
        memory.Alloc(KIV_MEM_UI, sizeof(SubtitleCue) * (total == 0 ? 1 : total), 3, "subtitle cues"));
    // Marks where the current track's cues begin in the shared array: with tracks of 3 and 2 cues,
    // they start at 0 and 3.
    SubtitleCue* next = g_bound.cues;
    for (uint32_t t = 0; t < count; ++t) {
        StoredSubtitleTrack stored;
        std::memcpy(&stored, &tracks[t], sizeof(stored));
        SubtitleTrack& track = g_bound.tracks[t];
        std::memcpy(track.name, stored.name, 32);
        // A stored name may fill all 32 bytes without a terminator; the 33rd byte supplies it.
        track.name[32] = 0;
        track.cueCount = stored.cueCount;
        track.cues = next;
        for (uint32_t c = 0; c < stored.cueCount; ++c) {
            StoredSubtitleCue cue;
            std::memcpy(&cue, &cues[stored.firstCue + c], sizeof(cue));
            next[c] = {cue.start, cue.end, FindSubtitleSpeaker(keys[cue.speaker]), keys[cue.text]};
        }
        // The sort is stable, so cues with equal starts keep their stored order, and the search
        // then picks the last of them.
        std::stable_sort(next, next + stored.cueCount,
                         [](const SubtitleCue& a, const SubtitleCue& b) { return a.start < b.start; });
        next += stored.cueCount;
    }
    g_bound.count = count;
    g_bound.source = tracks;
    g_bound.sourceCount = count;
    return true;
}

// Resetting the whole record also forgets the source, so the next bind does its work again. Track
// and cue pointers handed out earlier are invalid from here on.
void ClearSubtitleTracks() {
    KIV_Memory::Global().Free(g_bound.tracks);
    KIV_Memory::Global().Free(g_bound.cues);
    g_bound = BoundTracks{};
}

uint32_t GetSubtitleTrackCount() {
    return g_bound.count;
}

// The first match in stored order wins when two tracks share a name.
const SubtitleTrack* FindSubtitleTrack(const char* moviePath) {
    if (moviePath == nullptr) return nullptr;
    char base[260];
    KIV_GetBaseName(moviePath, base, sizeof(base));
    for (uint32_t i = 0; i < g_bound.count; ++i)
        if (strcasecmp(base, g_bound.tracks[i].name) == 0) return &g_bound.tracks[i];
    return nullptr;
}

const SubtitleCue* FindSubtitleCue(const SubtitleTrack* track, float time) {
    if (track == nullptr || track->cueCount == 0) return nullptr;
    // The last cue that starts at or before the time.
    uint32_t lo = 0, hi = track->cueCount;
    // Cues before lo start at or before the time, cues from hi on start after it. With starts 1,
    // 4, 9 and time 5, lo ends at 2, so the cue at index 1 is the candidate.
    while (lo < hi) {
        const uint32_t mid = lo + (hi - lo) / 2;
        if (track->cues[mid].start <= time)
            lo = mid + 1;
        else
            hi = mid;
    }
    if (lo == 0) return nullptr;
    const SubtitleCue* cue = &track->cues[lo - 1];
    // The end is inclusive. In a gap after the candidate's end the result is null; earlier cues
    // are not tried.
    return time <= cue->end ? cue : nullptr;
}

void DrawSubtitle(const SubtitleTrack* track, float time, bool subtitlesOn) {
    const SubtitleCue* cue = FindSubtitleCue(track, time);
    if (cue == nullptr) return;
    const SubtitleSpeaker* speaker = cue->speaker;
    if (!subtitlesOn && (speaker->flags & SUBTITLE_SPEAKER_ALWAYS) == 0) return;
    Game* game = g_game;
    TextDatabase* texts = game != nullptr ? game->m_textDatabase : nullptr;
    // A quiet lookup: a key without a text draws nothing instead of a failure message.
    const char16_t* text = texts != nullptr ? texts->Lookup(cue->key, true) : nullptr;
    GFX_Device* device = game != nullptr ? game->GetDevice() : nullptr;
    if (text == nullptr || device == nullptr) return;
    // World, view and projection, in that order; the 2D transforms replace them for the text, and
    // they are put back afterwards so that later drawing keeps its own.
    KIV_Matrix saved[3];
    GFX_GetMatrices(device, saved);
    GFX_Set2DTransforms(device);
    device->BeginText(0);
    // Both alignments of 0.5 centre the text on the speaker's point.
    DrawScreenText(text, speaker->scale, speaker->x, speaker->y, 0.5f, 0.5f, kSubtitleTextOption,
                   speaker->colour);
    device->EndText();
    device->SetWorld(saved[0]);
    device->SetView(saved[1]);
    device->SetProjection(saved[2]);
}

void ShowSoundSubtitle(const char* key, int alternate) {
    Game* game = g_game;
    if (game == nullptr || !game->m_options.m_SubtitlesGame || game->m_textDatabase == nullptr) return;
    // Quiet, so a sound without a text adds no line.
    const char16_t* text = game->m_textDatabase->Lookup(key, true);
    if (text != nullptr && game->m_messageLines != nullptr)
        game->m_messageLines->AddText(text, alternate != 0 ? 4 : 1);
}
