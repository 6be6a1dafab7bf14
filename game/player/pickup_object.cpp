/*
 * Runs the collectable items of a level and the generators that replace them. A pickup reads its
 * amounts and times in Init, hops up, and comes to rest at its first contact. An entry into its
 * volume, reported by the base class or found by NoticePlayer, goes through OnTriggerVolume to
 * Give or GiveToAI, and success sets m_doKill, which Update turns into removal. Update also drives
 * the spin, the linger time and the fade. A generator holds a counted reference to the pickup it
 * made and starts its delay when that pickup is no longer alive.
 */
#include "game/player/pickup_object.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <strings.h>

#include "engine/kiv_audio/kiv_audio.h"
#include "game/ai/generic_ai_object.h"
#include "game/level/level_manager.h"
#include "game/levelobjects/level_object_props.h"
#include "game/objects/object_factory.h"
#include "game/physics/rigid_body_desc.h"
#include "game/player/player_internal.h"
#include "game/player/player_object.h"
#include "game/ui/message_lines.h"
#include "game/ui/text_database.h"
#include "game/world/debug_channel.h"

using namespace player_detail;

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
// Rows name the members that go into a save, on top of those of TriggerObject. m_rotatedPlain
// needs none because GetRootTransformRef rewrites it on each call, and m_playerInside is worked
// out anew by each NoticePlayer.
const SaveTableEntry PickupObject::CLASS(PickupObject)[] = {
    {SAVE_CLASS_HEADER, 0, sizeof(PickupObject), 1, TriggerObject::CLASS(TriggerObject), "PickupObject"},
    SAVE_MEMBER(PickupObject, m_upwardImpulse, SAVE_DATA, nullptr),
    SAVE_MEMBER(PickupObject, m_textLookup, SAVE_DATA, nullptr),
    SAVE_MEMBER(PickupObject, m_giveAmount, SAVE_DATA, nullptr),
    SAVE_MEMBER(PickupObject, m_lingerTime, SAVE_DATA, nullptr),
    SAVE_MEMBER(PickupObject, m_startLingerTime, SAVE_DATA, nullptr),
    SAVE_MEMBER(PickupObject, m_fadeTime, SAVE_DATA, nullptr),
    SAVE_MEMBER(PickupObject, m_startFadeTime, SAVE_DATA, nullptr),
    SAVE_MEMBER(PickupObject, m_rotateRate, SAVE_DATA, nullptr),
    SAVE_MEMBER(PickupObject, m_curAngle, SAVE_DATA, nullptr),
    SAVE_MEMBER(PickupObject, m_cobj, SAVE_POINTER, nullptr),
    SAVE_MEMBER(PickupObject, m_aiGrab, SAVE_DATA, nullptr),
    SAVE_MEMBER(PickupObject, m_doKill, SAVE_DATA, nullptr),
    SAVE_MEMBER(PickupObject, m_doGive, SAVE_DATA, nullptr),
    SAVE_MEMBER(PickupObject, m_rotatedTransform, SAVE_DATA, nullptr),
    {SAVE_END, 0, 0, 0, nullptr, nullptr},
};
// m_triggerActivate has to be saved because its zeroing is the record that the generator was
// switched on; without the row a loaded generator could wait again for a trigger that has already
// been sent.
const SaveTableEntry PickupGenerator::CLASS(PickupGenerator)[] = {
    {SAVE_CLASS_HEADER, 0, sizeof(PickupGenerator), 1, Object::CLASSV(Object), "PickupGenerator"},
    SAVE_MEMBER(PickupGenerator, m_delayTimer, SAVE_DATA, nullptr),
    SAVE_MEMBER(PickupGenerator, m_delayDuration, SAVE_DATA, nullptr),
    SAVE_MEMBER(PickupGenerator, m_triggerActivate, SAVE_DATA, nullptr),
    SAVE_MEMBER(PickupGenerator, m_isTurboBoost, SAVE_DATA, nullptr),
    SAVE_MEMBER(PickupGenerator, m_createdFirstPickup, SAVE_DATA, nullptr),
    SAVE_MEMBER(PickupGenerator, m_unusedBool, SAVE_DATA, nullptr),
    SAVE_MEMBER(PickupGenerator, m_generatedAmmoName, SAVE_DATA, nullptr),
    SAVE_MEMBER(PickupGenerator, m_pGeneratedPickup, SAVE_POINTER, nullptr),
    {SAVE_END, 0, 0, 0, nullptr, nullptr},
};
#pragma GCC diagnostic pop

