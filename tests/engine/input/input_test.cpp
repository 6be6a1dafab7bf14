// The input service on the scripted back end, and on SDL's virtual joystick.
#include <SDL.h>
#include <gtest/gtest.h>

#include <climits>

#include "engine/kiv_input/kiv_input.h"
#include "platform/dinput/dinput.h"

namespace {

// Each test writes the state of the devices into the script, calls Step so that one Update reads
// it, and then asks the service by code. Keys have codes below 256, the mouse from 65536 to 65549,
// and the controller negative ones.
class InputTest : public ::testing::Test {
  protected:
    // The script must be in place before Init, because Init already decides from it whether there
    // is a controller and already takes the mouse.
    void SetUp() override {
        DI_ResetScript(&script);
        DI_SetScript(&script);
        input = static_cast<KIV_PCInput*>(KIV_PCInput::Create());
        input->Init(0, 4, 8, 0, 1, false, nullptr);
    }
    // The service goes first, while the script it reads is still installed. The script is a member
    // of the fixture, so its pointer must be taken back before the fixture dies. Release is called
    // without a null check, so a test that releases the service itself has to leave another in its
    // place.
    void TearDown() override {
        input->Release();
        DI_SetScript(nullptr);
    }
    // Pressed and released last for one update, so the number of calls matters. The default of
    // 1/60 s is also the frame time at which a raw mouse movement of 10 comes out as 2.0.
    void Step(float dt = 1.0f / 60.0f) { input->Update(dt); }
    // Stick value v in the controller's units.
    static int32_t Raw(float v) { return int32_t(32255.0f + v * 32255.0f); }

