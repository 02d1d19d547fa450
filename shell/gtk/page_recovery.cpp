/*
 * Keeps one web view going through three kinds of trouble. A web process that dies is reloaded
 * until the third death within a minute, which shows a notice with a Reload button instead. A load
 * that fails on the network is retried when FRetries says, either by a timer or as soon as the
 * network is back. A press on an unresponsive page sends a trivial script, and FHang turns its
 * answer or its lateness into actions on the hang timer and the notice; FEnding silences all of it
 * while the program ends.
 */
#include "shell/gtk/page_recovery.h"

#include <glib/gi18n.h>

#include "shell/gtk/browser_rules.h"

namespace quorvel::gtk {
namespace {

// g_get_monotonic_time counts microseconds, hence the scale.
constexpr gint64 kCrashWindow = 60 * G_USEC_PER_SEC;
// Example: crashes at 0 s and 30 s each reload, and one at 50 s shows the notice. A third at 65 s
// instead drops the one at 0 s and reloads again.
constexpr std::size_t kCrashesBeforeNotice = 3;
constexpr guint kCheckAnswerMs = 3000;
constexpr guint kHangSeconds = 10;
// The check's own script world: nothing of the page runs in it.
constexpr const char* kCheckWorld = "quorvel-check";

// A load that failed on the way to the server: not a cancellation, a policy
// decision, a scheme WebKit lacks or a certificate, and not an HTTP status,
// which is a page of its own.
bool FailedOnNetwork(const GError* error) {
    if (error->domain == WEBKIT_NETWORK_ERROR) {
        return error->code == WEBKIT_NETWORK_ERROR_FAILED || error->code == WEBKIT_NETWORK_ERROR_TRANSPORT;
    }
    // Every GIO error but a cancellation counts, and so does any resolver error; no other domain
    // does.
    if (error->domain == G_IO_ERROR) return error->code != G_IO_ERROR_CANCELLED;
    return error->domain == G_RESOLVER_ERROR;
}

}  // namespace

TPageRecovery::TPageRecovery(WebKitWebView* view, GtkOverlay* overlay, std::function<bool()> ending)
    : FView(view), FEnding(std::move(ending)), FNotice(overlay, GTK_WIDGET(view)) {
    FSignals.Connect(view, "web-process-terminated", OnTerminated, this);
    FSignals.Connect(view, "load-failed", OnLoadFailed, this);
    FSignals.Connect(view, "load-changed", OnLoadChanged, this);
    FSignals.Connect(view, "notify::is-web-process-responsive", OnResponsive, this);
    // Before WebKit's own handler, which takes the press.
    FSignals.Connect(view, "button-press-event", OnPress, this);
    FSignals.Connect(g_network_monitor_get_default(), "network-changed", OnNetworkChanged, this);
}

// The handlers go first, so none runs while the retry timer, the pending check and the hang timers
// are stopped.
TPageRecovery::~TPageRecovery() {
    FSignals.DisconnectAll();
    StopRetries();
    StopHangWatch();
}

void TPageRecovery::OnTerminated(WebKitWebView* view, WebKitWebProcessTerminationReason reason, gpointer self) {
    auto* recovery = static_cast<TPageRecovery*>(self);
    // The shell's own doing: a hung page's reload, or the end of the program.
    if (reason == WEBKIT_WEB_PROCESS_TERMINATED_BY_API || recovery->FEnding()) return;
    // Any hang watch dies with the process, and any notice on screen goes before the next one is
    // chosen.
    recovery->StopHangWatch();
    recovery->FStoppedShown = false;
    recovery->FNotice.Hide();
    const gint64 now = g_get_monotonic_time();
    auto& crashes = recovery->FCrashes;
    while (!crashes.empty() && now - crashes.front() >= kCrashWindow) crashes.pop_front();
    // Stamps older than the window are dropped before this one is added, so the count covers only
    // the last minute.
    crashes.push_back(now);
    if (crashes.size() < kCrashesBeforeNotice) {
        webkit_web_view_reload(view);
        return;
    }
    const std::string why = reason == WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT
                                ? _("The page stopped: it used too much memory.")
                                : _("The page stopped: its process crashed.");
    recovery->FStoppedShown = true;
    recovery->FNotice.Show(why, {{_("_Reload"), [view] { webkit_web_view_reload(view); }}});
}

gboolean TPageRecovery::OnLoadFailed(WebKitWebView*, WebKitLoadEvent, gchar* uri, GError* error, gpointer self) {
    auto* recovery = static_cast<TPageRecovery*>(self);
    if (!FailedOnNetwork(error) || recovery->FEnding()) return FALSE;
    // The delay comes from FRetries; resetting the source replaces any retry still pending.
    const int delayMs = recovery->FRetries.LoadFailed(uri != nullptr ? uri : "");
    recovery->FRetrySource.Reset(g_timeout_add(static_cast<guint>(delayMs), OnRetry, self));
    // WebKit's error text stays until a try succeeds.
    return FALSE;
}

gboolean TPageRecovery::OnRetry(gpointer self) {
    auto* recovery = static_cast<TPageRecovery*>(self);
    // Ends itself: its id is no longer ours to remove.
    static_cast<void>(recovery->FRetrySource.Release());
    // Due may give no address, and Load then does nothing.
    recovery->Load(recovery->FRetries.Due());
    return G_SOURCE_REMOVE;
}

void TPageRecovery::Load(const std::optional<std::string>& uri) {
    if (!uri || FEnding()) return;
    // As any navigation, through the guard.
    webkit_web_view_load_uri(FView, uri->c_str());
}

void TPageRecovery::OnNetworkChanged(GNetworkMonitor*, gboolean available, gpointer self) {
    auto* recovery = static_cast<TPageRecovery*>(self);
    if (!available) return;
    const std::optional<std::string> uri = recovery->FRetries.NetworkBack();
    if (!uri) return;
    // The pending timer goes so that the same address is not loaded twice.
    recovery->FRetrySource.Reset();
    recovery->Load(uri);
}

void TPageRecovery::OnLoadChanged(WebKitWebView*, WebKitLoadEvent event, gpointer self) {
    auto* recovery = static_cast<TPageRecovery*>(self);
    switch (event) {
        case WEBKIT_LOAD_STARTED:
            if (recovery->FRetries.LoadStarted()) recovery->FRetrySource.Reset();
            break;
        case WEBKIT_LOAD_COMMITTED:
            // Only the crash notice goes at a commit; the hang notice clears FStoppedShown, so it
            // stays.
            if (recovery->FStoppedShown) {
                recovery->FStoppedShown = false;
                recovery->FNotice.Hide();
            }
            break;
        case WEBKIT_LOAD_FINISHED:
            if (recovery->FRetries.LoadFinished()) recovery->FRetrySource.Reset();
            break;
        default:
            break;
    }
}

void TPageRecovery::StopRetries() {
    FRetries.Stop();
    FRetrySource.Reset();
}

void TPageRecovery::OnResponsive(GObject*, GParamSpec*, gpointer self) {
    auto* recovery = static_cast<TPageRecovery*>(self);
    recovery->Hang(recovery->FHang.Responsive(webkit_web_view_get_is_web_process_responsive(recovery->FView)));
}

gboolean TPageRecovery::OnPress(GtkWidget*, GdkEvent*, gpointer self) {
    auto* recovery = static_cast<TPageRecovery*>(self);
    // The press always goes on to WebKit; a check starts only when FHang asks for one.
    if (!recovery->FHang.Press()) return FALSE;
    recovery->FCheck.reset(g_cancellable_new());
    // A script of "0" in its own world: any answer shows that the process handles requests again.
    webkit_web_view_evaluate_javascript(recovery->FView, "0", -1, kCheckWorld, nullptr, recovery->FCheck.get(),
                                        OnChecked, self);
    recovery->FCheckSource.Reset(g_timeout_add(kCheckAnswerMs, OnCheckOverdue, self));
    return FALSE;
}

void TPageRecovery::OnChecked(GObject* view, GAsyncResult* result, gpointer self) {
    g_autoptr(GError) error = nullptr;
    if (JSCValue* value = webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(view), result, &error)) {
        g_object_unref(value);
    }
    // A cancelled check may have outlived its recovery.
    if (g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED)) return;
    auto* recovery = static_cast<TPageRecovery*>(self);
    // An answer in time clears the check and its deadline before FHang hears of it.
    recovery->FCheck.reset();
    recovery->FCheckSource.Reset();
    recovery->Hang(recovery->FHang.CheckAnswered());
}

