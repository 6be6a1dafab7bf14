/*
 * Links level markers into splines and walks AI characters along them. Markers sharing a group tag
 * form one spline, and its head, the marker with index 0, holds the sorted key array built by
 * BuildSplineKeys once the markers are listed. The key queries and following methods are meant to
 * be called on that head; the character's path stores its position as curMarker, an index into the
 * array. UpdateSplineFollow moves the character, and when its path runs out FollowSpline carries
 * out the reached key's effects and picks the next key or another spline. Saving writes the keys
 * as archive indices.
 */
#include "game/levelobjects/marker_object.h"

#include <strings.h>

#include <cstring>

#include "engine/containers/kiv_list.h"
#include "engine/core/kiv_debug.h"
#include "engine/core/kiv_memory.h"
#include "engine/core/kiv_random.h"
#include "game/ai/generic_ai_object.h"
#include "game/ai/pathing_grid.h"
#include "game/levelobjects/level_object_props.h"
#include "game/objects/object_system.h"
#include "game/save/save_archive.h"
#include "game/effects/fx_system.h"
#include "game/world/game.h"

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
// m_keys has no entry, since its pointers need translating; SaveWrite and SaveRead handle them.
// The saved m_numKeys tells SaveRead how many key indices follow.
const SaveTableEntry MarkerObject::CLASS(MarkerObject)[] = {
    {SAVE_CLASS_HEADER, 0, sizeof(MarkerObject), 1, Object::CLASSV(Object), "MarkerObject"},
    SAVE_MEMBER(MarkerObject, m_groupID, SAVE_DATA, nullptr),
    SAVE_MEMBER(MarkerObject, m_groupIDNextMin, SAVE_DATA, nullptr),
    SAVE_MEMBER(MarkerObject, m_groupIDNextMax, SAVE_DATA, nullptr),
    SAVE_MEMBER(MarkerObject, m_index, SAVE_DATA, nullptr),
    SAVE_MEMBER(MarkerObject, m_action, SAVE_DATA, nullptr),
    SAVE_MEMBER(MarkerObject, m_flags, SAVE_DATA, nullptr),
    SAVE_MEMBER(MarkerObject, m_speed, SAVE_DATA, nullptr),
    SAVE_MEMBER(MarkerObject, m_trigger, SAVE_DATA, nullptr),
    SAVE_MEMBER(MarkerObject, m_scatterMin, SAVE_DATA, nullptr),
    SAVE_MEMBER(MarkerObject, m_scatterMax, SAVE_DATA, nullptr),
    SAVE_MEMBER(MarkerObject, m_alarmTag, SAVE_DATA, nullptr),
    SAVE_MEMBER(MarkerObject, m_objChargeTagMin, SAVE_DATA, nullptr),
    SAVE_MEMBER(MarkerObject, m_objChargeTagMax, SAVE_DATA, nullptr),
    SAVE_MEMBER(MarkerObject, m_objChargePCT, SAVE_DATA, nullptr),
    SAVE_MEMBER(MarkerObject, m_numKeys, SAVE_DATA, nullptr),
    {SAVE_END, 0, 0, 0, nullptr, nullptr},
};
#pragma GCC diagnostic pop

namespace {

// Bounds a count that comes from a save before it is used to size an allocation.
constexpr uint32_t kMaxSavedKeys = 4096;

KIV_List* SystemList(int index) {
    ObjectSystem* system = Object::System();
    return system != nullptr ? system->GetList(index) : nullptr;
}

PathingGrid* Grid() {
    Game* game = g_game;
    return game != nullptr ? game->m_pathingGrid : nullptr;
}

// rand() scaled into 0..range-1.
uint32_t RandBelow(uint32_t range) {
    // Treats the random value as 15 bits: 16384 with range 10 gives 163840 >> 15 = 5, and 32767
    // gives 9. The 64-bit product keeps a large range from overflowing. A range of 0 gives 0.
    return uint32_t((uint64_t(uint32_t(KIV_RandValue())) * range) >> 15);
}

struct ActionBit {
    const char* word;
    uint32_t bit;
};
const ActionBit kActions[] = {
    {"hide", MARKER_ACTION_HIDE},
    {"attention_guard", MARKER_ACTION_ATTENTION_GUARD},
    {"ready_guard", MARKER_ACTION_READY_GUARD},
    {"trigger_charge", MARKER_ACTION_TRIGGER_CHARGE},
    {"trigger_charge_tag", MARKER_ACTION_TRIGGER_CHARGE_TAG},
};

}  // namespace

