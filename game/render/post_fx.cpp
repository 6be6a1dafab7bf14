/*
 * Runs timed full-screen effects from a fixed pool of records that sit on one of two linked lists,
 * active or free. A request moves a record to the front of the active list, and later changes find
 * it there by id. Once a frame Apply resets the settings, takes the camera, lets Evaluate advance
 * and combine each active record, and passes the result to the buffers to draw. A record whose
 * fade out has ended goes back to the free list. Saving and loading work on the active list alone
 * and leave the pause blur out.
 */
#include "game/render/post_fx.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "game/render/camera_system.h"
#include "game/render/render_system.h"
#include "game/save/save_archive.h"
#include "game/world/debug_channel.h"
#include "game/world/game.h"

namespace {

// With no frustum, every position counts as this deep inside it.
constexpr float kNoFrustumDistance = 10000000.0f;

// A NaN fails the first comparison and comes out as 0.
float Clamp01(float v) {
    return v > 0.0f ? (v < 1.0f ? v : 1.0f) : 0.0f;
}

// "postfx <id> phase <0|1|2|free>" on the debug channel.
void ReportPhase(const PostFx& record, bool freed) {
    // Two ten-digit numbers make a line of 34 characters, well within the 64.
    char line[64];
    if (freed)
        std::snprintf(line, sizeof(line), "postfx %u phase free", record.id);
    else
        std::snprintf(line, sizeof(line), "postfx %u phase %u", record.id, record.time.phase);
    DebugChannel_Note(line);
}

}  // namespace

// The record must be on the list headed by from. That head moves only when the record was first,
// and the neighbours are joined before the record's own links are overwritten. Pushing on the
// front makes the active list run from the newest record to the oldest.
void PostFx::MoveToList(PostFx* record, PostFx** from, PostFx** to) {
    if (record->prev != nullptr)
        record->prev->next = record->next;
    else if (*from == record)
        *from = record->next;
    if (record->next != nullptr) record->next->prev = record->prev;
    record->prev = nullptr;
    record->next = *to;
    if (*to != nullptr) (*to)->prev = record;
    *to = record;
}

// The links next and prev have no row: they are addresses within this run, and LoadRecords still
// follows next after reading a record.
const SaveTableEntry PostFxSystem::CLASS(PostFx)[] = {
    {SAVE_CLASS_HEADER, 0, sizeof(PostFx), 1, nullptr, "PostFx"},
    SAVE_MEMBER(PostFx, type, SAVE_DATA, nullptr),
    SAVE_MEMBER(PostFx, id, SAVE_DATA, nullptr),
    SAVE_MEMBER(PostFx, flags, SAVE_DATA, nullptr),
    SAVE_MEMBER(PostFx, time, SAVE_DATA, nullptr),
    SAVE_MEMBER(PostFx, render, SAVE_DATA, nullptr),
    SAVE_MEMBER(PostFx, params, SAVE_DATA, nullptr),
    {SAVE_END, 0, 0, 0, nullptr, nullptr},
};

const SaveTableEntry PostFxSystem::CLASS(PostFxSystem)[] = {
    {SAVE_CLASS_HEADER, 0, sizeof(PostFxSystem), 1, nullptr, "PostFxSystem"},
    {SAVE_END, 0, 0, 0, nullptr, nullptr},
};

void PostFxSystem::SaveRecords(SaveArchive& archive) {
    uint32_t count = 0;
    // The count is written ahead of the records, so it takes a walk of its own. Both walks must
    // skip the same id, or the reader would expect the wrong number of records.
    for (PostFx* r = m_active; r != nullptr; r = r->next)
        if (r->id != kPauseBlurId) ++count;
    archive.WriteU32(count);
    for (PostFx* r = m_active; r != nullptr; r = r->next)
        if (r->id != kPauseBlurId) archive.WriteRecord(r, CLASS(PostFx));
}

