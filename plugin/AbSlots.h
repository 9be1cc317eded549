#pragma once
// Two complete settings per instance, A and B, to compare and to keep a second idea.
// The active slot is what the parameters hold; the other is kept here: the values of
// every preset-controlled parameter (the monitoring switches a preset leaves alone
// are not part of a setting) and what was loaded into it. B starts as a copy of A the
// first time it is used. A switch or a copy only changes parameters, each as a host
// gesture, so the engine's own transitions keep it click-free.
//
// Saved in the state only once B has been used, as an `AB` element holding the
// active slot's letter and the other slot; a state without it is A alone, as before.
// Message thread for switching and copying; the state calls may come from any thread.

#include "Presets.h"

#include <mutex>

class AbSlots
{
public:
    explicit AbSlots (presets::Bank& bank);

    struct Slot
    {
        std::vector<float> values; // raw values in their own units, one per parameter (table order)
        presets::Loaded loaded;
    };

    struct State
    {
        int active = 0;     // 0 for A, 1 for B
        bool used = false;  // B has been switched to or copied into
        Slot other;         // the slot that is not active (meaningful once used)
    };

    int active() const;
    bool used() const;

    // Makes A (0) or B (1) the active slot: keeps the current settings in the slot
    // being left and applies the other. Switching to the active slot does nothing.
    void switchTo (int slot);

    // Copies one slot's settings into the other: into the inactive slot it is kept
    // there, into the active slot it is applied. `from` equal to `to` does nothing.
    void copy (int from, int to);

    // All of it, for an undo step, and putting it back (the parameters are the undo's).
    State state() const;
    void setState (const State&);

    // Forgets B: a restored state that has no A/B part.
    void reset();

    // Adds the `AB` element to a state's root when B has been used.
    void write (juce::XmlElement& root) const;
    // Takes the `AB` element out of a state's root and applies what it says: the slot
    // kept here and which one is active (the parameters already hold the active one's
    // values). Without it, the instance holds A only.
    void read (juce::XmlElement& root);

private:
    Slot capture() const;
    void apply (const Slot&);

    presets::Bank& bank;
    mutable std::mutex lock;
    State s;
};
