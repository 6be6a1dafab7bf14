/*
 * Turns position-independent animation images into usable ANM_Anim objects, and offers lookups,
 * node visiting and key track creation on top. The loaders get an image from a file, a caller's
 * block or a chunk stream and pass it to MAP_LoadImage with a walk that goes from the root to its
 * trees, then nodes, then tracks and keys. Trees and nodes are collected through dictionary
 * callbacks that share one thread-local walk state, so nodes are fixed up only after all trees
 * have been listed. Links between nodes are checked last, because notes can point at nodes too.
 */
#include "engine/anim/anm_anim.h"

#include <cstring>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "engine/anim/anm_internal.h"
#include "engine/core/kiv_debug.h"
#include "engine/filesys/big_archive.h"
#include "engine/filesys/fs_file.h"

namespace {

// Bytes per key, indexed by key type. A zero entry means there is no fixed size:
// ANM_CreateKeyTrack refuses such a type, and FixupTrack uses kNotesHeader for notes keys instead.
constexpr uint32_t kKeySizes[ANM_KEY_TYPES] = {0, 36, 20, 8, 60, 44, 16, 72, 40, 20, 48, 0, 36, 16, 8};
constexpr uint32_t kNotesHeader = 16;

// The state of one walk. Dictionary callbacks get no user value, so the walk
// in progress is reached through this thread's pointer.
struct AnimWalk {
    MAP_FixupContext* context = nullptr;
    ANM_Anim* root = nullptr;
    // Counts dictionary entries, so a tree listed twice adds two here but only one to trees. It is
    // the upper limit for a tree's parent number.
    uint32_t treeEntries = 0;
    std::vector<MAP_Dictionary*> trees;  // distinct, in dictionary order
    std::unordered_set<MAP_Dictionary*> treeSet;
    std::vector<ANM_Node*> nodes;  // distinct, in the order the trees list them
    std::unordered_set<ANM_Node*> nodeSet;
    // First pass: every node link, checked once every node is known.
    std::unordered_map<ANM_Node*, ANM_Node*> parents;
    // Targets of non-null parent, aim and note links, duplicates included; gathered only while
    // checking.
    std::vector<ANM_Node*> linked;
};
// Set only while ANM_FixupAnim runs. The callbacks and node helpers use it without a null test, so
// they must not be called outside that walk.
thread_local AnimWalk* t_walk = nullptr;

// Dictionary callback for the root's trees: relocates the entry's pointer and records the tree. It
// returns 0 once the context has failed, and an entry without a tree is itself a failure.
int TreeSlot(void* slot, MAP_FixupContext* context) {
    auto* tree = MAP_FixupTo(static_cast<Ptr32<MAP_Dictionary>*>(slot), context);
    if (context->Failed()) return 0;
    if (tree == nullptr) return MAP_FixupFail(context, "an animation names a tree that is missing");
    ++t_walk->treeEntries;
    if (t_walk->treeSet.insert(tree).second) t_walk->trees.push_back(tree);
    return 1;
}

// Does for a tree's entries what TreeSlot does for the root's. A node that several trees list is
// kept once, so FixupNode runs once for it. Only ANM_NODE_SIZE bytes are asked for here, because
// the node's kind has not been read yet.
int NodeSlot(void* slot, MAP_FixupContext* context) {
    auto* node = static_cast<ANM_Node*>(MAP_FixupSlot(context, slot, ANM_NODE_SIZE, 4));
    if (context->Failed()) return 0;
    if (node == nullptr) return MAP_FixupFail(context, "a tree names a node that is missing");
    if (t_walk->nodeSet.insert(node).second) t_walk->nodes.push_back(node);
    return 1;
}

// A node link (parent, aim target, note): relocated; checked against the
// walked nodes once all of them are known.
ANM_Node* FixupNodeLink(MAP_FixupContext* context, Ptr32<ANM_Node>* slot) {
    auto* node = static_cast<ANM_Node*>(MAP_FixupSlot(context, slot, ANM_NODE_SIZE, 4));
    if (node != nullptr && context->m_checking) t_walk->linked.push_back(node);
    return node;
}

// Fixes up one key whose first bytes the caller has already placed inside the image. Keys of other
// types are flat and just read at their table size; a notes key carries a variable list of notes
// with links and texts of their own.
bool FixupKey(MAP_FixupContext* context, uint8_t keyType, void* key) {
    if (keyType != ANM_KEY_NOTES) return MAP_FixupRead(context, key, kKeySizes[keyType]);
    auto* notes = static_cast<ANM_NotesKey*>(key);
    // The first note's code word (and each note's last word) is the note-track code's.
    if (!MAP_FixupRead(context, notes, 12) || !MAP_FixupWrite(context, &notes->firstWord, 4)) return false;
    // Widened to 64 bits so that a huge stored count cannot wrap the size below and slip past the
    // bounds test that guards the loop.
    const uint64_t count = notes->count;
    if (!ANM_InImage(context, notes, kNotesHeader + count * sizeof(ANM_Note)))
        return MAP_FixupFail(context, "a notes key runs past the image");
    for (uint32_t i = 0; i < count; ++i) {
        ANM_Note& note = notes->notes[i];
        FixupNodeLink(context, &note.node);
        const char* text = static_cast<const char*>(MAP_FixupSlot(context, &note.text, 1, 1));
        // One test covers both the node link and the text slot above, since a failure stays
        // recorded in the context. A null text is allowed.
        if (context->Failed()) return false;
        if (text != nullptr && !ANM_FixupText(context, text)) return false;
        if (!MAP_FixupWrite(context, &note.word, 4)) return false;
    }
    return true;
}

// A track and its keys. requiredType, when not 0, is the only key type allowed.
bool FixupTrack(MAP_FixupContext* context, Ptr32<ANM_Track>* slot, uint8_t requiredType = 0) {
    ANM_Track* track = MAP_FixupTo(slot, context, 12);
    if (context->Failed()) return false;
    // A null track slot is valid and simply means there is nothing to walk, whereas a null key
    // inside a track is refused further down.
    if (track == nullptr) return true;
    if (!MAP_FixupRead(context, track, 4) || !MAP_FixupWrite(context, &track->routine, 4) ||
        !MAP_FixupRead(context, &track->count, 4)) {
        return false;
    }
    const uint8_t type = track->keyType;
    if (type == 0 || type >= ANM_KEY_TYPES) return MAP_FixupFail(context, "a track has an unknown key type");
    if (requiredType != 0 && type != requiredType)
        return MAP_FixupFail(context, "a notes track holds keys of another type");
    const uint64_t count = track->count;
    const bool isFloat = ANM_IsFloatKeyType(type);
    // The layout is 12 bytes of header, one 4-byte slot per key and, for float key types, one more
    // float. Five keys of a float type need 12 + 20 + 4 = 36 bytes. The count is 64-bit here, so 4
    // * count cannot wrap.
    if (!ANM_InImage(context, track, 12 + 4 * count + (isFloat ? 4 : 0)))
        return MAP_FixupFail(context, "a track's keys run past the image");
    if (isFloat && !MAP_FixupRead(context, &track->keys[count], 4)) return false;
    // A notes key is first checked for its header alone; FixupKey checks the rest once it has read
    // the note count.
    const uint32_t keyBytes = type == ANM_KEY_NOTES ? kNotesHeader : kKeySizes[type];
    for (uint32_t i = 0; i < count; ++i) {
        void* key = MAP_FixupSlot(context, &track->keys[i], keyBytes, 4);
        if (context->Failed()) return false;
        if (key == nullptr) return MAP_FixupFail(context, "a track has a missing key");
        if (!FixupKey(context, type, key)) return false;
    }
    if (!context->m_loading) track->routine = 0;  // stored tracks are unbound
    return true;
}

// Fixes up one collected node: its owner, its links, its run-time fields and the tracks it uses.
// The kind and evaluation type decide which slots are followed, and ANM_BindTrackInterpolators
// makes the same choice, so the two must be changed together.
bool FixupNode(MAP_FixupContext* context, ANM_Node* node) {
    if (!MAP_FixupRead(context, node, 8) || !MAP_FixupWrite(context, &node->channelMask, 4)) return false;
    const bool camera = node->kind == ANM_NODE_CAMERA;
    // NodeSlot vouched only for the plain node size, so the larger camera part needs its own test
    // before the camera fields below are touched.
    if (camera && !ANM_InImage(context, node, ANM_CAMERA_NODE_SIZE))
        return MAP_FixupFail(context, "a camera node runs past the image");
    ANM_Anim* owner = MAP_FixupTo(&node->anim, context, offsetof(ANM_Anim, name) + 1);
    if (context->Failed()) return false;
    // A null owner fails here as well, because the root is never null during a walk.
    if (context->m_checking && owner != t_walk->root)
        return MAP_FixupFail(context, "a node belongs to another animation");
    ANM_Node* parent = FixupNodeLink(context, &node->parent);
    // Stored for parentless nodes too, with null as the value that ends a chain in CheckNodeLinks.
    if (context->m_checking) t_walk->parents[node] = parent;
    FixupNodeLink(context, &node->target);
    if (context->Failed() || !MAP_FixupWrite(context, &node->runTime, 4 + sizeof(ANM_Transform)))
        return false;

    // The tracks its type evaluates are walked; the other slots are only read.
    const uint16_t type = node->evalType;
    const bool tracks = type == ANM_EVAL_TRACKS || type == ANM_EVAL_AIM;
    Ptr32<ANM_Track>* slots[3] = {&node->position, &node->rotation, &node->scale};
    for (int i = 0; i < 3; ++i) {
        // ANM_EVAL_TRANSFORM follows only slot 1, the rotation track. A slot that is not walked
        // keeps its stored value, so it must not be dereferenced as a track.
        const bool walked = tracks || (type == ANM_EVAL_TRANSFORM && i == 1);
        if (walked ? !FixupTrack(context, slots[i]) : !MAP_FixupRead(context, slots[i], 4)) return false;
    }
    if (camera) {
        if (!MAP_FixupRead(context, &node->cameraMatrix,
                           offsetof(ANM_Node, fovTrack) - offsetof(ANM_Node, cameraMatrix)) ||
            !FixupTrack(context, &node->fovTrack) || !FixupTrack(context, &node->cameraTrack1) ||
            !FixupTrack(context, &node->cameraTrack2)) {
            return false;
        }
    }
    // Binding follows the track pointers, so it has to come after the slots above have been
    // relocated.
    if (ANM_Relocating(context)) ANM_BindTrackInterpolators(node);
    return !context->Failed();
}

// First pass, once every node is known: links lead to nodes of this
// animation, and no parent chain runs in a cycle.
bool CheckNodeLinks(MAP_FixupContext* context, AnimWalk& walk) {
    // This loop must come first: it proves that parents are collected nodes, which keeps the
    // chains below within the known set.
    for (ANM_Node* node : walk.linked) {
        if (walk.nodeSet.count(node) == 0)
            return MAP_FixupFail(context,
                                 "a node link leads to something that is not a node of the animation");
    }
    const size_t limit = walk.nodes.size();
    for (ANM_Node* node : walk.nodes) {
        size_t steps = 0;
        for (ANM_Node* at = walk.parents[node]; at != nullptr; at = walk.parents[at]) {
            // Without a cycle, a chain over n nodes takes at most n - 1 steps, so going beyond n
            // proves one. With three nodes linked A to B to C and back to A, the fourth step
            // exceeds the limit of 3 and fails.
            if (++steps > limit) return MAP_FixupFail(context, "a node's parent links run in a cycle");
        }
    }
    return true;
}

}  // namespace

