/*
 * Runs the text notes of an animation as commands on the object that plays it. ICData::Update
 * turns the elapsed stretch of time into ticks with NoteTick and has the notes in it sent to
 * NoteTrackDispatch. That splits a note into words once through ParseNote, keeps the result in the
 * animation key, and walks the words with a single index that the commands move past their own
 * arguments. Words missing from kCommands go to the object's OnAnimEvent. The parsed forms are
 * shared by later plays until FreeParsedNotes drops them.
 */
#include "game/objects/note_tracks.h"

#include <strings.h>

#include <cctype>
#include <cmath>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <vector>

#include "engine/anim/anm_anim.h"
#include "engine/anim/anm_eval.h"
#include "engine/containers/kiv_list.h"
#include "engine/core/kiv_debug.h"
#include "engine/maplib/map_arena.h"
#include "game/ai/generic_ai_object.h"
#include "game/ai/captain_object.h"
#include "game/level/level_assets.h"
#include "game/objects/object.h"
#include "game/objects/object_factory.h"
#include "game/objects/object_system.h"
#include "game/render/camera_system.h"
#include "game/effects/fx_system.h"
#include "game/world/debug_channel.h"
#include "game/world/game.h"

namespace {

// Every parsed form made ("parsed note track"), freed with the level's animations.
std::vector<ParsedNote*>& ParsedForms() {
    static std::vector<ParsedNote*> forms;
    return forms;
}

bool IsSpace(char c) {
    // The cast is needed because isspace is undefined for negative values, which a plain char
    // above 127 can have.
    return std::isspace(static_cast<unsigned char>(c)) != 0;
}

}  // namespace

// Splits the text in place: the spaces after words become terminators and the tokens point into
// the text, which must therefore be writable and outlive the parsed form. The slot holds the
// form's arena offset, with 0 for not yet parsed, so later calls return the same form and ignore
// the text. A first pass counts the words to size the block, a second one records them.
ParsedNote* ParseNote(uint32_t* slot, char* text, const char* nodeName) {
    if (slot == nullptr) return nullptr;
    if (*slot != 0) return static_cast<ParsedNote*>(MAP_Arena::FromOffset(*slot));
    if (text == nullptr) return nullptr;
    int32_t count = 0;
    for (const char* p = text; *p != '\0';) {
        while (IsSpace(*p)) ++p;
        if (*p == '\0') break;
        ++count;
        while (*p != '\0' && !IsSpace(*p)) ++p;
    }
    // Room for at least one token is kept even for blank text, which gives a form with no tokens
    // rather than a failure.
    const size_t bytes = offsetof(ParsedNote, tokens) + sizeof(char*) * size_t(count > 0 ? count : 1);
    auto* note = static_cast<ParsedNote*>(MAP_Arena::Alloc(bytes));
    // On failure the slot is still 0 and the text is uncut, so a later call can try again.
    if (note == nullptr) {
        KIV_DebugPrint("ParseNote: no memory for a parsed note track\n");
        return nullptr;
    }
    note->nodeName = nodeName;
    note->tokenCount = count;
    int32_t n = 0;
    for (char* p = text; *p != '\0' && n < count;) {
        while (IsSpace(*p)) ++p;
        if (*p == '\0') break;
        note->tokens[n++] = p;
        while (*p != '\0' && !IsSpace(*p)) ++p;
        // Only a separator is overwritten. The last word may already end at the text's own
        // terminator, and stepping past that would leave the text.
        if (*p != '\0') *p++ = '\0';
    }
    *slot = MAP_Arena::OffsetOf(note);
    ParsedForms().push_back(note);
    return note;
}

// The slots in the animation keys keep their old offsets, so those keys must not be dispatched
// again after this.
void FreeParsedNotes() {
    for (ParsedNote* note : ParsedForms()) MAP_Arena::Free(note);
    ParsedForms().clear();
}

uint32_t CountParsedNotes() {
    return uint32_t(ParsedForms().size());
}

