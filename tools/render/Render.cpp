/*
 * Runs an audio file or a synthesized demo phrase through a DelayProcessor and writes the result
 * as a WAV file, and can save the processor's settings as a state or preset file. runJob steers
 * it: it finds the preset, opens the input as a Source, checks every output path, configures the
 * processor and opens temporary files. renderThrough then pulls blocks from the Source, processes
 * them and passes them to a Sink, here WavSink, until the input and its tail are over. The
 * temporary files are moved into place only after all of them have been written.
 */
#include "Render.h"
#include "AtomicFile.h"
#include "StateXml.h"
#include "dsp/Tail.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <chrono>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <iomanip>
#include <sstream>
#include <unistd.h>

namespace fs = std::filesystem;

namespace render
{
namespace
{
// A transport that is playing from the start of the file at a fixed tempo in 4/4.
class FixedTempoPlayHead : public juce::AudioPlayHead
{
public:
    FixedTempoPlayHead (double bpmIn, double sampleRateIn) : bpm (bpmIn), sampleRate (sampleRateIn) {}

    // Has to be called before each block, since getPosition derives everything from this one
    // number.
    void moveTo (juce::int64 sample) { position = sample; }

    // At 120 BPM and 48000 Hz, sample 120000 is 2.5 s or 5 quarter notes. The last bar then
    // started at quarter note 4 and the bar count is 1, counting from zero.
    juce::Optional<PositionInfo> getPosition() const override
    {
        PositionInfo info;
        const double seconds = (double) position / sampleRate;
        const double ppq = seconds * bpm / 60.0;
        info.setTimeInSamples (position);
        info.setTimeInSeconds (seconds);
        info.setBpm (bpm);
        info.setTimeSignature (TimeSignature { 4, 4 });
        info.setPpqPosition (ppq);
        info.setPpqPositionOfLastBarStart (std::floor (ppq / 4.0) * 4.0);
        info.setBarCount ((juce::int64) std::floor (ppq / 4.0));
        info.setIsPlaying (true);
        return info;
    }

private:
    double bpm, sampleRate;
    juce::int64 position = 0;
};

// A deterministic white-noise generator (a linear congruential generator), -1 ... 1.
struct Noise
{
    // The whole state of the generator. The same seed gives the same sequence, which makes the
    // demo repeatable.
    uint32_t state;
    float next()
    {
        // Relies on unsigned arithmetic wrapping at 32 bits, so the type must not be changed to a
        // signed or wider one.
        state = state * 1664525u + 1013904223u;
        // Drops the low eight bits, the least random ones in such a generator. The remaining 24
        // bits fit a float exactly: 0 becomes -1 and 16777215 becomes just under 1.
        return (float) (state >> 8) * (2.0f / 16777216.0f) - 1.0f;
    }
};

// A plucked string (Karplus-Strong): a noise burst circulating in a delay line one
// period long, averaged with its neighbour on every pass so the highs die first.
void addPluck (juce::AudioBuffer<float>& out, double sr, double start, int midiNote, float pan, Noise& noise)
{
    // MIDI note 69 is 440 Hz and twelve notes make an octave, so note 57 is 220 Hz.
    const double freq = 440.0 * std::pow (2.0, (midiNote - 69) / 12.0);
    // The period is rounded to whole samples, which shifts the pitch slightly: at 48000 Hz, 220 Hz
    // gives 218.18, so 218 samples and about 220.18 Hz.
    const int period = (int) std::lround (sr / freq);
    std::vector<float> line ((size_t) period);
    float smooth = 0.0f;
    for (auto& s : line)
    {
        smooth += (noise.next() - smooth) * 0.6f; // a softer pick than raw noise
        s = smooth;
    }

    const int first = (int) (start * sr);
    // Limits the note to what is left of the buffer. A start beyond the end makes this negative
    // and the loop below adds nothing.
    const int length = std::min ((int) (1.4 * sr), out.getNumSamples() - first);
    const int fade = (int) (0.05 * sr);
    // A linear pan whose two gains add up to 1: pan -0.3 gives 0.65 on the left and 0.35 on the
    // right.
    const float gainL = 0.5f * (1.0f - pan), gainR = 0.5f * (1.0f + pan);
    int index = 0;
    for (int i = 0; i < length; ++i)
    {
        const int nextIndex = index + 1 < period ? index + 1 : 0;
        const float y = line[(size_t) index];
        // Twice 0.4985 is 0.997, so each pass loses a little level and the string dies away. The
        // old value is kept in y first, because it is both the output and half of the average.
        line[(size_t) index] = 0.4985f * (y + line[(size_t) nextIndex]);
        index = nextIndex;
        // Ramps down over the last 50 ms, which avoids a click at the end. It counts from the
        // limited length, so a note cut short by the end of the buffer fades as well.
        const float env = i > length - fade ? (float) (length - i) / (float) fade : 1.0f;
        out.addSample (0, first + i, y * env * gainL);
        out.addSample (1, first + i, y * env * gainR);
    }
}

// A kick drum: a sine falling in pitch under a fast decay, with a click at the start.
void addKick (juce::AudioBuffer<float>& out, double sr, double start)
{
    const int first = (int) (start * sr);
    const int length = std::min ((int) (0.6 * sr), out.getNumSamples() - first);
    double phase = 0.0;
    for (int i = 0; i < length; ++i)
    {
        const double t = i / sr;
        // The frequency falls from 135 Hz towards 45 Hz. The phase is summed sample by sample
        // because computing it as frequency times time would be wrong for a changing frequency.
        phase += 2.0 * juce::MathConstants<double>::pi * (45.0 + 90.0 * std::exp (-t / 0.04)) / sr;
        // The second term is the click: it starts at 0.3 and falls linearly to zero over 48
        // samples.
        const float s = (float) (std::sin (phase) * std::exp (-t / 0.18) * 1.4 + (i < 48 ? 0.3 * (1.0 - i / 48.0) : 0.0));
        out.addSample (0, first + i, s);
        out.addSample (1, first + i, s);
    }
}

// A snare: a short tone under a burst of high-passed noise, slightly different per side.
void addSnare (juce::AudioBuffer<float>& out, double sr, double start, Noise& noise)
{
    const int first = (int) (start * sr);
    const int length = std::min ((int) (0.35 * sr), out.getNumSamples() - first);
    float previous[2] = { 0.0f, 0.0f };
    for (int i = 0; i < length; ++i)
    {
        const double t = i / sr;
        const float tone = (float) (std::sin (2.0 * juce::MathConstants<double>::pi * 185.0 * t) * std::exp (-t / 0.05) * 0.5);
        for (int ch = 0; ch < 2; ++ch)
        {
            // Draws a fresh value for each side, so the noise differs between left and right while
            // the tone stays in the middle.
            const float n = noise.next();
            const float bright = n - previous[ch]; // first difference: a gentle high-pass
            previous[ch] = n;
            out.addSample (ch, first + i, tone + bright * (float) std::exp (-t / 0.07) * 0.45f);
        }
    }
}

std::string quoted (const std::string& path) { return "'" + path + "'"; }

// Converts a linear level, where 1.0 is 0 dBFS; 0.5 gives "-6.0 dBFS". Zero is handled apart
// because its logarithm is not finite.
std::string dbText (double linear)
{
    if (linear <= 0.0)
        return "-inf dBFS";
    std::ostringstream s;
    s << std::fixed << std::setprecision (1) << 20.0 * std::log10 (linear) << " dBFS";
    return s.str();
}

// A progress bar on stderr, shown only on a terminal and only once the job has
// taken a second, so short jobs and redirected output stay clean.
class ProgressBar
{
public:
    // Descriptor 2 is stderr. When it is not a terminal, update does nothing at all.
    explicit ProgressBar (double sampleRateIn) : sampleRate (sampleRateIn), enabled (::isatty (2) == 1) {}

