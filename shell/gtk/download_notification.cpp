/*
 * Puts a desktop notification up over the session bus when a download finishes, and on a click
 * asks the file manager to show the file. Finished connects and subscribes on first use, then
 * sends Notify asynchronously; OnNotified records the server's id against the path in FOnScreen.
 * OnSignal looks up clicked ids there and calls Show, and drops ids whose notification closed.
 * Show calls ShowItems, and OnShown opens the folder with its default program when that call
 * fails. The shared cancellable ties pending Notify calls to the object's life.
 */
#include "shell/gtk/download_notification.h"

#include <gio/gdesktopappinfo.h>
#include <glib/gi18n.h>

#include <memory>

#include "quorvel/config.h"

namespace quorvel::gtk {
namespace {

constexpr const char* kNotifications = "org.freedesktop.Notifications";
constexpr const char* kNotificationsPath = "/org/freedesktop/Notifications";
constexpr const char* kFileManager = "org.freedesktop.FileManager1";
constexpr const char* kFileManagerPath = "/org/freedesktop/FileManager1";
// Where the desktop has no icon for the program's entry.
constexpr const char* kIconName = "quorvel";
// Long enough for a server that starts on demand, short of a hang.
constexpr int kCallTimeoutMs = 25000;

// The icon the desktop shows for the program, as WebKit names it in the
// page's notifications.
std::string IconName() {
    // With no desktop entry for the application id, or an entry without an icon, the fixed
    // kIconName is used.
    const TGObjectPtr<GDesktopAppInfo> entry{
        g_desktop_app_info_new((std::string(config::kApplicationId) + ".desktop").c_str())};
    GIcon* icon = entry ? g_app_info_get_icon(G_APP_INFO(entry.get())) : nullptr;
    const TGCharPtr name{icon != nullptr ? g_icon_to_string(icon) : nullptr};
    return name ? name.get() : kIconName;
}

}  // namespace

struct TDownloadNotification::TPending {
    TDownloadNotification* Owner;  // alive unless the call was cancelled
    std::string Path;
};

TDownloadNotification::~TDownloadNotification() {
    // Each Notify still under way then finishes with an error, so OnNotified returns before it
    // reaches Owner.
    g_cancellable_cancel(FCancellable.get());
}

void TDownloadNotification::Finished(const std::string& path) {
    if (!FBus) {
        // Connected and subscribed once, on the first finished download. A failed connection
        // leaves FBus null, so the next Finished tries again.
        FBus.reset(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr));
        if (!FBus) return;
        // With no member and no arg0 given, every signal of the Notifications interface at that
        // path reaches OnSignal, which picks out the two it handles.
        FSubscription.Reset(FBus.get(), g_dbus_connection_signal_subscribe(
                                            FBus.get(), kNotifications, kNotifications, nullptr, kNotificationsPath,
                                            nullptr, G_DBUS_SIGNAL_FLAGS_NONE, OnSignal, this, nullptr));
    }
    const TGCharPtr name{g_path_get_basename(path.c_str())};
    // The body may be read as markup.
    const TGCharPtr body{g_markup_escape_text(name.get(), -1)};
    // Actions are pairs of key and label: "default" is a click on the notification itself, and
    // "Show in Folder" is a button. OnSignal ignores the key, so both lead to Show.
    const gchar* actions[] = {"default", _("Show in Folder"), nullptr};
    GVariantBuilder hints;
    g_variant_builder_init(&hints, G_VARIANT_TYPE("a{sv}"));
    g_variant_builder_add(&hints, "{sv}", "desktop-entry", g_variant_new_string(config::kApplicationId));
    g_variant_builder_add(&hints, "{sv}", "category", g_variant_new_string("transfer.complete"));
    const gchar* application = g_get_application_name();
    // Ownership passes to the call through release. OnNotified takes it back into a unique_ptr, so
    // it is freed on every outcome, cancellation included.
    auto pending = std::make_unique<TPending>(TPending{this, path});
    // A replaces-id of 0 asks for a new notification, and an expiry of -1 leaves the timeout to
    // the server.
    g_dbus_connection_call(FBus.get(), kNotifications, kNotificationsPath, kNotifications, "Notify",
                           g_variant_new("(susss^asa{sv}i)", application != nullptr ? application : "", 0u,
                                         IconName().c_str(), _("Download finished"), body.get(), actions, &hints, -1),
                           G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, kCallTimeoutMs, FCancellable.get(),
                           OnNotified, pending.release());
}

