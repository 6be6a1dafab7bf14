/*
 * Plays the mission's results as a sequence of steps: the rows count up, the wanted poster fills,
 * and the player's money runs to its new total, with waits for select where a step has no case of
 * its own. Open fixes the start and end amounts and resets the sequence. Update then drives
 * m_progress from 0 to 1 within a step and moves to the next one when it is full. m_counted
 * carries the number now running, so that Update can tick when it changes, and m_waiting tells
 * Render to blink the prompt.
 */
#include "game/ui/stats_page.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "engine/containers/kiv_text.h"
#include "engine/core/kiv_clock.h"
#include "engine/gfx/d3d/gfx_device.h"
#include "game/player/control_system.h"
#include "game/render/screen_pass.h"
#include "game/ui/menu_system.h"
#include "game/ui/menu_widgets.h"
#include "game/ui/text_database.h"
#include "game/ui/ui_manager.h"
#include "game/ui/wanted_poster.h"
#include "game/world/debug_channel.h"
#include "game/world/game.h"

namespace {

// Time for the rows, and later the money, to run from 0 to 1; the poster's rate of 2 per second
// fills it in half a second.
constexpr float kCountSeconds = 3.0f;
constexpr float kPosterRate = 2.0f;
constexpr float kTickSeconds = 0.1f;
constexpr float kSelectThreshold = 0.5f;
constexpr uint32_t kPromptColour = 0xffc0c0c0u;
constexpr int kLabelChars = 64;
constexpr int kBarPositions = 101;  // a bar fills in hundredths

struct CountedRow {
    int32_t id;
    const char* key;
    const char16_t* format;
};
// The order matters: FillRows pairs entry i with row i of its values table.
constexpr CountedRow kCountedRows[4] = {{9904, "ui_stats_shotsfired", u"%d"},
                                        {9905, "ui_stats_shotshit", u"%d (%d%%)"},
                                        {9906, "ui_stats_enemieskilled", u"%d"},
                                        {9907, "ui_stats_headshots", u"%d"}};
struct MoneyRow {
    int32_t id;
    const char* key;
};
// Entry i shows score[i] of the mission info, so the order must match that array.
constexpr MoneyRow kMoneyRows[4] = {
    {9911, "ui_stats_kills"}, {9912, "ui_stats_accidents"}, {9913, "ui_stats_saved"}, {9914, "ui_stats_loot"}};

// Answers null without a game, a UI manager or the widget. Callers pass the result straight to
// dynamic_cast, which keeps null as null.
UIWidget* FindRow(int32_t id) {
    UIManager* ui = g_game != nullptr ? g_game->m_ui : nullptr;
    return ui != nullptr ? ui->FindWidgetById(-1, id) : nullptr;
}

}  // namespace

StatsPage::StatsPage() : MenuPage("Stats", "pui_stats", kPageFlags) {}

void StatsPage::FormatCountedRow(char16_t* out, size_t capacity, const char16_t* format, uint32_t value,
                                 uint32_t total, float progress, float* fraction) {
    // The count climbs at the pace of the total and stops at the value. With 10 hits of 40 shots,
    // progress 0.1 shows 4 (10 %), and from 0.25 on it stays at 10 (25 %).
    const float shown = std::min(float(total) * progress, float(value));
    const uint32_t count = shown > 0.0f ? uint32_t(shown) : 0u;
    // A total of 0 shows 0 %, whatever the value.
    const int64_t percent = total != 0 ? int64_t(100) * count / total : 0;
    const KIV_FormatArg args[2] = {KIV_FormatArg::Int(count), KIV_FormatArg::Int(percent)};
    if (!KIV_FormatChecked(out, capacity, format, args, 2) && capacity > 0) out[0] = 0;
    if (fraction != nullptr) *fraction = total != 0 ? std::min(1.0f, float(count) / float(total)) : 0.0f;
}

void StatsPage::FormatMoney(char16_t* out, size_t capacity, int32_t amount) {
    // Widened before the sign is turned, because the lowest 32-bit amount has no positive 32-bit
    // counterpart. The sign goes in front of the dollar: -250 gives "-$250".
    const int64_t magnitude = amount < 0 ? -int64_t(amount) : int64_t(amount);
    const KIV_FormatArg arg = KIV_FormatArg::Int(magnitude);
    if (!KIV_FormatChecked(out, capacity, amount < 0 ? u"-$%d" : u"$%d", &arg, 1) && capacity > 0) out[0] = 0;
}

