// Builds the level's user-interface chunk (tag 0x00B0D1E5), apart from the
// game's reader. Little-endian u32 words unless stated:
//
//   0   P page names, R reference-point names, O widget template names, T text
//       keys, PO page objects, W widget records, X text records, S subtitle
//       tracks (eight counts), then a reserved word
//   36  the P, R, O and T names, char[32] each (zero-padded; a name of 32
//       characters has no terminator)
//   then PO page-object records: the page index
//   then W widget records: template, page, reference, id, left, right, up, down
//   then X text records: text key, page, reference, scale (float), colour
//       (ARGB), id, left, right, up, down
//   then S tracks: char[32] movie name, cue count, first cue
//   then the cues: start, end (floats, seconds), speaker, text (text-key indices)
//
// Page and reference -1 mean none (every page, no reference point); a
// neighbour id -1 means none. Tests that need damage edit the bytes.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "tests/support/anm_writer.h"

constexpr uint32_t UI_CHUNK_TAG = 0x00B0D1E5u;

struct UiWidgetRecord {
    uint32_t templateIndex = 0;
    int32_t page = -1;
    int32_t reference = -1;
    int32_t id = -1;
    int32_t left = -1, right = -1, up = -1, down = -1;
};

struct UiTextRecord {
    uint32_t key = 0;
    int32_t page = -1;
    int32_t reference = -1;
    float scale = 1.0f;
    uint32_t colour = 0xFFFFFFFFu;
    int32_t id = -1;
    int32_t left = -1, right = -1, up = -1, down = -1;
};

struct UiTrack {
    std::string name;
    uint32_t cueCount = 0;
    uint32_t firstCue = 0;
};

struct UiCue {
    float start = 0.0f;
    float end = 0.0f;
    uint32_t speaker = 0;
    uint32_t text = 0;
};

struct UiChunkSpec {
    std::vector<std::string> pages;
    std::vector<std::string> references;
    std::vector<std::string> templates;
    std::vector<std::string> textKeys;
    std::vector<uint32_t> pageObjects;
    std::vector<UiWidgetRecord> widgets;
    std::vector<UiTextRecord> texts;
    std::vector<UiTrack> tracks;
    std::vector<UiCue> cues;
};

std::vector<uint8_t> WriteUiChunk(const UiChunkSpec& spec);

// The index of the name in the list, appended when it is not there yet.
int32_t UiNameIndex(std::vector<std::string>& list, const std::string& name);

// Byte offsets of the parts of a chunk written from a UiChunkSpec.
struct UiChunkLayout {
    uint32_t names = 36;
    uint32_t pageObjects = 0;
    uint32_t widgets = 0;
    uint32_t texts = 0;
    uint32_t tracks = 0;
    uint32_t cues = 0;
};
UiChunkLayout UiChunkLayoutOf(const UiChunkSpec& spec);

// A page object's skeleton: a root node at the origin and one reference
// point per entry, placed in the page's 640 x 480 virtual screen (y up).
struct UiPoint {
    std::string name;
    float x = 0.0f, y = 0.0f, z = 0.0f;
};
AnmTreeSpec UiPageTree(const std::string& tree, const std::vector<UiPoint>& points);
