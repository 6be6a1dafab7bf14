// Builds animation (ANM) and skin (SKN) images the way the exporter stores
// them, on the asset-image writer (map_image_writer.h). The layouts are
// drawn in engine/anim/anm_anim.h and engine/anim/anm_skin.h; the writer
// keeps its own copy of every offset and key size, so that tests check one
// against the other.
//
// Trees and mesh dictionaries are name dictionaries that ignore case. A
// tree's payload word numbers the tree it hangs under: 1 for the first tree
// of the animation's tree dictionary in its (sorted) order. Bones name their
// bone by its number in the skin's bone-name dictionary, also in sorted order.
#pragma once
#include <array>
#include <cstdint>
#include <initializer_list>
#include <map>
#include <string>
#include <vector>

// --- Animations ------------------------------------------------------------------------------

// One key: its time, then its words in the layout of its key type (padded
// with zeros to the type's size).
struct AnmKey {
    int32_t time = 0;
    std::vector<uint32_t> words;
};
AnmKey AnmFloatKey(int32_t time, std::initializer_list<float> values);
AnmKey AnmWordKey(int32_t time, std::initializer_list<uint32_t> words);

struct AnmTrackSpec {
    uint8_t keyType = 0;  // 0: no track
    uint8_t before = 0, after = 0, flags = 0;
    std::vector<AnmKey> keys;
    float constant = 0.0f;  // float tracks (types 1-3) only
};

struct AnmNote {
    std::string node;  // "" for none
    std::string text;
};
struct AnmNotesKey {
    int32_t time = 0;
    std::vector<AnmNote> notes;
};

struct AnmNodeSpec {
    std::string name;
    std::string parent;  // "" for a root; looked up in the node's tree, then in every tree
    std::string target;  // aim target
    uint16_t kind = 0;   // 1: camera node
    uint16_t evalType = 2;
    uint16_t channelMask = 0;
    float position[3] = {0, 0, 0};
    float rotation[4] = {0, 0, 0, 1};
    float scale[3] = {1, 1, 1};
    uint32_t flags = 0;
    int32_t runTime = INT32_MIN;  // never evaluated
    AnmTrackSpec positionTrack, rotationTrack, scaleTrack;
    // Camera nodes.
    uint16_t fovKind = 1;
    float fov = 1.0f, nearClip = 1.0f, farClip = 1000.0f;
    AnmTrackSpec fovTrack;
};

struct AnmTreeSpec {
    std::string name;
    std::string parentTree;  // "" for a top tree
    std::vector<AnmNodeSpec> nodes;
};

struct AnmImageSpec {
    std::string name = "anims\\test.anm";
    int32_t start = 0, end = 30, factorA = 30, factorB = 1;
    std::vector<AnmTreeSpec> trees;
    std::string defaultTree;         // "" for the first tree given
    std::vector<AnmNotesKey> notes;  // none: no notes track
    uint8_t notesBefore = 0, notesAfter = 0;
    uint32_t log2Align = 2;
};

// An animation of the name and times, with the trees given.
AnmImageSpec AnmNamed(const std::string& name, int32_t start, int32_t end, int32_t factorA, int32_t factorB,
                      std::vector<AnmTreeSpec> trees = {});

struct AnmImage {
    std::vector<uint8_t> bytes;
    uint32_t root = 0;
    std::map<std::string, uint32_t> nodes;   // "tree/node" -> the node's offset
    std::map<std::string, uint32_t> tracks;  // "tree/node/position|rotation|scale|fov", "notes"
};
AnmImage WriteAnmImage(const AnmImageSpec& spec);

// A chain of nodes bone0 <- bone1 <- ... in one tree, each moved by (0, 0, step)
// from its parent by a linear position track with one key.
AnmTreeSpec AnmChainTree(const std::string& tree, const std::vector<std::string>& names, float step);

// --- Skins -----------------------------------------------------------------------------------

