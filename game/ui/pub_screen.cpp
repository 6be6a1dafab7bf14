/*
 * Runs the pub's shop page: it lays out the player's weapons and the pub's offers in slots, heals
 * the player, plays a landlord line and lets offers be taken or swapped. Open does the giving at
 * once, so healing, refills and a special weapon are in effect before Update animates the bars and
 * presentations and handles input. Slots are parallel arrays: m_kinds holds a weapon kind or -1,
 * m_items the widget made for it, m_slots the page widget marking its place. Open must come before
 * Update, and Close removes the widgets made in between.
 */
#include "game/ui/pub_screen.h"

#include <strings.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "engine/core/kiv_clock.h"
#include "engine/core/kiv_random.h"
#include "engine/kiv_audio/kiv_audio.h"
#include "game/level/level_manager.h"
#include "game/levelobjects/pub_object.h"
#include "game/objects/object_factory.h"
#include "game/objects/object_system.h"
#include "game/player/control_system.h"
#include "game/player/player_object.h"
#include "game/player/weapon_bag.h"
#include "game/render/camera_system.h"
#include "game/ui/menu_system.h"
#include "game/ui/ui_manager.h"
#include "game/ui/ui_services.h"
#include "game/ui/ui_text_widget.h"
#include "game/ui/ui_widget.h"
#include "game/world/debug_channel.h"
#include "game/world/game.h"

using ui_services::kRunTimeSpawn;

namespace {

constexpr int32_t kPoolWithoutPub = 100;
constexpr float kRateWithoutPub = 0.5f;
constexpr int32_t kFillToLimits = -2;
constexpr int32_t kTickerBombKind = 11;  // the weapon table's ticker-bomb entry (its icons)
constexpr int kNoAction = 35;
constexpr uint32_t kTickerIconAnimFlags = 16;
// UpdatePresentation uses a literal 2.0 for growing and shrinking, which is this value less the
// starting scale of 1; change them together.
constexpr float kPresentedScale = 3.0f;

// The once-marks of the landlord's lines, bytes of the persistent game
// record after the money.
enum : int { kOnceIntro = 0, kOnceSniper = 1, kOnceVindaloo = 2, kOnceTopsy = 3 };

const char* const kSlotReferences[PubScreen::kSlots] = {
    "ref_weapon_01",    "ref_weapon_02",    "ref_weapon_03",    "ref_sp_weapon_01",  "ref_sp_weapon_02",
    "ref_sp_weapon_03", "ref_sp_weapon_04", "ref_sp_weapon_05", "ref_mission_bombs", "ref_slot_01",
    "ref_slot_02",      "ref_slot_03",      "ref_slot_04",      "ref_slot_05"};

const char* const kNoticeKeys[PubScreen::kNotices] = {"pub_notice_newweapon", "pub_notice_select",
                                                      "pub_notice_replace"};

const char* const kGeneralLines[15] = {"PE150014_Pub_Ambient", "PE150025_Pub_Ambient", "PE150056_Pub_Ambient",
                                       "PE150057_Pub_Ambient", "PE150059_Pub_Ambient", "PE150060_Pub_Ambient",
                                       "PE250014_Pub_Ambient", "PE250015_Pub_Ambient", "PE250016_Pub_Ambient",
                                       "PE250017_Pub_Ambient", "PE250018_Pub_Ambient", "PE250051_Pub_Ambient",
                                       "JON50081_Ambient",     "JON50045_Ambient",     "ROM50169_Pub"};

PlayerObject* Player() {
    return g_game != nullptr ? dynamic_cast<PlayerObject*>(g_game->m_player) : nullptr;
}

UIManager* Manager() {
    return g_game != nullptr ? g_game->m_ui : nullptr;
}

const GameWeapon* Definition(int32_t kind) {
    return g_game != nullptr && kind >= 0 && kind < GAME_WEAPON_COUNT ? &g_game->m_globalWeapons[kind]
                                                                      : nullptr;
}

// The marks are addressed as single bytes from game[1] onward, so the kOnce values are byte
// offsets into the persistent record; renumbering them would make existing records answer for the
// wrong line.
uint8_t* OnceMarks() {
    return g_game != nullptr ? reinterpret_cast<uint8_t*>(&g_game->m_persist.game[1]) : nullptr;
}

bool OnceMarked(int mark) {
    const uint8_t* marks = OnceMarks();
    return marks != nullptr && marks[mark] != 0;
}

// The widget drawn s times its size where it stands: its placement's axes
// are scaled (the object's own scale would move it, as a widget has no body).
void SetUniformScale(UIWidget* widget, float s) {
    if (widget == nullptr) return;
    KIV_Matrix at = *widget->GetTransformRef();
    // Each axis is brought to length s whatever its present length, so repeated calls set the
    // scale instead of multiplying it: an axis (0, 3, 0) with s = 1 has length 3 and becomes (0,
    // 1, 0). The fourth row is left as it was.
    for (int row = 0; row < 3; ++row) {
        float length = 0.0f;
        for (int column = 0; column < 3; ++column) length += at.m[row * 4 + column] * at.m[row * 4 + column];
        length = std::sqrt(length);
        if (!(length > 0.0f)) continue;
        for (int column = 0; column < 3; ++column) at.m[row * 4 + column] *= s / length;
    }
    widget->Place(at);
}

// A null widget counts as ended, which lets a presentation without an icon run through its last
// step instead of waiting for ever.
bool SlideEnded(const UIWidget* widget) {
    return widget == nullptr || widget->m_previousReference == -1 || widget->m_moveStartTime == 0.0f;
}

void Report(const char* line) {
    if (DebugChannel_IsActive()) DebugChannel_Note(line);
}

}  // namespace