uint32_t ANM_KeySize(uint32_t keyType) {
    return keyType < ANM_KEY_TYPES ? kKeySizes[keyType] : 0;
}

// Reads the float stored directly after the last key slot, which only float key types have. With a
// count of 3 that is keys[3], at byte 12 + 3 * 4 = 24 of the track. The slot is typed as a
// pointer, hence the byte copy.
float ANM_Track::Constant() const {
    float value;
    std::memcpy(&value, &keys[count], 4);
    return value;
}

// A missing dictionary or a missing table counts as empty, so loops over the count need no null
// test of their own.
uint32_t ANM_DictionaryCount(const MAP_Dictionary* dictionary) {
    if (dictionary == nullptr) return 0;
    const MAP_DictTable* table = dictionary->m_table.Get();
    return table != nullptr ? table->m_count : 0;
}

// Indexes the sorted list of the first search record. The count test also guards the dereferences
// that follow, as a null dictionary or table gives a count of 0.
MAP_DictEntry* ANM_DictionaryEntry(const MAP_Dictionary* dictionary, uint32_t index) {
    if (index >= ANM_DictionaryCount(dictionary)) return nullptr;
    const MAP_SearchRecord* records = dictionary->m_table->m_records.Get();
    return records[0].m_sorted.Get()[index].Get();
}

