// The voice cues of the grunt and captain classes: which voice speaks, which
// recording of an event's list plays (a band of a uniform draw, or a shuffle
// that avoids repeats), and the gaps that hold lines back: the speech and
// death gaps all speakers share, and a speaker's own gap between hurt lines.
#include <algorithm>

#include "engine/core/kiv_clock.h"
#include "engine/core/kiv_random.h"
#include "engine/kiv_audio/kiv_audio.h"
#include "game/ai/ai_helpers.h"
#include "game/ai/bow_grunt_object.h"
#include "game/ai/captain_object.h"
#include "game/ai/goliath_object.h"
#include "game/ai/grunt_object.h"
#include "game/ai/monk_object.h"
#include "game/ai/peasant_object.h"
#include "game/ai/q112_object.h"
#include "game/ai/shrub_patrol.h"
#include "game/ai/turret_gun.h"
#include "game/levelobjects/play_random_sound.h"
#include "game/objects/object_system.h"
#include "game/world/debug_channel.h"
#include "game/world/game.h"


namespace {

constexpr uint32_t kVoice3 = 0x20000000;  // m_flags2: the grunt's third voice
constexpr uint32_t kSaidDeathLine = 0x400;  // m_flags3: a grunt's one death line is said

// Takes the array by reference, so the compiler deduces N from its type. A plain pointer does not
// match and fails to compile instead of giving a wrong count.
template <size_t N>
constexpr int Count(const char* const (&)[N]) {
    return int(N);
}

// One list per voice.
struct VoiceList {
    // Points at one of the name arrays in this file; the list owns nothing and the array must
    // outlive it.
    const char* const* names;
    // Must be at least 1, because SpeakUniform uses count - 1 as the highest index it may read.
    int count;
    int bands;  // draws of 100 each; the last name takes the bands beyond the names
};

// With as many bands as names, each name gets an equal share of the draw. This has to be a macro
// or a template: passing the array through an ordinary function would lose the size that Count
// needs. A list that needs uneven odds is written out by hand with its own band count.
#define LIST(array) VoiceList{array, Count(array), Count(array)}

// --- Grunt lists (voice 1, 2, 3) ---
const char* const kGrAttack1[] = {"GR150005_Fight", "GR150006_Fight", "GR150013_Fight", "GR150014_Fight"};
const char* const kGrAttack2[] = {"GR250003_Fight", "GR250004_Fight", "GR250005_Fight", "GR250006_Fight"};
// All four entries are the same recording, so voice 3 has a single attack line whichever entry the
// shuffle picks.
const char* const kGrAttack3[] = {"GR350004_Fight", "GR350004_Fight", "GR350004_Fight", "GR350004_Fight"};
const char* const kGrFight1[] = {"GR150002_Fight", "GR150003_Fight", "GR150004_Fight"};
const char* const kGrFight2[] = {"GR250002_Fight"};
const char* const kGrFight3[] = {"GR350001_Fight", "GR350002_Fight", "GR350003_Fight"};
const char* const kGrSpotted1[] = {"GR150007_Spotted"};
const char* const kGrSpotted2[] = {"GR250007_Spotted"};
const char* const kGrSpotted3[] = {"GR350006_Spotted", "GR350007_Spotted"};
const char* const kGrHurt1[] = {"gr150029_Hurt", "gr150030_Hurt", "gr150031_Hurt", "gr150032_Hurt", "gr150033_Hurt"};
const char* const kGrHurt2[] = {"gr250029_Hurt", "gr250030_Hurt", "gr250031_Hurt", "gr250032_Hurt"};
const char* const kGrHurt3[] = {"GR350028_Hurt", "GR350029_Hurt", "GR350030_Hurt", "GR350031_Hurt", "GR350032_Hurt"};
const char* const kGrHurtDamage1[] = {"GR150046_Hurt", "GR150047_Hurt", "GR150048_Hurt", "GR150049_Hurt"};
const char* const kGrHurtDamage2[] = {"GR250047_Hurt", "GR250048_Hurt", "GR250049_Hurt", "GR250046_Hurt"};
const char* const kGrHurtDamage3[] = {"GR350033_Hurt", "GR350046_Hurt", "GR350047_Hurt", "GR350048_Hurt"};
const char* const kGrDead1[] = {"gr150026_Dead", "gr150027_Dead", "gr150028_Dead"};
const char* const kGrDead2[] = {"gr250026_Dead", "gr250027_Dead", "gr250028_Dead"};
const char* const kGrDead3[] = {"GR350025_Dead", "GR350026_Dead", "GR350027_Dead"};
const char* const kGrDeadAlt1[] = {"gr150021_Dead", "gr150022_Dead", "gr150023_Dead", "gr150024_Dead", "gr150025_Dead"};
const char* const kGrDeadAlt2[] = {"gr250021_Dead", "gr250022_Dead", "gr250023_Dead", "gr250024_Dead", "gr250025_Dead"};
const char* const kGrDeadAlt3[] = {"GR350020_Dead", "GR350021_Dead", "GR350022_Dead", "GR350023_Dead", "GR350024_Dead"};
const char* const kGrTaunt1[] = {"gr150017_Taunt", "gr150018_Taunt", "gr150019_Taunt", "gr150020_Taunt"};
const char* const kGrTaunt2[] = {"gr250014_Taunt", "gr250015_Taunt", "gr250016_Taunt", "gr250017_Taunt",
                                 "gr250018_Taunt"};
const char* const kGrTaunt3[] = {"GR350012_Taunt", "GR350013_Taunt", "GR350014_Taunt", "GR350019_Taunt"};
const char* const kGrScream1[] = {"gr150050_general_scream", "gr150051_general_scream", "gr150052_general_scream",
                                  "gr150053_general_scream"};
const char* const kGrScream2[] = {"gr250050_general_scream", "gr250051_general_scream", "gr250076_general_scream",
                                  "gr250077_general_scream", "gr250078_general_scream"};
const char* const kGrScream3[] = {"GR350049_General_Scream", "GR350050_General_Scream", "GR350051_General_Scream",
                                  "GR350052_General_Scream"};
const char* const kGrSticky1[] = {"gr150034_sticky_scream", "gr150035_sticky_scream", "gr150036_sticky_scream"};
const char* const kGrSticky2[] = {"gr250034_sticky_scream", "gr250035_sticky_scream", "gr250036_sticky_scream",
                                  "gr250037_sticky_scream"};
const char* const kGrSticky3[] = {"GR350034_Sticky_Scream", "GR350035_Sticky_Scream", "GR350036_Sticky_Scream",
                                  "GR350037_Sticky_Scream"};
const char* const kGrTopsy1[] = {"gr150079_topsy_scream", "gr150080_topsy_scream", "gr150081_topsy_scream",
                                 "gr150082_topsy_scream", "gr150083_topsy_scream"};
const char* const kGrTopsy2[] = {"gr250079_topsy_scream", "gr250080_topsy_scream", "gr250081_topsy_scream",
                                 "gr250082_topsy_scream", "gr250083_topsy_scream"};
const char* const kGrTopsy3[] = {"GR350078_Topsy_Scream", "GR350080_Topsy_Scream", "GR350079_Topsy_Scream",
                                 "GR350081_Topsy_Scream", "GR350082_Topsy_Scream"};
const char* const kGrClimb1[] = {"GR150042_ClimbTaunt", "GR150044_ClimbTaunt", "GR150045_ClimbTaunt"};
const char* const kGrClimb2[] = {"GR250043_ClimbTaunt", "GR250044_ClimbTaunt", "GR250045_ClimbTaunt"};
const char* const kGrClimb3[] = {"GR350042_ClimbTaunt", "GR350043_ClimbTaunt", "GR350045_ClimbTaunt"};
const char* const kGrLadder1[] = {"GR150043_LadderPlaced"};
const char* const kGrLadder2[] = {"GR250042_LadderPlaced"};
const char* const kGrLadder3[] = {"GR350044_LadderPlaced"};
const char* const kGrGate1[] = {"GR150039_OpenGate", "GR150040_OpenGate"};
const char* const kGrGate2[] = {"GR250038_OpenGate", "GR250039_OpenGate", "GR250040_OpenGate", "GR250041_OpenGate"};
const char* const kGrGate3[] = {"GR350038_OpenGate", "GR350039_OpenGate"};
const char* const kGrAmbient1[] = {"GR150016_Ambient"};
const char* const kGrAmbient2[] = {"GR250012_Ambient", "GR250020_Ambient"};
const char* const kGrAmbient3[] = {"GR350015_Ambient"};
const char* const kGrHelp1[] = {"GR150008_Help", "GR150009_Help"};
const char* const kGrHelp2[] = {"GR250008_Help", "GR250009_Help"};
const char* const kGrHelp3[] = {"GR350008_Help", "GR350009_Help"};

// --- Captain lists (voice 1, 2) ---
const char* const kCaAttack1[] = {"CA150004_Fight", "CA150005_Fight", "CA150006_Fight",
                                  "CA150007_Fight", "CA150008_Fight", "CA150009_Fight"};
const char* const kCaAttack2[] = {"CA250004_Fight", "CA250005_Fight", "CA250012_Fight"};
const char* const kCaFight1[] = {"CA150001_Fight", "CA150002_Fight", "CA150003_Fight"};
const char* const kCaFight2[] = {"CA250001_Fight", "CA250002_Fight", "CA250003_Fight"};
const char* const kCaSpotted1[] = {"CA150014_Spotted", "CA150015_Spotted", "CA150016_Spotted"};
const char* const kCaSpotted2[] = {"CA250014_Spotted", "CA250015_Spotted", "CA250016_Spotted"};
const char* const kCaHurt1[] = {"ca150027_Hurt", "ca150028_Hurt", "ca150029_Hurt", "ca150030_Hurt", "ca150031_Hurt"};
const char* const kCaHurt2[] = {"ca250027_Hurt", "ca250028_Hurt", "ca250029_Hurt", "ca250030_Hurt", "ca250031_Hurt"};
const char* const kCaHurtDamage1[] = {"ca150041_Hurt", "ca150042_Hurt", "ca150043_Hurt", "ca150037_Hurt",
                                      "ca150038_Hurt", "ca150039_Hurt", "ca150040_Hurt", "CA150045_Hurt",
                                      "CA150054_Hurt", "CA150055_Hurt"};
const char* const kCaHurtDamage2[] = {"CA250040_Hurt", "CA250041_Hurt", "CA250042_Hurt", "CA250043_Hurt",
                                      "CA250044_Hurt", "CA250045_Hurt", "CA250046_Hurt"};
const char* const kCaDead1[] = {"ca150021_Dead", "ca150022_Dead", "ca150023_Dead", "ca150024_Dead",
                                "ca150025_Dead", "ca150026_Dead", "ca150036_Dead"};
const char* const kCaDead2[] = {"ca250021_Dead", "ca250022_Dead", "ca250023_Dead",
                                "ca250024_Dead", "ca250025_Dead", "ca250026_Dead"};
const char* const kCaTaunt1[] = {"ca150010_Taunt", "ca150011_Taunt"};
const char* const kCaTaunt2[] = {"ca250007_Taunt", "ca250008_Taunt", "ca250009_Taunt", "ca250010_Taunt"};
const char* const kCaScream[] = {"ca150078_general_scream", "ca150079_general_scream", "ca150080_general_scream"};
const char* const kCaSticky1[] = {"ca150046_sticky_scream", "ca150047_sticky_scream", "ca150048_sticky_scream",
                                  "ca150049_sticky_scream"};
const char* const kCaSticky2[] = {"ca250032_sticky_scream", "ca250033_sticky_scream", "ca250034_sticky_scream",
                                  "ca250035_sticky_scream"};
const char* const kCaTopsy[] = {"ca150081_topsy_scream", "ca150082_topsy_scream", "ca150083_topsy_scream",
                                "ca150084_topsy_scream", "ca150085_topsy_scream"};
const char* const kCaGate1[] = {"CA150053_OpenGate"};
const char* const kCaGate2[] = {"CA250037_OpenGate", "CA250038_OpenGate"};
const char* const kCaAmbient1[] = {"CA150050_CapnBase", "CA150051_CapnBase", "CA150052_CapnBase"};
const char* const kCaAmbient2[] = {"CA250036_CapnBase", "CA250039_CapnBase"};
const char* const kCaHelp1[] = {"CA150018_Help", "CA150019_Help"};
const char* const kCaHelp2[] = {"CA250018_Help", "CA250019_Help"};

// Handle 0 stands for no sound, which is also what Speak stores when there is no audio object.
// Both cases count as not playing, so a cry that never started does not block the next one.
bool Playing(int32_t handle) {
    KIV_Audio* audio = GameAudio();
    return audio != nullptr && handle != 0 && audio->IsPlaying(handle);
}

// A shuffled list: its own copy of the names (reordered as they are picked) and its pick state.
struct Shuffle {
    // Room for eight names; slots past count are null, so count must match the names filled in. A
    // longer list needs a larger array here as well as a larger count.
    const char* names[8];
    int count;
    // The memory of earlier picks, handed to PlayRandomSound by address. It starts at 0 and has to
    // persist between calls, so a Shuffle must have static lifetime and must not be const.
    uint32_t state;
};

// Callback for PlayRandomSound that hands the chosen name back to SpeakShuffled. The context is
// the address of a local pointer there, so it is valid only while that call is running.
bool RecordPick(const char* name, RandomSoundPlay*, void* context) {
    *static_cast<const char**>(context) = name;
    return true;
}

// The grunts' shuffled lines, shared by both grunt classes.
Shuffle g_gruntAttack[3] = {{{kGrAttack1[0], kGrAttack1[1], kGrAttack1[2], kGrAttack1[3]}, 4, 0},
                            {{kGrAttack2[0], kGrAttack2[1], kGrAttack2[2], kGrAttack2[3]}, 4, 0},
                            {{kGrAttack3[0], kGrAttack3[1], kGrAttack3[2], kGrAttack3[3]}, 4, 0}};
// These lists sit at file scope because a static inside a template member would exist once per
// grunt class, and the two classes would then shuffle independently of each other.
Shuffle g_gruntSpotted[3] = {
    {{kGrSpotted1[0]}, 1, 0}, {{kGrSpotted2[0]}, 1, 0}, {{kGrSpotted3[0], kGrSpotted3[1]}, 2, 0}};

}  // namespace

