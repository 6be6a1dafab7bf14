/*
 * Turns level properties into the state of a shop that other code queries and changes through the
 * header's accessors. Init fills the offer, the health pool, the bone names and the trigger tags,
 * then registers the pub in a level list. During play the tags double as state: a tag of 0 means
 * nothing to send or, for the open tag, nothing left to wait for. The ambient loop is started from
 * Update and stopped in Remove, which share its handle.
 */
#include "game/levelobjects/pub_object.h"

#include <cstring>

#include "engine/core/kiv_debug.h"
#include "engine/kiv_audio/kiv_audio.h"
#include "game/levelobjects/level_object_props.h"
#include "game/objects/object_system.h"
#include "game/world/game.h"

namespace {

// The position in this array is the weapon kind and also the index into m_weapons, so the order
// must not change.
const char* const kWeaponKeys[PUB_WEAPON_KINDS] = {"has_machinegun", "has_snipergun", "has_rifle",
                                                   "has_vindaloo",   "has_gurner",    "has_sharkgun"};
// The special weapon kinds 6-10 in order.
const char* const kSpecialKeys[5] = {"has_guyfawkes", "has_bunchoffives", "has_topsyturvy", "has_blackhole",
                                     "has_stickybomb"};
constexpr int32_t kFirstSpecialKind = 6;

}  // namespace

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
// The trigger tags belong in the table because play changes them: a spent or received tag is set
// to 0, and that has to survive a load.
const SaveTableEntry PubObject::CLASS(PubObject)[] = {
    {SAVE_CLASS_HEADER, 0, sizeof(PubObject), 1, Object::CLASSV(Object), "PubObject"},
    SAVE_MEMBER(PubObject, m_weapons, SAVE_DATA, nullptr),
    SAVE_MEMBER(PubObject, m_specialWeaponDesc, SAVE_DATA, nullptr),
    SAVE_MEMBER(PubObject, m_shouldMaxAmmo, SAVE_DATA, nullptr),
    SAVE_MEMBER(PubObject, m_hasTickerBomb, SAVE_DATA, nullptr),
    SAVE_MEMBER(PubObject, m_healthPool, SAVE_DATA, nullptr),
    SAVE_MEMBER(PubObject, m_sendTriggerOnFailureEntry, SAVE_DATA, nullptr),
    SAVE_MEMBER(PubObject, m_sendTriggerOnEntry, SAVE_DATA, nullptr),
    SAVE_MEMBER(PubObject, m_sendTriggerOnExit, SAVE_DATA, nullptr),
    SAVE_MEMBER(PubObject, m_listenTriggerOpen, SAVE_DATA, nullptr),
    {SAVE_END, 0, 0, 0, nullptr, nullptr},
};
#pragma GCC diagnostic pop

PubObject::~PubObject() = default;

// The base set-up runs first, then the properties overwrite the member defaults. The pub joins its
// list last, when its fields are filled.
void PubObject::Init(const ObjectTemplate* objectTemplate, const KIV_Matrix* placement, const void* propertyTable,
                     const void* const* instanceValues) {
    Object::Init(objectTemplate, placement, propertyTable, instanceValues);
    const LevelProps props(this, propertyTable, instanceValues);
    for (int i = 0; i < PUB_WEAPON_KINDS; ++i) props.Byte(kWeaponKeys[i], false, &m_weapons[i]);
    // One special weapon per pub: with several set, the last one is offered.
    m_specialWeaponDesc = -1;
    int specials = 0;
    for (int i = 0; i < 5; ++i) {
        bool on = false;
        props.Bool(kSpecialKeys[i], false, &on);
        if (!on) continue;
        // The array index gives the kind: has_guyfawkes at 0 becomes 6, has_stickybomb at 4
        // becomes 10. The loop does not stop at a hit, which is why a later key replaces an
        // earlier one.
        m_specialWeaponDesc = kFirstSpecialKind + i;
        ++specials;
    }
    if (specials > 1) {
        float at[3] = {};
        GetLocation(at);
        KIV_DebugPrint("Pub -- New rule: only 1 special weapon can\nbe available at any single pub.\n\n"
                       "Pub at coords (%1.2f, %1.2f) needs updating",
                       double(at[0]), double(at[1]));
    }
    props.Byte("should_refill_ammo", true, &m_shouldMaxAmmo);
    props.Byte("has_tickerbomb", false, &m_hasTickerBomb);
    props.Int("health_pool", 100, &m_healthPool);
    // Clamped before the copy below, so a level value of -20 gives both a current and an initial
    // pool of 0.
    if (m_healthPool < 0) m_healthPool = 0;
    m_initialHealthPool = m_healthPool;
    float rate = 50.0f;
    props.Float("health_bar_rate", 50.0f, &rate);
    // The property is a percentage and the member a fraction: the default 50 becomes 0.5.
    m_healthBarRate = rate * 0.01f;
    props.String("doorway_bone_name", "", m_doorwayBone);
    props.Float("doorway_entry_radius", 40.0f, &m_doorwayRadius);
    props.String("player_exit_bone_name", "", m_exitBone);
    props.Tag("send_trigger_entry_failure", 0, &m_sendTriggerOnFailureEntry);
    props.Tag("send_trigger_entry", 0, &m_sendTriggerOnEntry);
    props.Tag("send_trigger_exit", 0, &m_sendTriggerOnExit);
    props.Tag("listen_trigger_open", 0, &m_listenTriggerOpen);
    m_ambientHandle = 0;
    m_ambientTried = 0;
    AddToList(LevelList(OBJLIST_PUBS));
}