namespace {

// Update uses this category both to unlock the level's token and to ask whether it is unlocked.
// The two must agree, or a collected token would come back.
constexpr int kTokenCategory = 2;
// The pickup's body, and its trigger sphere when AIs may set it off or not.
constexpr uint32_t kPickupBodyLayer = 0x60000;
// SetupRigidBody picks between these two for the trigger sphere, by TRIGGER_AI_CAN_TRIGGER.
constexpr uint32_t kAITriggerLayer = 24;
constexpr uint32_t kPlayerTriggerLayer = 8;
// A generated pickup is made this far above the generator.
constexpr float kGeneratorLift = 4.0f;

}  // namespace

// --- PickupObject ------------------------------------------------------------------------------

PickupObject::PickupObject() {
    KIV_Matrix::SetIdentity(m_rotatedTransform);
    KIV_Matrix::SetIdentity(m_rotatedPlain);
}

PickupObject::~PickupObject() {
    Drop(m_cobj);
}

void PickupObject::Init(const ObjectTemplate* objectTemplate, const KIV_Matrix* placement,
                        const void* propertyTable, const void* const* instanceValues) {
    // Init may find a reference and flags from earlier use, so both are cleared before the
    // properties are read.
    Drop(m_cobj);
    m_aiGrab = m_doKill = m_doGive = m_tokenChecked = false;
    TriggerObject::Init(objectTemplate, placement, propertyTable, instanceValues);
    const LevelProps props(this, propertyTable, instanceValues);
    props.Float("upward_force", 70.0f, &m_upwardImpulse);
    props.String("text_lookup", "", m_textLookup);
    props.Int("num_ammo", -1, &m_giveAmount);
    // -1 stands for "no num_ammo given", and then num_health is read instead. A pickup with just
    // num_health 25 gives 25; one with num_ammo 0 keeps 0 and its num_health is ignored.
    if (m_giveAmount == -1) props.Int("num_health", 0, &m_giveAmount);
    props.Float("linger_time", 10.0f, &m_lingerTime);
    props.Float("fade_time", 1.0f, &m_fadeTime);
    props.Float("rotate_rate", 180.0f, &m_rotateRate);
    // The property is in degrees per second, the member in radians: the default 180 becomes about
    // 3.14, a full turn in two seconds.
    m_rotateRate *= kDegreesToRadians;
    m_curAngle = 0.0f;
    // Zero marks "not fading" to Update, while the linger time counts from now.
    m_startFadeTime = 0.0f;
    m_startLingerTime = Now();
    if (KIV_List* pickups = List(OBJLIST_PICKUPS)) AddToList(pickups);
    SetVisible(true);
    // The hop is straight up in world z. It comes before the RestInPlace below, which zeroes the
    // velocity, so the two floating kinds do not keep it.
    const float impulse[3] = {0.0f, 0.0f, m_upwardImpulse};
    ApplyImpulse(impulse, nullptr);
    KIV_Matrix::SetIdentity(m_rotatedTransform);
    if (GetTypeId() == PICKUP_VINDALOO_WEAPON || GetTypeId() == PICKUP_JUMPER_PACK) {
        // These float where they are placed: gravity cancelled, body keyframed.
        if (KIV_List* gravity = List(OBJLIST_EXTRA_GRAVITY)) AddToList(gravity);
        RestInPlace();
    }
}

// The layer is written after the base class has filled the description, so the pickup's own value
// is the one that stands. The trigger sphere is a second shape with its own layer, which decides
// who can set it off.
void PickupObject::SetupRigidBody(RigidBodyDesc* desc) {
    if (desc == nullptr) return;
    SetMovable();
    Object::SetupRigidBody(desc);
    desc->collisionFilterInfo = kPickupBodyLayer;
    const bool ai = (m_triggerFlags & TRIGGER_AI_CAN_TRIGGER) != 0;
    AddCollisionSphere(desc, float(m_sphereRadius), ai ? kAITriggerLayer : kPlayerTriggerLayer);
}