void PostFxSystem::LoadRecords(SaveArchive& archive) {
    for (PostFx* r = m_active; r != nullptr;) {
        // Taken first, because Free relinks the record into the free list and its next then points
        // there.
        PostFx* next = r->next;
        if (r->id != kPauseBlurId) Free(r);
        r = next;
    }
    uint32_t count = 0;
    if (!archive.ReadU32(&count)) return;
    int free = 0;
    for (PostFx* r = m_free; r != nullptr; r = r->next) ++free;
    // This also bounds the read array below. With the pause blur still active 15 records are free,
    // so a save holding 16 is refused.
    if (count > uint32_t(free)) {
        archive.Fail("more saved post effects than there are records");
        return;
    }
    // Read in list order, then linked in front in reverse so the order stays.
    PostFx* read[kMaxEffects];
    // Records are filled while still on the free list. If reading fails part-way, none of them has
    // become active, and Add resets the leftover values when it hands the record out.
    PostFx* r = m_free;
    for (uint32_t i = 0; i < count; ++i, r = r->next) {
        read[i] = r;
        archive.ReadRecord(r, CLASS(PostFx));
        if (archive.Failed()) return;
        // Evaluate frees a record only when its phase equals 2, so a larger phase would step past
        // that test and never end.
        if (r->type > POSTFX_AFTERBURN || r->time.phase > 2) {
            archive.Fail("a saved post effect of an unknown kind or phase");
            return;
        }
    }
    // For records A, B, C in the file, C is pushed first and A last, which gives A, B, C again.
    // They stand in front of a pause blur that stayed active.
    for (uint32_t i = count; i-- > 0;) {
        PostFx::MoveToList(read[i], &m_free, &m_active);
        ReportPhase(*read[i], false);
    }
}

PostFxSystem::PostFxSystem() {
    // Pushed from the last to the first, so the free list starts out as m_records[0], [1] and so
    // on.
    for (int i = kMaxEffects - 1; i >= 0; --i) {
        PostFx* r = &m_records[i];
        r->next = m_free;
        if (m_free != nullptr) m_free->prev = r;
        m_free = r;
    }
    KIV_Matrix::SetIdentity(m_camera);
    // Gives GetSettings neutral values before the first Apply.
    ResetSettings();
}

PostFxSystem::~PostFxSystem() = default;

// --- Requests -----------------------------------------------------------------------------------------

PostFx* PostFxSystem::Add(uint32_t type, uint32_t id) {
    PostFx* r = m_free;
    // With no free record the request is dropped: the callers check for null and report nothing
    // back. An id already in use is no obstacle, as several records may share one.
    if (r == nullptr) return nullptr;
    PostFx::MoveToList(r, &m_free, &m_active);
    r->type = type;
    r->id = id;
    // The record may still hold the values of an earlier use, so everything but the links is set
    // again. Scale 0 with offset 1 describes a position fade of constant full strength.
    r->flags = 0;
    r->time = {0, 0.0f, 1.0f, -1.0f, 1.0f};
    r->render = {{0.0f, 0.0f, 0.0f}, 0.0f, 1.0f, 0.0f, 1.0f};
    std::memset(r->params, 0, sizeof(r->params));
    ReportPhase(*r, false);
    return r;
}

void PostFxSystem::Free(PostFx* record) {
    ReportPhase(*record, true);
    PostFx::MoveToList(record, &m_active, &m_free);
}

void PostFxSystem::AddColour(uint32_t id, float first, float second, float addition, float strength) {
    if (PostFx* r = Add(POSTFX_COLOUR, id)) {
        r->params[0] = first;
        r->params[1] = second;
        r->params[2] = addition;
        r->params[3] = strength;
    }
}

void PostFxSystem::AddBlur(uint32_t id, float amount) {
    if (PostFx* r = Add(POSTFX_BLUR, id)) r->params[0] = amount;
}

void PostFxSystem::AddRadialBlur(uint32_t id, const float* circles) {
    // Null circles still take up a record, but its amounts stay 0 and it adds nothing to the
    // frame.
    if (PostFx* r = Add(POSTFX_RADIAL_BLUR, id); r != nullptr && circles != nullptr)
        std::memcpy(r->params, circles, sizeof(r->params));
}

void PostFxSystem::AddSecondBlur(uint32_t id, float amount) {
    if (PostFx* r = Add(POSTFX_SECOND_BLUR, id)) r->params[0] = amount;
}