// An entry's value here is a 32-bit image pointer, copied out bytewise and then resolved. Null
// passes through, so a lookup result can be handed straight in.
void* ANM_EntryPointer(MAP_DictEntry* entry) {
    if (entry == nullptr) return nullptr;
    Ptr32<void> value;
    std::memcpy(&value, MAP_EntryValue(entry), 4);
    return value.Get();
}

// Checks that a text ends inside the image and registers its bytes, terminator included: "run"
// reads 4 bytes. The text must already point into the image, since the space left is computed from
// its offset.
bool ANM_FixupText(MAP_FixupContext* context, const char* text) {
    const auto* at = reinterpret_cast<const uint8_t*>(text);
    const size_t left = context->m_size - size_t(at - context->m_image);
    const void* end = std::memchr(at, 0, left);
    if (end == nullptr) return MAP_FixupFail(context, "a text runs to the image's end");
    return MAP_FixupRead(context, at, size_t(static_cast<const uint8_t*>(end) - at) + 1);
}

// Loads a whole image file into a block from the heap, or returns null after printing one message
// for whatever went wrong. The caller owns the block and must free it to the same heap.
void* ANM_ReadImageFile(const char* fileName, MAP_Heap* heap, const char* kind) {
    FS_File file;
    void* block = nullptr;
    if (FS_OpenRead(&file, fileName)) {
        MAP_ImageHeader header;
        bool failed = false;
        // The header is read and checked on its own first, because it supplies the size and
        // alignment for the allocation. It is then copied into the block, and only the remainder
        // is read behind it.
        if (FS_Read(sizeof(header), &header, &failed, &file) == sizeof(header) && !failed &&
            MAP_CheckImageHeader(header) == nullptr) {
            block = MAP_MemAlloc(heap, header.m_total, false, int(header.m_log2Align));
            if (block != nullptr) {
                std::memcpy(block, &header, sizeof(header));
                const uint32_t rest = header.m_total - MAP_IMAGE_HEADER;
                if (FS_Read(rest, static_cast<uint8_t*>(block) + MAP_IMAGE_HEADER, &failed, &file) != rest ||
                    failed) {
                    MAP_MemFree(heap, block);
                    block = nullptr;
                }
            }
        }
        FS_Close(&file);
    }
    if (block == nullptr) KIV_DebugPrint("Error loading %s \"%s\"\n", kind, fileName);
    return block;
}

