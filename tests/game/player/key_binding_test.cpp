// The key numbers the options store name keys the devices can read.
#include <gtest/gtest.h>

#include "game/player/control_system.h"
#include "platform/dinput/dinput.h"

namespace {

TEST(KeyBindingTest, EveryDefaultKeyMapsToAScancodeAndBack) {
    ControlSystem control;
    control.SetDefaultBindings(0);
    int keys = 0;
    for (const auto& column : control.m_inputActions)
        for (int32_t code : column) {
            if (code < 1 || code > 255) continue;  // mouse and controller codes, or none
            ++keys;
            int scancode = DI_KeyToScancode(code);
            EXPECT_NE(scancode, 0) << code;
            EXPECT_EQ(DI_ScancodeToKey(scancode), code);
        }
    EXPECT_GT(keys, 20);
}

}  // namespace