void MarkerObject::Init(const ObjectTemplate* objectTemplate, const KIV_Matrix* placement,
                        const void* propertyTable, const void* const* instanceValues) {
    Object::Init(objectTemplate, placement, propertyTable, instanceValues);
    MarkPathObstacle(0, 2);
    // Must come before the property reads, which only add bits.
    m_flags = 0;
    SetVisible(false);
    AddToList(SystemList(OBJLIST_MARKERS));

    const LevelProps props(this, propertyTable, instanceValues);
    int32_t word = 0;
    // The Int reader writes a signed value, so the tags pass through word and are then converted
    // to unsigned.
    props.Int("marker_tag", 0, &word);
    m_groupID = uint32_t(word);
    props.Int("marker_next_min", 0, &word);
    m_groupIDNextMin = uint32_t(word);
    props.Int("marker_next_max", 0, &word);
    m_groupIDNextMax = uint32_t(word);
    props.Int("sequence", 0, &m_index);
    // Only an action the placed instance gives itself sets an action bit.
    if (props.String("action", "none", m_action) == 1) {
        // Words are compared without regard to case. An action that comes only from the template
        // stays readable in m_action but sets no bit, so FollowSpline does not act on it.
        for (const ActionBit& action : kActions)
            if (strcasecmp(m_action, action.word) == 0) m_flags |= action.bit;
        // Any action starting with "ic_" counts as an interaction; FollowSpline later uses the
        // text after those three characters as an animation name.
        if (strncasecmp(m_action, "ic_", 3) == 0) m_flags |= MARKER_ACTION_IC;
    }
    static const ActionBit kSwitches[] = {{"strict", MARKER_STRICT},
                                          {"kill", MARKER_KILL},
                                          {"deactivate", MARKER_DEACTIVATE},
                                          {"face_dir", MARKER_FACE_DIR}};
    // Unlike the action, these switches ignore where the value was found, so a template may turn
    // them on.
    for (const ActionBit& option : kSwitches) {
        bool on = false;
        props.Bool(option.word, false, &on);
        if (on) m_flags |= option.bit;
    }
    props.Float("speed", 0.0f, &m_speed);
    props.Tag("trigger", 0, &m_trigger);
    props.Float("scatter_min", 0.0f, &m_scatterMin);
    props.Float("scatter_max", 0.0f, &m_scatterMax);
    props.Tag("alarm_tag", 0, &m_alarmTag);
    props.Tag("obj_charge_tag_min", 0, &m_objChargeTagMin);
    props.Tag("obj_charge_tag_max", 0, &m_objChargeTagMax);
    props.Tag("obj_charge_pct", 0, &m_objChargePCT);
    // A null array is how BuildSplineKeys knows that the keys are still to be built.
    m_keys = nullptr;
    m_numKeys = 0;
}

