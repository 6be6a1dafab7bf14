/*
 * Loads controller rumble definitions and plays them on two motors. KIV_LoadRumbles checks a
 * payload holding a name table and the definitions, then works out each motor's samples;
 * StartRumble takes a pool record for a definition and puts it in the active list. StepRumbles,
 * called with each update's time, multiplies envelope, scale and sample per motor, sums the
 * rumbles and hands the sums to SetMotors. Callers hold ids, so a stop or scale for a rumble that
 * has ended finds nothing. Loading again frees the old set first, active rumbles included.
 */
#include "engine/kiv_input/kiv_rumble.h"

#include <strings.h>

#include <cmath>
#include <cstring>

#include "engine/core/kiv_bytes.h"
#include "engine/core/kiv_debug.h"
#include "engine/core/kiv_random.h"
#include "engine/filesys/big_archive.h"
#include "engine/kiv_input/kiv_input.h"

namespace {

constexpr uint32_t kHashHeaderSize = 12;
constexpr float kDegrees = 3.14159265358979f / 180.0f;

int CompareRumbleName(void* user, const char* name, const void* payload) {
    // While loading, count is still 0, so no name matches until the definitions are in place. The
    // comparison ignores case and is bounded by the name field.
    auto* r = static_cast<KIV_Rumbles*>(user);
    int32_t index = KIV_GetI32(static_cast<const uint8_t*>(payload));
    if (index < 0 || uint32_t(index) >= r->count || r->definitions == nullptr) return 0;
    return strncasecmp(r->definitions[index].name, name, sizeof(r->definitions[index].name)) == 0 ? 1 : 0;
}

uint32_t ReadFromLoader(void* context, uint32_t count, void* destination) {
    return BIG_ReadChunkData(static_cast<BIG_Loader*>(context), count, destination);
}

float MotorSample(const KIV_RumbleMotor& m, float elapsed, bool finished) {
    if (finished) return 0.0f;
    // Noise is drawn anew at each step; the stored samples are not read for it.
    if (m.waveform == KIV_WAVE_RANDOM) return float(KIV_RandValue()) * m.amplitude / 32768.0f;
    if (!(m.period > 0.0f)) return 0.0f;
    // A looping motor wraps: with a period of 2 s, 5 s elapsed reads the sample at the middle of
    // the period.
    float t = std::fmod(elapsed, m.period);
    // The last sample stands for the end of the period.
    int index = int(t / m.period * float(KIV_RUMBLE_SAMPLES));
    if (index < 0) index = 0;
    if (index > int(KIV_RUMBLE_SAMPLES) - 1) index = int(KIV_RUMBLE_SAMPLES) - 1;
    return m.samples[index];
}

}  // namespace

void KIV_SynthesiseWaveform(KIV_RumbleMotor* m) {
    const float a = m->amplitude;
    const float c = m->cycles;
    // The sine starts at 270 degrees, where (sin + 1) / 2 is 0, so the rumble swells from nothing
    // instead of starting half on.
    float phase = m->waveform == KIV_WAVE_SINE ? 270.0f : 0.0f;
    float value = a;
    float counter = 0.0f;
    for (uint32_t i = 0; i < KIV_RUMBLE_SAMPLES; ++i) {
        switch (m->waveform) {
            case KIV_WAVE_RISING_SAW:
            case KIV_WAVE_FALLING_SAW:
                m->samples[i] = m->waveform == KIV_WAVE_RISING_SAW ? phase * a : (1.0f - phase) * a;
                // The steps are 1/250 of a cycle: 0.004 of a ramp, 1.44 of 360 degrees, 0.008 of
                // half a square wave. With cycles at 1 a waveform repeats after about 250 samples,
                // with 2 after about 125.
                phase += 0.004f * c;
                if (phase > 1.0f) phase -= std::floor(phase);
                break;
            case KIV_WAVE_SINE:
                m->samples[i] = (std::sin(phase * kDegrees) + 1.0f) * 0.5f * a;
                phase += 1.44f * c;
                if (phase > 360.0f) phase = std::fmod(phase, 360.0f);
                break;
            case KIV_WAVE_SQUARE:
                m->samples[i] = value;
                counter += 0.008f * c;
                if (counter >= 1.0f) {
                    counter = 0.0f;
                    value = value == a ? 0.0f : a;
                }
                break;
            case KIV_WAVE_RANDOM:
                m->samples[i] = float(KIV_RandValue()) * a / 32768.0f;
                break;
            default:
                m->samples[i] = 0.0f;
                break;
        }
    }
}