PubScreen::PubScreen() = default;

PubScreen::~PubScreen() = default;

// The tests run upwards and rely on the slot ranges following one another as weapon, special,
// bomb, offer. There is no bounds check: whatever lies above the bomb slot is called an offer.
int32_t PubScreen::SlotKindOf(int slot) {
    if (slot < kFirstSpecialSlot) return kSlotWeapon;
    if (slot < kBombSlot) return kSlotSpecial;
    if (slot == kBombSlot) return kSlotBomb;
    return kSlotOffer;
}

float PubScreen::PoolFraction(float remaining, float initial) {
    // A pub that never had a pool shows an empty bar.
    if (!(initial > 0.0f)) return 0.0f;
    return std::clamp(remaining / initial, 0.0f, 1.0f);
}

// Emptiness is read from m_kinds, not m_items, so a slot whose icon could not be made still counts
// as taken. The lowest free slot wins, and -1 means the range is full.
int PubScreen::FirstEmpty(int first, int count) const {
    for (int i = first; i < first + count; ++i)
        if (m_kinds[i] == -1) return i;
    return -1;
}

int PubScreen::GetShownNotice() const {
    for (int i = 0; i < kNotices; ++i)
        if (m_notices[i] != nullptr && (m_notices[i]->m_widgetFlags & UI_WIDGET_SHOWN) != 0) return i;
    return -1;
}

// --- Widgets --------------------------------------------------------------------------------------------

void PubScreen::FindWidgets() {
    UIManager* ui = Manager();
    std::fill(std::begin(m_slots), std::end(m_slots), nullptr);
    std::fill(std::begin(m_descriptions), std::end(m_descriptions), nullptr);
    std::fill(std::begin(m_notices), std::end(m_notices), nullptr);
    m_presentIcon[0] = m_presentIcon[1] = nullptr;
    m_presentText[0] = m_presentText[1] = nullptr;
    m_highlight = nullptr;
    if (ui == nullptr) return;
    for (int i = 0; i < kSlots; ++i) {
        UIWidget* slot = ui->FindWidget(kSlotReferences[i], "ui_slot");
        m_slots[i] = slot;
        if (slot == nullptr) continue;
        slot->m_widgetFlags |= UI_WIDGET_NO_ASPECT;
        SetWidgetShown(slot, true);
    }
    // The array is indexed by weapon kind, not by slot, which lets UpdateDescriptions choose the
    // text from the current slot's kind. Kinds with no definition or an empty shopInfo keep a null
    // entry.
    for (int kind = 0; kind < kDescriptions; ++kind) {
        const GameWeapon* def = Definition(kind);
        if (def == nullptr || def->shopInfo[0] == 0) continue;
        m_descriptions[kind] = ui->FindTextWidget(def->shopInfo);
        SetWidgetShown(m_descriptions[kind], false);
    }
    for (int i = 0; i < kNotices; ++i) {
        m_notices[i] = ui->FindTextWidget(kNoticeKeys[i]);
        SetWidgetShown(m_notices[i], false);
    }
    SetWidgetShown(ui->FindWidget(nullptr, "ui_pub_interior"), true);
    SetWidgetShown(ui->FindWidget(nullptr, "ui_pub_health"), true);
    SetWidgetShown(ui->FindWidget(nullptr, "ui_pub_healthpool"), true);
    m_highlight = ui->FindWidget(nullptr, "ui_pub_highlight");
    SetWidgetShown(m_highlight, false);
}

// Makes a widget at run time from a named template and puts it where the slot's widget stands by
// copying that widget's page and reference, so FindWidgets must have run. Returns null when the
// slot widget, object system or template is missing; callers go on without an icon.
UIWidget* PubScreen::MakeItem(const char* templateName, int slot) {
    UIWidget* at = m_slots[slot];
    ObjectSystem* objects = g_game != nullptr ? g_game->m_objects : nullptr;
    if (at == nullptr || objects == nullptr || templateName == nullptr || templateName[0] == 0 ||
        objects->FindTemplate(templateName) == nullptr)
        return nullptr;
    Object* made = CreateObject("ui", templateName, objects, nullptr, kRunTimeSpawn, nullptr, nullptr,
                                nullptr, 0, OBJECT_TYPE_NONE, 1);
    auto* item = dynamic_cast<UIWidget*>(made);
    if (item == nullptr) {
        if (made != nullptr) made->Remove();
        return nullptr;
    }
    item->SetPageIndex(at->GetPageIndex());
    item->SetReferenceIndex(at->GetReferenceIndex());
    item->BindToPage();
    item->m_widgetFlags |= UI_WIDGET_NO_ASPECT;
    SetWidgetShown(item, true);
    return item;
}