void MarkerObject::BuildSplineKeys() {
    // Only the head of a group builds keys, and only once. Markers that join the list after this
    // call are missing from the spline, so it has to run after the group has been placed.
    if (m_index != 0 || m_keys != nullptr) return;
    KIV_List* markers = SystemList(OBJLIST_MARKERS);
    if (markers == nullptr) return;
    // The first walk counts the group to size the array and the second fills it. The head is on
    // the same list and has the same tag, so it counts as one of its own keys.
    uint32_t count = 0;
    KIV_ListIterator it;
    for (void* value = KIV_ListIterator::First(markers, &it); value != nullptr;
         value = KIV_ListIterator::Next(&it))
        if (static_cast<MarkerObject*>(value)->m_groupID == m_groupID) ++count;
    if (count == 0) return;
    m_keys = static_cast<MarkerObject**>(
        KIV_Memory::Global().Alloc(16, count * sizeof(MarkerObject*), 2, "spline keys"));
    for (void* value = KIV_ListIterator::First(markers, &it); value != nullptr && m_numKeys < count;
         value = KIV_ListIterator::Next(&it)) {
        auto* key = static_cast<MarkerObject*>(value);
        if (key->m_groupID != m_groupID) continue;
        // Insert after every key of a lower or equal index: equal indices keep list order.
        uint32_t at = m_numKeys;
        // Insertion sort from the back. Indices arriving as 0, 5, 2 end as 0, 2, 5: the 5 moves up
        // one place and the 2 takes its slot. The position in the array can thus differ from the
        // marker's own m_index.
        while (at > 0 && m_keys[at - 1]->m_index > key->m_index) {
            m_keys[at] = m_keys[at - 1];
            --at;
        }
        m_keys[at] = key;
        ++m_numKeys;
        // The array owns one reference per key, including the head's reference to itself, until
        // FreeKeys drops them.
        key->AddReference();
    }
}

void MarkerObject::FreeKeys() {
    // The members are cleared and the work goes on with local copies, because dropping a reference
    // may release a marker, possibly this one, and nothing should then find the old array through
    // it.
    MarkerObject** keys = m_keys;
    const uint32_t count = m_numKeys;
    m_keys = nullptr;
    m_numKeys = 0;
    for (uint32_t i = 0; i < count; ++i) keys[i]->DropReference();
    if (keys != nullptr) KIV_Memory::Global().Free(keys);
}

void MarkerObject::SaveGather() {
    Object::SaveGather();
    // Keys are registered with the archive here so that SaveWrite can refer to them by index.
    if (SaveArchive* archive = SaveArchive::Active())
        for (uint32_t i = 0; i < m_numKeys; ++i) archive->AddObject(m_keys[i]);
}

void MarkerObject::SaveWrite() {
    Object::SaveWrite();
    // One number per key, in array order and after the base data; SaveRead has to read them back
    // in exactly this order.
    if (SaveArchive* archive = SaveArchive::Active())
        for (uint32_t i = 0; i < m_numKeys; ++i) archive->WriteU32(archive->IndexOf(m_keys[i]));
}

void MarkerObject::SaveRead() {
    // Has to come first: the base read replaces m_numKeys with the saved count, after which the
    // old keys could no longer be released correctly.
    FreeKeys();
    Object::SaveRead();
    SaveArchive* archive = SaveArchive::Active();
    const uint32_t count = m_numKeys;
    // Reset after taking the saved count and raised again key by key, so that if reading stops
    // halfway m_numKeys covers only the filled entries.
    m_numKeys = 0;
    if (archive == nullptr || archive->Failed() || count == 0) return;
    if (count > kMaxSavedKeys) {
        archive->Fail("a marker with more saved keys than a level may place");
        return;
    }
    m_keys = static_cast<MarkerObject**>(
        KIV_Memory::Global().Alloc(16, count * sizeof(MarkerObject*), 2, "spline keys"));
    // The keys' reference counts were saved with them: none is added here.
    for (uint32_t i = 0; i < count; ++i) {
        uint32_t index = 0;
        if (!archive->ReadU32(&index)) return;
        // The cast also checks the type: an index that leads to an object of another class gives
        // null and fails the load.
        auto* key = dynamic_cast<MarkerObject*>(archive->ObjectAt(index));
        if (key == nullptr) {
            // An archive that has already failed keeps its first message.
            if (!archive->Failed()) archive->Fail("a marker key that is not a marker");
            return;
        }
        m_keys[m_numKeys++] = key;
    }
}

