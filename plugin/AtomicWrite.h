#pragma once
// Files written so that a reader only ever finds the old whole file or the new whole
// file: the bytes go to a temporary file in the target's folder, are flushed to disk,
// and the temporary file is then renamed onto the target. A crash, a full disk or a
// second process writing the same name never leaves half a file behind.

#include <cstddef>
#include <string>

namespace files
{
// Creates an empty temporary file beside `target` (a hidden name starting with "."),
// with the permissions a new file gets. Returns its descriptor, or -1 with errno set;
// `temp` receives its name.
int createTemp (const std::string& target, std::string& temp);

// Flushes a finished temporary file and renames it onto `target`. Without `replace`
// an existing target is left alone and the call fails with EEXIST, also when another
// process created it a moment ago. Returns 0 or an errno value.
int moveIntoPlace (const std::string& temp, const std::string& target, bool replace);

// Writes `size` bytes to `target` through a temporary file beside it (a hidden name
// starting with "."). Returns 0 or an errno value; on failure nothing is left behind.
int writeAtomically (const std::string& target, const void* data, size_t size, bool replace);
} // namespace files