// Works from m_curAngle alone and leaves the object's stored transform as it is, so the spin does
// not build up in it. The four root transform getters below all pass through here.
void PickupObject::Spun(const KIV_Matrix& base, KIV_Matrix* out) const {
    KIV_Matrix spin;
    KIV_Matrix::SetRotationZ(spin, m_curAngle);
    // The spin turns the model about its own z before it is placed.
    KIV_Matrix::Multiply(spin, *out, base);
}

void PickupObject::GetRootTransform(KIV_Matrix* out) {
    KIV_Matrix base;
    TriggerObject::GetRootTransform(&base);
    Spun(base, out);
}

// The pointer leads to a member that the next call overwrites, so copy the matrix if it must last.
// The scaled getter has a separate buffer, so one result of each can be held at the same time.
const KIV_Matrix* PickupObject::GetRootTransformRef() {
    Spun(*TriggerObject::GetRootTransformRef(), &m_rotatedPlain);
    return &m_rotatedPlain;
}

void PickupObject::GetRootScaledTransform(KIV_Matrix* out) {
    KIV_Matrix base;
    TriggerObject::GetRootScaledTransform(&base);
    Spun(base, out);
}

const KIV_Matrix* PickupObject::GetRootScaledTransformRef() {
    Spun(*TriggerObject::GetRootScaledTransformRef(), &m_rotatedTransform);
    return &m_rotatedTransform;
}

// The excluded object is refused before the base class is asked; everything else follows the usual
// rules.
bool PickupObject::ShouldCollide(Object* other) {
    if (other != nullptr && other == m_cobj) return false;
    return TriggerObject::ShouldCollide(other);
}

// The drop has to come before RestInPlace, which stops the body and makes it keyframed.
void PickupObject::OnCollision(Object*, const float*, const float*, int32_t zero) {
    if (zero == 0) DropToGround(5.0f, 20.0f);
    // It rests where it first touched.
    RestInPlace();
}

void PickupObject::RestInPlace() {
    SetKeyframed(true);
    // A keyframed body moves by the velocity it is given: the speed it had
    // when it touched would carry it on into the ground.
    const float still[3] = {0.0f, 0.0f, 0.0f};
    SetLinearVelocity(still);
    SetAngularVelocity(still);
}

// The reference is counted, so the pointer compared in ShouldCollide stays valid while the pickup
// holds it. Init, Remove and the destructor give it up.
void PickupObject::SetNoCollide(Object* object) {
    Hold(m_cobj, object);
}

// Asking does not claim the pickup: the caller must follow with SetAIGrab(true), or a second AI
// will get the same answer.
bool PickupObject::CanAIGrab() {
    return (m_triggerFlags & TRIGGER_AI_CAN_TRIGGER) != 0 && !m_aiGrab && IsTouchingWorld() && !IsTouchingObject();
}

// Called after a successful give, while the template name is still at hand. A health pickup drunk
// by an AI might read "pickup pickup_healthytea given 25 ai"; a line too long for the buffer is
// cut short.
void PickupObject::Report(Object* taker) {
    if (!DebugChannel_IsActive()) return;
    char line[96];
    std::snprintf(line, sizeof(line), "pickup %s given %d%s", GetTemplateName(), int(m_giveAmount),
                  taker != nullptr && !taker->IsPlayer() ? " ai" : "");
    DebugChannel_Note(line);
}

// Both the base class and NoticePlayer can report the same entry, so the m_doKill test keeps an
// item from being given twice. A refused item returns early with no message, no trigger and no
// m_doKill, which leaves the pickup ready for a later entry. Removal is left to Update, so the
// object is not removed in the middle of this call.
void PickupObject::OnTriggerVolume(bool entered, Object* other) {
    if (!entered || other == nullptr || m_doKill) return;
    if (other->IsPlayer()) {
        if (!Give()) return;
        Report(other);
        Game* game = g_game;
        // The message is optional: with an empty key, a missing database or no text found, the
        // enter trigger below is still sent.
        if (m_textLookup[0] != 0 && game != nullptr && game->m_textDatabase != nullptr &&
            game->m_messageLines != nullptr)
            if (const char16_t* text = game->m_textDatabase->Lookup(m_textLookup, true))
                game->m_messageLines->AddText(text, 1);
        if (m_triggerEnter != 0)
            if (ObjectSystem* system = System()) system->SendTrigger(this, m_triggerEnter);
        m_doKill = true;
        return;
    }
    // An AI's take shows no message and sends no enter trigger.
    if (GiveToAI(other)) {
        Report(other);
        m_doKill = true;
    }
}

