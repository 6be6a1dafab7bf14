#include "game/player/control_system.h"

#include <algorithm>
#include <cstring>

#include "engine/kiv_input/kiv_input.h"
#include "game/world/game.h"

namespace {

// Default bindings {action, primary key, secondary key}. Key codes are the
// input service's: keyboard scan codes, 0x10000 + n for mouse directions and
// buttons.
struct DefaultBinding {
    int action;
    int32_t primary;
    int32_t secondary;
};

constexpr DefaultBinding kDefaultBindings[] = {
    {0, 17, 0},        {1, 31, 0},        {2, 30, 0},        {3, 32, 0},       {4, 0x10002, 203},
    {5, 0x10003, 205}, {6, 0x10000, 200}, {7, 0x10001, 208}, {8, 0x10004, 0},  {9, 0x10005, 0},
    {12, 19, 0},       {11, 44, 18},      {13, 57, 0x10006}, {14, 16, 0},      {16, 15, 0},
    {18, 2, 0},        {19, 4, 0},        {20, 45, 33},      {23, 200, 0},     {24, 208, 0},
    {25, 203, 0},      {26, 205, 0},      {27, 0x10004, 28}, {28, 1, 0x10005}, {21, 1, 0},
    {22, 1, 0},        {29, 15, 0},       {30, 2, 0},        {31, 14, 0},      {32, 1, 0},
    {33, 28, 0},       {34, 35, 0},
};
}  // namespace

ControlSystem::ControlSystem() {
    SetDefaultBindings(0);
}

ControlSystem::~ControlSystem() = default;

void ControlSystem::SetDefaultBindings(int) {
    std::memset(m_inputActions, 0, sizeof(m_inputActions));
    for (const DefaultBinding& b : kDefaultBindings) {
        m_inputActions[0][b.action] = b.primary;
        m_inputActions[1][b.action] = b.secondary;
    }
}

void ControlSystem::Update(float) {
    // With no keys read yet, every key is up: the suppressions of actions
    // 0..34 end at once. The bits above them are never read.
    m_suppressed[0] = 0;
    m_suppressed[1] &= ~0x7u;
}

void ControlSystem::SuppressAction(int action) {
    if (action == CONTROL_ACTION_ALL) {
        m_suppressed[0] = m_suppressed[1] = 0xFFFFFFFFu;
    } else if (action >= 0 && action < CONTROL_ACTION_COUNT) {
        m_suppressed[action >> 5] |= 1u << (action & 31);
    }
}

bool ControlSystem::IsSuppressed(int action) const {
    if (action < 0 || action >= CONTROL_ACTION_COUNT) return false;
    return (m_suppressed[action >> 5] & (1u << (action & 31))) != 0;
}

bool ControlSystem::WasActionPressed(bool respectSuppression, int action, float) {
    if (respectSuppression && IsSuppressed(action)) return false;
    return false;
}

float ControlSystem::GetActionAnalog(int action, float scale, float deadZone, float threshold) {
    if (action < 0 || action >= CONTROL_ACTION_COUNT) return 0.0f;
    KIV_Input* input = g_game != nullptr ? g_game->GetInput() : nullptr;
    if (input == nullptr) return 0.0f;
    float value = 0.0f;
    for (const auto& column : m_inputActions) {
        if (column[action] != 0)
            value = std::max(value, input->GetAxisValue(0, column[action], deadZone, threshold, scale));
    }
    return value;
}
