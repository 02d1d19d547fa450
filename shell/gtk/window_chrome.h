// What every window of the shell gets for its view, the main window and each
// second window alike: the user's say, the guard's policy, the browser's
// keys, the limit on a page's own printing, its permissions, its script
// dialogs and its recovery from crashes, hangs and failed loads.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include "shell/gtk/browser_keys.h"
#include "shell/gtk/browser_services.h"
#include "shell/gtk/notifications.h"
#include "shell/gtk/page_recovery.h"
#include "shell/gtk/print_dialog.h"
#include "shell/gtk/script_dialogs.h"
#include "shell/gtk/second_window.h"
#include "shell/gtk/user_gestures.h"
#include "shell/gtk/view_policy.h"

namespace quorvel::gtk {

class TWindowChrome final : public IWindowAttachment {
public:
    // overlay holds view (at any depth) and takes what lies over the page.
    // Destroy this before the window.
    TWindowChrome(GtkWindow* window, WebKitWebView* view, GtkOverlay* overlay, const TBrowserServices& services)
        : FGestures(view, *services.Gestures),
          FPolicy(view, services),
          FKeys(window, view, overlay, *services.Zoom,
                [this] { FGestures.Activation().UserNavigation(std::string(), TUserGestures::Now()); }),
          FPrintLimit(view, FGestures.Activation()),
          FPermissions(view, services.MainWindow, services.NotificationShown),
          FScriptDialogs(view),
          FRecovery(view, overlay, services.Ending) {}

private:
    TViewGestures FGestures;  // first: the others' handlers see a gesture already counted
    TViewPolicy FPolicy;
    TBrowserKeys FKeys;
    TScriptPrintLimit FPrintLimit;
    TPagePermissions FPermissions;
    TScriptDialogs FScriptDialogs;
    TPageRecovery FRecovery;
};

}  // namespace quorvel::gtk
