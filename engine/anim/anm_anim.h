// Animation files: skeletons (trees) of named nodes with key tracks, kept as
// relocatable asset images and read in place once loaded.
//
// An image (map_image.h) whose heap root is the ANM_Anim record:
//
//   ANM_Anim   0 4 bytes  4 u16 exporter  6 u16 owns its block  8 the image block  12 pointer
//              16 4 bytes  20 i32 start tick  24 i32 end tick  28, 32 i32 time-scale factors
//              36 notes track  40 dictionary of trees (name -> tree)  44 default tree
//              48 u32 exporter  52 the name, zero-terminated
//   tree       a name dictionary (map_dictionary.h): node name -> ANM_Node; the low 16 bits of
//              its payload word number the tree it hangs under (1 = the first tree of the
//              animation's tree dictionary in its order; 0 = a top tree)
//   ANM_Node   84 bytes, 180 for camera nodes (kind 1); see below
//   ANM_Track  key type, modes, flags, routine, count n, n key pointers [, float constant]
//
// A play time of p seconds reads tick p x (factor 28 x factor 32) + start.
//
//   ANM_LoadAnim           (block or null, heap, file name or null) -> the animation or null
//   ANM_LoadAnimFromStream (level loader, buffer, buffer size)     -> one animation of a level chunk
//   ANM_FixupAnim          (context, root)  -> the walk that loads (and writes back) an image
//   ANM_BindTrackInterpolators (node)       -> each track learns its key type's routine
//   ANM_FindNode / ANM_GetNodeName / ANM_ForEachNode
//   ANM_CreateKeyTrack     (flags, heap, key count, key type) -> a track built at run time
//
// Nothing in an image is trusted: the walk checks every pointer, count, key
// type, dictionary and node link against the image before anything is
// relocated (two passes, map_image.h). Refused: key types 0 and above 14,
// pointers that lead outside the image or to something that is not a node
// where a node is expected, parent links that form a cycle.
#pragma once
#include <cstddef>
#include <cstdint>

#include "engine/maplib/map_dictionary.h"
#include "engine/maplib/map_image.h"
#include "engine/math/anm_transform.h"
#include "engine/math/kiv_matrix.h"

struct BIG_Loader;
struct ANM_Anim;
struct ANM_Track;

using ANM_Tree = MAP_Dictionary;

// Key types.
enum : uint8_t {
    ANM_KEY_FLOAT_HERMITE = 1,
    ANM_KEY_FLOAT_BEZIER = 2,
    ANM_KEY_FLOAT_LINEAR = 3,
    ANM_KEY_VECTOR_HERMITE = 4,
    ANM_KEY_VECTOR_BEZIER = 5,
    ANM_KEY_VECTOR_LINEAR = 6,
    ANM_KEY_QUAT_SQUAD_EASE = 7,
    ANM_KEY_QUAT_SQUAD = 8,
    ANM_KEY_QUAT_SLERP = 9,
    ANM_KEY_TRANSFORM = 10,
    ANM_KEY_NOTES = 11,
    ANM_KEY_PACKED_SQUAD_FULL = 12,
    ANM_KEY_PACKED_SQUAD = 13,
    ANM_KEY_PACKED_SLERP = 14,
    ANM_KEY_TYPES = 15,  // 1..14 are known
};

// Byte size of one key of a type (0 for notes, whose size varies, and unknown types).
uint32_t ANM_KeySize(uint32_t keyType);
// True for the float key types 1-3 (their tracks end with a constant).
inline bool ANM_IsFloatKeyType(uint32_t keyType) {
    return keyType >= ANM_KEY_FLOAT_HERMITE && keyType <= ANM_KEY_FLOAT_LINEAR;
}

// Track modes before the first and after the last key.
enum : uint8_t { ANM_MODE_CLAMP = 0, ANM_MODE_REPEAT = 2, ANM_MODE_REPEAT_ALT = 3, ANM_MODE_PINGPONG = 4 };
constexpr uint8_t ANM_TRACK_NO_REMAP = 2;    // track flags: times outside the keys stay as asked
constexpr uint32_t ANM_CREATE_NO_SLOTS = 4;  // ANM_CreateKeyTrack: the caller points the keys itself

struct ANM_Track {
    uint8_t keyType;
    uint8_t before;
    uint8_t after;
    uint8_t flags;
    uint32_t routine;  // the interpolation routine's number (its key type); 0 until bound
    uint32_t count;
    Ptr32<void> keys[1];  // really count of them; float tracks then hold their constant

    void* Key(uint32_t i) const { return keys[i].Get(); }
    int32_t KeyTime(uint32_t i) const { return *static_cast<const int32_t*>(keys[i].Get()); }
    // The value of a float track without keys.
    float Constant() const;
};
static_assert(offsetof(ANM_Track, keys) == 12);

// Notes key (type 11): time, word, entry count m, a word, then m entries.
struct ANM_Note {
    Ptr32<struct ANM_Node> node;
    Ptr32<char> text;
    uint32_t word;  // the next note's word of the note-track code (the first one's is the key's)
};
struct ANM_NotesKey {
    int32_t time;
    uint32_t word;
    uint32_t count;
    uint32_t firstWord;
    ANM_Note notes[1];  // really count of them
};
static_assert(sizeof(ANM_Note) == 12 && offsetof(ANM_NotesKey, notes) == 16);

