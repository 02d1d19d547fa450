// Whether a page leaves the user's input unanswered: WebKit's own flag, or a
// check sent on a press that has had no answer for a few seconds. Unanswered
// for the hang's time, the user is asked whether to reload or wait; an answer
// from the page takes the question back. Display-free: page_recovery sends
// the checks, keeps the timers and shows the notice.
#pragma once

namespace quorvel::gtk {

class THangWatch {
public:
    enum class TState {
        Answering,   // no input left unanswered
        Unanswered,  // the hang's time runs
        Hung,        // the user is asked
    };
    enum class TAction {
        None,
        Arm,       // time the hang
        Disarm,    // the hang's timer goes
        Withdraw,  // the timer goes and the question too
    };

    // A press on the view: true when a check goes to the page (one at a time).
    bool Press();
    TAction CheckAnswered();
    TAction CheckOverdue();
    TAction Responsive(bool responsive);
    // The hang's time is up: true when the user is to be asked.
    bool Due(bool ending);
    // The user chose to wait: asked again if it still does not answer.
    TAction Wait();
    // A crash, or the reload in a new process: nothing is watched any more.
    void Stop();
    TState State() const;
    bool Checking() const { return FChecking; }

private:
    TAction Update();

    bool FResponsive = true;  // WebKit's flag
    bool FOverdue = false;    // the check's answer
    bool FChecking = false;
    bool FTimed = false;
    bool FHung = false;
};

}  // namespace quorvel::gtk
