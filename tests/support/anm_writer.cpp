/*
 * Builds animation and skin images byte by byte for tests, from plain descriptions. WriteAnmImage
 * and WriteSknImage allocate records in a MapImageWriter, fill in fields at fixed offsets, add
 * name dictionaries, then set the root and take the finished bytes. Records refer to each other by
 * offset, so a record can be allocated first and filled later, and 0 stands for an absent link.
 * The offsets of nodes, tracks, meshes and primitives are also returned by path, so that a test
 * can find them in the image. The remaining functions build ready-made descriptions, such as
 * chains, quads, boxes and joints, to pass to the two writers.
 */
#include "tests/support/anm_writer.h"

#include <algorithm>
#include <cstring>
#include <numeric>
#include <stdexcept>

#include "tests/support/map_image_writer.h"

namespace {

// Bytes of one key per type (0: notes, of variable size).
constexpr uint32_t kKeySize[15] = {0, 36, 20, 8, 60, 44, 16, 72, 40, 20, 48, 0, 36, 16, 8};

// Copies the bit pattern instead of converting the number: 1.0f becomes 0x3F800000.
uint32_t FloatBits(float value) {
    uint32_t word;
    std::memcpy(&word, &value, 4);
    return word;
}

// Names in the order a dictionary that ignores case keeps them.
std::vector<std::string> Sorted(std::vector<std::string> names) {
    // The sort is stable, so names that differ only in case keep the order they were given in.
    std::stable_sort(names.begin(), names.end(), [](const std::string& a, const std::string& b) {
        return MapImageWriterCompare(a, b, true) < 0;
    });
    return names;
}

// Returns the index of the first match ignoring case. A missing name also gives 0, the same as the
// first name, so callers must make sure the name is in the list or that 0 is harmless.
uint32_t PositionOf(const std::vector<std::string>& sorted, const std::string& name) {
    for (uint32_t i = 0; i < sorted.size(); ++i) {
        if (MapImageWriterCompare(sorted[i], name, true) == 0) return i;
    }
    return 0;
}

// The terminating zero is stored too, so "hit" takes four bytes.
uint32_t WriteText(MapImageWriter& w, const std::string& text) {
    const uint32_t at = w.Alloc(uint32_t(text.size() + 1));
    w.PutBytes(at, text.c_str(), text.size() + 1);
    return at;
}

void PutFloats(MapImageWriter& w, uint32_t at, const float* values, int count) {
    for (int i = 0; i < count; ++i) w.Put32(at + 4 * uint32_t(i), FloatBits(values[i]));
}

// Writes the parts of one animation into a shared writer. It holds references only, so the writer,
// the description and the result must outlive it, and out.nodes must list every node before Node
// or Notes looks up a link.
struct AnimBuild {
    MapImageWriter& w;
    const AnmImageSpec& spec;
    AnmImage& out;

    // Looks in the node's own tree first, then takes the first node of that name in any tree. An
    // empty or unknown name gives 0, so a misspelled link reads as no link.
    uint32_t FindNode(const std::string& tree, const std::string& name) const {
        if (name.empty()) return 0;
        auto own = out.nodes.find(tree + "/" + name);
        if (own != out.nodes.end()) return own->second;
        for (const auto& [key, offset] : out.nodes) {
            if (key.substr(key.find('/') + 1) == name) return offset;
        }
        return 0;
    }

    // Writes a track as four single bytes, the key count at 8 and one offset per key from 12 on.
    // Key types 1 to 3 have a constant float after the offsets: with three keys the record is 12 +
    // 12 + 4 = 28 bytes and the constant sits at 24. Type 0 means no track and gives 0.
    uint32_t Track(const AnmTrackSpec& track, const std::string& tree) {
        if (track.keyType == 0) return 0;
        const bool isFloat = track.keyType >= 1 && track.keyType <= 3;
        const uint32_t n = uint32_t(track.keys.size());
        const uint32_t at = w.Alloc(12 + 4 * n + (isFloat ? 4 : 0));
        w.PutBytes(at, &track.keyType, 1);
        w.PutBytes(at + 1, &track.before, 1);
        w.PutBytes(at + 2, &track.after, 1);
        w.PutBytes(at + 3, &track.flags, 1);
        w.Put32(at + 8, n);
        if (isFloat) w.Put32(at + 12 + 4 * n, FloatBits(track.constant));
        for (uint32_t i = 0; i < n; ++i) {
            const AnmKey& key = track.keys[i];
            // The table gives the least size for the type, and extra words enlarge the key. A type
            // 6 key with three floats needs max(16, 4 + 12) = 16 bytes. Types past the table use
            // entry 0, so their words alone decide.
            const uint32_t size = std::max<uint32_t>(kKeySize[track.keyType < 15 ? track.keyType : 0],
                                                     4 + 4 * uint32_t(key.words.size()));
            const uint32_t k = w.Alloc(size);
            w.Put32(k, uint32_t(key.time));
            for (size_t j = 0; j < key.words.size(); ++j) w.Put32(k + 4 + 4 * uint32_t(j), key.words[j]);
            w.Put32(at + 12 + 4 * i, k);
        }
        (void)tree;
        return at;
    }