    void update (juce::int64 done, juce::int64 expected)
    {
        if (! enabled)
            return;
        const auto now = std::chrono::steady_clock::now();
        // Besides the first second of silence, redraws are limited to ten a second so that drawing
        // does not slow the render.
        if (now - started < std::chrono::seconds (1) || now - lastDrawn < std::chrono::milliseconds (100))
            return;
        lastDrawn = now;
        shown = true;

        // Capped at 1 because the expected end moves during an automatic tail. Above 1, the count
        // of dots below would turn negative and become a huge size.
        const double fraction = expected > 0 ? std::min (1.0, (double) done / (double) expected) : 1.0;
        const int width = 30;
        const int filled = (int) (fraction * width);
        std::ostringstream line;
        // The carriage return puts the cursor back at the start of the line, so each bar
        // overwrites the previous one. A fraction of 0.5 draws 15 of the 30 marks.
        line << "\rkavro-render [" << std::string ((size_t) filled, '#') << std::string ((size_t) (width - filled), '.')
             << "] " << std::setw (3) << (int) (fraction * 100.0) << "%  " << std::fixed << std::setprecision (1)
             << (double) done / sampleRate << " / " << (double) expected / sampleRate << " s";
        std::fputs (line.str().c_str(), stderr);
        std::fflush (stderr);
    }

    void finish()
    {
        // Clears the bar's line so that the next message starts on an empty one. It does nothing
        // when no bar is showing, so the second call from the destructor is harmless.
        if (shown)
            std::fputs ("\r\033[K", stderr);
        shown = false;
    }

    ~ProgressBar() { finish(); }

private:
    double sampleRate;
    bool enabled;
    bool shown = false;
    std::chrono::steady_clock::time_point started = std::chrono::steady_clock::now();
    std::chrono::steady_clock::time_point lastDrawn {};
};

// Writes float samples as 16- or 24-bit integers rounded to the nearest step (the
// plain writer would truncate), or as 32-bit floats.
class WavSink
{
public:
    // For the integer formats write must not be given more than maxBlock samples, as the scratch
    // buffers are sized only here. runJob passes the same block size to this class and to
    // renderThrough.
    WavSink (juce::AudioFormatWriter& w, int bitsIn, int maxBlock) : writer (w), bits (bitsIn)
    {
        for (auto& c : scratch)
            c.resize ((size_t) maxBlock);
    }

    bool write (const float* const* channels, int n)
    {
        // Floats can hold values beyond full scale, so they go out unchanged and the clipped flag
        // stays false.
        if (bits == 32)
            return writer.writeFromFloatArrays (channels, 2, n);

        // One step is 1 / 32768 at 16 bits and 1 / 8388608 at 24 bits.
        const double scale = bits == 16 ? 32768.0 : 8388608.0;
        const int shift = 32 - bits;
        const int top = (int) scale - 1;
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < n; ++i)
            {
                // NaN and infinity are written as silence, since neither has an integer value to
                // round to.
                const float x = std::isfinite (channels[ch][i]) ? channels[ch][i] : 0.0f;
                if (std::abs (x) > 1.0f)
                    clipped = true;
                const long q = std::lrint (std::clamp ((double) x, -1.0, 1.0) * scale);
                // The positive side has one step less than the negative. At 16 bits 1.0 scales to
                // 32768 and is held to 32767, while -1.0 stays at -32768; neither counts as
                // clipped.
                const int v = (int) std::clamp<long> (q, -top - 1, top);
                // JUCE writers expect integer samples left-aligned in 32 bits, so a 16-bit value
                // moves up by 16 and a 24-bit value by 8. The shift is done unsigned to keep
                // negative values well defined.
                scratch[(size_t) ch][(size_t) i] = (int) ((unsigned) v << shift);
            }
        // The writer takes a list of channel pointers that ends in a null pointer.
        const int* pointers[3] = { scratch[0].data(), scratch[1].data(), nullptr };
        return writer.write (pointers, n);
    }

