/*
 * Holds the state behind save dialogs and the several-files question. Each view maps to a page id;
 * each page holds its burst, its first download and its held extras; each download records its
 * page and kind. Started and Ready put downloads into FWaiting or a page's Held list. Next hands
 * out one step at a time, a question before any dialog, and FChoosing blocks further steps until
 * Chosen or Ended clears it. Chosen and Answered return the downloads the caller must cancel.
 */
#include "shell/gtk/download_queue.h"

#include <algorithm>

#include "shell/gtk/browser_rules.h"

namespace quorvel::gtk {

TDownloadQueue::TKind TDownloadQueue::Started(TId id, TView view, const std::string& viewUri, unsigned page,
                                              TUserActivation::TClaim claim) {
    auto known = FViews.find(view);
    // A view seen for the first time gets a fresh page id from FLastPage, starting at 1, so 0
    // never names a page.
    if (known == FViews.end()) known = FViews.emplace(view, ++FLastPage).first;
    TPage& state = FPages[known->second];
    const bool busy = state.First != 0 || !state.Held.empty();
    // While the page still has a first or held download, its address stays put, so the question
    // names the site where the burst began.
    if (!busy) state.Uri = viewUri;
    const bool allowed = FAllowedSites.count(SiteOf(viewUri)) != 0;
    const TKind kind = state.Burst.Start(page, claim, allowed, busy);
    FDownloads[id] = TDownload{known->second, kind};
    if (kind == TKind::First) state.First = id;
    return kind;
}

TDownloadQueue::TReady TDownloadQueue::Ready(TId id) {
    const auto download = FDownloads.find(id);
    if (download == FDownloads.end()) return TReady::Cancelled;
    TPage& page = FPages[download->second.Page];
    // Extras on a site allowed during this run go straight to the dialog queue, and those on a
    // refused burst are cancelled at once.
    if (download->second.Kind == TKind::Extra && FAllowedSites.count(SiteOf(page.Uri)) == 0) {
        if (page.Burst.Question() == TDownloadBurst::TQuestion::Refused) return TReady::Cancelled;
        page.Held.push_back(id);
        return TReady::Waits;
    }
    FWaiting.push_back(id);
    return TReady::Waits;
}

std::vector<TDownloadQueue::TId> TDownloadQueue::Chosen(TId id, bool saved) {
    if (FChoosing == id) FChoosing = 0;
    const auto download = FDownloads.find(id);
    if (download == FDownloads.end()) return {};
    const TPageId pageId = download->second.Page;
    TPage& page = FPages[pageId];
    if (page.First == id) page.First = 0;
    std::vector<TId> rest;
    // A saved file, or a download the user started, cancels nothing else.
    if (saved || download->second.Kind == TKind::ByUser) return rest;
    // The user said no to a page's burst: the rest of it goes too.
    page.Burst.Refuse();
    rest.swap(page.Held);
    // Downloads of the same page already queued for a dialog are returned as well, except the
    // user's own. They leave FWaiting when the caller ends them.
    for (const TId waiting : FWaiting) {
        const TDownload& other = FDownloads[waiting];
        if (waiting != id && other.Page == pageId && other.Kind != TKind::ByUser) rest.push_back(waiting);
    }
    return rest;
}

std::vector<TDownloadQueue::TId> TDownloadQueue::Answered(TPageId pageId, bool yes) {
    const auto found = FPages.find(pageId);
    if (found == FPages.end()) return {};
    TPage& page = found->second;
    std::vector<TId> held;
    held.swap(page.Held);
    page.Burst.Answered(yes);
    // On no, the held downloads are returned to cancel. On yes, the site is allowed for the run
    // and they join the dialog queue.
    if (!yes) return held;
    FAllowedSites.insert(SiteOf(page.Uri));
    FWaiting.insert(FWaiting.end(), held.begin(), held.end());
    return {};
}

void TDownloadQueue::Ended(TId id) {
    if (FChoosing == id) FChoosing = 0;
    FWaiting.erase(std::remove(FWaiting.begin(), FWaiting.end(), id), FWaiting.end());
    const auto download = FDownloads.find(id);
    if (download == FDownloads.end()) return;
    const TPageId pageId = download->second.Page;
    FDownloads.erase(download);
    TPage& page = FPages[pageId];
    if (page.First == id) page.First = 0;
    page.Held.erase(std::remove(page.Held.begin(), page.Held.end(), id), page.Held.end());
    // A page whose view has closed goes with its last download.
    if (page.ViewGone) Forget(pageId);
}

void TDownloadQueue::ViewGone(TView view) {
    const auto found = FViews.find(view);
    if (found == FViews.end()) return;
    const TPageId pageId = found->second;
    FViews.erase(found);
    FPages[pageId].ViewGone = true;
    // Forget keeps the page while downloads remain, and Ended forgets it once the last one ends.
    Forget(pageId);
}

void TDownloadQueue::Forget(TPageId pageId) {
    // Its downloads still under way keep the page's burst and question.
    for (const auto& [id, download] : FDownloads) {
        if (download.Page == pageId) return;
    }
    FPages.erase(pageId);
}

TDownloadQueue::TStep TDownloadQueue::Next() {
    TStep step;
    if (FChoosing != 0) return step;
    // A page's question comes once the first download of its burst has had
    // its dialog.
    for (auto& [pageId, page] : FPages) {
        // Example: with First set and two extras held, no Ask comes until Chosen clears First; the
        // page is then asked once, since Asked moves it past Unasked.
        if (page.Held.empty() || page.Burst.Question() != TDownloadBurst::TQuestion::Unasked || page.First != 0) {
            continue;
        }
        page.Burst.Asked();
        step.What = TStep::TWhat::Ask;
        step.Download = page.Held.front();
        step.Page = pageId;
        step.Site = SiteOf(page.Uri);
        return step;
    }
    if (FWaiting.empty()) return step;
    FChoosing = FWaiting.front();
    FWaiting.pop_front();
    step.What = TStep::TWhat::Choose;
    step.Download = FChoosing;
    return step;
}

}  // namespace quorvel::gtk