    // Writes the notes as a track of type 11 whose keys vary in size: 16 bytes, then 12 for each
    // note. A key with two notes takes 40 bytes, and its second note has the node at 28 and the
    // text at 32.
    uint32_t Notes() {
        if (spec.notes.empty()) return 0;
        const uint32_t n = uint32_t(spec.notes.size());
        const uint32_t at = w.Alloc(12 + 4 * n);
        const uint8_t header[4] = {11, spec.notesBefore, spec.notesAfter, 0};
        w.PutBytes(at, header, 4);
        w.Put32(at + 8, n);
        for (uint32_t i = 0; i < n; ++i) {
            const AnmNotesKey& key = spec.notes[i];
            const uint32_t m = uint32_t(key.notes.size());
            const uint32_t k = w.Alloc(16 + 12 * m);
            w.Put32(k, uint32_t(key.time));
            w.Put32(k + 8, m);
            for (uint32_t j = 0; j < m; ++j) {
                const AnmNote& note = key.notes[j];
                // The empty tree name matches no named tree, so the node is searched for in all of
                // them.
                w.Put32(k + 16 + 12 * j, FindNode("", note.node));
                w.Put32(k + 20 + 12 * j, WriteText(w, note.text));
            }
            w.Put32(at + 12 + 4 * i, k);
        }
        return at;
    }

    // Fills a node that WriteAnmImage has already allocated at this offset. The tracks are
    // allocated on the way, and only their offsets go into the node.
    void Node(const AnmTreeSpec& tree, const AnmNodeSpec& node, uint32_t at) {
        const std::string path = tree.name + "/" + node.name;
        w.Put16(at + 4, node.kind);
        w.Put16(at + 6, node.evalType);
        w.Put16(at + 8, node.channelMask);
        w.Put32(at + 12, out.root);
        w.Put32(at + 16, FindNode(tree.name, node.parent));
        w.Put32(at + 20, FindNode(tree.name, node.target));
        w.Put32(at + 24, uint32_t(node.runTime));
        PutFloats(w, at + 28, node.position, 3);
        PutFloats(w, at + 40, node.rotation, 4);
        PutFloats(w, at + 56, node.scale, 3);
        w.Put32(at + 68, node.flags);
        const uint32_t position = Track(node.positionTrack, tree.name);
        const uint32_t rotation = Track(node.rotationTrack, tree.name);
        const uint32_t scale = Track(node.scaleTrack, tree.name);
        w.Put32(at + 72, position);
        w.Put32(at + 76, rotation);
        w.Put32(at + 80, scale);
        // Entered even when the node has no such track; the offset is then 0, which lets a test
        // tell an absent track from a wrong path.
        out.tracks[path + "/position"] = position;
        out.tracks[path + "/rotation"] = rotation;
        out.tracks[path + "/scale"] = scale;
        // Only nodes of kind 1 were given 180 bytes. Writing these fields into an 84-byte node
        // would run over whatever was allocated after it.
        if (node.kind == 1) {
            const float identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
            PutFloats(w, at + 84, identity, 16);
            w.Put16(at + 154, node.fovKind);
            PutFloats(w, at + 156, &node.fov, 1);
            PutFloats(w, at + 160, &node.nearClip, 1);
            PutFloats(w, at + 164, &node.farClip, 1);
            const uint32_t fov = Track(node.fovTrack, tree.name);
            w.Put32(at + 168, fov);
            out.tracks[path + "/fov"] = fov;
        }
    }
};

}  // namespace

AnmKey AnmFloatKey(int32_t time, std::initializer_list<float> values) {
    AnmKey key{time, {}};
    for (float v : values) key.words.push_back(FloatBits(v));
    return key;
}

// Stores the words as they are, for keys whose contents are not plain floats.
AnmKey AnmWordKey(int32_t time, std::initializer_list<uint32_t> words) {
    return AnmKey{time, std::vector<uint32_t>(words)};
}

AnmImageSpec AnmNamed(const std::string& name, int32_t start, int32_t end, int32_t factorA, int32_t factorB,
                      std::vector<AnmTreeSpec> trees) {
    AnmImageSpec spec;
    spec.name = name;
    spec.start = start;
    spec.end = end;
    spec.factorA = factorA;
    spec.factorB = factorB;
    spec.trees = std::move(trees);
    return spec;
}