// The order matters: the tree list yields the trees, the trees yield the nodes, and only then can
// nodes and links be judged. It is the same walk whether the context is checking, relocating or
// storing, with flags selecting the steps that differ.
bool ANM_FixupAnim(MAP_FixupContext* context, ANM_Anim* root) {
    if (root == nullptr) return MAP_FixupFail(context, "the image has no root record");
    AnimWalk walk;
    walk.context = context;
    walk.root = root;
    AnimWalk* outer = t_walk;
    t_walk = &walk;
    // Every return after this point has to go through done. The walk lives on this stack frame, so
    // t_walk would otherwise be left dangling; restoring the outer value also lets walks nest.
    auto done = [&](bool ok) {
        t_walk = outer;
        return ok && !context->Failed();
    };

    // The root: the words the loader sets, the times, the name.
    if (!MAP_FixupRead(context, root, 4) || !MAP_FixupWrite(context, &root->exporterWord, 8) ||
        !MAP_FixupRead(context, &root->word16, 20) || !MAP_FixupRead(context, &root->exporterWord48, 4) ||
        !ANM_FixupText(context, root->name)) {
        return done(false);
    }
    // 1: the trees and their nodes.
    MAP_FixupSlot(context, &root->pointer12, 1, 1);
    MAP_Dictionary* trees = MAP_FixupTo(&root->trees, context);
    ANM_Tree* defaultTree = MAP_FixupTo(&root->defaultTree, context);
    if (context->Failed()) return done(false);
    if (trees != nullptr && !MAP_FixupDictionary(context, trees, &MAP_FixupNothing, &TreeSlot))
        return done(false);
    for (MAP_Dictionary* tree : walk.trees) {
        if (!MAP_FixupDictionary(context, tree, &MAP_FixupNothing, &NodeSlot)) return done(false);
        // Parent numbers may go up to the number of tree entries: with 3 entries, 3 is accepted
        // and 4 is refused.
        if (context->m_checking && ANM_TreeParentNumber(tree) > walk.treeEntries)
            return done(MAP_FixupFail(context, "a tree hangs under a tree the animation does not have"));
    }
    if (context->m_checking && defaultTree != nullptr && walk.treeSet.count(defaultTree) == 0)
        return done(MAP_FixupFail(context, "the default tree is not one of the animation's trees"));
    for (ANM_Node* node : walk.nodes) {
        if (!FixupNode(context, node)) return done(false);
    }
    // 2: the notes track.
    if (!FixupTrack(context, &root->notes, ANM_KEY_NOTES)) return done(false);
    // Placed after the notes track because its notes add to the linked nodes as well.
    if (context->m_checking && !CheckNodeLinks(context, walk)) return done(false);
    if (!context->m_loading) {
        // The loader's marks are not part of the stored form.
        root->ownsData = 0;
        root->image.SetOffset(0);
    }
    return done(true);
}

