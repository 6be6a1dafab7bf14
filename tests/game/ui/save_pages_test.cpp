// The save and load screens: which save belongs to which slot, what a slot
// widget shows, which slot the pages focus, what selecting a slot does to
// the files, and the saving page's answer to a failed save.
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "game/player/control_system.h"
#include "game/save/progress.h"
#include "game/save/save_archive.h"
#include "game/save/save_fs.h"
#include "game/save/save_game.h"
#include "game/ui/menu_system.h"
#include "game/ui/save_pages.h"
#include "tests/game/player/fake_input.h"
#include "tests/game/save/save_test_env.h"
#include "tests/game/ui/ui_fixture.h"
#include "tests/support/savefile_writer.h"

namespace {

// Drives the save and load pages through the game's menu system against a save folder of the
// tests' own, and checks what the slots show and what happens to the files. A test writes saves
// with PutSave where it needs them, builds the page data, opens a page and reads the slot widgets
// back through Slot and FocusedSlot. Saves are put in place before the page opens, so that the
// slots can take their state from them. Page changes are queued, and Settle runs frames until none
// is pending.
constexpr float kStep = 0.01f;
// 2026-03-04 05:06:07 UTC and an hour later, as FILETIME.
constexpr uint64_t kUnixEpoch = 116444736000000000ull;
// FILETIME counts in units of 100 ns, so seconds are multiplied by ten million before they are
// added to the 1970 offset.
constexpr uint64_t kEarlier = kUnixEpoch + 1772600767ull * 10000000ull;
constexpr uint64_t kLater = kEarlier + 3600ull * 10000000ull;

// A name gives a slot only if it holds exactly one number and that number is 1 to 6; anything
// else, a null name included, gives 0. "Slot 06" reads as 6, "1 of 2" has two numbers, and "Slot
// 12" is read as twelve rather than as a 1 followed by a 2.
TEST(SaveSlotNameTest, ASaveBelongsToTheSlotOfTheOnlyNumberInItsName) {
    const struct {
        const char16_t* name;
        int slot;
    } cases[] = {{u"Slot 1", 1}, {u"1", 1}, {u"Slot 6", 6}, {u"Slot 06", 6}, {u"Slot 12", 0}, {u"Slot 7", 0},
                 {u"Slot 0", 0}, {u"1 of 2", 0},  {u"SCRATCH", 0},  {u"", 0},        {u"Game3", 3}};
    // The failure message shows just the first character of the name; for the empty name that is
    // the terminator, which is still inside the literal.
    for (const auto& c : cases) EXPECT_EQ(SaveSlotOfName(c.name), c.slot) << std::string(c.name, c.name + 1);
    EXPECT_EQ(SaveSlotOfName(nullptr), 0);
}

TEST(SaveFsBusyTest, NestedUsersKeepTheMarkUntilTheLastLetsGo) {
    // The count is compared with its starting value, not with zero, so a mark already held
    // elsewhere does not upset the test.
    const int before = FS_BusyCount();
    FS_MarkBusy(true);
    FS_MarkBusy(true);
    FS_MarkBusy(false);
    EXPECT_TRUE(FS_IsBusy()) << "one user still holds it";
    FS_MarkBusy(false);
    EXPECT_EQ(FS_BusyCount(), before);
}

// Puts a control system fed by fake input in place of the game's own, and fixes the time zone to
// UTC so that the date text of a save is the same on each machine.
class SavePagesTest : public UiTest {
  protected:
    void SetUp() override {
        UiTest::SetUp();
        // The folder is made after the base fixture is up and dropped after the base has been torn
        // down, so it is still there while the game shuts down.
        m_saves = std::make_unique<SaveFolderScope>();
        m_savedControl = m_game->m_control;
        m_game->m_control = &m_control;
        m_menus = m_game->m_menus;
        g_kivClock.dt = kStep;
        const char* tz = std::getenv("TZ");
        m_hadTz = tz != nullptr;
        // The text is copied because setenv may invalidate the pointer getenv returned. The
        // separate flag tells an unset TZ from one set to an empty string.
        if (m_hadTz) m_tz = tz;
        setenv("TZ", "UTC", 1);
        tzset();
    }
    void TearDown() override {
        // The pages are closed while the fake control system is still installed. The game's own
        // pointer goes back before the base teardown, because m_control dies with the fixture.
        m_menus->Reset();
        m_game->m_control = m_savedControl;
        while (m_game->IsPaused()) m_game->Pause(false, false);
        UiTest::TearDown();
        m_saves.reset();
        if (m_hadTz)
            setenv("TZ", m_tz.c_str(), 1);
        else
            unsetenv("TZ");
        tzset();
    }
    // The slot page "pui_savegame": six slots around one point, and the
    // line that goes on without saving.
    void BuildSlotPage() {
        UiLevel level;
        level.tables.push_back({"slot_props", {PropValue::String("behavior", "ui_saveslot")}});
        level.templates.push_back({"ui_saveslot", {}, {}, "slot_props"});
        level.templates.push_back({"pui_savegame", {"pui_savegame", "pui_savegame_ref"}, {"pui_savegame_lod0"},
                                   "page_props"});
        SknMaterial plain;
        plain.colours[0] = 0xFFFFFFFFu;
        level.skins.push_back(
            SknNamed("models\\pui_savegame_lod0.skn", {{"lod0", {SknHWSquareMesh("page", plain, 1.0f)}}}));
        const AnmTreeSpec tree = UiPageTree("pui_savegame", {{"ref_slots", 320, 240}, {"ref_skip", 320, 24}});
        level.anims.push_back(AnmNamed("anims\\pui_savegame.anm", 0, 30, 30, 1, {tree}));
        level.anims.push_back(AnmNamed("anims\\pui_savegame_ref.anm", 0, 30, 30, 1, {tree}));
        UiChunkSpec spec;
        SpecPageObject(spec, "pui_savegame");
        for (int32_t line = 0; line < 6; ++line) {
            UiWidgetRecord slot = SpecWidget(spec, "ui_saveslot", "pui_savegame", "ref_slots", 7200 + line);
            // The six slots form two rows of three: 7200 to 7202 and 7203 to 7205. A neighbour of
            // -1 ends the row, so 7202 has 7201 on its left and nothing on its right.
            slot.right = line % 3 < 2 ? slot.id + 1 : -1;
            slot.left = line % 3 > 0 ? slot.id - 1 : -1;
            spec.widgets.push_back(slot);
        }
        spec.texts.push_back(SpecText(spec, "ui_tcrc42_nosave", "pui_savegame", "ref_skip", 1.0f, 0xFFFFFFFFu, 7300));
        ASSERT_TRUE(LoadAssets(level));
        ASSERT_TRUE(LoadUi(spec));
        ASSERT_TRUE(LoadTexts({{"ui_savegame_slot", u"Slot %d"},
                               {"ui_savegame_tokens", u"Tokens %d/%d"},
                               {"ui_diff_3", u"Hard"},
                               {"lev_1_m1", u"The Creek"},
                               {"ui_tcrc42_nosave", u"Play without saving"}}));
        m_ui->SetupLevel();
    }
    // A save of the level in the slot: header, thumbnail and an empty body;
    // with progress, also the slot's progress file with that many tokens.
    void PutSave(const std::string& slot, uint64_t fileTime, bool progress, uint32_t tokens = 0) {
        SaveHeader header;
        std::snprintf(header.levelName, sizeof(header.levelName), "lev_1_m1");
        header.difficulty = 2;
        // Taking the signature from the running archive keeps the file readable when the save
        // format changes; a fixed number here would go stale.
        header.formatSignature = m_game->m_saveArchive->GetFormatSignature();
        header.fileTime = fileTime;
        // Encode writes into raw memory, so the string needs its full header size beforehand. The
        // thumbnail follows directly, with four bytes to a pixel.
        std::string content(SAVE_HEADER_SIZE, '\0');
        header.Encode(reinterpret_cast<uint8_t*>(content.data()));
        content += std::string(size_t(SAVE_THUMB_WIDTH) * SAVE_THUMB_HEIGHT * 4, '\x40');
        m_saves->Put(slot + "__savegame.dat", SaveFileWriter::Build(content));
        // Stopping here leaves a save without its progress file, which the pages treat as damaged;
        // tests pass false to get such a slot.
        if (!progress) return;
        ProgressData data;
        data.tokenCount = tokens;
        std::string bytes(PROGRESS_SIZE, '\0');
        EncodeProgress(data, reinterpret_cast<uint8_t*>(bytes.data()));
        m_saves->Put(slot + "__progress.dat", SaveFileWriter::Build(bytes));
    }
    bool SlotFileExists(const std::string& name) {
        return std::filesystem::exists(m_saves->Dir().Path() + "/SavedGames/" + name);
    }
    // The order matters: the input moves to the new frame, the control system reads it, and only
    // then do the menus act on the result.
    void Frame() {
        m_input.NextFrame();
        m_control.Update(kStep);
        m_menus->Update();
    }
    // The limit of 500 frames, 5 seconds of menu time, keeps a page change that never finishes
    // from hanging the test.
    void Settle() {
        for (int i = 0; i < 500 && m_menus->GetPendingCount() > 0; ++i) Frame();
    }
    UISaveSlot* Slot(int number) {
        for (UIWidget* w : Widgets())
            if (auto* slot = dynamic_cast<UISaveSlot*>(w); slot != nullptr && slot->GetSlotNumber() == number)
                return slot;
        return nullptr;
    }
    // Gives 0 when no page is open or the focus is on something other than a slot, such as the
    // line that skips saving.
    int FocusedSlot() {
        MenuPage* top = m_menus->GetTop();
        auto* slot = top != nullptr ? dynamic_cast<UISaveSlot*>(top->GetCurrentWidget()) : nullptr;
        return slot != nullptr ? slot->GetSlotNumber() : 0;
    }
    void OpenPage(const char* page, const char* next) {
        m_menus->OpenMenu(page, next);
        Settle();
        ASSERT_STREQ(m_menus->GetTopPage(), page);
    }

