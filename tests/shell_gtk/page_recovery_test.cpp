// Page recovery's two machines as event tables: the tries after failed
// loads, and the watch for a page that leaves the user's input unanswered.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "shell/gtk/hang_watch.h"
#include "shell/gtk/load_retries.h"

namespace quorvel::gtk {
namespace {

TEST(LoadRetries, FailedLoadsAreTriedAgainUntilOneSucceedsOrTheUserNavigates) {
    using TState = TLoadRetries::TState;
    enum TEvent { Failed, Due, NetworkBack, Started, Finished };
    struct TStep {
        const char* What;
        TEvent Event;
        int Delay;            // Failed: the next try's delay
        const char* Loads;    // Due, NetworkBack: the address tried, or null
        bool Over;            // Started, Finished: the timer goes
        TState State;
    };
    TLoadRetries r;
    const char* inbox = "https://m.example/inbox";
    for (const TStep& s : std::vector<TStep>{
             {"the page's load fails", Failed, 1000, nullptr, false, TState::Waiting},
             {"WebKit's error text starts", Started, 0, nullptr, false, TState::Waiting},
             {"and finishes", Finished, 0, nullptr, false, TState::Waiting},
             {"the try is due", Due, 0, inbox, false, TState::Retrying},
             {"its load starts", Started, 0, nullptr, false, TState::Failed},
             {"and fails again", Failed, 2000, nullptr, false, TState::Waiting},
             {"the error text", Started, 0, nullptr, false, TState::Waiting},
             {"the network comes back: at once", NetworkBack, 0, inbox, false, TState::Retrying},
             {"a second network change tries nothing more", NetworkBack, 0, nullptr, false, TState::Retrying},
             {"the try starts", Started, 0, nullptr, false, TState::Failed},
             {"and succeeds", Finished, 0, nullptr, true, TState::Idle},
             {"a later failure starts at 1 s", Failed, 1000, nullptr, false, TState::Waiting},
             {"its error text", Started, 0, nullptr, false, TState::Waiting},
             {"F5: the gaps start over", Started, 0, nullptr, true, TState::Idle},
             {"nothing waits for the network", NetworkBack, 0, nullptr, false, TState::Idle},
         }) {
        SCOPED_TRACE(s.What);
        std::optional<std::string> loads;
        switch (s.Event) {
            case Failed:
                EXPECT_EQ(r.LoadFailed(inbox), s.Delay);
                break;
            case Due:
            case NetworkBack:
                loads = s.Event == Due ? r.Due() : r.NetworkBack();
                EXPECT_EQ(loads.has_value(), s.Loads != nullptr);
                EXPECT_EQ(loads.value_or(""), s.Loads != nullptr ? s.Loads : "");
                break;
            case Started:
                EXPECT_EQ(r.LoadStarted(), s.Over);
                break;
            case Finished:
                EXPECT_EQ(r.LoadFinished(), s.Over);
                break;
        }
        EXPECT_EQ(r.State(), s.State);
    }
}

TEST(HangWatch, UnansweredInputAsksTheUserAndAnAnswerTakesTheQuestionBack) {
    using TState = THangWatch::TState;
    using TAction = THangWatch::TAction;
    enum TEvent { Press, Answered, Overdue, Responsive, Unresponsive, Due, Wait };
    struct TStep {
        const char* What;
        TEvent Event;
        TAction Action;  // for Press and Due: Arm when a check goes or the user is asked
        TState State;
    };
    THangWatch h;
    for (const TStep& s : std::vector<TStep>{
             {"a press sends a check", Press, TAction::Arm, TState::Answering},
             {"a second press while it runs sends none", Press, TAction::None, TState::Answering},
             {"the check is answered", Answered, TAction::None, TState::Answering},
             {"the next press sends one", Press, TAction::Arm, TState::Answering},
             {"its answer is overdue: the hang is timed", Overdue, TAction::Arm, TState::Unanswered},
             {"WebKit agrees: timed once", Unresponsive, TAction::None, TState::Unanswered},
             {"the time is up: the user is asked", Due, TAction::Arm, TState::Hung},
             {"still unanswered: asked once", Overdue, TAction::None, TState::Hung},
             {"the user waits: timed again", Wait, TAction::Arm, TState::Unanswered},
             {"the check's late answer, WebKit still stuck", Answered, TAction::None, TState::Unanswered},
             {"WebKit answers: the timer goes", Responsive, TAction::Disarm, TState::Answering},
             {"stuck again", Unresponsive, TAction::Arm, TState::Unanswered},
             {"asked", Due, TAction::Arm, TState::Hung},
             {"the page answers: the question goes", Responsive, TAction::Withdraw, TState::Answering},
         }) {
        SCOPED_TRACE(s.What);
        switch (s.Event) {
            case Press:
                EXPECT_EQ(h.Press(), s.Action == TAction::Arm);
                break;
            case Due:
                EXPECT_EQ(h.Due(false), s.Action == TAction::Arm);
                break;
            case Answered:
                EXPECT_EQ(h.CheckAnswered(), s.Action);
                break;
            case Overdue:
                EXPECT_EQ(h.CheckOverdue(), s.Action);
                break;
            case Responsive:
            case Unresponsive:
                EXPECT_EQ(h.Responsive(s.Event == Responsive), s.Action);
                break;
            case Wait:
                EXPECT_EQ(h.Wait(), s.Action);
                break;
        }
        EXPECT_EQ(h.State(), s.State);
    }
    EXPECT_EQ(h.Responsive(false), TAction::Arm);
    EXPECT_FALSE(h.Due(true)) << "the end of the program asks nothing";
    EXPECT_EQ(h.State(), TState::Answering);
    h.Press();
    h.Stop();
    EXPECT_TRUE(h.Press()) << "a crash ends the check under way";
}

}  // namespace
}  // namespace quorvel::gtk