void PubScreen::RemoveItem(int slot) {
    if (m_items[slot] == nullptr) return;
    m_items[slot]->Remove();
    m_items[slot] = nullptr;
}

// The old icon goes first, or its pointer would be overwritten and the widget left behind. The
// kind is stored even if no icon can be made; -1 has no definition and so leaves the slot empty.
void PubScreen::SetSlot(int slot, int32_t kind) {
    RemoveItem(slot);
    m_kinds[slot] = kind;
    const GameWeapon* def = Definition(kind);
    if (def == nullptr) return;
    m_items[slot] = MakeItem(def->hudText, slot);
    if (kind == kTickerBombKind && m_items[slot] != nullptr)
        Object::PlayAnimation(kTickerIconAnimFlags, m_items[slot], -1, def->hudText, nullptr, 0.0f, 0.0f,
                              true);
}

void PubScreen::ShowNotice(int notice, bool shown) {
    if (notice >= 0 && notice < kNotices) SetWidgetShown(m_notices[notice], shown);
}

void PubScreen::PlaySound(const char* name) {
    KIV_Audio* audio = GameAudio();
    if (audio != nullptr) audio->PlaySound2D(name, nullptr, false, 0, -1, 0);
}

void PubScreen::StopVoice() {
    KIV_Audio* audio = GameAudio();
    if (audio == nullptr) {
        m_voice = m_busyLoop = 0;
        return;
    }
    if (m_voice != 0) audio->StopSound(&m_voice, true);
    if (m_busyLoop != 0) audio->StopSound(&m_busyLoop, true);
    m_voice = m_busyLoop = 0;
}

// --- Open -----------------------------------------------------------------------------------------------

void PubScreen::LayOutWeapons(bool refill) {
    PlayerObject* player = Player();
    WeaponBag& bag = player->m_weaponBag;
    // The player's normal weapons, refilled when the pub refills.
    for (int i = 0; i < WEAPON_MAIN_SLOTS; ++i) {
        // Gaps in the bag are closed up on screen: bag slots {4, -1, 2} fill the first two weapon
        // slots with 4 and 2.
        const int32_t kind = bag.GetWeaponSlots()[i];
        if (kind == -1) continue;
        const int slot = FirstEmpty(kFirstWeaponSlot, kWeaponSlots);
        if (slot == -1) break;
        SetSlot(slot, kind);
        if (refill) bag.AddAmmo(kFillToLimits, kind);
    }
    // The pub's offer of what the player does not carry, never beyond the offer slots.
    for (int32_t kind = 0; kind < kNormalKinds; ++kind) {
        const bool offered = m_pub == nullptr || m_pub->OffersWeapon(kind);
        if (!offered || std::find(GetWeaponSlots(), GetWeaponSlots() + kWeaponSlots, kind) !=
                            GetWeaponSlots() + kWeaponSlots)
            continue;
        const int slot = FirstEmpty(kFirstOfferSlot, kOfferSlots);
        // Further kinds are dropped once the offer slots are full. The flags below are set only
        // for a kind that got a slot, so the landlord's sniper and vindaloo lines need the weapon
        // to be on show.
        if (slot == -1) break;
        SetSlot(slot, kind);
        m_newWeapon = true;
        if (kind == WEAPON_SNIPERGUN && !OnceMarked(kOnceSniper)) m_onceSniper = true;
        if (kind == WEAPON_VINDALOO) {
            if (!OnceMarked(kOnceVindaloo)) m_onceVindaloo = true;
            m_ambientVindaloo = true;
        }
    }
}