    bool clipped = false;

private:
    juce::AudioFormatWriter& writer;
    int bits;
    std::vector<int> scratch[2];
};

bool sameFile (const fs::path& a, const fs::path& b)
{
    std::error_code ec;
    // Compares the files themselves, so two spellings of a path or two hard links to one file
    // count as the same. Equivalence needs both to exist; if either does not, the answer is false.
    return fs::exists (a, ec) && fs::exists (b, ec) && fs::equivalent (a, b, ec);
}

// Where a file written to `path` really goes: through a symlink to its target, so the
// link survives and the file it points at is replaced.
fs::path resolveTarget (const fs::path& path)
{
    std::error_code ec;
    if (fs::is_symlink (path, ec))
    {
        // weakly_canonical also accepts a path whose last parts do not exist yet. If it fails, the
        // path is used as given.
        auto target = fs::weakly_canonical (path, ec);
        if (! ec)
            return target;
    }
    return path;
}

// Checks that a file may be written at `path`. Returns an error or "".
std::string checkWritable (const fs::path& path, bool force, bool createFolder)
{
    std::error_code ec;
    // status follows symlinks, so the checks concern the file at the end of a link.
    const auto status = fs::status (path, ec);
    if (fs::is_directory (status))
        return quoted (path.string()) + " is a folder, not a file name";
    // Renaming over a device, pipe or socket would replace the node itself.
    if (fs::exists (status) && ! fs::is_regular_file (status))
        return quoted (path.string()) + " is not a regular file; give a file name to write";
    // This is an early answer before the work starts. A file that appears later is caught when the
    // temporary file is committed.
    if (fs::exists (status) && ! force)
        return quoted (path.string()) + " exists; use --force to replace it";

    // A bare file name has no parent path and means the current folder.
    const fs::path folder = path.has_parent_path() ? path.parent_path() : fs::path (".");
    // The error is not looked at here, because the folder test that follows reports a failed
    // creation too.
    if (createFolder)
        fs::create_directories (folder, ec);
    if (! fs::is_directory (folder, ec))
        return "cannot write " + quoted (path.string()) + ": the folder " + quoted (folder.string()) + " does not exist";
    return {};
}

std::string readWholeFile (const std::string& path, juce::MemoryBlock& data)
{
    std::error_code ec;
    if (! fs::exists (path, ec))
        return "cannot read " + quoted (path) + ": no such file";
    if (fs::is_directory (path, ec))
        return quoted (path) + " is a folder, not a file";
    const auto size = fs::file_size (path, ec);
    if (ec)
        return "cannot read " + quoted (path) + ": " + ec.message();
    // Checked before the memory is allocated, so naming a huge file by mistake costs nothing.
    // Exactly 64 MiB is still accepted.
    if (size > 64 * 1024 * 1024)
        return quoted (path) + " is too large to be a plug-in state";

    FILE* f = std::fopen (path.c_str(), "rb");
    if (f == nullptr)
        return "cannot read " + quoted (path) + ": " + std::strerror (errno);
    data.setSize ((size_t) size);
    const bool ok = std::fread (data.getData(), 1, (size_t) size, f) == (size_t) size;
    std::fclose (f);
    return ok ? std::string() : "cannot read " + quoted (path) + ": read error";
}

std::string writeWholeFile (const std::string& path, const juce::MemoryBlock& data)
{
    FILE* f = std::fopen (path.c_str(), "wb");
    if (f == nullptr)
        return std::strerror (errno);
    const bool ok = std::fwrite (data.getData(), 1, data.getSize(), f) == data.getSize();
    // Closing writes out what is still buffered, so a full disk may show up only here. The file is
    // closed even when the write has already failed.
    const bool closed = std::fclose (f) == 0;
    return ok && closed ? std::string() : std::string ("write error");
}
// Reads the --state file, if any, and checks it the way the processor will read it.
// Returns an error or "".
std::string readStateFile (const Options& o, juce::MemoryBlock& blob)
{
    if (o.stateFile.empty())
        return {};
    if (auto e = readWholeFile (o.stateFile, blob); ! e.empty())
        return e;
    // Checked here so that a wrong file gives a clear message before it reaches the processor. The
    // message starts with a verb because the file name is put in front of it.
    if (auto e = checkStateBlob (blob); ! e.empty())
        return quoted (o.stateFile) + " " + e;
    return {};
}

// Writes a preset file atomically. Returns an error or "".
std::string writePreset (const presets::UserPreset& preset, const fs::path& path, bool replace)
{
    // Each early return leaves the file uncommitted, and its destructor then removes the temporary
    // one.
    AtomicFile file;
    if (auto e = file.open (path.string()); ! e.empty())
        return e;
    const auto text = presets::presetText (preset);
    if (auto e = writeWholeFile (file.tempPath(), juce::MemoryBlock (text.data(), text.size())); ! e.empty())
        return "cannot write " + quoted (path.string()) + ": " + e;
    return file.commit (replace);
}

// «preset Vocals: Vocal Slap with mix 40%»: where the settings came from, and the changes.
std::string describeSettings (DelayProcessor& processor, const Options& o, const FilePreset* filePreset)
{
    // Stays "defaults" when no preset or state was given. The processor must already have been
    // through configure, because the names and values are read from it.
    juce::String preset = "defaults";
    if (o.preset >= 0)
        preset = processor.bank.programName (o.preset);
    else if (filePreset != nullptr && filePreset->source == presets::Loaded::Source::user)
        preset = "User: " + presets::UserEntry { filePreset->preset.name, filePreset->preset.folder, {} }.displayName();
    else if (filePreset != nullptr)
        preset = "file " + juce::String (o.presetFile) + " ('" + filePreset->preset.name + "')";
    else if (! o.stateFile.empty())
        preset = "state " + juce::String (o.stateFile)
                 + (processor.bank.current() >= 0 ? " (" + processor.bank.programName (processor.bank.current()) + ")" : juce::String());
    juce::StringArray changes;
    // The text shows the value the processor holds now, not the one typed. A parameter set twice
    // therefore gives the same text both times and is listed once.
    for (const auto& s : o.settings)
        changes.addIfNotAlreadyThere (juce::String (paramId (s.param)) + " "
                                      + processor.apvts.getParameter (paramId (s.param))->getCurrentValueAsText());
    auto text = "preset " + preset.toStdString();
    if (! changes.isEmpty())
        text += " with " + changes.joinIntoString (", ").toStdString();
    return text;
}
} // namespace