// The order matters: the root comes first because nodes point back to it, nodes come before their
// links and notes, and tree dictionaries come last because they hold the node offsets.
AnmImage WriteAnmImage(const AnmImageSpec& spec) {
    MapImageWriter w(spec.log2Align, 2);
    AnmImage out;
    // The name follows the 52 fixed bytes directly, with its zero: "walk" makes a record of 57
    // bytes.
    out.root = w.Alloc(uint32_t(52 + spec.name.size() + 1));
    w.Put32(out.root + 20, uint32_t(spec.start));
    w.Put32(out.root + 24, uint32_t(spec.end));
    w.Put32(out.root + 28, uint32_t(spec.factorA));
    w.Put32(out.root + 32, uint32_t(spec.factorB));
    w.PutBytes(out.root + 52, spec.name.c_str(), spec.name.size() + 1);
    AnimBuild build{w, spec, out};

    // Nodes first (links may point forward), then their fields and tracks.
    for (const AnmTreeSpec& tree : spec.trees) {
        // The sizes must match what Node writes. Node names must be unique within a tree, since a
        // repeated one would replace the earlier offset in the map.
        for (const AnmNodeSpec& node : tree.nodes)
            out.nodes[tree.name + "/" + node.name] = w.Alloc(node.kind == 1 ? 180 : 84);
    }
    for (const AnmTreeSpec& tree : spec.trees) {
        for (const AnmNodeSpec& node : tree.nodes)
            build.Node(tree, node, out.nodes[tree.name + "/" + node.name]);
    }
    const uint32_t notes = build.Notes();
    w.Put32(out.root + 36, notes);
    out.tracks["notes"] = notes;

    std::vector<std::string> treeNames;
    for (const AnmTreeSpec& tree : spec.trees) treeNames.push_back(tree.name);
    // Parent trees are stored as positions in sorted order, while treeNames and treeOffsets stay
    // in the order given and must remain parallel.
    const std::vector<std::string> order = Sorted(treeNames);
    std::vector<uint32_t> treeOffsets;
    for (const AnmTreeSpec& tree : spec.trees) {
        MapImageDictSpec dict;
        for (const AnmNodeSpec& node : tree.nodes) {
            dict.names.push_back(node.name);
            dict.values.push_back(out.nodes[tree.name + "/" + node.name]);
        }
        const MapImageDictionary made = w.AddDictionary(dict);
        // The position is stored plus one, so that it can't be confused with 0. With trees Legs
        // and arms, the order is arms, Legs, and a parent of Legs is stored as 2. An unknown
        // parent name would be stored as 1, the first tree.
        if (!tree.parentTree.empty()) w.Put32(made.dictionary + 12, PositionOf(order, tree.parentTree) + 1);
        treeOffsets.push_back(made.dictionary);
    }
    if (!spec.trees.empty()) {
        MapImageDictSpec dict;
        dict.names = treeNames;
        dict.values = treeOffsets;
        w.Put32(out.root + 40, w.AddDictionary(dict).dictionary);
        // Falls back to the first tree given when the default's name is empty or unknown. The
        // comparison here is exact, case included.
        size_t chosen = 0;
        for (size_t i = 0; i < spec.trees.size(); ++i) {
            if (spec.trees[i].name == spec.defaultTree) chosen = i;
        }
        w.Put32(out.root + 44, treeOffsets[chosen]);
    }
    w.SetRoot(out.root);
    out.bytes = w.Finish();
    return out;
}

// Each node hangs from the one before it and has a single key at time 0. Names a, b, c with step 2
// give a no parent and offset 0, then b under a and c under b, each with 2 as the third component.
AnmTreeSpec AnmChainTree(const std::string& tree, const std::vector<std::string>& names, float step) {
    AnmTreeSpec out{tree, "", {}};
    for (size_t i = 0; i < names.size(); ++i) {
        AnmNodeSpec node;
        node.name = names[i];
        node.parent = i == 0 ? "" : names[i - 1];
        node.positionTrack.keyType = 6;
        node.positionTrack.keys = {AnmFloatKey(0, {0.0f, 0.0f, i == 0 ? 0.0f : step})};
        out.nodes.push_back(node);
    }
    return out;
}

// --- Skins -----------------------------------------------------------------------------------

namespace {

// Writes the meshes of one skin. boneOrder must be complete before the first mesh, because name
// ids are positions in it; boneRecords fills up as meshes are written and is read afterwards for
// the joints.
struct SkinBuild {
    MapImageWriter& w;
    std::vector<std::string> boneOrder;
    std::map<std::string, uint32_t> boneRecords;  // the first bone record of each name

    // Allocates the items as one block and calls put with the offset of each; an empty list gives
    // 0 and allocates nothing. Callers that pass an empty put only reserve the block and fill it
    // themselves later.
    template <typename T, typename Put>
    uint32_t Array(const std::vector<T>& items, uint32_t size, Put put) {
        if (items.empty()) return 0;
        const uint32_t at = w.Alloc(uint32_t(items.size()) * size);
        for (size_t i = 0; i < items.size(); ++i) put(at + uint32_t(i) * size, items[i]);
        return at;
    }

    // Fills one 100-byte record. Textures and the name are stored as 16-bit ids into boneOrder,
    // which holds material names as well as bone names, and an empty name is stored as 0.
    void Material(uint32_t at, const SknMaterial& m) {
        for (int t = 0; t < 4; ++t)
            w.Put16(at + 20 + 2 * uint32_t(t),
                    m.textures[t].empty() ? 0 : uint16_t(PositionOf(boneOrder, m.textures[t])));
        w.Put16(at + 28, m.flags);
        // One name per material: the collision material's, or the name given.
        const std::string& named = m.name.empty() ? m.collision : m.name;
        w.Put16(at + 48, named.empty() ? 0 : uint16_t(PositionOf(boneOrder, named)));
        const uint8_t bytes[2] = {m.channels, m.blendKind};
        w.PutBytes(at + 30, bytes, 2);
        w.Put32(at + 56, FloatBits(m.grey));
        w.Put32(at + 60, FloatBits(m.opacity));
        w.Put32(at + 64, FloatBits(m.specularPower));
        for (int c = 0; c < 4; ++c) w.Put32(at + 68 + 4 * uint32_t(c), m.colours[c]);
    }

    uint32_t Words(const std::vector<uint32_t>& words) {
        return Array(words, 4, [&](uint32_t at, uint32_t v) { w.Put32(at, v); });
    }

