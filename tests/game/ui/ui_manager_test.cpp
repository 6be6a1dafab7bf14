// The UI manager: the level's UI chunk, the widgets, page objects and texts
// it builds at the mission's start, its look-ups and page operations, the
// lock markers, the pulse and the HUD pass.
#include <cmath>
#include <cstring>

#include "engine/core/kiv_clock.h"
#include "game/objects/object_factory.h"
#include "game/ui/pub_screen.h"
#include "tests/game/ui/ui_fixture.h"
#include "tests/support/hash_table_writer.h"

namespace {

float X(Object* object) {
    return object->GetTransformRef()->m[3];
}
float Y(Object* object) {
    return object->GetTransformRef()->m[7];
}

// The interface most tests build: the HUD page with a logo, a title and a
// widget on every page; the pause page with two menu entries and their text.
UiChunkSpec MainAndPause() {
    UiChunkSpec spec;
    SpecPageObject(spec, "pui_main");
    SpecPageObject(spec, "pui_pause");
    spec.widgets.push_back(SpecWidget(spec, "ui_logo", "pui_main", "ref_logo", 100));
    UiWidgetRecord first = SpecWidget(spec, "ui_button", "pui_pause", "ref_item_1", 201);
    first.down = 202;
    UiWidgetRecord second = SpecWidget(spec, "ui_button", "pui_pause", "ref_item_2", 202);
    second.up = 201;
    spec.widgets.push_back(first);
    spec.widgets.push_back(second);
    spec.widgets.push_back(SpecWidget(spec, "ui_plain", "", ""));
    spec.widgets.push_back(SpecWidget(spec, "ui_crosshair", "pui_main", ""));
    spec.texts.push_back(SpecText(spec, "ui_title", "pui_main", "ref_title", 2.0f, 0xFF80C0FFu));
    spec.texts.push_back(SpecText(spec, "ui_resume", "pui_pause", "ref_item_2", 1.0f, 0xFFFFFFFFu, 202));
    return spec;
}

class UiManagerTest : public UiTest {
  protected:
    void Build(const UiChunkSpec& spec = MainAndPause()) {
        ASSERT_TRUE(LoadAssets());
        ASSERT_TRUE(LoadTexts({{"ui_title", u"Halden"}, {"ui_resume", u"Resume"}}));
        ASSERT_TRUE(LoadUi(spec));
        m_ui->SetupLevel();
    }
};

TEST_F(UiManagerTest, SetupBuildsThePagesWidgetsAndTextsOfTheChunk) {
    Build();
    EXPECT_EQ(m_ui->GetPageCount(), 2);
    EXPECT_EQ(m_ui->GetWidgetCount(), 7u);
    Object* main = m_ui->FindPageObject("PUI_MAIN");
    ASSERT_NE(main, nullptr);
    EXPECT_TRUE(main->IsInList(m_system->GetList(OBJLIST_PAGE_OBJECTS)));
    EXPECT_NE(m_ui->FindPageObject("pui_pause"), nullptr);

    // The logo: a plain model widget at its reference point, on the visible HUD page.
    UIWidget* logo = m_ui->FindWidget(nullptr, "ui_logo");
    ASSERT_NE(logo, nullptr);
    EXPECT_EQ(logo->GetTypeId(), UI_TYPE_ID_WIDGET);
    EXPECT_EQ(logo->GetId(), 100);
    EXPECT_EQ(logo->GetPageObject(), main);
    EXPECT_NEAR(X(logo), 160.0f, 1e-3f);
    EXPECT_NEAR(Y(logo), 240.0f, 1e-3f);
    EXPECT_EQ(logo->m_visibility & 1u, 1u);
    EXPECT_TRUE(logo->HasFadeFlag());
    EXPECT_FALSE(logo->IsVisible()) << "the 3-D scene never draws a widget";
    EXPECT_EQ(logo->GetBody(), nullptr);
    EXPECT_TRUE(logo->IsInList(m_system->GetList(OBJLIST_PAUSED)));
    EXPECT_EQ(logo->GetSaveId(), 0u);

    // A template that names its behaviour, one of the 32 HUD names, and one with neither.
    UIWidget* entry = m_ui->FindWidgetById("pui_pause", 201);
    ASSERT_NE(entry, nullptr);
    EXPECT_STREQ(entry->GetTemplateName(), "ui_button");
    EXPECT_EQ(entry->GetNeighbour(UI_DOWN), 202);
    EXPECT_EQ(entry->m_visibility & 1u, 0u) << "the pause page is hidden";
    UIWidget* crosshair = m_ui->FindWidget(nullptr, "ui_crosshair");
    ASSERT_NE(crosshair, nullptr);
    EXPECT_EQ(crosshair->GetTypeId(), 126);
    UIWidget* plain = m_ui->FindWidget(nullptr, "ui_plain");
    ASSERT_NE(plain, nullptr);
    EXPECT_EQ(plain->GetTypeId(), UI_TYPE_ID_WIDGET);
    EXPECT_EQ(plain->GetPageIndex(), -1);
    EXPECT_EQ(plain->m_visibility & 1u, 1u) << "a widget on every page keeps its visibility";
    EXPECT_EQ(X(plain), 0.0f) << "and the transform it was made with";

    // The title: a text widget anchored at its point's place on the virtual screen.
    UITextWidget* title = m_ui->FindTextWidget("UI_TITLE");
    ASSERT_NE(title, nullptr);
    EXPECT_EQ(title->GetTypeId(), UI_TYPE_ID_TEXT);
    EXPECT_EQ(Wide(title->GetText()), u"Halden");
    EXPECT_NEAR(title->GetAnchor()[0], 0.5f, 1e-6f);
    EXPECT_NEAR(title->GetAnchor()[1], 400.0f / 480.0f, 1e-6f);
    EXPECT_EQ(title->GetAlignment()[0], 0.5f);
    EXPECT_EQ(title->GetScale(), 2.0f);
    EXPECT_EQ(title->GetColour(), 0xFF80C0FFu);
    EXPECT_NE(title->m_widgetFlags & UI_WIDGET_TEXT_SHADOW, 0u);

    // Look-ups by id: on the page, or on any page for an index that is no page.
    UIWidget* second = m_ui->FindWidgetById("pui_pause", 202);  // the button before the text of that id
    ASSERT_NE(second, nullptr);
    EXPECT_STREQ(second->GetTemplateName(), "ui_button");
    EXPECT_EQ(second->GetNeighbour(UI_UP), 201);
    EXPECT_EQ(m_ui->FindWidgetById("pui_main", 201), nullptr);
    EXPECT_EQ(m_ui->FindWidgetById(-5, 201), entry);
    EXPECT_EQ(m_ui->FindWidgetById("pui_pause", -1), nullptr);
    EXPECT_EQ(m_ui->FindWidget("ref_logo", "ui_logo"), logo);
    EXPECT_EQ(m_ui->FindWidget("ref_title", "ui_logo"), nullptr);
    EXPECT_EQ(m_ui->FindWidget(nullptr, "ui_title"), nullptr) << "text widgets are not model widgets";
    EXPECT_EQ(m_ui->GetReferenceIndex("REF_LOGO"), m_ui->GetReferenceIndex("ref_logo"));
    EXPECT_EQ(m_ui->GetPageIndex("pui_nothing"), -1);
}

TEST_F(UiManagerTest, AMissingTemplateSkipsItsRecordAndNoLaterOne) {
    UiChunkSpec spec;
    SpecPageObject(spec, "pui_main");
    spec.widgets.push_back(SpecWidget(spec, "ui_logo", "pui_main", "ref_logo", 1));
    spec.widgets.push_back(SpecWidget(spec, "ui_gone", "pui_main", "ref_title", 2));
    spec.widgets.push_back(SpecWidget(spec, "ui_plain", "pui_main", "ref_left", 3));
    spec.texts.push_back(SpecText(spec, "ui_title", "pui_main", "ref_title", 1.0f, 0xFFFFFFFFu, 4));
    Build(spec);
    EXPECT_NE(m_ui->FindWidgetById("pui_main", 1), nullptr);
    EXPECT_EQ(m_ui->FindWidgetById("pui_main", 2), nullptr);
    UIWidget* after = m_ui->FindWidgetById("pui_main", 3);
    ASSERT_NE(after, nullptr);
    EXPECT_STREQ(after->GetTemplateName(), "ui_plain");
    EXPECT_NEAR(X(after), 100.0f, 1e-3f);
    EXPECT_NE(m_ui->FindWidgetById("pui_main", 4), nullptr);
}

TEST_F(UiManagerTest, WithoutTheTextTemplateEveryTextRecordIsPassedOver) {
    UiLevel level;
    level.templates.erase(level.templates.begin() + 2);  // "ui_text"
    ASSERT_TRUE(LoadAssets(level));
    UiChunkSpec spec = MainAndPause();
    spec.widgets.push_back(SpecWidget(spec, "ui_plain", "pui_main", "ref_left", 77));
    ASSERT_TRUE(LoadUi(spec));
    m_ui->SetupLevel();
    EXPECT_EQ(m_ui->FindTextWidget("ui_title"), nullptr);
    EXPECT_EQ(m_ui->GetWidgetCount(), 6u);
    EXPECT_NE(m_ui->FindWidgetById("pui_main", 77), nullptr);
}

TEST_F(UiManagerTest, ALevelWithoutUiDataBuildsNothing) {
    ASSERT_TRUE(LoadAssets());
    EXPECT_FALSE(m_ui->HasLevelData());
    m_ui->SetupLevel();
    EXPECT_EQ(m_ui->GetPageCount(), 0);
    EXPECT_EQ(m_ui->GetWidgetCount(), 0u);
    EXPECT_EQ(m_ui->FindPageObject("pui_main"), nullptr);
    EXPECT_EQ(m_ui->FindTextWidget("ui_chat_01"), nullptr);
    EXPECT_EQ(m_system->GetList(OBJLIST_PAGE_OBJECTS)->GetCount(), 0u);
    DrawHud();  // nothing to draw, nothing drawn
    EXPECT_EQ(Pixel(0.5f, 0.5f), 0u);
}

// Every damage refuses the whole chunk: no widget is built from it.
TEST_F(UiManagerTest, DamagedChunksAreRefusedWhole) {
    UiChunkSpec spec = MainAndPause();
    spec.textKeys.push_back("Rome");
    spec.tracks = {{"intro", 2, 0}};
    spec.cues = {{0.0f, 1.0f, uint32_t(spec.textKeys.size() - 1), 0}, {1.0f, 2.0f, 0, 1}};
    const std::vector<uint8_t> good = WriteUiChunk(spec);
    const UiChunkLayout at = UiChunkLayoutOf(spec);
    struct Case {
        const char* what;
        uint32_t offset, value;
        size_t size;
    };
    const Case cases[] = {
        {"a payload shorter than the header", 0, 0, 20},
        {"counts past the payload", 20, 0x7FFFFFFFu, 0},
        {"a page object naming no page", at.pageObjects, 2, 0},
        {"a widget naming no template", at.widgets, 99, 0},
        {"a widget naming no page", at.widgets + 4, 7, 0},
        {"a widget's page below -1", at.widgets + 4, uint32_t(-2), 0},
        {"a widget naming no reference point", at.widgets + 8, 40, 0},
        {"a text naming no key", at.texts, 9, 0},
        {"a text's reference below -1", at.texts + 8, uint32_t(-3), 0},
        {"a track past the cues", at.tracks + 32, 3, 0},
        {"a track's first cue past the cues", at.tracks + 36, 1, 0},
        {"a cue naming no speaker", at.cues + 8, 50, 0},
        {"a cue naming no text", at.cues + 12, 50, 0},
        {"the cue array cut short", 0, 0, good.size() - 8},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<uint8_t> bytes = good;
        if (c.size != 0)
            bytes.resize(c.size);
        else
            HashTableWriterPut32(bytes, c.offset, c.value);
        EXPECT_FALSE(m_ui->LoadLevelDataFromMemory(bytes.data(), uint32_t(bytes.size())));
        EXPECT_FALSE(m_ui->HasLevelData());
    }
    EXPECT_TRUE(m_ui->LoadLevelDataFromMemory(good.data(), uint32_t(good.size())));
}

// Names fill their 32 bytes without a terminator and are read whole.
TEST_F(UiManagerTest, NamesOfThirtyTwoCharactersAreReadWithinTheirBytes) {
    UiChunkSpec spec;
    const std::string page = "pui_" + std::string(28, 'p');
    const std::string key = "ui_" + std::string(29, 'k');
    SpecPageObject(spec, page);
    spec.texts.push_back(SpecText(spec, key, page, ""));
    ASSERT_TRUE(LoadAssets());
    ASSERT_TRUE(LoadTexts({{key, u"long key"}}));
    ASSERT_TRUE(LoadUi(spec));
    m_ui->SetupLevel();
    EXPECT_EQ(std::string(m_ui->GetPageName(0)), page);
    EXPECT_EQ(m_ui->GetPageIndex(page.c_str()), 0);
    UITextWidget* text = m_ui->FindTextWidget(key.substr(0, 31).c_str());
    ASSERT_NE(text, nullptr) << "the widget keeps the first 31 characters of its key";
    EXPECT_EQ(Wide(text->GetText()), u"long key");
}

TEST_F(UiManagerTest, PagesShowHideAndStackTheirVisibility) {
    Build();
    UIWidget* logo = m_ui->FindWidget(nullptr, "ui_logo");
    UIWidget* entry = m_ui->FindWidgetById("pui_pause", 201);
    UIWidget* plain = m_ui->FindWidget(nullptr, "ui_plain");
    ASSERT_NE(logo, nullptr);
    ASSERT_NE(entry, nullptr);
    ASSERT_NE(plain, nullptr);
    EXPECT_FALSE(entry->IsDrawn(false));
    // A page opens over the HUD: the HUD's visibility is pushed away, then the page shown.
    m_ui->PushVisibility(false);
    m_ui->ShowPage("pui_pause", true, true);
    EXPECT_EQ(logo->m_visibility, 2u);
    EXPECT_EQ(entry->m_visibility, 1u);
    EXPECT_TRUE(entry->IsDrawn(false));
    EXPECT_FALSE(logo->IsDrawn(false));
    m_ui->PopVisibility();
    EXPECT_EQ(logo->m_visibility, 1u);
    EXPECT_EQ(entry->m_visibility, 0u);
    // Kept visibility stays; every page hidden leaves the widget of every page alone.
    m_ui->PushVisibility(true);
    EXPECT_EQ(logo->m_visibility, 3u);
    m_ui->HideAllPages();
    EXPECT_EQ(logo->m_visibility & 1u, 0u);
    EXPECT_EQ(plain->m_visibility & 1u, 1u);
    // Always drawn, whatever the page; hidden while paused when flagged so.
    logo->m_widgetFlags |= UI_WIDGET_ALWAYS_DRAWN;
    EXPECT_TRUE(logo->IsDrawn(false));
    logo->m_widgetFlags |= UI_WIDGET_HIDE_PAUSED;
    EXPECT_FALSE(logo->IsDrawn(true));
}

// The hint texts are made as texts hidden by the pause: they leave the
// objects that keep running while paused, and the HUD pass passes them over.
TEST_F(UiManagerTest, HintTextsHideAndRestWhileTheGameIsPaused) {
    UiChunkSpec spec = MainAndPause();
    for (const char* key : {"ui_tickerbomb_hint", "ui_vehicle_entry", "ui_vehicle_exit", "ui_pub_entry_hint"})
        spec.texts.push_back(SpecText(spec, key, "pui_main", "ref_title", 1.0f, 0xFFFFFFFFu));
    Build(spec);
    UITextWidget* title = m_ui->FindTextWidget("ui_title");
    ASSERT_NE(title, nullptr);
    EXPECT_EQ(title->m_widgetFlags & UI_WIDGET_HIDE_PAUSED, 0u);
    for (const char* key : {"ui_tickerbomb_hint", "ui_vehicle_entry", "ui_vehicle_exit", "ui_pub_entry_hint"}) {
        SCOPED_TRACE(key);
        UITextWidget* hint = m_ui->FindTextWidget(key);
        ASSERT_NE(hint, nullptr);
        EXPECT_NE(hint->m_widgetFlags & UI_WIDGET_HIDE_PAUSED, 0u);
        EXPECT_NE(hint->m_widgetFlags & UI_WIDGET_TEXT_SHADOW, 0u) << "a text widget's own Init ran";
        EXPECT_TRUE(hint->IsInList(m_system->GetList(OBJLIST_WIDGETS)));
        EXPECT_FALSE(hint->IsInList(m_system->GetList(OBJLIST_PAUSED)));
        hint->m_widgetFlags |= UI_WIDGET_SHOWN;
        EXPECT_TRUE(hint->IsDrawn(false));
        EXPECT_FALSE(hint->IsDrawn(true));
    }
}

TEST_F(UiManagerTest, AFifthLockMarkerIsIgnored) {
    Build();
    std::vector<UIWidget*> widgets = Widgets();
    ASSERT_GE(widgets.size(), 5u);
    for (int i = 0; i < 5; ++i) m_ui->AddLockMarker(widgets[size_t(i)]);
    UIWidget* markers[UIManager::kLockMarkers] = {};
    m_ui->GetLockMarkers(markers);
    for (int i = 0; i < UIManager::kLockMarkers; ++i) EXPECT_EQ(markers[i], widgets[size_t(i)]);
    m_ui->Reset();
    m_ui->GetLockMarkers(markers);
    for (UIWidget* marker : markers) EXPECT_EQ(marker, nullptr);
}

TEST_F(UiManagerTest, ThePulseSwellsByUpToFifteenPercentAndItsAngleStaysWithinPi) {
    g_kivClock.dt = 0.1f;
    float angle = m_ui->GetPulseAngle();
    for (int frame = 0; frame < 100; ++frame) {
        m_ui->UpdateHud();
        EXPECT_NEAR(m_ui->GetPulseScale(), 1.0f + std::fabs(0.15f * std::sin(angle)), 1e-5f);
        angle = m_ui->GetPulseAngle();
        EXPECT_GT(angle, -3.14159265f);
        EXPECT_LE(angle, 3.14159265f);
    }
    g_kivClock.dt = 7.0f;  // several seconds in one frame
    m_ui->UpdateHud();
    EXPECT_GT(m_ui->GetPulseAngle(), -3.14159265f);
    EXPECT_LE(m_ui->GetPulseAngle(), 3.14159265f);
}

// The HUD pass draws the shown widgets of the visible page in screen space;
// a HUD page's widgets wait for their own kinds (or a menu) to show them.
TEST_F(UiManagerTest, TheHudPassDrawsTheVisiblePageInScreenSpace) {
    Build();
    DrawHud();
    EXPECT_EQ(Pixel(160.0f / 640.0f, 0.5f), 0u) << "visible, but not shown yet";
    m_ui->ShowPage("pui_main", true, true);
    DrawHud();
    EXPECT_EQ(Pixel(160.0f / 640.0f, 0.5f), kLogoColour & 0xFFFFFFu) << "the logo at its point";
    EXPECT_EQ(Pixel(200.5f / 640.0f, 0.5f), 0u) << "80 virtual pixels wide";
    int lit = 0;  // the title's pixels around its anchor
    for (float x = 0.35f; x < 0.65f; x += 0.005f)
        for (float y = 0.8f; y < 0.87f; y += 0.005f) lit += Pixel(x, y) != 0 ? 1 : 0;
    EXPECT_GT(lit, 20);
    // While the shop's screen is open its page's backdrop goes first, under
    // the widgets. Opening hides the HUD page; it is shown again to see them.
    m_game->m_pubScreen->Open();
    EXPECT_TRUE(m_game->IsPubScreenOpen());
    DrawHud();
    EXPECT_EQ(Pixel(160.0f / 640.0f, 0.5f), 0u) << "the HUD page is hidden in the pub";
    m_ui->ShowPage("pui_main", true, true);
    DrawHud();
    EXPECT_EQ(Pixel(160.0f / 640.0f, 0.5f), kLogoColour & 0xFFFFFFu);
    m_game->m_pubScreen->Close();
    EXPECT_FALSE(m_game->IsPubScreenOpen());
    // While paused, widgets hidden by the pause are passed over.
    m_ui->FindWidget(nullptr, "ui_logo")->m_widgetFlags |= UI_WIDGET_HIDE_PAUSED;
    m_game->Pause(true, false);
    DrawHud();
    EXPECT_EQ(Pixel(160.0f / 640.0f, 0.5f), 0u);
    m_game->Pause(false, false);
}

TEST_F(UiManagerTest, OverlaysAreDrawnOnceAndOnlyOnce) {
    Build();
    UIWidget* entry = m_ui->FindWidgetById("pui_pause", 201);
    m_ui->AddOverlay(entry);
    m_ui->AddOverlay(entry);
    m_ui->AddOverlay(nullptr);
    EXPECT_EQ(m_ui->GetOverlayCount(), 1u);
    DrawHud();
    EXPECT_EQ(m_ui->GetOverlayCount(), 0u);
}

TEST_F(UiManagerTest, LevelUnloadForgetsTheInterface) {
    Build();
    m_ui->Reset();
    m_ui->FreeLevelData();
    EXPECT_EQ(m_ui->GetPageCount(), 0);
    EXPECT_EQ(m_ui->GetPageName(0), nullptr);
    EXPECT_FALSE(m_ui->HasLevelData());
}

}  // namespace
