/*
 * Keeps a circular list of ambient emitters and, at each Update, works out which sounds they
 * should have playing. Emitters come from a pool created by the first Add and sit in a ring whose
 * head, m_ring, carries only links. Callers hold ids, which Find resolves by walking the ring.
 * AddEntry turns sound names into slots ahead of time; Update picks among them at random and
 * passes the pick to the audio system through Start. The handles that come back stay in the
 * emitter, so later updates can adjust or stop those sounds.
 */
#include "engine/kiv_audio/kiv_audio_emitters.h"

#include <cmath>
#include <cstring>

#include "engine/core/kiv_random.h"
#include "engine/kiv_audio/kiv_audio.h"

namespace {
constexpr uint32_t kEmittersPerBlock = 10;
constexpr float kDefaultMinDelay = 20.0f;
constexpr float kDefaultMaxDelay = 45.0f;

// index = count x r / 32768 with a fresh random r.
uint32_t RandomIndex(uint32_t count) { return uint32_t((uint64_t(count) * uint32_t(KIV_RandValue())) >> 15); }
}  // namespace

KIV_AmbientEmitterSet::KIV_AmbientEmitterSet(KIV_Audio* audio) : m_audio(audio) {
    std::memset(static_cast<void*>(&m_ring), 0, sizeof(m_ring));
    // An empty ring is the head linked to itself, so walks end at once and linking needs no null
    // case.
    m_ring.next = m_ring.prev = &m_ring;
}

KIV_AmbientEmitterSet::~KIV_AmbientEmitterSet() {
    FreeAll();
}

void KIV_AmbientEmitterSet::FreeAll() {
    // Resetting the head is enough to unlink them, since their memory goes with the pool. Ids
    // issued before no longer resolve, and the next Add creates a new pool.
    m_ring.next = m_ring.prev = &m_ring;
    if (m_pool != nullptr) KIV_Memory::Global().DestroyPool(m_pool);
    m_pool = nullptr;
}

uint32_t KIV_AmbientEmitterSet::Count() const {
    uint32_t n = 0;
    for (const KIV_AmbientEmitter* e = m_ring.next; e != &m_ring; e = e->next) ++n;
    return n;
}

KIV_AmbientEmitter* KIV_AmbientEmitterSet::Find(int32_t id) {
    for (KIV_AmbientEmitter* e = m_ring.next; e != &m_ring; e = e->next)
        if (e->id == id) return e;
    return nullptr;
}

int32_t KIV_AmbientEmitterSet::Add(bool world, const float* position, bool positionalPlayback) {
    if (m_pool == nullptr)
        m_pool = KIV_Memory::Global().CreatePool(kEmittersPerBlock, nullptr, "new", sizeof(KIV_AmbientEmitter), 3,
                                                 KIV_POOL_PRIVATE);
    auto* e = static_cast<KIV_AmbientEmitter*>(KIV_Pool::AllocItem(m_pool));
    // Zero handles mean nothing is playing. The distances start at zero too, so a placed emitter
    // stays silent away from its exact position until SetRange is called.
    std::memset(static_cast<void*>(e), 0, sizeof(*e));
    e->next = m_ring.next;
    e->prev = &m_ring;
    // The old first emitter must get its back link before m_ring.next is overwritten; in an empty
    // ring that is the head itself.
    m_ring.next->prev = e;
    m_ring.next = e;
    e->id = m_audio->IssueHandle();
    e->world = world ? 1 : 0;
    e->positionalPlayback = positionalPlayback ? 1 : 0;
    if (!world && position != nullptr) std::memcpy(e->position, position, sizeof(e->position));
    e->minDelay = kDefaultMinDelay;
    e->maxDelay = kDefaultMaxDelay;
    return e->id;
}

void KIV_AmbientEmitterSet::Remove(int32_t* id) {
    if (id == nullptr) return;
    if (KIV_AmbientEmitter* e = Find(*id)) {
        // The emitter's sounds go with it: nothing else could ever stop a loop it started.
        m_audio->StopSound(&e->loopHandle, false);
        m_audio->StopSound(&e->oneShotHandle, false);
        e->prev->next = e->next;
        e->next->prev = e->prev;
        KIV_Pool::FreeItem(m_pool, e);
    }
    *id = 0;
}

