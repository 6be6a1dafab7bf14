// PlayRandomSound: plays one name of a list at random without repeating the
// last one.
//
// The list is reordered in place as names are picked: the names used in the
// current round sit at its end and the current pick at position 0. The pick
// state counts the names used; the caller keeps list and state together.
#pragma once
#include <cstdint>

class Object;

// How the picked name is played; an accept function may change any of it.
struct RandomSoundPlay {
    int32_t* handleOut;     // receives the handle, or null
    Object* owner;          // the sound's owner, or null
    bool twoD;              // played 2-D
    const float* position;  // played at the position when not 2-D, or on the owner
    float location[3];      // storage an accept function may point position at
};

// Answers false to refuse the name (another is picked), true to play it.
using RandomSoundAccept = bool (*)(const char* name, RandomSoundPlay* play, void* context);

// Picks and plays one name; a list whose every name is refused plays
// nothing (the picking stops after as many refusals as there are names).
void PlayRandomSound(uint32_t* pickState, int32_t* handleOut, Object* owner, bool twoD, const float* position,
                     RandomSoundAccept accept, void* context, uint32_t count, const char** names);

// The accept rule of teammate lines, by the name's first letter: 'R' plays
// 2-D on the player (its handle kept by the player); 'J' is said by the first
// teammate and any other by the second, attached to the speaker and kept by
// it, and refused when that teammate is missing, dead or already speaking.
bool AcceptTeammateLine(const char* name, RandomSoundPlay* play, void* context);
