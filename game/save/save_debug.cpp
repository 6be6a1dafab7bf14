#include "game/save/save_debug.h"

#include <algorithm>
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
#include "game/objects/object.h"
#include "game/objects/object_system.h"
#include "game/player/player_object.h"
#include "game/player/targeting_system.h"
#include "game/player/weapon_bag.h"
#include "game/render/decal_system.h"
#include "game/save/save_archive.h"
#include "game/world/debug_channel.h"
#include "game/world/game.h"

namespace {

struct DebugRequest {
    long frame = -1;
    char slot[32] = {};
};

bool g_read = false;
DebugRequest g_save;
DebugRequest g_load;
// The frames of "GAME_DEBUG_DUMP" (a comma-separated list).
std::vector<long> g_dumpFrames;

void ReadRequest(const char* variable, DebugRequest* request) {
    const char* text = std::getenv(variable);
    if (text == nullptr) return;
    char* end = nullptr;
    const long frame = std::strtol(text, &end, 10);
    if (end == text || *end != ':' || frame < 1) return;
    const char* slot = end + 1;
    const size_t n = std::strlen(slot);
    if (n == 0 || n >= sizeof(request->slot)) return;
    // Slot names of letters and digits only: the name becomes part of a file name.
    for (size_t i = 0; i < n; ++i)
        if (!((slot[i] >= '0' && slot[i] <= '9') || (slot[i] >= 'A' && slot[i] <= 'Z') ||
              (slot[i] >= 'a' && slot[i] <= 'z')))
            return;
    std::memcpy(request->slot, slot, n + 1);
    request->frame = frame;
}

char g_loadName[40];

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
    for (void* value = all != nullptr ? KIV_ListIterator::First(all, &it) : nullptr; value != nullptr;
         value = KIV_ListIterator::Next(&it)) {
        auto* object = static_cast<Object*>(value);
        if (object->GetSaveId() == 0 || !object->IsAlive()) continue;
        float at[3] = {};
        object->GetLocation(at);
        int32_t state = 0;
        if (ai != nullptr && object->IsInList(ai)) state = static_cast<GenericAIObject*>(object)->GetState();
        const auto held = voiceRefs.find(object);
        const int32_t refs = object->GetRefCount() - (held != voiceRefs.end() ? held->second : 0);
        std::snprintf(line, sizeof(line), "dump %u %s at %.4f %.4f %.4f health %.3f state %d refs %d",
                      unsigned(object->GetInstanceNumber()), object->GetTemplateName(), double(at[0]),
                      double(at[1]), double(at[2]), double(object->GetHealth()), int(state), int(refs));
        DebugChannel_Note(line);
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
        ReadRequest("GAME_DEBUG_SAVE", &g_save);
        ReadRequest("GAME_DEBUG_LOAD", &g_load);
        if (const char* text = std::getenv("GAME_DEBUG_DUMP")) {
            // Frames of 1 and more; the list is read up to the first word that is none.
            for (const char* at = text; *at != 0 && g_dumpFrames.size() < 64;) {
                char* end = nullptr;
                const long value = std::strtol(at, &end, 10);
                if (end == at || value < 1 || (*end != 0 && *end != ',')) break;
                g_dumpFrames.push_back(value);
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
    if (frame == g_save.frame) {
        SaveDebug_BeforeSave();
        const bool ok = game->m_saveArchive->SaveGame(g_save.slot);
        if (ok)
            std::snprintf(line, sizeof(line), "save %s ok", g_save.slot);
        else
            std::snprintf(line, sizeof(line), "save %s failed: %s", g_save.slot, game->m_saveArchive->GetError());
        DebugChannel_Note(line);
        // And as saved: the queued forces that saving cancels hold no references any more.
        if (ok) SaveDebug_Dump();
    }
    if (frame == g_load.frame) {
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
}

void SaveDebug_Restored() {
    if (g_game == nullptr || !DebugChannel_IsActive()) return;
    DebugChannel_Note("restored");
    SaveDebug_Dump();
}

void SaveDebug_BeforeSave() {
    // Saving forgets the targets first; the world is shown as it is saved.
    Game* game = g_game;
    if (game != nullptr && game->m_targeting != nullptr && DebugChannel_IsActive())
        game->m_targeting->Reset();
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
