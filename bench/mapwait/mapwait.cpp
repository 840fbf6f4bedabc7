// mapwait TITLE PROGRAM [ARGS...]: starts PROGRAM and prints "PID MILLISECONDS" once a top-level window
// whose title is TITLE (splash screens aside) has been mapped on the X display ($DISPLAY), measured from just before the fork.
// mapwait then stays PROGRAM's parent until it ends and exits with its status (1 and a line on stderr when no
// such window is mapped within 30 s or PROGRAM ends first). Used by scripts/measure for the start-up time to
// the main window mapped.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <poll.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>

namespace {

double nowMs() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return ts.tv_sec * 1e3 + ts.tv_nsec / 1e6;
}

std::string titleOf(Display* dpy, Window w) {
    Atom utf8 = XInternAtom(dpy, "UTF8_STRING", False);
    Atom netName = XInternAtom(dpy, "_NET_WM_NAME", False);
    Atom type = None;
    int format = 0;
    unsigned long n = 0, after = 0;
    unsigned char* data = nullptr;
    std::string title;
    if (XGetWindowProperty(dpy, w, netName, 0, 1024, False, utf8, &type, &format, &n, &after, &data) == Success &&
        data) {
        title.assign(reinterpret_cast<char*>(data), n);
        XFree(data);
        if (!title.empty()) return title;
    }
    char* name = nullptr;
    if (XFetchName(dpy, w, &name) && name) {
        title = name;
        XFree(name);
    }
    return title;
}

// True when the window says it is a splash screen (the terminal's splash carries the main window's title).
bool isSplash(Display* dpy, Window w) {
    Atom typeProp = XInternAtom(dpy, "_NET_WM_WINDOW_TYPE", False);
    Atom splash = XInternAtom(dpy, "_NET_WM_WINDOW_TYPE_SPLASH", False);
    Atom type = None;
    int format = 0;
    unsigned long n = 0, after = 0;
    unsigned char* data = nullptr;
    bool result = false;
    if (XGetWindowProperty(dpy, w, typeProp, 0, 16, False, XA_ATOM, &type, &format, &n, &after, &data) == Success &&
        data) {
        const Atom* atoms = reinterpret_cast<const Atom*>(data);
        for (unsigned long i = 0; i < n; ++i)
            if (atoms[i] == splash) result = true;
        XFree(data);
    }
    return result;
}

int ignoreErrors(Display*, XErrorEvent*) { return 0; }

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: mapwait TITLE PROGRAM [ARGS...]\n");
        return 2;
    }
    const std::string wanted = argv[1];
    Display* dpy = XOpenDisplay(nullptr);
    if (!dpy) {
        std::fprintf(stderr, "mapwait: cannot open the display\n");
        return 2;
    }
    XSetErrorHandler(ignoreErrors);
    Window root = DefaultRootWindow(dpy);
    XSelectInput(dpy, root, SubstructureNotifyMask);
    XSync(dpy, False);

    const double start = nowMs();
    const pid_t pid = fork();
    if (pid < 0) return 2;
    if (pid == 0) {
        close(ConnectionNumber(dpy));
        execvp(argv[2], argv + 2);
        _exit(127);
    }
    const int fd = ConnectionNumber(dpy);
    for (;;) {
        while (XPending(dpy)) {
            XEvent ev;
            XNextEvent(dpy, &ev);
            if (ev.type != MapNotify) continue;
            // A top-level window of a framing window manager is the child of the frame; without one the
            // window itself is a child of the root. Both arrive here as the root's substructure.
            if (titleOf(dpy, ev.xmap.window) == wanted && !isSplash(dpy, ev.xmap.window)) {
                std::printf("%d %.1f\n", int(pid), nowMs() - start);
                std::fflush(stdout);
                XCloseDisplay(dpy);
                int status = 0;
                if (waitpid(pid, &status, 0) != pid) return 1;
                return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            }
        }
        if (nowMs() - start > 30000) {
            std::fprintf(stderr, "mapwait: no window \"%s\" mapped within 30 s\n", wanted.c_str());
            return 1;
        }
        int status = 0;
        if (waitpid(pid, &status, WNOHANG) == pid) {
            std::fprintf(stderr, "mapwait: %s ended before its window was mapped\n", argv[2]);
            return 1;
        }
        pollfd p{fd, POLLIN, 0};
        poll(&p, 1, 50);
    }
}