// The index moves on even when there is no such word. A missing argument reads as an empty string,
// which the number readers below turn into 0.
const char* GetNoteArgString(const ParsedNote* note, int32_t* index) {
    const int32_t i = (*index)++;
    if (note == nullptr || i < 0 || i >= note->tokenCount) return "";
    return note->tokens[i];
}

int32_t GetNoteArgInt(const ParsedNote* note, int32_t* index) {
    int value = 0;
    // Only the start of the word has to be a number: "12abc" gives 12 and "abc" gives 0. The word
    // is used up in both cases.
    if (std::sscanf(GetNoteArgString(note, index), "%d", &value) != 1) return 0;
    return int32_t(value);
}

float GetNoteArgFloat(const ParsedNote* note, int32_t* index) {
    float value = 0.0f;
    if (std::sscanf(GetNoteArgString(note, index), "%f", &value) != 1) return 0.0f;
    return value;
}

// Converts seconds to an animation tick, limited to the int32_t range because converting a larger
// double is undefined. With start 100, time 0.5 and scales 30 and 160, the result is 100 + 2400 =
// 2500. The order of truncation matters for negative starts: -10 + 4.5 is cut to -5, while cutting
// 4.5 first would give -6.
int32_t NoteTick(const ANM_Anim* anim, float time) {
    // The start is added before the truncation.
    const double value =
        double(anim->startTime) + double(time) * double(anim->timeScaleA) * double(anim->timeScaleB);
    // The test is negated because a comparison with NaN is false; a direct "less or equal" would
    // let NaN through to the conversion.
    if (!(value > -2147483648.0)) return INT32_MIN;  // NaN too
    if (value >= 2147483647.0) return INT32_MAX;
    return int32_t(std::trunc(value));
}

namespace {

// Where the note's command runs: the object, the note and its token index.
struct NoteContext {
    Object* object;
    const ParsedNote* note;
    // Points at the dispatcher's own counter. String, Int and Float each advance it by one, so the
    // order of the calls is the order of the arguments in the note.
    int32_t* index;