void MarkerObject::Remove() {
    // Drops the key references, the head's reference to itself among them, before the base
    // removal.
    FreeKeys();
    Object::Remove();
}

MarkerObject* MarkerObject::FindMarker(int32_t index, uint32_t groupTag) {
    KIV_List* markers = SystemList(OBJLIST_MARKERS);
    if (markers == nullptr) return nullptr;
    KIV_ListIterator it;
    for (void* value = KIV_ListIterator::First(markers, &it); value != nullptr;
         value = KIV_ListIterator::Next(&it)) {
        auto* marker = static_cast<MarkerObject*>(value);
        if (marker->m_groupID == groupTag && marker->m_index == index) {
            // The walk is left before its end, so the iterator is stopped explicitly. With
            // duplicate tag and index the first marker in list order wins.
            KIV_ListIterator::Stop(&it);
            return marker;
        }
    }
    return nullptr;
}

void MarkerObject::GetScatter(float* minimum, float* maximum) const {
    if (minimum != nullptr) *minimum = m_scatterMin;
    if (maximum != nullptr) *maximum = m_scatterMax;
}

void MarkerObject::GetNextGroupRange(uint32_t* minimum, uint32_t* maximum) const {
    if (minimum != nullptr) *minimum = m_groupIDNextMin;
    if (maximum != nullptr) *maximum = m_groupIDNextMax;
}

void MarkerObject::SetInteractionBusy(bool on) {
    m_flags = on ? m_flags | MARKER_IC_BUSY : m_flags & ~MARKER_IC_BUSY;
}

void MarkerObject::SetOccupied(bool on) {
    m_flags = on ? m_flags | MARKER_OCCUPIED : m_flags & ~MARKER_OCCUPIED;
}

// --- Keys ------------------------------------------------------------------------------------

MarkerObject* MarkerObject::KeyAt(int32_t index) const {
    // The sign is tested before the cast, since a negative index would turn into a huge unsigned
    // one.
    if (index >= 0 && uint32_t(index) < m_numKeys) return m_keys[index];
    // A path restored from a save or set by the AI may name a key the spline lacks.
    KIV_DebugPrint("Marker : key %d outside the spline of %u keys\nMarker_Tag %u", index, m_numKeys,
                   m_groupID);
    return nullptr;
}

MarkerObject* MarkerObject::CurrentKey(GenericAIObject* ai) const {
    // curMarker counts places in this head's sorted array, not the markers' own sequence numbers.
    return ai != nullptr ? KeyAt(ai->GetPath()->curMarker) : nullptr;
}

MarkerObject* MarkerObject::PreviousKey(GenericAIObject* ai) const {
    if (ai == nullptr || m_numKeys == 0) return nullptr;
    const int32_t current = ai->GetPath()->curMarker;
    // Wraps around at the start: with 4 keys, current 0 gives key 3 and current 3 gives key 2. On
    // a spline's first leg this therefore answers the last key.
    return KeyAt(current < 1 ? int32_t(m_numKeys) - 1 : current - 1);
}

uint32_t MarkerObject::GetKeyFlags(GenericAIObject* ai) const {
    const MarkerObject* key = CurrentKey(ai);
    return key != nullptr ? key->m_flags : 0;
}

uint32_t MarkerObject::GetKeyTrigger(GenericAIObject* ai) const {
    const MarkerObject* key = CurrentKey(ai);
    return key != nullptr ? key->m_trigger : 0;
}

uint32_t MarkerObject::GetKeyAlarmTag(GenericAIObject* ai) const {
    const MarkerObject* key = CurrentKey(ai);
    return key != nullptr ? key->m_alarmTag : 0;
}