// The buffer is captured by reference, not copied, so it must outlive the Source. Reads are not
// checked against the length; renderThrough keeps them within it.
Source bufferSource (const juce::AudioBuffer<float>& buffer, double sampleRate)
{
    Source s;
    s.numChannels = buffer.getNumChannels();
    s.sampleRate = sampleRate;
    s.length = buffer.getNumSamples();
    s.read = [&buffer] (float* const* dest, juce::int64 start, int n) {
        for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
            std::memcpy (dest[ch], buffer.getReadPointer (ch, (int) start), sizeof (float) * (size_t) n);
        return true;
    };
    return s;
}

juce::AudioBuffer<float> makeDemoPhrase()
{
    const double sr = kDemoSampleRate;
    juce::AudioBuffer<float> out (2, (int) (3.6 * sr));
    // A new buffer holds undefined samples, and the instruments below add to what is there.
    out.clear();
    // One generator with a fixed seed serves the plucks and the snares in turn. Adding, removing
    // or reordering these calls changes the noise of all later notes.
    Noise noise { 0x4b56524fu };

    struct Note { double time; int midi; float pan; };
    const Note phrase[] = {
        { 0.10, 57, -0.3f }, { 0.40, 60, 0.3f },  { 0.70, 64, -0.2f }, { 1.00, 67, 0.2f },  { 1.30, 69, -0.1f },
        { 1.60, 67, 0.3f },  { 1.90, 64, -0.3f }, { 2.20, 62, 0.2f },  { 2.50, 60, -0.2f }, { 2.80, 57, 0.0f },
    };
    for (const auto& n : phrase)
        addPluck (out, sr, n.time, n.midi, n.pan, noise);
    addKick (out, sr, 0.10);
    addKick (out, sr, 1.30);
    addSnare (out, sr, 0.70, noise);
    addSnare (out, sr, 1.90, noise);
    addKick (out, sr, 2.50);

    const float peak = out.getMagnitude (0, out.getNumSamples());
    // Scales the loudest sample to 0.5, about -6 dBFS, to leave room for the effect. A silent
    // buffer is left alone to avoid dividing by zero.
    if (peak > 0.0f)
        out.applyGain (0.5f / peak);
    return out;
}

// How long the output must stay quiet before an automatic tail ends. The longest delay pass plus
// 0.1 s is allowed for, because a gap between two repeats must not be taken for the end.
double quietSpellSeconds (const DelayProcessor& processor)
{
    // The rate is zero until the processor has been prepared, so a usual one stands in.
    const double rate = processor.getSampleRate() > 0.0 ? processor.getSampleRate() : 48000.0;
    return std::max (kMinQuietSeconds, dly::longestPassSeconds (processor.snapshotParams(), rate) + 0.1);
}