void PubScreen::GiveSpecials(bool refill) {
    Game* game = g_game;
    WeaponBag& bag = Player()->m_weaponBag;
    // Without a pub every special kind is topped up.
    if (m_pub == nullptr)
        for (int32_t kind = WEAPON_GUYFAWKES; kind <= WEAPON_STICKYBOMB; ++kind)
            bag.AddAmmo(kFillToLimits, kind);
    for (int i = 0; i < WEAPON_SPECIAL_SLOTS; ++i) {
        const int32_t kind = bag.GetSpecialSlots()[i];
        if (kind == -1) continue;
        const int slot = FirstEmpty(kFirstSpecialSlot, kSpecialSlots);
        if (slot == -1) break;
        SetSlot(slot, kind);
        if (refill && m_pub != nullptr) bag.AddAmmo(kFillToLimits, kind);
    }
    // The ticker bomb: the one carried shows in its slot; a pub that gives
    // it to a player without one presents it first.
    const bool hadTicker = game->m_missionInfo.playerHasTickerbomb != 0;
    if (hadTicker) SetSlot(kBombSlot, kTickerBombKind);
    if (m_pub != nullptr && m_pub->HasTickerBomb()) {
        game->m_missionInfo.playerHasTickerbomb = 1;
        if (!hadTicker) {
            m_state = kTickerPresentation;
            m_tickerPresented = true;
        }
    }
    // The pub's special weapon: refilled when carried (and the pub refills),
    // otherwise offered with its presentation and added at full ammunition.
    const int32_t special = m_pub != nullptr ? m_pub->GetSpecialWeapon() : -1;
    if (!IsSpecialWeaponKind(special)) return;
    const bool carried = std::find(GetSpecialSlots(), GetSpecialSlots() + kSpecialSlots, special) !=
                         GetSpecialSlots() + kSpecialSlots;
    if (carried) {
        if (refill) bag.AddAmmo(kFillToLimits, special);
        return;
    }
    m_offeredSpecial = special;
    // When the ticker bomb is presented first the state is left alone; the last step of
    // UpdatePresentation finds m_offeredSpecial set and starts the special's turn.
    if (!m_tickerPresented) m_state = kSpecialPresentation;
    // The ammunition goes into the bag now, before the presentation runs, so leaving halfway
    // through does not skip the gift. The icon gets an offer slot only when the presentation ends.
    bag.SetAmmo(kFillToLimits, special);
    if (special == WEAPON_TOPSYTURVY && !OnceMarked(kOnceTopsy)) m_onceTopsy = true;
    if (special == WEAPON_STICKYBOMB) m_ambientSticky = true;
}

void PubScreen::HealPlayer() {
    PlayerObject* player = Player();
    const float pool = m_pub != nullptr ? float(m_pub->GetHealthPool()) : float(kPoolWithoutPub);
    const float health = player->GetHealth();
    // The player takes only what is missing: health 80 of 100 with a pool of 50 gives a target of
    // 100, uses 20 and leaves 30. The outer max keeps health that is above the maximum, or a
    // negative pool, from lowering it.
    m_targetHealth = std::max(health, std::min(player->GetMaxHealth(), health + pool));
    m_shownHealth = health;
    const float given = m_targetHealth - health;
    // The healing is complete here; m_shownHealth and m_remainingPool hold the old values only so
    // that UpdateBars can run the bars towards the new ones.
    player->SetHealth(m_targetHealth);
    m_remainingPool = pool;
    m_storedPool = pool - given;
    m_initialPool = m_pub != nullptr ? float(m_pub->GetInitialHealthPool()) : float(kPoolWithoutPub);
    m_barRate = m_pub != nullptr ? m_pub->GetHealthBarRate() : kRateWithoutPub;
    // The pub is given whole points, so a rest of 29.5 is handed over as 29, while m_storedPool
    // keeps the fraction as the bar's end value.
    if (m_pub != nullptr) m_pub->SetHealthPool(int32_t(m_storedPool));
    // The bars start from the old values.
    if (UIManager* ui = Manager()) {
        ui->SetHudValue("ui_pub_healthpool", PoolFraction(m_remainingPool, m_initialPool));
        ui->SetHudValue("ui_pub_health",
                        player->GetMaxHealth() > 0.0f ? health / player->GetMaxHealth() : 0.0f);
    }
    for (TeamateObject* mate : {player->GetMolmer(), player->GetQ()})
        if (mate != nullptr) mate->SetHealth(mate->GetMaxHealth());
}

// One line is chosen per opening: the intro has first claim, then the sniper, vindaloo and topsy
// remarks, then a random one. A remark that loses its turn stays unmarked, so if the first visit
// offers a sniper gun the intro plays, and the sniper line can still come on a later visit that
// offers it.
void PubScreen::PlayLandlordLine() {
    Game* game = g_game;
    uint8_t* marks = OnceMarks();
    const char* line = nullptr;
    int mark = -1;
    if (marks != nullptr && marks[kOnceIntro] == 0) {
        line = "PE150013_Pub_Once_Intro";
        mark = kOnceIntro;
    } else if (m_onceSniper) {
        line = "PE150015_Pub_Once_Sniper";
        mark = kOnceSniper;
    } else if (m_onceVindaloo) {
        line = "PE150020_Pub_Once_Vindaloo";
        mark = kOnceVindaloo;
    } else if (m_onceTopsy) {
        line = "PE150018_Pub_Once_Topsy";
        mark = kOnceTopsy;
    } else {
        const char* context[5];
        int n = 0;
        if (m_ambientVindaloo) context[n++] = "PE150016_Pub_Ambient_Vindaloo";
        if (m_ambientSticky) context[n++] = "PE150021_Pub_Ambient_Sticky";
        if (m_groupA) context[n++] = "PE150022_Pub_Ambient_l1_l2";
        if (m_groupB) context[n++] = "PE150023_Pub_Ambient_l3_l4_l5";
        if (m_groupC) context[n++] = "PE150024_Pub_Ambient_l2_3_4_5";
        // One draw covers the 15 general lines and the n context lines. With n = 2, a value of
        // 32767 gives 32767 * 17 / 32768 = 16, so context[1] is used; 16384 gives 8, which is
        // below 15, and a second draw then picks the general line.
        const int r = KIV_RandValue() * (n + 15) / 32768;
        line = r >= 15 ? context[r - 15] : kGeneralLines[KIV_RandValue() * 15 / 32768];
    }
    if (mark != -1 && marks != nullptr) {
        marks[mark] = 1;
        game->RefreshPersist(false);
    }
    std::snprintf(m_voiceLine, sizeof(m_voiceLine), "%s", line);
    if (KIV_Audio* audio = GameAudio()) m_voice = audio->PlaySound2D(line, nullptr, false, 0, -1, 0);
    char report[64];
    std::snprintf(report, sizeof(report), "pub voice %s", line);
    Report(report);
}

