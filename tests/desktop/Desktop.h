#pragma once
// What a person at the desktop has: a screen to look at, a mouse and a keyboard (the
// X server's XTest extension, so every event comes from the server exactly as a
// real device's would), the windows' places, and the programs they start. For the
// desktop suite, which runs on a display of its own with a window manager.
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace desktop
{
using Clock = std::chrono::steady_clock;

struct Rect
{
    int x = 0, y = 0, w = 0, h = 0;
    int right() const { return x + w; }
    int bottom() const { return y + h; }
    bool operator== (const Rect& o) const { return x == o.x && y == o.y && w == o.w && h == o.h; }
};

struct Rgb
{
    int r = 0, g = 0, b = 0;
    int distance (Rgb o) const;
};

// A grabbed piece of the screen.
struct Shot
{
    Rect area;
    std::vector<std::uint32_t> pixels; // 0x00RRGGBB, row by row

    Rgb at (int x, int y) const; // screen coordinates inside `area`
    // The share of pixels that differ from the other shot's by more than `tolerance`
    // in any colour channel (same area).
    double differingShare (const Shot& other, int tolerance = 24) const;
    // The share of pixels close to a colour.
    double shareNear (Rgb colour, int tolerance) const;
    // The most any cell of a 16 x 8 grid over the shot is exactly black: a window
    // left unpainted is black (a painted panel has black here and there, never a
    // whole cell of it).
    double blackestCell() const;
    // The most any cell is near white: what a host shows where the editor has not yet
    // painted a larger size (the panel itself has no white areas).
    double whitestCell() const;
    bool savePng (const std::string& path) const; // PPM written next to it when PNG is unavailable
};

class Screen
{
public:
    Screen(); // the display in $DISPLAY
    ~Screen();
    bool ok() const { return display != nullptr; }

    // Windows: a top-level window by its title, and where a window is on screen.
    unsigned long findTopLevel (const std::string& title) const;
    unsigned long waitForTopLevel (const std::string& title, double seconds) const;
    std::optional<Rect> placeOf (unsigned long window) const; // none while unmapped
    std::vector<unsigned long> childrenOf (unsigned long window) const;
    // The innermost window under a window that fills most of it (an embedded UI).
    unsigned long innermostOf (unsigned long window) const;
    // Whether the keyboard's input focus is in this window or one inside it.
    bool focusIsWithin (unsigned long window) const;
    // Override-redirect windows (menus, tooltips) now mapped.
    std::vector<unsigned long> popups() const;

    // The window manager's part: a user minimises, restores and resizes a window.
    void minimise (unsigned long window);
    void restore (unsigned long window);
    void resize (unsigned long window, int width, int height);
    void move (unsigned long window, int x, int y);
    std::optional<std::pair<int, int>> minimumSizeOf (unsigned long window) const;

    // The mouse and the keyboard.
    void moveTo (int x, int y);
    void press (int button);
    void release (int button);
    void click (int x, int y, int button = 1);
    void doubleClick (int x, int y);
    void drag (int fromX, int fromY, int toX, int toY, int steps = 12);
    void wheel (int x, int y, int notches); // > 0 up
    void key (const std::string& name, bool shift = false); // an X keysym name: "Return", "Escape", "5"
    // Presses or lets go of a key, a modifier held while something else is done: JUCE
    // reads the modifiers from the server when it handles an event, so they stay down
    // until what they modify has shown its effect.
    void hold (const std::string& name, bool down);
    void type (const std::string& text);

    Shot grab (Rect area) const;
    // Polls the screen until `done` says yes or the time is up; true when it did.
    bool waitUntil (const std::function<bool()>& done, double seconds) const;
    // Waits until the area stops changing (the frames are complete): no change for
    // 150 ms. Returns the settled shot.
    Shot settled (Rect area, double seconds = 3.0) const;

    void sync() const;

private:
    void* display = nullptr;
};

// A program the person starts, with its own environment additions; its standard
// output is read line by line, its errors go to a file.
class Program
{
public:
    Program (const std::vector<std::string>& args, const std::map<std::string, std::string>& environment,
             const std::string& errorsFile);
    ~Program(); // ends it: SIGTERM, then SIGKILL after 3 s

    bool running();
    int pid() const { return child; }
    // Lines of standard output so far (non-blocking).
    const std::vector<std::string>& lines();
    // Waits for a line that starts with the prefix, after `from` lines; its index or -1.
    int waitForLine (const std::string& prefix, double seconds, size_t from = 0);
    // Ends it with SIGTERM and waits; the exit status (128 + signal when killed).
    int terminate (double seconds = 5.0);

private:
    int child = -1;
    int out = -1;
    std::string pending;
    std::vector<std::string> read;
    int status = -1;
};

// Runs a command and returns its standard output.
std::string runCommand (const std::vector<std::string>& args, const std::map<std::string, std::string>& environment = {});
} // namespace desktop