// The weapon kinds must run in the same order as the pickup ids from PICKUP_MGUN_BULLETS on, apart
// from the two handled by name. PICKUP_GURNER_ROCKETS, 29, gives 29 - 25 = 4. An id added inside
// this range needs a weapon kind at the matching place.
int32_t PickupObject::AmmoKind() const {
    const int32_t type = GetTypeId();
    if (type >= PICKUP_MGUN_BULLETS && type <= PICKUP_STICKY_BOMBS) {
        // The rifle and sniper ammunition pickups are registered in the other order.
        if (type == PICKUP_RIFLE_BULLETS) return WEAPON_RIFLE;
        if (type == PICKUP_SNIPER_BULLETS) return WEAPON_SNIPERGUN;
        return type - PICKUP_MGUN_BULLETS;
    }
    return -1;
}

void PickupObject::PlayAmmoSound() {
    // Scales a 15-bit random value to 0 to 99: 20000 gives 2000000 >> 15 = 61, which picks the
    // second sound. 0 to 32 picks the first and 66 upward the third. The 64-bit product keeps a
    // larger random value from overflowing.
    const int r = int((int64_t(KIV_RandValue()) * 100) >> 15);
    Play2D(r > 65 ? "ui_pickup_ammo_3" : r > 32 ? "ui_pickup_ammo_2" : "ui_pickup_ammo_1");
}

// True means the item was accepted and the pickup may go; every refusal must return false, or the
// pickup would vanish for nothing. Ammunition kinds are settled first by AmmoKind, the rest by
// type id.
bool PickupObject::Give() {
    Game* game = g_game;
    PlayerObject* player = ThePlayer();
    if (game == nullptr || player == nullptr) return false;
    WeaponBag& bag = player->m_weaponBag;
    const int32_t kind = AmmoKind();
    // A negative amount is refused: it would take from the player.
    if (kind >= 0) {
        if (m_giveAmount < 0 || !bag.AddAmmo(m_giveAmount, kind)) return false;
        // A special weapon is put in the player's hands as soon as its ammunition is accepted;
        // ordinary ammunition leaves the current weapon alone.
        if (IsSpecialWeaponKind(kind)) bag.EquipSpecialWeaponKind(kind);
        PlayAmmoSound();
        return true;
    }
    switch (GetTypeId()) {
        case PICKUP_UPGRADE_WEAPON:
            game->m_missionInfo.vindalooUpgraded = 1;
            PlayAmmoSound();
            return true;
        case PICKUP_HEALTH:
            // The player's health is scaled by the difficulty row: an amount of 20 with a factor
            // of 1.5 offers 30. GiveToAI does not scale.
            if (m_giveAmount < 0 || !player->AddHealth(float(m_giveAmount) * game->m_difficultyRow[2]))
                return false;
            Play2D("ui_pickup_health");
            return true;
        case PICKUP_VINDALOO_WEAPON:
            // The gun must be accepted before its ammunition is set, so a refusal never reaches
            // SetAmmo.
            if (m_giveAmount < 0 || !bag.AddWeapon(WEAPON_VINDALOO)) return false;
            bag.SetAmmo(m_giveAmount, WEAPON_VINDALOO);
            PlayAmmoSound();
            return true;
        case PICKUP_JUMPER_PACK:
            if (player->HasJetpack()) return false;
            player->SetJetpack(true);
            PlayAmmoSound();
            return true;
        case PICKUP_TURBO_BOOST:
            // The boost needs the jet pack: without it, or with the boost already owned, the
            // pickup stays.
            if (!player->HasJetpack() || player->HasTurboBoost()) return false;
            player->SetTurboBoost(true);
            PlayAmmoSound();
            return true;
        case PICKUP_TOKEN:
            m_doGive = true;
            return true;
        default:
            return false;
    }
}

