// Downloads: every one asks where to save it, in a save dialog on the window
// that started it, with the suggested name in the user's download folder, one
// dialog at a time. What is saved is written beside the chosen name and takes
// its place in one rename once it is whole, so a replaced file is lost only
// to a finished download. A cancelled or failed download leaves nothing; a
// failure is told in a dialog, a finished one in a desktop notification. The
// save dialog is no larger than the window it sits on.
//
// A page cannot pile up save dialogs: one gesture of the user's lets one
// download go ahead; of the rest, and of the downloads no gesture started,
// only the first on the user's page goes ahead, and the rest wait for one
// question whether the site may download several files (download_burst.h).
// Cancelling a save dialog of such a burst cancels the rest of it.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "shell/gtk/download_notification.h"
#include "shell/gtk/download_queue.h"
#include "shell/gtk/gobject_ptr.h"
#include "shell/gtk/message_dialogs.h"
#include "shell/gtk/user_gestures.h"

namespace quorvel::gtk {

// The XDG download folder; ~/Downloads, created when missing, when none is
// configured (GLib then names the home folder itself).
std::string DownloadFolder();

class TDownloads {
public:
    // allow: the navigation guard, true when the address may be fetched.
    // fallbackParent: the window for downloads whose view is gone.
    // startedIn: told the view of each download once the download is its own.
    TDownloads(WebKitWebContext* context, TUserGestures& gestures, std::function<bool(const std::string&)> allow,
               std::function<GtkWindow*()> fallbackParent, std::function<void(WebKitWebView*)> startedIn);
    ~TDownloads();
    TDownloads(const TDownloads&) = delete;
    TDownloads& operator=(const TDownloads&) = delete;

private:
    class TDownload;

    static void OnStarted(WebKitWebContext* context, WebKitDownload* download, gpointer self);
    static void OnViewDestroyed(GtkWidget* view, gpointer self);
    // A download has asked where to go: it joins the queue of dialogs, waits
    // for the page's question, or is refused.
    void Ready(TDownload* download);
    void Chosen(TDownload* download, bool saved);
    void Answered(TDownloadQueue::TPageId page, bool yes);
    void Ended(TDownload* download);
    void Cancel(const std::vector<TDownloadQueue::TId>& ids);
    TDownload* Find(TDownloadQueue::TId id) const;
    // Opens the next dialog when none is open.
    void Pump();
    void Failed(GtkWindow* parent, const std::string& name, const std::string& reason);

    TUserGestures& FGestures;
    std::function<bool(const std::string&)> FAllow;
    std::function<GtkWindow*()> FFallbackParent;
    std::function<void(WebKitWebView*)> FStartedIn;
    std::vector<std::unique_ptr<TDownload>> FDownloads;
    TDownloadQueue::TId FLastId = 0;
    TDownloadQueue FQueue;
    std::set<WebKitWebView*> FViews;  // told of their end
    TNotice FNotice;
    TQuestion FQuestion;
    TDownloadNotification FFinished;
    TSignalGroup FSignals;  // last: dropped first
};

}  // namespace quorvel::gtk