// --- Shared rules --------------------------------------------------------------------------------

bool GenericAIObject::VoiceGatePassed(AITimer* timer) {
    const float now = g_kivClock.now;
    if (timer == nullptr || now - timer->start < timer->nextDelay) return false;
    timer->start = now;
    // The next wait falls between minDelay and just under maxDelay for a draw of 0 to 32767. With
    // delays of 2 and 6 and a draw of 16384 it is 2 + 16384 * 4 / 32768 = 4.
    timer->nextDelay = timer->minDelay + float(KIV_RandValue()) * (timer->maxDelay - timer->minDelay) / 32768.0f;
    return true;
}

// Maps a draw of 0 to 32767 onto 0 to bands - 1. The draw is first scaled to 100 steps per band,
// then divided by 100. With 5 bands, a draw of 16384 gives 250 and so band 2, and the top draw of
// 32767 gives 499 and so band 4.
int32_t GenericAIObject::VoiceBand(int32_t bands) {
    return int32_t((KIV_RandValue() * 100 * bands) >> 15) / 100;
}

// The argument is really an array of VoiceList, a type known only inside this file, hence the void
// pointer. It must have an entry for every value the speaker's VoiceIndex() can return, since the
// index is not checked. Picks are independent, so the same line can come twice in a row.
const char* GenericAIObject::SpeakUniform(const void* lists, int32_t* handle, bool attached) {
    const auto* perVoice = static_cast<const VoiceList*>(lists);
    const VoiceList& list = perVoice[VoiceIndex()];
    const int32_t band = VoiceBand(list.bands);
    // Bands beyond the names fall to the last name. With 5 names and 6 bands, bands 4 and 5 both
    // give the fifth name, which then plays one time in three while the others play one time in
    // six.
    const char* name = list.names[std::min(band, list.count - 1)];
    Speak(name, handle, attached);
    return name;
}

