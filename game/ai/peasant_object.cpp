#include "game/ai/peasant_object.h"

#include "game/world/game.h"

PeasantObject* PeasantObject::FindLastCarried() {
    return nullptr;
}

void PeasantObject::Rescue(PeasantObject* peasant) {
    Game* game = g_game;
    if (peasant == nullptr || game == nullptr) return;
    MissionInfo& mi = game->m_missionInfo;
    const uint32_t count = uint32_t(peasant->GetCount());
    mi.peasantNumSaved += count;
    mi.peasantsCarried -= count < mi.peasantsCarried ? count : mi.peasantsCarried;
}
