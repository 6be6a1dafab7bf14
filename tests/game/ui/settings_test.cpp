// The options pages: the graphics page's display modes, pending copy,
// brightness preview and Apply (on a device whose modes and mode changes the
// test decides), the value labels, the controls' reset, and the key-binding
// widget's capture and binding rules.
#include <cstring>
#include <string>
#include <vector>

#include "engine/gfx/d3d/gfx_device.h"
#include "game/objects/object_factory.h"
#include "game/player/control_system.h"
#include "game/save/option_registry.h"
#include "game/ui/key_binding_control.h"
#include "game/ui/menu_page.h"
#include "game/ui/menu_system.h"
#include "game/ui/menu_widgets.h"
#include "game/ui/settings_pages.h"
#include "tests/engine/gfx/gfx_test_window.h"
#include "tests/game/player/fake_input.h"
#include "tests/game/ui/ui_fixture.h"

namespace {

// Exercises the options pages by opening them in the game's menu system, changing widgets directly
// and checking the options, the labels and the calls that reach the device. ModeDevice answers the
// display-mode questions and records mode changes and gamma, so no test depends on the monitor.
// Graphics settings are edited in a pending copy that Apply moves into the options, while volumes,
// mouse sensitivity and key bindings take effect at once. BuildPage lays out just the widgets a
// test needs, with the id deciding which setting a widget edits. Page changes are queued, so a
// test either inspects the queue or calls Settle to carry them out.
constexpr float kSettingsStep = 0.01f;
constexpr int32_t kKeyA = 30, kKeyB = 48, kKeyC = 46, kKeyI = 23, kKeyP = 25, kKeyS = 31, kKeyW = 17,
                  kKeyX = 45;

// The real device, with a display-mode list, a full-screen answer and a
// mode change of the test's choosing; the gamma ramps it is given are noted.
class ModeDevice : public GFX_Device {
  public:
    // The cast relies on GFX_CreateDeviceAs handing back the object it was given. The constructor
    // is private, so a ModeDevice comes into being only through here.
    static ModeDevice* Create(Win_Window* window) {
        return static_cast<ModeDevice*>(
            GFX_CreateDeviceAs(new ModeDevice(), nullptr, window, 64, 64, 32, true, false));
    }
    // The caller gets a fresh array and must return it through FreeDisplayModes, which matches the
    // new[] here with delete[]. An empty list gives a null pointer and 0.
    int GetDisplayModes(GFX_DisplayMode** out) override {
        *out = modes.empty() ? nullptr : new GFX_DisplayMode[modes.size()];
        for (size_t i = 0; i < modes.size(); ++i) (*out)[i] = modes[i];
        return int(modes.size());
    }
    void FreeDisplayModes(GFX_DisplayMode* list) override { delete[] list; }
    // Only query 0 is answered by the test's flag; the rest go to the real device, so its other
    // capabilities stay as they are.
    int QueryCaps(int query) const override {
        return query == 0 ? (fullScreen ? 1 : 0) : GFX_Device::QueryCaps(query);
    }
    // Notes the request as text, such as "1024x768x32", and returns the chosen answer without
    // changing the real display. A refused change is noted too, so a test can tell a failed
    // attempt from none.
    bool ChangeDisplayMode(int width, int height, int bits, bool) override {
        changes.push_back(std::to_string(width) + "x" + std::to_string(height) + "x" + std::to_string(bits));
        return changeWorks;
    }
    // Only the red value is kept, which is enough for tests that compare a single brightness. The
    // call still goes on to the real device.
    void SetGamma(float red, float green, float blue) override {
        gammas.push_back(red);
        GFX_Device::SetGamma(red, green, blue);
    }

    std::vector<GFX_DisplayMode> modes;
    bool changeWorks = true;
    bool fullScreen = true;
    std::vector<std::string> changes;
    std::vector<float> gammas;

