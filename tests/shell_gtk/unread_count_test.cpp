// The unread count on the launcher: which titles and badge values count, and
// when the window asks for attention.
#include "shell/gtk/unread_count.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <vector>

namespace quorvel::gtk {
namespace {

TEST(UnreadCount, OnlyANumberInParenthesesAtTheStartOfTheTitleCounts) {
    struct TCase {
        const char* Title;
        std::optional<std::int64_t> Count;
    };
    for (const TCase& c : std::vector<TCase>{{"(3) Inbox", 3},
                                             {"(12) Mail - ada@example.test", 12},
                                             {"(0) Inbox", 0},
                                             {"(007)", 7},
                                             {"(9007199254740991) Inbox", kMaxBadge},
                                             {"(9007199254740992) Inbox", std::nullopt},
                                             {"(99999999999999999999999) Inbox", std::nullopt},
                                             {"Inbox (3)", std::nullopt},
                                             {" (3) Inbox", std::nullopt},
                                             {"() Inbox", std::nullopt},
                                             {"(3 Inbox", std::nullopt},
                                             {"(-3) Inbox", std::nullopt},
                                             {"(+3) Inbox", std::nullopt},
                                             {"(3.5) Inbox", std::nullopt},
                                             {"(\xd9\xa3) Inbox", std::nullopt},  // an Arabic-Indic three
                                             {"(3", std::nullopt},
                                             {"", std::nullopt}}) {
        SCOPED_TRACE(c.Title);
        EXPECT_EQ(TitleCount(c.Title), c.Count);
    }
}

TEST(UnreadCount, ABadgeIsAWholeNumberUpToTheLargestSafeInteger) {
    struct TCase {
        double Value;
        std::optional<std::int64_t> Count;
    };
    for (const TCase& c : std::vector<TCase>{{7, 7},
                                             {0, 0},
                                             {-0.0, 0},
                                             {9007199254740991.0, kMaxBadge},
                                             {9007199254740992.0, std::nullopt},
                                             {1e300, std::nullopt},
                                             {-1, std::nullopt},
                                             {1.5, std::nullopt},
                                             {std::nan(""), std::nullopt},
                                             {std::numeric_limits<double>::infinity(), std::nullopt}}) {
        SCOPED_TRACE(c.Value);
        EXPECT_EQ(BadgeCount(c.Value), c.Count);
    }
}

// Each row: an event, whether the entry is told, and what it then says.
TEST(UnreadCount, TheEntryIsToldOfChangesOnlyAndAttentionFollowsRises) {
    using TEvent = std::function<bool(TUnreadCount&)>;
    const auto title = [](const char* text) -> TEvent { return [=](TUnreadCount& u) { return u.TitleChanged(text); }; };
    const auto badge = [](TBadge::TKind kind, std::int64_t count = 0) -> TEvent {
        return [=](TUnreadCount& u) { return u.BadgeRead(TBadge{kind, count}); };
    };
    const auto active = [](bool now) -> TEvent { return [=](TUnreadCount& u) { return u.ActiveChanged(now); }; };
    const TEvent loaded = [](TUnreadCount& u) { return u.PageLoaded(); };
    const TEvent notified = [](TUnreadCount& u) { return u.NotificationShown(); };
    using K = TBadge::TKind;
    struct TRow {
        const char* Event;
        TEvent Run;
        bool Told;
        TLauncherState State;
    };
    const std::vector<TRow> rows{
        {"a title with no number", title("Inbox"), false, {0, false, false}},
        {"(3) while elsewhere", title("(3) Inbox"), true, {3, true, true}},
        {"the same count again", title("(3) Mail"), false, {3, true, true}},
        {"activated", active(true), true, {3, true, false}},
        {"(4) while active", title("(4) Inbox"), true, {4, true, false}},
        {"deactivated", active(false), false, {4, true, false}},
        {"a fall", title("(2) Inbox"), true, {2, true, false}},
        {"a page on its way in", title(""), false, {2, true, false}},
        {"no number", title("Inbox"), true, {0, false, false}},
        {"a notification", notified, true, {0, false, true}},
        {"activated", active(true), true, {0, false, false}},
        {"deactivated", active(false), false, {0, false, false}},
        {"a badge read from a page that never set one", badge(K::Unused), false, {0, false, false}},
        {"badge 7", badge(K::Count, 7), true, {7, true, true}},
        {"the title no longer counts", title("(9) Inbox"), false, {7, true, true}},
        {"activated", active(true), true, {7, true, false}},
        {"cleared", badge(K::Count, 0), true, {0, false, false}},
        {"deactivated", active(false), false, {0, false, false}},
        {"the flag", badge(K::Flag), true, {0, false, true}},
        {"activated", active(true), true, {0, false, false}},
        {"the flag again", badge(K::Flag), false, {0, false, false}},
        {"a new page", loaded, false, {0, false, false}},
        {"its title counts again", title("(5) Inbox"), true, {5, true, false}},
    };
    TUnreadCount unread;
    for (const TRow& row : rows) {
        SCOPED_TRACE(row.Event);
        EXPECT_EQ(row.Run(unread), row.Told);
        EXPECT_EQ(unread.State(), row.State);
    }
}

}  // namespace
}  // namespace quorvel::gtk
