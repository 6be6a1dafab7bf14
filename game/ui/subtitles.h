// Subtitles: the movie subtitle tracks of the level's user-interface chunk,
// the speaker table that gives each speaker a colour, a size and a place, and
// the in-game subtitles of spoken sounds.
//
// A track (one per movie, named after the movie's base name) holds timed
// cues; each cue names a speaker and a text key, both as indices into the UI
// chunk's text-key list. Binding copies the tracks into records of their own:
// a cue's speaker becomes its row of the speaker table (a name not in the
// table gives the fallback row), its text the key itself, and each track's
// cues are sorted by start time so that a cue can be found by halving. The
// records live until the tracks are cleared (level unload, or a level without
// tracks).
#pragma once
#include <cstdint>

struct SubtitleSpeaker {
    const char* name;  // null for the fallback row
    uint32_t colour;   // RGB
    uint32_t flags;    // SUBTITLE_SPEAKER_...
    float scale;
    float x, y;  // screen fractions, y up
};

enum : uint32_t {
    SUBTITLE_SPEAKER_ALWAYS = 0x1,  // shown even with movie subtitles switched off
};

constexpr int SUBTITLE_SPEAKER_COUNT = 36;
constexpr int SUBTITLE_FALLBACK_SPEAKER = 35;
extern const SubtitleSpeaker g_subtitleSpeakers[SUBTITLE_SPEAKER_COUNT];
// The row of the name (case ignored); the fallback row for any other name.
const SubtitleSpeaker* FindSubtitleSpeaker(const char* name);

// The records as the UI chunk stores them (little-endian).
struct StoredSubtitleTrack {
    char name[32];
    uint32_t cueCount;
    uint32_t firstCue;
};
struct StoredSubtitleCue {
    float start;
    float end;
    uint32_t speaker;
    uint32_t text;
};
static_assert(sizeof(StoredSubtitleTrack) == 40 && sizeof(StoredSubtitleCue) == 16);

struct SubtitleCue {
    float start, end;  // movie time, seconds
    const SubtitleSpeaker* speaker;
    const char* key;
};

struct SubtitleTrack {
    char name[33];
    uint32_t cueCount;
    const SubtitleCue* cues;  // sorted by start
};

// Binds the tracks; the same tracks and count again do nothing. Every cue
// range and index is checked (the UI chunk reader checked them already):
// false, with nothing bound, when one is outside its array.
bool BindSubtitleTracks(uint32_t count, const StoredSubtitleTrack* tracks, uint32_t cueCount,
                        const StoredSubtitleCue* cues, const char* const* keys, uint32_t keyCount);
void ClearSubtitleTracks();
uint32_t GetSubtitleTrackCount();
// The track named by the movie path's base name (case ignored), or null.
const SubtitleTrack* FindSubtitleTrack(const char* moviePath);
// The cue with start <= time <= end, or null.
const SubtitleCue* FindSubtitleCue(const SubtitleTrack* track, float time);
// Draws the cue of the time in its speaker's place, size and colour; with
// subtitles off only speakers that are always shown.
void DrawSubtitle(const SubtitleTrack* track, float time, bool subtitlesOn);

// The engine's subtitle callback: while in-game subtitles are on, the sound's
// text (when the database has one) becomes a message line, in colour 4 for
// speech at a position, else 1.
void ShowSoundSubtitle(const char* key, int alternate);
