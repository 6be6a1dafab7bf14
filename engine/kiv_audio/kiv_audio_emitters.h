// Ambient emitters: background sound without game logic.
//
// Each emitter keeps one of its (up to ten) loops running and plays one of
// its (up to ten) one-shots at random intervals. A world-wide emitter is
// heard everywhere at full level; a placed one falls silent beyond its
// maximum distance and fades by the attenuation curve between its two
// distances, unless it hands positional playback to the audio system. The
// audio system owns the set and updates it from its Update.
#pragma once
#include <cstdint>

#include "engine/core/kiv_memory.h"

class KIV_Audio;

constexpr uint32_t KIV_EMITTER_MAX_ENTRIES = 10;

struct KIV_AmbientEmitter {
    KIV_AmbientEmitter* next;
    KIV_AmbientEmitter* prev;
    int32_t id;
    int32_t loopHandle;
    int32_t oneShotHandle;
    uint8_t world;
    uint8_t positionalPlayback;
    float minDelay;
    float maxDelay;
    float position[3];
    float timer;  // seconds until the next one-shot
    float level;  // dB of distance attenuation
    int32_t loops[KIV_EMITTER_MAX_ENTRIES];
    int32_t oneShots[KIV_EMITTER_MAX_ENTRIES];
    uint32_t oneShotCount;
    uint32_t loopCount;
    float minDistance;
    float maxDistance;
};

class KIV_AmbientEmitterSet {
  public:
    explicit KIV_AmbientEmitterSet(KIV_Audio* audio);
    ~KIV_AmbientEmitterSet();
    KIV_AmbientEmitterSet(const KIV_AmbientEmitterSet&) = delete;
    KIV_AmbientEmitterSet& operator=(const KIV_AmbientEmitterSet&) = delete;

    int32_t Add(bool world, const float* position, bool positionalPlayback);
    // Stops the emitter's sounds, unlinks it and clears the id.
    void Remove(int32_t* id);
    void AddLoop(int32_t id, const char* name);
    void AddOneShot(int32_t id, const char* name);
    void SetDelays(int32_t id, float minimum, float maximum);
    void SetRange(int32_t id, float minimum, float maximum);
    void Update(float dt);
    // Every emitter goes back to the pool, whose blocks are freed.
    void FreeAll();

    KIV_AmbientEmitter* Find(int32_t id);
    uint32_t Count() const;

  private:
    void AddEntry(int32_t id, const char* name, bool loop);
    float RandomDelay(const KIV_AmbientEmitter* e) const;
    int32_t Start(KIV_AmbientEmitter* e, int32_t slot, bool loop);

    KIV_AmbientEmitter m_ring;  // head of the ring: its links only
    KIV_PoolDesc* m_pool = nullptr;
    KIV_Audio* m_audio;
};