// e is the time since the start, s what is left of a stop's fade, 0 when not stopping. With delay
// 1, attack 2, hold 1, release 2 and final level 0.25, e = 2 gives 0.5, e = 3.5 gives 1, e = 5
// gives 0.625, and from 6 on it stays 0.25. A stop replaces this curve and falls from the final
// level: a fade-out of 2 with 1 left gives 0.125.
float KIV_RumbleEnvelope(const KIV_RumbleMotor& m, float e, float s) {
    if (s > 0.0f) return m.fadeOut > 0.0f ? m.finalLevel * s / m.fadeOut : 0.0f;
    const float attackEnd = m.delay + m.attack;
    const float holdEnd = attackEnd + m.hold;
    const float releaseEnd = holdEnd + m.release;
    if (e <= m.delay) return 0.0f;
    // A zero attack makes attackEnd equal to the delay, which the line above has already answered,
    // so the division never sees 0. A zero release is kept out the same way.
    if (e < attackEnd) return 1.0f - (attackEnd - e) / m.attack;
    if (e < holdEnd) return 1.0f;
    if (e < releaseEnd) return 1.0f + (m.finalLevel - 1.0f) * (e - holdEnd) / m.release;
    return m.finalLevel;
}

void KIV_FreeRumbles(KIV_Rumbles* r) {
    KIV_Memory& memory = KIV_Memory::Global();
    if (r->definitions != nullptr) memory.Free(r->definitions);
    if (r->image != nullptr) memory.Free(r->image);
    delete r->table;
    delete r->active;
    if (r->records != nullptr) memory.DestroyPool(r->records);
    r->definitions = nullptr;
    r->image = nullptr;
    r->table = nullptr;
    r->active = nullptr;
    r->records = nullptr;
    r->count = 0;
}

uint32_t KIV_ActiveRumbleCount(const KIV_Rumbles& r) {
    return r.active != nullptr ? r.active->GetCount() : 0;
}

bool KIV_LoadRumbles(KIV_RumbleRead read, void* context, uint32_t size, KIV_Rumbles* r, const char** reason) {
    KIV_FreeRumbles(r);
    const char* refusal = nullptr;
    auto refuse = [&](const char* why) {
        KIV_DebugPrint("Rumbles refused: %s\n", why);
        if (reason != nullptr) *reason = why;
        return false;
    };
    if (reason != nullptr) *reason = nullptr;
    KIV_Memory& memory = KIV_Memory::Global();
    uint8_t header[8];
    if (size < sizeof(header) || read(context, sizeof(header), header) != sizeof(header))
        return refuse("the payload is shorter than its header");
    const uint32_t n = KIV_GetU32(header);
    const uint32_t t = KIV_GetU32(header + 4);
    // Below, t is tested first so that left - t cannot wrap, and dividing the room instead of
    // multiplying n keeps a huge count from overflowing the product.
    const uint32_t left = size - uint32_t(sizeof(header));
    // The table and every definition lie inside the chunk.
    if (t < kHashHeaderSize || t > left || n > (left - t) / KIV_RUMBLE_DEFINITION_SIZE)
        return refuse("the name table or the definitions do not fit the payload");
    r->image = static_cast<uint8_t*>(memory.Alloc(KIV_MEM_INPUT, t, 2, "input hashtable entries"));
    r->table = new KIV_HashTable();
    bool ok = read(context, t, r->image) == t;
    const size_t used = ok ? KIV_HashTable::Attach(r->image, t, r->table) : 0;
    // Each name's payload is the index of its definition.
    ok = used != 0 && KIV_HashTable::CheckIndices(*r->table, used, n);
    if (!ok) refusal = "the name table is malformed or names a definition beyond the chunk";
    r->table->m_compare = &CompareRumbleName;
    // The table keeps this pointer for its comparisons, so *r must stay at its address while the
    // table lives.
    r->table->m_userData = r;
    const size_t bytes = size_t(n) * KIV_RUMBLE_DEFINITION_SIZE;
    if (ok) {
        r->definitions = static_cast<KIV_RumbleDefinition*>(
            memory.Alloc(KIV_MEM_INPUT, bytes != 0 ? bytes : 1, 2, "Rumble Samples"));
        ok = bytes == 0 || read(context, uint32_t(bytes), r->definitions) == bytes;
        if (!ok) refusal = "the definitions cannot be read";
    }
    if (!ok) {
        KIV_FreeRumbles(r);
        return refuse(refusal);
    }
    r->count = n;
    // The + 1 keeps the block size above zero: 25 definitions give 3 records per block, none gives
    // 1.
    const uint32_t perBlock = n / 10 + 1;
    r->records = memory.CreatePool(perBlock, nullptr, "new", sizeof(KIV_ActiveRumble), 3, KIV_POOL_PRIVATE);
    r->active = new KIV_List(nullptr, perBlock);
    for (uint32_t i = 0; i < n; ++i) {
        KIV_RumbleDefinition& d = r->definitions[i];
        d.name[sizeof(d.name) - 1] = 0;
        for (KIV_RumbleMotor& m : d.motors) KIV_SynthesiseWaveform(&m);
    }
    return true;
}

