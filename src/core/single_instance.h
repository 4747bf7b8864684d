#pragma once
// One running copy per user session: an exclusive flock held for the life of the process. The
// kernel drops it when the process ends, also after a crash, so a new copy can start at once.

#include <QString>

namespace kartolino {

enum class InstanceLockState {
    Acquired,    // this process is the only copy
    HeldByOther, // another running copy holds the lock
    Unavailable, // no lock could be made; the caller goes on without the rule
};

struct InstanceLock {
    InstanceLockState state = InstanceLockState::Unavailable;
    int fd = -1; // open while Acquired; deliberately never closed by the program
};

// "$XDG_RUNTIME_DIR/kartolino.lock", or a per-user file in /tmp when XDG_RUNTIME_DIR is unset.
QString singleInstanceLockPath();

// Opens (creating with mode 0600, never following a symbolic link) and tries to lock the file
// without waiting. A file that is not a regular file owned by this user is not used.
InstanceLock acquireSingleInstanceLock(const QString &path);

} // namespace kartolino