// Plays one named line and applies no gap or playing check; those are up to the caller. The line
// is recorded and noted on the debug channel even when there is no audio object.
void GenericAIObject::Speak(const char* name, int32_t* handle, bool attached) {
    m_lastLine = name;
    KIV_Audio* audio = GameAudio();
    int32_t played = 0;
    if (audio != nullptr) {
        // An attached line is given this object as its source, while the other kind is given only
        // the position read at this moment.
        if (attached) {
            played = audio->PlaySoundAuto(name, this, false, 0, 0);
        } else {
            float at[3];
            GetLocation(at);
            played = audio->PlaySoundAt(name, at, nullptr, false, 0, 0, 0);
        }
    }
    // The old handle is overwritten even when nothing played, so a caller that wants to stop the
    // earlier line must do so first. Callers pass null for lines they will not need to stop or
    // check later.
    if (handle != nullptr) *handle = played;
    if (DebugChannel_IsActive()) {
        char line[96];
        std::snprintf(line, sizeof(line), "ai %u says %s", unsigned(GetDebugNumber()), name);
        DebugChannel_Note(line);
    }
}

// The argument is really an array of Shuffle, indexed by voice like the lists of SpeakUniform. The
// pick reorders the list's names and updates its state, so all speakers that use the same list
// draw from one common sequence. Returns null when no pick was reported, and then m_lastLine keeps
// its old value.
const char* GenericAIObject::SpeakShuffled(void* shuffles, int32_t* handle) {
    auto* perVoice = static_cast<Shuffle*>(shuffles);
    Shuffle& list = perVoice[VoiceIndex()];
    const char* picked = nullptr;
    // The call both chooses and plays the line; RecordPick fills in picked before it returns,
    // which is the only way the name gets back here.
    PlayRandomSound(&list.state, handle, this, false, nullptr, &RecordPick, &picked, uint32_t(list.count),
                    list.names);
    if (picked != nullptr) {
        m_lastLine = picked;
        if (DebugChannel_IsActive()) {
            char line[96];
            std::snprintf(line, sizeof(line), "ai %u says %s", unsigned(GetDebugNumber()), picked);
            DebugChannel_Note(line);
        }
    }
    return picked;
}

