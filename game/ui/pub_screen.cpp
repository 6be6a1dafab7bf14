#include "game/ui/pub_screen.h"

#include <algorithm>
#include <cstdio>
#include <string>

#include "game/levelobjects/pub_object.h"
#include "game/player/player_object.h"
#include "game/world/debug_channel.h"
#include "game/world/game.h"

namespace {

constexpr int32_t kPoolWithoutPub = 100;
constexpr int32_t kFillToLimits = -2;

PlayerObject* Player() {
    return g_game != nullptr ? dynamic_cast<PlayerObject*>(g_game->m_player) : nullptr;
}

// Puts the kind into the first empty slot; false when every slot is taken.
template <int N>
bool AddToSlots(int32_t (&slots)[N], int32_t kind) {
    for (int32_t& slot : slots) {
        if (slot != -1) continue;
        slot = kind;
        return true;
    }
    return false;
}

}  // namespace

PubScreen::PubScreen() = default;

PubScreen::~PubScreen() = default;

void PubScreen::Open() {
    Game* game = g_game;
    if (game == nullptr) return;
    game->SetPubScreenOpen(true);
    m_open = true;
    m_pub = game->GetShopPub();
    std::fill(std::begin(m_weapons), std::end(m_weapons), -1);
    std::fill(std::begin(m_specials), std::end(m_specials), -1);
    std::fill(std::begin(m_offers), std::end(m_offers), -1);
    m_newWeapon = false;
    PlayerObject* player = Player();
    if (player == nullptr) return;
    WeaponBag& bag = player->m_weaponBag;
    const bool refill = m_pub == nullptr || m_pub->ShouldRefillAmmo();
    // The player's normal weapons, refilled when the pub refills.
    for (int i = 0; i < WEAPON_MAIN_SLOTS; ++i) {
        const int32_t kind = bag.GetWeaponSlots()[i];
        if (kind == -1 || !AddToSlots(m_weapons, kind)) continue;
        if (refill) bag.AddAmmo(kFillToLimits, kind);
    }
    // The pub's offer of what the player does not carry, never beyond the offer slots.
    for (int32_t kind = 0; kind < kNormalKinds; ++kind) {
        const bool offered = m_pub == nullptr || m_pub->OffersWeapon(kind);
        if (!offered || std::find(std::begin(m_weapons), std::end(m_weapons), kind) != std::end(m_weapons)) continue;
        if (!AddToSlots(m_offers, kind)) break;
        m_newWeapon = true;
    }
    // The special weapons carried; without a pub every special kind is topped up.
    for (int i = 0; i < WEAPON_SPECIAL_SLOTS; ++i) {
        const int32_t kind = bag.GetSpecialSlots()[i];
        if (kind == -1 || !AddToSlots(m_specials, kind)) continue;
        if (refill) bag.AddAmmo(kFillToLimits, kind);
    }
    // The pub's special weapon joins the bag at full ammunition when not carried.
    if (m_pub != nullptr && IsSpecialWeaponKind(m_pub->GetSpecialWeapon()) &&
        std::find(std::begin(m_specials), std::end(m_specials), m_pub->GetSpecialWeapon()) == std::end(m_specials))
        bag.SetAmmo(kFillToLimits, m_pub->GetSpecialWeapon());
    // Health from the pool, at once; the bars count up from the old values.
    const int32_t pool = m_pub != nullptr ? m_pub->GetHealthPool() : kPoolWithoutPub;
    const float health = player->GetHealth();
    m_targetHealth = std::min(player->GetMaxHealth(), health + float(pool));
    m_shownHealth = health;
    const float given = std::max(0.0f, m_targetHealth - health);
    player->SetHealth(std::max(health, m_targetHealth));
    m_remainingPool = pool;
    if (m_pub != nullptr) m_pub->SetHealthPool(pool - int32_t(given));
    if (DebugChannel_IsActive()) {
        std::string line = "pub bag";
        for (int32_t kind : m_weapons)
            if (kind != -1) line += " " + std::to_string(kind);
        char tail[48];
        std::snprintf(tail, sizeof(tail), " health %d", int(player->GetHealth()));
        DebugChannel_Note((line + tail).c_str());
    }
}

void PubScreen::Close() {
    Game* game = g_game;
    if (game == nullptr) return;
    PlayerObject* player = Player();
    if (m_pub != nullptr && player != nullptr) {
        float exit[3];
        m_pub->GetExitLocation(exit);
        player->SetPosition(false, exit);
        m_pub->SendExitTrigger();
        player->m_weaponBag.StopRapidFireFx();
        game->RequestQuickSave();
    }
    m_pub = nullptr;
    m_open = false;
    game->ClearShopRequest();
    game->SetPubScreenOpen(false);
}
