/*
 * Stages a file under a temporary name and moves it to its target on request. open creates the
 * temporary file and enters its path in a small table, which the signal handler walks to unlink
 * whatever is still pending. commit moves the file into place and frees the entry; without a
 * successful commit the destructor discards the file.
 */
#include "AtomicFile.h"
#include "AtomicWrite.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace render
{
namespace
{
// Temporary files to remove if the user interrupts the run. The handler may only use
// async-signal-safe calls, so the paths live in fixed arrays.
constexpr int kSlots = 4;
char pendingPaths[kSlots][4096];
// A path may be read only while its flag is true, so the flag is set after the path has been
// copied.
std::atomic<bool> pendingUsed[kSlots];

extern "C" void removePendingAndDie (int sig)
{
    for (int i = 0; i < kSlots; ++i)
        if (pendingUsed[i].load())
            ::unlink (pendingPaths[i]);
    // With the default action restored, raising the signal again ends the process by that signal,
    // so the parent sees an interruption and not a normal exit.
    std::signal (sig, SIG_DFL);
    std::raise (sig);
}

int registerPending (const std::string& path)
{
    static bool handlersInstalled = false;
    if (! handlersInstalled)
    {
        for (int sig : { SIGINT, SIGTERM, SIGHUP })
            if (std::signal (sig, removePendingAndDie) == SIG_IGN)
                std::signal (sig, SIG_IGN); // started with it ignored (nohup): keep it so
        handlersInstalled = true;
    }
    // Uses >= to leave room for the terminating zero. A result of -1 is not an error: the file is
    // used as usual, but the handler does not know it.
    if (path.size() >= sizeof (pendingPaths[0]))
        return -1;
    for (int i = 0; i < kSlots; ++i)
        if (! pendingUsed[i].load())
        {
            std::memcpy (pendingPaths[i], path.c_str(), path.size() + 1);
            pendingUsed[i].store (true);
            return i;
        }
    return -1;
}

} // namespace

AtomicFile::~AtomicFile()
{
    if (! committed)
        discard();
}

void AtomicFile::discard()
{
    if (! temp.empty())
        ::unlink (temp.c_str());
    if (slot >= 0)
        pendingUsed[slot].store (false);
    slot = -1;
    temp.clear();
}

std::string AtomicFile::open (const std::string& targetPath)
{
    target = targetPath;
    std::string created;
    const int fd = files::createTemp (target, created);
    if (fd < 0)
        return "cannot write '" + target + "': " + std::strerror (errno);
    ::close (fd);

    temp = created;
    slot = registerPending (temp);
    return {};
}

std::string AtomicFile::commit (bool replace)
{
    if (const int e = files::moveIntoPlace (temp, target, replace); e != 0)
        return e == EEXIST ? "'" + target + "' appeared while rendering; use --force to replace it"
                           : "cannot write '" + target + "': " + std::strerror (e);

    committed = true;
    // The temporary name is gone now, so the handler must stop trying to remove it.
    if (slot >= 0)
        pendingUsed[slot].store (false);
    slot = -1;
    return {};
}
} // namespace render