    // Writes the hardware vertex record with up to two data streams. Stream 0 has its offset at
    // 112 and stride at 116, stream 1 at 132 and 136; an empty stream keeps offset 0.
    uint32_t HWVertices(const SknHWVertices& hw) {
        const uint32_t at = w.Alloc(376, 4);
        w.Put32(at + 12, hw.vertexCount);
        PutFloats(w, at + 16, hw.decode, 24);
        for (int s = 0; s < 2; ++s) {
            uint32_t data = 0;
            if (!hw.data[s].empty()) {
                data = w.Alloc(uint32_t(hw.data[s].size()), 4);
                w.PutBytes(data, hw.data[s].data(), hw.data[s].size());
            }
            w.Put32(at + 112 + 20 * uint32_t(s), data);
            w.Put32(at + 116 + 20 * uint32_t(s), hw.stride[s]);
        }
        w.Put32(at + 152 + 4, hw.stride[0]);
        w.Put32(at + 152 + 8, hw.fvf);
        for (const SknElement& e : hw.elements) {
            const uint8_t desc[4] = {e.stream, e.offset, e.type, 1};
            // Each element goes to the place its slot number picks, not to the next free one: slot
            // 9 lands at 172 + 36 = 208. The record's 376 bytes hold slots 0 to 50.
            w.PutBytes(at + 172 + 4 * uint32_t(e.slot), desc, 4);
        }
        return at;
    }

    // Fills the mesh record already allocated at this offset and notes the offset of each
    // primitive under path, so "body/torso/0" is the first primitive of that mesh.
    uint32_t Mesh(const SknMeshSpec& mesh, uint32_t root, uint32_t at,
                  std::map<std::string, uint32_t>& primitives, const std::string& path) {
        const uint32_t k = mesh.weights;
        // A position has 12 bytes of coordinates, k bone numbers and k - 1 weights. For k = 3 that
        // is 12 + 12 + 8 = 32, which is 8 + 8 * 3; with no weights only the coordinates remain.
        const uint32_t stride = k == 0 ? 12 : 8 + 8 * k;
        w.Put32(at + 4, root);
        w.Put32(at + 16, uint32_t(mesh.positions.size()));
        w.Put32(at + 20, uint32_t(mesh.normals.size()));
        w.Put32(at + 28, uint32_t(mesh.uvs.size()));
        w.Put32(at + 36, k);
        w.Put32(at + 40, Array(mesh.positions, stride, [&](uint32_t p, const SknPosition& e) {
                    PutFloats(w, p, e.p, 3);
                    // A vertex that names fewer than k bones is filled up with bone 0, and below
                    // with weight 0, so that every entry has the same stride.
                    for (uint32_t b = 0; b < k; ++b)
                        w.Put32(p + 12 + 4 * b, b < e.bones.size() ? e.bones[b] : 0);
                    // The last weight is not stored. Written as b + 1 < k because k - 1 would wrap
                    // around for an unweighted mesh.
                    for (uint32_t b = 0; b + 1 < k; ++b)
                        w.Put32(p + 12 + 4 * k + 4 * b,
                                FloatBits(b < e.weights.size() ? e.weights[b] : 0.0f));
                }));
        w.Put32(at + 44, Array(mesh.normals, 12, [&](uint32_t p, const std::array<float, 3>& n) {
                    PutFloats(w, p, n.data(), 3);
                }));
        w.Put32(at + 52, Array(mesh.uvs, 8, [&](uint32_t p, const std::array<float, 2>& uv) {
                    PutFloats(w, p, uv.data(), 2);
                }));
        if (!mesh.faceLists.empty()) {
            // The lists are laid end to end, each behind its length: {0, 1} and {2, 3, 4} become
            // 2, 0, 1, 3, 2, 3, 4.
            std::vector<uint32_t> words;
            for (const auto& list : mesh.faceLists) {
                words.push_back(uint32_t(list.size()));
                words.insert(words.end(), list.begin(), list.end());
            }
            w.Put32(at + 60, Words(words));
        }
        w.Put32(at + 64, uint32_t(mesh.positionIndex.size()));
        if (mesh.hasHW) w.Put32(at + 68, HWVertices(mesh.hw));
        w.Put32(at + 72, Words(mesh.positionIndex));
        w.Put32(at + 76, Words(mesh.normalIndex));
        for (int c = 0; c < 4; ++c) w.Put32(at + 96 + 4 * uint32_t(c), Words(mesh.uvIndex[c]));
        // A mesh may ask for more materials than it describes; the extra records are allocated but
        // nothing is written into them.
        const uint32_t materialCount =
            std::max<uint32_t>(mesh.materials, uint32_t(mesh.materialSpecs.size()));
        w.Put32(at + 120, materialCount);
        if (materialCount != 0) {
            const uint32_t records = w.Alloc(100 * materialCount);
            w.Put32(at + 124, records);
            for (size_t i = 0; i < mesh.materialSpecs.size(); ++i)
                Material(records + 100 * uint32_t(i), mesh.materialSpecs[i]);
        }
        w.Put32(at + 128, uint32_t(mesh.primitives.size()));
        // Reserved as one block first, because the records must lie 44 bytes apart while filling
        // them allocates index lists and strips.
        const uint32_t prims = Array(mesh.primitives, 44, [](uint32_t, const SknPrimitive&) {});
        w.Put32(at + 132, prims);
        for (size_t i = 0; i < mesh.primitives.size(); ++i) {
            const SknPrimitive& p = mesh.primitives[i];
            const uint32_t q = prims + 44 * uint32_t(i);
            primitives[path + "/" + std::to_string(i)] = q;
            w.Put32(q + 4, at);
            w.Put32(q + 16, p.material);
            w.Put32(q + 20, p.first);
            w.Put32(q + 24, p.count);
            // A palette of -1 is stored as 0xFFFFFFFF.
            w.Put32(q + 28, uint32_t(p.palette));
            w.Put32(q + 32, uint32_t(p.triangles.size()));
            w.Put32(q + 40, Words(p.triangles));
            // The strip gets a record of its own, linked both ways: it points back to the
            // primitive at 4, and the primitive points to it at 36.
            if (p.hwTriangles) {
                const uint32_t record = w.Alloc(64);
                w.Put32(record + 4, q);
                w.Put32(record + 16, uint32_t(p.strip.size()));
                w.Put32(record + 60, Array(p.strip, 2, [&](uint32_t s, uint16_t v) { w.Put16(s, v); }));
                w.Put32(q + 36, record);
            }
        }
        w.Put32(at + 136, uint32_t(mesh.bones.size()));
        w.Put32(at + 140, Array(mesh.bones, 88, [&](uint32_t b, const SknBone& bone) {
                    // emplace keeps the first entry, so when meshes share a bone name, joints
                    // refer to the record in the mesh written first.
                    boneRecords.emplace(bone.name, b);
                    w.Put16(b + 8, uint16_t(PositionOf(boneOrder, bone.name)));
                    PutFloats(w, b + 12, bone.bind, 16);
                    w.Put32(b + 76, bone.bindFlags);
                }));
        w.Put32(at + 144, uint32_t(mesh.palettes.size()));
        const uint32_t palettes = Array(mesh.palettes, 24, [](uint32_t, const std::vector<uint16_t>&) {});
        for (size_t i = 0; i < mesh.palettes.size(); ++i) {
            const uint32_t p = palettes + 24 * uint32_t(i);
            // Each palette record holds a count and the offset of its 16-bit bone numbers, which
            // are stored in a separate block.
            w.Put32(p + 16, uint32_t(mesh.palettes[i].size()));
            w.Put32(p + 20, Array(mesh.palettes[i], 2, [&](uint32_t s, uint16_t v) { w.Put16(s, v); }));
        }
        w.Put32(at + 148, palettes);
        return at;
    }
};

}  // namespace

