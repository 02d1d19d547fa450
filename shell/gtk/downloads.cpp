/*
 * Saves each WebKit download through a save dialog under a queue that decides which downloads may
 * open a dialog, which must wait for one question to the site, and which are cancelled. TDownloads
 * listens for "download-started" on the web context, cancels addresses the navigation guard
 * refuses, records the view and gesture claim in the queue, and keeps one TDownload per accepted
 * download. Each TDownload reports back through Ready, Chosen and Ended; each of these feeds the
 * queue and then calls Pump, which opens the next chooser or question unless the question is
 * already open. The body goes to a hidden part file beside the chosen name, renamed over it only
 * when whole.
 */
#include "shell/gtk/downloads.h"

#include <glib/gi18n.h>
#include <glib/gstdio.h>
#include <libsoup/soup.h>

#include <algorithm>
#include <cerrno>

#include "shell/gtk/browser_rules.h"

namespace quorvel::gtk {
namespace {

// Empty when WebKit gives no URI, so the guard and the gesture claim always get a std::string.
std::string RequestUri(WebKitDownload* download) {
    const gchar* uri = webkit_uri_request_get_uri(webkit_download_get_request(download));
    return uri != nullptr ? uri : "";
}

// A download without a view, or a view with no address, gives the empty string.
std::string ViewUri(WebKitWebView* view) {
    const gchar* uri = view != nullptr ? webkit_web_view_get_uri(view) : nullptr;
    return uri != nullptr ? uri : "";
}

// What a finished download lacks of what its response promised; 0 when it is
// whole or nothing was promised. A coded body is counted after decoding, so
// its length says nothing.
guint64 MissingBytes(WebKitDownload* download) {
    WebKitURIResponse* response = webkit_download_get_response(download);
    if (response == nullptr) return 0;
    SoupMessageHeaders* headers = webkit_uri_response_get_http_headers(response);
    const char* coding = headers != nullptr ? soup_message_headers_get_one(headers, "Content-Encoding") : nullptr;
    // Only an absent or "identity" Content-Encoding lets the lengths be compared; gzip, for one,
    // returns 0 here.
    if (coding != nullptr && g_ascii_strcasecmp(coding, "identity") != 0) return 0;
    const guint64 promised = webkit_uri_response_get_content_length(response);
    const guint64 received = webkit_download_get_received_data_length(download);
    // Promised 1000 and received 900 gives 100; received at or above promised gives 0, so the
    // unsigned subtraction never wraps.
    return promised > received ? promised - received : 0;
}

// GTK sizes the file chooser by the font, or as the user left it, whatever
// the window: on the mail window it must not cover it whole.
void FitOnParent(GtkWindow* dialog) {
    // A dialog with no transient parent keeps whatever size GTK gives it.
    GtkWindow* parent = gtk_window_get_transient_for(dialog);
    if (parent == nullptr) return;
    int width = 0;
    int height = 0;
    gtk_window_get_size(parent, &width, &height);
    GtkRequisition least{};
    gtk_widget_get_preferred_size(GTK_WIDGET(dialog), &least, nullptr);
    GdkGeometry hints{};
    // Never below what the dialog needs to be used, on a tiny window.
    hints.max_width = std::max(width, least.width);
    // Parent 400x300 with a dialog needing at least 500x250 gives a maximum of 500x300.
    hints.max_height = std::max(height, least.height);
    gtk_window_set_geometry_hints(dialog, nullptr, &hints, GDK_HINT_MAX_SIZE);
}

}  // namespace

// A configured download folder equal to the home folder counts as none; canonical forms are
// compared so that '.', '..' or doubled slashes do not hide the match.
std::string DownloadFolder() {
    const std::string home = g_get_home_dir();
    const gchar* configured = g_get_user_special_dir(G_USER_DIRECTORY_DOWNLOAD);
    const TGCharPtr canonical{configured != nullptr ? g_canonicalize_filename(configured, nullptr) : nullptr};
    const TGCharPtr canonicalHome{g_canonicalize_filename(home.c_str(), nullptr)};
    const bool usable = canonical && g_strcmp0(canonical.get(), canonicalHome.get()) != 0;
    // With nothing usable the folder is home plus "/Downloads".
    std::string folder = usable ? std::string(canonical.get()) : home + "/Downloads";
    // A folder that cannot be made leaves the dialog where GTK puts it.
    g_mkdir_with_parents(folder.c_str(), 0700);
    return folder;
}

// One download from its start signal until its owner sweeps it: it holds its own reference to the
// WebKitDownload, the suggested and chosen names and the part file, and reports each stage to
// TDownloads.
class TDownloads::TDownload {
public:
    TDownload(TDownloads& owner, WebKitDownload* download, TDownloadQueue::TId id);
    ~TDownload();
    TDownload(const TDownload&) = delete;
    TDownload& operator=(const TDownload&) = delete;