    // The back end holds a pointer to this, not a copy: what a test writes here is what the next
    // Step sees.
    DI_Script script;
    KIV_PCInput* input = nullptr;
};

TEST_F(InputTest, AKeyGoesThroughPressedHeldReleasedUp) {
    const bool down[] = {true, true, true, false, false};
    // 1 is pressed, 2 held, 3 released and 0 up. Three updates with the key down give 1, 2, 2; the
    // first one without it gives 3, the next 0.
    const uint8_t states[] = {1, 2, 2, 3, 0};
    for (int i = 0; i < 5; ++i) {
        script.keys[17] = down[i] ? DI_DOWN : 0;
        Step();
        EXPECT_EQ(input->GetKeyState(17), states[i]) << i;
        // IsDown covers pressed and held, so it is already false in the update that reports the
        // release.
        EXPECT_EQ(input->IsDown(0, 17, 0.5f), states[i] == 1 || states[i] == 2);
        EXPECT_EQ(input->WasPressed(0, 17, 0.5f), states[i] == 1);
        EXPECT_EQ(input->WasReleased(0, 17, 0.5f), states[i] == 3);
        EXPECT_EQ(input->GetAnyKey(0), down[i] ? 17 : 0);
    }
}

TEST_F(InputTest, ALostKeyboardIsAcquiredAgainAndSkipsOneUpdate) {
    script.keys[30] = DI_DOWN;
    // The flag is set once and not cleared here, yet the second Step reads the keyboard. The
    // update that finds it lost leaves the key at 0, so the key then starts at 1, pressed, and not
    // at 2.
    script.lost[DI_KEYBOARD] = true;
    Step();
    EXPECT_EQ(input->GetKeyState(30), 0);
    Step();
    EXPECT_EQ(input->GetKeyState(30), 1);
}

TEST_F(InputTest, MouseMovementIsScaledByTheFrameTime) {
    struct Case {
        float dt;
        int32_t raw;
        float x;
    };
    // The result is raw / (300 * dt): 10 / (300 / 60) is 2.0 and 10 / (300 / 30) is 1.0. A frame
    // time of 0 cannot be divided by and gives the same 1.0 as 1/30 s.
    for (Case c : {Case{1.0f / 60.0f, 10, 2.0f}, Case{1.0f / 30.0f, 10, 1.0f}, Case{0.0f, 10, 1.0f}}) {
        script.mouse.x = c.raw;
        Step(c.dt);
        EXPECT_NEAR(input->GetMouse().x, c.x, 1e-5) << c.dt;
    }
    script.mouse.x = 0;
    script.mouse.y = -10;  // up, at 60 fps: 2.0
    script.mouse.z = 120;
    input->SetMouseSensitivity(1.5f);
    Step();
    // The two directions of an axis are separate codes and both give positive values: a y of -10
    // is movement on 65536 and nothing on 65537.
    EXPECT_TRUE(input->IsDown(0, 65536, 0.5f));
    EXPECT_FALSE(input->IsDown(0, 65537, 0.5f));
    // Movement 2.0, times the scale argument 2.0, times the sensitivity 1.5, is 6.0.
    EXPECT_NEAR(input->GetAxisValue(0, 65536, 0.0f, 0.5f, 2.0f), 2.0f * 2.0f * 1.5f, 1e-5);
    EXPECT_EQ(input->GetAxisValue(0, 65537, 0.0f, 0.5f, 2.0f), 0.0f);
    // The wheel takes the sensitivity but not the frame time: 120 * 1.5 is 180, where scaling by
    // the frame would have made it 36.
    EXPECT_NEAR(input->GetAxisValue(0, 65548, 0.0f, 0.5f, 1.0f), 180.0f, 1e-3);
}

TEST_F(InputTest, MouseButtonsAndTheAnyQueries) {
    script.mouse.buttons[1] = DI_DOWN;
    Step();
    // Button index 1 answers as 65541, so a button's code is 65540 plus its index. With no key
    // down, GetAnyInput gives the same code, while the controller's query stays at 0.
    EXPECT_EQ(input->GetAnyMouseButton(0), 65541);
    EXPECT_TRUE(input->WasPressed(0, 65541, 0.5f));
    EXPECT_EQ(input->GetAnyInput(0), 65541);
    EXPECT_EQ(input->GetAnyPadInput(0), 0);
    Step();
    EXPECT_FALSE(input->WasPressed(0, 65541, 0.5f));
    script.mouse.buttons[1] = 0;
    Step();
    EXPECT_TRUE(input->WasReleased(0, 65541, 0.5f));
    EXPECT_EQ(input->GetAnyMouseButton(0), 0);
}

TEST_F(InputTest, StickDirectionsAndTheDeadZone) {
    script.axes[3] = Raw(-0.9f);  // the fourth enumerated axis is stick value 0
    Step();
    // Raw(-0.9f) is cut to 3225, and 3225 / 32255 - 1 is about -0.90002, hence the tolerance.
    EXPECT_NEAR(input->GetStickValue(0), -0.9f, 1e-4);
    // The negative side of stick value 0 has the code -40, the positive side -41.
    EXPECT_EQ(input->GetAnyStickDirection(0), -40);
    EXPECT_TRUE(input->WasPressed(0, -40, 0.75f));
    script.axes[3] = Raw(0.0f);
    script.axes[1] = Raw(0.6f);  // stick value 2
    Step();
    // A stick has no button state of its own: pressed and released come from comparing the last
    // value and the present one with the threshold. Here -0.9 was past 0.75 and 0 is not.
    EXPECT_TRUE(input->WasReleased(0, -40, 0.75f));
    // What lies beyond the dead zone is stretched back to the full range: (0.6 - 0.2) / (1 - 0.2)
    // is 0.5, then times the scale 3.
    EXPECT_NEAR(input->GetAxisValue(0, -46, 0.2f, 0.5f, 3.0f), 0.5f * 3.0f, 1e-4);
    EXPECT_EQ(input->GetAxisValue(0, -45, 0.2f, 0.5f, 3.0f), 0.0f);
    // 0.6 lies inside a dead zone of 0.7, so the value is cut to 0 and does not turn negative.
    EXPECT_EQ(input->GetAxisValue(0, -46, 0.7f, 0.5f, 3.0f), 0.0f);
    EXPECT_EQ(input->GetAxisValue(0, -46, 1.0f, 0.5f, 3.0f), 0.0f);  // no division by a zero range
}

TEST_F(InputTest, HatQuartersDoNotOverlapAndACentredHatIsNoneOfThem) {
    struct Case {
        int32_t angle;
        int32_t code;
    };
    // Angles are hundredths of a degree, clockwise from the top. A quarter includes its lower
    // bound and excludes its upper one: 4500 to 13499 is -33, then -34 and -35 follow, and -36
    // wraps round from 31500 to 35999 and 0 to 4499. Both -1 and 36000 are outside the circle and
    // match none.
    for (Case c : {Case{-1, 0}, Case{0, -36}, Case{4499, -36}, Case{4500, -33}, Case{9000, -33}, Case{13500, -34},
                   Case{22500, -35}, Case{31499, -35}, Case{31500, -36}, Case{35999, -36}, Case{36000, 0}}) {
        script.pov = c.angle;
        Step();
        // All four codes are asked at every angle, so a bound that belonged to two quarters, or to
        // none, would show.
        for (int32_t code = -36; code <= -33; ++code)
            EXPECT_EQ(input->IsDown(0, code, 0.5f), code == c.code) << c.angle << " " << code;
        EXPECT_EQ(input->GetAnyPadButton(0), c.code);
        // The hat is centred between cases so that each one starts from the same state.
        script.pov = -1;
        Step();
    }
    script.pov = 9000;
    Step();
    EXPECT_TRUE(input->WasPressed(0, -33, 0.5f));  // the hat was centred before
}

TEST_F(InputTest, ControllerButtonsAndCodesOutsideTheirRanges) {
    script.buttons[4] = DI_DOWN;
    Step();
    // Button index 4 is code -5: the code is minus the index, less one, which keeps 0 free to mean
    // no input.
    EXPECT_TRUE(input->IsDown(0, -5, 0.5f));
    EXPECT_TRUE(input->WasPressed(0, -5, 0.5f));
    EXPECT_EQ(input->GetAnyPadButton(0), -5);
    // These are the gaps and edges of the code ranges: just past the keys, on both sides of the
    // mouse codes, next to the hat's -33 to -36, and around the stick codes. INT_MIN needs care
    // because its negation does not fit in an int32_t.
    for (int32_t code : {0, 256, 65535, 65550, -13, -32, -37, -42, -47, INT_MIN, INT_MAX})
        EXPECT_FALSE(input->IsDown(0, code, 0.5f)) << code;
    EXPECT_TRUE(input->IsMouseCode(65549));
    EXPECT_FALSE(input->IsMouseCode(65550));
}

TEST_F(InputTest, WithoutAControllerNoControllerCodeIsDown) {
    // The service from SetUp was initialised with a controller in the script, so it is replaced by
    // one whose Init finds none.
    input->Release();
    script.controller = false;
    input = static_cast<KIV_PCInput*>(KIV_PCInput::Create());
    input->Init(0, 4, 8, 0, 1, false, nullptr);
    // The script still reports a button and a full stick, so the results below are 0 because there
    // is no controller and not because nothing was moved.
    script.buttons[0] = DI_DOWN;
    script.axes[3] = Raw(1.0f);
    Step();
    EXPECT_FALSE(input->HasController());
    EXPECT_FALSE(input->IsDown(0, -1, 0.5f));
    EXPECT_EQ(input->GetStickValue(0), 0.0f);
    EXPECT_EQ(input->GetAxisValue(0, -41, 0.2f, 0.5f, 1.0f), 0.0f);
}

TEST_F(InputTest, ButtonNamesAreTheGamesTexts) {
    struct Case {
        int32_t code;
        const char* name;
    };
    // Codes without a text, such as 1 and 65540, give a fixed fallback string, so a caller has
    // something to print.
    for (Case c : {Case{2, "KBD 1"}, Case{11, "KBD 0"}, Case{50, "KBD M"}, Case{-9, "Left Trigger"},
                   Case{-33, "DPad Up"}, Case{-36, "DPad Right"}, Case{-43, "Left Axis Up"},
                   Case{-46, "Right Axis Right"}, Case{1, "Unknown Button"}, Case{65540, "Unknown Button"}})
        EXPECT_STREQ(input->GetButtonName(c.code), c.name) << c.code;
}

TEST(KeyTableTest, EveryKeyMapsToOneScancodeAndBack) {
    size_t count = 0;
    const DI_KeyEntry* table = DI_KeyTable(&count);
    ASSERT_GT(count, 100u);
    for (size_t i = 0; i < count; ++i) {
        EXPECT_NE(table[i].scancode, 0);
        // Going there and back in both directions finds duplicates in either column: if two keys
        // shared a scancode, that scancode could lead back to just one of them and the other entry
        // would fail.
        EXPECT_EQ(DI_ScancodeToKey(DI_KeyToScancode(table[i].key)), table[i].key) << int(table[i].key);
        EXPECT_EQ(DI_KeyToScancode(DI_ScancodeToKey(table[i].scancode)), table[i].scancode);
    }
    // Every key the game names.
    for (int key : {2, 11, 16, 25, 30, 38, 44, 50}) EXPECT_NE(DI_KeyToScancode(key), 0) << key;
    EXPECT_EQ(DI_KeyToScancode(0x54), 0);  // no key there
}

// A controller SDL knows, made up for the test.
class VirtualControllerTest : public ::testing::Test {
  protected:
    // No script is installed here, so the back end reads SDL. The pad has to be attached before
    // Init, or HasController would be false. A failed ASSERT skips the test body, but TearDown
    // still runs.
    void SetUp() override {
        ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_GAMECONTROLLER), 0) << SDL_GetError();
        SDL_VirtualJoystickDesc desc{};
        desc.version = SDL_VIRTUAL_JOYSTICK_DESC_VERSION;
        desc.type = SDL_JOYSTICK_TYPE_GAMECONTROLLER;
        // With one joystick axis and button for every entry of SDL's controller enums, Set can use
        // an enum value directly as the joystick index.
        desc.naxes = SDL_CONTROLLER_AXIS_MAX;
        desc.nbuttons = SDL_CONTROLLER_BUTTON_MAX;
        desc.name = "test pad";
        index = SDL_JoystickAttachVirtualEx(&desc);
        ASSERT_GE(index, 0) << SDL_GetError();
        joystick = SDL_JoystickOpen(index);
        ASSERT_NE(joystick, nullptr);
        input = static_cast<KIV_PCInput*>(KIV_PCInput::Create());
        input->Init(0, 4, 8, 0, 1, false, nullptr);
        ASSERT_TRUE(input->HasController());
    }
    // SetUp may have stopped half way, so each part is checked before it is undone, in the reverse
    // order of its making.
    void TearDown() override {
        if (input != nullptr) input->Release();
        if (joystick != nullptr) SDL_JoystickClose(joystick);
        if (index >= 0) SDL_JoystickDetachVirtual(index);
        SDL_QuitSubSystem(SDL_INIT_GAMECONTROLLER);
    }
    // Every axis at rest, the given ones set, then one update.
    void Set(std::initializer_list<std::pair<SDL_GameControllerAxis, int16_t>> axes,
             std::initializer_list<SDL_GameControllerButton> buttons = {}) {
        // Triggers at rest are at the low end of SDL's joystick axis.
        for (int a = 0; a < SDL_CONTROLLER_AXIS_MAX; ++a)
            SDL_JoystickSetVirtualAxis(joystick, a, Trigger(SDL_GameControllerAxis(a)) ? -32768 : 0);
        // Buttons keep their state between calls, so those of the last Set are let go first.
        for (int b = 0; b < SDL_CONTROLLER_BUTTON_MAX; ++b) SDL_JoystickSetVirtualButton(joystick, b, 0);
        // A trigger's travel 0..32767 is the joystick axis's whole range.
        for (auto [axis, value] : axes)
            SDL_JoystickSetVirtualAxis(joystick, axis, Trigger(axis) ? int16_t(2 * int(value) - 32767) : value);
        for (SDL_GameControllerButton b : buttons) SDL_JoystickSetVirtualButton(joystick, b, 1);
        // Virtual values reach the joystick's state with SDL's update, so this has to come before
        // the service's own Update.
        SDL_JoystickUpdate();
        input->Update(1.0f / 60.0f);
    }

    // Tells apart the two axes that rest at the low end of their range and not in its middle. Set
    // needs this both for the rest position and for the scaling.
    static bool Trigger(SDL_GameControllerAxis a) {
        return a == SDL_CONTROLLER_AXIS_TRIGGERLEFT || a == SDL_CONTROLLER_AXIS_TRIGGERRIGHT;
    }

    // -1 stands for nothing attached, since 0 is a valid device index.
    int index = -1;
    SDL_Joystick* joystick = nullptr;
    KIV_PCInput* input = nullptr;
};

