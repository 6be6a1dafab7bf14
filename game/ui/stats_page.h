// "Stats": the page the level manager opens at the end of a mission. It
// counts the mission's statistics up on value bars, reveals the wanted
// poster, then counts the mission's earnings into the player's money; each
// stage waits for MenuSelect, and MenuSelect during a count completes it.
//
// Rows are found by id on any page: 9904 shots fired, 9905 shots that hit
// (with the percentage), 9906 enemies killed (of those in the mission), 9907
// head shots (of the kills), all value bars; 9911-9914 the kills, accidents,
// people saved and loot money, text options.
#pragma once
#include <cstdint>

#include "game/ui/menu_page.h"

class StatsPage : public MenuPage {
  public:
    static constexpr uint32_t kPageFlags = 0x220;
    enum Step : int32_t { kCounting = 0, kWaitCounted = 1, kPoster = 2, kMoney = 3, kWaitMoney = 4, kDone = 5 };

    StatsPage();
    void Open(const void* argument, bool open) override;
    void Update(MenuSystem* menus, uint32_t input) override;
    // While waiting, the prompt naming the MenuSelect key blinks.
    void Render() override;

    // The label of a counted row: the format with the shown value and its
    // percentage of the total (0 % for a total of 0); the bar's fraction.
    static void FormatCountedRow(char16_t* out, size_t capacity, const char16_t* format, uint32_t value,
                                 uint32_t total, float progress, float* fraction);
    // A money row: "$n", or "-$n" for a negative amount.
    static void FormatMoney(char16_t* out, size_t capacity, int32_t amount);

    int32_t GetStep() const { return m_step; }
    float GetProgress() const { return m_progress; }
    uint32_t GetStartMoney() const { return m_startMoney; }
    uint32_t GetEndMoney() const { return m_endMoney; }
    bool IsWaiting() const { return m_waiting; }

  private:
    void NameRows();
    void FillRows();
    // "stats step <n> poster <yes|no> <amount> money <m> end <m>" on the debug channel.
    void ReportStep() const;

    int32_t m_step = kCounting;
    float m_progress = 0.0f;
    uint32_t m_startMoney = 0;
    uint32_t m_endMoney = 0;
    int64_t m_counted = 0;
    float m_tickTimer = 0.0f;
    bool m_waiting = false;
    uint32_t m_frame = 0;
};
