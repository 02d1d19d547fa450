// Tries a main-frame load that failed on the network again by itself: after
// 1 s, then doubling up to 30 s, and at once when the network comes back,
// until a load succeeds or the user navigates. WebKit's error text comes as
// a load of its own, which is no new navigation. Display-free: page_recovery
// turns the view's signals into these events and times the tries.
#pragma once

#include <optional>
#include <string>

namespace quorvel::gtk {

class TLoadRetries {
public:
    enum class TState {
        Idle,      // nothing failed, or a load succeeded since
        Waiting,   // a try is timed
        Retrying,  // the try's load is asked for, not started yet
        Failed,    // a try's load is under way, the failed address kept
    };

    // A load of uri failed on the network: the delay before its next try.
    int LoadFailed(const std::string& uri);
    // The timed try is due: the address to load, if any.
    std::optional<std::string> Due();
    // The network came back: the address to load now, when a try waits.
    std::optional<std::string> NetworkBack();
    // A load started or finished: true when the tries are over (their timer
    // goes).
    bool LoadStarted();
    bool LoadFinished();
    void Stop();
    TState State() const;

private:
    std::string FFailedUri;
    int FDelayMs = 0;
    bool FWaiting = false;
    bool FRetrying = false;       // the load asked for is a try
    bool FLoadFailed = false;
    bool FErrorPageNext = false;  // WebKit's error text loads next
    bool FInErrorPage = false;    // and is loading
};

}  // namespace quorvel::gtk
