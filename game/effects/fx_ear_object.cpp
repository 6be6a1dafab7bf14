/*
 * Starts and stops a named effect when a matching trigger tag arrives. OnTrigger decides between
 * firing, cancelling and waiting, Update runs the two countdowns, and Fire toggles the effect: it
 * releases a running one, else creates a new one. Only looping effects leave a handle in m_fx, so
 * a later trigger can't stop the others. Setting m_trigger to zero disarms the object, since
 * OnTrigger rejects tag zero.
 */
#include "game/effects/fx_ear_object.h"

#include <strings.h>

#include "engine/core/kiv_clock.h"
#include "game/effects/particle_pool.h"
#include "game/world/game.h"

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
// m_fx has no entry here. m_trigger does, so a one-shot that has disarmed itself is saved with
// trigger zero.
const SaveTableEntry FxEarObject::CLASS(FxEarObject)[] = {
    {SAVE_CLASS_HEADER, 0, sizeof(FxEarObject), 1, Object::CLASSV(Object), "FxEarObject"},
    SAVE_MEMBER(FxEarObject, m_trigger, SAVE_DATA, nullptr),
    SAVE_MEMBER(FxEarObject, m_repeatDelay, SAVE_DATA, nullptr),
    SAVE_MEMBER(FxEarObject, m_delayMin, SAVE_DATA, nullptr),
    SAVE_MEMBER(FxEarObject, m_delayMax, SAVE_DATA, nullptr),
    SAVE_MEMBER(FxEarObject, m_fxName, SAVE_DATA, nullptr),
    SAVE_MEMBER(FxEarObject, m_delayTimer, SAVE_DATA, nullptr),
    SAVE_MEMBER(FxEarObject, m_timer, SAVE_DATA, nullptr),
    SAVE_MEMBER(FxEarObject, m_flags, SAVE_DATA, nullptr),
    {SAVE_END, 0, 0, 0, nullptr, nullptr},
};
#pragma GCC diagnostic pop

namespace {

}  // namespace

FxEarObject::~FxEarObject() {
    if (m_fx.fx == nullptr) return;
    if (FxSystem* fx = GameEffects()) fx->ReleaseFx(&m_fx);
}

void FxEarObject::Init(const ObjectTemplate* objectTemplate, const KIV_Matrix* placement,
                       const void* propertyTable, const void* const* instanceValues) {
    Object::Init(objectTemplate, placement, propertyTable, instanceValues);
    const auto* table = static_cast<const KIV_HashTable*>(propertyTable);
    GetFloatProperty(0.0f, "delay_repeat", &m_repeatDelay, this, table, instanceValues);
    // The level data names the two bounds crosswise; the delay lies between them either way.
    GetFloatProperty(0.0f, "delay_initial_max", &m_delayMin, this, table, instanceValues);
    GetFloatProperty(0.0f, "delay_initial_min", &m_delayMax, this, table, instanceValues);
    bool looping = false, oneShot = false, lock = false;
    GetBoolProperty(false, "looping_fx", &looping, this, table, instanceValues);
    GetBoolProperty(false, "one_shot", &oneShot, this, table, instanceValues);
    GetStringProperty("none", "fx_name", m_fxName, this, table, instanceValues);
    GetTagProperty(0, "trigger_id", &m_trigger, this, table, instanceValues);
    GetBoolProperty(false, "lock_fx", &lock, this, table, instanceValues);
    m_flags = (looping ? FX_EAR_LOOPING : 0u) | (oneShot ? FX_EAR_ONE_SHOT : 0u) | (lock ? FX_EAR_LOCK : 0u);
    m_delayTimer = m_timer = 0.0f;
    // Must be empty before the Remove below, which releases whatever m_fx refers to.
    m_fx = FxHandle{};
    if (m_trigger == 0 || strcasecmp(m_fxName, "none") == 0) {
        Remove();
        return;
    }
    SetVisible(false);
}

void FxEarObject::Remove() {
    if (FxSystem* fx = GameEffects()) fx->ReleaseFx(&m_fx);
    Object::Remove();
}

FxData* FxEarObject::GetRunningEffect() const {
    const FxSystem* fx = GameEffects();
    return fx != nullptr ? fx->Resolve(m_fx) : nullptr;
}

// Tests the states in order, and the first match wins. With a repeat delay of 5, a looping effect
// started at 0 and stopped at 2 still has 2 left on m_timer at 3: a trigger then only sets
// FX_EAR_PAUSED, and the next one clears it and fires at once. A non-looping effect ignores
// triggers until m_timer runs out. The result is false even for a matching tag.
bool FxEarObject::OnTrigger(Object*, uint32_t tag) {
    if (tag == 0 || tag != m_trigger) return false;
    if ((m_flags & FX_EAR_PAUSED) != 0) {
        m_flags &= ~FX_EAR_PAUSED;
        Fire();
    } else if (GetRunningEffect() != nullptr) {
        Fire();  // goes off
    } else if (m_delayTimer > 0.0f) {
        // A second trigger during the initial delay cancels the pending start.
        m_delayTimer = 0.0f;
    } else if (m_timer <= 0.0f) {
        const float delay = RandomRange(m_delayMin, m_delayMax);
        if (delay > 0.0f)
            m_delayTimer = delay;
        else
            Fire();
    } else if ((m_flags & FX_EAR_LOOPING) != 0) {
        m_flags |= FX_EAR_PAUSED;
    }
    return false;
}

void FxEarObject::Update() {
    const float dt = g_kivClock.dt;
    if (m_delayTimer > 0.0f) {
        m_delayTimer -= dt;
        if (m_delayTimer <= 0.0f) {
            m_delayTimer = 0.0f;
            Fire();
        }
    }
    // Also takes this frame's dt from a repeat delay that Fire has just set above: 1.0 becomes 0.9
    // at dt 0.1.
    if (m_timer > 0.0f) m_timer -= dt;
}

void FxEarObject::Fire() {
    FxSystem* fx = GameEffects();
    if (fx == nullptr) return;
    if (GetRunningEffect() != nullptr) {
        fx->ReleaseFx(&m_fx);
        // A looping one-shot is spent when it is stopped, not when it starts, or no trigger could
        // stop it.
        if ((m_flags & FX_EAR_ONE_SHOT) != 0) m_trigger = 0;
        return;
    }
    FxCreateParams params;
    if ((m_flags & FX_EAR_LOCK) != 0) {
        params.flags = FX_PLACE_LOCKED;
        params.object = this;
    } else {
        params.flags = FX_PLACE_POSITION;
        GetLocation(params.position);
    }
    const bool looping = (m_flags & FX_EAR_LOOPING) != 0;
    if (looping) {
        params.flags |= FX_PLACE_STAY_FROM_FLAGS2;
        params.flags2 = FX_CREATE2_STAY;
    }
    FxData* started = FxCreate(false, fx, m_fxName, &params);
    if (looping)
        m_fx = fx->HandleOf(started);
    else if ((m_flags & FX_EAR_ONE_SHOT) != 0)
        m_trigger = 0;
    m_timer = m_repeatDelay;
}