// Lets a sticky scream through only when the shared death gap is open, and otherwise falls back on
// the general scream, which has no gap. When several are stuck at once, the first one gets the
// special line and the rest still make a sound. A cry that is already running is left to finish,
// and the gap is not spent on it.
void GenericAIObject::StickyScream(const void* lists) {
    if (Playing(m_crySound)) return;
    if (VoiceGatePassed(DeathGap()))
        SpeakUniform(lists, &m_crySound, true);
    else
        ScreamGeneral();
}

// One timer for every speaker in the game, so a line from one holds back the gated lines of the
// others. Returns null when no game exists, which VoiceGatePassed treats as closed.
AITimer* GenericAIObject::SpeechGap() {
    return g_game != nullptr ? &g_game->m_aiTimers.voice : nullptr;
}

// Separate from the speech gap, so chatter does not hold back death lines. Strong hurt lines of
// grunts and captains and sticky screams use it too, and each of them can delay a death line.
AITimer* GenericAIObject::DeathGap() {
    return g_game != nullptr ? &g_game->m_aiTimers.death : nullptr;
}

// --- Grunts --------------------------------------------------------------------------------------

template <class Self>
int32_t GruntClass<Self>::VoiceIndex() const {
    // The variant flag wins over kVoice3, so kVoice3 matters only when the variant flag is clear.
    // Results are 0 for voice 1, 1 for voice 2 and 2 for voice 3, matching the order of every
    // three-entry list below.
    if ((m_flags & AI_VOICE_VARIANT) != 0) return 0;
    return (m_flags2 & kVoice3) != 0 ? 2 : 1;
}

// Gives each voice a third of the draws: 0 to 99 sets the variant flag for voice 1, 100 to 199
// sets kVoice3 for voice 3, and 200 to 299 leaves both clear for voice 2. A draw of 16384 gives k
// = 150, hence voice 3.
template <class Self>
void GruntClass<Self>::DrawVoice() {
    const int32_t k = (KIV_RandValue() * 300) >> 15;
    // Both flags are cleared first so that a second draw cannot inherit a flag from the first; a
    // leftover variant flag would hide kVoice3.
    m_flags &= ~AI_VOICE_VARIANT;
    m_flags2 &= ~kVoice3;
    if (k < 100)
        m_flags |= AI_VOICE_VARIANT;
    else if (k < 200)
        m_flags2 |= kVoice3;
}

// True means a line was picked; false means the speech gap was closed or no pick was reported. The
// gap is spent in the second case as well.
template <class Self>
bool GruntClass<Self>::SayAttack() {
    if (!VoiceGatePassed(SpeechGap())) return false;
    return SpeakShuffled(g_gruntAttack, &m_voiceHandle) != nullptr;
}

template <class Self>
void GruntClass<Self>::SayFight() {
    // As a static in a template this exists once per grunt class, which does no harm because the
    // lists are constant and keep no pick state.
    static const VoiceList lists[3] = {LIST(kGrFight1), LIST(kGrFight2), LIST(kGrFight3)};
    // No gap is asked here, so the line always goes out, and it does not restart the speech gap
    // for others either.
    SpeakUniform(lists, &m_voiceHandle, true);
}

template <class Self>
void GruntClass<Self>::SaySpotted() {
    if (VoiceGatePassed(SpeechGap())) SpeakShuffled(g_gruntSpotted, &m_voiceHandle);
}

