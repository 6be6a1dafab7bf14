// An X server of a test's own (Xvfb), for tests that run a program on a real
// X display of a known size.
#pragma once
#include <sys/types.h>

#include <string>

// Whether the Xvfb program is installed.
bool HaveXvfb();

// Xvfb picks a free display number itself (-displayfd: it binds the first
// number no other server holds) and writes it to a pipe once it accepts
// connections, so parallel test programs never race for a number and nothing
// waits on a clock. The server ends with the object, or with the test program
// should that die first.
class XServer {
  public:
    // One screen of the given size, e.g. "1024x768x24".
    explicit XServer(const std::string& screen = "1024x768x24");
    ~XServer();
    XServer(const XServer&) = delete;
    XServer& operator=(const XServer&) = delete;

    bool Running() const { return !m_display.empty(); }
    // The display's name (":N"), for DISPLAY.
    const std::string& Display() const { return m_display; }

  private:
    pid_t m_pid = -1;
    std::string m_display;
};
