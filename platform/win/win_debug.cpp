/*
 * Passes debug text either to an installed sink or straight to standard error. The sink and its
 * context sit in two process-wide atomics, which the setter swaps and each output call loads
 * afresh.
 */
#include "platform/win/win_debug.h"

#include <unistd.h>

#include <atomic>
#include <cstring>

namespace {
std::atomic<Win_DebugSink> g_sink{nullptr};
std::atomic<void*> g_context{nullptr};
}  // namespace

void Win_OutputDebugString(const char* text) {
    Win_DebugSink sink = g_sink.load(std::memory_order_acquire);
    if (sink != nullptr) {
        sink(text, g_context.load(std::memory_order_acquire));
        return;
    }
    size_t len = std::strlen(text);
    while (len > 0) {
        // write may accept only part of the text, so the loop resumes after the accepted bytes; an
        // error drops the rest.
        ssize_t w = write(STDERR_FILENO, text, len);
        if (w <= 0) break;
        text += w;
        len -= size_t(w);
    }
}

Win_DebugSink Win_SetDebugSink(Win_DebugSink sink, void* context, void** previousContext) {
    void* oldContext = g_context.exchange(context, std::memory_order_acq_rel);
    if (previousContext != nullptr) *previousContext = oldContext;
    return g_sink.exchange(sink, std::memory_order_acq_rel);
}
