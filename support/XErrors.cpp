// Without a window manager, Xvfb answers some of JUCE's window property requests with a BadAtom,
// and Xlib's default handler ends the process over it. Such errors are harmless here: ignore them.
// (Kept apart from the JUCE sources: Xlib's macros clash with JUCE's names.)
#include <X11/Xlib.h>

namespace
{
int ignoreError (Display*, XErrorEvent*) { return 0; }

struct InstallHandler
{
    InstallHandler() { XSetErrorHandler (ignoreError); }
} installHandler;
} // namespace