void PostFxSystem::AddSecondRadialBlur(uint32_t id, const float* circles) {
    if (PostFx* r = Add(POSTFX_SECOND_RADIAL_BLUR, id); r != nullptr && circles != nullptr)
        std::memcpy(r->params, circles, sizeof(r->params));
}

void PostFxSystem::AddAfterburn(uint32_t id, uint32_t colour, float amount) {
    if (PostFx* r = Add(POSTFX_AFTERBURN, id)) {
        // The colour's bits are stored unchanged in a float slot, and Evaluate copies them out the
        // same way. Converting the number instead would round values that need more than 24 bits.
        std::memcpy(&r->params[0], &colour, sizeof(colour));
        r->params[1] = amount;
    }
}

// --- Changes ----------------------------------------------------------------------------------------------

template <class F>
void PostFxSystem::ForEach(bool firstOnly, uint32_t id, F&& change) {
    for (PostFx* r = m_active; r != nullptr;) {
        // Read before the change is made, since Remove's change may free the record. With
        // firstOnly the walk stops at the newest record of the id.
        PostFx* next = r->next;
        if (r->id == id) {
            change(r);
            if (firstOnly) return;
        }
        r = next;
    }
}

void PostFxSystem::Remove(uint32_t id, bool atOnce) {
    ForEach(false, id, [&](PostFx* r) {
        if (atOnce) {
            // A record already fading out is left as it is below, so repeated calls do not start
            // its fade again.
            Free(r);
        } else if (r->time.phase != 2) {
            r->time.phase = 2;
            r->time.elapsed = 0.0f;
            ReportPhase(*r, false);
        }
    });
}

void PostFxSystem::SetTiming(bool firstOnly, uint32_t id, float fadeIn, float hold, float fadeOut) {
    ForEach(firstOnly, id, [&](PostFx* r) {
        // A negative fade would count as endless in Evaluate, as a negative hold does, so it is
        // raised to 0. The hold is stored as given.
        r->time.fadeIn = fadeIn > 0.0f ? fadeIn : 0.0f;
        r->time.hold = hold;
        r->time.fadeOut = fadeOut > 0.0f ? fadeOut : 0.0f;
    });
}

void PostFxSystem::SetPosition(bool firstOnly, const float* position, uint32_t id) {
    if (position == nullptr) return;
    ForEach(firstOnly, id,
            [&](PostFx* r) { std::memcpy(r->render.position, position, sizeof(r->render.position)); });
}

void PostFxSystem::SetDistanceFade(bool firstOnly, uint32_t id, float a, float b) {
    ForEach(firstOnly, id, [&](PostFx* r) {
        // This return leaves only the change for this record; ForEach goes on to the next one.
        if (a < 0.0f || b < 0.0f) {
            r->flags &= ~POSTFX_DISTANCE_FADE;
            r->render.distanceScale = 0.0f;
            r->render.distanceOffset = 1.0f;
            return;
        }
        const float far = b == a ? a + 0.00001f : b;
        // The fade is distance * scale + offset. For a = 10 and b = 30 the scale is -0.05 and the
        // offset 1.5, which gives 1 at 10, 0.5 at 20 and 0 at 30.
        r->render.distanceScale = 1.0f / (a - far);
        r->render.distanceOffset = -far * r->render.distanceScale;
        r->flags |= POSTFX_DISTANCE_FADE;
    });
}

void PostFxSystem::SetFrustumFade(bool firstOnly, uint32_t id, float a, float b) {
    ForEach(firstOnly, id, [&](PostFx* r) {
        const float far = b == a ? a + 0.00001f : b;
        // PositionFade subtracts the scaled plane distance here instead of adding it. For a = 0
        // and b = 10 the scale is -0.1 and the offset 1, so the fade is 1 at a plane distance of
        // 0, 0.5 at -5 and 0 at -10. Negative values do not switch this fade off.
        r->render.frustumScale = 1.0f / (a - far);
        r->render.frustumOffset = -far * r->render.frustumScale;
        r->flags |= POSTFX_FRUSTUM_FADE;
    });
}