    const char* String() const { return GetNoteArgString(note, index); }
    int32_t Int() const { return GetNoteArgInt(note, index); }
    float Float() const { return GetNoteArgFloat(note, index); }
    const char* Node() const { return note->nodeName; }
};

bool IsNull(const char* name) {
    return name == nullptr || name[0] == '\0' || strcasecmp(name, "null") == 0;
}

// The world transform of the object's bone ("null" or none: the object's own
// transform; a missing bone gives the object's own transform too).
void BoneTransform(Object* object, const char* bone, KIV_Matrix* out) {
    Object::GetBoneTransform(object, IsNull(bone) ? nullptr : bone, out, false, nullptr, nullptr, true, 0,
                             false);
}

void BonePosition(Object* object, const char* bone, float* out) {
    KIV_Matrix m;
    BoneTransform(object, bone, &m);
    // The translation sits in elements 3, 7 and 11 of the matrix.
    out[0] = m.m[3];
    out[1] = m.m[7];
    out[2] = m.m[11];
}

void StartFx(const char* name, const FxCreateParams& record) {
    Game* game = g_game;
    FxCreate(false, game != nullptr ? game->m_fx : nullptr, name, &record);
}

// The effect commands. located: at the bone's position (else locked to the
// object at the bone); material: only while the object touches something.
void RunFx(const NoteContext& c, bool located, bool material, bool ownBone) {
    const char* name = c.String();
    // The name comes first, then the bone if the command carries its own; otherwise the note's
    // node is used. Both are read before the contact test, so that an early return leaves the
    // index at the next command.
    const char* bone = ownBone ? c.String() : c.Node();
    FxCreateParams record;
    if (material) {
        const char* surface = nullptr;
        if (!c.object->GetContact(nullptr, nullptr, &surface, 0.0f)) return;
        record.flags |= FX_PLACE_MATERIAL;
        record.material = surface;
        record.materialObject = c.object->GetContactObject();
    }
    if (located) {
        record.flags |= FX_PLACE_POSITION;
        BonePosition(c.object, bone, record.position);
    } else {
        record.flags |= FX_PLACE_LOCKED;
        record.object = c.object;
        record.parentBone = bone;
    }
    StartFx(name, record);
}

// Every object of list 1 with the tag (this object's own for 0), this one
// included. Tag 0 of an object that has no tag of its own would name every
// untagged object of the level: that is refused and reported.
template <class F>
void ForTagged(const char* command, Object* self, uint32_t tag, F&& act) {
    if (tag == 0 && self->GetTagValue() == 0) {
        char line[160];
        std::snprintf(line, sizeof(line), "%s 0 refused: %s has no tag of its own", command,
                      self->GetTemplateName() != nullptr ? self->GetTemplateName() : "an object");
        KIV_DebugPrint("%s\n", line);
        DebugChannel_Note(line);
        return;
    }
    // The matches are gathered into a separate list first, so the action may kill or remove
    // objects without disturbing the walk. The list belongs to this function, which deletes it.
    KIV_List* collected = nullptr;
    Object::CollectByTag(nullptr, self, &collected, true, tag, nullptr);
    if (collected == nullptr) return;
    KIV_ListIterator it;
    for (void* value = KIV_ListIterator::First(collected, &it); value != nullptr;
         value = KIV_ListIterator::Next(&it))
        act(static_cast<Object*>(value));
    delete collected;
}

void KillObject(Object* object) {
    object->Kill(nullptr);
}

// A character first dies without an attacker; then every one leaves play.
void Deactivate(Object* object) {
    if (object->IsCharacter()) static_cast<GenericAIObject*>(object)->HandleDeath(nullptr);
    object->Remove();
}

GenericAIObject* Character(Object* object) {
    return object != nullptr && object->IsCharacter() ? static_cast<GenericAIObject*>(object) : nullptr;
}

KIV_List* Captains() {
    ObjectSystem* system = Object::System();
    return system != nullptr ? system->GetList(OBJLIST_CAPTAINS) : nullptr;
}

// True while no further captain may be made.
bool CaptainsFull() {
    KIV_List* captains = Captains();
    // Turret missions have no limit, and without a captain list nothing can be counted, so the
    // answer is false.
    return captains != nullptr && captains->GetCount() >= NOTE_CAPTAIN_CAP && !IsTurretMission();
}

void CountSpawn() {
    if (g_game != nullptr) ++g_game->m_missionInfo.stats[1];
}

Object* Player() {
    return g_game != nullptr ? g_game->m_player : nullptr;
}

// An object of the template at the transform with the object's spawn flags (null when none is made).
Object* CreateAt(const char* behaviour, const char* templateName, Object* owner, const KIV_Matrix* at) {
    return CreateObject(behaviour, templateName, Object::System(), at, owner->GetSpawnFlags(), nullptr,
                        nullptr, nullptr, 0, OBJECT_TYPE_NONE, 0);
}

void CreateLock(const NoteContext& c) {
    // Each argument gets its own statement because C++ does not fix the order in which the
    // arguments of one call are evaluated.
    const char* templateName = c.String();
    const char* parentBone = c.String();
    const char* childBone = c.String();
    // Made without a transform; the lock to the parent bone below is what ties it to the object.
    Object* made = CreateObject(nullptr, templateName, Object::System(), nullptr, 1023, nullptr, nullptr,
                                nullptr, 0, OBJECT_TYPE_NONE, 0);
    if (made != nullptr) Object::LockObject(parentBone, c.object, made, childBone, 1, 0);
}

void CreateAtBone(const NoteContext& c) {
    const char* templateName = c.String();
    const char* bone = c.String();
    KIV_Matrix at;
    BoneTransform(c.object, bone, &at);
    Object* made = CreateAt(nullptr, templateName, c.object, &at);
    CountSpawn();
    // Targets are for AI characters only.
    if (GenericAIObject* character = Character(made)) character->SetTarget(Player(), 1);
}

void CreateWithInteraction(const NoteContext& c) {
    const char* templateName = c.String();
    const char* bone = c.String();
    const char* interaction = c.String();
    const bool captain = strcasecmp(templateName, "captain") == 0;
    // All three arguments have been read by now, so giving up here does not leave them to be taken
    // for commands.
    if (captain && CaptainsFull()) return;
    KIV_Matrix at;
    BoneTransform(c.object, bone, &at);
    Object* made = CreateAt(nullptr, templateName, c.object, &at);
    CountSpawn();
    if (made == nullptr) return;
    made->SetTransform(false, &at);
    if (GenericAIObject* character = Character(made)) {
        character->PlayICAnim(interaction, 0);
        character->SetTarget(Player(), 1);
    }
    // Joining this list is what makes CaptainsFull count the new captain at the next spawn.
    if (captain && Captains() != nullptr) made->AddToList(Captains());
}

void CreateRocketCaptain(const NoteContext& c) {
    const char* bone = c.String();
    const char* interaction = c.String();
    if (CaptainsFull()) return;
    KIV_Matrix at;
    BoneTransform(c.object, bone, &at);
    Object* made = CreateAt("captain", "captain", c.object, &at);
    CountSpawn();
    if (made == nullptr) return;
    // The cast is checked because SetupRocketLauncher exists for captains, while CreateObject
    // returns a plain Object.
    if (auto* captain = dynamic_cast<CaptainObject*>(made)) captain->SetupRocketLauncher();
    GenericAIObject* character = Character(made);
    if (character != nullptr) character->SetFiringRange(50.0f, 100.0f);
    made->SetTransform(false, &at);
    if (character != nullptr) character->PlayICAnim(interaction, 0);
    if (Captains() != nullptr) made->AddToList(Captains());
}

void SetCamera(const NoteContext& c) {
    // Takes no argument: the camera target is named by the node the note is attached to.
    if (g_game != nullptr && g_game->m_camera != nullptr)
        g_game->m_camera->SetTarget(c.Node(), c.object, nullptr);
}

void PlayCameraPath(const NoteContext& c, int32_t style) {
    const char* name = c.String();
    if (g_game != nullptr && g_game->m_camera != nullptr) g_game->m_camera->PlayCameraPath(name, style, 0);
}

// A command must read all its arguments on each path, even when it then does nothing, or the
// dispatcher will take the leftovers for keywords.
struct NoteCommand {
    const char* keyword;
    void (*run)(const NoteContext& c);
};

// Keywords are compared as whole words without regard to case, so "fx" does not catch
// "fx_material" and the order of the entries does not matter.
const NoteCommand kCommands[] = {
    {"fx_material", [](const NoteContext& c) { RunFx(c, true, true, false); }},
    {"fxlocked_material", [](const NoteContext& c) { RunFx(c, false, true, false); }},
    {"fxlockedbone_material", [](const NoteContext& c) { RunFx(c, false, true, true); }},
    {"fxlocked", [](const NoteContext& c) { RunFx(c, false, false, false); }},
    {"fxlockedbone", [](const NoteContext& c) { RunFx(c, false, false, true); }},
    {"fx", [](const NoteContext& c) { RunFx(c, true, false, false); }},
    {"trigger",
     [](const NoteContext& c) {
         const uint32_t tag = uint32_t(c.Int());
         if (ObjectSystem* system = Object::System()) system->SendTrigger(c.object, tag);
     }},
    {"kill_tag", [](const NoteContext& c) { ForTagged("kill_tag", c.object, uint32_t(c.Int()), KillObject); }},
    {"kill", [](const NoteContext& c) { KillObject(c.object); }},
    {"deactivate_tag",
     [](const NoteContext& c) { ForTagged("deactivate_tag", c.object, uint32_t(c.Int()), Deactivate); }},
    {"deactivate", [](const NoteContext& c) { Deactivate(c.object); }},
    {"create_lock", CreateLock},
    {"create_object", CreateAtBone},
    {"create_object_ic", CreateWithInteraction},
    {"create_rocket_captain_ic", CreateRocketCaptain},
    {"set_camera", SetCamera},
    {"visible", [](const NoteContext& c) { c.object->SetVisible(true); }},
    {"invisible", [](const NoteContext& c) { c.object->SetVisible(false); }},
    {"slow_time",
     [](const NoteContext& c) {
         // Read into two locals to fix the order: factor first, then seconds.
         const float factor = c.Float();
         const float seconds = c.Float();
         if (g_game != nullptr) g_game->SetSlowMotion(factor, seconds);
     }},
    {"camera_path_absolute", [](const NoteContext& c) { PlayCameraPath(c, 1); }},
    {"camera_path_relative", [](const NoteContext& c) { PlayCameraPath(c, 2); }},
};

}  // namespace

