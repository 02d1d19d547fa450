#include "shell/gtk/unread_count.h"

#include <cmath>

namespace quorvel::gtk {

std::optional<std::int64_t> TitleCount(const std::string& title) {
    if (title.size() < 3 || title[0] != '(') return std::nullopt;
    std::int64_t count = 0;
    std::size_t at = 1;
    for (; at < title.size() && title[at] >= '0' && title[at] <= '9'; ++at) {
        count = count * 10 + (title[at] - '0');
        // Checked at each digit, so that a long run cannot overflow.
        if (count > kMaxBadge) return std::nullopt;
    }
    if (at == 1 || at == title.size() || title[at] != ')') return std::nullopt;
    return count;
}

std::optional<std::int64_t> BadgeCount(double value) {
    if (!std::isfinite(value) || value != std::trunc(value)) return std::nullopt;
    if (value < 0 || value > static_cast<double>(kMaxBadge)) return std::nullopt;
    return static_cast<std::int64_t>(value);
}

bool TUnreadCount::PageLoaded() {
    FBadgeUsed = false;
    return false;
}

bool TUnreadCount::TitleChanged(const std::string& title) {
    if (FBadgeUsed || title.empty()) return false;
    return Set(TitleCount(title).value_or(0), false);
}

bool TUnreadCount::BadgeRead(const TBadge& badge) {
    if (badge.Kind == TBadge::TKind::Unused) return false;
    FBadgeUsed = true;
    return badge.Kind == TBadge::TKind::Flag ? Set(0, true) : Set(badge.Count, false);
}

bool TUnreadCount::NotificationShown() {
    if (!FActive) FState.Urgent = true;
    return Tell();
}

bool TUnreadCount::ActiveChanged(bool active) {
    FActive = active;
    if (active) FState.Urgent = false;
    return Tell();
}

bool TUnreadCount::Set(std::int64_t count, bool flag) {
    const std::int64_t shown = FState.CountVisible ? FState.Count : 0;
    const bool rise = flag ? !FFlag : count > shown;
    FFlag = flag;
    FState.Count = flag ? 0 : count;
    FState.CountVisible = !flag && count > 0;
    if (rise && !FActive) FState.Urgent = true;
    return Tell();
}

bool TUnreadCount::Tell() {
    if (FState == FLastTold) return false;
    FLastTold = FState;
    FTold = true;
    return true;
}

}  // namespace quorvel::gtk
