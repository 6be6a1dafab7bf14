// The parts both interfaces are made of: a page object and its reference
// points, HUD and menu texts, a square model widget, the save and load
// dialogs (with the slot page in the front end), and the menus' mouse cursor.
#include <algorithm>

#include "tests/support/anm_writer.h"
#include "tests/support/level_asset_writer.h"
#include "tests/support/text_writer.h"
#include "tests/support/texture_bank_writer.h"
#include "tests/support/ui_writer.h"
#include "tools/sample/sample_parts.h"

// A page of the interface: a page object whose reference points lie on the
// 640 x 480 virtual screen. Its skin only binds the points; it is never drawn.
void AddPage(SampleLevel& level, const std::string& page, const std::vector<UiPoint>& points) {
    SknMaterial plain;
    plain.colours[0] = 0xFFFFFFFFu;
    level.skins.push_back(SknNamed("models\\" + page + "_lod0.skn", {{"lod0", {SknHWSquareMesh("page", plain, 1.0f)}}}));
    const AnmTreeSpec tree = UiPageTree(page, points);
    level.anims.push_back(AnmNamed("anims\\" + page + ".anm", 0, 30, 30, 1, {tree}));
    level.anims.push_back(AnmNamed("anims\\" + page + "_ref.anm", 0, 30, 30, 1, {tree}));
    level.templates.push_back({page, {page, page + "_ref"}, {page + "_lod0"}, ""});
}

// The HUD page "pui_main" and the template of the texts.
void AddHudPage(SampleLevel& level, const std::vector<UiPoint>& points) {
    AddPage(level, "pui_main", points);
    level.templates.push_back({"ui_text", {}, {}, ""});
}

UiTextRecord HudText(UiChunkSpec& spec, const std::string& key, const std::string& reference, float scale,
                     uint32_t colour, const std::string& page) {
    UiTextRecord text;
    text.key = uint32_t(UiNameIndex(spec.textKeys, key));
    text.page = UiNameIndex(spec.pages, page);
    text.reference = UiNameIndex(spec.references, reference);
    text.scale = scale;
    text.colour = colour;
    return text;
}

// A menu item: a text on the page at the reference point carrying its
// command id, and its neighbours above and below (-1: none).
UiTextRecord MenuText(UiChunkSpec& spec, const std::string& page, const std::string& key,
                      const std::string& reference, int32_t id, int32_t up, int32_t down) {
    UiTextRecord text = HudText(spec, key, reference, 1.5f, kMenuColour, page);
    text.id = id;
    text.up = up;
    text.down = down;
    return text;
}

