#include "shell/gtk/script_print_rule.h"

namespace quorvel::gtk {

TScriptPrintRule::TState TScriptPrintRule::State(TTime now) const {
    if (FShowing) return TState::Showing;
    if (FRefused) return TState::Refused;
    if (FDialogSeen && now - FLastDialog < kGap && now >= FLastDialog) return TState::Waiting;
    return TState::Free;
}

bool TScriptPrintRule::Print(TTime now, bool gesture) {
    const TState state = State(now);
    // The user's own click or key prints, even after two cancels: the user
    // asked for it this time.
    if (state == TState::Showing || (!gesture && state != TState::Free)) return false;
    FShowing = true;
    FDialogSeen = true;
    FLastDialog = now;
    return true;
}

void TScriptPrintRule::Answered(TTime now, bool printed) {
    if (!FShowing) return;
    FShowing = false;
    if (printed) {
        FCancelSeen = false;
        return;
    }
    if (FCancelSeen && now - FLastCancel < kCancelWindow) FRefused = true;
    FCancelSeen = true;
    FLastCancel = now;
}

void TScriptPrintRule::NewPage() {
    const bool showing = FShowing;
    *this = TScriptPrintRule{};
    // A dialog still open keeps its place: its answer comes.
    FShowing = showing;
}

}  // namespace quorvel::gtk