void PubObject::Update() {
    Object::Update();
    if (m_ambientTried != 0) return;
    // Set before the audio system is looked up, so a pub whose first update finds no audio stays
    // silent as well.
    m_ambientTried = 1;  // a failed start is not retried
    KIV_Audio* audio = g_game != nullptr ? g_game->GetAudio() : nullptr;
    if (audio != nullptr) m_ambientHandle = audio->PlaySound("amb_pub_exterior_lp", this, true, 0, -1, 0);
}

void PubObject::Remove() {
    KIV_Audio* audio = g_game != nullptr ? g_game->GetAudio() : nullptr;
    // A handle of 0 means that no loop was started, so there is nothing to stop.
    if (audio != nullptr && m_ambientHandle != 0) audio->StopSound(&m_ambientHandle, true);
    Object::Remove();
}

bool PubObject::OnTrigger(Object* sender, uint32_t tag) {
    // Clearing the tag is what opens the pub, since IsOpen tests it for 0. The base class gets the
    // trigger in either case.
    if (tag != 0 && tag == m_listenTriggerOpen) m_listenTriggerOpen = 0;
    return Object::OnTrigger(sender, tag);
}

void PubObject::BoneLocation(const char* bone, float* out) {
    KIV_Matrix at;
    // An empty name skips the bone lookup. The position is the fourth column of the matrix, hence
    // elements 3, 7 and 11.
    if (bone[0] != 0 && GetBoneTransform(this, bone, &at, true, nullptr, nullptr, true, 0, false)) {
        out[0] = at.m[3];
        out[1] = at.m[7];
        out[2] = at.m[11];
        return;
    }
    GetLocation(out);
}

void PubObject::GetDoorwayLocation(float* out) {
    BoneLocation(m_doorwayBone, out);
}

void PubObject::GetExitLocation(float* out) {
    BoneLocation(m_exitBone, out);
}

void PubObject::SendFailureEntryTrigger() {
    ObjectSystem* system = System();
    if (m_sendTriggerOnFailureEntry != 0 && system != nullptr) system->SendTrigger(this, m_sendTriggerOnFailureEntry);
}

void PubObject::SendEntryTrigger() {
    ObjectSystem* system = System();
    if (m_sendTriggerOnEntry == 0 || system == nullptr) return;
    // The tag is copied and cleared before sending, so a receiver that leads back here finds 0 and
    // cannot send it twice. Without an object system the function has already returned, and the
    // tag is kept for a later call.
    const uint32_t tag = m_sendTriggerOnEntry;
    m_sendTriggerOnEntry = 0;
    system->SendTrigger(this, tag);
}

void PubObject::SendExitTrigger() {
    ObjectSystem* system = System();
    if (m_sendTriggerOnExit == 0 || system == nullptr) return;
    const uint32_t tag = m_sendTriggerOnExit;
    m_sendTriggerOnExit = 0;
    system->SendTrigger(this, tag);
}