void PubScreen::Open() {
    Game* game = g_game;
    if (game == nullptr) return;
    game->SetPubScreenOpen(true);
    m_open = true;
    m_pub = game->GetShopPub();
    std::fill(std::begin(m_kinds), std::end(m_kinds), -1);
    std::fill(std::begin(m_items), std::end(m_items), nullptr);
    m_newWeapon = m_tickerPresented = false;
    m_onceSniper = m_onceVindaloo = m_onceTopsy = m_ambientVindaloo = m_ambientSticky = false;
    m_state = kNormalState;
    m_offeredSpecial = -1;
    m_carried = m_presentSlot = -1;
    m_voiceLine[0] = 0;
    // No pointer position is known yet. The first mouse check in UpdateNormal compares the real
    // position with -1, takes it for a move and may bring the cursor to the slot under the
    // pointer.
    m_lastMouse[0] = m_lastMouse[1] = -1.0f;
    UIManager* ui = Manager();
    if (ui != nullptr) ui->ShowPage(UIManager::kHudPage, false, false);
    FindWidgets();
    m_current = kFirstWeaponSlot;
    m_cursor = nullptr;
    if (ui != nullptr) {
        UIWidget* cursorTemplate = ui->FindWidget(nullptr, "ui_pub_cursor");
        SetWidgetShown(cursorTemplate, false);
        if (cursorTemplate != nullptr) m_cursor = MakeItem("ui_pub_cursor", m_current);
    }
    PlayerObject* player = Player();
    // Without a player the screen stays open with every kind at -1, so UpdateNormal finds nothing
    // to take. That matters because TakeOffer and SwapCarried use the player without a check.
    if (player == nullptr) return;
    const bool refill = m_pub == nullptr || m_pub->ShouldRefillAmmo();
    LayOutWeapons(refill);
    GiveSpecials(refill);
    // 5: the presentation widgets, hidden; their texts name the Use key.
    if (ui != nullptr) {
        for (int i = 0; i < 2; ++i) {
            // Needs the m_offeredSpecial that GiveSpecials has just settled; when it is -1,
            // Definition returns null and the second pair stays null.
            const GameWeapon* def = Definition(i == 0 ? kTickerBombKind : m_offeredSpecial);
            if (def == nullptr) continue;
            m_presentIcon[i] =
                def->shopAwardKey[0] != 0 ? ui->FindWidget(nullptr, def->shopAwardKey) : nullptr;
            m_presentText[i] = def->shopAward[0] != 0 ? ui->FindTextWidget(def->shopAward) : nullptr;
            SetWidgetShown(m_presentIcon[i], false);
            SetWidgetShown(m_presentText[i], false);
            if (m_presentText[i] != nullptr) m_presentText[i]->SetActionHintText(CONTROL_USE, kNoAction);
        }
    }
    HealPlayer();
    // 7: the level groups of the landlord's lines.
    const char* level = game->m_levelManager != nullptr ? game->m_levelManager->GetLevelName(false) : nullptr;
    // Holds five characters and the terminator, enough for "lev_" and one digit: "lev_3_x" is cut
    // to "lev_3" and gives 3. A shorter name leaves prefix[4] at 0, so the number is 0 and no
    // level group applies.
    char prefix[6] = {};
    std::snprintf(prefix, sizeof(prefix), "%s", level != nullptr ? level : "");
    const int number =
        strncasecmp(prefix, "lev_", 4) == 0 && prefix[4] >= '1' && prefix[4] <= '9' ? prefix[4] - '0' : 0;
    m_groupA = number == 1 || number == 2;
    m_groupB = number >= 3 && number <= 5;
    m_groupC = number >= 2 && number <= 5;
    PlayLandlordLine();
    if (KIV_Audio* audio = GameAudio()) m_busyLoop = audio->PlaySound2D("amb_pub_busy", nullptr, true, 0, -1, 0);
    PlaySound("ui_pub_enter");
    if (DebugChannel_IsActive()) {
        std::string line = "pub bag";
        for (int i = 0; i < kWeaponSlots; ++i)
            if (m_kinds[i] != -1) line += " " + std::to_string(m_kinds[i]);
        line += " offer";
        for (int i = kFirstOfferSlot; i < kSlots; ++i)
            if (m_kinds[i] != -1) line += " " + std::to_string(m_kinds[i]);
        char tail[64];
        std::snprintf(tail, sizeof(tail), " health %d pool %d", int(player->GetHealth()), int(m_storedPool));
        DebugChannel_Note((line + tail).c_str());
    }
}