void StatsPage::FillRows() {
    const Game* game = g_game;
    if (game == nullptr) return;
    const MissionInfo& mi = game->m_missionInfo;
    // Once the counting step is over, the rows show their final values.
    const float p = m_step == kCounting ? m_progress : 1.0f;
    // Each pair is a value and the total it is measured against: hits against shots fired,
    // headshots against stats[0]. Shots fired are their own total, so that bar ends full unless
    // there were none.
    const uint32_t values[4][2] = {{game->m_statShotsFired, game->m_statShotsFired},
                                   {game->m_statShotsHit, game->m_statShotsFired},
                                   {mi.stats[0], mi.stats[1]},
                                   {game->m_statHeadShots, mi.stats[0]}};
    int64_t counted = 0;
    for (int i = 0; i < 4; ++i) {
        char16_t label[kLabelChars];
        float fraction = 0.0f;
        FormatCountedRow(label, kLabelChars, kCountedRows[i].format, values[i][0], values[i][1], p, &fraction);
        counted += int64_t(std::min(float(values[i][1]) * p, float(values[i][0])));
        // A row of another kind is left alone.
        if (auto* bar = dynamic_cast<UIValueBar*>(FindRow(kCountedRows[i].id))) {
            bar->SetPositions(kBarPositions);
            bar->SetFraction(fraction, false);
            bar->SetLabel(label);
        }
    }
    for (int i = 0; i < 4; ++i) {
        if (auto* option = dynamic_cast<UITextOption*>(FindRow(kMoneyRows[i].id))) {
            char16_t text[kLabelChars];
            FormatMoney(text, kLabelChars, int32_t(mi.score[i] * p));
            option->SetValueTextWide(text);
        }
    }
    // Later steps must not touch this, because the money step keeps the running money in it.
    if (m_step == kCounting) m_counted = counted;
}

void StatsPage::Open(const void* argument, bool open) {
    MenuPage::Open(argument, open);
    Game* game = g_game;
    if (!open || game == nullptr) return;
    m_step = kCounting;
    m_progress = 0.0f;
    m_waiting = false;
    // Starts above kTickSeconds, so the first change of the count ticks without delay.
    m_tickTimer = 1.0f;
    m_counted = 0;
    MissionInfo& mi = game->m_missionInfo;
    int64_t earned = 0;
    for (float& amount : mi.score) {
        // Written back to the mission info, because FillRows reads the amounts from there.
        amount *= game->m_difficultyRow[4];
        // Each amount is cut to whole dollars before it is added, as its row shows it: 10.7 and
        // 10.7 earn 20, not 21.
        earned += int64_t(amount);
    }
    m_startMoney = game->m_persist.game[0];
    const int64_t end = int64_t(m_startMoney) + earned;
    // Losses can exceed what the player has: 100 with -250 earned ends at 0, not at a wrapped huge
    // number.
    m_endMoney = uint32_t(std::clamp<int64_t>(end, 0, int64_t(UINT32_MAX)));
    if (UIWantedPoster* poster = UIWantedPoster::GetActive()) poster->SetAmount(0.0f);
    NameRows();
    FillRows();
    ReportStep();
}

// Each row shows the name of what it counts; rows of another kind are left alone.
void StatsPage::NameRows() {
    for (const CountedRow& row : kCountedRows)
        if (auto* bar = dynamic_cast<UIValueBar*>(FindRow(row.id))) bar->SetTextKey(row.key, true);
    for (const MoneyRow& row : kMoneyRows)
        if (auto* option = dynamic_cast<UITextOption*>(FindRow(row.id))) option->SetTextKey(row.key, true);
}

void StatsPage::ReportStep() const {
    if (!DebugChannel_IsActive() || g_game == nullptr) return;
    const UIWantedPoster* poster = UIWantedPoster::GetActive();
    char line[96];
    std::snprintf(line, sizeof(line), "stats step %d poster %s %.2f money %u end %u", int(m_step),
                  poster != nullptr ? "yes" : "no", poster != nullptr ? double(poster->GetAmount()) : 0.0,
                  g_game->m_persist.game[0], m_endMoney);
    DebugChannel_Note(line);
}