SknImageSpec SknNamed(const std::string& name, std::vector<SknDictionarySpec> dictionaries) {
    SknImageSpec spec;
    spec.name = name;
    spec.dictionaries = std::move(dictionaries);
    return spec;
}

// Runs in the order the links need: it collects all names and fixes their ids, writes the meshes
// that use the ids, and writes the joints last, since they point to bone records inside the
// meshes.
SknImage WriteSknImage(const SknImageSpec& spec) {
    MapImageWriter w(4, 2);
    SknImage out;
    out.root = w.Alloc(uint32_t(52 + spec.name.size() + 1));
    w.PutBytes(out.root + 52, spec.name.c_str(), spec.name.size() + 1);
    SkinBuild build{w, {}, {}};

    std::vector<std::string> boneNames;
    auto addName = [&](const std::string& name) {
        if (std::find(boneNames.begin(), boneNames.end(), name) == boneNames.end()) boneNames.push_back(name);
    };
    for (const SknDictionarySpec& d : spec.dictionaries) {
        for (const SknMeshSpec& mesh : d.meshes) {
            for (const SknBone& bone : mesh.bones) addName(bone.name);
            for (const SknMaterial& material : mesh.materialSpecs) {
                std::vector<std::string> named(material.textures, material.textures + 4);
                named.push_back(material.collision);
                named.push_back(material.name);
                for (const std::string& text : named)
                    if (!text.empty()) {
                        addName("!");  // sorts first: name id 0 stands for no name
                        addName(text);
                    }
            }
        }
    }
    // Ids are places in this sorted list. A bone Hip and a texture Stone, with the added "!", get
    // ids 1 and 2, and 0 is left for no name.
    build.boneOrder = Sorted(boneNames);
    if (!boneNames.empty()) {
        MapImageDictSpec dict;
        dict.names = boneNames;
        // The dictionary maps each name to the same id that the bones and materials store.
        for (const std::string& name : boneNames) dict.values.push_back(PositionOf(build.boneOrder, name));
        w.Put32(out.root + 24, w.AddDictionary(dict).dictionary);
    }
    std::vector<std::string> dictionaryNames;
    std::vector<uint32_t> dictionaryOffsets;
    for (const SknDictionarySpec& d : spec.dictionaries) {
        MapImageDictSpec dict;
        for (const SknMeshSpec& mesh : d.meshes) {
            // Allocated before Mesh runs, because the primitives hold the offset of their mesh.
            const uint32_t at = w.Alloc(152);
            out.meshes[d.name + "/" + mesh.name] = at;
            build.Mesh(mesh, out.root, at, out.primitives, d.name + "/" + mesh.name);
            dict.names.push_back(mesh.name);
            dict.values.push_back(at);
        }
        dictionaryNames.push_back(d.name);
        dictionaryOffsets.push_back(w.AddDictionary(dict).dictionary);
    }
    if (!spec.dictionaries.empty()) {
        MapImageDictSpec dict;
        dict.names = dictionaryNames;
        dict.values = dictionaryOffsets;
        w.Put32(out.root + 28, w.AddDictionary(dict).dictionary);
        // The first dictionary in the order given, whatever its place in sorted order.
        w.Put32(out.root + 32, dictionaryOffsets[0]);
    }
    // The table lists the plain records first and the joints after them. With two plain records,
    // the first joint is entry 2.
    const uint32_t typed = spec.typedRecords + uint32_t(spec.constraints.size());
    if (typed != 0) {
        const uint32_t table = w.Alloc(28);
        w.Put32(table + 20, typed);
        const uint32_t records = w.Alloc(4 * typed);
        // These records only take up places in the table; nothing is written into them.
        for (uint32_t i = 0; i < spec.typedRecords; ++i) w.Put32(records + 4 * i, w.Alloc(88));
        for (size_t i = 0; i < spec.constraints.size(); ++i) {
            const SknConstraint& c = spec.constraints[i];
            const uint32_t at = w.Alloc(c.kind == 1 ? 188 : 88);
            w.Put32(records + 4 * (spec.typedRecords + uint32_t(i)), at);
            w.Put32(at + 4, c.kind);
            // An empty or unknown bone name gives 0. The lookup works only now that every mesh has
            // been written and has entered its bones.
            auto bone = [&](const std::string& name) {
                const auto found = build.boneRecords.find(name);
                return name.empty() || found == build.boneRecords.end() ? 0u : found->second;
            };
            w.Put32(at + 20, bone(c.boneA));
            w.Put32(at + 24, bone(c.boneB));
            // Kind 1 has the larger record, yet only its kind and two bones are filled in.
            if (c.kind == 1) continue;
            PutFloats(w, at + 28, c.pivot, 3);
            PutFloats(w, at + 40, c.axis, 3);
            if (c.kind == 0) {
                PutFloats(w, at + 52, c.twist, 3);
                // The six limits start at 64 and end exactly at the record's 88 bytes; the third
                // is always 0.
                const float limits[6] = {c.twistMin, c.twistMax, 0.0f, c.cone, c.planeMin, c.planeMax};
                PutFloats(w, at + 64, limits, 6);
            } else {
                w.Put32(at + 52, c.limited ? 1u : 0u);
                const float angles[2] = {c.minAngle, c.maxAngle};
                PutFloats(w, at + 60, angles, 2);
            }
        }
        w.Put32(table + 24, records);
        w.Put32(out.root + 20, table);
    }
    w.SetRoot(out.root);
    out.bytes = w.Finish();
    return out;
}