// Runs the Source through the processor block by block into the Sink and returns an error or an
// empty string. stats.length counts the samples per channel that were written, so it holds the
// part finished before a failure as well.
std::string renderThrough (DelayProcessor& processor, const Source& source, const RenderSettings& settings,
                           const Sink& sink, const Progress& progress, RenderStats& stats)
{
    const double sr = source.sampleRate;
    const int block = settings.blockSize;

    juce::AudioProcessor::BusesLayout layout;
    layout.inputBuses.add (source.numChannels == 1 ? juce::AudioChannelSet::mono() : juce::AudioChannelSet::stereo());
    layout.outputBuses.add (juce::AudioChannelSet::stereo());
    // The channel count is tested first, so setBusesLayout is called only for mono or stereo
    // input.
    if (source.numChannels < 1 || source.numChannels > 2 || ! processor.setBusesLayout (layout))
        return "the plug-in does not take " + std::to_string (source.numChannels) + "-channel input";

    FixedTempoPlayHead playHead (settings.bpm, sr);
    // The processor keeps only a pointer to this local object, which is why it is taken away again
    // at the end.
    processor.setPlayHead (&playHead);
    processor.setNonRealtime (true);
    // prepareToPlay does not store the rate by itself. Without this call getSampleRate, which
    // quietSpellSeconds uses, would not know it.
    processor.setRateAndBufferSizeDetails (sr, block);
    processor.prepareToPlay (sr, block);

    juce::AudioBuffer<float> buffer (2, block);
    juce::MidiBuffer midi;

    const juce::int64 inputLength = source.length;
    // With an automatic tail this is the upper limit; otherwise it is the exact length asked for.
    const juce::int64 maxTail = (juce::int64) std::llround ((settings.tailAuto ? kMaxAutoTailSeconds : settings.tailSeconds) * sr);
    // With a fixed tail this end stands. With an automatic one it is worked out again after each
    // block.
    juce::int64 end = inputLength + maxTail;
    juce::int64 quietSpell = 0, reportedEnd = end;
    juce::int64 lastLoud = -1; // the last sample at or above the quiet level, input or output

    std::string error;
    stats = {};
    for (juce::int64 pos = 0; pos < end; pos += block)
    {
        // Clears what the last block left behind. The rest of a short final input block, the tail
        // and the second channel of mono input are then silent.
        buffer.clear();
        if (pos < inputLength)
        {
            const int n = (int) std::min<juce::int64> (block, inputLength - pos);
            if (! source.read (buffer.getArrayOfWritePointers(), pos, n))
            {
                error = "the input could not be read at " + std::to_string ((double) pos / sr) + " s (damaged file?)";
                break;
            }
            // Scans backwards, as only the last loud sample matters. Input counts as loud too: a
            // delay may answer much later, and the quiet spell must start from the sound that
            // causes the echo.
            for (int ch = 0; ch < source.numChannels; ++ch)
                for (int i = n - 1; i >= 0; --i)
                    if (std::abs (buffer.getSample (ch, i)) >= kQuietLevel)
                    {
                        lastLoud = std::max (lastLoud, pos + i);
                        break;
                    }
        }

        playHead.moveTo (pos);
        // The processor gets a full block each time, even when less is left of the input or fewer
        // samples are kept.
        processor.processBlock (buffer, midi);

        // The settings may change while the input plays (a state, automation): the rule
        // takes them as they are when the input ends.
        if (pos == 0 || (pos < inputLength && pos + block >= inputLength))
        {
            // Reached for the first block and for the one in which the input ends. With 1000
            // samples of input and blocks of 512, these are the blocks at 0 and 512.
            quietSpell = (juce::int64) std::ceil (quietSpellSeconds (processor) * sr);
            const double tail = processor.getTailLengthSeconds();
            // A processor may report an endless tail, which cannot be turned into a sample count;
            // the upper limit is used then.
            reportedEnd = std::isfinite (tail) ? inputLength + (juce::int64) std::ceil (tail * sr) : inputLength + maxTail;
        }

        const float* left = buffer.getReadPointer (0);
        const float* right = buffer.getReadPointer (1);
        for (int i = block - 1; i >= 0; --i)
            if (std::max (std::abs (left[i]), std::abs (right[i])) >= kQuietLevel)
            {
                lastLoud = std::max (lastLoud, pos + i);
                break;
            }
        if (settings.tailAuto)
            end = std::clamp (std::min (lastLoud + 1 + quietSpell, reportedEnd), inputLength, inputLength + maxTail);

        // The last block is cut at the end. During the tail the end can only move later, so at
        // least one sample remains here.
        const int n = (int) std::min<juce::int64> (block, end - pos);
        for (int i = 0; i < n; ++i)
        {
            stats.peak = std::max (stats.peak, std::max (std::abs (left[i]), std::abs (right[i])));
            // Sums both channels, so a mean must be divided by twice the length.
            stats.sumSquares += (double) left[i] * left[i] + (double) right[i] * right[i];
        }
        // The exact text "write failed" matters: runJob compares against it and puts the stream's
        // own message in its place.
        if (! sink (buffer.getArrayOfReadPointers(), n))
        {
            error = "write failed";
            break;
        }
        stats.length += n;
        if (progress)
            progress (stats.length, end);
    }

    // Reached after a break as well, so the processor is always released and let go of the play
    // head before that is destroyed.
    processor.releaseResources();
    processor.setPlayHead (nullptr);
    stats.tailLength = std::max<juce::int64> (0, stats.length - inputLength);
    return error;
}

// Applies the sources of settings from the broadest to the narrowest: state, numbered preset,
// preset file, single values. Each step overrides what the one before set, so the order must be
// kept.
void configure (DelayProcessor& processor, const Options& options, const juce::MemoryBlock* state, const FilePreset* preset)
{
    if (state != nullptr)
        processor.setStateInformation (state->getData(), (int) state->getSize());
    if (options.preset >= 0)
        processor.setCurrentProgram (options.preset);
    if (preset != nullptr)
        processor.bank.load (preset->preset, preset->source, preset->file, true);
    for (const auto& s : options.settings)
    {
        auto* p = processor.apvts.getParameter (paramId (s.param));
        // Parameters take values from 0 to 1, so the plain value is converted through the
        // parameter's own range first.
        p->setValueNotifyingHost (p->convertTo0to1 (s.value));
    }
}

// Each message is the rest of a sentence that the caller starts with the file name. An empty
// string means the blob can be loaded.
std::string checkStateBlob (const juce::MemoryBlock& blob)
{
    // The size is tested first, so the four compared bytes are known to exist. A block of eight
    // bytes or fewer is refused.
    if (blob.getSize() <= 8 || std::memcmp (blob.getData(), "VC2!", 4) != 0)
        return "is not a KAVRO Delay state (it does not start with the \"VC2!\" block header)";
    auto xml = readStateXml (blob.getData(), (int) blob.getSize());
    if (xml == nullptr)
        return "is a damaged KAVRO Delay state (its settings cannot be read)";
    // A well-formed state of another plug-in passes the two tests above and is told apart by its
    // root tag.
    if (! xml->getTagName().equalsIgnoreCase ("KAVRODelayState"))
        return "is not a KAVRO Delay state (it holds <" + xml->getTagName().toStdString() + "> settings)";
    return {};
}