void StatsPage::Update(MenuSystem* menus, uint32_t input) {
    Game* game = g_game;
    const float dt = g_kivClock.dt;
    ControlSystem* control = game != nullptr ? game->m_control : nullptr;
    m_tickTimer += dt;
    const bool wasWaiting = m_waiting;
    // Set again below only by a waiting step, so the prompt goes away once the sequence moves on.
    m_waiting = false;
    // 2: select completes the stage (or ends the wait).
    const bool select = (control != nullptr && control->WasActionPressed(true, CONTROL_MENU_SELECT, kSelectThreshold)) ||
                        (input & UI_INPUT_SELECT) != 0;
    if (select) {
        if (wasWaiting && menus != nullptr) menus->PlayMenuSound(MENU_SOUND_SELECT);
        // Set before the switch, so the current step still runs once with its final value: full
        // rows, a full poster or the whole end amount. In a waiting step this is the one way
        // forward.
        m_progress = 1.0f;
        if (control != nullptr) control->SuppressAction(CONTROL_ACTION_ALL);
        if (menus != nullptr) menus->RemoveInput(UI_INPUT_SELECT);
        // The local copy is cleared too, because it is what the base class gets at the end.
        input &= ~UI_INPUT_SELECT;
    }
    const int64_t countedBefore = m_counted;
    switch (m_step) {
        case kCounting:
            m_progress = std::min(1.0f, m_progress + dt / kCountSeconds);
            FillRows();
            break;
        case kPoster: {
            // Already full here means select skipped the filling, and the sound for reaching the
            // end is left out.
            const bool before = m_progress >= 1.0f;
            m_progress = std::min(1.0f, m_progress + kPosterRate * dt);
            if (m_progress >= 1.0f && !before && menus != nullptr) menus->PlayMenuSound(MENU_SOUND_SELECT);
            if (UIWantedPoster* poster = UIWantedPoster::GetActive()) poster->SetAmount(m_progress);
            break;
        }
        case kMoney:
            if (game != nullptr) {
                m_progress = std::min(1.0f, m_progress + dt / kCountSeconds);
                // Doubles hold 32-bit amounts exactly and let the difference be negative: from
                // 1000 to 400, half way gives 700.
                const double money = double(m_startMoney) + (double(m_endMoney) - double(m_startMoney)) * m_progress;
                game->m_persist.game[0] = uint32_t(std::max(0.0, money));
                game->RefreshPersist(false);
                m_counted = game->m_persist.game[0];
            }
            break;
        case kDone:
            if (menus != nullptr) menus->Back();
            break;
        default:
            m_waiting = true;
            break;
    }
    if (m_progress >= 1.0f && m_step < kDone) {
        ++m_step;
        m_progress = 0.0f;
        ReportStep();
    }
    // Ticks are at least a tenth of a second apart, however fast the number runs.
    if (m_counted != countedBefore && m_tickTimer >= kTickSeconds) {
        if (menus != nullptr) menus->PlayMenuSound(MENU_SOUND_MOVE);
        m_tickTimer = 0.0f;
    }
    MenuPage::Update(menus, input);
}

void StatsPage::Render() {
    MenuPage::Render();
    ++m_frame;
    Game* game = g_game;
    GFX_Device* device = game != nullptr ? game->GetDevice() : nullptr;
    // In each 32 frames the prompt shows for 24 and is gone for 8. The device test also covers a
    // missing game, so it must stand before the text database is read.
    if (!m_waiting || (m_frame & 31u) >= 24u || device == nullptr || game->m_textDatabase == nullptr) return;
    const char16_t* format = game->m_textDatabase->Lookup("ui_stats_ok", false);
    const char16_t* key = game->m_control != nullptr ? game->m_control->GetBoundKeyText(CONTROL_MENU_SELECT) : nullptr;
    const KIV_FormatArg arg = KIV_FormatArg::Wide(key != nullptr ? key : u"");
    char16_t prompt[256];
    // Leaves before the screen pass begins, so that each begin below meets its end.
    if (format == nullptr || !KIV_FormatChecked(prompt, 256, format, &arg, 1)) return;
    BeginScreenPass(device, game->m_postFxBuffers, 0, 0);
    device->BeginText(0);
    DrawScreenText(prompt, 1.2f, 0.5f, 0.15f, 0.5f, 0.5f, 0, kPromptColour);
    device->EndText();
    EndScreenPass(device, game->m_postFxBuffers);
}