// Adapts ANM_FixupAnim to the walk signature that MAP_LoadImage takes; the user value is not
// needed.
bool ANM_FixupAnimWalk(MAP_FixupContext* context, void* root, void*) {
    return ANM_FixupAnim(context, static_cast<ANM_Anim*>(root));
}

// Stores each used track's key type as its routine number, or 0 when the type is out of range.
// Only tracks that the evaluation type or camera kind makes use of are touched, since the other
// slots may hold pointers that were never relocated.
void ANM_BindTrackInterpolators(ANM_Node* node) {
    if (node == nullptr) return;
    auto bind = [](ANM_Track* track) {
        if (track != nullptr)
            track->routine = track->keyType > 0 && track->keyType < ANM_KEY_TYPES ? track->keyType : 0;
    };
    if (node->evalType == ANM_EVAL_TRANSFORM) {
        bind(node->rotation.Get());
    } else if (node->evalType == ANM_EVAL_TRACKS || node->evalType == ANM_EVAL_AIM) {
        bind(node->position.Get());
        bind(node->rotation.Get());
        bind(node->scale.Get());
    }
    if (node->kind == ANM_NODE_CAMERA) {
        bind(node->fovTrack.Get());
        bind(node->cameraTrack1.Get());
        bind(node->cameraTrack2.Get());
    }
}