  private:
    ModeDevice() = default;
};

class SettingsTest : public UiTest {
  protected:
    void SetUp() override {
        // The device must exist before the base fixture sets up the game, so that the game adopts
        // it; the check after the base setup confirms that it did.
        m_device = ModeDevice::Create(m_window.window);
        ASSERT_NE(m_device, nullptr);
        UiTest::SetUp();
        ASSERT_EQ(m_game->GetDevice(), m_device);
        m_savedControl = m_game->m_control;
        // The bindings are filled in before the game gets to see this control system.
        m_control.SetDefaultBindings(0);
        m_game->m_control = &m_control;
        m_menus = m_game->m_menus;
        g_kivClock.dt = kSettingsStep;
    }
    void TearDown() override {
        // The pages close while the fake control system is still installed, and the game's own is
        // put back before the base teardown, since m_control goes away with the fixture.
        m_menus->Reset();
        m_game->m_control = m_savedControl;
        while (m_game->IsPaused()) m_game->Pause(false, false);
        UiTest::TearDown();
    }
    // Widgets on the page by their text keys ("ui_progressbar" makes a value
    // bar, "ui_keymapping" a key-binding line) and ids, each the down
    // neighbour of the one before; the key names' texts as given.
    void BuildPage(const std::string& page, const std::vector<std::pair<std::string, int32_t>>& items,
                   std::vector<TextChunkEntry> texts = {}) {
        // Neighbours follow the order of the items, with -1 at both ends. For ids 4800 and 7600,
        // the first has 7600 below it and the second has 4800 above it.
        UiChunkSpec spec;
        for (size_t i = 0; i < items.size(); ++i) {
            UiTextRecord r = SpecText(spec, items[i].first, page, "", 1.0f, 0xFFFFFFFFu, items[i].second);
            r.up = i > 0 ? items[i - 1].second : -1;
            r.down = i + 1 < items.size() ? items[i + 1].second : -1;
            spec.texts.push_back(r);
        }
        ASSERT_TRUE(LoadAssets());
        ASSERT_TRUE(LoadUi(spec));
        ASSERT_TRUE(LoadTexts(texts));
        m_ui->SetupLevel();
    }
    // A press has to come after NextFrame and before the control system's update to count as new
    // in this frame; the menus then see the result.
    void Frame(int32_t press = 0) {
        m_input.NextFrame();
        if (press != 0) m_input.Press(0, press);
        m_control.Update(kSettingsStep);
        m_menus->Update();
    }
    // Gives up after 500 frames, so a page change that never completes fails the test rather than
    // hanging it.
    void Settle() {
        for (int i = 0; i < 500 && m_menus->GetPendingCount() > 0; ++i) Frame();
    }
    void Open(const char* page) {
        m_menus->OpenMenu(page, nullptr);
        Settle();
        ASSERT_STREQ(m_menus->GetTopPage(), page);
    }
    UIWidget* WidgetWithId(int32_t id) {
        for (UIWidget* w : Widgets())
            if (w->GetId() == id) return w;
        return nullptr;
    }
    template <class T>
    T* WidgetAs(int32_t id) {
        // Null both when no widget has the id and when it is of another type, so one ASSERT_NE
        // covers both mistakes.
        return dynamic_cast<T*>(WidgetWithId(id));
    }
    // Hands the command straight to the top page, as if the widget had been chosen, without going
    // through focus or input.
    void Command(int32_t id) { m_menus->GetTop()->OnCommand(m_menus, WidgetWithId(id)); }

