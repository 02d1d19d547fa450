/*
 * Update turns two signs of a stuck page, WebKit's unresponsive flag and a press check gone
 * overdue, into timer actions: Arm once when either holds, and when both clear, Disarm, or
 * Withdraw if the user was already asked. Due marks the hang unless the program is ending, and
 * Wait clears it so that Update arms again while the page still fails to answer.
 */
#include "shell/gtk/hang_watch.h"

namespace quorvel::gtk {

bool THangWatch::Press() {
    // None while nobody touches the page.
    if (FChecking) return false;
    FChecking = true;
    return true;
}

THangWatch::TAction THangWatch::CheckAnswered() {
    // Any answer, an error included, came from a process that is not stuck.
    FChecking = false;
    FOverdue = false;
    return Update();
}

THangWatch::TAction THangWatch::CheckOverdue() {
    FOverdue = true;
    return Update();
}

THangWatch::TAction THangWatch::Responsive(bool responsive) {
    FResponsive = responsive;
    return Update();
}

bool THangWatch::Due(bool ending) {
    FTimed = false;
    if (ending) return false;
    FHung = true;
    return true;
}

THangWatch::TAction THangWatch::Wait() {
    FHung = false;
    return Update();
}

void THangWatch::Stop() { *this = THangWatch(); }

THangWatch::TState THangWatch::State() const {
    if (FHung) return TState::Hung;
    return FTimed ? TState::Unanswered : TState::Answering;
}

THangWatch::TAction THangWatch::Update() {
    if (!FResponsive || FOverdue) {
        // A second sign while timed or asked starts no second timer.
        if (FTimed || FHung) return TAction::None;
        FTimed = true;
        return TAction::Arm;
    }
    const bool timed = FTimed;
    FTimed = false;
    if (FHung) {
        FHung = false;
        return TAction::Withdraw;
    }
    return timed ? TAction::Disarm : TAction::None;
}

}  // namespace quorvel::gtk
