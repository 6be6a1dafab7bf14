/*
 * Picks one character to speak when the ear's trigger arrives. Init records which lines the level
 * really supplies, and OnTrigger uses those flags to build a list of living candidates. One of
 * those in range is drawn at random; with none in range the choice falls back on distance. The ear
 * removes itself when it has nothing to say, nobody to say it, or has been used once without
 * repeat.
 */
#include "game/levelobjects/sound_ear.h"

#include "engine/core/kiv_debug.h"
#include "engine/core/kiv_random.h"
#include "engine/kiv_audio/kiv_audio.h"
#include "game/levelobjects/level_object_props.h"
#include "game/player/player_object.h"
#include "game/world/game.h"

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
const SaveTableEntry SoundEar::CLASS(SoundEar)[] = {
    {SAVE_CLASS_HEADER, 0, sizeof(SoundEar), 1, Object::CLASSV(Object), "SoundEar"},
    SAVE_MEMBER(SoundEar, m_trigger, SAVE_DATA, nullptr),
    SAVE_MEMBER(SoundEar, m_playerSound, SAVE_DATA, nullptr),
    SAVE_MEMBER(SoundEar, m_qSound, SAVE_DATA, nullptr),
    SAVE_MEMBER(SoundEar, m_jonseySound, SAVE_DATA, nullptr),
    SAVE_MEMBER(SoundEar, m_aiSound, SAVE_DATA, nullptr),
    SAVE_MEMBER(SoundEar, m_maxDistance, SAVE_DATA, nullptr),
    SAVE_MEMBER(SoundEar, m_repeat, SAVE_DATA, nullptr),
    SAVE_MEMBER(SoundEar, m_qGiven, SAVE_DATA, nullptr),
    SAVE_MEMBER(SoundEar, m_playerGiven, SAVE_DATA, nullptr),
    SAVE_MEMBER(SoundEar, m_jonseyGiven, SAVE_DATA, nullptr),
    SAVE_MEMBER(SoundEar, m_aiGiven, SAVE_DATA, nullptr),
    SAVE_MEMBER(SoundEar, m_aiTag, SAVE_DATA, nullptr),
    {SAVE_END, 0, 0, 0, nullptr, nullptr},
};
#pragma GCC diagnostic pop

namespace {

// Corresponds to a distance of 10000 units. A missing speaker keeps this value and so loses the
// distance comparisons against anyone closer than that.
constexpr float kMissingDistanceSquared = 100000000.0f;

// Left squared to save the square root; whatever it is compared with must be squared too.
float DistanceSquared(Object* a, Object* b) {
    float p[3], q[3];
    a->GetLocation(p);
    b->GetLocation(q);
    float d = 0.0f;
    for (int i = 0; i < 3; ++i) d += (p[i] - q[i]) * (p[i] - q[i]);
    return d;
}

}  // namespace

void SoundEar::Init(const ObjectTemplate* objectTemplate, const KIV_Matrix* placement,
                    const void* propertyTable, const void* const* instanceValues) {
    Object::Init(objectTemplate, placement, propertyTable, instanceValues);
    const LevelProps props(this, propertyTable, instanceValues);
    props.Tag("trigger_id", 0, &m_trigger);
    props.Byte("reapeat", false, &m_repeat);
    // A line counts only when the placed instance itself gives it.
    m_qGiven = props.String("q_sound", "none", m_qSound) == 1 ? 1 : 0;
    m_jonseyGiven = props.String("jonsey_sound", "none", m_jonseySound) == 1 ? 1 : 0;
    m_playerGiven = props.String("roman_sound", "none", m_playerSound) == 1 ? 1 : 0;
    m_aiGiven = props.String("ai_sound", "none", m_aiSound) == 1 ? 1 : 0;
    // The AI object is found by its tag alone, so an AI line without a tag is treated as not
    // given. The tag is read only when there is a line to go with it.
    m_aiTag = 0;
    if (m_aiGiven != 0) props.Tag("ai_tag", 0, &m_aiTag);
    if (m_aiTag == 0) m_aiGiven = 0;
    props.Float("max_distance", 300.0f, &m_maxDistance);
    SetVisible(false);
    // Runs after the AI flag has been corrected, so an ear whose sole line is an AI line without a
    // tag is removed here too.
    if ((m_qGiven | m_jonseyGiven | m_playerGiven | m_aiGiven) == 0 || m_trigger == 0) {
        KIV_DebugPrint("Sound ear %s has no line or no trigger; removed\n", GetTemplateName());
        Remove();
    }
}

