// A window manager (openbox) of a test's own on an X server the test started, so that what the
// editor's windows do under a desktop's window manager (frames around them, placement policies,
// the focus moving to another application) is seen as a user sees it. Stopped with the object.
// Test code only.
#pragma once

#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <string>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace kel::test {

class CWindowManagerProcess {
public:
    // Starts openbox on the display and waits until it manages the screen (it announces itself
    // through _NET_SUPPORTING_WM_CHECK on the root window). running() tells whether it did.
    explicit CWindowManagerProcess(const std::string& display) {
        // A configuration folder of its own: no user's settings or autostart reach the test.
        char folder[] = "/tmp/halmira-openbox-XXXXXX";
        if (!mkdtemp(folder)) return;
        m_folder = folder;
        m_pid = fork();
        if (m_pid == 0) {
            prctl(PR_SET_PDEATHSIG, SIGKILL);
            setenv("DISPLAY", display.c_str(), 1);
            setenv("XDG_CONFIG_HOME", folder, 1);
            setenv("XDG_CACHE_HOME", folder, 1);
            int devnull = open("/dev/null", O_WRONLY);
            if (devnull >= 0) {
                dup2(devnull, 1);
                dup2(devnull, 2);
            }
            execlp("openbox", "openbox", "--sm-disable", static_cast<char*>(nullptr));
            _exit(127);
        }
        if (m_pid < 0) return;
        Display* x = XOpenDisplay(display.c_str());
        if (!x) return;
        const Atom check = XInternAtom(x, "_NET_SUPPORTING_WM_CHECK", False);
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (std::chrono::steady_clock::now() < deadline) {
            Atom type = None;
            int format = 0;
            unsigned long count = 0, after = 0;
            unsigned char* data = nullptr;
            const bool announced = XGetWindowProperty(x, DefaultRootWindow(x), check, 0, 1, False, XA_WINDOW,
                                                      &type, &format, &count, &after, &data) == Success &&
                                   data && count == 1;
            if (data) XFree(data);
            if (announced) {
                m_running = framesAWindow(x, deadline);
                break;
            }
            int status = 0;
            if (waitpid(m_pid, &status, WNOHANG) == m_pid) {
                m_pid = -1;
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        XCloseDisplay(x);
    }
    ~CWindowManagerProcess() {
        stop();
        std::error_code ignored;
        if (!m_folder.empty()) std::filesystem::remove_all(m_folder, ignored);
    }
    CWindowManagerProcess(const CWindowManagerProcess&) = delete;
    CWindowManagerProcess& operator=(const CWindowManagerProcess&) = delete;

    // Ends the window manager now and waits for it; the windows it framed go back to the root.
    void stop() {
        if (m_pid <= 0) return;
        kill(m_pid, SIGTERM);
        int status = 0;
        waitpid(m_pid, &status, 0);
        m_pid = -1;
        m_running = false;
    }

    bool running() const { return m_running; }

private:
    // openbox announces itself before it handles map requests: a window mapped right then stays
    // unmapped. It is ready once it has framed (reparented) a window of ours, asked again until
    // it does.
    static bool framesAWindow(Display* x, std::chrono::steady_clock::time_point deadline) {
        const Window probe = XCreateSimpleWindow(x, DefaultRootWindow(x), 0, 0, 10, 10, 0, 0, 0);
        bool framed = false;
        while (!framed && std::chrono::steady_clock::now() < deadline) {
            XMapWindow(x, probe);
            XSync(x, False);
            for (int i = 0; i < 10 && !framed; ++i) {
                Window root = 0, parent = 0, *children = nullptr;
                unsigned int count = 0;
                if (XQueryTree(x, probe, &root, &parent, &children, &count)) framed = parent != root;
                if (children) XFree(children);
                if (!framed) std::this_thread::sleep_for(std::chrono::milliseconds(10));
            }
        }
        // Let go again before it goes, and only once the window manager has let it go too: the
        // next client's first window takes the same id, which the window manager would otherwise
        // still take for the probe (its place and size).
        XUnmapWindow(x, probe);
        XSync(x, False);
        const auto unframed = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (framed && std::chrono::steady_clock::now() < unframed) {
            Window root = 0, parent = 0, *children = nullptr;
            unsigned int count = 0;
            const bool read = XQueryTree(x, probe, &root, &parent, &children, &count);
            if (children) XFree(children);
            if (!read || parent == root) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        XDestroyWindow(x, probe);
        XSync(x, False);
        return framed;
    }

    pid_t m_pid = -1;
    bool m_running = false;
    std::string m_folder;
};

} // namespace kel::test