    GfxTestWindow m_window;
    ModeDevice* m_device = nullptr;
    FakeInput m_input{1};
    ControlSystem m_control{&m_input};
    ControlSystem* m_savedControl = nullptr;
    MenuSystem* m_menus = nullptr;
};

// --- Display modes ----------------------------------------------------------------------------------------

TEST(DisplayModeListTest, KeepsTheUsableModesOnce) {
    const std::vector<GFX_DisplayMode> modes = {
        {800, 600, 16},  {800, 600, 32},   {720, 480, 32},  {800, 600, 32},  {1920, 1080, 32}, {1280, 720, 32},
        {1280, 1024, 16}, {640, 480, 24}, {600, 450, 32}, {1600, 1200, 32}, {1024, 768, 32},
    };
    uint32_t out[SETTINGS_MAX_DISPLAY_MODES] = {};
    // Eleven modes go in and six come out, in the order the device gave them: 1600 x 1200 stays
    // ahead of 1024 x 768. The shape is judged by ratio, so 4:3, 5:4 and 16:9 pass, and 600 x 450
    // fails on width alone.
    const int n = BuildDisplayModeList(modes.data(), int(modes.size()), out, SETTINGS_MAX_DISPLAY_MODES);
    const std::vector<uint32_t> kept(out, out + n);
    // 3:2, too wide, 24 bits and too narrow are left out; the second 800 x 600 x 32 too.
    EXPECT_EQ(kept, (std::vector<uint32_t>{PackDisplayMode(800, 600, 16), PackDisplayMode(800, 600, 32),
                                           PackDisplayMode(1280, 720, 32), PackDisplayMode(1280, 1024, 16),
                                           PackDisplayMode(1600, 1200, 32), PackDisplayMode(1024, 768, 32)}));
    // Never more than the room given.
    uint32_t two[3] = {0, 0, 0xDEAD};
    // The third element is a marker behind the room of two; it must survive although more usable
    // modes follow.
    EXPECT_EQ(BuildDisplayModeList(modes.data(), int(modes.size()), two, 2), 2);
    EXPECT_EQ(two[2], 0xDEADu);
    // A null list gives no modes, whatever count comes with it.
    EXPECT_EQ(BuildDisplayModeList(nullptr, 5, out, SETTINGS_MAX_DISPLAY_MODES), 0);
}

TEST_F(SettingsTest, TheResolutionChoiceListsTheDevicesModesFromTheCurrentOne) {
    // 720 x 480 is dropped from the list, so two modes remain and the current one is at index 1.
    m_device->modes = {{800, 600, 16}, {800, 600, 32}, {720, 480, 32}};
    m_game->m_options.m_resolution = PackDisplayMode(800, 600, 32);
    BuildPage("pui_gfxopt", {{"ui_progressbar", 4800}, {"ui_apply", 7600}});
    Open("GfxOpt");
    ASSERT_EQ(SettingsDisplayModeCount(), 2);
    auto* choice = WidgetAs<UIValueBar>(4800);
    ASSERT_NE(choice, nullptr);
    EXPECT_EQ(choice->GetIndex(), 1);
    EXPECT_EQ(Wide(choice->GetLabel()), u"800x600x32");
    choice->SetIndex(0, true);
    EXPECT_EQ(Wide(choice->GetLabel()), u"800x600x16");
    EXPECT_EQ(SettingsPendingDisplayMode(), PackDisplayMode(800, 600, 16));
    // A mode the list does not hold starts the choice at its first entry.
    m_game->m_options.m_resolution = PackDisplayMode(1024, 768, 32);
    m_menus->GetTop()->SelectDefaultWidget(true);
    EXPECT_EQ(choice->GetIndex(), 0);
}

// --- Apply --------------------------------------------------------------------------------------------------

TEST_F(SettingsTest, ApplyChangesTheModeFirstThenStoresThePendingValuesInTheOptionsFile) {
    m_device->modes = {{800, 600, 32}, {1024, 768, 32}};
    m_game->m_options.m_resolution = PackDisplayMode(800, 600, 32);
    m_game->m_options.m_brightness = 1.5f;
    BuildPage("pui_gfxopt", {{"ui_progressbar", 4800}, {"ui_progressbar", 4700}, {"ui_checkbox", 5500},
                             {"ui_apply", 7600}});
    Open("GfxOpt");
    WidgetAs<UIValueBar>(4800)->SetIndex(1, true);
    // The bar runs in steps of 0.1 from 1.0, so index 8 is 1.0 + 0.8.
    WidgetAs<UIValueBar>(4700)->SetIndex(8, true);  // 1.8
    auto* shadows = WidgetAs<UICheckbox>(5500);
    ASSERT_NE(shadows, nullptr);
    const bool shadowsBefore = m_game->m_options.m_enableShadows;
    UIWidgetSelection selection;
    // Selecting the checkbox flips its pending value. The selection object is only there because
    // Navigate needs one.
    shadows->Navigate(&selection, UI_INPUT_SELECT);
    // Nothing reaches the options before Apply.
    EXPECT_FLOAT_EQ(m_game->m_options.m_brightness, 1.5f);
    EXPECT_EQ(m_game->m_options.m_enableShadows, shadowsBefore);
    Command(7600);
    EXPECT_EQ(m_device->changes, (std::vector<std::string>{"1024x768x32"}));
    EXPECT_EQ(m_game->m_options.m_resolution, PackDisplayMode(1024, 768, 32));
    EXPECT_NEAR(m_game->m_options.m_brightness, 1.8f, 1e-5f);
    EXPECT_EQ(m_game->m_options.m_enableShadows, !shadowsBefore);
    ASSERT_EQ(m_menus->GetPendingCount(), 1);  // back
    // The options file written afterwards holds them.
    Settle();
    m_game->SaveOptionsIfChanged();
    // Both values are wiped between writing and loading, so what is checked below can only have
    // come from the file.
    m_game->m_options.m_resolution = 0;
    m_game->m_options.m_brightness = 0.0f;
    ASSERT_TRUE(OptionRegistry::Global().Load());
    EXPECT_EQ(m_game->m_options.m_resolution, PackDisplayMode(1024, 768, 32));
    EXPECT_NEAR(m_game->m_options.m_brightness, 1.8f, 1e-5f);
}

TEST_F(SettingsTest, AFailedModeChangeKeepsTheOldResolutionAndAppliesNothing) {
    m_device->modes = {{800, 600, 32}, {1024, 768, 32}};
    m_device->changeWorks = false;
    m_game->m_options.m_resolution = PackDisplayMode(800, 600, 32);
    m_game->m_options.m_drawDistance = 1.0f;
    BuildPage("pui_gfxopt", {{"ui_progressbar", 4800}, {"ui_progressbar", 8200}, {"ui_apply", 7600}});
    Open("GfxOpt");
    WidgetAs<UIValueBar>(4800)->SetIndex(1, true);
    WidgetAs<UIValueBar>(8200)->SetIndex(0, true);  // 0.25
    // Cleared after the widgets were moved and just before Apply, so a set mark could only come
    // from Apply itself.
    m_game->m_options.m_changed = 0;
    Command(7600);
    EXPECT_EQ(m_device->changes, (std::vector<std::string>{"1024x768x32"}));
    // The options still name the mode that works, and nothing else changed.
    EXPECT_EQ(m_game->m_options.m_resolution, PackDisplayMode(800, 600, 32));
    EXPECT_FLOAT_EQ(m_game->m_options.m_drawDistance, 1.0f);
    EXPECT_EQ(m_game->m_options.m_changed, 0);
    // The queue is inspected without settling: the one pending page must be the notice, where a
    // successful Apply queues the way back.
    ASSERT_EQ(m_menus->GetPendingCount(), 1);
    EXPECT_STREQ(m_menus->GetPendingPage(0), "Notify");
    EXPECT_STREQ(m_menus->GetDialogMessage(), "ui_notify_badres");
}

TEST_F(SettingsTest, InAWindowTheChosenModeIsStoredWithoutAChange) {
    m_device->modes = {{800, 600, 32}, {1024, 768, 32}};
    // With this answer the page takes the game to be in a window, where there is no display mode
    // to switch; the choice is only remembered.
    m_device->fullScreen = false;
    m_game->m_options.m_resolution = PackDisplayMode(800, 600, 32);
    BuildPage("pui_gfxopt", {{"ui_progressbar", 4800}, {"ui_apply", 7600}});
    Open("GfxOpt");
    WidgetAs<UIValueBar>(4800)->SetIndex(1, true);
    Command(7600);
    EXPECT_TRUE(m_device->changes.empty());
    EXPECT_EQ(m_game->m_options.m_resolution, PackDisplayMode(1024, 768, 32));
}

// The graphics widgets start from the current options, even those set up
// before the apply widget on the first opening.
TEST_F(SettingsTest, ThePendingCopyIsTakenWhenTheGraphicsPageOpens) {
    // The options change after the fixture is up but before the page opens, so a pending copy
    // taken any earlier would show old values here.
    m_game->m_options.m_drawDistance = 0.5f;
    m_game->m_options.m_textureQuality = 1;
    BuildPage("pui_gfxopt", {{"ui_progressbar", 8200}, {"ui_progressbar", 8100}, {"ui_apply", 7600}},
              {{"ui_gfxmenu_tq1", u"Medium"}});
    Open("GfxOpt");
    auto* distance = WidgetAs<UIValueBar>(8200);
    ASSERT_NE(distance, nullptr);
    EXPECT_FLOAT_EQ(distance->GetValue(), 0.5f);
    EXPECT_EQ(Wide(distance->GetLabel()), u"50%");
    EXPECT_EQ(WidgetAs<UIValueBar>(8100)->GetIndex(), 1);
    EXPECT_EQ(Wide(WidgetAs<UIValueBar>(8100)->GetLabel()), u"Medium");
    EXPECT_FLOAT_EQ(SettingsPendingOptions().m_drawDistance, 0.5f);
}

TEST_F(SettingsTest, TheBrightnessBarPreviewsAndLeavingWithoutApplyTakesItBack) {
    m_game->m_options.m_brightness = 1.5f;
    BuildPage("pui_gfxopt", {{"ui_progressbar", 4700}, {"ui_back", 7800}});
    Open("GfxOpt");
    auto* bar = WidgetAs<UIValueBar>(4700);
    ASSERT_NE(bar, nullptr);
    // The bar counts tenths above 1.0, so 1.5 is index 5 and index 9 below is 1.9.
    EXPECT_EQ(bar->GetIndex(), 5);
    EXPECT_EQ(Wide(bar->GetLabel()), u"1.5");
    // Gamma set during start-up or opening is dropped, so the next entry must come from moving the
    // bar.
    m_device->gammas.clear();
    bar->SetIndex(9, true);
    ASSERT_FALSE(m_device->gammas.empty());
    EXPECT_NEAR(m_device->gammas.back(), 1.9f, 1e-5f);
    EXPECT_EQ(Wide(bar->GetLabel()), u"1.9");
    // The preview reaches the screen only; the option keeps 1.5, which is what the back command
    // needs to restore the picture.
    EXPECT_FLOAT_EQ(m_game->m_options.m_brightness, 1.5f);
    Command(7800);
    // Checked before Settle: the old brightness returns with the command itself, not when the page
    // has closed.
    EXPECT_NEAR(m_device->gammas.back(), 1.5f, 1e-5f);
    Settle();
    EXPECT_STRNE(m_menus->GetTopPage(), "GfxOpt");
    EXPECT_FLOAT_EQ(m_game->m_options.m_brightness, 1.5f);
}

// --- Labels and live values ---------------------------------------------------------------------------------

TEST_F(SettingsTest, ValueLabelsShowTheirValues) {
    m_game->m_options.m_mouseSensitivity = 0.2f;
    m_game->m_options.m_soundVolume = 0.8f;
    BuildPage("pui_options", {{"ui_progressbar", 6800}, {"ui_progressbar", 5600}, {"ui_progressbar", 8000},
                              {"ui_progressbar", 5000}, {"ui_progressbar", 8200}},
              {{"ui_gfxmenu_lod3", u"High"}});
    Open("Options");
    auto* mouse = WidgetAs<UIValueBar>(6800);
    ASSERT_NE(mouse, nullptr);
    EXPECT_EQ(Wide(mouse->GetLabel()), u"20");
    // The 11th position of 21.
    mouse->SetIndex(10, true);
    // Position 10 of 0 to 20 is 10 / 20 = 0.5, shown as 50. The mouse setting goes straight into
    // the options, with no Apply.
    EXPECT_EQ(Wide(mouse->GetLabel()), u"50");
    EXPECT_FLOAT_EQ(m_game->m_options.m_mouseSensitivity, 0.5f);
    EXPECT_EQ(m_game->m_options.m_changed, 1);
    // A volume is stored and applied at once.
    auto* sound = WidgetAs<UIValueBar>(5600);
    const uint32_t sounds = m_menus->GetSoundsStarted();
    // The volume moves by 0.05 a step, so 0.8 becomes 0.75. The one extra sound is the command
    // sound played with the new volume.
    sound->SetIndex(sound->GetIndex() - 1, true);
    EXPECT_NEAR(m_game->m_options.m_soundVolume, 0.75f, 1e-5f);
    EXPECT_EQ(Wide(sound->GetLabel()), u"75");
    EXPECT_EQ(m_menus->GetSoundsStarted(), sounds + 1);
    // The maximum textures count from 1; the level of detail names its text; the draw distance in percent.
    auto* textures = WidgetAs<UIValueBar>(8000);
    textures->SetIndex(1, true);
    EXPECT_EQ(Wide(textures->GetLabel()), u"2");
    // This value lands in the pending copy and not in the options, unlike the mouse and the volume
    // above.
    EXPECT_EQ(SettingsPendingOptions().m_maxTextures, 2);
    auto* lod = WidgetAs<UIValueBar>(5000);
    lod->SetIndex(3, true);
    EXPECT_EQ(Wide(lod->GetLabel()), u"High");
    auto* distance = WidgetAs<UIValueBar>(8200);
    distance->SetIndex(0, true);
    EXPECT_EQ(Wide(distance->GetLabel()), u"25%");
}

// A slider in a volume's place edits that volume: each step of its knob is
// stored and applied at once with the command sound; the ends hold.
TEST_F(SettingsTest, AVolumeSliderStoresEachStepOfItsKnob) {
    m_game->m_options.m_musicVolume = 0.9f;
    BuildPage("pui_options", {{"ui_slider", 5700}}, {});
    Open("Options");
    auto* music = WidgetAs<UISlider>(5700);
    ASSERT_NE(music, nullptr);
    // The knob's offset is the volume's share of the slider's length, so 0.9 puts it at nine
    // tenths.
    EXPECT_NEAR(music->GetKnobOffset(), 0.9f * UISlider::kLength, 1e-3f);
    UIWidgetSelection page;
    const uint32_t sounds = m_menus->GetSoundsStarted();
    EXPECT_TRUE(music->Navigate(&page, UI_INPUT_RIGHT));
    EXPECT_NEAR(m_game->m_options.m_musicVolume, 0.95f, 1e-5f);
    EXPECT_EQ(m_menus->GetSoundsStarted(), sounds + 1);
    EXPECT_EQ(m_game->m_options.m_changed, 1);
    music->Navigate(&page, UI_INPUT_RIGHT);
    music->Navigate(&page, UI_INPUT_RIGHT);  // already at the end: nothing more
    EXPECT_NEAR(m_game->m_options.m_musicVolume, 1.0f, 1e-5f);
    // Three presses but two sounds: 0.9 goes to 0.95 and then to 1.0, and the third press changes
    // nothing, so it stays silent.
    EXPECT_EQ(m_menus->GetSoundsStarted(), sounds + 2);
    // Twenty steps of 0.05 lead from 1.0 to 0; the other ten push against the end and must not
    // take the volume below it.
    for (int i = 0; i < 30; ++i) music->Navigate(&page, UI_INPUT_LEFT);
    EXPECT_NEAR(m_game->m_options.m_musicVolume, 0.0f, 1e-5f);
    EXPECT_NEAR(music->GetKnobOffset(), 0.0f, 1e-3f);
}

TEST_F(SettingsTest, ResettingTheControlsRestoresTheDefaultsAndTheMouseScale) {
    BuildPage("pui_showcontrols", {{"ui_reset", 4600}});
    Open("ShowControls");
    // Both settings are moved off their defaults first, so the checks below show that the reset
    // did the work.
    m_control.m_inputActions[0][CONTROL_FIRE] = kKeyC;
    m_game->m_options.m_mouseSensitivity = 0.9f;
    Command(4600);
    ASSERT_EQ(m_menus->GetPendingCount(), 1);
    EXPECT_STREQ(m_menus->GetPendingPage(0), "YesNo");
    EXPECT_STREQ(m_menus->GetDialogMessage(), "ui_yesno_resetcontrols");
    // The question must be on screen before it can be answered. Until then the reset has only been
    // asked for.
    Settle();
    m_menus->AnswerDialog(true);
    EXPECT_EQ(m_control.m_inputActions[0][CONTROL_FIRE], 0x10004);
    EXPECT_FLOAT_EQ(m_game->m_options.m_mouseSensitivity, 0.5f);
    EXPECT_STREQ(m_menus->GetDialogMessage(), "ui_notify_resetcontrols");
}

// --- Key bindings ---------------------------------------------------------------------------------------------

class KeyBindingControlTest : public SettingsTest {
  protected:
    void SetUp() override {
        SettingsTest::SetUp();
        BuildPage("pui_showcontrols", {{"ui_keymapping", 4400}, {"ui_keymapping", 4401}, {"ui_keymapping", 4410}},
                  {{"ControlActionMoveForward", u"Forward"},
                   {"ControlActionMoveBackward", u"Back"},
                   {"KIV_INPUT_VK_W", u"W"},
                   {"KIV_INPUT_VK_S", u"S"},
                   {"KIV_INPUT_VK_I", u"I"},
                   {"KIV_INPUT_AORB", u"%s or %s"},
                   {"KIV_INPUT_UNASSIGNED", u"-"},
                   {"KIV_INPUT_ASSIGNKEY", u"Press a key"}});
        Open("ShowControls");
        m_forward = WidgetAs<KeyBindingControl>(4400);
        m_backward = WidgetAs<KeyBindingControl>(4401);
        ASSERT_NE(m_forward, nullptr);
        ASSERT_NE(m_backward, nullptr);
    }
    // One frame of the capture: the keys, the control system, the widget.
    void CaptureFrame(int32_t press = 0, int32_t release = 0) {
        // A release is applied before a press, so one frame can hold both, and 0 stands for
        // neither. The widget is updated last, once the control system has read the frame's keys.
        m_input.NextFrame();
        if (release != 0) m_input.Release(0, release);
        if (press != 0) m_input.Press(0, press);
        m_control.Update(kSettingsStep);
        m_menus->Update();
        m_forward->Update();
    }
    // Column 0 holds an action's primary key and column 1 its secondary; 0 means that no key is
    // bound.
    int32_t Key(int column, int action) const { return m_control.m_inputActions[column][action]; }
    // Writes the table directly, past the rules of AssignKey, and leaves the line's text as it
    // was. A test that reads the text afterwards must call UpdateText or go through AssignKey.
    void Bind(int action, int32_t primary, int32_t secondary) {
        m_control.m_inputActions[0][action] = primary;
        m_control.m_inputActions[1][action] = secondary;
    }