void PostFxSystem::SetRunWhilePaused(bool firstOnly, bool on, uint32_t id) {
    ForEach(firstOnly, id, [&](PostFx* r) {
        r->flags = on ? (r->flags | POSTFX_RUN_WHILE_PAUSED) : (r->flags & ~POSTFX_RUN_WHILE_PAUSED);
    });
}

// Each Free takes the head off the active list, so the loop ends with the list empty. The pause
// blur goes too.
void PostFxSystem::RemoveAll() {
    while (m_active != nullptr) Free(m_active);
}

// --- Evaluation
// ---------------------------------------------------------------------------------------------

void PostFxSystem::ResetSettings() {
    m_settings = PostFxSettings{};
    // The multipliers combine by taking the smallest, so they start at 1; the other values combine
    // upward from 0. Apply also reads a first multiplier of 1 as no colour effect.
    m_settings.colour[0] = m_settings.colour[1] = 1.0f;
}

float PostFxSystem::PositionFade(const PostFx& r) const {
    float f = 1.0f;
    if (r.flags & POSTFX_DISTANCE_FADE) {
        float seen[3];
        // The position is moved into camera space, where its length is the distance from the
        // camera. Apply must have fetched the matrix for this frame beforehand.
        KIV_Matrix::TransformPoints(r.render.position, 1, m_camera, seen);
        const float d = std::sqrt(seen[0] * seen[0] + seen[1] * seen[1] + seen[2] * seen[2]);
        f = Clamp01(d * r.render.distanceScale + r.render.distanceOffset);
    }
    if (r.flags & POSTFX_FRUSTUM_FADE) {
        const Game* game = g_game;
        const float* planes = nullptr;
        const int32_t count =
            game != nullptr && game->m_render != nullptr ? game->m_render->GetFrustumPlanes(&planes) : 0;
        float m = kNoFrustumDistance;
        for (int32_t i = 0; i < count; ++i) {
            const float* p = planes + 4 * i;
            const float d = p[0] * r.render.position[0] + p[1] * r.render.position[1] +
                            p[2] * r.render.position[2] + p[3];
            // Keeps the smallest distance over all planes, four floats to a plane. With no planes
            // m stays at kNoFrustumDistance. When both fades are on, their factors are multiplied.
            if (i == 0 || d < m) m = d;
        }
        f *= Clamp01(r.render.frustumOffset - m * r.render.frustumScale);
    }
    return f;
}