// Node kinds and evaluation types.
constexpr uint16_t ANM_NODE_CAMERA = 1;
enum : uint16_t { ANM_EVAL_TRANSFORM = 1, ANM_EVAL_TRACKS = 2, ANM_EVAL_AIM = 3 };
constexpr uint32_t ANM_NODE_SIZE = 84;
constexpr uint32_t ANM_CAMERA_NODE_SIZE = 180;

struct ANM_Node {
    uint32_t word0;
    uint16_t kind;
    uint16_t evalType;
    uint16_t channelMask;  // low 6 bits: precedence in blends
    uint16_t cacheIndex;   // set by ANM_BuildNodeIndex
    Ptr32<ANM_Anim> anim;
    Ptr32<ANM_Node> parent;
    Ptr32<ANM_Node> target;  // aim target (type 3)
    int32_t runTime;         // tick of the memoised transform below
    ANM_Transform transform;
    Ptr32<ANM_Track> position;  // types 2 and 3
    Ptr32<ANM_Track> rotation;  // type 1: the transform track; 2: rotation; 3: roll angle
    Ptr32<ANM_Track> scale;
    // Camera nodes only:
    KIV_Matrix cameraMatrix;
    uint16_t cameraWord;
    uint16_t fovKind;  // 0 horizontal, 1 vertical, other: none (a right angle)
    float fov;
    float nearClip;
    float farClip;
    Ptr32<ANM_Track> fovTrack;
    Ptr32<ANM_Track> cameraTrack1;
    Ptr32<ANM_Track> cameraTrack2;
};
static_assert(offsetof(ANM_Node, transform) == 28 && offsetof(ANM_Node, position) == 72 &&
              offsetof(ANM_Node, cameraMatrix) == 84 && offsetof(ANM_Node, fovKind) == 154 &&
              offsetof(ANM_Node, fovTrack) == 168 && sizeof(ANM_Node) == ANM_CAMERA_NODE_SIZE);

struct ANM_Anim {
    uint32_t word0;
    uint16_t exporterWord;
    uint16_t ownsData;
    Ptr32<uint8_t> image;
    Ptr32<void> pointer12;
    uint32_t word16;
    int32_t startTime;
    int32_t endTime;
    int32_t timeScaleA;
    int32_t timeScaleB;
    Ptr32<ANM_Track> notes;
    Ptr32<MAP_Dictionary> trees;
    Ptr32<ANM_Tree> defaultTree;
    uint32_t exporterWord48;
    char name[4];  // zero-terminated, runs on
};
static_assert(offsetof(ANM_Anim, ownsData) == 6 && offsetof(ANM_Anim, image) == 8 &&
              offsetof(ANM_Anim, name) == 52);

// Per (node, name, user): 0 stops the walk.
using ANM_NodeVisitor = int (*)(ANM_Node* node, const char* name, void* user);

ANM_Anim* ANM_LoadAnim(void* image, MAP_Heap* heap, const char* fileName);
// Reads one animation (its 12-byte header, then the rest) from the level
// loader's chunk stream into buffer, which holds bufferSize bytes, and loads
// it. Every failure answers null after the loader's error callback got -1
// once, with the reason for the level loader (BIG_FailChunk): a read that
// fails (reported by the chunk reader), a header whose size does not fit the
// buffer, an image that is refused. A partly read image is never relocated.
ANM_Anim* ANM_LoadAnimFromStream(BIG_Loader* loader, void* buffer, uint32_t bufferSize);
bool ANM_FixupAnim(MAP_FixupContext* context, ANM_Anim* root);
// The walk as MAP_LoadImage and MAP_WriteImage take it.
bool ANM_FixupAnimWalk(MAP_FixupContext* context, void* root, void* user);
void ANM_BindTrackInterpolators(ANM_Node* node);

ANM_Node* ANM_FindNode(const ANM_Anim* anim, const char* treeName, const char* nodeName);
ANM_Tree* ANM_FindTree(const ANM_Anim* anim, const char* treeName);
const char* ANM_GetNodeName(const ANM_Node* node);
int ANM_ForEachNode(const ANM_Anim* anim, ANM_NodeVisitor visitor, void* user);
ANM_Track* ANM_CreateKeyTrack(uint32_t flags, MAP_Heap* heap, uint32_t keyCount, uint32_t keyType);

// Dictionary walking: the i-th entry in the dictionary's order, or null.
uint32_t ANM_DictionaryCount(const MAP_Dictionary* dictionary);
MAP_DictEntry* ANM_DictionaryEntry(const MAP_Dictionary* dictionary, uint32_t index);
// The pointer stored as an entry's value.
void* ANM_EntryPointer(MAP_DictEntry* entry);
// The 1-based number of the tree its parent tree is, 0 for a top tree.
inline uint32_t ANM_TreeParentNumber(const ANM_Tree* tree) {
    return tree->m_payload.Offset() & 0xFFFF;
}
