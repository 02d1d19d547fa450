#include "shell/gtk/download_burst.h"

namespace quorvel::gtk {

TDownloadBurst::TKind TDownloadBurst::Start(unsigned page, TUserActivation::TClaim claim, bool siteAllowed,
                                            bool busy) {
    if (page != FPage && !busy) {
        FPage = page;
        FFirstTaken = false;
        FQuestion = TQuestion::Unasked;
    }
    if (claim == TUserActivation::TClaim::Granted || siteAllowed) return TKind::ByUser;
    // The rest of a gesture's downloads are a burst like a page's own.
    if (claim == TUserActivation::TClaim::Spent || FFirstTaken) {
        FFirstTaken = true;
        return TKind::Extra;
    }
    FFirstTaken = true;
    return TKind::First;
}

}  // namespace quorvel::gtk
