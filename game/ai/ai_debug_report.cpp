/*
 * Counts frame time down and, about once a second, walks the object system's full list to write
 * text lines about its live AI characters to the debug channel. The countdown in g_reportTimer is
 * kept between calls and moves only while a game, its object system and an active channel exist.
 * List entries that are not AI characters, or not alive, are passed over.
 */
#include "game/ai/ai_debug_report.h"

#include <cmath>
#include <cstdio>

#include "engine/containers/kiv_list.h"
#include "game/ai/generic_ai_object.h"
#include "game/ai/peasant_gen_ai.h"
#include "game/objects/object_system.h"
#include "game/world/debug_channel.h"
#include "game/world/game.h"

namespace {

float g_reportTimer = 0.0f;

}  // namespace

void AIDebugReport_Frame(float dt) {
    Game* game = g_game;
    if (game == nullptr || game->m_objects == nullptr || !DebugChannel_IsActive()) return;
    g_reportTimer -= dt;
    if (g_reportTimer > 0.0f) return;
    // Set afresh rather than added to, so the overshoot is dropped: with frames of 0.3 s the next
    // report comes four frames later, after 1.2 s.
    g_reportTimer = 1.0f;
    KIV_List* all = game->m_objects->GetList(OBJLIST_ALL);
    if (all == nullptr) return;
    KIV_ListIterator it;
    char line[160];
    for (void* value = KIV_ListIterator::First(all, &it); value != nullptr;
         value = KIV_ListIterator::Next(&it)) {
        auto* ai = dynamic_cast<GenericAIObject*>(static_cast<Object*>(value));
        if (ai == nullptr || !ai->IsAlive()) continue;
        float at[3] = {};
        ai->GetLocation(at);
        std::snprintf(line, sizeof(line), "ai %u at %.2f %.2f %.2f health %.1f state %d",
                      unsigned(ai->GetDebugNumber()), double(at[0]), double(at[1]), double(at[2]),
                      double(ai->GetHealth()), int(ai->GetState()));
        DebugChannel_Note(line);
        // A villager on its chair: where the chair is.
        auto* villager = dynamic_cast<PeasantGenAI*>(ai);
        if (villager != nullptr && villager->GetChair() != nullptr) {
            villager->GetChair()->GetLocation(at);
            std::snprintf(line, sizeof(line), "ai %u chair at %.2f %.2f %.2f", unsigned(ai->GetDebugNumber()),
                          double(at[0]), double(at[1]), double(at[2]));
            DebugChannel_Note(line);
        }
        // The way it faces, in degrees about z from +x.
        float forward[3] = {};
        ai->GetForward(forward);
        // atan2 covers -180 to 180 degrees, so a forward of (0, 1) prints 90 and (0, -1) prints
        // -90.
        std::snprintf(line, sizeof(line), "ai %u faces %.0f", unsigned(ai->GetDebugNumber()),
                      double(std::atan2(forward[1], forward[0]) * 57.29578f));
        DebugChannel_Note(line);
    }
}
