/*
 * Checks that DelayProcessor's saved state survives a round trip and that damaged or odd input is
 * refused or read predictably. A state is a blob: the bytes "VC2!", a little-endian 32-bit text
 * length, the XML text and a closing zero byte. Blobs come from stateOf or are built by hand with
 * `blob`, go in through setStateInformation, and are judged by the parameter values and the bank's
 * current preset. Several tests first move parameters away from what they expect afterwards, so
 * that a value merely left alone is not mistaken for a restored one. Table rows each get a new
 * processor and cannot influence one another.
 */
#include "ProcessorFixture.h"
#include <gtest/gtest.h>

namespace
{
// Collects the normalised values in parameter order, so the vectors of two instances can be
// compared element by element, exactly.
std::vector<float> allValues (DelayProcessor& p)
{
    std::vector<float> v;
    for (auto* par : p.getParameters())
        v.push_back (par->getValue());
    return v;
}

juce::MemoryBlock stateOf (DelayProcessor& p)
{
    juce::MemoryBlock b;
    p.getStateInformation (b);
    return b;
}

// A blob around arbitrary XML text (raw bytes), with an optional explicit length field.
juce::MemoryBlock blob (const char* text, std::optional<uint32_t> length = {})
{
    juce::MemoryBlock b;
    juce::MemoryOutputStream out (b, false);
    out.write ("VC2!", 4);
    // The text ends at its first zero byte. An explicit `length` changes only the header field;
    // the whole text is still written, which is how the tests make the two disagree.
    const auto n = (uint32_t) strlen (text);
    out.writeInt ((int) length.value_or (n));
    out.write (text, n);
    out.writeByte (0);
    // Flushing trims the block to the bytes written. The stream is still alive when `b` is
    // returned, so without this the block could carry spare capacity at its end.
    out.flush();
    return b;
}

juce::MemoryBlock blob (const juce::String& xml, std::optional<uint32_t> length = {})
{
    return blob (xml.toRawUTF8(), length);
}
} // namespace

TEST (State, BlobLayout)
{
    DelayProcessor p;
    p.bank.load (3);
    const auto b = stateOf (p);
    const auto* bytes = static_cast<const uint8_t*> (b.getData());
    // Four bytes of magic, four of length and the closing zero make 9. The check must stop the
    // test here, as the reads and the unsigned subtraction below rely on that size.
    ASSERT_GT (b.getSize(), 9u);
    EXPECT_EQ (std::string ((const char*) bytes, 4), "VC2!");
    // The top byte is widened to unsigned before the shift, so a value of 128 or more would not be
    // shifted into the sign bit of an int.
    const uint32_t length = bytes[4] | (bytes[5] << 8) | (bytes[6] << 16) | ((uint32_t) bytes[7] << 24);
    EXPECT_EQ (length, b.getSize() - 9);
    EXPECT_EQ (bytes[b.getSize() - 1], 0);

    const std::string xml ((const char*) bytes + 8, length);
    EXPECT_EQ (xml.find ('\n'), std::string::npos);
    // Searching backwards from position 0 can only match at the very start, so this is a prefix
    // test; the result 0 means the text begins this way.
    EXPECT_EQ (xml.rfind ("<?xml version=\"1.0\" encoding=\"UTF-8\"?> <KAVRODelayState preset=\"3\">", 0), 0u) << xml;
    for (const auto& param : kParams)
        if (param.id != std::string (paramId (pTrails))) // stored only when on (below)
            EXPECT_NE (xml.find ("<PARAM id=\"" + std::string (param.id) + "\" value=\""), std::string::npos) << param.id;
}