// The void pointer is cast straight back, so callers must pass an Object pointer and not one to a
// derived class. The key is written to despite its const type.
void NoteTrackDispatch(const ANM_Anim* anim, const ANM_NotesKey* key, void* object) {
    if (key == nullptr || object == nullptr) return;
    auto* owner = static_cast<Object*>(object);
    // The parsed forms live in the key itself: note i's slot is the word
    // before its node (the key's fourth word for the first note).
    auto* mutableKey = const_cast<ANM_NotesKey*>(key);
    for (uint32_t i = 0; i < key->count; ++i) {
        // Each slot lies one entry back: note 0 uses firstWord, and note 2 uses the word of
        // notes[1].
        uint32_t* slot = i == 0 ? &mutableKey->firstWord : &mutableKey->notes[i - 1].word;
        const ANM_Note& entry = key->notes[i];
        const ParsedNote* note = ParseNote(slot, entry.text.Get(), ANM_GetNodeName(entry.node.Get()));
        if (note == nullptr) continue;
        int32_t index = 0;
        const NoteContext context{owner, note, &index};
        // One note can hold several commands. In "fx spark kill" the keyword "fx" moves the index
        // to 1, the effect reads "spark" and moves it to 2, and "kill" then runs as a command of
        // its own.
        while (index < note->tokenCount) {
            const char* keyword = GetNoteArgString(note, &index);
            const NoteCommand* command = nullptr;
            for (const NoteCommand& c : kCommands)
                if (strcasecmp(keyword, c.keyword) == 0) command = &c;
            // An unknown word is offered to the object together with the index, so that the
            // handler can use up arguments. Words it leaves are tried as keywords in turn.
            if (command != nullptr)
                command->run(context);
            else
                owner->OnAnimEvent(anim, keyword, note, &index);
        }
    }
}

