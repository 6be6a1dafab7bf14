// The input service on the scripted back end, and on SDL's virtual joystick.
#include <SDL.h>
#include <gtest/gtest.h>

#include <climits>

#include "engine/kiv_input/kiv_input.h"
#include "platform/dinput/dinput.h"

namespace {

class InputTest : public ::testing::Test {
  protected:
    void SetUp() override {
        DI_ResetScript(&script);
        DI_SetScript(&script);
        input = static_cast<KIV_PCInput*>(KIV_PCInput::Create());
        input->Init(0, 4, 8, 0, 1, false, nullptr);
    }
    void TearDown() override {
        input->Release();
        DI_SetScript(nullptr);
    }
    void Step(float dt = 1.0f / 60.0f) { input->Update(dt); }
    // Stick value v in the controller's units.
    static int32_t Raw(float v) { return int32_t(32255.0f + v * 32255.0f); }

    DI_Script script;
    KIV_PCInput* input = nullptr;
};

TEST_F(InputTest, AKeyGoesThroughPressedHeldReleasedUp) {
    const bool down[] = {true, true, true, false, false};
    const uint8_t states[] = {1, 2, 2, 3, 0};
    for (int i = 0; i < 5; ++i) {
        script.keys[17] = down[i] ? DI_DOWN : 0;
        Step();
        EXPECT_EQ(input->GetKeyState(17), states[i]) << i;
        EXPECT_EQ(input->IsDown(0, 17, 0.5f), states[i] == 1 || states[i] == 2);
        EXPECT_EQ(input->WasPressed(0, 17, 0.5f), states[i] == 1);
        EXPECT_EQ(input->WasReleased(0, 17, 0.5f), states[i] == 3);
        EXPECT_EQ(input->GetAnyKey(0), down[i] ? 17 : 0);
    }
}

TEST_F(InputTest, ALostKeyboardIsAcquiredAgainAndSkipsOneUpdate) {
    script.keys[30] = DI_DOWN;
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
    EXPECT_TRUE(input->IsDown(0, 65536, 0.5f));
    EXPECT_FALSE(input->IsDown(0, 65537, 0.5f));
    EXPECT_NEAR(input->GetAxisValue(0, 65536, 0.0f, 0.5f, 2.0f), 2.0f * 2.0f * 1.5f, 1e-5);
    EXPECT_EQ(input->GetAxisValue(0, 65537, 0.0f, 0.5f, 2.0f), 0.0f);
    EXPECT_NEAR(input->GetAxisValue(0, 65548, 0.0f, 0.5f, 1.0f), 180.0f, 1e-3);
}

TEST_F(InputTest, MouseButtonsAndTheAnyQueries) {
    script.mouse.buttons[1] = DI_DOWN;
    Step();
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
    EXPECT_NEAR(input->GetStickValue(0), -0.9f, 1e-4);
    EXPECT_EQ(input->GetAnyStickDirection(0), -40);
    EXPECT_TRUE(input->WasPressed(0, -40, 0.75f));
    script.axes[3] = Raw(0.0f);
    script.axes[1] = Raw(0.6f);  // stick value 2
    Step();
    EXPECT_TRUE(input->WasReleased(0, -40, 0.75f));
    EXPECT_NEAR(input->GetAxisValue(0, -46, 0.2f, 0.5f, 3.0f), 0.5f * 3.0f, 1e-4);
    EXPECT_EQ(input->GetAxisValue(0, -45, 0.2f, 0.5f, 3.0f), 0.0f);
    EXPECT_EQ(input->GetAxisValue(0, -46, 0.7f, 0.5f, 3.0f), 0.0f);
    EXPECT_EQ(input->GetAxisValue(0, -46, 1.0f, 0.5f, 3.0f), 0.0f);  // no division by a zero range
}

TEST_F(InputTest, HatQuartersDoNotOverlapAndACentredHatIsNoneOfThem) {
    struct Case {
        int32_t angle;
        int32_t code;
    };
    for (Case c : {Case{-1, 0}, Case{0, -36}, Case{4499, -36}, Case{4500, -33}, Case{9000, -33}, Case{13500, -34},
                   Case{22500, -35}, Case{31499, -35}, Case{31500, -36}, Case{35999, -36}, Case{36000, 0}}) {
        script.pov = c.angle;
        Step();
        for (int32_t code = -36; code <= -33; ++code)
            EXPECT_EQ(input->IsDown(0, code, 0.5f), code == c.code) << c.angle << " " << code;
        EXPECT_EQ(input->GetAnyPadButton(0), c.code);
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
    EXPECT_TRUE(input->IsDown(0, -5, 0.5f));
    EXPECT_TRUE(input->WasPressed(0, -5, 0.5f));
    EXPECT_EQ(input->GetAnyPadButton(0), -5);
    for (int32_t code : {0, 256, 65535, 65550, -13, -32, -37, -42, -47, INT_MIN, INT_MAX})
        EXPECT_FALSE(input->IsDown(0, code, 0.5f)) << code;
    EXPECT_TRUE(input->IsMouseCode(65549));
    EXPECT_FALSE(input->IsMouseCode(65550));
}

TEST_F(InputTest, WithoutAControllerNoControllerCodeIsDown) {
    input->Release();
    script.controller = false;
    input = static_cast<KIV_PCInput*>(KIV_PCInput::Create());
    input->Init(0, 4, 8, 0, 1, false, nullptr);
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
        EXPECT_EQ(DI_ScancodeToKey(DI_KeyToScancode(table[i].key)), table[i].key) << int(table[i].key);
        EXPECT_EQ(DI_KeyToScancode(DI_ScancodeToKey(table[i].scancode)), table[i].scancode);
    }
    // Every key the game names.
    for (int key : {2, 11, 16, 25, 30, 38, 44, 50}) EXPECT_NE(DI_KeyToScancode(key), 0) << key;
    EXPECT_EQ(DI_KeyToScancode(0x54), 0);  // no key there
}

// A controller SDL knows, made up for the test.
TEST(VirtualControllerTest, SticksButtonsAndTheHatComeThroughSdl) {
    ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_GAMECONTROLLER), 0) << SDL_GetError();
    SDL_VirtualJoystickDesc desc{};
    desc.version = SDL_VIRTUAL_JOYSTICK_DESC_VERSION;
    desc.type = SDL_JOYSTICK_TYPE_GAMECONTROLLER;
    desc.naxes = SDL_CONTROLLER_AXIS_MAX;
    desc.nbuttons = SDL_CONTROLLER_BUTTON_MAX;
    desc.name = "test pad";
    int index = SDL_JoystickAttachVirtualEx(&desc);
    ASSERT_GE(index, 0) << SDL_GetError();
    SDL_Joystick* joystick = SDL_JoystickOpen(index);
    ASSERT_NE(joystick, nullptr);
    {
        KIV_PCInput* input = static_cast<KIV_PCInput*>(KIV_PCInput::Create());
        input->Init(0, 4, 8, 0, 1, false, nullptr);
        ASSERT_TRUE(input->HasController());
        SDL_JoystickSetVirtualAxis(joystick, SDL_CONTROLLER_AXIS_LEFTX, -32768);
        SDL_JoystickSetVirtualButton(joystick, SDL_CONTROLLER_BUTTON_B, 1);
        SDL_JoystickSetVirtualButton(joystick, SDL_CONTROLLER_BUTTON_DPAD_RIGHT, 1);
        SDL_JoystickUpdate();
        input->Update(1.0f / 60.0f);
        EXPECT_LT(input->GetStickValue(0), -0.99f);
        EXPECT_TRUE(input->IsDown(0, -40, 0.75f));
        EXPECT_TRUE(input->IsDown(0, -2, 0.5f));
        EXPECT_TRUE(input->IsDown(0, -33, 0.5f));  // east
        input->Release();
    }
    SDL_JoystickClose(joystick);
    SDL_JoystickDetachVirtual(index);
    SDL_QuitSubSystem(SDL_INIT_GAMECONTROLLER);
}

}  // namespace
