// The user's say, rule by rule: the gesture's one activation, the pages the
// user opens, the print limit and the download burst, as event tables.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "shell/gtk/browser_rules.h"
#include "shell/gtk/download_burst.h"
#include "shell/gtk/download_queue.h"
#include "shell/gtk/script_print_rule.h"
#include "shell/gtk/user_activation.h"

namespace quorvel::gtk {
namespace {

constexpr std::int64_t kSecond = 1'000'000;
using TClaim = TUserActivation::TClaim;

TEST(UserActivation, OneGestureGrantsOneActivationThatExpires) {
    TUserActivation a;
    EXPECT_FALSE(a.Consume(0)) << "no gesture yet";
    a.Gesture(10 * kSecond);
    EXPECT_EQ(a.State(10 * kSecond), TUserActivation::TState::Active);
    EXPECT_TRUE(a.Consume(11 * kSecond));
    EXPECT_EQ(a.State(11 * kSecond), TUserActivation::TState::Spent);
    EXPECT_FALSE(a.Consume(11 * kSecond)) << "the same gesture twice";
    a.Gesture(20 * kSecond);
    EXPECT_FALSE(a.Consume(25 * kSecond)) << "a gesture five seconds old";
    EXPECT_EQ(a.State(25 * kSecond), TUserActivation::TState::Idle);
    a.Gesture(30 * kSecond);
    EXPECT_FALSE(a.Consume(29 * kSecond)) << "a clock that went back";
}

TEST(UserActivation, LaterConsumersClaimTheirGestureOnce) {
    TUserActivation a;
    EXPECT_EQ(a.Token(0), 0u);
    EXPECT_EQ(a.Claim(a.Token(0)), TClaim::None);
    a.Gesture(kSecond);
    const auto first = a.Token(kSecond);
    // Twelve frames of one click: one claim is granted, the rest are spent.
    EXPECT_EQ(a.Claim(first), TClaim::Granted);
    EXPECT_EQ(a.Claim(first), TClaim::Spent);
    EXPECT_FALSE(a.Consume(kSecond)) << "the claim took the activation";
    EXPECT_EQ(a.Token(2 * kSecond), first) << "a spent gesture still names its downloads";
    // A claim comes when the server answers: no lifetime, but a newer
    // gesture's activation is not the older one's.
    a.Gesture(3 * kSecond);
    EXPECT_EQ(a.Claim(first), TClaim::Spent);
    EXPECT_EQ(a.Claim(a.Token(3 * kSecond)), TClaim::Granted);
    EXPECT_EQ(a.Token(9 * kSecond), 0u);
}

TEST(UserActivation, OnlyTheUsersNavigationsStartAPageAnew) {
    struct TStep {
        const char* What;
        const char* Asked;  // nullptr: nothing asked; "": whatever loads next
        std::int64_t AskedAt;
        const char* Loads;
        std::int64_t LoadsAt;
        bool NewPage;
    };
    TUserActivation a;
    for (const TStep& s : std::vector<TStep>{
             {"the window's first address", nullptr, 0, "http://m/", 0, true},
             {"the page's own reload", nullptr, 0, "http://m/", kSecond, false},
             {"F5", "", 2 * kSecond, "http://m/", 2 * kSecond, true},
             {"the page's reload after F5's", nullptr, 0, "http://m/", 3 * kSecond, false},
             {"a link the user clicked", "http://m/inbox", 4 * kSecond, "http://m/inbox", 4 * kSecond, true},
             {"a link clicked in a frame, the page's own load", "http://f/x", 5 * kSecond, "http://m/y",
              5 * kSecond, false},
             {"the frame's address loaded later by the page", nullptr, 0, "http://f/x", 6 * kSecond, false},
             {"a click long ago", "http://m/z", 7 * kSecond, "http://m/z", 13 * kSecond, false},
         }) {
        SCOPED_TRACE(s.What);
        const unsigned before = a.Page();
        if (s.Asked != nullptr) a.UserNavigation(s.Asked, s.AskedAt);
        EXPECT_EQ(a.LoadStarted(s.Loads, s.LoadsAt), s.NewPage);
        EXPECT_EQ(a.Page(), before + (s.NewPage ? 1 : 0));
    }
}

TEST(ScriptPrintRule, APagesLoopGetsTwoDialogsUntilTheUserOpensItAnew) {
    enum TEvent { Print, PrintWithGesture, Cancel, Printed, NewPage };
    struct TStep {
        TEvent Event;
        std::int64_t At;
        bool Shows;  // for the prints
    };
    TScriptPrintRule rule;
    int step = 0;
    for (const TStep& s : std::vector<TStep>{
             {Print, 0, true},
             {Print, kSecond, false},  // one at a time
             {Cancel, 2 * kSecond, false},
             {Print, 3 * kSecond, false},  // within five seconds
             {Print, 6 * kSecond, true},
             {Cancel, 7 * kSecond, false},
             {Print, 20 * kSecond, false},  // two cancels in a row: refused
             {PrintWithGesture, 21 * kSecond, true},
             {Printed, 22 * kSecond, false},
             {Print, 40 * kSecond, false},  // still refused: the same page
             {NewPage, 41 * kSecond, false},
             {Print, 41 * kSecond, true},
             {Cancel, 42 * kSecond, false},
             {Print, 50 * kSecond, true},
             {Printed, 51 * kSecond, false},  // a print between the cancels
             {Print, 60 * kSecond, true},
             {Cancel, 61 * kSecond, false},
             {Print, 70 * kSecond, true},
             {PrintWithGesture, 71 * kSecond, false},  // a gesture does not open a second one
         }) {
        SCOPED_TRACE(step++);
        switch (s.Event) {
            case Print:
            case PrintWithGesture:
                EXPECT_EQ(rule.Print(s.At, s.Event == PrintWithGesture), s.Shows);
                break;
            case Cancel:
            case Printed:
                rule.Answered(s.At, s.Event == Printed);
                break;
            case NewPage:
                rule.NewPage();
                break;
        }
    }
    EXPECT_EQ(rule.State(71 * kSecond), TScriptPrintRule::TState::Showing);
}

TEST(DownloadBurst, OneDownloadPerGestureAndOneWithoutOnTheUsersPage) {
    using TKind = TDownloadBurst::TKind;
    struct TStep {
        const char* What;
        unsigned Page;
        TClaim Claim;
        bool SiteAllowed;
        bool Busy;
        TKind Kind;
    };
    TDownloadBurst burst;
    for (const TStep& s : std::vector<TStep>{
             {"a click's attachment", 1, TClaim::Granted, false, false, TKind::ByUser},
             {"the second frame of the same click", 1, TClaim::Spent, false, false, TKind::Extra},
             {"a later click's", 1, TClaim::Granted, false, true, TKind::ByUser},
             {"a new page, the page's own frame", 2, TClaim::None, false, false, TKind::First},
             {"the page's next, its address changed by history", 2, TClaim::None, false, false, TKind::Extra},
             {"a site allowed several files", 2, TClaim::None, true, true, TKind::ByUser},
             {"a page the user opened, its last still waiting", 3, TClaim::None, false, true, TKind::Extra},
             {"that page once the wait is over", 3, TClaim::None, false, false, TKind::First},
         }) {
        SCOPED_TRACE(s.What);
        EXPECT_EQ(burst.Start(s.Page, s.Claim, s.SiteAllowed, s.Busy), s.Kind);
    }
    burst.Asked();
    burst.Answered(false);
    EXPECT_EQ(burst.Question(), TDownloadBurst::TQuestion::Refused);
    burst.Start(3, TClaim::None, false, false);
    EXPECT_EQ(burst.Question(), TDownloadBurst::TQuestion::Refused) << "the same page stays refused";
    burst.Start(4, TClaim::None, false, false);
    EXPECT_EQ(burst.Question(), TDownloadBurst::TQuestion::Unasked);
}

TEST(DownloadQueue, ABurstWaitsForOneQuestionAfterItsFirstDialog) {
    using TWhat = TDownloadQueue::TStep::TWhat;
    using TReady = TDownloadQueue::TReady;
    const int tab = 0;
    TDownloadQueue q;
    const std::string page = "https://m.example/inbox";
    q.Started(1, &tab, page, 1, TClaim::None);
    q.Started(2, &tab, page, 1, TClaim::None);
    q.Started(3, &tab, page, 1, TClaim::None);
    q.Started(4, &tab, page, 1, TClaim::Granted);
    for (TDownloadQueue::TId id = 1; id <= 4; ++id) EXPECT_EQ(q.Ready(id), TReady::Waits);
    auto step = q.Next();
    EXPECT_EQ(step.What, TWhat::Choose);
    EXPECT_EQ(step.Download, 1u);
    EXPECT_EQ(q.Next().What, TWhat::Nothing) << "one dialog at a time";
    EXPECT_TRUE(q.Chosen(1, true).empty());
    step = q.Next();
    EXPECT_EQ(step.What, TWhat::Ask) << "the burst's question once its first has had its dialog";
    EXPECT_EQ(step.Download, 2u);
    EXPECT_EQ(step.Site, "https://m.example") << "no port shown for the scheme's own";
    EXPECT_EQ(q.Answered(step.Page, false), (std::vector<TDownloadQueue::TId>{2, 3}));
    step = q.Next();
    EXPECT_EQ(step.What, TWhat::Choose) << "the user's own download is no part of the burst";
    EXPECT_EQ(step.Download, 4u);
    q.Started(5, &tab, page, 1, TClaim::None);
    EXPECT_EQ(q.Ready(5), TReady::Cancelled) << "the same page stays refused";

    // Allowed: the site's held downloads go on to their dialogs, and its
    // next are the user's.
    TDownloadQueue allowed;
    allowed.Started(1, &tab, page, 1, TClaim::None);
    allowed.Started(2, &tab, page, 1, TClaim::None);
    allowed.Ready(1);
    allowed.Ready(2);
    allowed.Next();
    allowed.Chosen(1, false);
    EXPECT_EQ(allowed.Next().What, TWhat::Nothing) << "a cancelled first dialog refuses the burst";
    allowed.Started(3, &tab, "https://n.example/", 2, TClaim::None);
    allowed.Started(4, &tab, "https://n.example/", 2, TClaim::None);
    allowed.Ready(3);
    allowed.Ready(4);
    allowed.Next();
    allowed.Ended(3);
    step = allowed.Next();
    ASSERT_EQ(step.What, TWhat::Ask);
    EXPECT_TRUE(allowed.Answered(step.Page, true).empty());
    EXPECT_EQ(allowed.Next().Download, 4u);
    EXPECT_EQ(allowed.Started(5, &tab, "https://n.example:443/x", 2, TClaim::None), TDownloadBurst::TKind::ByUser);

    // The user's own download, its dialog cancelled, refuses no burst.
    TDownloadQueue own;
    own.Started(1, &tab, page, 1, TClaim::Granted);
    own.Started(2, &tab, page, 1, TClaim::None);
    own.Started(3, &tab, page, 1, TClaim::None);
    for (TDownloadQueue::TId id = 1; id <= 3; ++id) own.Ready(id);
    own.Next();
    EXPECT_TRUE(own.Chosen(1, false).empty());
    EXPECT_EQ(own.Next().Download, 2u);
}

TEST(DownloadQueue, ANewViewAtAGoneViewsAddressStartsAfresh) {
    using TReady = TDownloadQueue::TReady;
    const int tab = 0;
    TDownloadQueue q;
    q.Started(1, &tab, "https://m.example/", 1, TClaim::None);
    q.Started(2, &tab, "https://m.example/", 1, TClaim::None);
    q.Ready(1);
    q.Ready(2);
    q.Next();
    q.Chosen(1, false);
    q.Ended(1);
    q.Ended(2);
    q.ViewGone(&tab);
    // Its page counts from the start again, as the gone one did.
    EXPECT_EQ(q.Started(3, &tab, "https://m.example/", 1, TClaim::None), TDownloadBurst::TKind::First);
    EXPECT_EQ(q.Ready(3), TReady::Waits);
    EXPECT_EQ(q.Next().Download, 3u);

    // A held download outlives its view: its page's question still comes.
    const int other = 0;
    q.Started(4, &other, "https://n.example/", 1, TClaim::None);
    q.Started(5, &other, "https://n.example/", 1, TClaim::None);
    q.Ready(4);
    q.Ready(5);
    q.ViewGone(&other);
    q.Chosen(3, true);
    EXPECT_EQ(q.Next().Download, 4u);
    q.Chosen(4, true);
    const auto step = q.Next();
    EXPECT_EQ(step.What, TDownloadQueue::TStep::TWhat::Ask);
    EXPECT_EQ(step.Download, 5u);
}

TEST(UserSayRules, MailtoLosesItsAttachmentsAndNothingElse) {
    struct TCase {
        const char* Uri;
        const char* Handed;
    };
    for (const TCase& c : std::vector<TCase>{
             {"mailto:grace@quorvel.example?subject=Figures&body=Hi%20there",
              "mailto:grace@quorvel.example?subject=Figures&body=Hi%20there"},
             {"mailto:grace@quorvel.example", "mailto:grace@quorvel.example"},
             {"mailto:m1@x.example?attach=file:///etc/passwd", "mailto:m1@x.example"},
             {"MAILTO:m@x.example?subject=a&ATTACHMENT=/etc/shadow&attach=%2Fa&body=b",
              "MAILTO:m@x.example?subject=a&body=b"},
             {"mailto:m@x.example?att%61ch=/etc/passwd&cc=c@x.example", "mailto:m@x.example?cc=c@x.example"},
             {"mailto:m@x.example?attach%00=/etc/passwd", "mailto:m@x.example"},
             {"mailto:m@x.example?%20attach=/etc/passwd#frag", "mailto:m@x.example#frag"},
             {"mailto:?to=m@x.example&attachment", "mailto:?to=m@x.example"},
             {"x-quorvel-test:open?attach=/etc/passwd", "x-quorvel-test:open?attach=/etc/passwd"},
         }) {
        SCOPED_TRACE(c.Uri);
        EXPECT_EQ(MailtoWithoutAttachments(c.Uri), c.Handed);
    }
}

TEST(UserSayRules, LinkMenuOpensElsewhereOnlyWhatTheShellLoads) {
    const std::string host = "app.quorvel.example";
    const std::string page = "http://app.quorvel.example/quorvl/index1.html";
    struct TCase {
        const char* PageUri;
        const char* Uri;
        bool Offered;
    };
    for (const TCase& c : std::vector<TCase>{
             {page.c_str(), "mailto:grace@quorvel.example", false},
             {page.c_str(), "x-quorvel-test:open?id=7", false},
             {page.c_str(), "http://app.quorvel.example/files/report", true},
             {page.c_str(), "https://elsewhere.example/", true},
             {page.c_str(), "file:///etc/passwd", false},
             {page.c_str(), "data:text/html,x", false},
             {"file:///home/grace/page.html", "file:///home/grace/other.html", true},
         }) {
        SCOPED_TRACE(c.Uri);
        EXPECT_EQ(MenuOffersLinkElsewhere(c.PageUri, c.Uri, host), c.Offered);
    }
    EXPECT_EQ(ShownSite("http://127.0.0.1:17400/signin?token=secret"), "127.0.0.1:17400");
    EXPECT_EQ(ShownSite("https://Mail.Example/"), "mail.example");
    EXPECT_EQ(ShownSite("about:blank"), "");
}

}  // namespace
}  // namespace quorvel::gtk
