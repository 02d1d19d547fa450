// The user's say per view, as the view's signals tell it (the rule is
// user_activation.h's): a mouse button or a key pressed in the view, or a
// click on a notification the view's page showed, is a gesture, and a load of
// its page that the user asked for starts a page anew. Downloads, which WebKit gives the program apart from their views,
// find here the view's state and the gesture their navigation came with.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <deque>
#include <map>
#include <string>

#include "shell/gtk/gobject_ptr.h"
#include "shell/gtk/user_activation.h"

namespace quorvel::gtk {

class TUserGestures {
public:
    static TUserActivation::TTime Now() { return g_get_monotonic_time(); }

    // The view's state; null for a view nobody follows (gone).
    TUserActivation* Of(WebKitWebView* view);
    // A navigation of view to uri, which may turn into a download, came with
    // token's gesture (0: none).
    void Note(WebKitWebView* view, const std::string& uri, TUserActivation::TToken token);
    // What the download of uri that view started gets of its gesture.
    TUserActivation::TClaim Claim(WebKitWebView* view, const std::string& uri);

private:
    friend class TViewGestures;
    struct TEntry {
        WebKitWebView* View;
        std::string Uri;
        TUserActivation::TToken Token;
    };
    std::map<WebKitWebView*, TUserActivation*> FViews;
    std::deque<TEntry> FEntries;  // the latest few
};

// Follows one view for the window's chrome, from before WebKit's handlers.
class TViewGestures {
public:
    TViewGestures(WebKitWebView* view, TUserGestures& all);
    ~TViewGestures();
    TViewGestures(const TViewGestures&) = delete;
    TViewGestures& operator=(const TViewGestures&) = delete;

    TUserActivation& Activation() { return FActivation; }

private:
    static gboolean OnButtonPress(GtkWidget* view, GdkEvent* event, gpointer self);
    static gboolean OnKeyPress(GtkWidget* view, GdkEventKey* event, gpointer self);
    static void OnLoadChanged(WebKitWebView* view, WebKitLoadEvent event, gpointer self);
    static gboolean OnShowNotification(WebKitWebView* view, WebKitNotification* notification, gpointer self);
    static void OnNotificationClicked(WebKitNotification* notification, WebKitWebView* view);

    WebKitWebView* FView;
    TUserGestures& FAll;
    TUserActivation FActivation;
    TSignalGroup FSignals;  // last: dropped first
};

}  // namespace quorvel::gtk