TEST_F(VirtualControllerTest, SticksButtonsAndTheHatComeThroughSdl) {
    // B is SDL's button 1 and so answers as code -2.
    Set({{SDL_CONTROLLER_AXIS_LEFTX, -32768}}, {SDL_CONTROLLER_BUTTON_B, SDL_CONTROLLER_BUTTON_DPAD_RIGHT});
    EXPECT_LT(input->GetStickValue(0), -0.99f);
    EXPECT_TRUE(input->IsDown(0, -40, 0.75f));
    EXPECT_TRUE(input->IsDown(0, -2, 0.5f));
    EXPECT_TRUE(input->IsDown(0, -33, 0.5f));  // east
}

// Each stick direction reaches its own code, and nothing else moves: up is
// up (SDL's vertical axes grow downward), left is left.
TEST_F(VirtualControllerTest, EveryStickDirectionGivesItsCode) {
    struct Case {
        SDL_GameControllerAxis axis;
        int16_t value;
        int32_t code;
        const char* name;
    };
    for (Case c : {Case{SDL_CONTROLLER_AXIS_LEFTX, -32768, -40, "Left Axis Left"},
                   Case{SDL_CONTROLLER_AXIS_LEFTX, 32767, -41, "Left Axis Right"},
                   Case{SDL_CONTROLLER_AXIS_LEFTY, -32768, -38, "Left Axis Up"},
                   Case{SDL_CONTROLLER_AXIS_LEFTY, 32767, -39, "Left Axis Down"},
                   Case{SDL_CONTROLLER_AXIS_RIGHTX, -32768, -45, "Right Axis Left"},
                   Case{SDL_CONTROLLER_AXIS_RIGHTX, 32767, -46, "Right Axis Right"},
                   Case{SDL_CONTROLLER_AXIS_RIGHTY, -32768, -43, "Left Axis Up"},
                   Case{SDL_CONTROLLER_AXIS_RIGHTY, 32767, -44, "Right Axis Down"}}) {
        SCOPED_TRACE(c.name);
        // The other axes go back to rest, so any second direction found below would come from this
        // axis alone.
        Set({{c.axis, c.value}});
        EXPECT_EQ(input->GetAnyStickDirection(0), c.code);
        for (int32_t code : {-38, -39, -40, -41, -43, -44, -45, -46})
            EXPECT_EQ(input->IsDown(0, code, 0.75f), code == c.code) << code;
        EXPECT_STREQ(input->GetButtonName(c.code), c.name);
        // Full travel: a little over 1 up and right, as the service centres on 32,255.
        EXPECT_NEAR(input->GetAxisValue(0, c.code, 0.2f, 0.5f, 1.0f), 1.02f, 0.025f);
    }
    Set({});  // at rest: every stick value near 0
    // The middle of SDL's range need not fall on 32,255: a raw value of 32768, for example, reads
    // as about 0.016, which the tolerance allows.
    for (int i = 0; i < 4; ++i) EXPECT_NEAR(input->GetStickValue(i), 0.0f, 0.02f) << i;
    EXPECT_EQ(input->GetAnyStickDirection(0), 0);
}

