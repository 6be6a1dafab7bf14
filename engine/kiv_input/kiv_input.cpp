#include "engine/kiv_input/kiv_input.h"

KIV_Input* KIV_PCInput::Create() {
    return KIV_UseCounted<KIV_PCInput>::Acquire();
}

bool KIV_PCInput::Init(int, int, int, int, int, bool clipCursor, Win_Window* window) {
    m_window = window;
    m_clipCursor = clipCursor;
    m_initialised = true;
    return true;
}

void KIV_PCInput::Update(float) {}

void KIV_PCInput::SetCursorCapture(bool, bool) {}

void KIV_PCInput::Release() {
    KIV_UseCounted<KIV_PCInput>::Release(this);
}