// A unit square in the plane z = 0 with one bone per vertex: corners 0 and 1 follow boneA, corners
// 2 and 3 boneB. Moving one bone therefore moves one edge and stretches the square.
SknMeshSpec SknQuadMesh(const std::string& name, const std::string& boneA, const std::string& boneB) {
    SknMeshSpec mesh;
    mesh.name = name;
    mesh.weights = 1;
    const float corners[4][3] = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}};
    for (int i = 0; i < 4; ++i) {
        SknPosition p;
        std::memcpy(p.p, corners[i], sizeof(p.p));
        p.bones = {uint32_t(i < 2 ? 0 : 1)};
        mesh.positions.push_back(p);
        mesh.positionIndex.push_back(uint32_t(i));
        mesh.normalIndex.push_back(0);
    }
    mesh.normals = {{0, 0, 1}};
    mesh.faceLists = {{0, 1}};
    SknPrimitive primitive;
    primitive.count = 4;
    primitive.palette = 0;
    primitive.triangles = {0, 1, 2, 0, 2, 3};
    mesh.primitives = {primitive};
    mesh.bones = {SknBone{boneA}, SknBone{boneB}};
    mesh.palettes = {{0, 1}};
    return mesh;
}

namespace {

// A joint of the kind between the two bones at the pivot, about the axis.
SknConstraint JointBetween(uint32_t kind, const std::string& boneA, const std::string& boneB, const float* pivot,
                           const float* axis) {
    SknConstraint c;
    c.kind = kind;
    c.boneA = boneA;
    c.boneB = boneB;
    // Copies as many floats as the member holds, so the caller's pointer must reach at least that
    // many.
    std::memcpy(c.pivot, pivot, sizeof(c.pivot));
    std::memcpy(c.axis, axis, sizeof(c.axis));
    return c;
}

}  // namespace

// A joint of kind 2 with its limits switched on; the two angles are stored as given, without
// checking their order.
SknConstraint SknHinge(const std::string& boneA, const std::string& boneB, const float* pivot, const float* axis,
                       float minAngle, float maxAngle) {
    SknConstraint c = JointBetween(2, boneA, boneB, pivot, axis);
    c.limited = true;
    c.minAngle = minAngle;
    c.maxAngle = maxAngle;
    return c;
}

// A joint of kind 0. The plane axis travels in the axis field, and the cone, twist and plane
// limits keep their defaults until the caller changes them.
SknConstraint SknRagdollJoint(const std::string& boneA, const std::string& boneB, const float* pivot,
                              const float* twist, const float* planeAxis) {
    SknConstraint c = JointBetween(0, boneA, boneB, pivot, planeAxis);
    std::memcpy(c.twist, twist, sizeof(c.twist));
    return c;
}