// --- Update ---------------------------------------------------------------------------------------------

void PubScreen::UpdateBars(float dt) {
    UIManager* ui = Manager();
    PlayerObject* player = Player();
    if (m_remainingPool != m_storedPool) {
        if (ui != nullptr) ui->SetHudValue("ui_pub_healthpool", PoolFraction(m_remainingPool, m_initialPool));
        // The step is a share of the full bar: a rate of 0.5, an initial pool of 100 and a dt of
        // 0.1 take off 5 points. The max makes it land exactly on the stored value; an overshoot
        // would never compare equal and the countdown would not stop.
        m_remainingPool = std::max(m_storedPool, m_remainingPool - m_barRate * m_initialPool * dt);
    }
    if (m_shownHealth != m_targetHealth && player != nullptr) {
        const float maximum = player->GetMaxHealth();
        if (ui != nullptr) ui->SetHudValue("ui_pub_health", maximum > 0.0f ? m_shownHealth / maximum : 0.0f);
        m_shownHealth = std::min(m_targetHealth, m_shownHealth + maximum * m_barRate * dt);
        if (!(maximum > 0.0f)) m_shownHealth = m_targetHealth;
    }
}

// One step machine serves both presentations, with t counted from m_stateStart. Because steps
// advance by ++m_state, each presentation needs five consecutive state values, the ticker's below
// the special's and both below kNormalState, where Update switches to normal input.
void PubScreen::UpdatePresentation(uint32_t input, float now) {
    const int which = m_state < kSpecialPresentation ? 0 : 1;
    const int32_t step = m_state - (which == 0 ? kTickerPresentation : kSpecialPresentation);
    UIWidget* icon = m_presentIcon[which];
    UITextWidget* text = m_presentText[which];
    const float t = now - m_stateStart;
    switch (step) {
        case 0: {
            // The icon at the screen's centre.
            UIManager* ui = Manager();
            if (icon != nullptr && ui != nullptr) {
                icon->SetReferenceIndex(ui->GetReferenceIndex("ref_pub_interior"));
                icon->BindToPage();
                icon->m_widgetFlags |= UI_WIDGET_NO_ASPECT;
                SetUniformScale(icon, 1.0f);
                SetWidgetShown(icon, true);
            }
            m_stateStart = now;
            ++m_state;
            return;
        }
        case 1:
            // It grows to three times its size, then its text shows.
            SetUniformScale(icon, std::min(kPresentedScale, 1.0f + 2.0f * t / kGrowSeconds));
            if (t < kGrowSeconds) return;
            SetWidgetShown(text, true);
            ++m_state;
            return;
        case 2:
            if ((input & UI_INPUT_SELECT) != 0) {
                SetWidgetShown(text, false);
                // The shrinking is timed from this press. With the old start time, t would still
                // include the growth and the wait for the key, and the icon would snap straight to
                // size 1.
                m_stateStart = now;
                ++m_state;
            } else if ((input & UI_INPUT_CANCEL) != 0) {
                Leave();
            }
            return;
        case 3: {
            SetUniformScale(icon, std::max(1.0f, kPresentedScale - 2.0f * t / kGrowSeconds));
            if (t < kGrowSeconds) return;
            // Then it slides to its slot.
            m_presentSlot = which == 0 ? kBombSlot : FirstEmpty(kFirstOfferSlot, kOfferSlots);
            UIWidget* slot = GetSlotWidget(m_presentSlot);
            if (icon != nullptr && slot != nullptr) icon->MoveToReference(slot->GetReferenceIndex());
            ++m_state;
            return;
        }
        default:
            if (icon != nullptr) icon->UpdateMove();
            if (!SlideEnded(icon)) return;
            SetWidgetShown(icon, false);
            if (m_presentSlot != -1) SetSlot(m_presentSlot, which == 0 ? kTickerBombKind : m_offeredSpecial);
            m_presentSlot = -1;
            m_state = which == 0 && m_offeredSpecial != -1 ? kSpecialPresentation : kNormalState;
            m_stateStart = now;
            return;
    }
}

void PubScreen::MoveCursorTo(int slot) {
    if (slot < 0 || slot >= kSlots || slot == m_current) return;
    PlaySound(SlotKindOf(slot) == SlotKindOf(m_current) ? "ui_pub_move_1" : "ui_pub_move_2");
    m_current = slot;
    UIWidget* at = m_slots[slot];
    if (at == nullptr) return;
    if (m_cursor != nullptr) m_cursor->MoveToReference(at->GetReferenceIndex());
    // A carried offer goes along with the cursor.
    if (m_carried != -1 && m_items[m_carried] != nullptr)
        m_items[m_carried]->MoveToReference(at->GetReferenceIndex());
}