const char* MarkerObject::GetKeyAction(GenericAIObject* ai) const {
    const MarkerObject* key = CurrentKey(ai);
    // The text belongs to the key, so the pointer is good only as long as that marker lives. The
    // fallback is the same word Init uses as its default.
    return key != nullptr ? key->m_action : "none";
}

void MarkerObject::GetKeyScatter(GenericAIObject* ai, float* minimum, float* maximum) const {
    const MarkerObject* key = CurrentKey(ai);
    if (minimum != nullptr) *minimum = key != nullptr ? key->m_scatterMin : 0.0f;
    if (maximum != nullptr) *maximum = key != nullptr ? key->m_scatterMax : 0.0f;
}

bool MarkerObject::IsKeyStrict(GenericAIObject* ai, bool first) const {
    // StepSpline sets curMarker to the key being walked to, so the previous key is the one the
    // character has left; first asks for key 0 instead.
    const MarkerObject* key = first ? KeyAt(0) : PreviousKey(ai);
    return key != nullptr && key->IsStrict();
}

float MarkerObject::GetSplineKeySpeed(GenericAIObject* ai) const {
    // The speed of a leg comes from the key it starts at, not from the one it leads to.
    const MarkerObject* key = PreviousKey(ai);
    return key != nullptr ? key->m_speed : 0.0f;
}

uint32_t MarkerObject::NextGroup(GenericAIObject* ai) const {
    const MarkerObject* key = CurrentKey(ai);
    // A minimum of 0 means the key names no other group, and the character stays on this spline.
    if (key == nullptr || key->m_groupIDNextMin == 0) return m_groupID;
    const uint32_t minimum = key->m_groupIDNextMin;
    const uint32_t maximum = key->m_groupIDNextMax;
    // Both ends are included: 20 to 23 gives 20 + RandBelow(4), so 20, 21, 22 or 23. A maximum
    // below the minimum, such as one left at 0, simply gives the minimum.
    return maximum < minimum ? minimum : minimum + RandBelow(maximum - minimum + 1);
}

void MarkerObject::GetMarkerFrame(KIV_Matrix* transform, float* forward, float* location) const {
    // The frame is that of the spline's last key. With no keys the outputs are left untouched, so
    // callers must set them beforehand.
    MarkerObject* last = m_numKeys > 0 ? m_keys[m_numKeys - 1] : nullptr;
    if (last == nullptr) return;
    if (transform != nullptr) last->GetTransform(transform);
    if (forward != nullptr) last->GetForward(forward);
    if (location != nullptr) last->GetLocation(location);
}

bool MarkerObject::EndsAtScaleWall() const {
    if (m_index != 0 || m_numKeys == 0) return false;
    const MarkerObject* last = m_keys[m_numKeys - 1];
    // The flag is tested as well as the text, so an action word that only the template supplied
    // does not count.
    return (last->m_flags & MARKER_ACTION_IC) != 0 && strcasecmp(last->m_action, "ic_scale_base_wall") == 0;
}

// --- Following -------------------------------------------------------------------------------

void MarkerObject::StepSpline(int32_t keyIndex, GenericAIObject* ai, bool face) {
    // keyIndex names the key being left and the walk goes to the one after it; -1 therefore starts
    // at key 0.
    if (ai == nullptr) return;
    PathingGrid* grid = Grid();
    AIPath* path = ai->GetPath();
    // With fewer than two keys there is no leg to walk. The path is cleared instead of being given
    // a goal, and -1 is stored as 0 to keep curMarker a valid index for a single key.
    if (m_numKeys < 2) {
        path->curMarker = keyIndex < 0 ? 0 : keyIndex;
        if (grid != nullptr) grid->ClearPath(ai);
        return;
    }
    MarkerObject* key = KeyAt(keyIndex + 1);
    // Past the last key the walk ends: the path is cleared and curMarker keeps its old value.
    if (key == nullptr) {
        if (grid != nullptr) grid->ClearPath(ai);
        return;
    }
    // Recorded when the walk starts, so during the leg CurrentKey already answers the key ahead.
    path->curMarker = keyIndex + 1;
    float goal[3], forward[3];
    key->GetLocation(goal);
    key->GetForward(forward);
    if (grid != nullptr) grid->GoTo(goal, face ? forward : nullptr, 1, 0, ai);
}

