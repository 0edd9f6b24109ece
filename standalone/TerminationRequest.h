#pragma once

#include <juce_events/juce_events.h>

#include <functional>
#include <memory>

namespace quoramel
{

// Session and service managers stop a program with SIGTERM: the app then quits as a closed window
// quits, keeping its settings and the plug-in's state on the way out. (SIGINT is JUCE's own.)
// One at a time; the handler that was there before comes back when it goes.
class TerminationRequest : private juce::Timer
{
public:
    explicit TerminationRequest (std::function<void()> onRequest);
    ~TerminationRequest() override;

    // Message thread (the timer calls it): asks to quit if a SIGTERM arrived since the last call.
    void poll();

private:
    void timerCallback() override { poll(); }

    std::function<void()> onRequest;
    struct Previous;
    std::unique_ptr<Previous> previous;
};

} // namespace quoramel