    KeyBindingControl* m_forward = nullptr;
    KeyBindingControl* m_backward = nullptr;
};

TEST_F(KeyBindingControlTest, EachLineShowsItsActionAndKeys) {
    EXPECT_EQ(m_forward->GetAction(), CONTROL_MOVE_FORWARD);
    EXPECT_EQ(Wide(m_forward->GetText()), u"Forward");
    EXPECT_EQ(Wide(m_forward->GetValueText()), u"W");
    EXPECT_EQ(m_forward->GetTypeFlags(), 1090u);
    EXPECT_FALSE(m_forward->m_widgetFlags & UI_WIDGET_DISABLED);
    // Line 10 of the page has no action.
    UIWidget* none = WidgetWithId(4410);
    EXPECT_TRUE(none->m_widgetFlags & UI_WIDGET_DISABLED);
    EXPECT_FALSE(none->m_visibility & 1u);
    const struct {
        int32_t code, line;
        int action;
    } rows[] = {{44, 9, CONTROL_FIRE_SPECIAL}, {45, 0, CONTROL_TURBO_JUMP}, {45, 6, CONTROL_ZOOM},
                {45, 9, CONTROL_USE},          {45, 11, 35},                {46, 0, 35},
                {44, 12, 35}};
    for (const auto& r : rows) EXPECT_EQ(KeyBindingControl::ActionOfLine(r.code, r.line), r.action) << r.code;
}

TEST_F(KeyBindingControlTest, AssigningFollowsTheBindingRules) {
    // A third key on A and B leaves B and the new key.
    Bind(CONTROL_MOVE_FORWARD, kKeyA, kKeyB);
    // With both places taken, the oldest key gives way: A is dropped, B moves to primary and C
    // becomes secondary.
    m_forward->AssignKey(kKeyC);
    EXPECT_EQ(Key(0, CONTROL_MOVE_FORWARD), kKeyB);
    EXPECT_EQ(Key(1, CONTROL_MOVE_FORWARD), kKeyC);
    // A key of another listed action moves: that action's secondary moves up.
    Bind(CONTROL_MOVE_FORWARD, kKeyW, 0);
    Bind(CONTROL_MOVE_BACKWARD, kKeyS, kKeyX);
    // Forward holds W alone, so S fills its secondary place. Backward loses S, and X moves up to
    // keep its primary place filled.
    m_forward->AssignKey(kKeyS);
    EXPECT_EQ(Key(0, CONTROL_MOVE_FORWARD), kKeyW);
    EXPECT_EQ(Key(1, CONTROL_MOVE_FORWARD), kKeyS);
    EXPECT_EQ(Key(0, CONTROL_MOVE_BACKWARD), kKeyX);
    EXPECT_EQ(Key(1, CONTROL_MOVE_BACKWARD), 0);
    EXPECT_EQ(Wide(m_forward->GetValueText()), u"W or S");
    // The action's own primary chosen again is unbound; the secondary moves up.
    m_forward->AssignKey(kKeyW);
    EXPECT_EQ(Key(0, CONTROL_MOVE_FORWARD), kKeyS);
    EXPECT_EQ(Key(1, CONTROL_MOVE_FORWARD), 0);
    EXPECT_EQ(Wide(m_forward->GetValueText()), u"S");
    // Its own secondary likewise.
    Bind(CONTROL_MOVE_FORWARD, kKeyW, kKeyS);
    m_forward->AssignKey(kKeyS);
    EXPECT_EQ(Key(0, CONTROL_MOVE_FORWARD), kKeyW);
    EXPECT_EQ(Key(1, CONTROL_MOVE_FORWARD), 0);
    // No key left.
    Bind(CONTROL_MOVE_FORWARD, 0, 0);
    // Bind does not touch the text, so it has to be rebuilt before it can show the unassigned
    // sign.
    m_forward->UpdateText();
    EXPECT_EQ(Wide(m_forward->GetValueText()), u"-");
    EXPECT_EQ(m_game->m_options.m_changed, 1);
}

TEST_F(KeyBindingControlTest, ACaptureTakesTheNextKeyOnceAllKeysWereUp) {
    Bind(CONTROL_MOVE_FORWARD, kKeyW, 0);
    // Starting the capture also stops the menus from taking input, or the key pressed for the
    // binding would move the focus or choose something as well.
    Command(4400);
    EXPECT_TRUE(m_forward->IsCapturing());
    EXPECT_EQ(Wide(m_forward->GetValueText()), u"Press a key");
    EXPECT_TRUE(m_menus->GetFlags() & MENU_INPUT_SUSPENDED);
    EXPECT_TRUE(m_menus->GetFlags() & MENU_NO_INPUT);
    // The key that selected the line is still down: not taken.
    m_input.Press(0, kReturn);
    CaptureFrame();
    EXPECT_TRUE(m_forward->IsCapturing());
    CaptureFrame(0, kReturn);
    CaptureFrame(kKeyI);
    EXPECT_FALSE(m_forward->IsCapturing());
    EXPECT_EQ(Key(0, CONTROL_MOVE_FORWARD), kKeyW);
    EXPECT_EQ(Key(1, CONTROL_MOVE_FORWARD), kKeyI);
    EXPECT_EQ(Wide(m_forward->GetValueText()), u"W or I");
    EXPECT_FALSE(m_menus->GetFlags() & MENU_INPUT_SUSPENDED);
    EXPECT_FALSE(m_menus->GetFlags() & MENU_NO_INPUT);
    // The key that ended the capture sets nothing off until it is let go.
    EXPECT_TRUE(m_control.IsSuppressed(CONTROL_MOVE_FORWARD));
}

TEST_F(KeyBindingControlTest, EscapeKeepsTheBindingsAndThePauseKeyIsRefused) {
    Bind(CONTROL_MOVE_FORWARD, kKeyW, 0);
    Bind(CONTROL_NRM_START, kKeyP, 0);
    Command(4400);
    // One frame with no key down makes the capture ready, so the P that follows is turned down for
    // being the pause key and not for coming too early.
    CaptureFrame();
    CaptureFrame(kKeyP);
    EXPECT_TRUE(m_forward->IsCapturing());
    EXPECT_EQ(Key(0, CONTROL_NRM_START), kKeyP);
    EXPECT_EQ(Key(1, CONTROL_MOVE_FORWARD), 0);
    // P has to be let go so that the Escape press comes with no other key down. The sounds are
    // counted only after this, so the one sound below belongs to the cancelled capture.
    CaptureFrame(0, kKeyP);
    const uint32_t sounds = m_menus->GetSoundsStarted();
    CaptureFrame(kEscape);
    EXPECT_FALSE(m_forward->IsCapturing());
    EXPECT_EQ(Key(0, CONTROL_MOVE_FORWARD), kKeyW);
    EXPECT_EQ(Key(1, CONTROL_MOVE_FORWARD), 0);
    EXPECT_EQ(Wide(m_forward->GetValueText()), u"W");
    EXPECT_EQ(m_menus->GetSoundsStarted(), sounds + 1);
    // The escape key does not also leave the page.
    CaptureFrame();
    Settle();
    EXPECT_STREQ(m_menus->GetTopPage(), "ShowControls");
}

TEST_F(KeyBindingControlTest, AMouseButtonIsTakenWhenNoKeyIsDown) {
    Bind(CONTROL_MOVE_FORWARD, kKeyW, 0);
    Command(4400);
    CaptureFrame();
    // The button code comes in through the same Press call as a key and follows the same rules: W
    // stays primary and the button becomes secondary.
    CaptureFrame(0x10005);
    EXPECT_EQ(Key(1, CONTROL_MOVE_FORWARD), 0x10005);
}

// The "a or b" text comes from data: a text that is no format for two keys is shown as it stands.
TEST_F(KeyBindingControlTest, ABadKeyPairTextIsShownUnformatted) {
    // In a printf format %n stores through a pointer argument, so a text holding it must not be
    // formatted with two key names. The names of W and S are loaded too, so the pair text is the
    // only odd one.
    ASSERT_TRUE(LoadTexts({{"KIV_INPUT_AORB", u"%s or %n %s"},
                           {"KIV_INPUT_VK_W", u"W"},
                           {"KIV_INPUT_VK_S", u"S"}}));
    Bind(CONTROL_MOVE_FORWARD, kKeyW, kKeyS);
    m_forward->UpdateText();
    EXPECT_EQ(Wide(m_forward->GetValueText()), u"%s or %n %s");
}

}  // namespace