    bool Done() const { return FDone; }
    TDownloadQueue::TId Id() const { return FId; }
    GtkWindow* Parent() const;
    void OpenChooser();
    void Cancel();

private:
    static gboolean OnDecideDestination(WebKitDownload* download, gchar* suggested, gpointer self);
    static void OnChosen(GtkDialog* dialog, gint response, gpointer self);
    static void OnFailed(WebKitDownload* download, GError* error, gpointer self);
    static void OnFinished(WebKitDownload* download, gpointer self);
    void Finish();
    void RemovePart();

    TDownloads& FOwner;
    TGObjectPtr<WebKitDownload> FDownload;
    TDownloadQueue::TId FId;
    // From "decide-destination"; empty when WebKit suggested nothing.
    std::string FSuggested;
    std::string FName;  // the chosen file
    std::string FPart;  // what is written until it is whole
    // Set by "failed" so that the "finished" WebKit sends after it is ignored.
    bool FFailed = false;
    // Set once in Finish; after it Cancel does nothing and the destructor no longer cancels.
    bool FDone = false;
    // The open save dialog; resetting it closes the dialog.
    TToplevelPtr FChooser;
    TSignalGroup FSignals;  // last: dropped first
};

// The extra reference keeps the download valid for as long as this object, whatever WebKit does
// with its own.
TDownloads::TDownload::TDownload(TDownloads& owner, WebKitDownload* download, TDownloadQueue::TId id)
    : FOwner(owner), FDownload(WEBKIT_DOWNLOAD(g_object_ref(download))), FId(id) {
    FSignals.Connect(download, "decide-destination", OnDecideDestination, this);
    FSignals.Connect(download, "failed", OnFailed, this);
    FSignals.Connect(download, "finished", OnFinished, this);
}

TDownloads::TDownload::~TDownload() {
    // Disconnected first, so the "failed" that cancelling raises cannot reach this half-destroyed
    // object or call back into the owner.
    FSignals.DisconnectAll();
    // The dialog goes before the cancel, so no response can arrive for a cancelled download.
    FChooser.reset();
    // Ending with a download under way: what it wrote goes, the file it was
    // to replace stays.
    if (!FDone) webkit_download_cancel(FDownload.get());
    RemovePart();
}

GtkWindow* TDownloads::TDownload::Parent() const {
    WebKitWebView* view = webkit_download_get_web_view(FDownload.get());
    // A view that has shown no page (a new window for an attachment) is
    // about to go: the dialog sits on the main window instead.
    WebKitBackForwardList* history = view != nullptr ? webkit_web_view_get_back_forward_list(view) : nullptr;
    const bool shown = history != nullptr && webkit_back_forward_list_get_current_item(history) != nullptr;
    GtkWidget* toplevel = shown ? gtk_widget_get_toplevel(GTK_WIDGET(view)) : nullptr;
    // gtk_widget_get_toplevel returns the widget itself when it sits in no window, hence the
    // toplevel check; a hidden window is no place for a dialog either.
    if (toplevel != nullptr && gtk_widget_is_toplevel(toplevel) && gtk_widget_get_visible(toplevel)) {
        return GTK_WINDOW(toplevel);
    }
    // nullptr when the owner was given no fallback callback.
    return FOwner.FFallbackParent ? FOwner.FFallbackParent() : nullptr;
}

gboolean TDownloads::TDownload::OnDecideDestination(WebKitDownload*, gchar* suggested, gpointer self) {
    auto* download = static_cast<TDownload*>(self);
    download->FSuggested = suggested != nullptr ? suggested : "";
    // Ready may cancel this download at once or open its chooser through Pump, before this
    // returns.
    download->FOwner.Ready(download);
    // WebKit waits for the destination, or for the cancel.
    return TRUE;
}

void TDownloads::TDownload::OpenChooser() {
    FChooser.reset(gtk_file_chooser_dialog_new(_("Save File"), Parent(), GTK_FILE_CHOOSER_ACTION_SAVE, _("_Cancel"),
                                               GTK_RESPONSE_CANCEL, _("_Save"), GTK_RESPONSE_ACCEPT, nullptr));
    GtkWidget* chooser = FChooser.get();
    gtk_window_set_modal(GTK_WINDOW(chooser), TRUE);
    gtk_window_set_position(GTK_WINDOW(chooser), GTK_WIN_POS_CENTER_ON_PARENT);
    // Runs after the dialog got its transient parent in the constructor call, which FitOnParent
    // reads.
    FitOnParent(GTK_WINDOW(chooser));
    gtk_dialog_set_default_response(GTK_DIALOG(chooser), GTK_RESPONSE_ACCEPT);
    // The part file is written with overwriting off, so this confirmation is the only question
    // about replacing the chosen file.
    gtk_file_chooser_set_do_overwrite_confirmation(GTK_FILE_CHOOSER(chooser), TRUE);
    gtk_file_chooser_set_current_folder(GTK_FILE_CHOOSER(chooser), DownloadFolder().c_str());
    gtk_file_chooser_set_current_name(GTK_FILE_CHOOSER(chooser), SafeFileName(FSuggested).c_str());
    // Through FSignals, so the destructor disconnects the response too.
    FSignals.Connect(chooser, "response", OnChosen, this);
    gtk_window_present(GTK_WINDOW(chooser));
}

void TDownloads::TDownload::OnChosen(GtkDialog* dialog, gint response, gpointer self) {
    auto* download = static_cast<TDownload*>(self);
    // Any response but accept (cancel, close, or none) gives no path, as does a dialog with no
    // file name.
    const TGCharPtr path{response == GTK_RESPONSE_ACCEPT ? gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(dialog))
                                                         : nullptr};
    // The dialog closes before the owner is told, since Chosen may Pump and open the next dialog.
    download->FChooser.reset();
    TDownloads& owner = download->FOwner;
    if (!path) {
        // The queue hears the refusal before the cancel, so it can name the rest of the burst to
        // cancel; Cancel then ends this one through Finish.
        owner.Chosen(download, false);
        download->Cancel();
        return;
    }
    download->FName = path.get();
    // Beside the chosen file, in the same folder so that the rename is one
    // step, under a short name that no file has.
    const TGCharPtr folder{g_path_get_dirname(path.get())};
    // Names such as ".quorvel-123456.part" are drawn from g_random_int until one does not exist.
    do {
        download->FPart = std::string(folder.get()) + "/.quorvel-" + std::to_string(g_random_int()) + ".part";
    } while (g_file_test(download->FPart.c_str(), G_FILE_TEST_EXISTS));
    g_autoptr(GError) error = nullptr;
    // Fails for a path GLib cannot turn into a file URI, such as one that is not absolute.
    const TGCharPtr uri{g_filename_to_uri(download->FPart.c_str(), nullptr, &error)};
    // Told before the URI check, so the queue counts the choice as saved even when the download
    // then fails.
    owner.Chosen(download, true);
    if (!uri) {
        // The part name was only tested, never created, so it is dropped rather than unlinked.
        download->FPart.clear();
        owner.Failed(download->Parent(), download->FName, error->message);
        download->Cancel();
        return;
    }
    // WebKit then refuses to write over a file that appeared at the part name after the existence
    // test.
    webkit_download_set_allow_overwrite(download->FDownload.get(), FALSE);
    webkit_download_set_destination(download->FDownload.get(), uri.get());
}

