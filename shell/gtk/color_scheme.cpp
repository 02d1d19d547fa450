/*
 * Makes GTK's prefer-dark-theme setting follow the desktop's color-scheme, read from the settings
 * portal over the session bus. The constructor saves GTK's own preference, connects to the bus,
 * subscribes to SettingChanged for the appearance namespace and then reads the current value once.
 * Both paths end in Apply, which maps the portal's number to the GTK setting. Without a session
 * bus nothing is subscribed or read, and GTK's preference stays as it was found.
 */
#include "shell/gtk/color_scheme.h"

#include <gtk/gtk.h>

namespace quorvel::gtk {
namespace {

constexpr const char* kPortal = "org.freedesktop.portal.Desktop";
constexpr const char* kPortalPath = "/org/freedesktop/portal/desktop";
constexpr const char* kSettings = "org.freedesktop.portal.Settings";
constexpr const char* kAppearance = "org.freedesktop.appearance";
constexpr const char* kColorScheme = "color-scheme";
// A running portal answers in a few milliseconds; a missing one at once.
constexpr int kReadBoundMs = 250;

// The setting's value, or null. Portals before version 2 know only Read,
// which wraps the value once more.
TGVariantPtr ReadColorScheme(GDBusConnection* bus) {
    // ReadOne is tried first. Only an unknown-method error moves on to Read; any other failure,
    // such as the timeout or no portal, returns null at once.
    for (const char* method : {"ReadOne", "Read"}) {
        g_autoptr(GError) error = nullptr;
        const TGVariantPtr reply{g_dbus_connection_call_sync(bus, kPortal, kPortalPath, kSettings, method,
                                                             g_variant_new("(ss)", kAppearance, kColorScheme),
                                                             nullptr, G_DBUS_CALL_FLAGS_NONE, kReadBoundMs, nullptr,
                                                             &error)};
        if (!reply) {
            if (g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_METHOD)) continue;
            return nullptr;
        }
        GVariant* wrapped = nullptr;
        g_variant_get(reply.get(), "(v)", &wrapped);
        TGVariantPtr value{wrapped};
        // Unwraps every variant layer, so Read's extra wrapping and ReadOne's single one both end
        // at the plain value that Apply checks for uint32.
        while (value && g_variant_is_of_type(value.get(), G_VARIANT_TYPE_VARIANT)) {
            value.reset(g_variant_get_variant(value.get()));
        }
        return value;
    }
    return nullptr;
}

}  // namespace

TColorScheme::TColorScheme() {
    // Saved before Apply can change the setting, so "no preference" later restores what GTK had at
    // start rather than the last portal value.
    g_object_get(gtk_settings_get_default(), "gtk-application-prefer-dark-theme", &FGtkPreference, nullptr);
    FBus.reset(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr));
    if (!FBus) return;
    // Subscribed first, so that no change falls between the read and it.
    FSubscription.Reset(FBus.get(), g_dbus_connection_signal_subscribe(
                                        FBus.get(), kPortal, kSettings, "SettingChanged", kPortalPath, kAppearance,
                                        G_DBUS_SIGNAL_FLAGS_NONE, OnSettingChanged, this, nullptr));
    if (const TGVariantPtr value = ReadColorScheme(FBus.get())) Apply(value.get());
}

TColorScheme::~TColorScheme() = default;

void TColorScheme::OnSettingChanged(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*,
                                    GVariant* parameters, gpointer self) {
    // Signals of another shape are ignored. The namespace was already matched as arg0 by the
    // subscription, so only the key is compared here.
    if (!g_variant_is_of_type(parameters, G_VARIANT_TYPE("(ssv)"))) return;
    const gchar* key = nullptr;
    GVariant* given = nullptr;
    g_variant_get(parameters, "(&s&sv)", nullptr, &key, &given);
    const TGVariantPtr value{given};
    if (g_strcmp0(key, kColorScheme) == 0) static_cast<TColorScheme*>(self)->Apply(value.get());
}

void TColorScheme::Apply(GVariant* value) {
    if (!g_variant_is_of_type(value, G_VARIANT_TYPE_UINT32)) return;
    const guint32 scheme = g_variant_get_uint32(value);
    // Example: 1 gives TRUE, 2 gives FALSE, and 0 or any other number gives the GTK preference
    // saved in the constructor.
    const gboolean dark = scheme == 1 ? TRUE : scheme == 2 ? FALSE : FGtkPreference;
    g_object_set(gtk_settings_get_default(), "gtk-application-prefer-dark-theme", dark, nullptr);
}

}  // namespace quorvel::gtk
