// A view's page never stays dead. After a crash of its web process (or its
// end past the memory ceiling, a crash of its own kind) the view loads its
// page again, once per crash; the third crash within a minute leaves a
// notice with Reload instead. A main-frame load that failed on the
// network is tried again by itself (1 s, then doubling up to 30 s, and at once
// when the network comes back). A page that leaves the user's input unanswered
// for 10 s gets a notice offering to reload it in a new web process, or wait.
//
// WebKit counts a key, a wheel turn or a lone click as unanswered input, but
// never a pointer move, and a click after one waits behind it. So a press on
// the view also sends the page a check, in a script world of the shell's own
// that the page's scripts never meet: one left unanswered for 3 s counts as
// WebKit's own flag would.
#pragma once

#include <gio/gio.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <deque>
#include <functional>
#include <optional>
#include <string>

#include "shell/gtk/gobject_ptr.h"
#include "shell/gtk/hang_watch.h"
#include "shell/gtk/load_retries.h"
#include "shell/gtk/page_notice.h"

namespace quorvel::gtk {

class TPageRecovery {
public:
    // ending: true once the program is ending, when nothing starts again.
    TPageRecovery(WebKitWebView* view, GtkOverlay* overlay, std::function<bool()> ending);
    ~TPageRecovery();
    TPageRecovery(const TPageRecovery&) = delete;
    TPageRecovery& operator=(const TPageRecovery&) = delete;

private:
    static void OnTerminated(WebKitWebView* view, WebKitWebProcessTerminationReason reason, gpointer self);
    static gboolean OnLoadFailed(WebKitWebView* view, WebKitLoadEvent event, gchar* uri, GError* error,
                                 gpointer self);
    static void OnLoadChanged(WebKitWebView* view, WebKitLoadEvent event, gpointer self);
    static void OnNetworkChanged(GNetworkMonitor* monitor, gboolean available, gpointer self);
    static void OnResponsive(GObject* view, GParamSpec* property, gpointer self);
    static gboolean OnPress(GtkWidget* view, GdkEvent* event, gpointer self);
    static void OnChecked(GObject* view, GAsyncResult* result, gpointer self);
    static gboolean OnCheckOverdue(gpointer self);
    static gboolean OnRetry(gpointer self);
    static gboolean OnHung(gpointer self);

    void Load(const std::optional<std::string>& uri);
    void StopRetries();
    void Hang(THangWatch::TAction action);
    void StopHangWatch();
    void ReloadInNewProcess();

    WebKitWebView* FView;
    std::function<bool()> FEnding;
    TPageNotice FNotice;
    bool FStoppedShown = false;  // the notice after the crashes
    std::deque<gint64> FCrashes;  // monotonic microseconds, the last minute's
    TLoadRetries FRetries;
    TGSource FRetrySource;
    THangWatch FHang;
    TGObjectPtr<GCancellable> FCheck;  // the check under way
    TGSource FCheckSource;
    TGSource FHangSource;
    TSignalGroup FSignals;  // last: dropped first
};

}  // namespace quorvel::gtk