void TDownloads::TDownload::Cancel() {
    if (FDone) return;
    webkit_download_cancel(FDownload.get());
    // WebKit reports the cancel through "failed", unless it had already ended.
    RemovePart();
    Finish();
}

void TDownloads::TDownload::OnFailed(WebKitDownload*, GError* error, gpointer self) {
    auto* download = static_cast<TDownload*>(self);
    download->FFailed = true;
    download->RemovePart();
    // A user cancel, this code's own Cancel included, ends the download without a failure dialog.
    if (!g_error_matches(error, WEBKIT_DOWNLOAD_ERROR, WEBKIT_DOWNLOAD_ERROR_CANCELLED_BY_USER)) {
        // FName is empty when it fails before a file was chosen; Failed then names "the file".
        download->FOwner.Failed(download->Parent(), download->FName, error->message);
    }
    download->Finish();
}

void TDownloads::TDownload::OnFinished(WebKitDownload* webDownload, gpointer self) {
    // WebKit says "finished" after "failed" too.
    auto* download = static_cast<TDownload*>(self);
    if (download->FFailed || download->FDone) return;
    // With no part file there is nothing to check or move; the download only ends.
    if (!download->FPart.empty()) {
        const guint64 missing = MissingBytes(webDownload);
        std::string reason;
        // A body short of its promised length fails even though WebKit called it finished; missing
        // 100 shows "100 bytes short", the count choosing the plural form.
        if (missing > 0) {
            const TGCharPtr shortBy{g_strdup_printf(
                ngettext("The server ended the file %s byte short of its length.",
                         "The server ended the file %s bytes short of its length.", static_cast<gulong>(missing)),
                std::to_string(missing).c_str())};
            reason = shortBy.get();
        } else if (g_rename(download->FPart.c_str(), download->FName.c_str()) != 0) {
            reason = g_strerror(errno);
        }
        if (reason.empty()) {
            // Cleared before anything else so that RemovePart can never unlink the file that now
            // bears the chosen name.
            download->FPart.clear();
            download->FOwner.FFinished.Finished(download->FName);
        } else {
            // The incomplete part file goes; the file at the chosen name is left as it was.
            download->RemovePart();
            download->FOwner.Failed(download->Parent(), download->FName, reason);
        }
    }
    download->Finish();
}

