// The front end's interface ("lev_shell"): the title page, the main menu,
// the difficulty and loading pages, the options (sound, controls,
// graphics), the cheats, the extras (credits, movies, levels to replay),
// the opening movie's subtitles and the legal notice, with their texts.
#include "tests/support/anm_writer.h"
#include "tests/support/text_writer.h"
#include "tests/support/texture_bank_writer.h"
#include "tests/support/ui_writer.h"
#include "tools/sample/sample_parts.h"

namespace {

// The options pages of the front end: "Options" leads to the sound page
// (three volume bars), the controls page (the key bindings of the four
// movements and the mouse scale) and the graphics page (brightness,
// resolution and draw distance, applied together); each has a way back.
// Their records go into the front end's UI chunk, their texts into its text chunk.
void OptionsInterface(SampleLevel& level, UiChunkSpec& spec, std::vector<TextChunkEntry>& texts) {
    AddPage(level, "pui_options", {{"ref_options_title", 320, 360}, {"ref_options_1", 320, 260},
                                   {"ref_options_2", 320, 220}, {"ref_options_3", 320, 180},
                                   {"ref_options_4", 320, 140}, {"ref_options_5", 320, 100}});
    AddPage(level, "pui_sfxopt", {{"ref_sfx_title", 320, 360}, {"ref_sfx_1", 200, 260}, {"ref_sfx_2", 200, 220},
                                  {"ref_sfx_3", 200, 180}, {"ref_sfx_movie", 360, 140}, {"ref_sfx_ingame", 360, 110},
                                  {"ref_sfx_back", 320, 70}});
    AddPage(level, "pui_showcontrols", {{"ref_controls_title", 320, 360}, {"ref_controls_keys", 320, 300},
                                        {"ref_controls_mouse", 200, 180}, {"ref_controls_invert", 320, 150},
                                        {"ref_controls_autoaim", 360, 120}, {"ref_controls_reset", 320, 90},
                                        {"ref_controls_back", 320, 50}});
    // The graphics page's thirteen settings stand 26 pixels apart, below its title.
    std::vector<UiPoint> graphics = {{"ref_gfx_title", 320, 440}};
    for (int line = 0; line < 13; ++line)
        graphics.push_back({"ref_gfx_" + std::to_string(line + 1), 200, float(390 - 26 * line)});
    graphics.push_back({"ref_gfx_apply", 320, 46});
    graphics.push_back({"ref_gfx_back", 320, 20});
    AddPage(level, "pui_gfxopt", graphics);
    for (const char* page : {"pui_options", "pui_sfxopt", "pui_showcontrols", "pui_gfxopt"})
        spec.pageObjects.push_back(uint32_t(UiNameIndex(spec.pages, page)));
    const auto title = [&](const std::string& page, const std::string& key, const std::string& reference) {
        spec.texts.push_back(HudText(spec, key, reference, 1.8f, kTitleColour, page));
    };
    // "Options": sound (54), controls (10), graphics (52), back (5), cheats (66).
    title("pui_options", "ui_options_title", "ref_options_title");
    spec.texts.push_back(MenuText(spec, "pui_options", "ui_options_sound", "ref_options_1", 5400, -1, 1000));
    spec.texts.push_back(MenuText(spec, "pui_options", "ui_options_controls", "ref_options_2", 1000, 5400, 5200));
    spec.texts.push_back(MenuText(spec, "pui_options", "ui_options_graphics", "ref_options_3", 5200, 1000, 500));
    spec.texts.push_back(MenuText(spec, "pui_options", "ui_back", "ref_options_4", 500, 5200, 6600));
    spec.texts.push_back(MenuText(spec, "pui_options", "ui_options_cheats", "ref_options_5", 6600, 500, -1));
    // The sound page: the volumes of sounds (56), music (57) and voices (58),
    // the subtitles of the movies (37) and of the spoken lines in play (38).
    title("pui_sfxopt", "ui_sfxopt_title", "ref_sfx_title");
    spec.texts.push_back(MenuText(spec, "pui_sfxopt", "ui_progressbar", "ref_sfx_1", 5600, -1, 5700));
    spec.texts.push_back(MenuText(spec, "pui_sfxopt", "ui_progressbar", "ref_sfx_2", 5700, 5600, 5800));
    spec.texts.push_back(MenuText(spec, "pui_sfxopt", "ui_progressbar", "ref_sfx_3", 5800, 5700, 3700));
    spec.texts.push_back(MenuText(spec, "pui_sfxopt", "ui_checkbox", "ref_sfx_movie", 3700, 5800, 3800));
    spec.texts.push_back(MenuText(spec, "pui_sfxopt", "ui_checkbox", "ref_sfx_ingame", 3800, 3700, 500));
    spec.texts.push_back(MenuText(spec, "pui_sfxopt", "ui_back", "ref_sfx_back", 500, 3800, -1));
    // The controls page: four key-binding lines (44), the mouse scale (68).
    title("pui_showcontrols", "ui_controls_title", "ref_controls_title");
    for (int32_t line = 0; line < 4; ++line)
        spec.texts.push_back(MenuText(spec, "pui_showcontrols", "ui_keymapping", "ref_controls_keys", 4400 + line,
                                      line > 0 ? 4400 + line - 1 : -1, line < 3 ? 4400 + line + 1 : 6800));
    // Below them: invert the mouse's vertical look (13), aiming help (79),
    // back to the default keys (46).
    spec.texts.push_back(MenuText(spec, "pui_showcontrols", "ui_progressbar", "ref_controls_mouse", 6800, 4403, 1300));
    spec.texts.push_back(
        MenuText(spec, "pui_showcontrols", "ui_controls_invert", "ref_controls_invert", 1300, 6800, 7900));
    spec.texts.push_back(MenuText(spec, "pui_showcontrols", "ui_checkbox", "ref_controls_autoaim", 7900, 1300, 4600));
    spec.texts.push_back(
        MenuText(spec, "pui_showcontrols", "ui_controls_reset", "ref_controls_reset", 4600, 7900, 500));
    spec.texts.push_back(MenuText(spec, "pui_showcontrols", "ui_back", "ref_controls_back", 500, 4600, -1));
    // The graphics page, top to bottom: brightness (47), resolution (48), draw
    // distance (82), the texture and model details (49, 50), the texture
    // quality (81) and count (80) as choices; blur (51), bump maps (53),
    // shadows (55), decals (59), pixel shaders (60) and fine skins (77) as
    // checkboxes; apply (76), back unapplied (78).
    title("pui_gfxopt", "ui_gfxopt_title", "ref_gfx_title");
    const int32_t graphicsCodes[] = {4700, 4800, 8200, 4900, 5000, 8100, 8000, 5100, 5300, 5500, 5900, 6000, 7700};
    constexpr int kGraphicsChoices = 7;  // the first seven are bars, the rest checkboxes
    for (int line = 0; line < 13; ++line) {
        UiTextRecord item = MenuText(spec, "pui_gfxopt", line < kGraphicsChoices ? "ui_progressbar" : "ui_checkbox",
                                     "ref_gfx_" + std::to_string(line + 1), graphicsCodes[line],
                                     line > 0 ? graphicsCodes[line - 1] : -1, line < 12 ? graphicsCodes[line + 1] : 7600);
        item.scale = 1.1f;
        spec.texts.push_back(item);
    }
    spec.texts.push_back(MenuText(spec, "pui_gfxopt", "ui_gfxmenu_apply", "ref_gfx_apply", 7600, 7700, 7800));
    spec.texts.push_back(MenuText(spec, "pui_gfxopt", "ui_back", "ref_gfx_back", 7800, 7600, -1));
    const std::vector<TextChunkEntry> more = {
        {"ui_options_title", WideText("Options")},
        {"ui_options_sound", WideText("Sound")},
        {"ui_options_controls", WideText("Controls")},
        {"ui_options_graphics", WideText("Graphics")},
        {"ui_back", WideText("Back")},
        {"ui_sfxopt_title", WideText("Sound")},
        {"ui_sfxmenu_soundvolume", WideText("Effects")},
        {"ui_sfxmenu_musicvolume", WideText("Music")},
        {"ui_sfxmenu_voicevolume", WideText("Voices")},
        {"ui_sfxmenu_subtitles_movie", WideText("Movie subtitles")},
        {"ui_sfxmenu_subtitles_ingame", WideText("Subtitles in play")},
        {"ui_controls_title", WideText("Controls")},
        {"ui_controls_mousescale", WideText("Mouse")},
        {"ui_controls_invert", WideText("Invert Mouse")},
        {"ui_controls_autoaim", WideText("Aiming Help")},
        {"ui_controls_reset", WideText("Default Keys")},
        {"ui_yesno_resetcontrols", WideText("Set every key back to its default?")},
        {"ui_notify_resetcontrols", WideText("Keys set back")},
        {"ControlActionMoveForward", WideText("Forward")},
        {"ControlActionMoveBackward", WideText("Back")},
        {"ControlActionMoveLeft", WideText("Left")},
        {"ControlActionMoveRight", WideText("Right")},
        {"KIV_INPUT_VK_W", WideText("W")},
        {"KIV_INPUT_VK_A", WideText("A")},
        {"KIV_INPUT_VK_S", WideText("S")},
        {"KIV_INPUT_VK_D", WideText("D")},
        {"KIV_INPUT_VK_I", WideText("I")},
        {"KIV_INPUT_AORB", WideText("%s or %s")},
        {"KIV_INPUT_UNASSIGNED", WideText("-")},
        {"KIV_INPUT_ASSIGNKEY", WideText("Press a key")},
        {"ui_gfxopt_title", WideText("Graphics")},
        {"ui_gfxmenu_brightness", WideText("Brightness")},
        {"ui_gfxmenu_resolution", WideText("Resolution")},
        {"ui_gfxmenu_drawdistance", WideText("Distance")},
        {"ui_gfxmenu_texturelod", WideText("Texture detail")},
        {"ui_gfxmenu_modellod", WideText("Model detail")},
        {"ui_gfxmenu_texturequality", WideText("Texture quality")},
        {"ui_gfxmenu_maxtextures", WideText("Texture layers")},
        {"ui_gfxmenu_blur", WideText("Blur")},
        {"ui_gfxmenu_bumpmap", WideText("Bump maps")},
        {"ui_gfxmenu_shadows", WideText("Shadows")},
        {"ui_gfxmenu_decals", WideText("Decals")},
        {"ui_gfxmenu_pixelshaders", WideText("Pixel shaders")},
        {"ui_gfxmenu_skinquality", WideText("Fine skins")},
        {"ui_gfxmenu_lod0", WideText("Lowest")},
        {"ui_gfxmenu_lod1", WideText("Low")},
        {"ui_gfxmenu_lod2", WideText("Middle")},
        {"ui_gfxmenu_lod3", WideText("High")},
        {"ui_gfxmenu_lod4", WideText("Highest")},
        {"ui_gfxmenu_tq0", WideText("Low")},
        {"ui_gfxmenu_tq1", WideText("Middle")},
        {"ui_gfxmenu_tq2", WideText("High")},
        {"ui_gfxmenu_apply", WideText("Apply")},
        {"ui_options_cheats", WideText("Cheats")},
    };
    texts.insert(texts.end(), more.begin(), more.end());
}

// The cheats page of the front end: its title, the prompt, the entry box the
// codes are typed into (command 65) and the twelve cheat descriptions (command 64,
// three columns of four below the list's point); the status texts, the
// cheats' names and the names of the letter keys the box reads.
void CheatsInterface(SampleLevel& level, UiChunkSpec& spec, std::vector<TextChunkEntry>& texts) {
    AddPage(level, "pui_cheats", {{"ref_cheats_title", 320, 400}, {"ref_cheats_prompt", 320, 360},
                                  {"ref_cheats_box", 320, 320}, {"ref_cheats_list", 320, 260}});
    spec.pageObjects.push_back(uint32_t(UiNameIndex(spec.pages, "pui_cheats")));
    spec.texts.push_back(HudText(spec, "ui_cheats_title", "ref_cheats_title", 1.8f, kTitleColour, "pui_cheats"));
    // Above the box, what to do with it (the box shows only the letters typed).
    spec.texts.push_back(HudText(spec, "ui_cheats_prompt", "ref_cheats_prompt", 1.2f, kMenuColour, "pui_cheats"));
    spec.texts.push_back(MenuText(spec, "pui_cheats", "ui_cheatbox", "ref_cheats_box", 6500, -1, -1));
    for (int32_t line = 0; line < 12; ++line) {
        UiTextRecord description = HudText(spec, "ui_cheatdesc", "ref_cheats_list", 0.8f, kMenuColour, "pui_cheats");
        description.id = 6400 + line;
        spec.texts.push_back(description);
    }
    const std::vector<TextChunkEntry> more = {
        {"ui_cheats_title", WideText("Cheats")},
        {"ui_cheats_prompt", WideText("Type a code and press Return")},
        {"ui_cheaton", WideText("%s on")},
        {"ui_cheatoff", WideText("%s off")},
        {"ui_cheatunknown", WideText("Unknown code")},
        {"ui_cheat_fullammo", WideText("Full ammo")},
        {"ui_cheat_fullhealth", WideText("Full health")},
        {"ui_cheat_bighead", WideText("Big head")},
        {"ui_cheat_bighands", WideText("Big hands")},
        {"ui_cheat_bigboots", WideText("Big boots")},
        {"ui_cheat_infammo", WideText("Endless ammo")},
        {"ui_cheat_invincible", WideText("Invincible")},
        {"ui_cheat_godmode", WideText("God mode")},
        {"ui_cheat_unlocklevels", WideText("All levels")},
        {"ui_cheat_unlockmovies", WideText("All movies")},
        {"ui_cheat_flipscreen", WideText("Flip screen")},
        {"ui_cheat_showall", WideText("Show all")},
    };
    texts.insert(texts.end(), more.begin(), more.end());
    // The letters the options' key names do not already hold.
    for (char letter : std::string("BCEFGHJKLMNOPQRTUVXYZ"))
        texts.push_back({std::string("KIV_INPUT_VK_") + letter, WideText(std::string(1, letter))});
}

// The front end's extras: "Extras" (the credits, the movies seen and the
// levels to play again, the last two locked until unlocked), the level
// lists of "ReplayLevel" (the missions and the bonus levels) and the movie
// list of "MovieSelect", each with a way back.
void ExtrasInterface(SampleLevel& level, UiChunkSpec& spec, std::vector<TextChunkEntry>& texts) {
    AddPage(level, "pui_extrasmenu", {{"ref_extras_title", 320, 360}, {"ref_extras_1", 320, 260},
                                      {"ref_extras_2", 320, 220}, {"ref_extras_3", 320, 180},
                                      {"ref_extras_4", 320, 140}, {"ref_extras_5", 320, 100}});
    AddPage(level, "pui_levelselect", {{"ref_levels_title", 320, 420}, {"ref_levels_missions", 320, 380},
                                       {"ref_levels_bonus", 320, 150}, {"ref_levels_back", 320, 16}});
    AddPage(level, "pui_movieselect", {{"ref_movies_title", 320, 420}, {"ref_movies_list", 320, 380},
                                       {"ref_movies_back", 320, 40}});
    for (const char* page : {"pui_extrasmenu", "pui_levelselect", "pui_movieselect"})
        spec.pageObjects.push_back(uint32_t(UiNameIndex(spec.pages, page)));
    const auto title = [&](const std::string& page, const std::string& key, const std::string& reference) {
        spec.texts.push_back(HudText(spec, key, reference, 1.8f, kTitleColour, page));
    };
    // "Extras": credits (18), movies (11), replay a level (41), forget the
    // progress (43), back (5).
    title("pui_extrasmenu", "ui_extrasmenu_title", "ref_extras_title");
    spec.texts.push_back(MenuText(spec, "pui_extrasmenu", "ui_extrasmenu_credits", "ref_extras_1", 1800, -1, 1100));
    spec.texts.push_back(MenuText(spec, "pui_extrasmenu", "ui_extrasmenu_movies", "ref_extras_2", 1100, 1800, 4100));
    spec.texts.push_back(MenuText(spec, "pui_extrasmenu", "ui_extrasmenu_replay", "ref_extras_3", 4100, 1100, 4300));
    spec.texts.push_back(MenuText(spec, "pui_extrasmenu", "ui_extrasmenu_reset", "ref_extras_4", 4300, 4100, 500));
    spec.texts.push_back(MenuText(spec, "pui_extrasmenu", "ui_back", "ref_extras_5", 500, 4300, -1));
    // "ReplayLevel": the missions (6) and the bonus levels (42).
    title("pui_levelselect", "ui_levelselect_title", "ref_levels_title");
    spec.texts.push_back(MenuText(spec, "pui_levelselect", "ui_listbox", "ref_levels_missions", 600, -1, 4200));
    spec.texts.push_back(MenuText(spec, "pui_levelselect", "ui_listbox", "ref_levels_bonus", 4200, 600, 500));
    spec.texts.push_back(MenuText(spec, "pui_levelselect", "ui_back", "ref_levels_back", 500, 4200, -1));
    // "MovieSelect": the movies (12).
    title("pui_movieselect", "ui_movieselect_title", "ref_movies_title");
    spec.texts.push_back(MenuText(spec, "pui_movieselect", "ui_listbox", "ref_movies_list", 1200, -1, 500));
    spec.texts.push_back(MenuText(spec, "pui_movieselect", "ui_back", "ref_movies_back", 500, 1200, -1));
    const std::vector<TextChunkEntry> more = {
        {"ui_mainmenu_extras", WideText("Extras")},
        {"ui_extrasmenu_title", WideText("Extras")},
        {"ui_extrasmenu_credits", WideText("Credits")},
        {"ui_extrasmenu_movies", WideText("Movies")},
        {"ui_extrasmenu_replay", WideText("Play a Level Again")},
        {"ui_extrasmenu_reset", WideText("Reset Progress")},
        {"ui_yesno_reset", WideText("Forget the movies, levels and cheats found?")},
        {"ui_notify_reset", WideText("Progress reset")},
        {"ui_levelselect_title", WideText("Levels")},
        {"ui_listbox_missionlist", WideText("Missions")},
        {"ui_listbox_bonusmissions", WideText("Bonus Levels")},
        {"lev_bonus_1", WideText("One Archer")},
        {"lev_bonus_2", WideText("Two Archers")},
        {"lev_bonus_3", WideText("Three Archers")},
        {"lev_bonus_4", WideText("Four Archers")},
        {"lev_bonus_5", WideText("Five Archers")},
        {"ui_movieselect_title", WideText("Movies")},
        {"ui_listbox_movielist", WideText("Movies")},
        {"pre_1_1_opening.vid", WideText("The Opening")},
        {"KIV_INPUT_MOUSE_1", WideText("the left mouse button")},
        {"KIV_INPUT_VK_RETURN", WideText("Return")},
    };
    texts.insert(texts.end(), more.begin(), more.end());
}

// The opening movie's subtitles: the track "pre_1_1_opening" of two cues,
// spoken by "InfoLow" (shown low in the picture even with movie subtitles off).
void OpeningSubtitles(UiChunkSpec& spec, std::vector<TextChunkEntry>& texts) {
    const uint32_t speaker = uint32_t(UiNameIndex(spec.textKeys, "InfoLow"));
    spec.tracks.push_back({"pre_1_1_opening", 2, uint32_t(spec.cues.size())});
    spec.cues.push_back({0.1f, 1.4f, speaker, uint32_t(UiNameIndex(spec.textKeys, "sub_opening_1"))});
    spec.cues.push_back({1.6f, 2.9f, speaker, uint32_t(UiNameIndex(spec.textKeys, "sub_opening_2"))});
    texts.push_back({"sub_opening_1", WideText("Long ago, by a quiet creek...")});
    texts.push_back({"sub_opening_2", WideText("...soldiers came.")});
}

// The legal notice "b_legal" shown at the first start: 64 x 64 texels, a
// gold frame around dark blue with three pale lines of "text".
TextureBankEntry LegalPicture() {
    constexpr int kSide = 64;
    std::vector<uint32_t> texels(kSide * kSide, 0xFF102040u);
    for (int y = 0; y < kSide; ++y)
        for (int x = 0; x < kSide; ++x) {
            const bool frame = x < 3 || y < 3 || x >= kSide - 3 || y >= kSide - 3;
            const bool line = (y >= 20 && y < 24 && x >= 10 && x < 54) || (y >= 30 && y < 34 && x >= 14 && x < 50) ||
                              (y >= 40 && y < 44 && x >= 18 && x < 46);
            if (frame) texels[size_t(y * kSide + x)] = kTitleColour;
            if (line) texels[size_t(y * kSide + x)] = 0xFFD0D0D0u;
        }
    return PixelTexture("b_legal", 6, texels);
}

}  // namespace