// Relies on UpdateNormal having checked that the slot is an offer with a normal kind and that
// nothing is being carried.
void PubScreen::TakeOffer(int slot) {
    const int32_t kind = m_kinds[slot];
    PlaySound("ui_pub_pickup");
    WeaponBag& bag = Player()->m_weaponBag;
    const int free = FirstEmpty(kFirstWeaponSlot, kWeaponSlots);
    if (free != -1) {
        // Into the free weapon slot.
        SetSlot(free, kind);
        RemoveItem(slot);
        m_kinds[slot] = -1;
        if (m_pub != nullptr) m_pub->SetWeaponOffered(kind, false);
        bag.AddWeapon(kind);
        bag.AddAmmo(kFillToLimits, kind);
        char line[48];
        std::snprintf(line, sizeof(line), "pub take %d", int(kind));
        Report(line);
        return;
    }
    // All three are taken: the offer is carried to the weapon it replaces.
    m_carried = slot;
    MoveCursorTo(kFirstWeaponSlot + kWeaponSlots - 1);
    ShowNotice(kNoticeSelect, false);
    ShowNotice(kNoticeReplace, true);
}

// If weapon slot 2 holds kind 4 and the carried offer in slot 9 is kind 7, slot 2 ends with 7 and
// slot 9 with 4. The pub is told to offer 4 and not 7, and the bag replaces 4 with 7, fills it and
// equips it.
void PubScreen::SwapCarried(int slot) {
    const int32_t newKind = m_kinds[m_carried];
    const int32_t oldKind = m_kinds[slot];
    // The two change places; the pub now offers the old weapon.
    std::swap(m_kinds[slot], m_kinds[m_carried]);
    std::swap(m_items[slot], m_items[m_carried]);
    if (m_items[m_carried] != nullptr && m_slots[m_carried] != nullptr)
        m_items[m_carried]->MoveToReference(m_slots[m_carried]->GetReferenceIndex());
    if (m_items[slot] != nullptr && m_slots[slot] != nullptr)
        m_items[slot]->MoveToReference(m_slots[slot]->GetReferenceIndex());
    if (m_pub != nullptr) {
        m_pub->SetWeaponOffered(oldKind, true);
        m_pub->SetWeaponOffered(newKind, false);
    }
    WeaponBag& bag = Player()->m_weaponBag;
    bag.ReplaceWeapon(newKind, oldKind);
    bag.AddAmmo(kFillToLimits, newKind);
    bag.EquipWeaponKind(newKind);
    m_carried = -1;
    ShowNotice(kNoticeReplace, false);
    ShowNotice(kNoticeSelect, true);
    PlaySound("ui_pub_putdown");
    char line[48];
    std::snprintf(line, sizeof(line), "pub swap %d for %d", int(oldKind), int(newKind));
    Report(line);
}

// Only asks the menu system to go back; moving the player to the exit and removing the widgets are
// done in Close.
void PubScreen::Leave() {
    PlaySound("ui_pub_exit");
    Report("pub exit");
    MenuSystem* menus = g_game != nullptr ? g_game->m_menus : nullptr;
    if (menus != nullptr) menus->Back();
}

// An empty slot has kind -1, which matches no index, so every description is hidden.
void PubScreen::UpdateDescriptions() {
    const int32_t kind = GetSlotKind(m_current);
    for (int i = 0; i < kDescriptions; ++i) SetWidgetShown(m_descriptions[i], i == kind);
}

