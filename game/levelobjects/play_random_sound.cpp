/*
 * Plays one randomly picked name of a caller's list and settles which character says a teammate
 * line. PlayRandomSound has PickNext bring a name to the front, counts it as used, and lets the
 * accept function redirect or refuse it; AcceptTeammateLine is such a function. List order and
 * pick state together are the memory of a round, so neither may be changed alone between calls.
 */
#include "game/levelobjects/play_random_sound.h"

#include <utility>

#include "engine/core/kiv_random.h"
#include "engine/kiv_audio/kiv_audio.h"
#include "game/ai/generic_ai_object.h"
#include "game/player/player_object.h"
#include "game/world/game.h"

namespace {

// Brings the next pick to position 0.
void PickNext(uint32_t* used, uint32_t count, const char** names) {
    if (count < 2) return;
    if (*used >= count) {
        // A new round: the previous pick goes to the end and counts as used,
        // so the first pick of the round cannot repeat it.
        std::swap(names[0], names[count - 1]);
        *used = 1;
    } else if (*used > 0) {
        // The last pick moves into the used tail: with four names and two used, names[0] and
        // names[2] change places, leaving positions 0 and 1 free.
        std::swap(names[0], names[count - *used]);
    }
    const uint32_t free = count - *used;
    if (free < 2) return;
    // One to three random swaps, depending on the free names: 2 free give one, 4 give two, 5 or
    // more give three. For random values under 32768, r stays below free, so the used tail is not
    // drawn from.
    const uint32_t swaps = (free + 1) / 2 < 3 ? (free + 1) / 2 : 3;
    for (uint32_t i = 0; i < swaps; ++i) {
        const uint32_t r = uint32_t(KIV_RandValue()) * free / 32768u;
        if (r != 0) std::swap(names[0], names[r]);
    }
}

}  // namespace

void PlayRandomSound(uint32_t* pickState, int32_t* handleOut, Object* owner, bool twoD, const float* position,
                     RandomSoundAccept accept, void* context, uint32_t count, const char** names) {
    if (count == 0 || names == nullptr || pickState == nullptr) return;
    RandomSoundPlay play{};
    for (uint32_t refusals = 0; refusals < count; ++refusals) {
        PickNext(pickState, count, names);
        ++*pickState;
        // Built anew for each try, so nothing a refusing accept function changed carries over; the
        // refused name stays counted as used.
        play = RandomSoundPlay{handleOut, owner, twoD, position, {}};
        if (accept != nullptr && !accept(names[0], &play, context)) continue;

        KIV_Audio* audio = g_game != nullptr ? g_game->GetAudio() : nullptr;
        int32_t handle = 0;
        if (audio != nullptr) {
            if (play.twoD)
                handle = audio->PlaySound2D(names[0], play.owner, false, 0, -1, 0);
            else if (play.position != nullptr)
                handle = audio->PlaySoundAt(names[0], play.position, play.owner, false, 0, -1, 0);
            else
                handle = audio->PlaySound(names[0], play.owner, false, 0, -1, 0);
        }
        if (play.handleOut != nullptr) *play.handleOut = handle;
        return;
    }
}

namespace {

// A teammate that may speak now: it exists, lives and is not speaking already.
GenericAIObject* FreeSpeaker(Object* teammate) {
    auto* speaker = dynamic_cast<GenericAIObject*>(teammate);
    if (speaker == nullptr || speaker->IsDead()) return nullptr;
    Game* game = g_game;
    KIV_Audio* audio = game != nullptr ? game->GetAudio() : nullptr;
    if (audio != nullptr && speaker->m_voiceHandle != 0 && audio->IsPlaying(speaker->m_voiceHandle))
        return nullptr;
    return speaker;
}

}  // namespace

bool AcceptTeammateLine(const char* name, RandomSoundPlay* play, void*) {
    Game* game = g_game;
    auto* player = game != nullptr ? dynamic_cast<PlayerObject*>(game->m_player) : nullptr;
    // These lines are accepted even while the player speaks; with no player they play without an
    // owner or a kept handle.
    if (name[0] == 'R') {
        play->owner = game != nullptr ? game->m_player : nullptr;
        play->handleOut = player != nullptr ? &player->m_voiceHandle : nullptr;
        play->twoD = true;
        return true;
    }
    Object* teammate = nullptr;
    if (player != nullptr) teammate = name[0] == 'J' ? player->GetMolmer() : player->GetQ();
    GenericAIObject* speaker = FreeSpeaker(teammate);
    if (speaker == nullptr) return false;
    play->owner = speaker;
    play->handleOut = &speaker->m_voiceHandle;
    play->twoD = false;
    // The location goes into the caller's struct because position is only a pointer, and what it
    // points at must outlive this function.
    speaker->GetLocation(play->location);
    play->position = play->location;
    return true;
}