bool LoadRumbles(BIG_Loader* loader, uint32_t size, KIV_Input* input) {
    if (input == nullptr) return false;
    const char* reason = nullptr;
    if (KIV_LoadRumbles(&ReadFromLoader, loader, size, &input->Rumbles(), &reason)) return true;
    BIG_RefuseChunk(loader, reason);
    return false;
}

int32_t StartRumble(int32_t index, const char* name, KIV_Input* input, int controller, bool loopMotor1,
                    bool loopMotor2) {
    if (input == nullptr) return 0;
    KIV_Rumbles& r = input->Rumbles();
    if (name != nullptr) {
        if (r.count == 0 || r.table == nullptr) return 0;
        index = KIV_HashTable::FindIndex(name, r.table);
    }
    // An absent name (-1) or an index beyond the definitions starts nothing.
    if (index < 0 || uint32_t(index) >= r.count || r.active == nullptr) return 0;
    auto* a = static_cast<KIV_ActiveRumble*>(KIV_Pool::AllocItem(r.records));
    std::memset(a, 0, sizeof(*a));
    r.active->AddHead(a);
    a->id = r.nextId != 0 ? r.nextId : 1;
    // Unsigned arithmetic lets the largest int32 wrap to negative ids without overflow. 0 is
    // skipped because it means no rumble: after -1 comes 1.
    int32_t next = int32_t(uint32_t(a->id) + 1u);
    r.nextId = next != 0 ? next : 1;
    a->definition = &r.definitions[index];
    a->controller = controller;
    a->scale = 1.0f;
    const KIV_RumbleMotor* m = a->definition->motors;
    // A period of 0 (or NaN) ends the motor at once. With both done the rumble still gets an id,
    // and the next step removes it.
    if (!(m[0].period > 0.0f))
        a->flags |= KIV_RUMBLE_MOTOR1_DONE;
    else if (loopMotor1)
        a->flags |= KIV_RUMBLE_MOTOR1_LOOPS;
    if (!(m[1].period > 0.0f))
        a->flags |= KIV_RUMBLE_MOTOR2_DONE;
    else if (loopMotor2)
        a->flags |= KIV_RUMBLE_MOTOR2_LOOPS;
    return a->id;
}

namespace {
KIV_ActiveRumble* FindRumble(KIV_Rumbles& r, int32_t id) {
    if (r.active == nullptr || id == 0) return nullptr;
    KIV_ListIterator it;
    for (auto* a = static_cast<KIV_ActiveRumble*>(KIV_ListIterator::First(r.active, &it)); a != nullptr;
         a = static_cast<KIV_ActiveRumble*>(KIV_ListIterator::Next(&it)))
        if (a->id == id) return a;
    return nullptr;
}
}  // namespace

void StopRumble(KIV_Input* input, int32_t* handle) {
    if (input == nullptr || handle == nullptr) return;
    if (KIV_ActiveRumble* a = FindRumble(input->Rumbles(), *handle)) {
        // A second stop through another copy of the id must not restart the fade.
        if (!(a->flags & KIV_RUMBLE_STOPPING)) {
            a->stopCountdown[0] = a->definition->motors[0].fadeOut;
            a->stopCountdown[1] = a->definition->motors[1].fadeOut;
            a->flags |= KIV_RUMBLE_STOPPING;
        }
    }
    *handle = 0;
}