// The menu pages a game's saving and loading goes through, in the level's
// interface: the dialogs ("pui_yesno": the question, Yes and No;
// "pui_notify": the message and OK), the saving page and, with slots, the
// slot page "pui_savegame" (its title, six "ui_saveslot" widgets around one
// point, three to a row, and the line that goes on without saving). Their
// texts go into texts.
void SaveMenuInterface(SampleLevel& level, UiChunkSpec& spec, std::vector<TextChunkEntry>& texts, bool slots) {
    AddPage(level, "pui_yesno", {{"ref_yesno_text", 320, 300}, {"ref_yes", 320, 220}, {"ref_no", 320, 180}});
    AddPage(level, "pui_notify", {{"ref_notify_text", 320, 300}, {"ref_ok", 320, 200}});
    AddPage(level, "pui_saving", {{"ref_saving", 320, 240}});
    for (const char* page : {"pui_yesno", "pui_notify", "pui_saving"})
        spec.pageObjects.push_back(uint32_t(UiNameIndex(spec.pages, page)));
    // The dialog's question is the page's argument (command 30).
    spec.texts.push_back(MenuText(spec, "pui_yesno", "ui_yesno_text", "ref_yesno_text", 3000, -1, -1));
    spec.texts.push_back(MenuText(spec, "pui_yesno", "ui_yes", "ref_yes", 2900, -1, 2800));
    spec.texts.push_back(MenuText(spec, "pui_yesno", "ui_no", "ref_no", 2800, 2900, -1));
    spec.texts.push_back(MenuText(spec, "pui_notify", "ui_yesno_text", "ref_notify_text", 3000, -1, -1));
    spec.texts.push_back(MenuText(spec, "pui_notify", "ui_ok", "ref_ok", 2900, -1, -1));
    spec.texts.push_back(MenuText(spec, "pui_saving", "ui_saving", "ref_saving", 9900, -1, -1));
    for (auto& [key, text] : std::vector<std::pair<std::string, std::string>>{
             {"ui_yes", "Yes"}, {"ui_no", "No"}, {"ui_ok", "OK"}, {"ui_saving", "Saving..."},
             {"ui_yesno_quitgame", "Leave the mission?"}, {"ui_notify_savefailed", "The game could not be saved."},
             {"ui_savegame_slot", "Slot %d"}, {"ui_yesno_exitgame", "Quit the game?"},
             {"ui_yesno_loadgame", "Load the quick save?"}, {"ui_yesno_restart", "Start the mission again?"},
             {"ui_yesno_reset", "Forget all progress?"}, {"ui_notify_reset", "All progress is forgotten."},
             {"ui_yesno_resetcontrols", "Put the controls back as they were?"},
             {"ui_notify_resetcontrols", "The controls are back as they were."},
             {"ui_notify_badres", "That resolution cannot be used."},
             {"ui_corruptcontent", "The level or saved game is damaged."},
             {"ui_notify_badLoad", "The game could not be loaded."},
             {"ui_notify_badQuickload", "The quick save could not be loaded."}})
        texts.push_back({key, WideText(text)});
    if (!slots) return;
    AddPage(level, "pui_savegame", {{"ref_save_title", 320, 455}, {"ref_slots", 320, 240}, {"ref_save_skip", 320, 24}});
    spec.pageObjects.push_back(uint32_t(UiNameIndex(spec.pages, "pui_savegame")));
    level.tables.push_back({"saveslot_props", {PropValue::String("behavior", "ui_saveslot")}});
    level.templates.push_back({"ui_saveslot", {}, {}, "saveslot_props"});
    spec.texts.push_back(HudText(spec, "ui_savemenu_title", "ref_save_title", 1.8f, kTitleColour, "pui_savegame"));
    // Slots 1-3 on the upper row, 4-6 below; command 72, the line is the slot.
    for (int32_t line = 0; line < 6; ++line) {
        UiWidgetRecord slot;
        slot.templateIndex = uint32_t(UiNameIndex(spec.templates, "ui_saveslot"));
        slot.page = UiNameIndex(spec.pages, "pui_savegame");
        slot.reference = UiNameIndex(spec.references, "ref_slots");
        slot.id = 7200 + line;
        const int32_t column = line % 3, row = line / 3;
        slot.left = column > 0 ? slot.id - 1 : -1;
        slot.right = column < 2 ? slot.id + 1 : -1;
        slot.up = row > 0 ? slot.id - 3 : -1;
        slot.down = row == 0 ? slot.id + 3 : 7300;
        spec.widgets.push_back(slot);
    }
    // Command 73: on the save page, start without saving.
    spec.texts.push_back(MenuText(spec, "pui_savegame", "ui_tcrc42_nosave", "ref_save_skip", 7300, 7204, -1));
    for (auto& [key, text] : std::vector<std::pair<std::string, std::string>>{
             {"ui_savemenu_title", "Save Game"}, {"ui_loadmenu_title", "Load Game"},
             {"ui_tcrc42_nosave", "Play without saving"}, {"ui_savegame_continue", "Continue"},
             {"ui_savegame_empty", "Empty"}, {"ui_savegame_damaged", "Damaged"},
             {"ui_savegame_tokens", "Tokens %d/%d"}, {"ui_savegame_create", "%s: save here"},
             {"ui_savegame_needspace", "No room to save"}, {"ui_savegame_overwrite", "%s: save over it"},
             {"ui_savegame_delete", "%s: delete it"}, {"ui_savegame_load", "%s: load it"},
             {"ui_yesno_overwrite", "Save over this game?"}, {"ui_yesno_delete", "Delete this game?"},
             {"ui_diff_1", "Easy"}, {"ui_diff_2", "Normal"}, {"ui_diff_3", "Hard"}, {"ui_diff_4", "Insane"}})
        texts.push_back({key, WideText(text)});
}