// --- Interaction animations --------------------------------------------------------------

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
const SaveTableEntry ICData::CLASS(ICData)[] = {
    {SAVE_CLASS_HEADER, 0, sizeof(ICData), 1, nullptr, "ICData"},
    SAVE_MEMBER(ICData, m_icFlags, SAVE_DATA, nullptr),
    SAVE_MEMBER(ICData, m_pAnim, SAVE_ANIM_POINTER, nullptr),
    SAVE_MEMBER(ICData, m_time, SAVE_DATA, nullptr),
    SAVE_MEMBER(ICData, m_timeLast, SAVE_DATA, nullptr),
    SAVE_MEMBER(ICData, m_startTransform, SAVE_DATA, nullptr),
    SAVE_MEMBER(ICData, m_instanceTransform, SAVE_DATA, nullptr),
    SAVE_MEMBER(ICData, m_pTarget, SAVE_POINTER, nullptr),
    SAVE_MEMBER(ICData, m_pLockedObject, SAVE_POINTER, nullptr),
    SAVE_MEMBER(ICData, m_animName, SAVE_DATA, nullptr),
    SAVE_MEMBER(ICData, m_looping, SAVE_DATA, nullptr),
    SAVE_MEMBER(ICData, m_loopSnap, SAVE_DATA, nullptr),
    {SAVE_END, 0, 0, 0, nullptr, nullptr},
};
#pragma GCC diagnostic pop

