/*
 * Writes a buffer to a file through a temporary file in the same folder, reporting failures as
 * errno values. writeAtomically() runs the whole path: createTemp(), the write loop, close, then
 * moveIntoPlace(), which reopens the file by name to flush it before the rename. On failure
 * moveIntoPlace() leaves the temporary file in place, and writeAtomically() removes it.
 */
#include "AtomicWrite.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace files
{
namespace
{
std::string folderOf (const std::string& path)
{
    // "x" gives ".", "/x" gives "/" and "/a/b" gives "/a".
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

// Renames without replacing: atomic where the system offers it, else a hard link
// (which never replaces either) and the removal of the temporary name.
int renameNoReplace (const std::string& from, const std::string& to)
{
#if defined(__linux__) && defined(RENAME_NOREPLACE)
    if (::renameat2 (AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0)
        return 0;
    if (errno != EINVAL && errno != ENOSYS) // a file system without the flag falls through
        return errno;
#endif
    if (::link (from.c_str(), to.c_str()) != 0)
        return errno;
    ::unlink (from.c_str());
    // The target is already in place, so a failed unlink above is not reported.
    return 0;
}
} // namespace

int moveIntoPlace (const std::string& temp, const std::string& target, bool replace)
{
    const int fd = ::open (temp.c_str(), O_RDONLY);
    if (fd < 0)
        return errno;
    // errno is saved here because close() may overwrite it.
    const int synced = ::fsync (fd) == 0 ? 0 : errno;
    ::close (fd);
    if (synced != 0)
        return synced;

    if (replace)
        return std::rename (temp.c_str(), target.c_str()) == 0 ? 0 : errno;
    return renameNoReplace (temp, target);
}

int createTemp (const std::string& target, std::string& temp)
{
    // The same folder keeps the rename within one file system; mkstemp replaces the six X's in
    // `temp` itself, so the caller gets the real name.
    temp = folderOf (target) + "/." + nameOf (target) + ".kavro-XXXXXX";
    const int fd = ::mkstemp (temp.data());
    if (fd < 0)
        return -1;

    // mkstemp makes the file private; the result gets the usual permissions.
    const mode_t mask = ::umask (0);
    ::umask (mask);
    ::fchmod (fd, 0666 & ~mask);
    return fd;
}

int writeAtomically (const std::string& target, const void* data, size_t size, bool replace)
{
    std::string temp;
    const int fd = createTemp (target, temp);
    if (fd < 0)
        return errno;

    int error = 0;
    const auto* bytes = static_cast<const char*> (data);
    // write() may take only part: after 4096 of 10000 bytes the next call starts at offset 4096.
    // An interrupted call (EINTR) is repeated, and size 0 yields an empty file.
    for (size_t done = 0; done < size && error == 0;)
    {
        const auto n = ::write (fd, bytes + done, size - done);
        if (n < 0 && errno != EINTR)
            error = errno;
        else if (n > 0)
            done += (size_t) n;
    }
    // A write error can surface only at close; an earlier error is kept.
    if (::close (fd) != 0 && error == 0)
        error = errno;
    if (error == 0)
        error = moveIntoPlace (temp, target, replace);
    if (error != 0)
        ::unlink (temp.c_str());
    return error;
}
} // namespace files
