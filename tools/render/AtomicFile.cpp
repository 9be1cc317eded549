#include "AtomicFile.h"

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
std::atomic<bool> pendingUsed[kSlots];

extern "C" void removePendingAndDie (int sig)
{
    for (int i = 0; i < kSlots; ++i)
        if (pendingUsed[i].load())
            ::unlink (pendingPaths[i]);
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

std::string folderOf (const std::string& path)
{
    const auto slash = path.find_last_of ('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : path.substr (0, slash);
}

std::string nameOf (const std::string& path)
{
    const auto slash = path.find_last_of ('/');
    return slash == std::string::npos ? path : path.substr (slash + 1);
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
    std::string pattern = folderOf (target) + "/." + nameOf (target) + ".kavro-XXXXXX";
    const int fd = ::mkstemp (pattern.data());
    if (fd < 0)
        return "cannot write '" + target + "': " + std::strerror (errno);

    // mkstemp makes the file private; the result gets the usual permissions.
    const mode_t mask = ::umask (0);
    ::umask (mask);
    ::fchmod (fd, 0666 & ~mask);
    ::close (fd);

    temp = pattern;
    slot = registerPending (temp);
    return {};
}

std::string AtomicFile::commit (bool replace)
{
    const int fd = ::open (temp.c_str(), O_RDONLY);
    if (fd < 0 || ::fsync (fd) != 0)
    {
        const std::string error = "cannot write '" + target + "': " + std::strerror (errno);
        if (fd >= 0)
            ::close (fd);
        return error;
    }
    ::close (fd);

    int result = 0;
    if (replace)
        result = std::rename (temp.c_str(), target.c_str());
    else
    {
        // Something may have appeared under the target's name while rendering.
        result = ::renameat2 (AT_FDCWD, temp.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE);
        if (result != 0 && errno == EINVAL) // a file system without the flag
            result = ::link (temp.c_str(), target.c_str());
    }
    if (result != 0)
    {
        const int e = errno;
        return e == EEXIST ? "'" + target + "' appeared while rendering; use --force to replace it"
                           : "cannot write '" + target + "': " + std::strerror (e);
    }

    if (! replace && temp.size() > 0 && ::access (temp.c_str(), F_OK) == 0)
        ::unlink (temp.c_str()); // the link() fallback leaves the temporary name behind
    committed = true;
    if (slot >= 0)
        pendingUsed[slot].store (false);
    slot = -1;
    return {};
}
} // namespace render
