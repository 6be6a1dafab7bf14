#include "game/save/save_debug.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unordered_map>
#include <vector>

#include "engine/containers/kiv_list.h"
#include "engine/kiv_audio/kiv_audio.h"
#include "game/ai/generic_ai_object.h"
#include "game/effects/fx_system.h"
#include "game/effects/particle_pool.h"
#include "game/effects/streamer_system.h"
#include "game/levelobjects/teammate_marker.h"
#include "game/objects/object.h"
#include "game/objects/object_system.h"
#include "game/player/player_object.h"
#include "game/player/projectile.h"
#include "game/player/targeting_system.h"
#include "game/player/weapon_bag.h"
#include "game/render/decal_system.h"
#include "game/save/save_archive.h"
#include "game/ui/menu_system.h"
#include "game/world/debug_channel.h"
#include "game/world/game.h"

namespace {

struct DebugRequest {
    long frame = -1;
    bool afterSave = false;  // frame counts from the frame of the save
    char slot[32] = {};
    bool pause = false;  // the save is followed by the pause menu
};

bool g_read = false;
DebugRequest g_save;
DebugRequest g_load;
// The frames of "GAME_DEBUG_DUMP" (a comma-separated list); those given as
// "+<n>" are counted from the frame of the save and join the list when it is made.
std::vector<long> g_dumpFrames;
std::vector<long> g_dumpFramesAfterSave;
constexpr size_t kMostDumpFrames = 64;
// "GAME_DEBUG_SAVE_WHEN": what must stand in the world for the save to be
// made, and what must not; until the world is so, the save waits from its
// frame on.
std::vector<std::string> g_saveTemplates;
std::vector<std::string> g_saveAbsentTemplates;
bool g_saveNeedsRunner = false;
bool g_saved = false;
// An AI character counts as running faster than this across the ground.
constexpr float kRunnerSpeed = 5.0f;

// A frame of 1 and more, or with a leading '+' one of 1 and more after the save.
long ReadFrame(const char* text, char** end, bool* afterSave) {
    *afterSave = *text == '+';
    const char* digits = *afterSave ? text + 1 : text;
    if (*digits < '0' || *digits > '9') {
        *end = const_cast<char*>(text);
        return 0;
    }
    return std::strtol(digits, end, 10);
}

void ReadRequest(const char* variable, DebugRequest* request, bool mayFollowSave) {
    const char* text = std::getenv(variable);
    if (text == nullptr) return;
    char* end = nullptr;
    bool afterSave = false;
    const long frame = ReadFrame(text, &end, &afterSave);
    if (end == text || *end != ':' || frame < 1 || (afterSave && !mayFollowSave)) return;
    const char* slot = end + 1;
    const char* option = std::strchr(slot, ':');
    const size_t n = option != nullptr ? size_t(option - slot) : std::strlen(slot);
    if (n == 0 || n >= sizeof(request->slot)) return;
    if (option != nullptr && std::strcmp(option, ":pause") != 0) return;
    // Slot names of letters and digits only: the name becomes part of a file name.
    for (size_t i = 0; i < n; ++i)
        if (!((slot[i] >= '0' && slot[i] <= '9') || (slot[i] >= 'A' && slot[i] <= 'Z') ||
              (slot[i] >= 'a' && slot[i] <= 'z')))
            return;
    std::memcpy(request->slot, slot, n);
    request->slot[n] = 0;
    request->pause = option != nullptr;
    request->frame = frame;
    request->afterSave = afterSave;
}

// "GAME_DEBUG_SAVE_WHEN=<what>,<what>...": template names, "!" and a
// template's name for one of which no live object may stand, and
// "ai_running" for an AI character in a behaviour state other than 0 that runs.
void ReadSaveConditions() {
    const char* text = std::getenv("GAME_DEBUG_SAVE_WHEN");
    if (text == nullptr) return;
    for (const char* at = text; *at != 0;) {
        const char* comma = std::strchr(at, ',');
        const size_t n = comma != nullptr ? size_t(comma - at) : std::strlen(at);
        const std::string word(at, n);
        if (word == "ai_running")
            g_saveNeedsRunner = true;
        else if (word.size() > 1 && word[0] == '!')
            g_saveAbsentTemplates.push_back(word.substr(1));
        else if (!word.empty())
            g_saveTemplates.push_back(word);
        at = comma != nullptr ? comma + 1 : at + n;
    }
}

// Whether the world holds what the save waits for.
bool SaveConditionsHold(Game* game) {
    if (g_saveTemplates.empty() && g_saveAbsentTemplates.empty() && !g_saveNeedsRunner) return true;
    KIV_List* all = game->m_objects != nullptr ? game->m_objects->GetList(OBJLIST_ALL) : nullptr;
    KIV_List* ai = game->m_objects != nullptr ? game->m_objects->GetList(OBJLIST_AI) : nullptr;
    std::vector<bool> found(g_saveTemplates.size(), false);
    bool runner = !g_saveNeedsRunner;
    KIV_ListIterator it;
    for (void* value = all != nullptr ? KIV_ListIterator::First(all, &it) : nullptr; value != nullptr;
         value = KIV_ListIterator::Next(&it)) {
        auto* object = static_cast<Object*>(value);
        if (object->GetSaveId() == 0 || !object->IsAlive()) continue;
        for (size_t i = 0; i < g_saveTemplates.size(); ++i)
            found[i] = found[i] || g_saveTemplates[i] == object->GetTemplateName();
        for (const std::string& absent : g_saveAbsentTemplates)
            if (absent == object->GetTemplateName()) return false;
        if (!runner && ai != nullptr && object->IsInList(ai) &&
            static_cast<GenericAIObject*>(object)->GetState() != 0) {
            float velocity[3] = {};
            object->GetLinearVelocity(velocity);
            runner = std::hypot(velocity[0], velocity[1]) > kRunnerSpeed;
        }
    }
    return runner && std::find(found.begin(), found.end(), false) == found.end();
}

char g_loadName[40];
// The dumps' names of the objects made while the game ran, by their debug
// numbers; named anew from the world of each save and load.
std::unordered_map<uint32_t, std::string> g_runtimeNames;
std::unordered_map<std::string, int> g_runtimeMade;
bool g_newNaming = true;
// Play goes on after a save or a load that the variables asked for: the
// random numbers start again from the given seed at the start of the second
// frame of play, so that play after a load repeats play after the save. The
// first frame of play after a load draws numbers of its own (the sirens that
// start again, the level's ambient sounds that start anew). Frames are
// counted at their ends while the game is not paused: the frame that leaves
// the pause menu, then the first of play.
bool g_reseedWhenPlaying = false;
int g_framesPlayed = 0;
bool g_reseedAtStart = false;

// The references the playing voices hold, by owner (filled for one dump).
std::unordered_map<const void*, int32_t>* g_voiceRefs = nullptr;
void CountVoiceReference(void* owner) {
    if (g_voiceRefs != nullptr) ++(*g_voiceRefs)[owner];
}

// The player's weapon bag: its current kinds and hand, and every kind's ammunition that is not empty.
void DumpWeaponBag(const PlayerObject* player) {
    const WeaponBag& bag = player->m_weaponBag;
    std::string line = "dump bag current " + std::to_string(bag.GetCurrentWeaponKind()) + " special " +
                       std::to_string(bag.GetCurrentSpecialKind()) + " hand " +
                       std::to_string(bag.GetHand()) + " weapons " + std::to_string(bag.CountWeapons()) +
                       " specials " + std::to_string(bag.CountSpecialWeapons()) + " ammo";
    for (int32_t kind = 0; kind < WEAPON_KIND_COUNT; ++kind) {
        const AmmoCount& a = bag.m_ammoCounts[kind];
        if (a.clip != 0 || a.reserve != 0)
            line +=
                " " + std::to_string(kind) + ":" + std::to_string(a.clip) + "/" + std::to_string(a.reserve);
    }
    DebugChannel_Note(line.c_str());
}

}  // namespace