// Looks a name up without regard to case or surrounding spaces. found is written only on success;
// otherwise the returned text says whether the name is unknown or ambiguous.
std::string findUserPreset (const std::string& wanted, const presets::UserListing& users, presets::UserEntry& found)
{
    const auto name = juce::String (wanted).trim();
    // The most specific form first: a name alone may stand in several folders.
    const std::function<juce::String (const presets::UserEntry&)> forms[] = {
        [] (const presets::UserEntry& e) { return "User: " + e.displayName(); },
        [] (const presets::UserEntry& e) { return e.displayName(); },
        [] (const presets::UserEntry& e) { return e.name; },
    };
    // Each form is tried on all presets before the next, looser one. If "Slap" stands in the
    // folders A and B, then "A: Slap" matches once in the second form, while "Slap" alone matches
    // twice in the third and is refused.
    for (const auto& form : forms)
    {
        std::vector<const presets::UserEntry*> matches;
        for (const auto& e : users.presets)
            if (form (e).equalsIgnoreCase (name))
                matches.push_back (&e);
        if (matches.size() == 1)
        {
            found = *matches[0];
            return {};
        }
        // Stops here instead of picking one. The first two matches are enough to show how to write
        // the name in full.
        if (matches.size() > 1)
            return "the preset name '" + wanted + "' is in several folders ('" + matches[0]->displayName().toStdString()
                   + "', '" + matches[1]->displayName().toStdString() + "'); give it as Folder: Name";
    }
    return "unknown preset '" + wanted + "' (--list-presets shows the names)";
}

// Prints the built-in presets with their numbers, then the user's own in the "User: " form that
// findUserPreset accepts back.
void listPresets (std::ostream& out, std::ostream& err, const juce::File& root)
{
    DelayProcessor processor;
    for (int i = 0; i < processor.bank.size(); ++i)
        out << std::setw (2) << i << "  " << processor.bank.programName (i) << "\n";
    const auto users = presets::listUserPresets (root);
    for (const auto& e : users.presets)
        out << "    User: " << e.displayName() << "\n";
    // Sends the list out before the warnings, so that the two do not mix when both streams go to
    // the same terminal.
    out.flush();
    for (const auto& u : users.unreadable)
        err << "kavro-render: cannot read the preset file " << quoted (u.file.getFullPathName().toStdString()) << ": it "
            << u.error << std::endl;
}

void listParams (std::ostream& out)
{
    // A fresh processor holds the defaults, so its current text is the text of the default value.
    DelayProcessor processor;
    // A width applies only to the next item written, so it is repeated for each column. The widths
    // here and in the loop must agree.
    out << std::left << std::setw (12) << "ID" << std::setw (15) << "NAME" << std::setw (9) << "DEFAULT" << std::setw (11)
        << "TEXT" << "RANGE\n";
    for (int i = 0; i < kNumParams; ++i)
    {
        const auto& param = kParams[(size_t) i];
        auto* p = processor.apvts.getParameter (param.id);
        std::ostringstream def;
        def << param.defaultValue;
        out << std::left << std::setw (12) << param.id << std::setw (15) << param.name << std::setw (9) << def.str()
            << std::setw (11) << p->getCurrentValueAsText().toStdString() << describeRange (param) << "\n";
    }
}

