// The unread count the launcher entry shows, and whether the window asks for
// attention: what the main window's page says, through its title ("(3)
// Inbox") or through the Badging API its site gets from the shell, which
// wins until the page loads again. Display-free, so that tables test it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace quorvel::gtk {

// The count a title gives: a whole number in parentheses at its very start,
// in ASCII digits, no larger than a badge may be; none for any other title.
std::optional<std::int64_t> TitleCount(const std::string& title);

// The largest badge: JavaScript's largest safe integer.
inline constexpr std::int64_t kMaxBadge = (std::int64_t{1} << 53) - 1;
// A badge's value as the page gives it: a whole number from 0 to kMaxBadge;
// anything else is refused.
std::optional<std::int64_t> BadgeCount(double value);

// What the launcher entry says, all of it in every update.
struct TLauncherState {
    std::int64_t Count = 0;
    bool CountVisible = false;
    bool Urgent = false;
    bool operator==(const TLauncherState&) const = default;
};

// What the page's Badging API holds, read back from the page.
struct TBadge {
    enum class TKind { Unused, Count, Flag };
    TKind Kind = TKind::Unused;
    std::int64_t Count = 0;  // for Count; 0 is a cleared badge
};

class TUnreadCount {
public:
    // Each event returns true when the launcher entry must be told the new
    // State(): when it differs from what the entry was last told.
    bool PageLoaded();
    // The title of the main window's page, on the start page's site. An
    // empty title (a page on its way in) says nothing.
    bool TitleChanged(const std::string& title);
    bool BadgeRead(const TBadge& badge);
    // A notification of the mail site went to the desktop.
    bool NotificationShown();
    bool ActiveChanged(bool active);

    const TLauncherState& State() const { return FState; }
    // Whether anything was ever said: a dock that comes late is told.
    bool Told() const { return FTold; }

private:
    // A new count: a rise, or the badge's flag newly raised, asks for
    // attention while the window is not the active one.
    bool Set(std::int64_t count, bool flag);
    bool Tell();

    TLauncherState FState;
    TLauncherState FLastTold;
    bool FTold = false;
    bool FFlag = false;
    bool FBadgeUsed = false;  // since the page loaded
    bool FActive = false;
};

}  // namespace quorvel::gtk
