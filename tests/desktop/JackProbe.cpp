// A small JACK client for the desktop suite: plays an impulse into a client's inputs
// and records what comes back from its outputs, then says where the first echo was.
//
//   kavro_jack_probe CLIENT SECONDS
//
// It connects its two outputs to CLIENT's first two inputs and CLIENT's first two
// outputs to its inputs (and nothing else to CLIENT), plays one full-scale sample on
// both channels after a short silence, records SECONDS of the return and prints
//   rate R dry D echo E delay_ms M
// where D is the frame the impulse came back at (the path's own latency) and E the
// frame of the next peak above -40 dBFS in either channel: the first echo. M is their
// distance in milliseconds. Exits 1 with a line on stderr when something is missing.
#include <jack/jack.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace
{
struct Probe
{
    jack_client_t* client = nullptr;
    jack_port_t* out[2] {};
    jack_port_t* in[2] {};
    std::vector<float> recorded[2];
    std::atomic<size_t> frame { 0 };
    size_t impulseAt = 0;
    size_t length = 0;
};

int process (jack_nframes_t n, void* arg)
{
    auto& p = *static_cast<Probe*> (arg);
    const size_t start = p.frame.load();
    for (int c = 0; c < 2; ++c)
    {
        auto* o = static_cast<float*> (jack_port_get_buffer (p.out[c], n));
        const auto* i = static_cast<const float*> (jack_port_get_buffer (p.in[c], n));
        for (jack_nframes_t k = 0; k < n; ++k)
        {
            const size_t f = start + k;
            o[k] = f == p.impulseAt ? 1.0f : 0.0f;
            if (f < p.length)
                p.recorded[c][f] = i[k];
        }
    }
    p.frame.store (start + n);
    return 0;
}

int fail (const std::string& why)
{
    std::fprintf (stderr, "kavro_jack_probe: %s\n", why.c_str());
    return 1;
}

std::vector<std::string> portsOf (jack_client_t* client, const std::string& owner, unsigned long flags)
{
    std::vector<std::string> names;
    const char** ports = jack_get_ports (client, (owner + ":.*").c_str(), JACK_DEFAULT_AUDIO_TYPE, flags);
    for (auto** p = ports; p != nullptr && *p != nullptr; ++p)
        names.emplace_back (*p);
    jack_free (ports);
    return names;
}

// Leaves only our connections on the client's first two inputs.
void takeOverInputs (jack_client_t* client, const std::vector<std::string>& inputs)
{
    for (size_t c = 0; c < 2; ++c)
    {
        const char** from = jack_port_get_all_connections (client, jack_port_by_name (client, inputs[c].c_str()));
        for (auto** f = from; f != nullptr && *f != nullptr; ++f)
            jack_disconnect (client, *f, inputs[c].c_str());
        jack_free (from);
    }
}
} // namespace

int main (int argc, char** argv)
{
    if (argc != 3)
        return fail ("usage: kavro_jack_probe CLIENT SECONDS");
    const std::string target = argv[1];
    const double seconds = std::atof (argv[2]);

    Probe p;
    jack_status_t status {};
    p.client = jack_client_open ("kavro_jack_probe", JackNoStartServer, &status);
    if (p.client == nullptr)
        return fail ("no JACK server");
    const double rate = jack_get_sample_rate (p.client);
    p.impulseAt = (size_t) (0.25 * rate);
    p.length = p.impulseAt + (size_t) (seconds * rate);
    for (int c = 0; c < 2; ++c)
    {
        p.recorded[c].assign (p.length, 0.0f);
        const std::string n = std::to_string (c + 1);
        p.out[c] = jack_port_register (p.client, ("out_" + n).c_str(), JACK_DEFAULT_AUDIO_TYPE, JackPortIsOutput, 0);
        p.in[c] = jack_port_register (p.client, ("in_" + n).c_str(), JACK_DEFAULT_AUDIO_TYPE, JackPortIsInput, 0);
    }
    jack_set_process_callback (p.client, process, &p);

    const auto inputs = portsOf (p.client, target, JackPortIsInput);
    const auto outputs = portsOf (p.client, target, JackPortIsOutput);
    if (inputs.size() < 2 || outputs.size() < 2)
        return fail ("no client \"" + target + "\" with two inputs and two outputs");
    if (jack_activate (p.client) != 0)
        return fail ("cannot activate");
    takeOverInputs (p.client, inputs);
    for (size_t c = 0; c < 2; ++c)
    {
        jack_connect (p.client, jack_port_name (p.out[c]), inputs[c].c_str());
        jack_connect (p.client, outputs[c].c_str(), jack_port_name (p.in[c]));
    }
    p.frame.store (0); // counts from the connections on

    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double> (seconds + 5.0);
    while (p.frame.load() < p.length)
    {
        if (std::chrono::steady_clock::now() > deadline)
            return fail ("the JACK server stopped running this client");
        std::this_thread::sleep_for (std::chrono::milliseconds (20));
    }
    jack_client_close (p.client);

    const auto peakAfter = [&p] (size_t from, size_t skip) -> long
    {
        for (size_t f = from + skip; f < p.length; ++f)
            for (int c = 0; c < 2; ++c)
                if (std::abs (p.recorded[c][f]) > 0.01f)
                {
                    // the largest sample of this arrival, a few frames around
                    size_t best = f;
                    for (size_t g = f; g < std::min (p.length, f + 8); ++g)
                        for (int d = 0; d < 2; ++d)
                            if (std::abs (p.recorded[d][g]) > std::abs (p.recorded[d][best]))
                                best = g;
                    return (long) best;
                }
        return -1;
    };
    const long dry = peakAfter (p.impulseAt, 0);
    if (dry < 0)
        return fail ("nothing came back");
    const long echo = peakAfter ((size_t) dry, (size_t) (0.005 * rate));
    if (echo < 0)
        return fail ("no echo came back");
    std::printf ("rate %.0f dry %ld echo %ld delay_ms %.3f\n", rate, dry - (long) p.impulseAt, echo - (long) p.impulseAt,
                 1000.0 * (double) (echo - dry) / rate);
    return 0;
}