void SaveDebug_Dump() {
    Game* game = g_game;
    if (game == nullptr || !DebugChannel_IsActive()) return;
    KIV_List* all = game->m_objects != nullptr ? game->m_objects->GetList(OBJLIST_ALL) : nullptr;
    KIV_List* ai = game->m_objects != nullptr ? game->m_objects->GetList(OBJLIST_AI) : nullptr;
    KIV_ListIterator it;
    char line[256];
    // References are shown without those of the playing voices, which a save leaves out.
    std::unordered_map<const void*, int32_t> voiceRefs;
    uint32_t voices = 0;
    if (KIV_Audio* audio = game->GetAudio()) {
        g_voiceRefs = &voiceRefs;
        audio->ForEachSoundOwner(&CountVoiceReference);
        g_voiceRefs = nullptr;
        for (const auto& [owner, n] : voiceRefs) voices += uint32_t(n);
    }
    // Each saved object's name across a save and a load: a placed object's
    // instance number; an object made while the game ran that stood in the
    // world saved or loaded last, its template and its place among the
    // objects of that template then (in the order of the list of all
    // objects, which a load restores); one made since, its template and the
    // order in which the dumps met it ("grunt_arrow+1").
    std::vector<Object*> shown;
    for (void* value = all != nullptr ? KIV_ListIterator::First(all, &it) : nullptr; value != nullptr;
         value = KIV_ListIterator::Next(&it)) {
        auto* object = static_cast<Object*>(value);
        if (object->GetSaveId() != 0 && object->IsAlive()) shown.push_back(object);
    }
    if (g_newNaming) {
        g_newNaming = false;
        g_runtimeNames.clear();
        g_runtimeMade.clear();
        std::unordered_map<std::string, int> standing;
        for (const Object* object : shown)
            if (object->GetInstanceNumber() == 0)
                g_runtimeNames[object->GetDebugNumber()] =
                    std::string(object->GetTemplateName()) + "#" +
                    std::to_string(++standing[object->GetTemplateName()]);
    }
    std::vector<const Object*> met;
    for (const Object* object : shown)
        if (object->GetInstanceNumber() == 0 && g_runtimeNames.count(object->GetDebugNumber()) == 0)
            met.push_back(object);
    std::sort(met.begin(), met.end(),
              [](const Object* a, const Object* b) { return a->GetDebugNumber() < b->GetDebugNumber(); });
    for (const Object* object : met)
        g_runtimeNames[object->GetDebugNumber()] = std::string(object->GetTemplateName()) + "+" +
                                                   std::to_string(++g_runtimeMade[object->GetTemplateName()]);
    auto nameOf = [](const Object* object) -> std::string {
        if (object == nullptr) return "-";
        if (object->GetInstanceNumber() != 0) return std::to_string(object->GetInstanceNumber());
        const auto found = g_runtimeNames.find(object->GetDebugNumber());
        return found != g_runtimeNames.end() ? found->second : std::string("?") + object->GetTemplateName();
    };
    for (Object* object : shown) {
        float at[3] = {}, velocity[3] = {};
        object->GetLocation(at);
        object->GetLinearVelocity(velocity);
        int32_t state = 0;
        if (ai != nullptr && object->IsInList(ai))
            state = static_cast<GenericAIObject*>(object)->GetState();
        else if (const auto* marker = dynamic_cast<const TeammateMarker*>(object))
            state = marker->IsActivated() ? 1 : 0;
        const auto held = voiceRefs.find(object);
        const int32_t refs = object->GetRefCount() - (held != voiceRefs.end() ? held->second : 0);
        std::string text(512, '\0');
        int n = std::snprintf(
            text.data(), text.size(),
            "dump %u %s at %.4f %.4f %.4f health %.3f state %d refs %d vel %.4f %.4f %.4f id %s",
            unsigned(object->GetInstanceNumber()), object->GetTemplateName(), double(at[0]), double(at[1]),
            double(at[2]), double(object->GetHealth()), int(state), int(refs), double(velocity[0]),
            double(velocity[1]), double(velocity[2]), nameOf(object).c_str());
        n = std::clamp(n, 0, int(text.size()) - 1);
        if (const auto* projectile = dynamic_cast<const Projectile*>(object); projectile != nullptr && n > 0)
            n += std::snprintf(text.data() + n, text.size() - size_t(n), " by %s target %s",
                               nameOf(projectile->GetOriginator()).c_str(),
                               nameOf(projectile->GetTargetObject()).c_str());
        text.resize(size_t(std::clamp(n, 0, int(text.size()) - 1)));
        DebugChannel_Note(text.c_str());
    }
    if (auto* player = dynamic_cast<PlayerObject*>(game->m_player)) DumpWeaponBag(player);
    std::snprintf(line, sizeof(line), "dump voices %u", unsigned(voices));
    DebugChannel_Note(line);
    // The effects: running effects, live particles of the three pools,
    // active streamers and decals in use.
    uint32_t particles = 0;
    for (int i = 0; game->m_fx != nullptr && i < FX_POOL_COUNT; ++i)
        if (ParticlePool* pool = game->m_fx->GetParticlePool(i)) particles += pool->GetLiveCount();
    std::snprintf(line, sizeof(line), "dump fx running %u particles %u streamers %u decals %u",
                  game->m_fx != nullptr ? game->m_fx->GetRunningCount() : 0u, unsigned(particles),
                  game->m_streamers != nullptr ? game->m_streamers->GetActiveCount() : 0u,
                  game->m_decals != nullptr ? game->m_decals->GetActiveDecalCount() : 0u);
    DebugChannel_Note(line);
    DebugChannel_Note("dump end");
}