// Ordinary hurt lines are limited by the grunt's own timer, unlike SayHurtDamage, which waits for
// the shared death gap.
template <class Self>
void GruntClass<Self>::SayHurt() {
    static const VoiceList lists[3] = {LIST(kGrHurt1), LIST(kGrHurt2), LIST(kGrHurt3)};
    SayHurtAfter(lists, HurtGap());
}

// Limits hurt lines per speaker, so many speakers can cry out at the same moment. A last time of 0
// means none has been spoken yet and lets the first one through at once. With a gap of 2 and a
// last line at 10.0, a hit at 11.5 is silent and a hit at 12.0 speaks.
void GenericAIObject::SayHurtAfter(const void* lists, float gap) {
    const float now = g_kivClock.now;
    if (m_hurtLastTime > 0.0f && now - m_hurtLastTime < gap) return;
    m_hurtLastTime = now;
    // The handle is dropped, so a hurt line does not replace m_voiceHandle: a death line will not
    // cut it off, and the check of m_voiceHandle in MaySpeak does not see it.
    SpeakUniform(lists, nullptr, true);
}

// Spends the same gap as the death lines, so one strong hurt line can keep a grunt or captain who
// dies just after it from speaking. The result tells the caller whether a line was started.
template <class Self>
bool GruntClass<Self>::SayHurtDamage() {
    static const VoiceList lists[3] = {LIST(kGrHurtDamage1), LIST(kGrHurtDamage2), LIST(kGrHurtDamage3)};
    if (!VoiceGatePassed(DeathGap())) return false;
    SpeakUniform(lists, &m_voiceHandle, true);
    return true;
}

template <class Self>
bool GruntClass<Self>::SayDead() {
    static const VoiceList lists[3] = {LIST(kGrDead1), LIST(kGrDead2), LIST(kGrDead3)};
    // The flag is tested before the gap so that a grunt who has already had a death line cannot
    // use up the gap that others are waiting for.
    if ((m_flags3 & kSaidDeathLine) != 0 || !VoiceGatePassed(DeathGap()) || Playing(m_crySound)) return false;
    // Set only once the line is certain to be spoken, so a refused attempt leaves the grunt free
    // to try again. SayDeadAlt reads and sets the same flag, so whichever of the two speaks first
    // silences the other.
    m_flags3 |= kSaidDeathLine;
    // Cuts off whatever the grunt was saying. This must come before SpeakUniform, which overwrites
    // the handle and would leave the old line running with nothing left to stop it by.
    if (KIV_Audio* audio = GameAudio()) audio->StopSound(&m_voiceHandle, false);
    SpeakUniform(lists, &m_voiceHandle, true);
    return true;
}

// Unlike SayDead, this ignores both the death gap and a running cry; only the flag for the one
// death line can hold it back.
template <class Self>
void GruntClass<Self>::SayDeadAlt() {
    static const VoiceList lists[3] = {LIST(kGrDeadAlt1), LIST(kGrDeadAlt2), LIST(kGrDeadAlt3)};
    if ((m_flags3 & kSaidDeathLine) != 0) return;
    m_flags3 |= kSaidDeathLine;
    if (KIV_Audio* audio = GameAudio()) audio->StopSound(&m_voiceHandle, false);
    // Only voice 3 is attached to the grunt; voices 1 and 2 play at the place where it stands at
    // this moment.
    SpeakUniform(lists, &m_voiceHandle, VoiceIndex() == 2);
}

template <class Self>
void GruntClass<Self>::SayTaunt() {
    static const VoiceList lists[3] = {LIST(kGrTaunt1), LIST(kGrTaunt2), LIST(kGrTaunt3)};
    SpeakUniform(lists, &m_voiceHandle, true);
}

template <class Self>
void GruntClass<Self>::ScreamGeneral() {
    // Voice 2 has 5 names but 6 bands, so its last scream plays in two bands out of six.
    static const VoiceList lists[3] = {LIST(kGrScream1), {kGrScream2, Count(kGrScream2), 6}, LIST(kGrScream3)};
    // Cries have their own handle, apart from spoken lines, so a scream can overlap speech but not
    // another cry. No gap applies, which is what lets StickyScream use this as its fallback.
    if (!Playing(m_crySound)) SpeakUniform(lists, &m_crySound, true);
}

template <class Self>
void GruntClass<Self>::ScreamSticky() {
    static const VoiceList lists[3] = {LIST(kGrSticky1), LIST(kGrSticky2), LIST(kGrSticky3)};
    StickyScream(lists);
}

// Shares m_crySound with the other screams, so whichever cry started first runs to its end and a
// later request is dropped.
template <class Self>
void GruntClass<Self>::ScreamTopsy() {
    static const VoiceList lists[3] = {LIST(kGrTopsy1), LIST(kGrTopsy2), LIST(kGrTopsy3)};
    if (!Playing(m_crySound)) SpeakUniform(lists, &m_crySound, true);
}

// Gated by the speech gap like the attack, spotted and gate lines, so these compete with each
// other across all speakers.
template <class Self>
void GruntClass<Self>::SayClimbTaunt() {
    static const VoiceList lists[3] = {LIST(kGrClimb1), LIST(kGrClimb2), LIST(kGrClimb3)};
    if (VoiceGatePassed(SpeechGap())) SpeakUniform(lists, &m_voiceHandle, true);
}

// Ungated, and each voice has a single recording, so every call by the same grunt gives the same
// line.
template <class Self>
void GruntClass<Self>::SayLadderPlaced() {
    static const VoiceList lists[3] = {LIST(kGrLadder1), LIST(kGrLadder2), LIST(kGrLadder3)};
    SpeakUniform(lists, &m_voiceHandle, true);
}

