#include "shell/gtk/user_activation.h"

namespace quorvel::gtk {

void TUserActivation::Gesture(TTime now) {
    ++FGesture;
    FGestureAt = now;
    FUsed = false;
}

TUserActivation::TState TUserActivation::State(TTime now) const {
    if (FGesture == 0 || now - FGestureAt >= kLifetime || now < FGestureAt) return TState::Idle;
    return FUsed ? TState::Spent : TState::Active;
}

bool TUserActivation::Consume(TTime now) {
    if (State(now) != TState::Active) return false;
    FUsed = true;
    return true;
}

TUserActivation::TToken TUserActivation::Token(TTime now) const {
    return State(now) == TState::Idle ? 0 : FGesture;
}

TUserActivation::TClaim TUserActivation::Claim(TToken token) {
    if (token == 0) return TClaim::None;
    // No lifetime here: the claim comes when the server answers, which the
    // user does not control.
    if (token != FGesture || FUsed) return TClaim::Spent;
    FUsed = true;
    return TClaim::Granted;
}

void TUserActivation::UserNavigation(const std::string& uri, TTime now) {
    if (uri.empty()) {
        FAnyLoad = true;
    } else {
        FAsked = true;
        FAskedUri = uri;
    }
    FAskedAt = now;
}

bool TUserActivation::LoadStarted(const std::string& uri, TTime now) {
    const bool recent = now - FAskedAt < kLifetime && now >= FAskedAt;
    const bool user = !FLoaded || (recent && (FAnyLoad || (FAsked && uri == FAskedUri)));
    // Whatever the user asked for went with this load, or never came.
    FLoaded = true;
    FAnyLoad = false;
    FAsked = false;
    FAskedUri.clear();
    if (user) ++FPage;
    return user;
}

}  // namespace quorvel::gtk
