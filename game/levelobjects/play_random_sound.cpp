#include "game/levelobjects/play_random_sound.h"

#include <utility>

#include "engine/core/kiv_random.h"
#include "engine/kiv_audio/kiv_audio.h"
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
        std::swap(names[0], names[count - *used]);
    }
    const uint32_t free = count - *used;
    if (free < 2) return;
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
