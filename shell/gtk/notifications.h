// What one view's pages may ask of the desktop. Notifications: the start
// page's site may show them, granted once for the whole session when WebKit
// starts (see web_context.cpp); WebKit sends them to the desktop's
// notification server under the program's name, and a click on one brings
// the main window up and reaches the page. Every other request, of any kind
// and from any origin, is refused. The end of the program leaves every
// notification on screen.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <functional>
#include <string>

#include "shell/gtk/gobject_ptr.h"

namespace quorvel::gtk {

// Once, where the web session starts: from NotificationsProgramEnds on, the
// notifications WebKit withdraws as it closes its pages stay on screen.
void KeepNotificationsAtTheEnd();
void NotificationsProgramEnds();

// The start page's site notifies without asking, granted once for the whole
// session as WebKit starts, from its first script on; every other origin is
// refused by the views (TPagePermissions).
class TNotificationGrant {
public:
    TNotificationGrant(WebKitWebContext* context, std::string startPageHost);
    TNotificationGrant(const TNotificationGrant&) = delete;
    TNotificationGrant& operator=(const TNotificationGrant&) = delete;

    // A view that no other is related to: related ones share its scripts.
    void AddTo(WebKitWebView* view) const;

private:
    static void OnInitialize(WebKitWebContext* context, gpointer self);

    std::string FStartPageHost;
    TSignalGroup FSignals;  // last: dropped first
};

class TPagePermissions {
public:
    // shown: told of each notification that goes to the desktop.
    TPagePermissions(WebKitWebView* view, std::function<GtkWindow*()> mainWindow, std::function<void()> shown);
    TPagePermissions(const TPagePermissions&) = delete;
    TPagePermissions& operator=(const TPagePermissions&) = delete;

private:
    static gboolean OnPermissionRequest(WebKitWebView* view, WebKitPermissionRequest* request, gpointer self);
    static gboolean OnShowNotification(WebKitWebView* view, WebKitNotification* notification, gpointer self);
    static void OnNotificationClicked(GtkWindow* window);

    std::function<GtkWindow*()> FMainWindow;
    std::function<void()> FShown;
    TSignalGroup FSignals;  // last: dropped first
};

}  // namespace quorvel::gtk