void SetRumbleScale(KIV_Input* input, int32_t id, float scale) {
    if (input == nullptr) return;
    if (KIV_ActiveRumble* a = FindRumble(input->Rumbles(), id)) a->scale = scale;
}

void PauseRumbles(KIV_Input* input, bool pause) {
    if (input == nullptr || input->Rumbles().active == nullptr) return;
    KIV_ListIterator it;
    for (auto* a = static_cast<KIV_ActiveRumble*>(KIV_ListIterator::First(input->Rumbles().active, &it));
         a != nullptr; a = static_cast<KIV_ActiveRumble*>(KIV_ListIterator::Next(&it))) {
        // Pauses nest: two pauses need two resumes, and a resume too many is ignored. A rumble
        // started during a pause has count 0 and plays.
        if (pause)
            ++a->pauseCount;
        else if (a->pauseCount > 0)
            --a->pauseCount;
    }
}

void StepRumbles(KIV_Input* input, float dt) {
    if (input == nullptr) return;
    KIV_Rumbles& r = input->Rumbles();
    if (r.active == nullptr) return;
    constexpr uint32_t bothDone = KIV_RUMBLE_MOTOR1_DONE | KIV_RUMBLE_MOTOR2_DONE;
    constexpr uint32_t done[2] = {KIV_RUMBLE_MOTOR1_DONE, KIV_RUMBLE_MOTOR2_DONE};
    constexpr uint32_t loops[2] = {KIV_RUMBLE_MOTOR1_LOOPS, KIV_RUMBLE_MOTOR2_LOOPS};
    float sum[2] = {0.0f, 0.0f};
    int controller = -1;
    bool seen = false;
    KIV_ListIterator it;
    for (auto* a = static_cast<KIV_ActiveRumble*>(KIV_ListIterator::First(r.active, &it)); a != nullptr;
         a = static_cast<KIV_ActiveRumble*>(KIV_ListIterator::Next(&it))) {
        if (!input->IsControllerValid(a->controller)) a->flags |= bothDone;
        if ((a->flags & bothDone) == bothDone) {
            a->id = 0;
            r.active->Remove(a);
            KIV_Pool::FreeItem(r.records, a);
            continue;
        }
        // The countdown runs even while paused, so a stopped rumble ends under a pause too.
        if (a->flags & KIV_RUMBLE_STOPPING) {
            for (int k = 0; k < 2; ++k) {
                a->stopCountdown[k] -= dt;
                if (a->stopCountdown[k] <= 0.0f) a->flags |= done[k];
            }
        }
        // Noted ahead of the pause and end tests, so the step in which the last rumble pauses or
        // ends still calls SetMotors, with zeros. An ended record is removed one step later.
        controller = a->controller;
        seen = true;
        if (a->pauseCount > 0) continue;
        a->elapsed += dt;
        const KIV_RumbleMotor* m = a->definition->motors;
        bool inside[2] = {a->elapsed < m[0].period || (a->flags & loops[0]) != 0,
                          a->elapsed < m[1].period || (a->flags & loops[1]) != 0};
        if (!inside[0] && !inside[1]) {
            a->flags |= bothDone;
            continue;
        }
        for (int k = 0; k < 2; ++k) {
            float value = 0.0f;
            if (r.enabled) {
                // A stop of 0 tells KIV_RumbleEnvelope that the rumble is not stopping, so a fade
                // that has run out must be silenced through finished, or the level would spring
                // back to the curve by elapsed time.
                float stop = (a->flags & KIV_RUMBLE_STOPPING) ? std::fmax(a->stopCountdown[k], 0.0f) : 0.0f;
                bool finished = (a->flags & done[k]) != 0;
                if (!finished && (a->flags & KIV_RUMBLE_STOPPING) && stop <= 0.0f) finished = true;
                value = KIV_RumbleEnvelope(m[k], a->elapsed, stop) * a->scale *
                        MotorSample(m[k], a->elapsed, finished);
            }
            // The motors end separately: with periods 0.5 and 2 and no looping, the first goes
            // quiet at 0.5 s and the rumble lives on until 2 s.
            if (inside[k])
                sum[k] += value;
            else
                a->flags |= done[k];
        }
    }
    // While rumbles are disabled their time still runs and they end, but the motors get no call.
    if (seen && r.enabled) input->SetMotors(controller, sum[0], sum[1]);
}