gboolean TPageRecovery::OnCheckOverdue(gpointer self) {
    auto* recovery = static_cast<TPageRecovery*>(self);
    static_cast<void>(recovery->FCheckSource.Release());
    recovery->Hang(recovery->FHang.CheckOverdue());
    return G_SOURCE_REMOVE;
}

void TPageRecovery::Hang(THangWatch::TAction action) {
    switch (action) {
        case THangWatch::TAction::Arm:
            FHangSource.Reset(g_timeout_add_seconds(kHangSeconds, OnHung, this));
            break;
        case THangWatch::TAction::Disarm:
            FHangSource.Reset();
            break;
        // Withdraw also hides whatever notice is up.
        case THangWatch::TAction::Withdraw:
            FHangSource.Reset();
            FNotice.Hide();
            break;
        case THangWatch::TAction::None:
            break;
    }
}

gboolean TPageRecovery::OnHung(gpointer self) {
    auto* recovery = static_cast<TPageRecovery*>(self);
    static_cast<void>(recovery->FHangSource.Release());
    // FHang, told whether the program is ending, decides whether the notice is still due.
    if (!recovery->FHang.Due(recovery->FEnding())) return G_SOURCE_REMOVE;
    // Cleared because this is no crash notice, so a commit must not hide it.
    recovery->FStoppedShown = false;
    recovery->FNotice.Show(_("The page is not responding."),
                           {{_("_Reload"), [recovery] { recovery->ReloadInNewProcess(); }},
                            {_("_Wait"), [recovery] { recovery->Hang(recovery->FHang.Wait()); }}});
    return G_SOURCE_REMOVE;
}

void TPageRecovery::ReloadInNewProcess() {
    // The watch stops first. The termination that follows is reported as
    // WEBKIT_WEB_PROCESS_TERMINATED_BY_API, which OnTerminated ignores, so no crash is counted.
    StopHangWatch();
    webkit_web_view_terminate_web_process(FView);
    webkit_web_view_reload(FView);
}

void TPageRecovery::StopHangWatch() {
    // Cancelling makes OnChecked return at once, whether or not this object still exists.
    if (FCheck) g_cancellable_cancel(FCheck.get());
    FCheck.reset();
    FCheckSource.Reset();
    FHangSource.Reset();
    FHang.Stop();
}

}  // namespace quorvel::gtk
