// What one view does with the navigations WebKit asks about: the navigation
// guard first, for every one of them; then addresses WebKit does not load go
// to the desktop (see uri_handoff.h); new windows open as second windows or,
// for a link out of the start page's site, in the default browser; a window
// the page could not fill is not opened at all. A hand-off and a second window
// each take the user's activation (user_activation.h): one per gesture, none
// without, whether the page or a frame of any origin asks. The context menu's
// items are the user's gestures and take the same road.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <string>

#include "shell/gtk/browser_services.h"
#include "shell/gtk/gobject_ptr.h"

namespace quorvel::gtk {

class TViewPolicy {
public:
    TViewPolicy(WebKitWebView* view, const TBrowserServices& services);
    ~TViewPolicy();
    TViewPolicy(const TViewPolicy&) = delete;
    TViewPolicy& operator=(const TViewPolicy&) = delete;

private:
    static gboolean OnDecidePolicy(WebKitWebView* view, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                   gpointer self);
    static GtkWidget* OnCreate(WebKitWebView* view, WebKitNavigationAction* action, gpointer self);
    static gboolean OnContextMenu(WebKitWebView* view, WebKitContextMenu* menu, GdkEvent* event,
                                  WebKitHitTestResult* hit, gpointer self);
    static void OnOpenItem(GSimpleAction* action, GVariant* uri, gpointer self);
    static void OnOpenLinkItem(GSimpleAction* action, GVariant* uri, gpointer self);
    static void OnDownloadItem(GSimpleAction* action, GVariant* uri, gpointer self);
    enum class TRoute {
        Refused,    // by the guard, or a window the page could not fill
        HandedOff,  // not WebKit's: to the desktop, if the user's activation was there
        Load,       // WebKit's, in the view or in a window of its own
    };
    struct TRequest {
        bool Gesture = false;          // WebKit's flag, or a menu item
        bool LinkToNewWindow = false;  // see HandoffFor
        bool Window = false;           // opens in a window of its own
    };
    // The one road every navigation, window and menu item takes, so that
    // none skips the guard or the user's say.
    TRoute Route(const std::string& uri, const TRequest& request);
    // Takes this view's activation for what the user's gesture opens.
    bool ConsumeActivation();
    // A choice in the context menu.
    void MenuGesture();
    GtkWindow* Toplevel() const;

    WebKitWebView* FView;
    const TBrowserServices& FServices;
    TGObjectPtr<GSimpleAction> FOpenItem;
    TGObjectPtr<GSimpleAction> FOpenLinkItem;
    TGObjectPtr<GSimpleAction> FDownloadItem;
    TSignalGroup FSignals;  // last: dropped first
};

}  // namespace quorvel::gtk
