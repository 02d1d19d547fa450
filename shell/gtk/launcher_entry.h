// The desktop's sign that mail waits: the unread count on the program's
// launcher and taskbar entry (the session bus's launcher-entry signal, which
// KDE's task manager, Ubuntu's dock, Dash to Dock and Plank show), and the
// window asking for attention when the count rises or the mail site notifies
// while the user is elsewhere. Only the main window's page counts: its title,
// or the Badging API the shell gives its site's top frame. With no session
// bus nothing is sent; the urgency hint still is.
#pragma once

#include <gio/gio.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <functional>
#include <string>

#include "shell/gtk/gobject_ptr.h"
#include "shell/gtk/unread_count.h"

namespace quorvel::gtk {

class TLauncherEntry {
public:
    // Before the view's first load, which the Badging API must be in.
    // ending: true once the program ends, from when nothing more is sent.
    TLauncherEntry(GtkWindow* window, WebKitWebView* view, std::string startPageHost, std::function<bool()> ending);
    ~TLauncherEntry();
    TLauncherEntry(const TLauncherEntry&) = delete;
    TLauncherEntry& operator=(const TLauncherEntry&) = delete;

    // A notification of the mail site went to the desktop, from any window.
    void NotificationShown();

private:
    static void OnTitle(GObject* view, GParamSpec* property, gpointer self);
    static void OnLoadChanged(WebKitWebView* view, WebKitLoadEvent event, gpointer self);
    static void OnBadgeMessage(WebKitUserContentManager* content, gpointer message, gpointer self);
    static void OnBadgeRead(GObject* view, GAsyncResult* result, gpointer self);
    static void OnIsActive(GObject* window, GParamSpec* property, gpointer self);
    static void OnBus(GObject* source, GAsyncResult* result, gpointer self);
    static void OnDockAppeared(GDBusConnection* bus, const gchar* name, const gchar* owner, gpointer self);
    static void OnDockVanished(GDBusConnection* bus, const gchar* name, gpointer self);
    bool OnStartPageSite() const;
    void ReadBadge();
    // After an event: the window's hint, and the docks, told what changed.
    void Apply(bool changed);
    void Send();

    GtkWindow* FWindow;
    WebKitWebView* FView;
    WebKitUserContentManager* FContent;  // the view's
    std::string FStartPageHost;
    std::function<bool()> FEnding;
    std::string FAppUri;
    std::string FPath;
    TUnreadCount FCount;
    // Cancelled at the end: the bus being reached, the page being read.
    TGObjectPtr<GCancellable> FCancel;
    TGObjectPtr<GDBusConnection> FBus;
    guint FDockWatch = 0;
    bool FDockSettled = false;
    bool FReading = false;
    bool FReadAgain = false;
    unsigned FLoads = 0;     // the main view's pages so far
    unsigned FReadLoad = 0;  // the page the reading under way was asked of
    TSignalGroup FSignals;   // last: dropped first
};

}  // namespace quorvel::gtk