// The start and instance transforms are not touched here. The start transform must be set before a
// loop that snaps back can use it.
void ICData::Init() {
    m_looping = 0;
    m_loopSnap = 0;
    m_icFlags = 0;
    m_pTarget = nullptr;
    m_pLockedObject = nullptr;
    m_pAnim = nullptr;
    m_time = 0.0f;
    m_timeLast = 0.0f;
    m_animName[0] = '\0';
}

namespace {

// Prefers the node with the given name, and falls back to the first node in the tree that has no
// parent.
ANM_Node* ICRootNode(const ANM_Anim* anim, const char* name) {
    if (anim == nullptr) return nullptr;
    if (ANM_Node* named = ANM_FindNode(anim, nullptr, name)) return named;
    ANM_Tree* tree = ANM_FindTree(anim, nullptr);
    for (uint32_t i = 0; i < ANM_DictionaryCount(tree); ++i) {
        auto* node = static_cast<ANM_Node*>(ANM_EntryPointer(ANM_DictionaryEntry(tree, i)));
        if (node != nullptr && node->parent.Get() == nullptr) return node;
    }
    return nullptr;
}

}  // namespace

bool ICData::GetRootMatrix(float time, KIV_Matrix* out) const {
    // Set first, so the caller has a usable matrix even when the result is false.
    KIV_Matrix::SetIdentity(*out);
    ANM_Node* node = ICRootNode(m_pAnim, m_animName);
    if (node == nullptr) return false;
    const int32_t tick = NoteTick(m_pAnim, time);
    // From the node up to its top (a chain of bounded length), then composed downwards.
    ANM_Node* chain[ANM_MAX_CHAIN];
    uint32_t count = 0;
    // The chain runs from the node at index 0 up to its topmost ancestor, and stops at
    // ANM_MAX_CHAIN entries so that the array cannot overflow.
    for (ANM_Node* at = node; at != nullptr && count < ANM_MAX_CHAIN; at = at->parent.Get()) chain[count++] = at;
    // Counts down so that parents are applied before children: three entries are visited as 2, 1,
    // 0. A node without a local transform is skipped, which amounts to an identity step.
    while (count-- > 0) {
        const ANM_Transform* local = ANM_EvaluateNodeLocal(nullptr, chain[count], tick);
        if (local == nullptr) continue;
        KIV_Matrix step;
        KIV_Matrix::SetFromTransform(step, *local);
        KIV_Matrix::Multiply(step, *out, *out);
    }
    return true;
}

// Returns true only when an animation that does not loop has reached its end. The caller advances
// m_time and m_timeLast between calls; this function changes them only at the end of the
// animation.
bool ICData::Update(ICData* data, Object* owner) {
    const ANM_Anim* anim = data->m_pAnim;
    if (anim == nullptr) return false;
    const float length = AnimLength(anim);
    auto fire = [&](float from, float to) {
        ANM_TriggerNotes(anim, NoteTick(anim, from), NoteTick(anim, to), &NoteTrackDispatch, owner);
    };
    // Fired before the end is handled, so notes in the last stretch are not lost when the time has
    // run past the length.
    fire(data->m_timeLast, data->m_time);
    if (data->m_time < length) return false;
    if (!data->m_looping) {
        data->m_time = length;
        return true;
    }
    data->m_timeLast = 0.0f;
    // Keeps the overshoot. With length 2.0 and a step from 1.9 to 2.3, the notes of that step fire
    // first, the time becomes 0.3, and the notes from 0 to 0.3 follow. The caller must then move
    // m_timeLast up to m_time, or that stretch fires again.
    data->m_time -= length;
    fire(0.0f, data->m_time);
    // Puts the owner back where the animation began, so that movement does not add up from one
    // round to the next.
    if (data->m_loopSnap && owner != nullptr) owner->SetTransform(false, &data->m_startTransform);
    return false;
}
