// Printing one browser window's page through the GTK print dialog, the dialog
// window.print() shows. The dialog is modal to its window but runs no loop of
// its own, so the end of the session and the close marker still end the
// program while it is open.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include "shell/gtk/gobject_ptr.h"
#include "shell/gtk/script_print_rule.h"
#include "shell/gtk/user_activation.h"

namespace quorvel::gtk {

class TPrintDialog {
public:
    TPrintDialog(GtkWindow* parent, WebKitWebView* view);
    ~TPrintDialog();
    TPrintDialog(const TPrintDialog&) = delete;
    TPrintDialog& operator=(const TPrintDialog&) = delete;

    // Shows the dialog, or brings it back to the front when it is open.
    void Open();

private:
    void Finish(gint response);
    static void OnResponse(GtkDialog* dialog, gint response, gpointer self);

    GtkWindow* FParent;
    WebKitWebView* FView;
    // The last choices, offered again by the next dialog.
    TGObjectPtr<GtkPrintSettings> FSettings;
    TGObjectPtr<GtkPageSetup> FPageSetup;
    // Printing goes on after the dialog has closed.
    TGObjectPtr<WebKitPrintOperation> FOperation;
    TToplevelPtr FDialog;
    TSignalGroup FSignals;  // last: dropped first
};

// Holds one window's page to the print rule (script_print_rule.h): WebKit's
// dialog for its print() opens as the rule says, and that dialog's answer is
// what the rule counts, never another window's.
class TScriptPrintLimit {
public:
    TScriptPrintLimit(WebKitWebView* view, TUserActivation& activation);
    ~TScriptPrintLimit();
    TScriptPrintLimit(const TScriptPrintLimit&) = delete;
    TScriptPrintLimit& operator=(const TScriptPrintLimit&) = delete;

private:
    static gboolean OnPrint(WebKitWebView* view, WebKitPrintOperation* operation, gpointer self);
    static gboolean OnDialogResponse(GSignalInvocationHint* hint, guint count, const GValue* values, gpointer self);

    // A hook on every dialog's answer, by its id.
    struct TResponseHookTraits {
        static gulong InvalidValue() { return 0; }
        static void Free(gulong hook);
    };

    WebKitWebView* FView;
    TUserActivation& FActivation;
    TScriptPrintRule FRule;
    unsigned FPage = 0;  // the user's page the rule counts for
    TScopedGeneric<gulong, TResponseHookTraits> FResponseHook;  // while WebKit's dialog for this page is open
    TSignalGroup FSignals;  // last: dropped first
};

}  // namespace quorvel::gtk
