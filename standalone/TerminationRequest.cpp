/*
 * SIGTERM only raises a flag, which a 50 ms timer picks up on the message thread to run the
 * callback; on other platforms the callback is stored but not called.
 */
#include "TerminationRequest.h"

#if JUCE_LINUX || JUCE_BSD || JUCE_MAC
 #include <csignal>
#endif

namespace quoramel
{

#if JUCE_LINUX || JUCE_BSD || JUCE_MAC
namespace
{
    // A signal handler may only set a flag; the message thread acts on it.
    volatile std::sig_atomic_t terminationRequested = 0;

    extern "C" void noteTermination (int) { terminationRequested = 1; }
} // namespace

struct TerminationRequest::Previous
{
    struct sigaction action {};
};

TerminationRequest::TerminationRequest (std::function<void()> callback)
    : onRequest (std::move (callback)), previous (std::make_unique<Previous>())
{
    terminationRequested = 0;
    struct sigaction action {};
    action.sa_handler = noteTermination;
    sigemptyset (&action.sa_mask);
    // System calls the signal interrupts are restarted where possible instead of failing with
    // EINTR.
    action.sa_flags = SA_RESTART;
    sigaction (SIGTERM, &action, &previous->action);
    startTimer (50);
}

TerminationRequest::~TerminationRequest()
{
    stopTimer();
    sigaction (SIGTERM, &previous->action, nullptr);
}

void TerminationRequest::poll()
{
    if (terminationRequested == 0)
        return;
    // Cleared before the callback, so a SIGTERM arriving while it runs is kept for the next poll;
    // several between two polls make one request.
    terminationRequested = 0;
    if (onRequest != nullptr)
        onRequest();
}
#else
// Empty but complete, as the unique_ptr needs the full type to destroy it.
struct TerminationRequest::Previous
{
};

TerminationRequest::TerminationRequest (std::function<void()> callback) : onRequest (std::move (callback)) {}
TerminationRequest::~TerminationRequest() = default;
void TerminationRequest::poll() {}
#endif

} // namespace quoramel
