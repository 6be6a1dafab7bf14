// A running Game with a small interface level for the interface's tests: a
// texture bank, the page objects "pui_main" and "pui_pause" whose reference
// points lie on the 640 x 480 virtual screen, the text template "ui_text",
// a model widget "ui_logo" (a square of 80 virtual pixels in "logo_tex"),
// plain widget templates, and the level's UI and text chunks as each test
// writes them.
#pragma once
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "engine/core/kiv_clock.h"
#include "engine/core/kiv_debug.h"
#include "engine/gfx/d3d/gfx_device.h"
#include "game/objects/object_system.h"
#include "game/render/render_system.h"
#include "game/ui/subtitles.h"
#include "game/ui/text_database.h"
#include "game/ui/ui_manager.h"
#include "game/ui/ui_text_widget.h"
#include "game/world/game.h"
#include "tests/support/anm_writer.h"
#include "tests/support/fake_clock.h"
#include "tests/support/game_folder.h"
#include "tests/support/level_asset_writer.h"
#include "tests/support/shader_writer.h"
#include "tests/support/text_writer.h"
#include "tests/support/texture_bank_writer.h"
#include "tests/support/ui_writer.h"

constexpr uint32_t kLogoColour = 0xFF2040E0u;
// Key codes of the keys the interface tests press most.
constexpr int32_t kEscape = 1, kReturn = 28;

struct UiLevel {
    std::vector<std::pair<std::string, uint32_t>> textures = {{"logo_tex", kLogoColour}};
    std::vector<SknImageSpec> skins;
    std::vector<AnmImageSpec> anims;
    std::vector<PropertyTableSpec> tables = {{"menu_props", {PropValue::String("behavior", "ui")}},
                                             {"page_props", {PropValue::Bool("visible", false)}}};
    std::vector<TemplateSpec> templates = {
        {"pui_main", {"pui_main", "pui_main_ref"}, {"pui_main_lod0"}, "page_props"},
        {"pui_pause", {"pui_pause", "pui_pause_ref"}, {"pui_pause_lod0"}, "page_props"},
        {"ui_text", {}, {}, ""},                   {"ui_logo", {"ui_logo", "ui_logo_ref"}, {"ui_logo_lod0"}, ""},
        {"ui_button", {}, {}, "menu_props"},       {"ui_plain", {}, {}, ""},
        {"ui_crosshair", {}, {}, ""},
    };

    UiLevel() {
        SknMaterial logo;
        logo.textures[0] = "textures\\logo_tex.tga";
        logo.colours[0] = 0xFFFFFFFFu;
        // A page object is never drawn; its skin binds its points to a model.
        skins = {SknNamed("models\\ui_logo_lod0.skn", {{"lod0", {SknHWSquareMesh("logo", logo, 40.0f)}}}),
                 SknNamed("models\\pui_main_lod0.skn", {{"lod0", {SknHWSquareMesh("page", logo, 1.0f)}}}),
                 SknNamed("models\\pui_pause_lod0.skn", {{"lod0", {SknHWSquareMesh("page", logo, 1.0f)}}})};
        // A page's two animations (its idle and its reference pose) hold its reference points.
        const AnmTreeSpec main =
            UiPageTree("pui_main", {{"ref_title", 320, 400}, {"ref_logo", 160, 240}, {"ref_left", 100, 100}});
        const AnmTreeSpec pause = UiPageTree("pui_pause", {{"ref_item_1", 320, 300}, {"ref_item_2", 320, 250}});
        anims = {
            AnmNamed("anims\\pui_main.anm", 0, 30, 30, 1, {main}),
            AnmNamed("anims\\pui_main_ref.anm", 0, 30, 30, 1, {main}),
            AnmNamed("anims\\pui_pause.anm", 0, 30, 30, 1, {pause}),
            AnmNamed("anims\\pui_pause_ref.anm", 0, 30, 30, 1, {pause}),
            AnmNamed("anims\\ui_logo.anm", 0, 30, 30, 1, {AnmChainTree("ui_logo", {"logo"}, 0.0f)}),
            AnmNamed("anims\\ui_logo_ref.anm", 0, 30, 30, 1, {AnmChainTree("ui_logo", {"logo"}, 0.0f)}),
        };
    }
};

