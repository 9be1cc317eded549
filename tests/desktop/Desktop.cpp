/*
 * Drives a real X11 desktop for tests: it finds windows, sends mouse and keyboard input through
 * the XTest extension, grabs pixels off the screen and runs child programs. Screen holds the
 * display connection, and its input methods flush each event and pause briefly so that the
 * receiving program can react. Its grabs come back as Shot values, which compare and measure their
 * pixels without the display. Program starts a child with its standard output on a pipe and
 * collects finished lines and the exit status by polling. Waits throughout are polling loops
 * against a deadline, so callers must check the result for a timeout.
 */
#include "Desktop.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>

#include <algorithm>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace desktop
{
namespace
{
Display* dpy (void* d) { return static_cast<Display*> (d); }

void pause (int ms) { std::this_thread::sleep_for (std::chrono::milliseconds (ms)); }

std::string nameOf (Display* d, Window w)
{
    // _NET_WM_NAME or WM_NAME, whatever its encoding (JUCE writes WM_NAME as UTF-8).
    for (const char* property : { "_NET_WM_NAME", "WM_NAME" })
    {
        // A length of 1024 counts 32-bit units, so up to 4096 bytes of the name are read. Only
        // 8-bit data is taken as text, but whatever Xlib allocated is freed in either case. An
        // empty _NET_WM_NAME falls through to WM_NAME.
        Atom type;
        int format;
        unsigned long count, after;
        unsigned char* data = nullptr;
        std::string name;
        if (XGetWindowProperty (d, w, XInternAtom (d, property, False), 0, 1024, False, AnyPropertyType, &type, &format,
                                &count, &after, &data) == Success && data != nullptr && format == 8)
            name.assign (reinterpret_cast<char*> (data), count);
        if (data != nullptr)
            XFree (data);
        if (! name.empty())
            return name;
    }
    return {};
}

// Searches depth first from w, since a window manager may put a program's window inside a frame of
// its own. A window with the right title that is unmapped or at most 50 pixels wide is passed
// over, and the search goes on among its children. Returns 0 when nothing fits.
Window findNamed (Display* d, Window w, const std::string& title)
{
    if (nameOf (d, w) == title)
    {
        XWindowAttributes a {};
        if (XGetWindowAttributes (d, w, &a) && a.map_state == IsViewable && a.width > 50)
            return w;
    }
    Window root, parent, *children = nullptr;
    unsigned int n = 0;
    if (! XQueryTree (d, w, &root, &parent, &children, &n))
        return 0;
    Window found = 0;
    for (unsigned int i = 0; i < n && found == 0; ++i)
        found = findNamed (d, children[i], title);
    if (children != nullptr)
        XFree (children);
    return found;
}

int ignoreErrors (Display*, XErrorEvent*) { return 0; } // windows come and go while we look
} // namespace

// The largest difference in one channel, not a sum: {10, 20, 30} against {12, 15, 30} gives 5.
int Rgb::distance (Rgb o) const
{
    return std::max ({ std::abs (r - o.r), std::abs (g - o.g), std::abs (b - o.b) });
}

// Takes screen coordinates, not offsets into the picture. With an area at (100, 50) that is 200
// wide, the point (103, 52) is pixel 2 * 200 + 3 = 403. The point must lie inside the area of a
// grab that succeeded.
Rgb Shot::at (int x, int y) const
{
    const auto p = pixels[(size_t) ((y - area.y) * area.w + (x - area.x))];
    return { (int) (p >> 16) & 255, (int) (p >> 8) & 255, (int) p & 255 };
}

double Shot::differingShare (const Shot& other, int tolerance) const
{
    // Shots that cannot be compared count as wholly different, and so does an empty one, so a
    // failed grab never passes for an unchanged picture.
    if (other.pixels.size() != pixels.size() || pixels.empty())
        return 1.0;
    size_t differing = 0;
    for (size_t i = 0; i < pixels.size(); ++i)
    {
        const auto a = pixels[i], b = other.pixels[i];
        const int d = std::max ({ std::abs ((int) (a >> 16 & 255) - (int) (b >> 16 & 255)),
                                  std::abs ((int) (a >> 8 & 255) - (int) (b >> 8 & 255)),
                                  std::abs ((int) (a & 255) - (int) (b & 255)) });
        // A pixel differs when its worst channel is beyond the tolerance; with a tolerance of 0,
        // one step in one channel is enough.
        differing += d > tolerance ? 1 : 0;
    }
    return (double) differing / (double) pixels.size();
}

double Shot::shareNear (Rgb colour, int tolerance) const
{
    if (pixels.empty())
        return 0.0;
    size_t near = 0;
    for (auto p : pixels)
        near += Rgb { (int) (p >> 16) & 255, (int) (p >> 8) & 255, (int) p & 255 }.distance (colour) <= tolerance ? 1 : 0;
    return (double) near / (double) pixels.size();
}

// The largest share of a cell (the area in 16 x 8 cells) whose pixels are `kind`.
template <typename IsKind>
static double worstCell (const Shot& s, IsKind isKind)
{
    double worst = 0.0;
    for (int gy = 0; gy < 8; ++gy)
        for (int gx = 0; gx < 16; ++gx)
        {
            // Each cell ends where the next begins, so rounding leaves no gap or overlap. For a
            // width of 100 the cells start at 0, 6, 12 and so on, and the last runs from 93 to
            // 100. In an area smaller than the grid some cells hold no pixels, which the test of
            // `all` skips.
            const int x0 = gx * s.area.w / 16, x1 = (gx + 1) * s.area.w / 16, y0 = gy * s.area.h / 8, y1 = (gy + 1) * s.area.h / 8;
            size_t matching = 0, all = 0;
            for (int y = y0; y < y1; ++y)
                for (int x = x0; x < x1; ++x, ++all)
                    matching += isKind (s.pixels[(size_t) (y * s.area.w + x)]) ? 1 : 0;
            if (all > 0)
                worst = std::max (worst, (double) matching / (double) all);
        }
    return worst;
}

// Measured per cell because a blank patch in one corner would hardly move the share over the whole
// area. White here means above 180 in all three channels.
double Shot::whitestCell() const
{
    return worstCell (*this, [] (uint32_t p) { return (p >> 16 & 255) > 180 && (p >> 8 & 255) > 180 && (p & 255) > 180; });
}

double Shot::blackestCell() const
{
    // Exact black only. The comparison with 0 relies on grab having masked off the bits above the
    // colour.
    return worstCell (*this, [] (uint32_t p) { return p == 0; });
}

// Returns true once the PPM file could be opened, whether or not the conversion works. If convert
// fails, the picture stays at the path with .ppm added.
bool Shot::savePng (const std::string& path) const
{
    // Written as PPM (no image library here); ImageMagick's convert makes a PNG of it
    // when it is installed.
    const auto ppm = path + ".ppm";
    FILE* f = std::fopen (ppm.c_str(), "wb");
    if (f == nullptr)
        return false;
    std::fprintf (f, "P6\n%d %d\n255\n", area.w, area.h);
    for (auto p : pixels)
    {
        const unsigned char rgb[3] = { (unsigned char) (p >> 16), (unsigned char) (p >> 8), (unsigned char) p };
        std::fwrite (rgb, 1, 3, f);
    }
    std::fclose (f);
    if (std::system (("convert '" + ppm + "' '" + path + "' 2>/dev/null").c_str()) == 0)
        std::remove (ppm.c_str());
    return true;
}

Screen::Screen()
{
    display = XOpenDisplay (nullptr);
    // Xlib's default handler ends the process on an error such as a window that vanished between
    // two calls. With this one the failed call just reports failure. The handler applies to the
    // whole process, not only to this connection.
    if (display != nullptr)
        XSetErrorHandler (ignoreErrors);
}

Screen::~Screen()
{
    if (display != nullptr)
        XCloseDisplay (dpy (display));
}

// Returns once the server has handled the requests sent so far; False leaves events already queued
// in place.
void Screen::sync() const { XSync (dpy (display), False); }

unsigned long Screen::findTopLevel (const std::string& title) const
{
    return findNamed (dpy (display), DefaultRootWindow (dpy (display)), title);
}

unsigned long Screen::waitForTopLevel (const std::string& title, double seconds) const
{
    unsigned long w = 0;
    // The condition stores what it finds in w, so after a timeout w is still 0 and that is what
    // the caller gets.
    waitUntil ([&] { return (w = findTopLevel (title)) != 0; }, seconds);
    return w;
}

std::optional<Rect> Screen::placeOf (unsigned long window) const
{
    auto* d = dpy (display);
    XWindowAttributes a {};
    if (window == 0 || ! XGetWindowAttributes (d, window, &a) || a.map_state != IsViewable)
        return std::nullopt;
    int x = 0, y = 0;
    Window child;
    // The attributes give a position relative to the parent, which may be a window manager's
    // frame, so the origin is translated to root coordinates. Those are what moveTo and grab
    // expect.
    XTranslateCoordinates (d, window, DefaultRootWindow (d), 0, 0, &x, &y, &child);
    return Rect { x, y, a.width, a.height };
}

std::vector<unsigned long> Screen::childrenOf (unsigned long window) const
{
    Window root, parent, *children = nullptr;
    unsigned int n = 0;
    std::vector<unsigned long> out;
    if (XQueryTree (dpy (display), window, &root, &parent, &children, &n))
        out.assign (children, children + n);
    if (children != nullptr)
        XFree (children);
    return out;
}

// Descends to the deepest window that still covers at least half the width and half the height of
// the outer one. The comparison is always with the outer window, so the sizes cannot shrink step
// by step: for 800 x 600, every level must be at least 400 x 300. Returns 0 if the outer window is
// not viewable.
unsigned long Screen::innermostOf (unsigned long window) const
{
    const auto outer = placeOf (window);
    if (! outer)
        return 0;
    for (unsigned long current = window;;)
    {
        unsigned long next = 0;
        // The server lists children from bottom to top, so the last match is the topmost one.
        for (auto c : childrenOf (current))
            if (auto r = placeOf (c); r && r->w * 2 >= outer->w && r->h * 2 >= outer->h)
                next = c;
        if (next == 0)
            return current;
        current = next;
    }
}

bool Screen::focusIsWithin (unsigned long window) const
{
    auto* d = dpy (display);
    Window w = 0;
    int revert = 0;
    XGetInputFocus (d, &w, &revert);
    // Walks from the focused window up through its parents, because the focus may sit on a nested
    // child. None and PointerRoot are special values rather than windows, and the walk ends after
    // the root.
    while (w != None && w != PointerRoot)
    {
        if (w == window)
            return true;
        Window root, parent, *children = nullptr;
        unsigned int n = 0;
        if (! XQueryTree (d, w, &root, &parent, &children, &n))
            return false;
        if (children != nullptr)
            XFree (children);
        w = w == root ? None : parent;
    }
    return false;
}

std::vector<unsigned long> Screen::popups() const
{
    std::vector<unsigned long> out;
    for (auto c : childrenOf (DefaultRootWindow (dpy (display))))
    {
        XWindowAttributes a {};
        // Menus and similar popups set override_redirect to bypass the window manager, so they
        // stay direct children of the root. The size test leaves out tiny helper windows.
        if (XGetWindowAttributes (dpy (display), c, &a) && a.override_redirect && a.map_state == IsViewable && a.width > 20
            && a.height > 10)
            out.push_back (c);
    }
    return out;
}

void Screen::minimise (unsigned long window)
{
    auto* d = dpy (display);
    XIconifyWindow (d, window, DefaultScreen (d));
    // This waits for the server only. The window manager acts in its own time, so the new state
    // has to be waited for separately.
    XSync (d, False);
}

void Screen::restore (unsigned long window)
{
    // As a taskbar does: asks the window manager to activate the window.
    auto* d = dpy (display);
    XEvent e {};
    e.xclient.type = ClientMessage;
    e.xclient.window = window;
    e.xclient.message_type = XInternAtom (d, "_NET_ACTIVE_WINDOW", False);
    e.xclient.format = 32;
    e.xclient.data.l[0] = 2; // from a pager
    e.xclient.data.l[1] = CurrentTime;
    // The message goes to the root window with these two masks because that is where a window
    // manager listens for such requests.
    XSendEvent (d, DefaultRootWindow (d), False, SubstructureRedirectMask | SubstructureNotifyMask, &e);
    XSync (d, False);
}

void Screen::resize (unsigned long window, int width, int height)
{
    XResizeWindow (dpy (display), window, (unsigned) width, (unsigned) height);
    XSync (dpy (display), False);
}

void Screen::move (unsigned long window, int x, int y)
{
    XMoveWindow (dpy (display), window, x, y);
    XSync (dpy (display), False);
}

std::optional<std::pair<int, int>> Screen::minimumSizeOf (unsigned long window) const
{
    XSizeHints hints {};
    long supplied = 0;
    // Without the PMinSize flag the minimum fields mean nothing, even if the window has other
    // hints.
    if (! XGetWMNormalHints (dpy (display), window, &hints, &supplied) || ! (hints.flags & PMinSize))
        return std::nullopt;
    return std::make_pair (hints.min_width, hints.min_height);
}

void Screen::moveTo (int x, int y)
{
    // The server treats XTest events like real input, so they reach whatever window is under the
    // pointer. Screen -1 means the one the pointer is on.
    XTestFakeMotionEvent (dpy (display), -1, x, y, CurrentTime);
    XFlush (dpy (display));
    pause (8);
}

void Screen::press (int button)
{
    XTestFakeButtonEvent (dpy (display), (unsigned) button, True, CurrentTime);
    XFlush (dpy (display));
    pause (8);
}

void Screen::release (int button)
{
    XTestFakeButtonEvent (dpy (display), (unsigned) button, False, CurrentTime);
    XFlush (dpy (display));
    pause (8);
}

void Screen::click (int x, int y, int button)
{
    moveTo (x, y);
    press (button);
    release (button);
}

void Screen::doubleClick (int x, int y)
{
    // With the pauses in click, the two presses are about 76 ms apart: 8 after the press, 8 after
    // the release and 60 here. The pointer does not move between them.
    click (x, y);
    pause (60);
    press (1);
    release (1);
}

void Screen::drag (int fromX, int fromY, int toX, int toY, int steps)
{
    moveTo (fromX, fromY);
    press (1);
    // Multiplying before dividing makes the last step land exactly on the target. From 0 to 100 in
    // 8 steps, x goes 12, 25, 37, 50 and so on to 100.
    for (int i = 1; i <= steps; ++i)
        moveTo (fromX + (toX - fromX) * i / steps, fromY + (toY - fromY) * i / steps);
    release (1);
}

void Screen::wheel (int x, int y, int notches)
{
    moveTo (x, y);
    for (int i = 0; i < std::abs (notches); ++i)
    {
        // X reports wheel notches as clicks of button 4 (up) and button 5 (down).
        const int button = notches > 0 ? 4 : 5;
        press (button);
        release (button);
        pause (30);
    }
}

// One key pressed and let go, with Shift held around it if asked, then a moment.
static void pressKey (Display* d, KeyCode code, bool shift)
{
    const auto shiftCode = XKeysymToKeycode (d, XK_Shift_L);
    if (shift)
        XTestFakeKeyEvent (d, shiftCode, True, CurrentTime);
    XTestFakeKeyEvent (d, code, True, CurrentTime);
    XTestFakeKeyEvent (d, code, False, CurrentTime);
    if (shift)
        XTestFakeKeyEvent (d, shiftCode, False, CurrentTime);
    XFlush (d);
    pause (15);
}

void Screen::key (const std::string& name, bool shift)
{
    auto* d = dpy (display);
    pressKey (d, XKeysymToKeycode (d, XStringToKeysym (name.c_str())), shift);
}

// The key stays down on the server until a second call with `down` false, so each hold needs its
// release.
void Screen::hold (const std::string& name, bool down)
{
    auto* d = dpy (display);
    XTestFakeKeyEvent (d, XKeysymToKeycode (d, XStringToKeysym (name.c_str())), down ? True : False, CurrentTime);
    XFlush (d);
    pause (15);
}

void Screen::type (const std::string& text)
{
    // Printable ASCII characters are their own keysyms; shifted ones need Shift.
    auto* d = dpy (display);
    for (unsigned char c : text)
    {
        const auto sym = (KeySym) c;
        const auto code = XKeysymToKeycode (d, sym);
        // A character the current keyboard layout cannot produce is skipped.
        if (code == 0)
            continue;
        int perCode = 0;
        KeySym* syms = XGetKeyboardMapping (d, code, 1, &perCode);
        // The first symbol of a key is the plain one and the second the shifted one. For 'A' the
        // key lists 'a' then 'A', so Shift is needed; for 'a' the first already matches.
        const bool shift = syms != nullptr && perCode > 1 && syms[0] != sym && syms[1] == sym;
        if (syms != nullptr)
            XFree (syms);
        pressKey (d, code, shift);
    }
}

Shot Screen::grab (Rect area) const
{
    auto* d = dpy (display);
    Shot s;
    s.area = area;
    // Reads the root window, so anything lying over the target is in the picture too. An area
    // reaching off the screen makes the call fail, and the Shot comes back with its area set but
    // no pixels.
    XImage* image = XGetImage (d, DefaultRootWindow (d), area.x, area.y, (unsigned) area.w, (unsigned) area.h, AllPlanes, ZPixmap);
    if (image == nullptr)
        return s;
    s.pixels.resize ((size_t) area.w * (size_t) area.h);
    for (int y = 0; y < area.h; ++y)
        for (int x = 0; x < area.w; ++x)
            s.pixels[(size_t) (y * area.w + x)] = (std::uint32_t) XGetPixel (image, x, y) & 0xffffff;
    XDestroyImage (image);
    return s;
}

bool Screen::waitUntil (const std::function<bool()>& done, double seconds) const
{
    const auto end = Clock::now() + std::chrono::duration<double> (seconds);
    for (;;)
    {
        // Tested before the deadline, so the condition runs at least once even with zero seconds.
        if (done())
            return true;
        if (Clock::now() > end)
            return false;
        pause (20);
    }
}

Shot Screen::settled (Rect area, double seconds) const
{
    // Quiet for longer than a host's idle period or two: JUCE in a plug-in window
    // paints when its host lets it, so two equal grabs in a row prove nothing.
    constexpr auto quiet = std::chrono::milliseconds (150);
    Shot last = grab (area);
    auto changed = Clock::now();
    waitUntil ([&] {
        auto next = grab (area);
        // Any changed pixel restarts the quiet period. A failed grab counts as a change, so it
        // cannot settle. If time runs out first, the latest grab is returned all the same.
        if (next.differingShare (last, 0) > 0.0)
            changed = Clock::now();
        last = std::move (next);
        return Clock::now() - changed >= quiet;
    }, seconds);
    return last;
}

Program::Program (const std::vector<std::string>& args, const std::map<std::string, std::string>& environment,
                  const std::string& errorsFile)
{
    int pipeEnds[2];
    if (pipe (pipeEnds) != 0)
        return;
    const pid_t parent = getpid();
    child = fork();
    if (child == 0)
    {
        // Linux sends this signal when the thread that forked ends, not just the process, so a
        // Program should be created on a thread that outlives it.
        prctl (PR_SET_PDEATHSIG, SIGTERM); // never outlives a test that dies
        // If the parent died before prctl took effect, the signal would never come; a changed
        // parent id reveals that.
        if (getppid() != parent)
            _exit (1);
        for (auto& [name, value] : environment)
            setenv (name.c_str(), value.c_str(), 1);
        dup2 (pipeEnds[1], 1);
        // Opened for appending, so several programs can share one errors file. If it cannot be
        // opened, the child keeps the inherited error stream.
        const int err = open (errorsFile.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
        if (err >= 0)
            dup2 (err, 2);
        close (pipeEnds[0]);
        std::vector<char*> argv;
        for (auto& a : args)
            argv.push_back (const_cast<char*> (a.c_str()));
        argv.push_back (nullptr);
        execvp (argv[0], argv.data());
        // Reached only if execvp failed. _exit skips the exit handlers and buffered output copied
        // from the parent by fork; 127 is the shell's code for a command not found.
        _exit (127);
    }
    close (pipeEnds[1]);
    out = pipeEnds[0];
    // Without O_NONBLOCK, lines() would hang whenever the program is alive but has nothing to say.
    fcntl (out, F_SETFL, fcntl (out, F_GETFL) | O_NONBLOCK);
}

Program::~Program()
{
    if (running())
        terminate (3.0);
    if (out >= 0)
        close (out);
}

bool Program::running()
{
    // The exit can be collected only once, so the stored status answers every later call.
    if (child <= 0 || status >= 0)
        return false;
    int s = 0;
    if (waitpid (child, &s, WNOHANG) == child)
    {
        // A death by signal is stored as 128 plus its number, as shells do: SIGTERM (15) gives
        // 143.
        status = WIFEXITED (s) ? WEXITSTATUS (s) : 128 + WTERMSIG (s);
        return false;
    }
    return true;
}

const std::vector<std::string>& Program::lines()
{
    char buffer[4096];
    for (;;)
    {
        // The leading :: is needed because the member named read hides the system call.
        const auto n = out >= 0 ? ::read (out, buffer, sizeof buffer) : -1;
        if (n <= 0)
            break;
        pending.append (buffer, (size_t) n);
    }
    // Only text ended by a newline becomes a line. After "ready\nval" the list gains "ready",
    // while "val" waits in `pending` for the rest.
    for (size_t nl; (nl = pending.find ('\n')) != std::string::npos;)
    {
        read.push_back (pending.substr (0, nl));
        pending.erase (0, nl + 1);
    }
    return read;
}

// Returns the index of the first line at or after `from` that starts with the prefix, or -1 on
// timeout. Passing the last result plus one waits for a later line.
int Program::waitForLine (const std::string& prefix, double seconds, size_t from)
{
    const auto end = Clock::now() + std::chrono::duration<double> (seconds);
    for (;;)
    {
        const auto& all = lines();
        for (size_t i = from; i < all.size(); ++i)
            if (all[i].rfind (prefix, 0) == 0)
                return (int) i;
        if (Clock::now() > end)
            return -1;
        pause (20);
    }
}

int Program::terminate (double seconds)
{
    if (! running())
        return status;
    kill (child, SIGTERM);
    const auto end = Clock::now() + std::chrono::duration<double> (seconds);
    while (running() && Clock::now() < end)
        pause (20);
    if (running())
    {
        // SIGKILL cannot be caught or ignored, so the loop after it needs no deadline.
        kill (child, SIGKILL);
        while (running())
            pause (20);
    }
    return status;
}

// Returns the standard output alone; errors are discarded and the exit status is not reported.
// After 20 seconds it returns the lines printed so far, and the destructor of `p` ends the
// program.
std::string runCommand (const std::vector<std::string>& args, const std::map<std::string, std::string>& environment)
{
    Program p (args, environment, "/dev/null");
    const auto end = Clock::now() + std::chrono::seconds (20);
    while (p.running() && Clock::now() < end)
        pause (10);
    std::string all;
    for (auto& l : p.lines())
        all += l + "\n";
    return all;
}
} // namespace desktop