// Trails came after sessions had been saved: with it off a state is byte for byte what
// the plug-in always wrote, a state without it loads with it off, and with it on it is
// stored like any other parameter.
TEST (State, TrailsKeepEarlierStatesAsTheyWere)
{
    // The state of an untouched processor: every value at its default, the PARAMs in alphabetical
    // order of id, no preset attribute. The comparison is by bytes, so a changed default, order or
    // number format fails it as well.
    const char* earlier =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?> <KAVRODelayState><PARAM id=\"compare\" value=\"0.0\"/>"
        "<PARAM id=\"diffuse\" value=\"0.0\"/><PARAM id=\"drive\" value=\"15.0\"/><PARAM id=\"duck\" value=\"0.0\"/>"
        "<PARAM id=\"feedback\" value=\"40.0\"/><PARAM id=\"gain_match\" value=\"0.0\"/><PARAM id=\"hold\" value=\"0.0\"/>"
        "<PARAM id=\"hpf\" value=\"120.0\"/><PARAM id=\"lpf\" value=\"9000.0\"/><PARAM id=\"mix\" value=\"30.0\"/>"
        "<PARAM id=\"mod\" value=\"20.0\"/><PARAM id=\"mode\" value=\"1.0\"/><PARAM id=\"offset\" value=\"0.0\"/>"
        "<PARAM id=\"output\" value=\"0.0\"/><PARAM id=\"pan\" value=\"0.0\"/><PARAM id=\"pitch\" value=\"0.0\"/>"
        "<PARAM id=\"reverse\" value=\"0.0\"/><PARAM id=\"stereo\" value=\"1.0\"/><PARAM id=\"sync\" value=\"1.0\"/>"
        "<PARAM id=\"time_div\" value=\"8.0\"/><PARAM id=\"time_ms\" value=\"375.0\"/><PARAM id=\"width\" value=\"100.0\"/>"
        "</KAVRODelayState>";
    DelayProcessor p;
    EXPECT_EQ (stateOf (p), blob (earlier));

    setParam (p, pTrails, 1);
    const auto withTrails = stateOf (p);
    // Skips the 8 header bytes and leaves out the closing zero, hence size minus 9.
    const auto text = juce::String::fromUTF8 ((const char*) withTrails.getData() + 8, (int) withTrails.getSize() - 9);
    EXPECT_TRUE (text.contains ("<PARAM id=\"trails\" value=\"1.0\"/>")) << text;
    // Trails is on at this point, so reading 0 afterwards shows that a missing PARAM resets the
    // value instead of keeping the current one.
    p.setStateInformation (blob (earlier).getData(), (int) blob (earlier).getSize());
    EXPECT_EQ (p.raw (pTrails), 0.0f);
    p.setStateInformation (withTrails.getData(), (int) withTrails.getSize());
    EXPECT_EQ (p.raw (pTrails), 1.0f);
}

TEST (State, RoundTripAcrossInstances)
{
    DelayProcessor a;
    // The edits come after the load, so the state has to carry both the preset index and values
    // that differ from that preset.
    a.bank.load (15);
    setParam (a, pTimeMs, 777.7f);
    setParam (a, pPan, -35);
    setParam (a, pCompare, 1);
    setParam (a, pGainMatch, 1);
    const auto saved = stateOf (a);

    DelayProcessor b;
    b.setStateInformation (saved.getData(), (int) saved.getSize());
    // The values travel as decimal text, so exact equality also requires that text to be precise
    // enough to bring back the same floats, 777.7 included.
    EXPECT_EQ (allValues (b), allValues (a));
    EXPECT_EQ (b.bank.current(), 15);
    EXPECT_EQ (b.getCurrentProgram(), 15);
    EXPECT_TRUE (b.bank.edited()); // preset 15 with changes, also after the reload
    EXPECT_EQ (b.raw (pTimeMs), a.raw (pTimeMs));

    // Saving straight after restoring gives the same blob.
    EXPECT_EQ (stateOf (b), saved);
}