template <class Self>
void GruntClass<Self>::SayOpenGate() {
    static const VoiceList lists[3] = {LIST(kGrGate1), LIST(kGrGate2), LIST(kGrGate3)};
    if (VoiceGatePassed(SpeechGap())) SpeakUniform(lists, &m_voiceHandle, true);
}

// The conditions apply only in the taunt state; in any other state the answer is yes, whatever the
// target or health. While taunting, a grunt may speak only if it has no target, is not on a turret
// mission, is not still saying a line and is not dead.
template <class Self>
bool GruntClass<Self>::MaySpeak() {
    if (m_state != AI_STATE_TAUNT) return true;
    return !(m_target != nullptr || IsTurretMission() || Playing(m_voiceHandle) || IsDead());
}

template <class Self>
void GruntClass<Self>::SayAmbient() {
    static const VoiceList lists[3] = {LIST(kGrAmbient1), LIST(kGrAmbient2), LIST(kGrAmbient3)};
    SpeakUniform(lists, &m_voiceHandle, true);
}

template <class Self>
void GruntClass<Self>::SayHelp() {
    static const VoiceList lists[3] = {LIST(kGrHelp1), LIST(kGrHelp2), LIST(kGrHelp3)};
    SpeakUniform(lists, &m_voiceHandle, true);
}

// Both grunt classes' voices.
template int32_t GruntClass<GruntObject>::VoiceIndex() const;
// The template bodies are in this file, so other files can link only to the members instantiated
// here. A new member of GruntClass defined here needs one line for each of the two classes.
template int32_t GruntClass<BowGruntObject>::VoiceIndex() const;
template void GruntClass<GruntObject>::DrawVoice();
template void GruntClass<BowGruntObject>::DrawVoice();
template bool GruntClass<GruntObject>::SayAttack();
template bool GruntClass<BowGruntObject>::SayAttack();
template void GruntClass<GruntObject>::SayFight();
template void GruntClass<BowGruntObject>::SayFight();
template void GruntClass<GruntObject>::SaySpotted();
template void GruntClass<BowGruntObject>::SaySpotted();
template void GruntClass<GruntObject>::SayHurt();
template void GruntClass<BowGruntObject>::SayHurt();
template bool GruntClass<GruntObject>::SayHurtDamage();
template bool GruntClass<BowGruntObject>::SayHurtDamage();
template bool GruntClass<GruntObject>::SayDead();
template bool GruntClass<BowGruntObject>::SayDead();
template void GruntClass<GruntObject>::SayDeadAlt();
template void GruntClass<BowGruntObject>::SayDeadAlt();
template void GruntClass<GruntObject>::SayTaunt();
template void GruntClass<BowGruntObject>::SayTaunt();
template void GruntClass<GruntObject>::ScreamGeneral();
template void GruntClass<BowGruntObject>::ScreamGeneral();
template void GruntClass<GruntObject>::ScreamSticky();
template void GruntClass<BowGruntObject>::ScreamSticky();
template void GruntClass<GruntObject>::ScreamTopsy();
template void GruntClass<BowGruntObject>::ScreamTopsy();
template void GruntClass<GruntObject>::SayClimbTaunt();
template void GruntClass<BowGruntObject>::SayClimbTaunt();
template void GruntClass<GruntObject>::SayLadderPlaced();
template void GruntClass<BowGruntObject>::SayLadderPlaced();
template void GruntClass<GruntObject>::SayOpenGate();
template void GruntClass<BowGruntObject>::SayOpenGate();
template bool GruntClass<GruntObject>::MaySpeak();
template bool GruntClass<BowGruntObject>::MaySpeak();
template void GruntClass<GruntObject>::SayAmbient();
template void GruntClass<BowGruntObject>::SayAmbient();
template void GruntClass<GruntObject>::SayHelp();
template void GruntClass<BowGruntObject>::SayHelp();

// --- Captains ------------------------------------------------------------------------------------

int32_t CaptainObject::VoiceIndex() const {
    return (m_flags & AI_VOICE_VARIANT) != 0 ? 0 : 1;
}

bool CaptainObject::SayAttack() {
    // Shared by all captains and not const, because picking reorders the names. The counts of 6
    // and 3 must match the names given.
    static Shuffle lists[2] = {
        {{kCaAttack1[0], kCaAttack1[1], kCaAttack1[2], kCaAttack1[3], kCaAttack1[4], kCaAttack1[5]}, 6, 0},
        {{kCaAttack2[0], kCaAttack2[1], kCaAttack2[2]}, 3, 0}};
    if (!VoiceGatePassed(SpeechGap())) return false;
    return SpeakShuffled(lists, &m_voiceHandle) != nullptr;
}

void CaptainObject::SayFight() {
    static const VoiceList lists[2] = {LIST(kCaFight1), LIST(kCaFight2)};
    SpeakUniform(lists, &m_voiceHandle, true);
}

void CaptainObject::SaySpotted() {
    static Shuffle lists[2] = {{{kCaSpotted1[0], kCaSpotted1[1], kCaSpotted1[2]}, 3, 0},
                               {{kCaSpotted2[0], kCaSpotted2[1], kCaSpotted2[2]}, 3, 0}};
    if (VoiceGatePassed(SpeechGap())) SpeakShuffled(lists, &m_voiceHandle);
}

// Uses the captain's own hurt timer, so captains do not wait for each other here.
void CaptainObject::SayHurt() {
    static const VoiceList lists[2] = {LIST(kCaHurt1), LIST(kCaHurt2)};
    SayHurtAfter(lists, HurtGap());
}

