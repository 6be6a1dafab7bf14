#include "tests/support/x_server.h"

#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <vector>

bool HaveXvfb() {
    return access("/usr/bin/Xvfb", X_OK) == 0;
}

XServer::XServer(const std::string& screen) {
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) return;
    // Everything the child needs is made before fork: after it, only
    // calls that are safe in a copy of a threaded process are made.
    std::string fd = std::to_string(fds[1]);
    std::vector<std::string> words = {"Xvfb", "-displayfd", fd, "-screen", "0", screen, "-nolisten", "tcp"};
    std::vector<char*> args;
    for (std::string& w : words) args.push_back(w.data());
    args.push_back(nullptr);
    const pid_t parent = getpid();
    m_pid = fork();
    if (m_pid == 0) {
        prctl(PR_SET_PDEATHSIG, SIGTERM);
        if (getppid() != parent) _exit(127);
        fcntl(fds[1], F_SETFD, 0);  // the server writes its number here
        int null = open("/dev/null", O_RDWR);
        if (null >= 0) {
            dup2(null, STDIN_FILENO);
            dup2(null, STDOUT_FILENO);
            dup2(null, STDERR_FILENO);
        }
        execv("/usr/bin/Xvfb", args.data());
        _exit(127);
    }
    close(fds[1]);
    // The number, then a newline; the end of the pipe without one means
    // the server stopped before it was ready.
    std::string number;
    char c = 0;
    for (;;) {
        ssize_t got = read(fds[0], &c, 1);
        if (got < 0 && errno == EINTR) continue;
        if (got != 1 || c == '\n') break;
        number += c;
    }
    close(fds[0]);
    if (m_pid > 0 && c == '\n' && !number.empty() &&
        number.find_first_not_of("0123456789") == std::string::npos)
        m_display = ":" + number;
}

XServer::~XServer() {
    if (m_pid <= 0) return;
    kill(m_pid, SIGTERM);
    while (waitpid(m_pid, nullptr, 0) < 0 && errno == EINTR) {
    }
}