void PubScreen::UpdateNormal(uint32_t input) {
    // 3: a new weapon on offer is announced first.
    if (m_newWeapon) {
        ShowNotice(kNoticeNewWeapon, true);
        if ((input & UI_INPUT_SELECT) != 0) {
            ShowNotice(kNoticeNewWeapon, false);
            MoveCursorTo(kFirstOfferSlot);
            m_newWeapon = false;
            ShowNotice(kNoticeSelect, true);
        } else if ((input & UI_INPUT_CANCEL) != 0) {
            Leave();
        }
        return;
    }
    // 4: a direction follows the slot's neighbour ids; otherwise the mouse
    // pointer, when it moved, picks the slot under it.
    static const uint32_t kDirections[4] = {UI_INPUT_LEFT, UI_INPUT_RIGHT, UI_INPUT_UP, UI_INPUT_DOWN};
    static const int kNeighbour[4] = {UI_LEFT, UI_RIGHT, UI_UP, UI_DOWN};
    int target = -1;
    bool directed = false;
    // With several directions pressed, the first in the order left, right, up, down wins. A
    // direction with no neighbour still counts as directed, so the mouse is not looked at in that
    // call.
    for (int d = 0; d < 4 && !directed; ++d) {
        if ((input & kDirections[d]) == 0) continue;
        directed = true;
        const UIWidget* at = m_slots[m_current];
        const int32_t id = at != nullptr ? at->GetNeighbour(kNeighbour[d]) : -1;
        for (int i = 0; i < kSlots && id != -1; ++i)
            if (m_slots[i] != nullptr && m_slots[i]->GetId() == id) target = i;
    }
    MenuSystem* menus = g_game != nullptr ? g_game->m_menus : nullptr;
    UIManager* ui = Manager();
    if (!directed && menus != nullptr && ui != nullptr) {
        const float* mouse = menus->GetMousePosition();
        // A resting pointer is ignored, or it would pull the cursor back to its own slot after
        // each move made by direction.
        if (mouse[0] != m_lastMouse[0] || mouse[1] != m_lastMouse[1]) {
            UIWidget* under = ui->FindHudWidgetAt(mouse[0], mouse[1]);
            for (int i = 0; i < kSlots && under != nullptr; ++i)
                if (m_slots[i] == under) target = i;
        }
        m_lastMouse[0] = mouse[0];
        m_lastMouse[1] = mouse[1];
    }
    // While an offer is carried the cursor stays on the weapon slots.
    if (target != -1 && m_carried != -1 && SlotKindOf(target) != kSlotWeapon) target = -1;
    // Moving first means that a select in the same call acts on the slot just reached.
    if (target != -1) MoveCursorTo(target);
    if ((input & UI_INPUT_SELECT) != 0) {
        const int32_t kind = m_kinds[m_current];
        if (m_carried != -1 && SlotKindOf(m_current) == kSlotWeapon) {
            // The range test turns away empty slots, which hold -1, and kinds from kNormalKinds
            // upwards. The search turns away a kind already in a weapon slot, so the same weapon
            // cannot be taken twice.
            SwapCarried(m_current);
        } else if (m_carried == -1 && SlotKindOf(m_current) == kSlotOffer && kind >= 0 &&
                   kind < kNormalKinds &&
                   std::find(GetWeaponSlots(), GetWeaponSlots() + kWeaponSlots, kind) ==
                       GetWeaponSlots() + kWeaponSlots) {
            TakeOffer(m_current);
        }
    } else if ((input & UI_INPUT_CANCEL) != 0) {
        if (m_carried != -1 && SlotKindOf(m_current) == kSlotWeapon) {
            // The carried offer goes back to its slot.
            if (m_items[m_carried] != nullptr && m_slots[m_carried] != nullptr)
                m_items[m_carried]->MoveToReference(m_slots[m_carried]->GetReferenceIndex());
            m_carried = -1;
            ShowNotice(kNoticeReplace, false);
            ShowNotice(kNoticeSelect, true);
        } else if (SlotKindOf(m_current) != kSlotBomb) {
            Leave();
        }
    }
}

void PubScreen::Update(uint32_t input) {
    if (!m_open || g_game == nullptr) return;
    const float now = g_kivClock.now;
    UpdateBars(g_kivClock.dt);
    if (m_state < kNormalState) {
        UpdatePresentation(input, now);
    } else {
        UpdateNormal(input);
    }
    // Slides advance after the input is handled, so one begun in this call gets its first update
    // at once.
    if (m_cursor != nullptr) m_cursor->UpdateMove();
    for (UIWidget* item : m_items)
        if (item != nullptr) item->UpdateMove();
    UpdateDescriptions();
}

// --- Close ----------------------------------------------------------------------------------------------

void PubScreen::Close() {
    Game* game = g_game;
    if (game == nullptr) return;
    PlayerObject* player = Player();
    if (m_pub != nullptr && player != nullptr) {
        float exit[3];
        m_pub->GetExitLocation(exit);
        // The player is put at the exit before the trigger is sent and the quick save requested,
        // so both follow the move. Without a pub the player stays in place and no save is
        // requested.
        player->SetPosition(false, exit);
        m_pub->SendExitTrigger();
        player->m_weaponBag.StopRapidFireFx();
        game->RequestQuickSave();
    }
    if (player != nullptr && DebugChannel_IsActive()) {
        float at[3];
        player->GetLocation(at);
        char line[96];
        std::snprintf(line, sizeof(line), "pub leave health %d at %.1f %.1f", int(player->GetHealth()), at[0],
                      at[1]);
        DebugChannel_Note(line);
    }
    if (game->m_camera != nullptr) game->m_camera->SetMode(0);
    for (UIWidget* slot : m_slots) SetWidgetShown(slot, false);
    // The cursor and the items were created by MakeItem and are removed here; the slot and
    // presentation widgets were only looked up on the page, so they are just hidden.
    if (m_cursor != nullptr) m_cursor->Remove();
    m_cursor = nullptr;
    StopVoice();
    for (int i = 0; i < kSlots; ++i) RemoveItem(i);
    for (int i = 0; i < 2; ++i) {
        SetWidgetShown(m_presentIcon[i], false);
        SetWidgetShown(m_presentText[i], false);
    }
    m_pub = nullptr;
    m_open = false;
    m_carried = -1;
    game->ClearShopRequest();
    game->SetPubScreenOpen(false);
}
