// Captures what the log printer hands to the debugger output, for as long as
// the object lives.
#pragma once
#include <string>
#include <vector>

class DebugCapture {
public:
    DebugCapture();
    ~DebugCapture();
    // Every text handed to the output, in order (one entry per flush).
    const std::vector<std::string>& Flushes() const { return m_flushes; }
    std::string All() const;
    // Flushes the log printer first, so that what it still holds is captured too.
    std::string Printed();
    void Clear() { m_flushes.clear(); }

private:
    static void Sink(const char* text, void* context);
    std::vector<std::string> m_flushes;
    void* m_previousContext = nullptr;
    void (*m_previousSink)(const char*, void*) = nullptr;
};