// Makes a box given in the bone's own space and stores its corners moved by the bone's matrix w,
// which has three rows of four with the translation last in each. The bind matrix is the inverse,
// so it takes the stored corners back into the bone's space.
SknMeshSpec SknBoneBoxMesh(const std::string& name, const std::string& bone, const float* min, const float* max,
                           const float* w) {
    SknMeshSpec mesh;
    mesh.name = name;
    mesh.weights = 1;
    for (int k = 0; k < 8; ++k) {
        // The bits of k choose the corner: bit 0 is x, bit 1 is y and bit 2 is z. k = 5 takes the
        // greatest x, the least y and the greatest z.
        const float local[3] = {(k & 1) != 0 ? max[0] : min[0], (k & 2) != 0 ? max[1] : min[1],
                                (k & 4) != 0 ? max[2] : min[2]};
        SknPosition p;
        for (int r = 0; r < 3; ++r)
            p.p[r] = w[4 * r] * local[0] + w[4 * r + 1] * local[1] + w[4 * r + 2] * local[2] + w[4 * r + 3];
        p.bones = {0};
        mesh.positions.push_back(p);
        mesh.positionIndex.push_back(uint32_t(k));
        mesh.normalIndex.push_back(0);
    }
    mesh.normals = {{0, 0, 1}};
    SknPrimitive all;
    all.count = 8;
    all.palette = 0;
    // Two triangles for each of the six sides, wound so that u x v of their edges points out of
    // the box, given min below max on each axis and a w that doesn't mirror.
    all.triangles = {0, 2, 1, 1, 2, 3, 4, 5, 6, 5, 7, 6, 0, 1, 4, 1, 5, 4,
                     2, 6, 3, 3, 6, 7, 0, 4, 2, 2, 4, 6, 1, 3, 5, 3, 7, 5};
    mesh.primitives = {all};
    // The inverse of a rigid matrix: the transposed rotation, the translation taken back.
    SknBone b{bone};
    for (int r = 0; r < 3; ++r) {
        for (int c = 0; c < 3; ++c) b.bind[4 * r + c] = w[4 * c + r];
        // With no rotation and a translation of 2 along x, this gives -2, 0, 0. It is the inverse
        // only while w has no scale or shear. The fourth row keeps the default of SknBone.
        b.bind[4 * r + 3] = -(w[r] * w[3] + w[4 + r] * w[7] + w[8 + r] * w[11]);
    }
    b.bindFlags = 0x11;  // rotation and translation
    mesh.bones = {b};
    mesh.palettes = {{0}};
    return mesh;
}

// Appends 32 bytes to stream 0: position, normal, then texture coordinates. Vertices must be added
// in the order of mesh.positions, since strips use the same numbering.
void SknAddHWVertex(SknMeshSpec& mesh, const float* position, const float* normal, const float* uv) {
    const float vertex[8] = {position[0], position[1], position[2], normal[0],
                             normal[1],   normal[2],   uv[0],       uv[1]};
    const auto* bytes = reinterpret_cast<const uint8_t*>(vertex);
    mesh.hw.data[0].insert(mesh.hw.data[0].end(), bytes, bytes + sizeof(vertex));
}

// Call this after the last vertex, because the count comes from the bytes gathered: 128 bytes make
// 4 vertices. The stride of 32 and the element offsets 0, 12 and 24 must follow the layout
// SknAddHWVertex writes.
void SknFinishHWRecord(SknMeshSpec& mesh) {
    mesh.hasHW = true;
    mesh.hw.vertexCount = uint32_t(mesh.hw.data[0].size() / 32);
    mesh.hw.stride[0] = 32;
    mesh.hw.elements = {{0, 0, 0, 15}, {2, 0, 12, 15}, {9, 0, 24, 14}};
    const float decode[24] = {1, 1, 1, 1, 0, 0, 0, 0, 1, 1, 0, 0, 1, 1, 0, 0, 1, 1, 0, 0, 1, 1, 0, 0};
    std::memcpy(mesh.hw.decode, decode, sizeof(decode));
}

// Makes an unweighted square around (x, y) with sides of twice half, storing its vertices both as
// plain positions and as hardware data.
SknMeshSpec SknHWSquareMesh(const std::string& name, const SknMaterial& material, float half, float x,
                            float y) {
    SknMeshSpec mesh;
    mesh.name = name;
    const float corners[4][2] = {{-1, -1}, {1, -1}, {1, 1}, {-1, 1}};
    for (int i = 0; i < 4; ++i) {
        SknPosition p;
        p.p[0] = x + half * corners[i][0];
        p.p[1] = y + half * corners[i][1];
        mesh.positions.push_back(p);
        mesh.positionIndex.push_back(uint32_t(i));
        mesh.normalIndex.push_back(0);
        // The second coordinate is turned over: corner (-1, -1) gets (0, 1) and corner (1, 1) gets
        // (1, 0).
        const float normal[3] = {0, 0, 1}, uv[2] = {0.5f + 0.5f * corners[i][0], 0.5f - 0.5f * corners[i][1]};
        SknAddHWVertex(mesh, p.p, normal, uv);
    }
    mesh.normals = {{0, 0, 1}};
    SknFinishHWRecord(mesh);
    SknPrimitive part;
    part.count = 4;
    part.triangles = {0, 1, 2, 0, 2, 3};
    part.hwTriangles = true;
    // The last two corners are swapped because a strip zigzags. 0, 1, 3, 2 covers the same square
    // as the list above, divided along the other diagonal.
    part.strip = {0, 1, 3, 2};
    mesh.primitives = {part};
    mesh.materialSpecs = {material};
    return mesh;
}

