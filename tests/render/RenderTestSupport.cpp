/*
 * Gives the render tests their scratch folders, audio and byte file helpers, and a way to run the
 * real renderer as a child process. runRender starts the binary in a chosen folder, sends its
 * output to log files, waits for it and returns exit status and text. The file helpers prepare
 * inputs beforehand and inspect what the run left behind.
 */
#include "RenderTestSupport.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fcntl.h>
#include <fstream>
#include <signal.h>
#include <spawn.h>
#include <sstream>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace rt
{
TempDir::TempDir()
{
    // mkdtemp overwrites the six X characters in place, so this has to be a writable array and not
    // a pointer to a literal.
    char pattern[] = "/tmp/kavro-render-test-XXXXXX";
    path = ::mkdtemp (pattern);
}

TempDir::~TempDir()
{
    // With an error_code, a failed removal does not throw out of the destructor.
    std::error_code ec;
    fs::remove_all (path, ec);
}

void writeAudio (const fs::path& file, const juce::AudioBuffer<float>& audio, double sampleRate, int bits)
{
    std::unique_ptr<juce::AudioFormat> format;
    if (file.extension() == ".aif" || file.extension() == ".aiff")
        format = std::make_unique<juce::AiffAudioFormat>();
    else
        format = std::make_unique<juce::WavAudioFormat>();

    auto stream = std::make_unique<juce::FileOutputStream> (juce::File (file.string()));
    ASSERT_TRUE (stream->openedOk());
    // The writer owns the stream only if it was created. The stream is therefore passed with get()
    // and released after the null check, so on failure the unique_ptr still frees it.
    std::unique_ptr<juce::AudioFormatWriter> writer (
        format->createWriterFor (stream.get(), sampleRate, (unsigned) audio.getNumChannels(), bits, {}, 0));
    ASSERT_NE (writer, nullptr);
    stream.release();
    ASSERT_TRUE (writer->writeFromAudioSampleBuffer (audio, 0, audio.getNumSamples()));
}

Audio readAudio (const fs::path& file)
{
    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    Audio result;
    std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (juce::File (file.string())));
    if (reader == nullptr)
        return result;
    result.buffer.setSize ((int) reader->numChannels, (int) reader->lengthInSamples);
    reader->read (&result.buffer, 0, (int) reader->lengthInSamples, 0, true, true);
    result.sampleRate = reader->sampleRate;
    result.bits = (int) reader->bitsPerSample;
    result.floatingPoint = reader->usesFloatingPointData;
    return result;
}

std::string readBytes (const fs::path& file)
{
    std::ifstream in (file, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

void writeBytes (const fs::path& file, const std::string& bytes)
{
    std::ofstream out (file, std::ios::binary);
    out << bytes;
}

std::map<std::string, std::string> snapshot (const fs::path& folder)
{
    std::map<std::string, std::string> files;
    for (const auto& entry : fs::directory_iterator (folder))
    {
        std::string content = "<special>";
        // Links are tested first because is_directory and is_regular_file follow them and would
        // report the target.
        if (entry.is_symlink())
            content = "-> " + fs::read_symlink (entry.path()).string();
        else if (entry.is_directory())
            content = "<folder>";
        else if (entry.is_regular_file())
            content = readBytes (entry.path());
        files[entry.path().filename().string()] = content;
    }
    return files;
}

RunResult runRender (const std::vector<std::string>& args, const fs::path& cwd, const std::function<bool()>& killWhen)
{
    RunResult result;
    // The logs get a folder of their own, so they never show up in a snapshot of cwd. It is
    // deleted on return, after both files have been read.
    TempDir logs;
    const auto outFile = logs / "stdout";
    const auto errFile = logs / "stderr";

    std::vector<std::string> argStrings { KAVRO_RENDER_BINARY };
    argStrings.insert (argStrings.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& a : argStrings)
        argv.push_back (a.data());
    argv.push_back (nullptr);

    std::vector<std::string> envStrings;
    // Drops the display variables, so the child is not pointed at the X11 or Wayland display of
    // the test run.
    for (char** e = environ; *e != nullptr; ++e)
        if (std::string (*e).rfind ("DISPLAY=", 0) != 0 && std::string (*e).rfind ("WAYLAND_DISPLAY=", 0) != 0)
            envStrings.push_back (*e);
    std::vector<char*> envp;
    for (auto& e : envStrings)
        envp.push_back (e.data());
    envp.push_back (nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init (&actions);
    posix_spawn_file_actions_addopen (&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen (&actions, 1, outFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen (&actions, 2, errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    // Changes the folder in the child only; the test process keeps its own.
    posix_spawn_file_actions_addchdir_np (&actions, cwd.c_str());

    pid_t pid = 0;
    const int spawned = posix_spawn (&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy (&actions);
    if (spawned != 0)
    {
        result.err = "spawn failed";
        return result;
    }

    if (killWhen)
    {
        // Polls every 10 ms for about 10 seconds at most, then sends SIGTERM whether or not the
        // condition came true. The child has not been waited for yet, so its pid cannot have been
        // reused.
        for (int i = 0; i < 1000 && ! killWhen(); ++i)
            std::this_thread::sleep_for (std::chrono::milliseconds (10));
        ::kill (pid, SIGTERM);
    }

    int status = 0;
    ::waitpid (pid, &status, 0);
    // A death by signal is reported the way shells do it: SIGTERM, 15, gives 143.
    result.status = WIFEXITED (status) ? WEXITSTATUS (status) : 128 + WTERMSIG (status);
    result.out = readBytes (outFile);
    result.err = readBytes (errFile);
    return result;
}

juce::AudioBuffer<float> impulse (int channels, int length, int at)
{
    juce::AudioBuffer<float> b (channels, length);
    // A new AudioBuffer holds undefined samples, so the silence around the impulse has to be
    // written.
    b.clear();
    for (int ch = 0; ch < channels; ++ch)
        b.setSample (ch, at, 0.5f);
    return b;
}
} // namespace rt
