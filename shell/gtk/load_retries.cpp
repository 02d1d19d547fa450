/*
 * Each failure keeps the address and passes the previous delay to NextRetryDelayMs; Due returns
 * that address and marks the next load as a try. LoadStarted skips the single start of WebKit's
 * error text, and any other start that is not a try ends the retries. LoadFinished ends them only
 * after a load that neither failed nor was the error text.
 */
#include "shell/gtk/load_retries.h"

#include "shell/gtk/browser_rules.h"

namespace quorvel::gtk {

int TLoadRetries::LoadFailed(const std::string& uri) {
    FLoadFailed = true;
    FErrorPageNext = true;
    FFailedUri = uri;
    FDelayMs = NextRetryDelayMs(FDelayMs);
    FWaiting = true;
    return FDelayMs;
}

std::optional<std::string> TLoadRetries::Due() {
    FWaiting = false;
    if (FFailedUri.empty()) return std::nullopt;
    FRetrying = true;
    return FFailedUri;
}

std::optional<std::string> TLoadRetries::NetworkBack() {
    if (!FWaiting) return std::nullopt;
    return Due();
}

bool TLoadRetries::LoadStarted() {
    if (FErrorPageNext) {
        FErrorPageNext = false;
        FInErrorPage = true;
        return false;
    }
    FInErrorPage = false;
    // F5 or a new navigation: the gaps start over.
    const bool over = !FRetrying;
    if (over) Stop();
    FRetrying = false;
    FLoadFailed = false;
    return over;
}

bool TLoadRetries::LoadFinished() {
    // A failed try's finish, or the error text's, keeps the address and delay for the next try.
    const bool over = !FLoadFailed && !FInErrorPage;
    if (over) Stop();
    FInErrorPage = false;
    return over;
}

void TLoadRetries::Stop() {
    FWaiting = false;
    FDelayMs = 0;
    FFailedUri.clear();
}

TLoadRetries::TState TLoadRetries::State() const {
    if (FWaiting) return TState::Waiting;
    if (FRetrying) return TState::Retrying;
    return FFailedUri.empty() ? TState::Idle : TState::Failed;
}

}  // namespace quorvel::gtk
