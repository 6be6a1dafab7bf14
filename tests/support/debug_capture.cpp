/*
 * Swaps a recording sink into the debugger output for the object's lifetime and puts the previous
 * sink and context back at the end, so nested captures must end in reverse order.
 */
#include "tests/support/debug_capture.h"

#include "engine/core/kiv_debug.h"
#include "platform/win/win_debug.h"

DebugCapture::DebugCapture() {
    // Flushed before the swap, so text held from earlier does not land in this capture.
    KIV_DebugFlush();
    m_previousSink = Win_SetDebugSink(&DebugCapture::Sink, this, &m_previousContext);
}

DebugCapture::~DebugCapture() { Win_SetDebugSink(m_previousSink, m_previousContext); }

void DebugCapture::Sink(const char* text, void* context) {
    static_cast<DebugCapture*>(context)->m_flushes.emplace_back(text);
}

std::string DebugCapture::All() const {
    std::string all;
    for (const auto& f : m_flushes) all += f;
    return all;
}

std::string DebugCapture::Printed() {
    KIV_DebugFlush();
    return All();
}