TEST_F(VirtualControllerTest, TriggersPulledPastHalfWayAreButtonsNineAndTen) {
    struct Case {
        int16_t left, right;
        bool leftDown, rightDown;
    };
    // Half travel is about 16384, so 16000 is not yet down while 20000 is.
    for (Case c : {Case{32767, 0, true, false}, Case{0, 32767, false, true}, Case{16000, 16000, false, false},
                   Case{20000, 32767, true, true}}) {
        SCOPED_TRACE(std::to_string(c.left) + " " + std::to_string(c.right));
        // Set stretches the travel v to 2 * v - 32767 on the joystick axis: 16000 becomes -767,
        // just below the middle, and 20000 becomes 7233.
        Set({{SDL_CONTROLLER_AXIS_TRIGGERLEFT, c.left}, {SDL_CONTROLLER_AXIS_TRIGGERRIGHT, c.right}});
        EXPECT_EQ(input->IsDown(0, -9, 0.5f), c.leftDown);
        EXPECT_EQ(input->IsDown(0, -10, 0.5f), c.rightDown);
        // The triggers are no stick: nothing else is down.
        EXPECT_EQ(input->GetAnyStickDirection(0), 0);
        // With both triggers down a single code comes back, and it is the right one's, -10.
        EXPECT_EQ(input->GetAnyPadButton(0), c.rightDown ? -10 : c.leftDown ? -9 : 0);
    }
    EXPECT_STREQ(input->GetButtonName(-9), "Left Trigger");
    EXPECT_STREQ(input->GetButtonName(-10), "Right Trigger");
}

// The game holds the mouse (raw motion, no cursor) while it has it, and lets
// go when it is told to (focus lost, the game paused) and when it ends.
TEST_F(InputTest, TheMouseIsHeldWhileTheGameHasIt) {
    EXPECT_TRUE(input->HoldsMouse());  // Init captures and clips
    EXPECT_TRUE(DI_IsMouseHeld());
    input->SetCursorCapture(false, true);
    EXPECT_FALSE(input->HoldsMouse());
    EXPECT_FALSE(DI_IsMouseHeld());
    input->SetCursorCapture(true, true);
    EXPECT_TRUE(DI_IsMouseHeld());
    // Both arguments have to be true for the mouse to be held; taking back either one lets it go.
    input->SetCursorCapture(true, false);
    EXPECT_FALSE(DI_IsMouseHeld());
    // The mouse is taken again so that Release has something to let go of.
    input->SetCursorCapture(true, true);
    input->Release();
    input = nullptr;
    EXPECT_FALSE(DI_IsMouseHeld());
    input = static_cast<KIV_PCInput*>(KIV_PCInput::Create());  // for the fixture's end
}

}  // namespace
