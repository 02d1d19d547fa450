// The user's say in one window, one rule for every path that opens
// something: a gesture (a click, a key, a menu choice, a notification click)
// grants one activation, which one print dialog, save dialog, second window
// or hand-off consumes, and which expires after a few seconds. A navigation
// the user made (a click on a link, F5, back and forward, the window's first
// address) starts a new page for the limits; whatever the page controls (its
// own reloads, location, history, hash and frame loads) never does.
// Display-free: the window's view turns its signals into these events.
#pragma once

#include <cstdint>
#include <string>

namespace quorvel::gtk {

class TUserActivation {
public:
    // Microseconds on a monotonic clock.
    using TTime = std::int64_t;
    // One gesture; 0 is none.
    using TToken = std::uint64_t;

    static constexpr TTime kLifetime = 5'000'000;

    enum class TState {
        Idle,    // no gesture within its lifetime
        Active,  // a gesture whose activation is still there
        Spent,   // a recent gesture whose activation something took
    };
    // What a consumer that comes later (a download) gets for its gesture.
    enum class TClaim { Granted, Spent, None };

    void Gesture(TTime now);
    TState State(TTime now) const;
    // Takes the activation: true once per gesture, within its lifetime.
    bool Consume(TTime now);
    // The recent gesture (active or spent), for a consumer to claim later.
    TToken Token(TTime now) const;
    // Granted once per gesture, to the first claim; its later claims are
    // Spent, as are those of a gesture a newer one replaced.
    TClaim Claim(TToken token);

    // The user asked for uri (empty: whatever loads next, as F5 and back do).
    void UserNavigation(const std::string& uri, TTime now);
    // The window's page starts to load uri: true when it is the user's
    // navigation, a new page for the limits (the window's first load too).
    bool LoadStarted(const std::string& uri, TTime now);
    // Counts the user's pages; the limits keep what they counted per page.
    unsigned Page() const { return FPage; }

private:
    TToken FGesture = 0;
    TTime FGestureAt = 0;
    bool FUsed = false;

    bool FAnyLoad = false;  // F5, back, forward
    std::string FAskedUri;
    TTime FAskedAt = 0;
    bool FAsked = false;
    bool FLoaded = false;
    unsigned FPage = 0;
};

}  // namespace quorvel::gtk
