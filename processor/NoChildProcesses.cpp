// Linked into the plug-in binaries in place of `fork` (the linker's --wrap=fork): a plug-in starts
// no process inside its host. JUCE's window code would start `gsettings` and `dconf` whenever the
// X server does not announce the desktop's theme and scale, only to learn a dark-mode flag the
// look never reads and a scale JUCE then overrides with 1 in a plug-in. Refused, JUCE goes on
// without them.
#include <cerrno>
#include <sys/types.h>

extern "C" pid_t __wrap_fork();

extern "C" pid_t __wrap_fork()
{
    errno = ENOSYS;
    return -1;
}
