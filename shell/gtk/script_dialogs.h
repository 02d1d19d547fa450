// A page's alert, confirm, prompt and the question before it is left, as the
// shell's own message dialogs on the page's window, titled with the asking
// page's site (host and port): never its address, whose path and query may
// carry a session's secrets. The page waits for the answer; the end of the
// session answers Cancel, as it does every message dialog.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <memory>

#include "shell/gtk/gobject_ptr.h"

namespace quorvel::gtk {

class TScriptDialogs {
public:
    explicit TScriptDialogs(WebKitWebView* view);
    ~TScriptDialogs();
    TScriptDialogs(const TScriptDialogs&) = delete;
    TScriptDialogs& operator=(const TScriptDialogs&) = delete;

private:
    static gboolean OnScriptDialog(WebKitWebView* view, WebKitScriptDialog* dialog, gpointer self);
    static void OnResponse(GtkDialog* dialog, gint response, gpointer self);
    // Gives the page its answer (accepted or not) and drops the dialog.
    void Answer(bool accepted);

    std::unique_ptr<WebKitScriptDialog, decltype(&webkit_script_dialog_unref)> FAsked{nullptr,
                                                                                       webkit_script_dialog_unref};
    TToplevelPtr FDialog;
    GtkWidget* FEntry = nullptr;  // the prompt's, owned by the dialog
    TSignalGroup FSignals;        // last: dropped first
};

}  // namespace quorvel::gtk