// Does the whole job and returns the exit status: 0 for success, 2 for a wrong request such as an
// unknown preset or clashing paths, and 1 for everything that fails while reading, rendering or
// writing.
int runJob (const Options& o, std::ostream& out, std::ostream& err)
{
    const auto fail = [&err] (int status, const std::string& message) {
        err << "kavro-render: " << message << std::endl;
        return status;
    };

    // A preset read from a file: one of the user's, or the file given.
    FilePreset filePreset;
    // Tells later steps whether filePreset holds anything, as an empty preset cannot be told from
    // a real one.
    const bool fromFile = ! o.userPreset.empty() || ! o.presetFile.empty();
    if (! o.userPreset.empty())
    {
        const auto users = presets::listUserPresets (presets::userPresetFolder());
        presets::UserEntry entry;
        if (auto e = findUserPreset (o.userPreset, users, entry); ! e.empty())
        {
            // A file of that name that could not be read says more than "unknown".
            for (const auto& u : users.unreadable)
                if (u.file.getFileNameWithoutExtension().equalsIgnoreCase (juce::String (o.userPreset).fromLastOccurrenceOf (":", false, false).trim()))
                    return fail (1, "cannot read the preset file " + quoted (u.file.getFullPathName().toStdString()) + ": it "
                                        + u.error.toStdString());
            return fail (2, e);
        }
        const auto read = presets::readPresetFile (entry.file);
        if (! read.ok())
            return fail (1, "cannot read the preset file " + quoted (entry.file.getFullPathName().toStdString()) + ": it "
                                + read.error.toStdString());
        filePreset = { read.preset, presets::Loaded::Source::user, entry.file };
        // The folder comes from the listing entry, so that describeSettings can show the preset
        // under its full name.
        filePreset.preset.folder = entry.folder;
    }
    // Runs after the user preset, so a preset file replaces it if both are given.
    if (! o.presetFile.empty())
    {
        std::error_code ec;
        if (! fs::exists (o.presetFile, ec))
            return fail (1, "cannot read " + quoted (o.presetFile) + ": no such file");
        const juce::File file (fs::absolute (o.presetFile).string());
        const auto read = presets::readPresetFile (file);
        if (! read.ok())
            return fail (1, quoted (o.presetFile) + " " + read.error.toStdString());
        filePreset = { read.preset, presets::Loaded::Source::file, file };
    }

    // The settings as a preset file, and nothing else.
    if (! o.savePresetFile.empty() && o.saveStateFile.empty() && o.input.empty() && o.output.empty() && ! o.demo)
    {
        // Without an input the code further down would render the demo, so a request for only a
        // preset file is finished here without any audio.
        juce::MemoryBlock stateBlob;
        if (auto e = readStateFile (o, stateBlob); ! e.empty())
            return fail (1, e);
        const auto presetPath = resolveTarget (o.savePresetFile);
        if (auto e = checkWritable (presetPath, o.force, false); ! e.empty())
            return fail (1, e);
        DelayProcessor processor;
        configure (processor, o, o.stateFile.empty() ? nullptr : &stateBlob, fromFile ? &filePreset : nullptr);
        // The preset is named after the file without its extension: "presets/Slap.xml" gives
        // "Slap" to cleanName.
        const auto preset = processor.bank.capture (presets::cleanName (presetPath.stem().string()), {});
        if (auto e = writePreset (preset, presetPath, o.force); ! e.empty())
            return fail (1, e);
        out << presetPath.string() << ": preset '" << preset.name << "', the settings of "
            << describeSettings (processor, o, fromFile ? &filePreset : nullptr) << std::endl;
        return 0;
    }

    // The input.
    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    std::unique_ptr<juce::AudioFormatReader> reader;
    // demo and reader are declared before source, which only refers to them, and both have to last
    // until the render is over.
    juce::AudioBuffer<float> demo;
    Source source;
    // No input file means the demo, whether or not it was asked for by name.
    const bool isDemo = o.input.empty();
    const fs::path inPath = o.input;

    if (isDemo)
    {
        demo = makeDemoPhrase();
        source = bufferSource (demo, kDemoSampleRate);
    }
    else
    {
        std::error_code ec;
        const auto status = fs::status (inPath, ec);
        if (! fs::exists (status))
            return fail (1, "cannot read " + quoted (o.input) + ": no such file"
                                + (o.output.empty() ? " (to render the demo into a file, use --demo OUT)" : ""));
        if (fs::is_directory (status))
            return fail (1, quoted (o.input) + " is a folder, not an audio file");
        // Gives the system's reason, such as a missing permission, which the format reader below
        // would not tell apart from a damaged file.
        if (::access (inPath.c_str(), R_OK) != 0)
            return fail (1, "cannot read " + quoted (o.input) + ": " + std::strerror (errno));

        // juce::File needs a full path, so a relative one is completed first.
        reader.reset (formats.createReaderFor (juce::File (fs::absolute (inPath).string())));
        if (reader == nullptr)
            return fail (1, quoted (o.input) + " is not a WAV or AIFF file that can be read (damaged, or another format)");
        if (reader->numChannels != 1 && reader->numChannels != 2)
            return fail (1, quoted (o.input) + " has " + std::to_string (reader->numChannels)
                                + " channels; the plug-in takes mono or stereo input");
        // Written as a negated range so that NaN, which fails both comparisons, is refused too.
        if (! (reader->sampleRate >= 8000.0 && reader->sampleRate <= 768000.0))
            return fail (1, quoted (o.input) + " has an unusable sample rate (" + std::to_string ((long long) reader->sampleRate) + " Hz)");
        if (reader->lengthInSamples < 0)
            return fail (1, quoted (o.input) + " is damaged (negative length)");

        // The lambda holds a plain pointer, as the reader itself stays owned by the unique_ptr.
        // r->read supplies its own channel count, so a mono file fills only the first channel.
        auto* r = reader.get();
        source.numChannels = (int) r->numChannels;
        source.sampleRate = r->sampleRate;
        source.length = r->lengthInSamples;
        source.read = [r] (float* const* dest, juce::int64 start, int n) { return r->read (dest, (int) r->numChannels, start, n); };
    }

    // The state to start from.
    juce::MemoryBlock stateBlob;
    if (auto e = readStateFile (o, stateBlob); ! e.empty())
        return fail (1, e);

    // The outputs.
    fs::path outPath = o.output;
    // Without a name, the demo goes to out/demo.wav and a file gets a neighbour: "takes/gtr.aiff"
    // becomes "takes/gtr-kavro.wav".
    if (outPath.empty())
        outPath = isDemo ? fs::path ("out") / "demo.wav" : inPath.parent_path() / (inPath.stem().string() + "-kavro.wav");
    outPath = resolveTarget (outPath);
    // Refused even with --force, since the finished render would replace its own source. The path
    // has been resolved by now, so a link to the input is caught as well.
    if (! isDemo && sameFile (inPath, outPath))
        return fail (2, "the output " + quoted (outPath.string()) + " is the input file; choose another output");

    fs::path statePath;
    if (! o.saveStateFile.empty())
    {
        statePath = resolveTarget (o.saveStateFile);
        std::error_code ec;
        // sameFile finds only files that exist. Comparing the normalized paths also catches two
        // names for one file that is yet to be written, such as "a.wav" and "x/../a.wav" with an
        // existing folder x.
        if ((! isDemo && sameFile (inPath, statePath)) || sameFile (outPath, statePath)
            || fs::weakly_canonical (outPath, ec) == fs::weakly_canonical (statePath, ec))
            return fail (2, "--save-state " + quoted (o.saveStateFile) + " names the input or the output file");
    }

    fs::path presetPath;
    if (! o.savePresetFile.empty())
    {
        presetPath = resolveTarget (o.savePresetFile);
        std::error_code ec;
        // The same test again, with the state file added. Its path is compared only when one was
        // given.
        if ((! isDemo && sameFile (inPath, presetPath)) || sameFile (outPath, presetPath)
            || fs::weakly_canonical (outPath, ec) == fs::weakly_canonical (presetPath, ec)
            || (! statePath.empty() && fs::weakly_canonical (statePath, ec) == fs::weakly_canonical (presetPath, ec)))
            return fail (2, "--save-preset " + quoted (o.savePresetFile) + " names the input, the output or the state file");
    }

    // A missing folder is created only for the demo's default path. For a name the user typed it
    // is an error, as it may be a typing mistake.
    if (auto e = checkWritable (outPath, o.force, isDemo && o.output.empty()); ! e.empty())
        return fail (1, e);
    if (! statePath.empty())
        if (auto e = checkWritable (statePath, o.force, false); ! e.empty())
            return fail (1, e);
    if (! presetPath.empty())
        if (auto e = checkWritable (presetPath, o.force, false); ! e.empty())
            return fail (1, e);

    // The plug-in.
    DelayProcessor processor;
    // The settings must be in place before renderThrough prepares the processor and reads its
    // tail.
    configure (processor, o, o.stateFile.empty() ? nullptr : &stateBlob, fromFile ? &filePreset : nullptr);

    // Temporary files first, so an unwritable folder is found before the work.
    AtomicFile audioFile, stateFile, presetFile;
    if (auto e = audioFile.open (outPath.string()); ! e.empty())
        return fail (1, e);
    if (! statePath.empty())
        if (auto e = stateFile.open (statePath.string()); ! e.empty())
            return fail (1, e);
    if (! presetPath.empty())
        if (auto e = presetFile.open (presetPath.string()); ! e.empty())
            return fail (1, e);

    auto stream = std::make_unique<juce::FileOutputStream> (juce::File (fs::absolute (audioFile.tempPath()).string()));
    if (stream->failedToOpen())
        return fail (1, "cannot write " + quoted (outPath.string()) + ": " + stream->getStatus().getErrorMessage().toStdString());
    // Kept because the writer takes over the stream but the stream's status is still needed for
    // error messages. It is valid only until the writer is reset.
    auto* streamPointer = stream.get();
    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatWriter> writer (
        wav.createWriterFor (streamPointer, source.sampleRate, 2, o.bits, {}, 0));
    if (writer == nullptr)
        return fail (1, "cannot write a " + std::to_string (o.bits) + "-bit WAV file at " + std::to_string ((long long) source.sampleRate) + " Hz");
    // Released only after the check above: when no writer could be made the stream was not taken
    // over, and the unique_ptr still deletes it.
    stream.release(); // the writer owns it now

    // Holds a reference to the writer, so write must not be called after the writer has been
    // reset.
    WavSink wavSink (*writer, o.bits, o.blockSize);
    ProgressBar bar (source.sampleRate);
    RenderSettings settings { o.bpm, o.blockSize, o.tailAuto, o.tailSeconds };
    RenderStats stats;
    const auto error = renderThrough (
        processor, source, settings, [&wavSink] (const float* const* ch, int n) { return wavSink.write (ch, n); },
        [&bar] (juce::int64 done, juce::int64 expected) { bar.update (done, expected); }, stats);
    // Takes the bar off the terminal before an error or the summary is printed.
    bar.finish();

    if (! error.empty())
        return fail (1, error == "write failed" ? "cannot write " + quoted (outPath.string()) + ": "
                                                      + streamPointer->getStatus().getErrorMessage().toStdString()
                                                : error);

    // Flushing brings out write errors that were still waiting in the buffer, so both the call and
    // the stream's status are checked.
    const bool flushed = writer->flush() && streamPointer->getStatus().wasOk();
    // Copied now, because resetting the writer deletes the stream that streamPointer points to.
    const std::string streamError = streamPointer->getStatus().getErrorMessage().toStdString();
    // This also closes the file, so it has to happen before the commit moves it into place.
    writer.reset(); // writes the final header
    if (! flushed)
        return fail (1, "cannot write " + quoted (outPath.string()) + ": " + (streamError.empty() ? "write error" : streamError));

    if (! statePath.empty())
    {
        juce::MemoryBlock blob;
        processor.getStateInformation (blob);
        if (auto e = writeWholeFile (stateFile.tempPath(), blob); ! e.empty())
            return fail (1, "cannot write " + quoted (statePath.string()) + ": " + e);
    }

    if (! presetPath.empty())
    {
        // Captured from the processor after the render, so it holds the settings as they stand
        // then, under a name taken from the final file and not the temporary one.
        const auto text = presets::presetText (processor.bank.capture (presets::cleanName (presetPath.stem().string()), {}));
        juce::MemoryBlock bytes (text.data(), text.size());
        if (auto e = writeWholeFile (presetFile.tempPath(), bytes); ! e.empty())
            return fail (1, "cannot write " + quoted (presetPath.string()) + ": " + e);
    }

    // The renames come last and together, when everything has been written. The audio goes first,
    // so if it cannot be put in place the state and preset targets stay untouched.
    if (auto e = audioFile.commit (o.force); ! e.empty())
        return fail (1, e);
    if (! statePath.empty())
        if (auto e = stateFile.commit (o.force); ! e.empty())
            return fail (1, e);
    if (! presetPath.empty())
        if (auto e = presetFile.commit (o.force); ! e.empty())
            return fail (1, e);

    // The summary.
    const double seconds = (double) stats.length / source.sampleRate;
    // sumSquares covers two channels, hence the factor 2. An empty render has no mean and is shown
    // as -inf dBFS.
    const double rms = stats.length > 0 ? std::sqrt (stats.sumSquares / (2.0 * (double) stats.length)) : 0.0;
    std::ostringstream line;
    line << outPath.string() << ": " << std::fixed << std::setprecision (2) << seconds << " s (tail "
         << (double) stats.tailLength / source.sampleRate << " s), " << (long long) source.sampleRate << " Hz stereo "
         << (o.bits == 32 ? "32-bit float" : std::to_string (o.bits) + "-bit") << ", peak " << dbText (stats.peak)
         << (wavSink.clipped ? " (clipped)" : "") << ", RMS " << dbText (rms) << ", "
         << describeSettings (processor, o, fromFile ? &filePreset : nullptr);
    // Tells the user when the given tempo lies outside the range for synced times, and which limit
    // applies. The tempo is printed with two decimals, as the stream is still set to that.
    if (o.bpm < kMinSyncBpm || o.bpm > kMaxSyncBpm)
        line << " (tempo " << o.bpm << " BPM held to " << (o.bpm < kMinSyncBpm ? kMinSyncBpm : kMaxSyncBpm) << " for synced times)";
    out << line.str() << std::endl;
    return 0;
}
} // namespace render