// One widget record on the page at the reference point (names added to the UiChunkSpec's lists).
inline UiWidgetRecord SpecWidget(UiChunkSpec& spec, const std::string& templateName, const std::string& page,
                             const std::string& reference, int32_t id = -1) {
    UiWidgetRecord r;
    r.templateIndex = uint32_t(UiNameIndex(spec.templates, templateName));
    r.page = page.empty() ? -1 : UiNameIndex(spec.pages, page);
    r.reference = reference.empty() ? -1 : UiNameIndex(spec.references, reference);
    r.id = id;
    return r;
}
inline UiTextRecord SpecText(UiChunkSpec& spec, const std::string& key, const std::string& page,
                         const std::string& reference, float scale = 1.0f, uint32_t colour = 0xFFFFFFFFu,
                         int32_t id = -1) {
    UiTextRecord r;
    r.key = uint32_t(UiNameIndex(spec.textKeys, key));
    r.page = page.empty() ? -1 : UiNameIndex(spec.pages, page);
    r.reference = reference.empty() ? -1 : UiNameIndex(spec.references, reference);
    r.scale = scale;
    r.colour = colour;
    r.id = id;
    return r;
}
inline void SpecPageObject(UiChunkSpec& spec, const std::string& page) {
    spec.pageObjects.push_back(uint32_t(UiNameIndex(spec.pages, page)));
}

class UiTest : public ::testing::Test {
  protected:
    void SetUp() override {
        const std::vector<uint8_t> shaders = StandardShadersDat(SampleShaderKeys());
        m_folder.WriteFile("shaders.dat", std::string(shaders.begin(), shaders.end()));
        m_game = std::make_unique<Game>("", "Game", nullptr);
        KIV_DebugQuietPop();  // the game silences the log for the run; tests keep theirs
        m_system = m_game->m_objects;
        m_ui = m_game->m_ui;
        m_texts = m_game->m_textDatabase;
        m_device = m_game->GetDevice();
        g_kivClock.dt = 1.0f / 60.0f;
    }
    void TearDown() override {
        m_ui->Reset();
        m_ui->FreeLevelData();
        ClearSubtitleTracks();
        m_texts->Unload();
        m_system->UnloadLevel();
        m_system->Update(0.0f);
        m_game->m_render->Unload();
        m_game.reset();
    }
    // The level's textures and asset chunks (no instances); false when one was refused.
    bool LoadAssets(const UiLevel& level = UiLevel{}) {
        const std::string bank = WriteSolidTextureBank(level.textures);
        auto skins = WriteSkinChunk(level.skins);
        auto anims = WriteAnimChunk(level.anims);
        auto props = WritePropertyChunk(level.tables);
        auto temps = WriteTemplateChunk(level.templates);
        auto insts = WriteInstanceChunk({});
        return m_game->m_render->LoadTexturesFromMemory(bank.data(), uint32_t(bank.size())) &&
               m_system->LoadSkinsFromMemory(skins.data(), uint32_t(skins.size())) &&
               m_system->LoadAnimsFromMemory(anims.data(), uint32_t(anims.size())) &&
               m_system->LoadPropertiesFromMemory(props.data(), uint32_t(props.size())) &&
               m_system->LoadTemplatesFromMemory(temps.data(), uint32_t(temps.size())) &&
               m_system->LoadInstancesFromMemory(insts.data(), uint32_t(insts.size()));
    }
    bool LoadUi(const UiChunkSpec& spec) {
        const std::vector<uint8_t> chunk = WriteUiChunk(spec);
        return m_ui->LoadLevelDataFromMemory(chunk.data(), uint32_t(chunk.size()));
    }
    bool LoadTexts(const std::vector<TextChunkEntry>& entries) {
        const std::vector<uint8_t> chunk = WriteTextChunk(entries);
        return m_texts->LoadFromMemory(chunk.data(), uint32_t(chunk.size()));
    }
    // Every widget of the level, in list order.
    std::vector<UIWidget*> Widgets() {
        std::vector<UIWidget*> out;
        KIV_ListIterator it;
        for (void* v = KIV_ListIterator::First(m_system->GetList(OBJLIST_WIDGETS), &it); v != nullptr;
             v = KIV_ListIterator::Next(&it))
            if (auto* w = dynamic_cast<UIWidget*>(static_cast<Object*>(v))) out.push_back(w);
        return out;
    }
    // The pixel at (x, y) of the screen in fractions, y upward; RGB.
    uint32_t Pixel(float x, float y) {
        const int w = m_game->GetWidth(), h = m_game->GetHeight();
        return m_device->GetD3DDevice()->ReadBackPixel(int(x * float(w)), int((1.0f - y) * float(h))) & 0xFFFFFFu;
    }
    // One HUD frame over a black screen.
    void DrawHud() {
        m_device->BeginScene();
        m_device->Clear(0xFF000000u);
        m_ui->Render();
        m_device->EndScene();
    }

    FakeClock m_clock;
    GameFolder m_folder;
    std::unique_ptr<Game> m_game;
    ObjectSystem* m_system = nullptr;
    UIManager* m_ui = nullptr;
    TextDatabase* m_texts = nullptr;
    GFX_Device* m_device = nullptr;
};

inline std::u16string Wide(const char16_t* text) {
    return text != nullptr ? std::u16string(text) : std::u16string(u"(null)");
}