bool PostFxSystem::Evaluate(PostFx* r, float dt) {
    const Game* game = g_game;
    const bool paused = game != nullptr && game->m_missionInfo.pauseCount > 0;
    // In a pause only the clock stops; the record still adds its current strength to the frame.
    if (!paused || (r->flags & POSTFX_RUN_WHILE_PAUSED)) r->time.elapsed += dt;
    // 2: a finished phase gives way; zero-length phases are passed over; a
    // negative hold holds until the record is removed.
    auto duration = [r]() {
        return r->time.phase == 0 ? r->time.fadeIn : r->time.phase == 1 ? r->time.hold : r->time.fadeOut;
    };
    bool changed = false;
    // Time left over from a finished phase is dropped. With a fade in of 0 and a hold of -1 the
    // first call moves on to the hold and stays there; with all three lengths 0 a single call runs
    // through every phase and frees the record.
    for (float d = duration(); d >= 0.0f && r->time.elapsed >= d;) {
        r->time.elapsed = 0.0f;
        if (r->time.phase == 2) {
            Free(r);
            return false;
        }
        ++r->time.phase;
        changed = true;
        d = duration();
        if (d > 0.0f) break;
    }
    if (changed) ReportPhase(*r, false);
    // A record in its hold has full strength. The tests for lengths above 0 keep the two divisions
    // from dividing by zero.
    float s = 1.0f;
    if (r->time.phase == 0 && r->time.fadeIn > 0.0f) s = r->time.elapsed / r->time.fadeIn;
    if (r->time.phase == 2 && r->time.fadeOut > 0.0f) s = 1.0f - r->time.elapsed / r->time.fadeOut;
    s = Clamp01(s);
    if (r->flags & (POSTFX_DISTANCE_FADE | POSTFX_FRUSTUM_FADE)) s *= PositionFade(*r);
    PostFxSettings& set = m_settings;
    const float* p = r->params;
    switch (r->type) {
        case POSTFX_COLOUR: {
            // Moves the multiplier from 1 toward its full value as the strength grows: p[0] = 0.5
            // at s = 0.5 gives 0.75.
            const float x = s * (p[0] - 1.0f) + 1.0f;
            if (x == 1.0f) break;  // no first multiplier: no colour effect
            const float y = s * (p[1] - 1.0f) + 1.0f, z = s * p[2];
            if (x < set.colour[0]) set.colour[0] = x;
            if (y < set.colour[1]) set.colour[1] = y;
            if (z > set.colour[2]) set.colour[2] = z;
            if (s * p[3] > set.colour[3]) set.colour[3] = s * p[3];
            break;
        }
        case POSTFX_BLUR:
            if (s * p[0] > set.blur) set.blur = s * p[0];
            break;
        case POSTFX_SECOND_BLUR:
            if (s * p[0] > set.secondBlur) set.secondBlur = s * p[0];
            break;
        case POSTFX_RADIAL_BLUR:
        case POSTFX_SECOND_RADIAL_BLUR: {
            const float inner = p[3] * s, outer = p[7] * s;
            if (inner != 0.0f || outer != 0.0f) {
                float* circles = r->type == POSTFX_RADIAL_BLUR ? set.radial : set.secondRadial;
                // Circles are taken over whole instead of being combined. The walk goes from
                // newest to oldest, so the oldest record with a non-zero amount decides.
                std::memcpy(circles, p, sizeof(set.radial));
                circles[3] = inner;
                circles[7] = outer;
            }
            break;
        }
        case POSTFX_AFTERBURN:
            if (s * p[1] > set.afterburn) {
                set.afterburn = s * p[1];
                // The colour goes with the strongest amount. On a tie the record met first, the
                // newer one, keeps its colour.
                std::memcpy(&set.afterburnColour, &p[0], sizeof(uint32_t));
            }
            break;
        default:
            break;
    }
    return true;
}

void PostFxSystem::Apply(PostFxBuffers* buffers, float dt) {
    ResetSettings();
    GetCameraMatrix(&m_camera);
    for (PostFx* r = m_active; r != nullptr;) {
        // Evaluate may free the record, which would turn its next link toward the free list.
        PostFx* next = r->next;
        Evaluate(r, dt);
        r = next;
    }
    // Without buffers the records have still aged and the settings are filled in; only the drawing
    // is left out.
    if (buffers == nullptr) return;
    const PostFxSettings& set = m_settings;
    if (set.colour[0] == 1.0f)
        buffers->ClearColourHistory();
    else
        buffers->DrawColour(set.colour[0], set.colour[1], set.colour[2], set.colour[3]);
    // 4: a blur raises both radial amounts to at least its own.
    if (set.radial[3] != 0.0f || set.radial[7] != 0.0f) {
        // Works on a copy, so GetSettings goes on showing the values as evaluated. A blur of 0.6
        // with radial amounts 0.3 and 0.8 draws 0.6 and 0.8.
        float circles[8];
        std::memcpy(circles, set.radial, sizeof(circles));
        if (set.blur > 0.0f) {
            if (circles[3] < set.blur) circles[3] = set.blur;
            if (circles[7] < set.blur) circles[7] = set.blur;
        }
        buffers->DrawRadialBlur(circles, circles + 4);
    } else if (set.blur != 0.0f) {
        buffers->DrawBlur(set.blur);
    }
    // 5: the second blurs are evaluated, but the device supplies no second
    // source to draw them from.
    if (set.afterburn != 0.0f) buffers->DrawAfterburn(set.afterburnColour, set.afterburn);
}

// --- Inspection -------------------------------------------------------------------------------------------

const PostFx* PostFxSystem::Find(uint32_t id) const {
    // Among records sharing an id, this finds the newest.
    for (const PostFx* r = m_active; r != nullptr; r = r->next)
        if (r->id == id) return r;
    return nullptr;
}

int PostFxSystem::CountActive() const {
    int n = 0;
    for (const PostFx* r = m_active; r != nullptr; r = r->next) ++n;
    return n;
}
