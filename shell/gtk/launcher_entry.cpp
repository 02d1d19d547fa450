#include "shell/gtk/launcher_entry.h"

#include <memory>

#include "quorvel/config.h"
#include "shell/gtk/browser_rules.h"

namespace quorvel::gtk {
namespace {

constexpr const char* kHandler = "quorvelAppBadge";
constexpr const char* kInterface = "com.canonical.Unity.LauncherEntry";
constexpr const char* kDockName = "com.canonical.Unity";
// A sandboxed sender may use no other path than digits under this one.
constexpr const char* kPathPrefix = "/com/canonical/unity/launcherentry/";

// WebKit has the Badging API only behind a flag and gives the program no way
// to receive the badge: the start page's site gets it from here, in its top
// frame only. The message only says that something changed, since it names
// neither the view nor the frame that sent it; the shell reads the badge back
// from the main view (kReadBadge), which second windows cannot reach.
constexpr const char* kBadgingApi = R"js((function (origins, name) {
  if (window.top !== window || origins.indexOf(location.origin) < 0) return;
  var handler = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers[name];
  if (!handler) return;
  var post = handler.postMessage.bind(handler);
  var badge = null;
  Object.defineProperty(window, '__quorvelAppBadge', { get: function () { return badge; } });
  function changed(value) { badge = value; post(null); }
  var api = {
    setAppBadge: function setAppBadge(contents) {
      if (contents === undefined) { changed('flag'); return Promise.resolve(); }
      var value;
      try { value = +contents; } catch (e) { return Promise.reject(e); }
      if (!(value >= 0 && value <= 9007199254740991 && Math.floor(value) === value)) {
        return Promise.reject(new TypeError('The badge must be a whole number from 0 to 2^53 - 1.'));
      }
      changed(value);
      return Promise.resolve();
    },
    clearAppBadge: function clearAppBadge() { changed(0); return Promise.resolve(); }
  };
  ['setAppBadge', 'clearAppBadge'].forEach(function (name) {
    Object.defineProperty(Navigator.prototype, name,
                          { value: api[name], writable: true, configurable: true, enumerable: true });
  });
})()js";
constexpr const char* kReadBadge = "window.__quorvelAppBadge";

// The start page's origins as location.origin spells them, as a script's array.
std::string OriginsArray(const std::string& startPageHost) {
    std::string array = "[";
    for (const TOrigin& origin : StartPageOrigins(startPageHost)) {
        const bool literal = origin.Host.find(':') != std::string::npos;
        const std::string text = origin.Scheme + "://" + (literal ? "[" + origin.Host + "]" : origin.Host) +
                                 (origin.Port > 0 ? ":" + std::to_string(origin.Port) : std::string());
        const TGCharPtr escaped{g_strescape(text.c_str(), nullptr)};
        array += std::string(array.size() > 1 ? "," : "") + "\"" + escaped.get() + "\"";
    }
    return array + "]";
}

// GIO would start a bus of its own (dbus-launch) where the session has none,
// and leave it running: only a bus the session names is used.
bool SessionHasBus() {
    const gchar* address = g_getenv("DBUS_SESSION_BUS_ADDRESS");
    if (address != nullptr && *address != '\0') return true;
    const TGCharPtr socket{g_build_filename(g_get_user_runtime_dir(), "bus", nullptr)};
    return g_file_test(socket.get(), G_FILE_TEST_EXISTS);
}

bool Cancelled(const GError* error) { return g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED); }

}  // namespace

TLauncherEntry::TLauncherEntry(GtkWindow* window, WebKitWebView* view, std::string startPageHost,
                               std::function<bool()> ending)
    : FWindow(window),
      FView(view),
      FContent(webkit_web_view_get_user_content_manager(view)),
      FStartPageHost(std::move(startPageHost)),
      FEnding(std::move(ending)),
      FAppUri(std::string("application://") + config::kApplicationId + ".desktop"),
      FPath(kPathPrefix + std::to_string(g_str_hash(FAppUri.c_str()))),
      FCancel(g_cancellable_new()) {
    const std::string source = kBadgingApi + OriginsArray(FStartPageHost) + ", \"" + kHandler + "\");";
    const std::unique_ptr<WebKitUserScript, decltype(&webkit_user_script_unref)> script{
        webkit_user_script_new(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr),
        webkit_user_script_unref};
    webkit_user_content_manager_add_script(FContent, script.get());
    webkit_user_content_manager_register_script_message_handler(FContent, kHandler);
    const std::string message = std::string("script-message-received::") + kHandler;
    FSignals.Connect(FContent, message.c_str(), OnBadgeMessage, this);
    FSignals.Connect(view, "notify::title", OnTitle, this);
    FSignals.Connect(view, "load-changed", OnLoadChanged, this);
    FSignals.Connect(window, "notify::is-active", OnIsActive, this);
    if (SessionHasBus()) g_bus_get(G_BUS_TYPE_SESSION, FCancel.get(), OnBus, this);
}

TLauncherEntry::~TLauncherEntry() {
    FSignals.DisconnectAll();
    // The callbacks still to come see the cancellation and leave this alone.
    g_cancellable_cancel(FCancel.get());
    if (FDockWatch != 0) g_bus_unwatch_name(FDockWatch);
    webkit_user_content_manager_unregister_script_message_handler(FContent, kHandler);
}

void TLauncherEntry::NotificationShown() { Apply(FCount.NotificationShown()); }

bool TLauncherEntry::OnStartPageSite() const {
    const gchar* uri = webkit_web_view_get_uri(FView);
    return uri != nullptr && IsStartPageSite(uri, FStartPageHost);
}