// Every malformed blob leaves the parameters and the preset index untouched.
TEST (State, MalformedBlobsChangeNothing)
{
    // Valid content for preset 2 with a mix of 90. Rows that damage only its wrapping would move
    // the bank from 5 to 2 if they were accepted.
    const juce::String good = "<?xml version=\"1.0\" encoding=\"UTF-8\"?> <KAVRODelayState preset=\"2\"><PARAM id=\"mix\" value=\"90\"/></KAVRODelayState>";
    struct Row { const char* what; juce::MemoryBlock data; };
    // A header that promises 5 bytes of text and ends there. The size is given explicitly because
    // the data contains zero bytes.
    juce::MemoryBlock shortBlob ("VC2!\x05\x00\x00\x00", 8);
    juce::MemoryBlock wrongMagic = blob (good);
    static_cast<char*> (wrongMagic.getData())[3] = '?';
    juce::MemoryBlock plainXml (good.toRawUTF8(), good.getNumBytesAsUTF8());

    // The length fields go to extremes: 0, then 0x80000010, which is negative as a signed 32-bit
    // number, and 0x7fffffff in the garbage row, where only four bytes follow.
    const Row rows[] = {
        { "empty", {} },
        { "8 bytes", shortBlob },
        { "wrong magic", wrongMagic },
        { "plain XML", plainXml },
        { "zero length", blob (good, 0u) },
        { "top bit set", blob (good, 0x80000010u) },
        { "not XML", blob ("hello there") },
        { "truncated XML", blob ("<?xml version=\"1.0\"?> <KAVRODelayState><PARAM id=\"mix\" va") },
        { "other root", blob ("<Other preset=\"2\"><PARAM id=\"mix\" value=\"90\"/></Other>") },
        { "garbage bytes", juce::MemoryBlock ("VC2!\xff\xff\xff\x7f\xfe\xfe\xfe\xfe", 12) },
        // JUCE's parser never finishes text that follows a processing instruction
        // inside an element, and expands entities without limit.
        { "instruction before text", blob ("<?xml version=\"1.0\"?><KAVRODelayState preset=\"2\"><?pi?>text</KAVRODelayState>") },
        { "overlong UTF-8 in a name", blob ("<KAVRODelayState preset=\"2\"><X\xc1\x9a/></KAVRODelayState>") },
        { "self-referencing entity", blob ("<!DOCTYPE s [<!ENTITY a \"&a;\">]><KAVRODelayState preset=\"2\">&a;</KAVRODelayState>") },
    };

    for (const auto& r : rows)
    {
        DelayProcessor p;
        p.bank.load (5);
        // Set after the load, so that the processor holds more than the plain preset when the bad
        // blob arrives.
        setParam (p, pFeedback, 66);
        const auto before = allValues (p);
        // The bank's own copy of the loaded preset is compared too, as a refused blob must not
        // replace it while the visible parameters stay the same.
        const auto snapshot = p.bank.loaded().snapshot;
        p.setStateInformation (r.data.getData(), (int) r.data.getSize());
        EXPECT_EQ (allValues (p), before) << r.what;
        EXPECT_EQ (p.bank.current(), 5) << r.what;
        EXPECT_EQ (p.bank.loaded().snapshot, snapshot) << r.what;
    }
}

TEST (State, LenientButSafeReading)
{
    struct Row { const char* what; juce::MemoryBlock data; float mix; float feedback; int preset; };
    const juce::String header = "<?xml version=\"1.0\" encoding=\"UTF-8\"?> ";
    // Four oddities at once: a lower-case root, an unknown attribute, an unknown id, and a
    // feedback PARAM without a value, which must read as the default 40.
    const juce::String body = "<kavrodelaystate preset=\"4\" future=\"x\"><PARAM id=\"mix\" value=\"90\"/>"
                              "<PARAM id=\"unknown_thing\" value=\"3\"/><PARAM id=\"feedback\"/></kavrodelaystate>";
    const juce::String full = header + body;
    // A length larger than the block reads what is there.
    auto longLength = blob (full, (uint32_t) full.getNumBytesAsUTF8() + 1000);

    const Row rows[] = {
        { "case-insensitive root, missing PARAMs are defaults", blob (full), 90, 40, 4 },
        { "length beyond the block", longLength, 90, 40, 4 },
        { "no preset attribute", blob (header + "<KAVRODelayState><PARAM id=\"mix\" value=\"12\"/></KAVRODelayState>"), 12, 40, -1 },
    };
    for (const auto& r : rows)
    {
        DelayProcessor p;
        p.bank.load (8);
        // Feedback 77 and pitch 5 must not survive the restore: values the blob does not supply go
        // back to 40 and 0.
        setParam (p, pFeedback, 77);
        setParam (p, pPitch, 5);
        p.setStateInformation (r.data.getData(), (int) r.data.getSize());
        EXPECT_FLOAT_EQ (p.raw (pMix), r.mix) << r.what;
        EXPECT_FLOAT_EQ (p.raw (pFeedback), r.feedback) << r.what;
        EXPECT_FLOAT_EQ (p.raw (pPitch), 0) << r.what;  // absent: back to its default
        EXPECT_FLOAT_EQ (p.raw (pMode), 1) << r.what;
        EXPECT_EQ (p.bank.current(), r.preset) << r.what;
        // Without a preset the bank reports -1, but the program number given to the host stays at
        // 0 or above.
        EXPECT_EQ (p.getCurrentProgram(), std::max (0, r.preset)) << r.what;
    }

    // Unknown children are kept and written out again.
    DelayProcessor p;
    const auto b = blob (full);
    p.setStateInformation (b.getData(), (int) b.getSize());
    const auto saved = stateOf (p);
    EXPECT_TRUE (juce::String::fromUTF8 ((const char*) saved.getData() + 8, (int) saved.getSize() - 9).contains ("unknown_thing"));
}

