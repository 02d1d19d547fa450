#include "shell/gtk/notifications.h"

#include <atomic>

#include "shell/gtk/browser_rules.h"

#ifdef GDK_WINDOWING_X11
#include <gdk/gdkx.h>
#endif

namespace quorvel::gtk {
namespace {

// Set when the program ends; read on GDBus's worker thread.
std::atomic<bool> gProgramEnding{false};

// WebKit withdraws a page's notifications from the desktop when it closes
// the page, and so at the end of the program every one the user has not
// read yet: from the end on, the session bus does not carry those calls.
GDBusMessage* KeepOnScreen(GDBusConnection*, GDBusMessage* message, gboolean incoming, gpointer) {
    if (!incoming && gProgramEnding.load() &&
        g_dbus_message_get_message_type(message) == G_DBUS_MESSAGE_TYPE_METHOD_CALL &&
        g_strcmp0(g_dbus_message_get_interface(message), "org.freedesktop.Notifications") == 0 &&
        g_strcmp0(g_dbus_message_get_member(message), "CloseNotification") == 0) {
        g_object_unref(message);
        return nullptr;
    }
    return message;
}

using TUserScriptPtr = TScopedGeneric<WebKitUserScript*, TNullHandleTraits<WebKitUserScript*, webkit_user_script_unref>>;

// WebKit asks the program again at every Notification.requestPermission(),
// even for an origin it granted at start, without saying which origin or
// frame asks. Where the grant holds, the page gets its answer at once, so
// that every question that reaches the program comes from elsewhere and is
// refused (TPagePermissions).
//
// Top frame only. A script in every frame gives each frame's document a
// script global, which keeps the whole document alive after its frame is
// gone until the script engine's next full collection; the engine sees only
// its small heap and collects rarely, so a mail page that opens and closes
// messages in frames went from 110 MiB to swings between 300 and 650 MiB.
// A frame that asks for itself is refused, as one of another origin was.
constexpr const char* kGrantedStaysGranted = R"js((function () {
  if (typeof Notification !== 'function') return;
  var ask = Notification.requestPermission;
  Notification.requestPermission = function requestPermission(callback) {
    if (Notification.permission !== 'granted') return ask.apply(Notification, arguments);
    var answer = Promise.resolve('granted');
    if (typeof callback === 'function') answer.then(callback);
    return answer;
  };
})();)js";

}  // namespace

TNotificationGrant::TNotificationGrant(WebKitWebContext* context, std::string startPageHost)
    : FStartPageHost(std::move(startPageHost)) {
    FSignals.Connect(context, "initialize-notification-permissions", OnInitialize, this);
}

void TNotificationGrant::AddTo(WebKitWebView* view) const {
    const TUserScriptPtr granted{webkit_user_script_new(kGrantedStaysGranted, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                        WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr)};
    webkit_user_content_manager_add_script(webkit_web_view_get_user_content_manager(view), granted.Get());
}

void TNotificationGrant::OnInitialize(WebKitWebContext* context, gpointer self) {
    // The user installed the program to read this mail.
    GList* allowed = nullptr;
    for (const TOrigin& origin : StartPageOrigins(static_cast<TNotificationGrant*>(self)->FStartPageHost)) {
        allowed = g_list_prepend(allowed, webkit_security_origin_new(origin.Scheme.c_str(), origin.Host.c_str(),
                                                                     static_cast<guint16>(origin.Port)));
    }
    webkit_web_context_initialize_notification_permissions(context, allowed, nullptr);
    g_list_free_full(allowed, reinterpret_cast<GDestroyNotify>(webkit_security_origin_unref));
}

void KeepNotificationsAtTheEnd() {
    // GIO's session connection, which WebKit's notification service shares.
    // Its reference is held for the life of the process, never dropped at
    // exit, so that the service always gets this very connection, filter
    // and all.
    static GDBusConnection* const bus = [] {
        GDBusConnection* connection = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
        if (connection != nullptr) g_dbus_connection_add_filter(connection, KeepOnScreen, nullptr, nullptr);
        return connection;
    }();
    static_cast<void>(bus);
}

void NotificationsProgramEnds() { gProgramEnding = true; }

TPagePermissions::TPagePermissions(WebKitWebView* view, std::function<GtkWindow*()> mainWindow,
                                   std::function<void()> shown)
    : FMainWindow(std::move(mainWindow)), FShown(std::move(shown)) {
    FSignals.Connect(view, "permission-request", OnPermissionRequest, this);
    FSignals.Connect(view, "show-notification", OnShowNotification, this);
}

gboolean TPagePermissions::OnPermissionRequest(WebKitWebView*, WebKitPermissionRequest* request, gpointer) {
    // Camera, microphone, location, pointer lock, clipboard, storage access,
    // notifications of another origin, and whatever WebKit adds.
    webkit_permission_request_deny(request);
    return TRUE;
}

gboolean TPagePermissions::OnShowNotification(WebKitWebView*, WebKitNotification* notification, gpointer self) {
    auto* permissions = static_cast<TPagePermissions*>(self);
    GtkWindow* window = permissions->FMainWindow();
    // Tied to the window, not to this view, which may be gone by the click.
    if (window != nullptr) {
        g_signal_connect_object(notification, "clicked", G_CALLBACK(OnNotificationClicked), window,
                                G_CONNECT_SWAPPED);
    }
    if (permissions->FShown) permissions->FShown();
    // WebKit sends it to the desktop.
    return FALSE;
}

void TPagePermissions::OnNotificationClicked(GtkWindow* window) {
    // The click was the user's, in the notification server: under X11 the
    // window asks for the focus as of now, since GTK would date the request
    // from the last input the shell itself saw, which X and the window
    // manager put behind the focus change that came since.
    guint32 now = GDK_CURRENT_TIME;
#ifdef GDK_WINDOWING_X11
    GdkWindow* surface = gtk_widget_get_window(GTK_WIDGET(window));
    if (surface != nullptr && GDK_IS_X11_WINDOW(surface)) now = gdk_x11_get_server_time(surface);
#endif
    gtk_window_present_with_time(window, now);
}

}  // namespace quorvel::gtk
