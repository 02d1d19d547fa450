// What the downloads of one window's page may do without the user's say:
// one gesture's first download goes ahead; of the rest of that gesture's
// downloads, and of those no gesture started (a page's own frames), only the
// first on the page goes ahead, and the rest wait for one question, asked
// once, whether the site may download several files. The page is the user's
// (see user_activation.h), so a page that changes its own address, history or
// hash starts nothing over. Display-free: downloads.cpp turns WebKit's
// signals into these events and keeps the downloads themselves.
#pragma once

#include "shell/gtk/user_activation.h"

namespace quorvel::gtk {

class TDownloadBurst {
public:
    enum class TKind {
        ByUser,  // its gesture's one activation, or a site allowed several
        First,   // the page's one without a gesture
        Extra,   // waits for the question
    };
    enum class TQuestion {
        Unasked,
        Asking,
        Refused,  // the rest of the page's burst is cancelled
    };

    // A download starts on the user's page `page`. busy: downloads of the
    // page before still wait, and keep its state.
    TKind Start(unsigned page, TUserActivation::TClaim claim, bool siteAllowed, bool busy);
    TQuestion Question() const { return FQuestion; }
    void Asked() { FQuestion = TQuestion::Asking; }
    // yes: the site may download several files; the question may come again
    // on a site that loses that leave.
    void Answered(bool yes) { FQuestion = yes ? TQuestion::Unasked : TQuestion::Refused; }
    // The user cancelled the save dialog of a download of the burst.
    void Refuse() { FQuestion = TQuestion::Refused; }

private:
    unsigned FPage = 0;
    bool FFirstTaken = false;
    TQuestion FQuestion = TQuestion::Unasked;
};

}  // namespace quorvel::gtk
