// What a page's own print() may open in one window: the print dialog for a
// gesture of the user's; without one, at most one dialog in five seconds, and
// none once the user has cancelled two of them in a row within a minute,
// until the user opens a page anew (a page's own reloads do not count). One
// dialog at a time. A page calling print() in a loop would otherwise keep a
// modal dialog on screen, and the window could not even be closed.
// Display-free: the window's view turns its signals into these events.
#pragma once

#include <cstdint>

namespace quorvel::gtk {

class TScriptPrintRule {
public:
    using TTime = std::int64_t;  // monotonic microseconds

    static constexpr TTime kGap = 5'000'000;
    static constexpr TTime kCancelWindow = 60'000'000;

    enum class TState {
        Free,     // no dialog yet on this page, or the last was printed from
        Showing,  // a dialog is open
        Waiting,  // the last dialog closed; the next after the gap
        Refused,  // two cancels in a row: none without a gesture
    };

    // The page called print(); gesture: the user's activation is there for
    // it. True: the dialog opens (and takes the activation).
    bool Print(TTime now, bool gesture);
    // The open dialog's answer.
    void Answered(TTime now, bool printed);
    // The user opened a page anew.
    void NewPage();
    TState State(TTime now) const;

private:
    bool FShowing = false;
    TTime FLastDialog = 0;
    bool FDialogSeen = false;
    TTime FLastCancel = 0;
    bool FCancelSeen = false;
    bool FRefused = false;
};

}  // namespace quorvel::gtk