bool CaptainObject::SayHurtDamage() {
    static const VoiceList lists[2] = {LIST(kCaHurtDamage1), LIST(kCaHurtDamage2)};
    if (!VoiceGatePassed(DeathGap())) return false;
    SpeakUniform(lists, &m_voiceHandle, true);
    return true;
}

// There is no flag for a line already said, unlike the grunts: only the death gap and a running
// cry hold it back, so a repeated call can speak again once the gap has passed.
bool CaptainObject::SayDead() {
    static const VoiceList lists[2] = {LIST(kCaDead1), LIST(kCaDead2)};
    if (!VoiceGatePassed(DeathGap()) || Playing(m_crySound)) return false;
    // The current line is stopped while its handle is still known, before the death line takes the
    // handle over.
    if (KIV_Audio* audio = GameAudio()) audio->StopSound(&m_voiceHandle, false);
    SpeakUniform(lists, &m_voiceHandle, true);
    return true;
}

// Captains have no recordings for this cue, so a call is silent and changes no gap or handle.
void CaptainObject::SayDeadAlt() {}

void CaptainObject::SayTaunt() {
    static const VoiceList lists[2] = {LIST(kCaTaunt1), LIST(kCaTaunt2)};
    SpeakUniform(lists, &m_voiceHandle, true);
}

void CaptainObject::ScreamGeneral() {
    // Both voices share the same screams, but two entries are still needed because VoiceIndex()
    // returns 0 or 1.
    static const VoiceList lists[2] = {LIST(kCaScream), LIST(kCaScream)};
    if (!Playing(m_crySound)) SpeakUniform(lists, &m_crySound, true);
}

void CaptainObject::ScreamSticky() {
    static const VoiceList lists[2] = {LIST(kCaSticky1), LIST(kCaSticky2)};
    StickyScream(lists);
}

void CaptainObject::ScreamTopsy() {
    static const VoiceList lists[2] = {LIST(kCaTopsy), LIST(kCaTopsy)};
    if (!Playing(m_crySound)) SpeakUniform(lists, &m_crySound, true);
}

// Captains have no climbing or ladder lines. Both calls do nothing, so the speech gap stays open
// for others.
void CaptainObject::SayClimbTaunt() {}
void CaptainObject::SayLadderPlaced() {}

void CaptainObject::SayOpenGate() {
    static const VoiceList lists[2] = {LIST(kCaGate1), LIST(kCaGate2)};
    if (VoiceGatePassed(SpeechGap())) SpeakUniform(lists, &m_voiceHandle, true);
}

// The reverse of the grunt rule: a captain may speak only on a turret mission, where a taunting
// grunt must stay quiet. The state and the target play no part.
bool CaptainObject::MaySpeak() {
    return IsTurretMission() && IsAlive() && !IsDead();
}

void CaptainObject::SayAmbient() {
    static const VoiceList lists[2] = {LIST(kCaAmbient1), LIST(kCaAmbient2)};
    SpeakUniform(lists, &m_voiceHandle, true);
}

void CaptainObject::SayHelp() {
    static const VoiceList lists[2] = {LIST(kCaHelp1), LIST(kCaHelp2)};
    SpeakUniform(lists, &m_voiceHandle, true);
}

// --- The other speakers --------------------------------------------------------------------------

namespace {

// One recording listed four times, so the shuffle always yields the same line.
const char* const kQ112Attack[] = {"Q1250006_Fight", "Q1250006_Fight", "Q1250006_Fight", "Q1250006_Fight"};
const char* const kQ112Hurt[] = {"q1250014_Hurt", "q1250017_Hurt", "q1250018_Hurt", "q1250019_Hurt",
                                 "q1250020_Hurt", "q1250021_Hurt", "q1250012_Hurt"};
const char* const kQ112Dead[] = {"q1250015_Dead", "q1250016_Dead"};
const char* const kSpAttack1[] = {"SP150001_Taunt", "SP150002_Taunt", "SP150004_Taunt"};
const char* const kSpAttack2[] = {"SP250001_Taunt", "SP250002_Taunt", "SP250003_Taunt",
                                  "SP250004_Taunt", "SP250005_Taunt", "SP250006_Taunt"};
const char* const kSpFriendly1[] = {"SP150018_FriendlyFire", "SP150019_FriendlyFire", "SP150020_FriendlyFire",
                                    "SP150021_FriendlyFire"};
const char* const kSpFriendly2[] = {"SP250021_FriendlyFire", "SP250022_FriendlyFire", "SP250023_FriendlyFire",
                                    "SP250024_FriendlyFire"};
const char* const kMoAttack[] = {"MO150001_Taunt"};
const char* const kMoHurt[] = {"MO150011_Hurt", "MO150012_Hurt", "MO150013_Hurt", "MO150014_Hurt",
                               "MO150015_Hurt"};
const char* const kMoDead[] = {"MO150005_Dead", "MO150007_Dead", "MO150008_Dead", "MO150009_Dead",
                               "MO150010_Dead"};
const char* const kMoAmbient[] = {"MO150002_Ambient", "MO150003_Ambient", "MO150004_Ambient"};
const char* const kGolCaptured[] = {
    "PE150037_PeasantCaptured", "PE150038_PeasantCaptured", "PE150039_PeasantCaptured",
    "PE150040_PeasantCaptured", "PE150041_PeasantCaptured", "PE150043_PeasantCaptured",
    "PE250030_PeasantCaptured", "PE250031_PeasantCaptured", "PE250033_PeasantCaptured",
    "PE250034_PeasantCaptured", "PE250036_PeasantCaptured", "PW150004_PeasantCaptured",
    "PW250004_PeasantCaptured"};
const char* const kGolAmbient[] = {"GOL50002_Ambient", "GOL50003_Ambient", "GOL50004_Ambient"};

}  // namespace