// A state restored while audio runs reaches the audio thread's raw values.
TEST (State, RestoredValuesReachTheAudioPath)
{
    DelayProcessor a;
    // Zero differs from the default mix of 30, so the value read at the end must have come from
    // the restored state.
    setParam (a, pMix, 0);
    const auto saved = stateOf (a);

    Rig rig;
    rig.p.setStateInformation (saved.getData(), (int) saved.getSize());
    EXPECT_EQ (rig.p.raw (pMix), 0.0f);
}

// Blocks a fuzzer found: none may crash, bring back a value the audio path cannot
// use, report a program the host cannot list, or restore differently from how it
// then saves.
TEST (State, HostileBlocksRestoreSafely)
{
    const juce::String header = "<?xml version=\"1.0\" encoding=\"UTF-8\"?> ";
    struct Row { const char* what; juce::String body; float mix, feedback; int preset; };
    // The defaults are mix 30 and feedback 40, so those numbers in a row mean that the blob's
    // value was ignored or absent. In the row with OTHER, mix stays at 30 instead of 77 while the
    // real PARAM still sets feedback to 20.
    const Row rows[] = {
        { "NaN and infinite values fall back to defaults",
          "<KAVRODelayState><PARAM id=\"mix\" value=\"nan\"/><PARAM id=\"feedback\" value=\"inf\"/></KAVRODelayState>", 30, 40, -1 },
        { "a preset index outside the bank is dropped",
          "<KAVRODelayState preset=\"99\"><PARAM id=\"mix\" value=\"12\"/></KAVRODelayState>", 12, 40, -1 },
        { "the first PARAM of an id binds",
          "<KAVRODelayState preset=\"3\"><PARAM id=\"mix\" value=\"12\"/><PARAM id=\"mix\" value=\"80\"/></KAVRODelayState>", 12, 40, 3 },
        { "another element cannot claim a parameter's id",
          "<KAVRODelayState><OTHER id=\"mix\" value=\"77\"/><PARAM id=\"feedback\" value=\"20\"/></KAVRODelayState>", 30, 20, -1 },
        { "a repeated attribute reads its first copy",
          "<KAVRODelayState><PARAM id=\"mix\" value=\"15\" value=\"90\"/></KAVRODelayState>", 15, 40, -1 },
    };
    for (const auto& r : rows)
    {
        DelayProcessor p;
        const auto b = blob (header + r.body);
        p.setStateInformation (b.getData(), (int) b.getSize());
        EXPECT_FLOAT_EQ (p.raw (pMix), r.mix) << r.what;
        EXPECT_FLOAT_EQ (p.raw (pFeedback), r.feedback) << r.what;
        EXPECT_EQ (p.bank.current(), r.preset) << r.what;
        EXPECT_LT (p.getCurrentProgram(), p.getNumPrograms()) << r.what;

        // What it saves now restores to the same values.
        const auto saved = stateOf (p);
        // A second instance reads what the first one wrote. Equal values and equal bytes show that
        // one pass through restore and save settles the odd input into a stable form.
        DelayProcessor q;
        q.setStateInformation (saved.getData(), (int) saved.getSize());
        EXPECT_EQ (allValues (q), allValues (p)) << r.what;
        EXPECT_EQ (stateOf (q), saved) << r.what;
    }

    // Text that is not valid UTF-8 is refused before the XML parser sees it.
    DelayProcessor p;
    // 55 is neither the default 30 nor the blob's 10, so both accepting the blob and resetting the
    // parameters would show.
    setParam (p, pMix, 55);
    juce::MemoryBlock bad = blob (header + "<KAVRODelayState><PARAM id=\"mix\" value=\"10\"/></KAVRODelayState>");
    // Byte 60 is 8 bytes of header, 39 of XML declaration and 13 into the root tag: the "a" of
    // "State", followed by "t". The magic and the length stay correct, so the refusal must come
    // from the text itself.
    static_cast<uint8_t*> (bad.getData())[60] = 0xC3; // a lead byte followed by ASCII
    p.setStateInformation (bad.getData(), (int) bad.getSize());
    EXPECT_FLOAT_EQ (p.raw (pMix), 55.0f);
}