bool SoundEar::OnTrigger(Object*, uint32_t tag) {
    // An ear with no trigger holds 0, so the test for 0 keeps an empty tag from matching it.
    if (tag == 0 || tag != m_trigger) return false;
    Game* game = g_game;
    Object* player = game != nullptr ? game->m_player : nullptr;
    // A dynamic_cast of null gives null, so a missing game or player simply leaves both teammates
    // null.
    auto* playerObject = dynamic_cast<PlayerObject*>(player);
    Object* q = playerObject != nullptr ? playerObject->GetQ() : nullptr;
    Object* molmer = playerObject != nullptr ? playerObject->GetMolmer() : nullptr;
    Object* ai = m_aiGiven != 0 ? FindByTag(nullptr, m_aiTag) : nullptr;

    // Speakers in the order player, second teammate, first teammate, AI object.
    struct Speaker {
        Object* object;
        const char* line;
        float distance;
        bool isPlayer;
    };
    // A speaker whose line was not given is entered as null, so the loop below treats "no line"
    // and "no such character" alike.
    Speaker candidates[3] = {
        {m_qGiven != 0 ? q : nullptr, m_qSound, kMissingDistanceSquared, false},
        {m_jonseyGiven != 0 ? molmer : nullptr, m_jonseySound, kMissingDistanceSquared, false},
        {ai, m_aiSound, kMissingDistanceSquared, false}};
    Speaker eligible[4];
    uint32_t count = 0;
    // The player enters without a range test. With a player line count is therefore at least 1,
    // and neither fallback branch below is reached.
    if (m_playerGiven != 0) eligible[count++] = {player, m_playerSound, 0.0f, true};
    // Squared to match DistanceSquared: the default 300 becomes 90000. A speaker exactly at that
    // distance is out of range.
    const float range = m_maxDistance * m_maxDistance;
    bool anyExists = false;
    for (Speaker& c : candidates) {
        // The dead count as missing. Clearing the pointer also keeps them out of the
        // nearest-speaker choice further down.
        if (c.object == nullptr || c.object->IsDead()) {
            c.object = nullptr;
            continue;
        }
        anyExists = true;
        c.distance = DistanceSquared(this, c.object);
        if (c.distance < range) eligible[count++] = c;
    }

    Speaker chosen{nullptr, nullptr, 0.0f, false};
    if (count > 0) {
        // Scales a random value of 0 to 32767 to an index below count. With count 3, a value of
        // 20000 gives 60000 >> 15 = 1, the second entry.
        chosen = eligible[(uint32_t(KIV_RandValue()) * count) >> 15];
    } else if (!anyExists) {
        // Nobody who could speak exists: the ear has no one to wait for.
        Remove();
        return false;
    } else {
        // Out of range, the nearest of them speaks anyway; a missing one never does.
        const Speaker& sq = candidates[0];
        const Speaker& sj = candidates[1];
        const Speaker& sa = candidates[2];
        // With the range at 300, the first speaker 400 away, the second 500 away and no AI object,
        // 160000 is below both 250000 and the missing distance, so the first one speaks.
        if (sq.object != nullptr && sq.distance < sj.distance && sq.distance < sa.distance)
            chosen = sq;
        else if (sj.object != nullptr && sj.distance < sq.distance && sj.distance < sa.distance)
            chosen = sj;
        else if (sa.object != nullptr)
            chosen = sa;
        else
            chosen = sq.object != nullptr ? sq : sj;
    }

    KIV_Audio* audio = game != nullptr ? game->GetAudio() : nullptr;
    // The player's line is played without a position; the others sound from the object that
    // speaks.
    if (audio != nullptr && chosen.isPlayer)
        audio->PlaySound2D(chosen.line, player, false, 0, -1, 0);
    else if (audio != nullptr && chosen.object != nullptr)
        audio->PlaySound(chosen.line, chosen.object, false, 0, -1, 0);
    // The ear is used up by the trigger, even if there was no audio system to play the line.
    if (m_repeat == 0) Remove();
    return false;
}
