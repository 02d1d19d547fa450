// Which download's save dialog opens next, and which wait for the question
// whether a site may download several files: one dialog or question at a
// time, each page of a view with its own burst (download_burst.h). A view is
// only a key while it lives: once it is gone, a new view at its address is
// another, and its page's state goes with its last download. Display-free:
// downloads.cpp turns WebKit's signals into these events and the actions
// into dialogs.
#pragma once

#include <cstdint>
#include <deque>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "shell/gtk/download_burst.h"

namespace quorvel::gtk {

class TDownloadQueue {
public:
    using TId = std::uint64_t;       // a download
    using TView = const void*;       // the view it started in; null for none
    using TPageId = std::uint64_t;   // a view's downloads, never reused
    using TKind = TDownloadBurst::TKind;

    enum class TReady {
        Waits,      // for its dialog or the question: see Next
        Cancelled,  // its page's burst was refused
    };
    struct TStep {
        enum class TWhat { Nothing, Choose, Ask } What = TWhat::Nothing;
        TId Download = 0;   // Choose: whose dialog; Ask: the first held, for its window
        TPageId Page = 0;   // Ask: for Answered
        std::string Site;   // Ask: the site asking
    };

    // A download started in view, showing viewUri, on the user's page page.
    TKind Started(TId id, TView view, const std::string& viewUri, unsigned page, TUserActivation::TClaim claim);
    // It has asked where to go.
    TReady Ready(TId id);
    // Its dialog was answered; the downloads to cancel with it.
    std::vector<TId> Chosen(TId id, bool saved);
    // The page's question was answered; the downloads to cancel.
    std::vector<TId> Answered(TPageId page, bool yes);
    // It finished, failed or was cancelled.
    void Ended(TId id);
    void ViewGone(TView view);
    // What to open now that no dialog of ours is open; once a Choose is
    // returned, none until that dialog is answered.
    TStep Next();

private:
    struct TPage {
        std::string Uri;
        TDownloadBurst Burst;
        TId First = 0;  // the one let through, until its dialog is answered
        std::vector<TId> Held;  // waiting for the question
        bool ViewGone = false;
    };
    struct TDownload {
        TPageId Page;
        TKind Kind;
    };
    void Forget(TPageId page);

    std::map<TView, TPageId> FViews;
    std::map<TPageId, TPage> FPages;
    std::map<TId, TDownload> FDownloads;
    std::deque<TId> FWaiting;  // for their save dialog
    TId FChoosing = 0;         // the one whose dialog is open
    TPageId FLastPage = 0;
    std::set<std::string> FAllowedSites;  // may download several files, for this run
};

}  // namespace quorvel::gtk
