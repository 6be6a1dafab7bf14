// An input service whose controllers, keys and axes the test sets: any
// number of controllers, each with the codes held down, the codes that went
// down this frame and an analog value per code.
#pragma once
#include <map>
#include <set>
#include <vector>

#include "engine/kiv_input/kiv_input.h"

class FakeInput : public KIV_Input {
  public:
    explicit FakeInput(int controllers) : m_pads(size_t(controllers)) {}

    void Press(int controller, int32_t code) {
        m_pads[size_t(controller)].down.insert(code);
        m_pads[size_t(controller)].pressed.insert(code);
    }
    // The next frame: what went down stays held.
    void NextFrame() {
        for (PadState& pad : m_pads) pad.pressed.clear();
    }
    void Release(int controller, int32_t code) {
        m_pads[size_t(controller)].down.erase(code);
        m_pads[size_t(controller)].pressed.erase(code);
    }
    void SetAxis(int controller, int32_t code, float value) { m_pads[size_t(controller)].axes[code] = value; }
    void Disconnect(int controller) { m_pads[size_t(controller)].connected = false; }
    // Codes asked about since the last Clear (to see that no unchecked code reaches the service).
    std::set<int32_t> asked;

    void Release() override {}
    bool Init(int, int, int, int, int, bool, Win_Window*) override { return true; }
    bool IsControllerValid(int controller) override { return At(controller) != nullptr && At(controller)->connected; }
    int GetControllerCount() override { return int(m_pads.size()); }
    void Update(float) override {}
    void SetMouseSensitivity(float) override {}
    void SetCursorCapture(bool, bool) override {}
    int32_t GetAnyKey(int controller) override {
        const PadState* pad = At(controller);
        return pad != nullptr && !pad->down.empty() ? *pad->down.begin() : 0;
    }
    bool WasPressed(int controller, int32_t code, float) override {
        asked.insert(code);
        const PadState* pad = At(controller);
        return pad != nullptr && pad->pressed.count(code) != 0;
    }
    bool IsDown(int controller, int32_t code, float) override {
        asked.insert(code);
        const PadState* pad = At(controller);
        return pad != nullptr && pad->down.count(code) != 0;
    }
    bool WasReleased(int, int32_t, float) override { return false; }
    float GetAxisValue(int controller, int32_t code, float, float, float scale) override {
        asked.insert(code);
        const PadState* pad = At(controller);
        if (pad == nullptr) return 0.0f;
        auto it = pad->axes.find(code);
        if (it != pad->axes.end()) return it->second * scale;
        return pad->down.count(code) != 0 ? scale : 0.0f;
    }

  private:
    struct PadState {
        bool connected = true;
        std::set<int32_t> down, pressed;
        std::map<int32_t, float> axes;
    };
    PadState* At(int controller) {
        return controller >= 0 && controller < int(m_pads.size()) ? &m_pads[size_t(controller)] : nullptr;
    }
    std::vector<PadState> m_pads;
};
