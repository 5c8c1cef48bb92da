#pragma once

#include <cstdio>
#include <string>
#include <sys/types.h>

namespace io {
namespace detail {

// Modes of what the file layer creates: the application data folder holds tokens
// and keys, so files and folders are private to the user.
mode_t const PRIVATE_FILE_MODE = 0600;
mode_t const PRIVATE_DIRECTORY_MODE = 0700;

// fopen(path, "wb") that creates a missing file with PRIVATE_FILE_MODE and never
// writes through a symbolic link at `path` (ELOOP). Returns null with errno set
// on failure.
FILE* openPrivateForWriting(char const* path);

// Throws IOException (and logs an error) unless `folder` is owned by this process's
// user and writable by nobody else: files in a folder others can change could be
// swapped or read. A folder that does not exist passes; opening in it then fails.
void checkPrivateFolder(std::string const& folder);

// What follows a file's name in the names of its temporaries, before six random
// characters.
char const* const TEMPORARY_SUFFIX = ".tmp-";

// Creates a new file named `path` plus ".tmp-" and six random characters,
// exclusively (O_EXCL: never an existing file or link) with PRIVATE_FILE_MODE, and
// opens it for writing, close-on-exec, holding an exclusive advisory lock on it
// until it is closed; `path` becomes the file's name. Null with errno set on
// failure.
FILE* openPrivateUnique(std::string& path);

// A temporary that openPrivateUnique made, open for writing, and a duplicate of
// its descriptor (close-on-exec) that holds its lock past the file's close,
// until unlock: its writer can check the close, then rename or remove the file
// while no remover can take it.
struct HeldTemporary {
  FILE* file;
  int hold;
};
// openPrivateUnique and the duplicate; {null, -1} with errno set on failure,
// leaving no file behind.
HeldTemporary openHeldTemporary(std::string& path);
// The same, closing the file at once: the returned descriptor holds its lock
// until unlock. -1 with errno set on failure.
int createHeldTemporary(std::string& path);

// Opens (creating it private when missing, never through a symbolic link, never
// blocking, close-on-exec) the lock file `path`, which must be a regular file, and
// takes an exclusive advisory lock on it, waiting at most `waitMilliseconds`.
// Returns the descriptor that holds the lock, -1 when the wait ran out; throws
// IOException (naming `path`) when the file cannot be opened or is no regular file.
// A lock on a file that its holder removed meanwhile is not taken: the file that
// then has the name is locked instead, so a holder may remove its lock file.
int lockWithin(std::string const& path, long waitMilliseconds);
// The same, throwing IOException when the wait runs out.
int lockExclusive(std::string const& path, long waitMilliseconds);
// The same without waiting: -1 when another holder has the lock now.
int tryLockExclusive(std::string const& path);
// Deletes the temporaries that openPrivateUnique made for `path` and that no
// open file holds locked (their writer was killed before it renamed or removed
// them); how many. Regular files only.
int removeTemporaries(std::string const& path);
// Whether the last part of `path` is named as openPrivateUnique names a
// temporary of some file: the file's name, ".tmp-" and six characters.
bool isTemporaryName(std::string const& path);
// Deletes the file `path` when isTemporaryName holds and no open file holds it
// locked, as removeTemporaries does for each of its file's; whether it did.
bool removeTemporary(std::string const& path);
// Releases the lock and closes the descriptor.
void unlock(int handle);

}  // namespace detail
}  // namespace io