void TLauncherEntry::OnTitle(GObject*, GParamSpec*, gpointer self) {
    auto* entry = static_cast<TLauncherEntry*>(self);
    if (!entry->OnStartPageSite()) return;
    const gchar* title = webkit_web_view_get_title(entry->FView);
    entry->Apply(entry->FCount.TitleChanged(title != nullptr ? title : ""));
}

void TLauncherEntry::OnLoadChanged(WebKitWebView*, WebKitLoadEvent event, gpointer self) {
    auto* entry = static_cast<TLauncherEntry*>(self);
    if (event != WEBKIT_LOAD_COMMITTED) return;
    ++entry->FLoads;
    entry->FCount.PageLoaded();
}

void TLauncherEntry::OnBadgeMessage(WebKitUserContentManager*, gpointer, gpointer self) {
    auto* entry = static_cast<TLauncherEntry*>(self);
    // Messages that come while the page is read are answered by one more
    // reading, however many they are.
    if (entry->FReading) {
        entry->FReadAgain = true;
        return;
    }
    entry->ReadBadge();
}

void TLauncherEntry::ReadBadge() {
    if (FEnding() || !OnStartPageSite()) return;
    FReading = true;
    FReadLoad = FLoads;
    webkit_web_view_evaluate_javascript(FView, kReadBadge, -1, nullptr, nullptr, FCancel.get(), OnBadgeRead, this);
}

void TLauncherEntry::OnBadgeRead(GObject* view, GAsyncResult* result, gpointer self) {
    GError* error = nullptr;
    const TGObjectPtr<JSCValue> value{webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(view), result, &error)};
    const bool cancelled = Cancelled(error);
    g_clear_error(&error);
    if (cancelled) return;
    auto* entry = static_cast<TLauncherEntry*>(self);
    entry->FReading = false;
    // A page that came since has not used the API yet.
    if (value && entry->FReadLoad == entry->FLoads) {
        TBadge badge;
        if (jsc_value_is_number(value.get())) {
            if (const auto count = BadgeCount(jsc_value_to_double(value.get()))) {
                badge = TBadge{TBadge::TKind::Count, *count};
            }
        } else if (jsc_value_is_string(value.get())) {
            const TGCharPtr text{jsc_value_to_string(value.get())};
            if (g_strcmp0(text.get(), "flag") == 0) badge.Kind = TBadge::TKind::Flag;
        }
        entry->Apply(entry->FCount.BadgeRead(badge));
    }
    if (entry->FReadAgain) {
        entry->FReadAgain = false;
        entry->ReadBadge();
    }
}

void TLauncherEntry::OnIsActive(GObject* window, GParamSpec*, gpointer self) {
    auto* entry = static_cast<TLauncherEntry*>(self);
    entry->Apply(entry->FCount.ActiveChanged(gtk_window_is_active(GTK_WINDOW(window))));
}

void TLauncherEntry::Apply(bool changed) {
    if (!changed) return;
    const bool urgent = FCount.State().Urgent;
    if (static_cast<bool>(gtk_window_get_urgency_hint(FWindow)) != urgent && !FEnding()) {
        gtk_window_set_urgency_hint(FWindow, urgent);
    }
    Send();
}

void TLauncherEntry::Send() {
    if (!FBus || FEnding()) return;
    const TLauncherState& state = FCount.State();
    GVariantBuilder properties;
    g_variant_builder_init(&properties, G_VARIANT_TYPE("a{sv}"));
    g_variant_builder_add(&properties, "{sv}", "count", g_variant_new_int64(state.Count));
    g_variant_builder_add(&properties, "{sv}", "count-visible", g_variant_new_boolean(state.CountVisible));
    g_variant_builder_add(&properties, "{sv}", "urgent", g_variant_new_boolean(state.Urgent));
    // A bus that went away takes the count with it: nothing to tell anyone.
    g_dbus_connection_emit_signal(FBus.get(), nullptr, FPath.c_str(), kInterface, "Update",
                                  g_variant_new("(sa{sv})", FAppUri.c_str(), &properties), nullptr);
}

void TLauncherEntry::OnBus(GObject*, GAsyncResult* result, gpointer self) {
    GError* error = nullptr;
    TGObjectPtr<GDBusConnection> bus{g_bus_get_finish(result, &error)};
    const bool cancelled = Cancelled(error);
    g_clear_error(&error);
    if (cancelled || !bus) return;
    auto* entry = static_cast<TLauncherEntry*>(self);
    entry->FBus = std::move(bus);
    // What the page said before the bus was there.
    if (entry->FCount.Told()) entry->Send();
    entry->FDockWatch = g_bus_watch_name_on_connection(entry->FBus.get(), kDockName, G_BUS_NAME_WATCHER_FLAGS_NONE,
                                                       OnDockAppeared, OnDockVanished, entry, nullptr);
}

void TLauncherEntry::OnDockAppeared(GDBusConnection*, const gchar*, const gchar*, gpointer self) {
    auto* entry = static_cast<TLauncherEntry*>(self);
    // A dock keeps nothing from before it started; one already there when the
    // watch began has just been told.
    if (entry->FDockSettled && entry->FCount.Told()) entry->Send();
    entry->FDockSettled = true;
}

void TLauncherEntry::OnDockVanished(GDBusConnection*, const gchar*, gpointer self) {
    static_cast<TLauncherEntry*>(self)->FDockSettled = true;
}

}  // namespace quorvel::gtk