// The front end's HUD page (the logo and the title) and its menu pages: the
// main menu (new game, options, quit), the difficulty choice (the first two
// open, the others locked until unlocked) and the loading page; the menus'
// and the levels' texts.
void FrontEndInterface(SampleLevel& level) {
    AddHudPage(level, {{"ref_logo", 320, 300}, {"ref_title", 320, 200}});
    AddPage(level, "pui_mainmenu", {{"ref_menu_logo", 320, 380}, {"ref_menu_title", 320, 300},
                                    {"ref_menu_1", 320, 220}, {"ref_menu_2", 320, 180}, {"ref_menu_3", 320, 140},
                                    {"ref_menu_4", 320, 100}, {"ref_menu_5", 320, 60}});
    AddPage(level, "pui_difficulty", {{"ref_difficulty_title", 320, 320}, {"ref_difficulty", 320, 250}});
    AddPage(level, "pui_loading", {{"ref_loading", 320, 240}});
    SknMaterial logo;
    logo.textures[0] = "textures\\ui_logo.tga";
    logo.colours[0] = 0xFFFFFFFFu;
    level.textures.push_back({"ui_logo", kTitleColour});
    level.skins.push_back(SknNamed("models\\ui_logo_lod0.skn", {{"lod0", {SknHWSquareMesh("logo", logo, 48.0f)}}}));
    level.anims.push_back(AnmNamed("anims\\ui_logo.anm", 0, 30, 30, 1, {AnmChainTree("ui_logo", {"logo"}, 0.0f)}));
    level.anims.push_back(AnmNamed("anims\\ui_logo_ref.anm", 0, 30, 30, 1, {AnmChainTree("ui_logo", {"logo"}, 0.0f)}));
    level.templates.push_back({"ui_logo", {"ui_logo", "ui_logo_ref"}, {"ui_logo_lod0"}, ""});
    UiChunkSpec spec;
    for (const char* page : {"pui_main", "pui_mainmenu", "pui_difficulty", "pui_loading"})
        spec.pageObjects.push_back(uint32_t(UiNameIndex(spec.pages, page)));
    for (const auto& [page, reference] : {std::pair<std::string, std::string>{"pui_main", "ref_logo"},
                                          {"pui_mainmenu", "ref_menu_logo"}}) {
        UiWidgetRecord widget;
        widget.templateIndex = uint32_t(UiNameIndex(spec.templates, "ui_logo"));
        widget.page = UiNameIndex(spec.pages, page);
        widget.reference = UiNameIndex(spec.references, reference);
        spec.widgets.push_back(widget);
    }
    spec.texts.push_back(HudText(spec, "ui_shell_title", "ref_title", 2.0f, kTitleColour));
    // The main menu: new game (command 1), load game (2, while there is a
    // save), options (3), extras (36) and quit (27).
    spec.texts.push_back(HudText(spec, "ui_shell_title", "ref_menu_title", 2.0f, kTitleColour, "pui_mainmenu"));
    spec.texts.push_back(MenuText(spec, "pui_mainmenu", "ui_mainmenu_newgame", "ref_menu_1", 100, -1, 200));
    spec.texts.push_back(MenuText(spec, "pui_mainmenu", "ui_mainmenu_loadgame", "ref_menu_2", 200, 100, 300));
    spec.texts.push_back(MenuText(spec, "pui_mainmenu", "ui_mainmenu_options", "ref_menu_3", 300, 200, 3600));
    spec.texts.push_back(MenuText(spec, "pui_mainmenu", "ui_mainmenu_extras", "ref_menu_4", 3600, 300, 2700));
    spec.texts.push_back(MenuText(spec, "pui_mainmenu", "ui_mainmenu_quit", "ref_menu_5", 2700, 3600, -1));
    // The difficulties (command 71, one line each), under their title.
    spec.texts.push_back(HudText(spec, "ui_difficulty_title", "ref_difficulty_title", 1.8f, kTitleColour,
                                 "pui_difficulty"));
    for (int32_t line = 0; line < 4; ++line)
        spec.texts.push_back(MenuText(spec, "pui_difficulty", "ui_difficulty_" + std::to_string(line + 1),
                                      "ref_difficulty", 7100 + line, line > 0 ? 7100 + line - 1 : -1,
                                      line < 3 ? 7100 + line + 1 : -1));
    // The loading page's text: shown, never selected.
    spec.texts.push_back(MenuText(spec, "pui_loading", "ui_loading", "ref_loading", 9900, -1, -1));
    std::vector<TextChunkEntry> texts = {{"ui_shell_title", WideText("HALDEN ARTS")},
                                  {"lev_shell", WideText("Front End")},
                                  {"lev_1_m1", WideText("The Creek")},
                                  {"ui_mainmenu_newgame", WideText("New Game")},
                                  {"ui_mainmenu_options", WideText("Options")},
                                  {"ui_mainmenu_quit", WideText("Quit")},
                                  {"ui_difficulty_title", WideText("Difficulty")},
                                  {"ui_difficulty_1", WideText("Easy")},
                                  {"ui_difficulty_2", WideText("Normal")},
                                  {"ui_difficulty_3", WideText("Hard")},
                                  {"ui_difficulty_4", WideText("Insane")},
                                  {"ui_loading", WideText("Loading...")},
                                  {"ui_mainmenu_loadgame", WideText("Load Game")}};
    OptionsInterface(level, spec, texts);
    CheatsInterface(level, spec, texts);
    SaveMenuInterface(level, spec, texts, true);
    ExtrasInterface(level, spec, texts);
    OpeningSubtitles(spec, texts);
    CursorWidget(level, spec);
    level.patterns.push_back(LegalPicture());
    AddWidgetKindTexts(spec, texts);
    level.ui = WriteUiChunk(spec);
    level.texts = WriteTextChunk(texts);
}