void TDownloads::TDownload::RemovePart() {
    if (FPart.empty()) return;
    // The result of the unlink is not checked; FPart is cleared either way so it runs once.
    g_unlink(FPart.c_str());
    FPart.clear();
}

void TDownloads::TDownload::Finish() {
    if (FDone) return;
    FDone = true;
    FChooser.reset();
    // The owner then drops this id from the queue and pumps; the object itself stays in FDownloads
    // until the next start sweeps it.
    FOwner.Ended(this);
}

TDownloads::TDownloads(WebKitWebContext* context, TUserGestures& gestures,
                       std::function<bool(const std::string&)> allow, std::function<GtkWindow*()> fallbackParent,
                       std::function<void(WebKitWebView*)> startedIn)
    : FGestures(gestures),
      FAllow(std::move(allow)),
      FFallbackParent(std::move(fallbackParent)),
      FStartedIn(std::move(startedIn)) {
    // The only signal on the context; every download enters through OnStarted.
    FSignals.Connect(context, "download-started", OnStarted, this);
}

TDownloads::~TDownloads() {
    // No new download or view destruction can arrive while the list is torn down.
    FSignals.DisconnectAll();
    // Each cancels itself, reaching back for nothing.
    FDownloads.clear();
}

void TDownloads::OnStarted(WebKitWebContext*, WebKitDownload* download, gpointer self) {
    auto* downloads = static_cast<TDownloads*>(self);
    // Finished ones go here, outside their own signals.
    auto& list = downloads->FDownloads;
    list.erase(std::remove_if(list.begin(), list.end(), [](const auto& d) { return d->Done(); }), list.end());
    const std::string uri = RequestUri(download);
    // A refused download is cancelled before any TDownload exists, so it gets no queue entry and
    // no dialog.
    if (!downloads->FAllow(uri)) {
        webkit_download_cancel(download);
        return;
    }
    WebKitWebView* view = webkit_download_get_web_view(download);
    const TUserActivation::TClaim claim = downloads->FGestures.Claim(view, uri);
    const TUserActivation* activation = downloads->FGestures.Of(view);
    // A view's address is its key only while it lives.
    if (view != nullptr && downloads->FViews.insert(view).second) {
        downloads->FSignals.Connect(view, "destroy", OnViewDestroyed, downloads);
    }
    // Ids start at 1 and only grow; 0 is never handed out.
    const TDownloadQueue::TId id = ++downloads->FLastId;
    // Page 0 stands for a view with no user activation recorded.
    downloads->FQueue.Started(id, view, ViewUri(view), activation != nullptr ? activation->Page() : 0, claim);
    list.push_back(std::make_unique<TDownload>(*downloads, download, id));
    // Called after the download is listed, so the caller may close the view without losing it.
    if (view != nullptr && downloads->FStartedIn) downloads->FStartedIn(view);
}