struct SknPosition {
    float p[3] = {0, 0, 0};
    std::vector<uint32_t> bones;  // k of them
    std::vector<float> weights;   // k - 1 of them
};

struct SknPrimitive {
    uint32_t material = 0, first = 0, count = 0;
    int32_t palette = -1;
    std::vector<uint32_t> triangles;  // vertex numbers, three per triangle
    bool hwTriangles = false;         // a hardware index record holding strip
    std::vector<uint16_t> strip;
};

struct SknBone {
    std::string name;
    float bind[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    uint32_t bindFlags = 0;
};

// Element of a hardware vertex format: slot (0 position, 9-12 coordinate sets), stream, offset, type.
struct SknElement {
    uint8_t slot, stream, offset, type;
};

struct SknHWVertices {
    uint32_t vertexCount = 0;
    uint32_t stride[2] = {0, 0};
    std::vector<uint8_t> data[2];
    std::vector<SknElement> elements;
    float decode[24] = {};  // position scale (4), offset (4), per channel u, v scale and u, v offset
    uint32_t fvf = 0;       // the format's flexible-vertex-format code (0x10: it has a normal)
};

// A mesh-part material record (100 bytes; the renderer's layout, game/render/render_mode.h).
// Its texture names go into the skin's name dictionary, which then gets the
// placeholder name "!" in its first place (name id 0 stands for no name).
struct SknMaterial {
    std::string textures[4];
    std::string name;  // the material's name (u16 id at 48; none when empty)
    uint16_t flags = 0;
    uint8_t channels = 0;  // four 2-bit coordinate channels, stage 0 lowest
    uint8_t blendKind = 0;
    float grey = 0.0f, opacity = 1.0f, specularPower = 0.0f;
    uint32_t colours[4] = {0, 0xFF404040u, 0xFFFFFFFFu, 0};  // emissive, ambient, diffuse, specular (ABGR)
    std::string collision;  // the collision material's name (its id at offset 48), "" for none
};

struct SknMeshSpec {
    std::string name;
    uint32_t weights = 0;
    std::vector<SknPosition> positions;
    std::vector<std::array<float, 3>> normals;
    std::vector<std::array<float, 2>> uvs;
    std::vector<uint32_t> positionIndex, normalIndex;  // per vertex
    std::vector<uint32_t> uvIndex[4];                  // per vertex; empty: channel absent
    std::vector<std::vector<uint32_t>> faceLists;      // per normal; none: no face lists
    std::vector<SknPrimitive> primitives;
    std::vector<SknBone> bones;
    std::vector<std::vector<uint16_t>> palettes;
    uint32_t materials = 1;                  // records written (at least the specs below)
    std::vector<SknMaterial> materialSpecs;  // the first records' contents; the rest are zeros
    bool hasHW = false;
    SknHWVertices hw;
};

struct SknDictionarySpec {
    std::string name;
    std::vector<SknMeshSpec> meshes;
};

// A constraint record of the typed-record table: its kind (0 ragdoll, 1
// limited point-to-point, 2 hinge) and its two bodies by bone name (the bone
// record of the first mesh that has the bone; "" for none).
struct SknConstraint {
    uint32_t kind = 2;
    std::string boneA, boneB;
    float pivot[3] = {0, 0, 0};  // object space, unscaled
    float axis[3] = {1, 0, 0};   // plane axis (kind 0), hinge axis (kind 2)
    // Kind 0.
    float twist[3] = {0, 0, 1};
    float twistMin = -0.5f, twistMax = 0.5f, cone = 0.5f, planeMin = -1.0f, planeMax = 1.0f;
    // Kind 2.
    bool limited = false;
    float minAngle = 0.0f, maxAngle = 0.0f;
};

// A limited hinge between the bones about the axis through the pivot.
SknConstraint SknHinge(const std::string& boneA, const std::string& boneB, const float* pivot, const float* axis,
                       float minAngle, float maxAngle);
// A ragdoll joint (kind 0) between the bones at the pivot, twisting about twist.
SknConstraint SknRagdollJoint(const std::string& boneA, const std::string& boneB, const float* pivot,
                              const float* twist, const float* planeAxis);

struct SknImageSpec {
    std::string name = "models\\test.skn";
    std::vector<SknDictionarySpec> dictionaries;  // the first is the default one
    uint32_t typedRecords = 0;                    // records of kind 0 in the typed-record table
    std::vector<SknConstraint> constraints;       // further records of the table
};

// A skin of the name with the mesh dictionaries given.
SknImageSpec SknNamed(const std::string& name, std::vector<SknDictionarySpec> dictionaries = {});

struct SknImage {
    std::vector<uint8_t> bytes;
    uint32_t root = 0;
    std::map<std::string, uint32_t> meshes;      // "dictionary/mesh" -> the mesh's offset
    std::map<std::string, uint32_t> primitives;  // "dictionary/mesh/i"
};
SknImage WriteSknImage(const SknImageSpec& spec);

// The plain hardware vertex record of a mesh: vertices of position, normal
// and one coordinate set (32 bytes each, stream 0, stored as they are),
// added one by one in vertex order, then the record finished.
void SknAddHWVertex(SknMeshSpec& mesh, const float* position, const float* normal, const float* uv);
void SknFinishHWRecord(SknMeshSpec& mesh);
// A mesh of one quad (two triangles, four vertices) rigidly bound to one bone
// per corner pair, weights of type 1, with a palette of its two bones.
SknMeshSpec SknQuadMesh(const std::string& name, const std::string& boneA, const std::string& boneB);
// A box (eight corners, twelve triangles, one part) weighted wholly to one
// bone: its corners min..max in the bone's space, stored where the bone's
// world matrix at rest puts them (16 floats by rows, rotation and
// translation only), and the bone's bind matrix the inverse of that matrix.
SknMeshSpec SknBoneBoxMesh(const std::string& name, const std::string& bone, const float* min, const float* max,
                           const float* boneWorld);
// An unweighted square drawn through the hardware path: 2 x half units around
// (x, y) in the mesh's z = 0 plane, facing +z, its 4 vertices of position,
// normal and one coordinate set (the texture once across), one part with the material.
SknMeshSpec SknHWSquareMesh(const std::string& name, const SknMaterial& material, float half = 1.0f,
                            float x = 0.0f, float y = 0.0f);

// One box of a box mesh: its corners, its material (an index into the
// mesh's materials) and, in a weighted mesh, the bones (indices into the
// mesh's bones) its lower and its upper corners (by z) are weighted to.
struct SknBox {
    float min[3] = {0, 0, 0};
    float max[3] = {1, 1, 1};
    uint32_t material = 0;
    uint32_t lowerBone = 0, upperBone = 0;
};
// How a box mesh's faces are gathered into parts: each face a part of its
// own, or one part for all the faces of each material (as a modelling tool
// exports a mesh).
enum class SknBoxParts { kEachFace, kEachMaterial };
// Boxes in one mesh. Each face has four vertices with the face's outward
// normal and the texture once across it, two triangles turning
// counter-clockwise seen from outside, faces in the order -y, +y, -x, +x,
// +z, -z. With kEachFace every face is a part; with kEachMaterial the boxes
// are taken material by material (in box order within each) and each
// material's faces are one part. With bones the mesh is weighted (one bone a
// corner) and every part draws with one palette of all the bones; without,
// it is unweighted. With hardware the mesh also carries a hardware vertex
// record (position, normal, one coordinate set) and each part its strip
// (kEachFace only: a hardware part of several faces throws).
SknMeshSpec SknBoxMesh(const std::string& name, const std::vector<SknBox>& boxes,
                       const std::vector<SknMaterial>& materials, const std::vector<SknBone>& bones = {},
                       bool hardware = false, SknBoxParts parts = SknBoxParts::kEachFace);