    std::unique_ptr<SaveFolderScope> m_saves;
    // Declared before m_control, which is constructed with its address and must be destroyed
    // first.
    FakeInput m_input{1};
    ControlSystem m_control{&m_input};
    ControlSystem* m_savedControl = nullptr;
    MenuSystem* m_menus = nullptr;
    bool m_hadTz = false;
    std::string m_tz;
};

TEST_F(SavePagesTest, TheLoadPageShowsEachSlotAndFocusesTheNewestSave) {
    PutSave("Slot 2", kEarlier, true, 7);
    PutSave("Slot 5", kLater, true, 3);
    // One tick, 100 ns, newer than slot 5, so the focus would land here if damaged saves were
    // counted.
    PutSave("Slot 3", kLater + 1, false);  // its progress file is missing
    BuildSlotPage();
    OpenPage("LoadGame", "Loading");
    EXPECT_EQ(FocusedSlot(), 5) << "the newest readable save";

    UISaveSlot* two = Slot(2);
    ASSERT_NE(two, nullptr);
    EXPECT_FALSE(two->IsEmpty());
    EXPECT_FALSE(two->IsDamaged());
    EXPECT_EQ(Wide(two->GetSlotName()), u"Slot 2");
    EXPECT_EQ(Wide(two->GetLevelText()), u"The Creek");
    EXPECT_EQ(Wide(two->GetDifficultyText()), u"Hard");
    // The month and the hour lose their leading zero, while the day, minutes and seconds keep
    // theirs.
    EXPECT_EQ(Wide(two->GetDateText()), u"3/04/26 5:06:07");
    EXPECT_EQ(Wide(two->GetTokenText()), u"Tokens 7/21");
    EXPECT_NE(two->GetThumbnail(), nullptr);
    EXPECT_STREQ(two->GetStatusKey(), "ui_savegame_load");

    UISaveSlot* three = Slot(3);
    ASSERT_NE(three, nullptr);
    EXPECT_TRUE(three->IsDamaged());
    EXPECT_EQ(three->GetThumbnail(), nullptr);
    EXPECT_STREQ(three->GetStatusKey(), "ui_savegame_delete");

    UISaveSlot* one = Slot(1);
    ASSERT_NE(one, nullptr);
    EXPECT_TRUE(one->IsEmpty());
    EXPECT_EQ(Wide(one->GetSlotName()), u"Slot 1") << "the default name";
    EXPECT_EQ(one->GetStatusKey(), nullptr);
}

TEST_F(SavePagesTest, WithNoSaveTheSavePageFocusesTheFirstEmptySlot) {
    BuildSlotPage();
    OpenPage("SaveGame", "Difficulty");
    EXPECT_EQ(FocusedSlot(), 1);
    EXPECT_STREQ(Slot(1)->GetStatusKey(), "ui_savegame_create");
    // Closing the pages and opening the page again makes the slots look at the folder anew. With
    // slot 1 now used, the first empty one is slot 2.
    m_menus->Reset();
    PutSave("Slot 1", kEarlier, true);
    OpenPage("SaveGame", "Difficulty");
    EXPECT_EQ(FocusedSlot(), 2);
    EXPECT_STREQ(Slot(1)->GetStatusKey(), "ui_savegame_overwrite");
}

TEST_F(SavePagesTest, ChoosingAnEmptySlotMakesItTheQuickSaveSlotAndMovesOn) {
    BuildSlotPage();
    OpenPage("SaveGame", "Difficulty");
    // The cast is sound because OpenPage has just asserted that the save page is on top. An empty
    // slot asks no question, so the choice takes effect without a dialog to answer.
    Slot(4)->Select(m_menus, static_cast<SaveSlotPage*>(m_menus->GetTop()));
    SaveArchive* archive = m_game->m_saveArchive;
    EXPECT_EQ(archive->GetChosenSlot(), 4);
    EXPECT_EQ(archive->GetQuickSlotName(), u"Slot 4");
    EXPECT_NE(m_game->m_gameFlags & GAME_FLAG_QUICK_SAVE, 0) << "quick saves go to the chosen slot";
    EXPECT_TRUE(m_menus->HasMenu("Difficulty"));
}

// Saying yes to saving over a used slot deletes nothing: the old save stays
// until the new one has been written over it.
TEST_F(SavePagesTest, OverwritingAUsedSlotKeepsItsFilesUntilTheNewSave) {
    PutSave("Slot 1", kEarlier, true, 5);
    BuildSlotPage();
    OpenPage("SaveGame", "Difficulty");
    Slot(1)->Select(m_menus, static_cast<SaveSlotPage*>(m_menus->GetTop()));
    // The question is itself a queued page, so it has to come up before it can be answered; the
    // second Settle then brings up the next page.
    Settle();
    ASSERT_STREQ(m_menus->GetTopPage(), "YesNo");
    m_menus->AnswerDialog(true);
    Settle();
    EXPECT_TRUE(SlotFileExists("Slot 1__savegame.dat"));
    EXPECT_TRUE(SlotFileExists("Slot 1__progress.dat"));
    EXPECT_EQ(m_game->m_saveArchive->GetChosenSlot(), 1);
    EXPECT_EQ(m_game->m_options.m_numUnlocked[UNLOCK_TOKENS], 0u) << "the new game starts without the old tokens";
    EXPECT_STREQ(m_menus->GetTopPage(), "Difficulty");
}

// Deleting a damaged slot on the load page takes that slot's files only,
// not those of a slot whose name merely contains its digit.
TEST_F(SavePagesTest, DeletingADamagedSlotLeavesOtherSlotsAlone) {
    PutSave("Slot 1", kEarlier, false);
    // Twelve is outside 1 to 6, so this save belongs to no slot, yet its name contains both a 1
    // and a 2. A match on the digit alone would delete it along with slot 1.
    PutSave("Slot 12", kEarlier, true);
    BuildSlotPage();
    OpenPage("LoadGame", "Loading");
    ASSERT_TRUE(Slot(1)->IsDamaged());
    EXPECT_TRUE(Slot(2)->IsEmpty()) << "\"Slot 12\" is no save of slot 2";
    Slot(1)->Select(m_menus, static_cast<SaveSlotPage*>(m_menus->GetTop()));
    Settle();
    m_menus->AnswerDialog(true);
    Settle();
    EXPECT_FALSE(SlotFileExists("Slot 1__savegame.dat"));
    EXPECT_TRUE(SlotFileExists("Slot 12__savegame.dat"));
    EXPECT_TRUE(SlotFileExists("Slot 12__progress.dat"));
    EXPECT_TRUE(Slot(1)->IsEmpty());
}

TEST_F(SavePagesTest, ASlotPageHoldsTheBusyMarkWhileOpen) {
    BuildSlotPage();
    const int before = FS_BusyCount();
    OpenPage("LoadGame", "Loading");
    EXPECT_EQ(FS_BusyCount(), before + 1);
    m_menus->Reset();
    EXPECT_EQ(FS_BusyCount(), before);
}

// Without a level to save, the save fails: the player is told, the slot's
// progress is not written and nothing is counted.
TEST_F(SavePagesTest, AFailedSaveIsToldAndNotCounted) {
    BuildSlotPage();
    SaveArchive* archive = m_game->m_saveArchive;
    archive->ChooseSlot(1, u"Slot 1");
    m_menus->OpenMenu("QuickSave", nullptr);
    // Settle would stop as soon as no page change is pending, so a fixed 200 frames, 2 seconds of
    // menu time, are run to let the save be tried and its failure reported.
    for (int i = 0; i < 200; ++i) Frame();
    EXPECT_TRUE(m_menus->HasMenu("Notify"));
    EXPECT_STREQ(m_menus->GetDialogMessage(), "ui_notify_savefailed");
    EXPECT_EQ(archive->GetSaveLoadCount(), 0u);
    EXPECT_FALSE(SlotFileExists("Slot 1__progress.dat"));
    EXPECT_FALSE(SlotFileExists("Slot 1__savegame.dat"));
}

}  // namespace