bool PickupObject::GiveToAI(Object* ai) {
    // Only characters drink: props that touch the volume take nothing.
    if (GetTypeId() != PICKUP_HEALTH || ai == nullptr || !ai->IsCharacter() || m_giveAmount < 0) return false;
    // A dead AI or one at full health is turned away, so the pickup is not used up.
    if (ai->IsDead() || ai->GetHealth() >= ai->GetMaxHealth()) return false;
    // The sum is capped at the maximum: 80 plus 50 with a maximum of 100 ends at 100.
    ai->SetHealth(std::min(ai->GetHealth() + float(m_giveAmount), ai->GetMaxHealth()));
    if (KIV_Audio* audio = GameAudio()) {
        float at[3];
        ai->GetLocation(at);
        const bool tea = strcasecmp(GetTemplateName(), "pickup_healthytea") == 0;
        audio->PlaySoundAt(tea ? "ROM50193_Ambient" : "ui_pickup_health", at, ai, false, 0, -1, 0);
    }
    return true;
}

void PickupObject::Update() {
    Game* game = g_game;
    const bool token = GetTypeId() == PICKUP_TOKEN;
    const char* level = game != nullptr && game->m_levelManager != nullptr
                            ? game->m_levelManager->GetLevelName(false)
                            : nullptr;
    if (token && m_doGive && game != nullptr) {
        if (level != nullptr) game->Unlock(level, kTokenCategory, true);
        game->m_tokenFound = true;
        PlayAmmoSound();
        m_doGive = false;
    }
    TriggerObject::Update();
    // Runs before the linger and fade tests, so a pickup that is already fading can still be
    // taken.
    NoticePlayer();
    const float now = Now();
    m_curAngle += g_kivClock.dt * m_rotateRate;
    if (m_startFadeTime != 0.0f) {
        // The fraction of the fade that has passed: with a fade of 2 seconds, half a second in
        // gives 0.25 and the pickup is drawn at 0.75. At 1 it is removed.
        const float d = (now - m_startFadeTime) / m_fadeTime;
        if (d >= 1.0f) {
            SetFade(0.0f);
            Remove();
            return;
        }
        SetFade(1.0f - d);
    } else if (now - m_startLingerTime > m_lingerTime) {
        // A fade this short is skipped and the pickup goes at once, which also keeps the division
        // above away from zero.
        if (m_fadeTime < 0.01f) {
            Remove();
            return;
        }
        m_startFadeTime = now;
    }
    // IsAlive is asked because the calls above may already have ended the object.
    if (m_doKill && IsAlive()) {
        Remove();
        return;
    }
    // A token collected in an earlier play does not come back.
    if (token && !m_tokenChecked) {
        // Set even when the game or the level name is not to be had, so the question is asked once
        // and not on each update.
        m_tokenChecked = true;
        if (game != nullptr && level != nullptr && game->IsUnlocked(level, kTokenCategory) && IsAlive()) Remove();
    }
}

// Reports the step from outside to inside, not the stay: after a refusal the player must leave and
// come back for this method to try again. A dead player counts as outside.
void PickupObject::NoticePlayer() {
    PlayerObject* player = ThePlayer();
    const bool inside = player != nullptr && !player->IsDead() && ReachesVolume(player);
    if (inside && !m_playerInside) OnTriggerVolume(true, player);
    m_playerInside = inside;
}

// Gives up the excluded object here and not just in the destructor, so a removed pickup that is
// still referenced does not keep it in memory.
void PickupObject::Remove() {
    Drop(m_cobj);
    TriggerObject::Remove();
}

// --- PickupGenerator ---------------------------------------------------------------------------

PickupGenerator::PickupGenerator() = default;

// Lets go of the reference but does not remove the pickup; Remove does that.
PickupGenerator::~PickupGenerator() {
    Drop(m_pGeneratedPickup);
}