void SaveDebug_Frame(long frame) {
    Game* game = g_game;
    if (game == nullptr || game->m_saveArchive == nullptr || !DebugChannel_IsActive()) return;
    if (!g_read) {
        g_read = true;
        ReadRequest("GAME_DEBUG_SAVE", &g_save, false);
        ReadRequest("GAME_DEBUG_LOAD", &g_load, true);
        ReadSaveConditions();
        if (const char* text = std::getenv("GAME_DEBUG_DUMP")) {
            // Frames of 1 and more; the list is read up to the first word that is none.
            for (const char* at = text;
                 *at != 0 && g_dumpFrames.size() + g_dumpFramesAfterSave.size() < kMostDumpFrames;) {
                char* end = nullptr;
                bool afterSave = false;
                const long value = ReadFrame(at, &end, &afterSave);
                if (end == at || value < 1 || (*end != 0 && *end != ',')) break;
                (afterSave ? g_dumpFramesAfterSave : g_dumpFrames).push_back(value);
                at = *end == ',' ? end + 1 : end;
            }
        }
    }
    if (std::find(g_dumpFrames.begin(), g_dumpFrames.end(), frame) != g_dumpFrames.end()) {
        char at[48];
        std::snprintf(at, sizeof(at), "dump at %ld", frame);
        DebugChannel_Note(at);
        SaveDebug_Dump();
    }
    char line[160];
    if (g_save.frame >= 0 && !g_saved && frame >= g_save.frame && SaveConditionsHold(game)) {
        g_saved = true;
        // What counts from the save gets its frames.
        for (const long after : g_dumpFramesAfterSave) g_dumpFrames.push_back(frame + after);
        g_dumpFramesAfterSave.clear();
        if (g_load.afterSave) {
            g_load.frame += frame;
            g_load.afterSave = false;
        }
        SaveDebug_BeforeSave();
        const bool ok = game->m_saveArchive->SaveGame(g_save.slot);
        if (ok)
            std::snprintf(line, sizeof(line), "save %s ok", g_save.slot);
        else
            std::snprintf(line, sizeof(line), "save %s failed: %s", g_save.slot, game->m_saveArchive->GetError());
        DebugChannel_Note(line);
        // And as saved: the queued forces that saving cancels hold no references any more.
        if (ok) SaveDebug_Dump();
        if (ok) {
            g_reseedWhenPlaying = true;
            g_framesPlayed = 0;
        }
        // As a player saves, and as a load ends: in the pause menu.
        if (ok && g_save.pause && game->m_menus != nullptr) game->m_menus->OpenMenu("PauseMenu", nullptr);
    }
    if (g_reseedWhenPlaying && !game->IsPaused() && ++g_framesPlayed == 2) {
        g_reseedWhenPlaying = false;
        g_reseedAtStart = true;
    }
    if (!g_load.afterSave && frame == g_load.frame) {
        std::snprintf(g_loadName, sizeof(g_loadName), "-%s", g_load.slot);
        game->RequestLevel(g_loadName);
    }
}