// Tries the file first and falls back to the image passed in when the file cannot be read. With
// neither, it returns null. The walk decides which kind of root is expected.
void* ANM_LoadImageRoot(void* image, MAP_Heap* heap, const char* fileName, const char* kind,
                        MAP_FixupWalk walk) {
    bool owns = false;
    if (fileName != nullptr) {
        if (void* block = ANM_ReadImageFile(fileName, heap, kind)) {
            image = block;
            owns = true;
        }
    }
    if (image == nullptr) return nullptr;
    MAP_Heap* imageHeap = MAP_LoadImage(image, heap, walk, nullptr);
    if (imageHeap == nullptr) {
        // Only a block read here is freed on failure; an image passed in stays with the caller.
        if (owns) MAP_MemFree(heap, image);
        return nullptr;
    }
    // Both roots: u16 at 6 whether the root owns its block, its block at 8.
    auto* root = static_cast<uint8_t*>(imageHeap->m_root.Get());
    const uint16_t ownsData = owns ? 1 : 0;
    // Recorded after loading, because the walk treats these root words as the loader's to write.
    // The offsets are used directly so that one function can serve both root types.
    std::memcpy(root + 6, &ownsData, 2);
    reinterpret_cast<Ptr32<uint8_t>*>(root + 8)->Set(static_cast<uint8_t*>(image));
    return root;
}

ANM_Anim* ANM_LoadAnim(void* image, MAP_Heap* heap, const char* fileName) {
    return static_cast<ANM_Anim*>(ANM_LoadImageRoot(image, heap, fileName, "ANM_Anim", &ANM_FixupAnimWalk));
}

// Reads one image from a chunk into the caller's buffer and loads it in place. The animation
// records that buffer as its image without owning it, so the buffer must outlive the animation.
ANM_Anim* ANM_LoadAnimFromStream(BIG_Loader* loader, void* buffer, uint32_t bufferSize) {
    if (loader == nullptr || buffer == nullptr) return nullptr;
    auto* bytes = static_cast<uint8_t*>(buffer);
    if (bufferSize < MAP_IMAGE_HEADER) {
        BIG_FailChunk(loader, "an animation image is cut inside its header");
        return nullptr;
    }
    // A failed read has been reported by the chunk reader.
    if (BIG_ReadChunkData(loader, MAP_IMAGE_HEADER, bytes) != MAP_IMAGE_HEADER) return nullptr;
    uint32_t total;
    std::memcpy(&total, bytes, 4);
    // The size comes from the stream, so it is held to the buffer before it sets the length of the
    // second read.
    if (total < MAP_IMAGE_MIN_TOTAL || total > bufferSize) {
        KIV_DebugPrint("Error loading ANM_Anim: its size %u does not fit the %u bytes left for it\n", total,
                       bufferSize);
        BIG_FailChunk(loader, total < MAP_IMAGE_MIN_TOTAL
                                  ? "an animation image's size is too small for an image"
                                  : "an animation image's size runs past its chunk");
        return nullptr;
    }
    const uint32_t rest = total - MAP_IMAGE_HEADER;
    if (BIG_ReadChunkData(loader, rest, bytes + MAP_IMAGE_HEADER) != rest) return nullptr;
    ANM_Anim* anim = ANM_LoadAnim(buffer, nullptr, nullptr);
    if (anim == nullptr) BIG_FailChunk(loader, "an animation image is malformed and was refused");
    return anim;
}

// A null name selects the default tree, which may itself be null.
ANM_Tree* ANM_FindTree(const ANM_Anim* anim, const char* treeName) {
    if (anim == nullptr) return nullptr;
    if (treeName == nullptr) return anim->defaultTree.Get();
    MAP_Dictionary* trees = anim->trees.Get();
    if (trees == nullptr) return nullptr;
    return static_cast<ANM_Tree*>(ANM_EntryPointer(MAP_DictionaryFind(trees, treeName)));
}

// With a null tree name, only the default tree is searched, not all of them.
ANM_Node* ANM_FindNode(const ANM_Anim* anim, const char* treeName, const char* nodeName) {
    ANM_Tree* tree = ANM_FindTree(anim, treeName);
    if (tree == nullptr || nodeName == nullptr) return nullptr;
    return static_cast<ANM_Node*>(ANM_EntryPointer(MAP_DictionaryFind(tree, nodeName)));
}