void PickupGenerator::Init(const ObjectTemplate* objectTemplate, const KIV_Matrix* placement,
                           const void* propertyTable, const void* const* instanceValues) {
    Object::Init(objectTemplate, placement, propertyTable, instanceValues);
    const LevelProps props(this, propertyTable, instanceValues);
    props.Float("delay_time", 10.0f, &m_delayDuration);
    // With no tag given this is 0, which means switched on from the start.
    props.Tag("listen_activate_trigger", 0, &m_triggerActivate);
    props.Bool("turbo_boost", false, &m_isTurboBoost);
    props.String("generated_ammo_name", "", m_generatedAmmoName);
    m_delayTimer = 0.0f;
    Drop(m_pGeneratedPickup);
    m_createdFirstPickup = false;
    SetVisible(false);
}

void PickupGenerator::SetupRigidBody(RigidBodyDesc* desc) {
    if (desc == nullptr) return;
    Object::SetupRigidBody(desc);
    desc->collisionFilterInfo = 0x4000;  // no collision
}

// Zeroing the tag is the switch: Update runs from then on, and later triggers change nothing.
// There is no way back to off short of Init.
bool PickupGenerator::OnTrigger(Object*, uint32_t tag) {
    if (m_triggerActivate != 0 && tag == m_triggerActivate) m_triggerActivate = 0;
    return false;
}

// The boost flag wins over a template name. With neither, the player's own need decides, through
// GetEmptyWeaponPickup. Null means there is nothing to make now: the boost is already owned, or no
// empty weapon or no player was found.
const char* PickupGenerator::ChooseTemplate(PlayerObject* player) {
    if (m_isTurboBoost) return player != nullptr && player->HasTurboBoost() ? nullptr : "pickup_turbo_boost";
    if (m_generatedAmmoName[0] == 0) return player != nullptr ? player->GetEmptyWeaponPickup() : nullptr;
    return m_generatedAmmoName;
}

void PickupGenerator::Update() {
    if (m_triggerActivate != 0) return;
    // The counted reference keeps a taken or faded pickup readable until this test finds it dead
    // and releases it.
    if (m_pGeneratedPickup != nullptr && !m_pGeneratedPickup->IsAlive()) Drop(m_pGeneratedPickup);
    if (m_pGeneratedPickup != nullptr) return;
    // The timer runs only while no pickup exists. With a delay of 10, a pickup taken 30 seconds
    // after it was made is replaced about 10 seconds after it went, not at once.
    m_delayTimer -= g_kivClock.dt;
    // Before the first pickup the timer is ignored, so that one does not wait for the delay.
    if (m_delayTimer > 0.0f && m_createdFirstPickup) return;
    PlayerObject* player = ThePlayer();
    const char* templateName = ChooseTemplate(player);
    // A named pickup is made the first time regardless of need. Later ones wait, looking again
    // each second, until the player can use that ammunition; with no player they wait too.
    if (templateName != nullptr && m_generatedAmmoName[0] != 0 && !m_isTurboBoost && m_createdFirstPickup &&
        (player == nullptr || !player->NeedsPickupAmmo(templateName))) {
        m_delayTimer = 1.0f;
        return;
    }
    if (templateName == nullptr) {
        m_delayTimer = 1.0f;  // look again in a second
        return;
    }
    m_delayTimer = m_delayDuration;
    m_createdFirstPickup = true;
    Object* made = CreateObject(nullptr, templateName, System(), nullptr, GetSpawnFlags(), nullptr, nullptr,
                                nullptr, 0, OBJECT_TYPE_NONE, 0);
    // A template that cannot be made leaves nothing to hold; the delay still runs.
    if (made == nullptr) return;
    Hold(m_pGeneratedPickup, made);
    float at[3];
    GetLocation(at);
    // The pickup is created without a placement and moved here afterwards: a generator at height
    // 10 puts it at 14.
    at[2] += kGeneratorLift;
    made->SetPosition(false, at);
}

void PickupGenerator::Remove() {
    // Removed rather than killed: a pickup is a trigger volume, whose Kill
    // only ends one-shot volumes, so a kill would leave it behind.
    if (m_pGeneratedPickup != nullptr && m_pGeneratedPickup->IsAlive()) m_pGeneratedPickup->Remove();
    // Released after the pickup's own Remove, since the reference is what keeps the pointer valid
    // during that call.
    Drop(m_pGeneratedPickup);
    Object::Remove();
}
