/*
 * Keeps two parameter settings for comparing: the active one lives in the parameter tree, and only
 * the other is stored, in `s`. capture() reads the tree into a Slot and apply() plays a Slot back
 * into it; switchTo() and copy() combine the two. The mutex guards `s` alone and is not held while
 * parameters change. write() and read() carry the stored slot through XML as raw values, working
 * on a local State so that the lock is held only for the copy in or out.
 */
#include "AbSlots.h"
#include "Gestures.h"
#include "Parameters.h"

#include <cmath>

namespace
{
const char* const kElement = "AB";
const char* const kSlotElement = "SLOT";
const char* const kSlotNames[] = { "A", "B" };
} // namespace

AbSlots::AbSlots (presets::Bank& b) : bank (b) {}

int AbSlots::active() const
{
    const std::lock_guard<std::mutex> guard (lock);
    return s.active;
}

bool AbSlots::used() const
{
    const std::lock_guard<std::mutex> guard (lock);
    return s.used;
}

// Takes every entry of kParams, also those the bank excludes, so that an index into `values` is an
// index into the table; apply() and write() do the skipping.
AbSlots::Slot AbSlots::capture() const
{
    Slot slot;
    for (const auto& param : kParams)
        slot.values.push_back (bank.state.getRawParameterValue (param.id)->load());
    slot.loaded = bank.loaded();
    return slot;
}

void AbSlots::apply (const Slot& slot)
{
    {
        const gestures::PluginMade notTheUsers;
        // A slot with fewer values than the table leaves the remaining parameters as they are.
        for (int i = 0; i < kNumParams && i < (int) slot.values.size(); ++i)
        {
            if (bank.isExcluded (i))
                continue;
            auto* p = bank.state.getParameter (kParams[(size_t) i].id);
            // Slots hold raw units while getValue() is 0 to 1, so the value is converted before
            // comparing; a parameter already there gets no gesture.
            const float target = p->convertTo0to1 (slot.values[(size_t) i]);
            if (target != p->getValue())
                presets::applyAsGesture (*p, target);
        }
    }
    bank.setLoaded (slot.loaded);
}

void AbSlots::switchTo (int slot)
{
    if (slot != 0 && slot != 1)
        return;
    // Captured before apply() overwrites the live values.
    const auto leaving = capture();
    Slot arriving;
    {
        const std::lock_guard<std::mutex> guard (lock);
        if (slot == s.active)
            return;
        arriving = s.used ? s.other : leaving; // an unused B is a copy of A
    }
    // Runs unlocked: std::mutex is not recursive, so a parameter listener calling active() or
    // state() from here would lock up. Until the update below, active() still names the slot being
    // left.
    apply (arriving);
    const std::lock_guard<std::mutex> guard (lock);
    s.active = slot;
    s.used = true;
    s.other = leaving;
}

void AbSlots::copy (int from, int to)
{
    if (from == to || (from != 0 && from != 1) || (to != 0 && to != 1))
        return;
    const auto live = capture();
    int activeNow = 0;
    Slot kept;
    {
        const std::lock_guard<std::mutex> guard (lock);
        activeNow = s.active;
        kept = s.used ? s.other : live;
    }
    // `to` alone settles the direction: with B active, copy (0, 1) applies the stored A, while
    // copy (1, 0) only stores B's live values.
    if (to == activeNow)
        apply (kept); // the other slot into the one playing
    const std::lock_guard<std::mutex> guard (lock);
    s.used = true;
    if (to != activeNow)
        s.other = live;
}

AbSlots::State AbSlots::state() const
{
    const std::lock_guard<std::mutex> guard (lock);
    return s;
}

void AbSlots::setState (const State& state)
{
    const std::lock_guard<std::mutex> guard (lock);
    s = state;
}

void AbSlots::reset()
{
    setState ({});
}

void AbSlots::write (juce::XmlElement& root) const
{
    const auto st = state();
    if (! st.used)
        return;
    auto* ab = root.createNewChildElement (kElement);
    ab->setAttribute ("active", kSlotNames[st.active]);
    auto* slot = ab->createNewChildElement (kSlotElement);
    // The active slot's values are not written here; with B active (1) this element is named A (1
    // - 1 = 0).
    slot->setAttribute ("name", kSlotNames[1 - st.active]);
    // Edited as the bar would show it: marked so, or changed since its load.
    std::vector<float> normalised;
    for (size_t i = 0; i < kParams.size() && i < st.other.values.size(); ++i)
        if (! bank.isExcluded ((int) i))
            normalised.push_back (bank.state.getParameter (kParams[i].id)->convertTo0to1 (st.other.values[i]));
    const bool edited = st.other.loaded.edited || presets::differsFrom (st.other.loaded.snapshot, normalised);
    presets::writeLoaded (*slot, st.other.loaded, edited, true);
    for (size_t i = 0; i < kParams.size() && i < st.other.values.size(); ++i)
    {
        if (bank.isExcluded ((int) i))
            continue;
        auto* param = slot->createNewChildElement ("PARAM");
        param->setAttribute ("id", kParams[i].id);
        param->setAttribute ("value", (double) st.other.values[i]);
    }
}

void AbSlots::read (juce::XmlElement& root)
{
    State st;
    if (auto* ab = root.getChildByName (kElement))
    {
        const auto letter = ab->getStringAttribute ("active");
        st.used = true;
        // Any text but B, or none at all, means A.
        st.active = letter.equalsIgnoreCase ("B") ? 1 : 0;

        // The slot kept here: parameters it does not name (or names with a value that
        // is no number) take their defaults, out-of-range values are clamped; unknown
        // IDs are skipped.
        const juce::XmlElement* slot = nullptr;
        for (auto* child : ab->getChildWithTagNameIterator (kSlotElement))
            if (slot == nullptr)
                slot = child;
        for (const auto& param : kParams)
            st.other.values.push_back (param.defaultValue);
        if (slot != nullptr)
        {
            st.other.loaded = presets::readLoaded (*slot, bank.size());
            std::vector<bool> seen (kParams.size(), false);
            for (auto* p : slot->getChildWithTagNameIterator ("PARAM"))
            {
                const int index = findParam (p->getStringAttribute ("id"));
                if (index < 0 || seen[(size_t) index])
                    continue;
                // Marked before the value is checked: the first PARAM of an ID counts even when
                // its value is unusable, and later ones are ignored.
                seen[(size_t) index] = true;
                const auto text = p->getStringAttribute ("value").trim();
                const double v = text.getDoubleValue();
                if (text.isNotEmpty() && std::isfinite (v))
                {
                    const auto& info = kParams[(size_t) index];
                    st.other.values[(size_t) index] = juce::jlimit (info.start, info.end, (float) v);
                }
            }
        }
        // Kept as the parameter tree holds values: snapped to their steps.
        for (size_t i = 0; i < kParams.size(); ++i)
        {
            auto* p = bank.state.getParameter (kParams[i].id);
            // For a parameter that starts at 0 and moves in steps of 1, a stored 3.4 becomes 3.
            st.other.values[i] = p->convertFrom0to1 (p->convertTo0to1 (st.other.values[i]));
        }
    }
    // Duplicates go too, though only the first element was read.
    while (auto* ab = root.getChildByName (kElement))
        root.removeChildElement (ab, true);
    setState (st);
}