void TDownloadNotification::OnNotified(GObject* bus, GAsyncResult* result, gpointer data) {
    const std::unique_ptr<TPending> pending{static_cast<TPending*>(data)};
    g_autoptr(GError) error = nullptr;
    const TGVariantPtr reply{g_dbus_connection_call_finish(G_DBUS_CONNECTION(bus), result, &error)};
    // Cancelled: the owner is gone. Otherwise no server: nothing to tell.
    if (!reply) return;
    guint32 id = 0;
    g_variant_get(reply.get(), "(u)", &id);
    pending->Owner->FOnScreen[id] = pending->Path;
}

void TDownloadNotification::OnSignal(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* signal,
                                     GVariant* parameters, gpointer self) {
    auto* notification = static_cast<TDownloadNotification*>(self);
    guint32 id = 0;
    if (g_strcmp0(signal, "ActionInvoked") == 0 && g_variant_is_of_type(parameters, G_VARIANT_TYPE("(us)"))) {
        const gchar* action = nullptr;
        g_variant_get(parameters, "(u&s)", &id, &action);
        // Ids that were never recorded, or whose notification already closed, are ignored.
        const auto shown = notification->FOnScreen.find(id);
        if (shown == notification->FOnScreen.end()) return;
        // Copied before the erase, which frees the map's string.
        const std::string path = shown->second;
        notification->FOnScreen.erase(shown);
        notification->Show(path);
    } else if (g_strcmp0(signal, "NotificationClosed") == 0 &&
               g_variant_is_of_type(parameters, G_VARIANT_TYPE("(uu)"))) {
        guint32 reason = 0;
        g_variant_get(parameters, "(uu)", &id, &reason);
        // Erasing an unknown id does nothing, so closings of other notifications pass harmlessly.
        notification->FOnScreen.erase(id);
    }
}

void TDownloadNotification::Show(const std::string& path) {
    const TGCharPtr uri{g_filename_to_uri(path.c_str(), nullptr, nullptr)};
    const TGCharPtr folder{g_path_get_dirname(path.c_str())};
    const TGCharPtr folderUri{g_filename_to_uri(folder.get(), nullptr, nullptr)};
    // A path that cannot be turned into a file URI shows nothing.
    if (!uri || !folderUri) return;
    const gchar* items[] = {uri.get(), nullptr};
    // No cancellable: the folder is the user's to see even as the program ends.
    g_dbus_connection_call(FBus.get(), kFileManager, kFileManagerPath, kFileManager, "ShowItems",
                           g_variant_new("(^ass)", items, ""), nullptr, G_DBUS_CALL_FLAGS_NONE, kCallTimeoutMs,
                           nullptr, OnShown, g_strdup(folderUri.get()));
}

void TDownloadNotification::OnShown(GObject* bus, GAsyncResult* result, gpointer folder) {
    const TGCharPtr folderUri{static_cast<gchar*>(folder)};
    // Any reply means the file manager took the request, and its error is not needed.
    if (const TGVariantPtr reply{g_dbus_connection_call_finish(G_DBUS_CONNECTION(bus), result, nullptr)}) return;
    // No file manager on the bus: the folder, in its default program.
    g_autoptr(GError) error = nullptr;
    if (!g_app_info_launch_default_for_uri(folderUri.get(), nullptr, &error)) {
        g_printerr("quorvel: cannot show %s: %s\n", folderUri.get(), error->message);
    }
}

}  // namespace quorvel::gtk
