/*
 * Turns a description of user-interface records into the bytes of a chunk, gives the byte offset
 * at which each part of those bytes begins, and builds a matching page skeleton. UiNameIndex can
 * grow a name list and hand back the index that a record stores. WriteUiChunk then writes the spec
 * in one pass, and UiChunkLayoutOf repeats the same sizes as arithmetic, so a changed record must
 * be changed in both.
 */
#include "tests/support/ui_writer.h"

#include <algorithm>

#include "tests/support/little_endian.h"

namespace {

void PutI32(std::vector<uint8_t>& out, int32_t value) {
    Put32(out, uint32_t(value));
}

void PutName(std::vector<uint8_t>& out, const std::string& name) {
    // A name over 32 characters is cut at 32 and a shorter one fills up with zeros, so the field
    // width stays fixed.
    for (size_t i = 0; i < 32; ++i) out.push_back(i < name.size() ? uint8_t(name[i]) : 0);
}

}  // namespace

int32_t UiNameIndex(std::vector<std::string>& list, const std::string& name) {
    auto at = std::find(list.begin(), list.end(), name);
    if (at != list.end()) return int32_t(at - list.begin());
    // Appending leaves the indices already handed out valid; sorting the list would not.
    list.push_back(name);
    return int32_t(list.size() - 1);
}

UiChunkLayout UiChunkLayoutOf(const UiChunkSpec& spec) {
    UiChunkLayout layout;
    // The 36 is nine words, eight counts and the reserved one. With 15 names and two page objects,
    // pageObjects is 36 + 480 = 516 and widgets is 524.
    layout.pageObjects = uint32_t(
        36 + 32 * (spec.pages.size() + spec.references.size() + spec.templates.size() + spec.textKeys.size()));
    layout.widgets = layout.pageObjects + uint32_t(4 * spec.pageObjects.size());
    layout.texts = layout.widgets + uint32_t(32 * spec.widgets.size());
    layout.tracks = layout.texts + uint32_t(40 * spec.texts.size());
    layout.cues = layout.tracks + uint32_t(40 * spec.tracks.size());
    return layout;
}

std::vector<uint8_t> WriteUiChunk(const UiChunkSpec& spec) {
    std::vector<uint8_t> out;
    // Cues have no count here: they run to the end, and each track's cueCount and firstCue are
    // written as given, unchecked.
    for (size_t count : {spec.pages.size(), spec.references.size(), spec.templates.size(), spec.textKeys.size(),
                         spec.pageObjects.size(), spec.widgets.size(), spec.texts.size(), spec.tracks.size()})
        Put32(out, uint32_t(count));
    Put32(out, 0);
    for (const auto* list : {&spec.pages, &spec.references, &spec.templates, &spec.textKeys})
        for (const std::string& name : *list) PutName(out, name);
    for (uint32_t page : spec.pageObjects) Put32(out, page);
    for (const UiWidgetRecord& w : spec.widgets) {
        Put32(out, w.templateIndex);
        for (int32_t v : {w.page, w.reference, w.id, w.left, w.right, w.up, w.down}) PutI32(out, v);
    }
    for (const UiTextRecord& t : spec.texts) {
        Put32(out, t.key);
        PutI32(out, t.page);
        PutI32(out, t.reference);
        PutFloat(out, t.scale);
        Put32(out, t.colour);
        for (int32_t v : {t.id, t.left, t.right, t.up, t.down}) PutI32(out, v);
    }
    for (const UiTrack& track : spec.tracks) {
        PutName(out, track.name);
        Put32(out, track.cueCount);
        Put32(out, track.firstCue);
    }
    for (const UiCue& cue : spec.cues) {
        PutFloat(out, cue.start);
        PutFloat(out, cue.end);
        Put32(out, cue.speaker);
        Put32(out, cue.text);
    }
    return out;
}

AnmTreeSpec UiPageTree(const std::string& tree, const std::vector<UiPoint>& points) {
    AnmTreeSpec out{tree, "", {}};
    AnmNodeSpec root;
    root.name = tree + "_root";
    root.positionTrack.keyType = 6;
    root.positionTrack.keys = {AnmFloatKey(0, {0.0f, 0.0f, 0.0f})};
    out.nodes.push_back(root);
    for (const UiPoint& point : points) {
        AnmNodeSpec node;
        node.name = point.name;
        node.parent = root.name;
        node.positionTrack.keyType = 6;
        node.positionTrack.keys = {AnmFloatKey(0, {point.x, point.y, point.z})};
        out.nodes.push_back(node);
    }
    return out;
}