int32_t MarkerObject::UpdateSplineFollow(GenericAIObject* ai, bool loop) {
    if (ai == nullptr) return 0;
    if (PathingGrid* grid = Grid()) grid->FollowPath(ai, 0);
    // While some path is left the key has not been reached, so its effects wait. 1 means the
    // character is still following; 0 means there is nothing more to follow.
    if (PathingGrid::HasPath(ai->GetPath())) return 1;
    return FollowSpline(ai, loop);
}

int32_t MarkerObject::FollowSpline(GenericAIObject* ai, bool loop) {
    // Handles the key just reached in a fixed order: trigger, alarm, action, next key. An action
    // that returns 1 leaves curMarker alone, so the character does not advance in this call.
    // Returns 0 without a current key or at the end of a spline that does not loop.
    MarkerObject* key = CurrentKey(ai);
    if (key == nullptr) return 0;
    Game* game = g_game;
    ObjectSystem* system = System();

    // 1-2: the key's trigger and alarm.
    if (key->m_trigger != 0 && system != nullptr) system->SendTrigger(ai, key->m_trigger);
    if (key->m_alarmTag != 0) {
        Object* alarm = FindByTag(nullptr, key->m_alarmTag);
        KIV_List* sounded = SystemList(OBJLIST_ALARMS);
        // The alarms list remembers which alarms have been raised. An alarm already on it gets no
        // second siren, and the character is not told again.
        if (alarm != nullptr && !alarm->IsInList(sounded)) {
            FxCreateParams record;
            record.flags = FX_PLACE_LOCKED;
            record.object = alarm;
            record.parentBone = "null";
            FxCreate(false, game != nullptr ? game->m_fx : nullptr, "fx_siren", &record);
            ai->OnAlarmRaised();
            alarm->AddToList(sounded);
        }
    }

    // 3: the key's action.
    const uint32_t flags = key->m_flags;
    // The flags are tested in order of priority and the first match wins, so deactivate beats kill
    // and both beat the guard actions. The character may be gone after Remove, hence the immediate
    // return.
    if ((flags & MARKER_DEACTIVATE) != 0) {
        ai->Remove();
        return 1;
    }
    if ((flags & MARKER_KILL) != 0) {
        ai->Kill(nullptr);
        return 1;
    }
    if ((flags & MARKER_ACTION_HIDE) != 0) {
        // When no hiding spot is found the character wanders off instead of standing at the key.
        if (!ai->FindHidingSpot(0, 0, 1)) ai->WanderAhead(60.0f, 100.0f);
        return 1;
    }
    if ((flags & MARKER_ACTION_READY_GUARD) != 0) {
        ai->HoldPosition(0, 1);
        return 1;
    }
    if ((flags & MARKER_ACTION_ATTENTION_GUARD) != 0) {
        ai->HoldPosition(1, 1);
        return 1;
    }
    if ((flags & MARKER_ACTION_TRIGGER_CHARGE) != 0) {
        ai->AlertToTarget(nullptr);
        return 1;
    }
    if ((flags & MARKER_ACTION_TRIGGER_CHARGE_TAG) != 0) {
        // The head's charge range: some charges pick a target from it.
        Object* target = nullptr;
        const uint32_t p = RandBelow(100);
        // p runs from 0 to 99, so a percentage of 30 succeeds for 30 of the 100 values, 0 for none
        // and 100 for all. A minimum tag of 0 turns target picking off.
        if (p < m_objChargePCT && m_objChargeTagMin != 0) {
            KIV_List* all = SystemList(OBJLIST_ALL);
            uint32_t count = 0;
            KIV_ListIterator it;
            for (void* value = KIV_ListIterator::First(all, &it); value != nullptr;
                 value = KIV_ListIterator::Next(&it)) {
                const uint32_t tag = static_cast<Object*>(value)->GetTagValue();
                if (tag >= m_objChargeTagMin && tag <= m_objChargeTagMax) ++count;
            }
            // A random place among the matches, found by a second walk. RandBelow(0) answers 0, so
            // it is the count > 0 test in the loop that guards the case of no match.
            uint32_t pick = RandBelow(count);
            for (void* value = KIV_ListIterator::First(all, &it); value != nullptr && count > 0;
                 value = KIV_ListIterator::Next(&it)) {
                auto* object = static_cast<Object*>(value);
                const uint32_t tag = object->GetTagValue();
                if (tag < m_objChargeTagMin || tag > m_objChargeTagMax) continue;
                // Counts down over matching objects: pick 2 passes the first two and takes the
                // third. Each match has the same share.
                if (pick-- == 0) {
                    target = object;
                    KIV_ListIterator::Stop(&it);
                    break;
                }
            }
        }
        // The target stays null when the roll fails or no object matches. Unlike the plain charge
        // this does not return, so the character is also sent on to its next key.
        ai->AlertToTarget(target);
    } else if ((flags & MARKER_ACTION_IC) != 0) {
        const char* action = key->m_action;
        // The busy state is the head's, not the key's. It decides between the ladder steps:
        // planting is chosen while it is off, climbing while it is on.
        const bool busy = IsInteractionBusy();
        int32_t kind = -1;
        if (busy && strcasecmp(action, "ic_climb_ladder") == 0) kind = 1;
        if (!busy && strcasecmp(action, "ic_plant_ladder") == 0) kind = 0;
        if (strcasecmp(action, "ic_scale_base_wall") == 0) kind = 2;
        // Skips "ic_", so "ic_climb_ladder" becomes "climb_ladder". This name is used when kind
        // stays -1, as for a climb while the head is not busy.
        const char* anim = action + 3;
        int32_t value = 0;
        if (kind >= 0) {
            KIV_Matrix transform;
            key->GetTransform(&transform);
            // The character is put exactly on the key's transform before it is asked for the
            // climbing animation.
            ai->SetTransform(false, &transform);
            anim = ai->GetClimbICAnim(kind, &value);
        }
        ai->PlayICAnim(anim, value);
        // Reached only for a key with none of the actions above; a minimum of 0 turns scattering
        // off.
        return 1;
    } else if (key->m_scatterMin > 0.0f) {
        ai->WanderAhead(key->m_scatterMin, key->m_scatterMax);
        return 1;
    }

    // 4: the next key.
    const uint32_t group = NextGroup(ai);
    if (group == m_groupID) {
        int32_t next = ai->GetPath()->curMarker + 1;
        // With 4 keys, leaving key 3 gives 4: a looping spline goes back to 0, another one reports
        // its end with 0.
        if (next >= int32_t(m_numKeys)) {
            if (!loop) return 0;
            next = 0;
        }
        // StepSpline adds one itself, so the key before the wanted one is passed; after a wrap
        // that is -1.
        StepSpline(next - 1, ai, key->IsFaceDir());
        return 1;
    }
    MarkerObject* head = FindMarker(0, group);
    // The new group needs a marker with index 0 to be entered. Without one the character keeps its
    // present spline and key.
    if (head == nullptr) {
        KIV_DebugPrint("Marker : Switching to spline that does not exists\nMarker_Tag %d", int32_t(group));
        return 1;
    }
    // The character is handed to the new head before the first step, because curMarker will from
    // then on index that head's array. The head's keys must have been built already, or StepSpline
    // only clears the path.
    ai->SetSpline(head);
    head->StepSpline(-1, ai, head->IsFaceDir());
    return 1;
}