void SaveDebug_Loaded(const char* slot, bool ok) {
    Game* game = g_game;
    if (game == nullptr || !DebugChannel_IsActive()) return;
    char line[200];
    if (ok)
        std::snprintf(line, sizeof(line), "load %s ok", slot);
    else
        std::snprintf(line, sizeof(line), "load %s failed: %s", slot,
                      game->m_saveArchive != nullptr ? game->m_saveArchive->GetError() : "no archive");
    DebugChannel_Note(line);
    if (ok) SaveDebug_Dump();
    if (ok && g_load.frame >= 0) {
        g_reseedWhenPlaying = true;
        g_framesPlayed = 0;
    }
}

void SaveDebug_FrameStart() {
    if (!g_reseedAtStart) return;
    g_reseedAtStart = false;
    DebugChannel_SeedRandom();
}

void SaveDebug_Restored() {
    if (g_game == nullptr || !DebugChannel_IsActive()) return;
    g_newNaming = true;
    DebugChannel_Note("restored");
    SaveDebug_Dump();
}

void SaveDebug_BeforeSave() {
    // Saving forgets the targets first; the world is shown as it is saved.
    Game* game = g_game;
    if (game != nullptr && game->m_targeting != nullptr && DebugChannel_IsActive())
        game->m_targeting->Reset();
    g_newNaming = true;
    SaveDebug_Dump();
}

void SaveDebug_Saved(const char16_t* slot, bool ok) {
    Game* game = g_game;
    if (game == nullptr || !DebugChannel_IsActive()) return;
    char narrow[64];
    size_t n = 0;
    for (; slot != nullptr && slot[n] != 0 && n + 1 < sizeof(narrow); ++n) narrow[n] = char(uint8_t(slot[n]));
    narrow[n] = 0;
    char line[200];
    if (ok)
        std::snprintf(line, sizeof(line), "save %s ok", narrow);
    else
        std::snprintf(line, sizeof(line), "save %s failed: %s", narrow,
                      game->m_saveArchive != nullptr ? game->m_saveArchive->GetError() : "no archive");
    DebugChannel_Note(line);
}