// Nodes do not hold their own names, so this scans the trees' entries for one that points at the
// node. If several trees list it, the first match in tree order gives the name. The cost grows
// with the total number of entries.
const char* ANM_GetNodeName(const ANM_Node* node) {
    if (node == nullptr) return nullptr;
    const ANM_Anim* anim = node->anim.Get();
    const MAP_Dictionary* trees = anim != nullptr ? anim->trees.Get() : nullptr;
    for (uint32_t t = 0; t < ANM_DictionaryCount(trees); ++t) {
        auto* tree = static_cast<ANM_Tree*>(ANM_EntryPointer(ANM_DictionaryEntry(trees, t)));
        for (uint32_t i = 0; i < ANM_DictionaryCount(tree); ++i) {
            MAP_DictEntry* entry = ANM_DictionaryEntry(tree, i);
            if (ANM_EntryPointer(entry) == node) return MAP_EntryName(entry);
        }
    }
    return nullptr;
}

// Visits entries, not distinct nodes, so a node listed in two trees is visited twice. The walk
// stops and returns 0 as soon as the visitor returns zero; a null animation has nothing to visit
// and returns 1.
int ANM_ForEachNode(const ANM_Anim* anim, ANM_NodeVisitor visitor, void* user) {
    const MAP_Dictionary* trees = anim != nullptr ? anim->trees.Get() : nullptr;
    for (uint32_t t = 0; t < ANM_DictionaryCount(trees); ++t) {
        auto* tree = static_cast<ANM_Tree*>(ANM_EntryPointer(ANM_DictionaryEntry(trees, t)));
        for (uint32_t i = 0; i < ANM_DictionaryCount(tree); ++i) {
            MAP_DictEntry* entry = ANM_DictionaryEntry(tree, i);
            if (!visitor(static_cast<ANM_Node*>(ANM_EntryPointer(entry)), MAP_EntryName(entry), user))
                return 0;
        }
    }
    return 1;
}

// Allocates a track and its key storage as one block: header, key slots, the extra float for float
// key types, then the key bodies. The count starts at 0 even though there is room for keyCount
// keys.
ANM_Track* ANM_CreateKeyTrack(uint32_t flags, MAP_Heap* heap, uint32_t keyCount, uint32_t keyType) {
    const uint32_t keySize = ANM_KeySize(keyType);
    if (keyType == 0 || keyType >= ANM_KEY_TYPES || keySize == 0)
        return nullptr;  // no routine, no fixed size
    // Three keys of 20 bytes take 12 + 3 * (4 + 20) = 84 bytes, or 88 with the extra float. The
    // 64-bit product cannot wrap before the limit is tested.
    const uint64_t bytes = 12 + uint64_t(keyCount) * (4 + keySize) + (ANM_IsFloatKeyType(keyType) ? 4 : 0);
    if (bytes > 0x7FFFFFFF) return nullptr;
    auto* track = static_cast<ANM_Track*>(MAP_MemAlloc(heap, size_t(bytes), true, 2));
    if (track == nullptr) return nullptr;
    track->keyType = uint8_t(keyType);
    track->before = ANM_MODE_REPEAT_ALT;
    track->after = ANM_MODE_REPEAT_ALT;
    track->flags = uint8_t(flags);
    track->count = 0;
    track->routine = keyType;
    // Points each slot at its own key body behind the slot array. With ANM_CREATE_NO_SLOTS the
    // room is still reserved, but the caller must set the slots.
    if ((flags & ANM_CREATE_NO_SLOTS) == 0) {
        auto* slots =
            reinterpret_cast<uint8_t*>(&track->keys[keyCount]) + (ANM_IsFloatKeyType(keyType) ? 4 : 0);
        for (uint32_t i = 0; i < keyCount; ++i) track->keys[i].Set(slots + size_t(i) * keySize);
    }
    return track;
}