// The menus' mouse cursor "ui_mouse_cursor": a white arrow with a dark rim,
// 16 virtual pixels a side, its tip at the widget's place (the pointer), on
// every page; the menus draw it while a page shows the cursor.
void CursorWidget(SampleLevel& level, UiChunkSpec& spec) {
    constexpr int kSide = 16;
    std::vector<uint32_t> texels(kSide * kSide, 0u);
    for (int y = 0; y < kSide; ++y)
        for (int x = 0; x < kSide; ++x) {
            // A wedge from the top left corner: inside x <= y and x + y / 2 < 16.
            const bool inside = x <= y && 2 * x + y < 2 * kSide - 2;
            const bool rim = inside && (x == 0 || x == y || 2 * x + y >= 2 * kSide - 4 || y == kSide - 1);
            if (inside) texels[size_t(y * kSide + x)] = rim ? 0xFF202020u : 0xFFFFFFFFu;
        }
    level.patterns.push_back(PixelTexture("ui_mouse_cursor", 4, texels));
    SknMaterial arrow;
    arrow.textures[0] = "textures\\ui_mouse_cursor.tga";
    arrow.colours[0] = 0xFFFFFFFFu;
    arrow.flags = 0x0210;  // translucent by the texture's alpha: the texels outside the arrow are clear
    arrow.blendKind = 2;
    level.skins.push_back(SknNamed("models\\ui_mouse_cursor_lod0.skn",
                                   {{"lod0", {SknHWSquareMesh("arrow", arrow, 8.0f, 8.0f, -8.0f)}}}));
    const AnmTreeSpec tree = AnmChainTree("ui_mouse_cursor", {"arrow"}, 0.0f);
    level.anims.push_back(AnmNamed("anims\\ui_mouse_cursor.anm", 0, 30, 30, 1, {tree}));
    level.anims.push_back(AnmNamed("anims\\ui_mouse_cursor_ref.anm", 0, 30, 30, 1, {tree}));
    level.templates.push_back({"ui_mouse_cursor", {"ui_mouse_cursor", "ui_mouse_cursor_ref"},
                               {"ui_mouse_cursor_lod0"}, ""});
    UiWidgetRecord cursor;
    cursor.templateIndex = uint32_t(UiNameIndex(spec.templates, "ui_mouse_cursor"));
    spec.widgets.push_back(cursor);
}

// A model widget template: a square of the colour, half as wide as given (virtual pixels).
void AddSquareWidgetTemplate(SampleLevel& level, const std::string& name, const std::string& texture,
                             uint32_t colour, float half) {
    SknMaterial plain;
    plain.textures[0] = "textures\\" + texture + ".tga";
    plain.colours[0] = 0xFFFFFFFFu;
    if (texture == name) level.textures.push_back({name, colour});
    level.skins.push_back(SknNamed("models\\" + name + "_lod0.skn", {{"lod0", {SknHWSquareMesh("bar", plain, half)}}}));
    level.anims.push_back(AnmNamed("anims\\" + name + ".anm", 0, 30, 30, 1, {AnmChainTree(name, {"bar"}, 0.0f)}));
    level.anims.push_back(AnmNamed("anims\\" + name + "_ref.anm", 0, 30, 30, 1, {AnmChainTree(name, {"bar"}, 0.0f)}));
    level.templates.push_back({name, {name, name + "_ref"}, {name + "_lod0"}, ""});
}

// Widgets whose text key names their kind (a list box, a value bar, a key
// binding, a text option, the cheat box and its descriptions, the wanted
// poster, the counters of the HUD) or a text given them later (the dialogs'
// question, the failed mission's reason, the message lines) look the key up
// as the level builds them, before the page or the HUD sets what they show:
// each such key of the interface gets a text of its own, empty, so that no
// look-up fails.
void AddWidgetKindTexts(const UiChunkSpec& spec, std::vector<TextChunkEntry>& texts) {
    static const char* const kKinds[] = {
        "ui_listbox",      "ui_checkbox",      "ui_progressbar",          "ui_slider",
        "ui_keymapping",   "ui_textoption",    "ui_cheatbox",             "ui_cheatdesc",
        "ui_wantedposter", "ui_yesno_text",    "ui_grunt_over_wall_count", "ui_safe_count",
        "ui_return_count", "ui_captured_count", "ui_ammo_count",          "ui_grenade_count",
        "ui_mission_timer", "ui_failed_reason", "ui_chat_01",             "ui_chat_02",
        "ui_chat_03"};
    for (const char* kind : kKinds) {
        const bool used = std::find(spec.textKeys.begin(), spec.textKeys.end(), kind) != spec.textKeys.end();
        const bool given = std::any_of(texts.begin(), texts.end(), [&](const TextChunkEntry& e) { return e.key == kind; });
        if (used && !given) texts.push_back({kind, u""});
    }
}