void TDownloads::OnViewDestroyed(GtkWidget* view, gpointer self) {
    auto* downloads = static_cast<TDownloads*>(self);
    // Forgetting the address lets a later view at the same address get its own "destroy" handler.
    downloads->FViews.erase(WEBKIT_WEB_VIEW(view));
    downloads->FQueue.ViewGone(view);
}

// A linear search; nullptr for ids already swept or never made.
TDownloads::TDownload* TDownloads::Find(TDownloadQueue::TId id) const {
    for (const auto& download : FDownloads) {
        if (download->Id() == id) return download.get();
    }
    return nullptr;
}

void TDownloads::Cancel(const std::vector<TDownloadQueue::TId>& ids) {
    for (const TDownloadQueue::TId id : ids) {
        // Ids with no download left are skipped.
        if (TDownload* download = Find(id)) download->Cancel();
    }
}

void TDownloads::Ready(TDownload* download) {
    // A download the queue refuses is cancelled without ever showing a dialog.
    if (FQueue.Ready(download->Id()) == TDownloadQueue::TReady::Cancelled) {
        download->Cancel();
        return;
    }
    Pump();
}

void TDownloads::Chosen(TDownload* download, bool saved) {
    // The queue returns the ids to cancel, such as the rest of a burst whose dialog was cancelled.
    Cancel(FQueue.Chosen(download->Id(), saved));
    Pump();
}

void TDownloads::Answered(TDownloadQueue::TPageId page, bool yes) {
    Cancel(FQueue.Answered(page, yes));
    Pump();
}

void TDownloads::Ended(TDownload* download) {
    FQueue.Ended(download->Id());
    Pump();
}

void TDownloads::Pump() {
    // One step per call: while the question is open nothing else opens; each report pumps again.
    if (FQuestion.IsOpen()) return;
    const TDownloadQueue::TStep step = FQueue.Next();
    TDownload* download = Find(step.Download);
    // A step naming no listed download does nothing.
    if (download == nullptr) return;
    if (step.What == TDownloadQueue::TStep::TWhat::Choose) {
        download->OpenChooser();
        return;
    }
    if (step.What != TDownloadQueue::TStep::TWhat::Ask) return;
    const TDownloadQueue::TPageId page = step.Page;
    // TRANSLATORS: %s is the site, as scheme://host:port.
    const TGCharPtr detail{g_strdup_printf(_("The page started downloads of its own: %s"),
                                           ElideMiddle(step.Site, 80).c_str())};
    FQuestion.Ask(download->Parent(), _("Download several files"),
                  _("Allow this site to download several files?"), detail.get(), _("_Allow"),
                  [this, page](bool yes, GtkWindow*) { Answered(page, yes); });
}

void TDownloads::Failed(GtkWindow* parent, const std::string& name, const std::string& reason) {
    // An empty name shows as "the file"; a path shows only its base name.
    const TGCharPtr base{g_path_get_basename(name.empty() ? _("the file") : name.c_str())};
    const TGCharPtr text{g_strdup_printf(_("The download of \"%s\" failed."), base.get())};
    FNotice.Show(parent, _("Download failed"), text.get(), reason);
}

}  // namespace quorvel::gtk