bool Q112Object::SayAttack() {
    // A single entry, so VoiceIndex() must be 0 for this class; any other value would read past
    // the array. The same holds for every one-entry list below.
    static Shuffle lists[1] = {{{kQ112Attack[0], kQ112Attack[1], kQ112Attack[2], kQ112Attack[3]}, 4, 0}};
    if (!VoiceGatePassed(SpeechGap())) return false;
    return SpeakShuffled(lists, &m_voiceHandle) != nullptr;
}

// The walker's and the boss's strong hurt line waits for the speech gap.
bool Q112Object::SayHurtDamage() {
    static const VoiceList lists[1] = {LIST(kQ112Hurt)};
    if (!VoiceGatePassed(SpeechGap())) return false;
    SpeakUniform(lists, &m_voiceHandle, true);
    return true;
}

// Asks no gap, so the death line always goes out, and it does not delay anyone else's. The handle
// is dropped and a line already running is not stopped.
bool Q112Object::SayDead() {
    static const VoiceList lists[1] = {LIST(kQ112Dead)};
    SpeakUniform(lists, nullptr, true);
    return true;
}

bool Q112Boss::SayHurtDamage() {
    static const VoiceList lists[1] = {LIST(kQ112Hurt)};
    if (!VoiceGatePassed(SpeechGap())) return false;
    SpeakUniform(lists, &m_voiceHandle, true);
    return true;
}

// Follows the same rule as the walker: ungated, with no handle kept, and true on every call.
bool Q112Boss::SayDead() {
    static const VoiceList lists[1] = {LIST(kQ112Dead)};
    SpeakUniform(lists, nullptr, true);
    return true;
}

// Two voices, chosen by the variant flag alone as for captains, so the lists put the voice for a
// set flag first.
int32_t ShrubPatrol::VoiceIndex() const {
    return (m_flags & AI_VOICE_VARIANT) != 0 ? 0 : 1;
}

// Drawn uniformly rather than shuffled, so the same taunt can come twice running. It still waits
// for, and restarts, the speech gap shared with all the other speakers.
bool ShrubPatrol::SayAttack() {
    static const VoiceList lists[2] = {LIST(kSpAttack1), LIST(kSpAttack2)};
    if (!VoiceGatePassed(SpeechGap())) return false;
    SpeakUniform(lists, &m_voiceHandle, true);
    return true;
}

// Competes with attack lines for the same speech gap, so a recent shout by anyone can swallow this
// one; false tells the caller that nothing was said.
bool ShrubPatrol::SayFriendlyFire() {
    static const VoiceList lists[2] = {LIST(kSpFriendly1), LIST(kSpFriendly2)};
    if (!VoiceGatePassed(SpeechGap())) return false;
    SpeakUniform(lists, &m_voiceHandle, true);
    return true;
}

bool MonkObject::SayAttack() {
    static const VoiceList lists[1] = {LIST(kMoAttack)};
    if (!VoiceGatePassed(SpeechGap())) return false;
    SpeakUniform(lists, &m_voiceHandle, true);
    return true;
}

void MonkObject::SayHurt() {
    static const VoiceList lists[1] = {LIST(kMoHurt)};
    SayHurtAfter(lists, HurtGap());
}

bool MonkObject::SayDead() {
    // Five names over 6 bands: the last recording gets two bands and plays one time in three.
    static const VoiceList lists[1] = {{kMoDead, Count(kMoDead), 6}};
    // The gap is asked before the current line is stopped, so a refused death line does not cut
    // off what the monk is saying.
    if (!VoiceGatePassed(DeathGap())) return false;
    if (KIV_Audio* audio = GameAudio()) audio->StopSound(&m_voiceHandle, false);
    SpeakUniform(lists, &m_voiceHandle, true);
    return true;
}

// The same rule as for grunts: only the taunt state restricts speech, and there a target, a turret
// mission, a line still playing or death forbids it.
bool MonkObject::MaySpeak() {
    if (m_state != AI_STATE_TAUNT) return true;
    return !(m_target != nullptr || IsTurretMission() || Playing(m_voiceHandle) || IsDead());
}

void MonkObject::SayAmbient() {
    static const VoiceList lists[1] = {LIST(kMoAmbient)};
    SpeakUniform(lists, &m_voiceHandle, true);
}

// One fixed recording with no draw and no gap. It is played at the current position instead of
// being attached to the object, and its handle is not kept.
bool GoliathObject::SayDead() {
    Speak("GOL50001_Dead", nullptr, false);
    return true;
}

bool GoliathObject::MaySpeak() {
    return !IsDead();
}

void GoliathObject::SayAmbient() {
    static const VoiceList captured[1] = {LIST(kGolCaptured)};
    static const VoiceList own[1] = {LIST(kGolAmbient)};
    // The cast gives null both when nothing is locked and when the locked object is not a peasant,
    // so either case falls back on the creature's own lines.
    const bool holding = dynamic_cast<PeasantObject*>(m_icData.m_pLockedObject) != nullptr;
    // While a peasant is held, 24576 of 32768 draws, or three in four, choose the captured
    // peasant's lines and the rest its own. The draw is made only when a peasant is held;
    // SpeakUniform then makes a second draw for the recording.
    SpeakUniform(holding && KIV_RandValue() < 24576 ? captured : own, &m_voiceHandle, true);
}