void KIV_AmbientEmitterSet::AddEntry(int32_t id, const char* name, bool loop) {
    if (m_audio->m_nameTable == nullptr) return;
    KIV_AmbientEmitter* e = Find(id);
    if (e == nullptr) return;
    uint32_t& count = loop ? e->loopCount : e->oneShotCount;
    int32_t* entries = loop ? e->loops : e->oneShots;
    // Checked before the write below, which goes to entries[count] even for an unknown name.
    if (count >= KIV_EMITTER_MAX_ENTRIES) return;
    int32_t slot = name != nullptr ? m_audio->LookupSlot(name) : -1;
    entries[count] = slot;
    // An unknown name is written but not counted: the next entry replaces it.
    if (slot >= 0 && uint32_t(slot) < m_audio->GetDefinitionCount()) ++count;
}

void KIV_AmbientEmitterSet::AddLoop(int32_t id, const char* name) { AddEntry(id, name, true); }

void KIV_AmbientEmitterSet::AddOneShot(int32_t id, const char* name) { AddEntry(id, name, false); }

void KIV_AmbientEmitterSet::SetDelays(int32_t id, float minimum, float maximum) {
    if (KIV_AmbientEmitter* e = Find(id)) {
        e->minDelay = minimum;
        e->maxDelay = maximum;
    }
}

void KIV_AmbientEmitterSet::SetRange(int32_t id, float minimum, float maximum) {
    if (KIV_AmbientEmitter* e = Find(id)) {
        e->minDistance = minimum;
        e->maxDistance = maximum;
    }
}

float KIV_AmbientEmitterSet::RandomDelay(const KIV_AmbientEmitter* e) const {
    // With the default delays a random value of 16384 gives 20 + 16384 x 25 / 32768 = 32.5
    // seconds.
    return e->minDelay + float(KIV_RandValue()) * (e->maxDelay - e->minDelay) / 32768.0f;
}

// Without positional playback the sound starts as plain 2D, and Update applies the distance
// through its gain.
int32_t KIV_AmbientEmitterSet::Start(KIV_AmbientEmitter* e, int32_t slot, bool loop) {
    if (e->positionalPlayback) return m_audio->PlaySoundAt(nullptr, e->position, nullptr, loop, 0, slot, 0);
    return m_audio->PlaySound2D(nullptr, nullptr, loop, 0, slot, 0);
}

void KIV_AmbientEmitterSet::Update(float dt) {
    float listener[3] = {};
    m_audio->GetListenerPosition(listener);
    for (KIV_AmbientEmitter* e = m_ring.next; e != &m_ring; e = e->next) {
        float d = 0.0f;
        if (!e->world) {
            float dx = e->position[0] - listener[0];
            float dy = e->position[1] - listener[1];
            float dz = e->position[2] - listener[2];
            d = std::sqrt(dx * dx + dy * dy + dz * dz);
            if (d > e->maxDistance) {
                m_audio->StopSound(&e->loopHandle, false);
                m_audio->StopSound(&e->oneShotHandle, false);
                continue;
            }
        }
        // A handle still at 0 after Start makes the next update try again with a new pick.
        // Starting the loop also restarts the one-shot delay.
        if (e->loopHandle == 0 && e->loopCount > 0) {
            e->loopHandle = Start(e, e->loops[RandomIndex(e->loopCount)], true);
            e->timer = RandomDelay(e);
        }
        bool attenuate = !e->world && !e->positionalPlayback;
        if (attenuate) {
            e->level = m_audio->AttenuationCurve(d, e->minDistance, e->maxDistance);
            m_audio->SetSoundGain(e->loopHandle, e->level);
        }
        // One one-shot at a time: while it plays the timer stands still, so the delay drawn at its
        // start is counted from its end.
        if (e->oneShotHandle != 0) {
            if (!m_audio->IsPlaying(e->oneShotHandle))
                e->oneShotHandle = 0;
            else if (attenuate)
                m_audio->SetSoundGain(e->oneShotHandle, e->level);
            continue;
        }
        // The timer also stands still while everything is paused.
        if (e->oneShotCount == 0 || m_audio->GetPauseAllCount() > 0) continue;
        e->timer -= dt;
        if (e->timer >= 0.0f) continue;
        e->oneShotHandle = Start(e, e->oneShots[RandomIndex(e->oneShotCount)], false);
        if (attenuate) m_audio->SetSoundGain(e->oneShotHandle, e->level);
        e->timer = RandomDelay(e);
    }
}