// Builds axis-aligned boxes with four vertices of their own for each face, so that each face can
// have its own normal. The parts argument decides the vertex order and whether faces are joined
// into one primitive per material.
SknMeshSpec SknBoxMesh(const std::string& name, const std::vector<SknBox>& boxes,
                       const std::vector<SknMaterial>& materials, const std::vector<SknBone>& bones,
                       bool hardware, SknBoxParts parts) {
    // A hardware strip here is always the four corners of one face, so it can't describe a part
    // joined from several.
    if (hardware && parts == SknBoxParts::kEachMaterial)
        throw std::invalid_argument("SknBoxMesh: hardware parts are one face each");
    SknMeshSpec mesh;
    mesh.name = name;
    mesh.weights = bones.empty() ? 0 : 1;
    mesh.bones = bones;
    if (!bones.empty()) {
        std::vector<uint16_t> all;
        // One palette lists every bone in order, so a palette index equals the bone index.
        for (size_t b = 0; b < bones.size(); ++b) all.push_back(uint16_t(b));
        mesh.palettes = {all};
    }
    mesh.materials = uint32_t(materials.size() > 0 ? materials.size() : 1);
    mesh.materialSpecs = materials;
    // The faces: outward axis and sign, then the two axes along the face (u x v = the normal).
    struct Face {
        int axis;
        float sign;
        int u, v;
    };
    static constexpr Face kFaces[6] = {{1, -1, 0, 2}, {1, 1, 2, 0}, {0, -1, 2, 1},
                                       {0, 1, 1, 2},  {2, 1, 0, 1}, {2, -1, 1, 0}};
    static constexpr float kCorner[4][2] = {{-1, -1}, {1, -1}, {1, 1}, {-1, 1}};
    mesh.uvs = {{0, 1}, {1, 1}, {1, 0}, {0, 0}};
    // The boxes in the order their vertices are stored.
    std::vector<const SknBox*> order;
    if (parts == SknBoxParts::kEachFace) {
        for (const SknBox& box : boxes) order.push_back(&box);
    } else {
        // Groups the boxes by material, in the order the materials first appear: boxes with
        // materials 2, 0, 2 are stored as first, third, second. Joining below looks only at the
        // last primitive, so without this a material could end up in several parts.
        std::vector<uint32_t> used;
        for (const SknBox& box : boxes)
            if (std::find(used.begin(), used.end(), box.material) == used.end()) used.push_back(box.material);
        for (uint32_t material : used)
            for (const SknBox& box : boxes)
                if (box.material == material) order.push_back(&box);
    }
    for (const SknBox* box : order) {
        for (const Face& face : kFaces) {
            const uint32_t first = uint32_t(mesh.positions.size());
            float normal[3] = {0, 0, 0};
            normal[face.axis] = face.sign;
            const uint32_t normalIndex = uint32_t(mesh.normals.size());
            mesh.normals.push_back({normal[0], normal[1], normal[2]});
            for (int c = 0; c < 4; ++c) {
                SknPosition p;
                // The face's own axis is fixed at one side of the box, and the corner table picks
                // min or max on the other two.
                p.p[face.axis] = face.sign > 0 ? box->max[face.axis] : box->min[face.axis];
                p.p[face.u] = kCorner[c][0] > 0 ? box->max[face.u] : box->min[face.u];
                p.p[face.v] = kCorner[c][1] > 0 ? box->max[face.v] : box->min[face.v];
                // Needs all three coordinates set first. Vertices above the bottom of the box
                // follow the upper bone; a box of no height follows the lower one entirely.
                if (!bones.empty()) p.bones = {p.p[2] > box->min[2] ? box->upperBone : box->lowerBone};
                mesh.positionIndex.push_back(uint32_t(mesh.positions.size()));
                mesh.normalIndex.push_back(normalIndex);
                mesh.uvIndex[0].push_back(uint32_t(c));
                mesh.positions.push_back(p);
                if (hardware) SknAddHWVertex(mesh, p.p, normal, mesh.uvs[c].data());
            }
            // Indices count from the start of the mesh, not of the face: the third face of the
            // first box starts at 8 and gives 8, 9, 10, 8, 10, 11.
            const std::vector<uint32_t> triangles = {first, first + 1, first + 2, first, first + 2, first + 3};
            if (parts == SknBoxParts::kEachMaterial && !mesh.primitives.empty() &&
                mesh.primitives.back().material == box->material) {
                // Another face of the material's part.
                SknPrimitive& part = mesh.primitives.back();
                // The part keeps the first vertex of its first face and grows over the vertices
                // stored after it. One whole box ends with 24 vertices and 36 indices.
                part.count += 4;
                part.triangles.insert(part.triangles.end(), triangles.begin(), triangles.end());
                continue;
            }
            SknPrimitive part;
            part.material = box->material;
            part.first = first;
            part.count = 4;
            part.palette = bones.empty() ? -1 : 0;
            part.triangles = triangles;
            if (hardware) {
                part.hwTriangles = true;
                // Strip indices have 16 bits, so a hardware mesh must stay within 65536 vertices,
                // which is 2730 boxes of 24.
                part.strip = {uint16_t(first), uint16_t(first + 1), uint16_t(first + 3), uint16_t(first + 2)};
            }
            mesh.primitives.push_back(part);
        }
    }
    if (hardware) SknFinishHWRecord(mesh);
    return mesh;
}
