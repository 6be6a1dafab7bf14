#include "engine/kiv_input/kiv_input.h"

KIV_PCInput* KIV_PCInput::s_instance = nullptr;

KIV_Input* KIV_PCInput::Create() {
    if (s_instance == nullptr) s_instance = new KIV_PCInput();
    ++s_instance->m_useCount;
    return s_instance;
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
    if (--m_useCount > 0) return;
    if (s_instance == this) s_instance = nullptr;
    delete this;
}
