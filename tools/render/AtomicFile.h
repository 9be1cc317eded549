#pragma once
// A file written under a temporary name in its final folder and renamed over the
// final name only when everything has succeeded, so a failed or interrupted run
// never leaves a half-written file and never damages the file it would replace.

#include <string>

namespace render
{
class AtomicFile
{
public:
    AtomicFile() = default;
    ~AtomicFile(); // removes the temporary file unless committed
    AtomicFile (const AtomicFile&) = delete;
    AtomicFile& operator= (const AtomicFile&) = delete;

    // Creates the temporary file next to `target`. Returns an error message, or "".
    std::string open (const std::string& target);

    // The temporary file to write into.
    const std::string& tempPath() const { return temp; }

    // Flushes the temporary file to disk and renames it to the target. Without
    // `replace` an existing target is left alone and reported. Returns an error, or "".
    std::string commit (bool replace);

private:
    void discard();

    std::string target;
    std::string temp;
    int slot = -1; // entry in the table the signal handler cleans up
    bool committed = false;
};
} // namespace render
