/*
 * Turns each script dialog a page asks for into a shell message dialog and gives WebKit the answer
 * once the user responds. OnScriptDialog builds the dialog for the request's type, keeps a
 * reference to WebKit's request in FAsked and returns TRUE, so the page stays blocked until Answer
 * closes that request. OnResponse and the destructor both end in Answer. At most one request is
 * open at a time: a new one first answers the previous one no.
 */
#include "shell/gtk/script_dialogs.h"

#include <glib/gi18n.h>

#include <string>

#include "shell/gtk/browser_rules.h"
#include "shell/gtk/message_dialogs.h"

namespace quorvel::gtk {
namespace {

// A page with no host (a local file, about:blank) is named as WebKit named
// every page's dialogs.
constexpr const char* kNoSite = "JavaScript";

// Uses the view's current address, or an empty one before any load, and falls back to kNoSite when
// HostAndPortOf finds no site in it.
std::string TitleFor(WebKitWebView* view) {
    const gchar* uri = webkit_web_view_get_uri(view);
    const std::string site = HostAndPortOf(uri != nullptr ? uri : "");
    return site.empty() ? kNoSite : site;
}

}  // namespace

TScriptDialogs::TScriptDialogs(WebKitWebView* view) {
    FSignals.Connect(view, "script-dialog", OnScriptDialog, this);
}

TScriptDialogs::~TScriptDialogs() {
    // Disconnected before Answer drops the dialog, so no response from it reaches this object
    // while it goes.
    FSignals.DisconnectAll();
    // The page goes with its window: it is not left waiting.
    Answer(false);
}

gboolean TScriptDialogs::OnScriptDialog(WebKitWebView* view, WebKitScriptDialog* asked, gpointer self) {
    auto* dialogs = static_cast<TScriptDialogs*>(self);
    // A page waits for each of its dialogs; one still open is answered no.
    dialogs->Answer(false);
    // The dialog gets a parent only when the view sits in a real toplevel window; otherwise it has
    // none.
    GtkWidget* toplevel = gtk_widget_get_toplevel(GTK_WIDGET(view));
    GtkWindow* parent = gtk_widget_is_toplevel(toplevel) ? GTK_WINDOW(toplevel) : nullptr;
    const WebKitScriptDialogType type = webkit_script_dialog_get_dialog_type(asked);
    const gchar* message = webkit_script_dialog_get_message(asked);
    const std::string text = message != nullptr ? message : "";
    const std::string title = TitleFor(view);
    // Enter answers OK for alerts, confirms and prompts; only the question before leaving changes
    // it.
    int defaultResponse = GTK_RESPONSE_ACCEPT;
    switch (type) {
        case WEBKIT_SCRIPT_DIALOG_ALERT:
            dialogs->FDialog = NewMessageDialog(parent, GTK_MESSAGE_INFO, title, text, "");
            gtk_dialog_add_button(GTK_DIALOG(dialogs->FDialog.get()), _("_OK"), GTK_RESPONSE_ACCEPT);
            break;
        case WEBKIT_SCRIPT_DIALOG_BEFORE_UNLOAD_CONFIRM:
            dialogs->FDialog = NewMessageDialog(parent, GTK_MESSAGE_QUESTION, title,
                                                _("Are you sure you want to leave this page?"), text);
            gtk_dialog_add_button(GTK_DIALOG(dialogs->FDialog.get()), _("Stay on Page"), GTK_RESPONSE_CANCEL);
            gtk_dialog_add_button(GTK_DIALOG(dialogs->FDialog.get()), _("Leave Page"), GTK_RESPONSE_ACCEPT);
            // Enter does not lose what the user was writing.
            defaultResponse = GTK_RESPONSE_CANCEL;
            break;
        case WEBKIT_SCRIPT_DIALOG_CONFIRM:
        case WEBKIT_SCRIPT_DIALOG_PROMPT:
        // Any other type is shown as a confirm, with Cancel and OK.
        default:
            dialogs->FDialog = NewMessageDialog(parent, GTK_MESSAGE_QUESTION, title, text, "");
            gtk_dialog_add_button(GTK_DIALOG(dialogs->FDialog.get()), _("_Cancel"), GTK_RESPONSE_CANCEL);
            gtk_dialog_add_button(GTK_DIALOG(dialogs->FDialog.get()), _("_OK"), GTK_RESPONSE_ACCEPT);
            break;
    }
    auto* dialog = GTK_DIALOG(dialogs->FDialog.get());
    // The entry goes at the end of the message area, and activating it fires the default response,
    // so Enter in the prompt answers OK.
    if (type == WEBKIT_SCRIPT_DIALOG_PROMPT) {
        dialogs->FEntry = gtk_entry_new();
        const gchar* initial = webkit_script_dialog_prompt_get_default_text(asked);
        gtk_entry_set_text(GTK_ENTRY(dialogs->FEntry), initial != nullptr ? initial : "");
        gtk_entry_set_activates_default(GTK_ENTRY(dialogs->FEntry), TRUE);
        gtk_box_pack_end(GTK_BOX(gtk_message_dialog_get_message_area(GTK_MESSAGE_DIALOG(dialog))), dialogs->FEntry,
                         FALSE, FALSE, 0);
        gtk_widget_show(dialogs->FEntry);
    }
    gtk_dialog_set_default_response(dialog, defaultResponse);
    // This reference keeps WebKit's request alive after the handler returns, until Answer closes
    // it.
    dialogs->FAsked.reset(webkit_script_dialog_ref(asked));
    dialogs->FSignals.Connect(dialog, "response", OnResponse, dialogs);
    gtk_window_present(GTK_WINDOW(dialog));
    // Focus is given after the dialog is presented, so typing goes straight into the prompt.
    if (dialogs->FEntry != nullptr) gtk_widget_grab_focus(dialogs->FEntry);
    // Answered later: WebKit waits for webkit_script_dialog_close().
    return TRUE;
}

void TScriptDialogs::OnResponse(GtkDialog*, gint response, gpointer self) {
    static_cast<TScriptDialogs*>(self)->Answer(response == GTK_RESPONSE_ACCEPT);
}

void TScriptDialogs::Answer(bool accepted) {
    // With no request open there is nothing to answer, so a second call, such as the destructor's
    // after a response, does nothing.
    if (!FAsked) return;
    WebKitScriptDialog* asked = FAsked.get();
    // An alert takes no value; a confirm records accepted either way, and a prompt gets text only
    // when accepted.
    switch (webkit_script_dialog_get_dialog_type(asked)) {
        case WEBKIT_SCRIPT_DIALOG_CONFIRM:
        case WEBKIT_SCRIPT_DIALOG_BEFORE_UNLOAD_CONFIRM:
            webkit_script_dialog_confirm_set_confirmed(asked, accepted);
            break;
        case WEBKIT_SCRIPT_DIALOG_PROMPT:
            // No text set is the prompt's null: cancelled.
            if (accepted && FEntry != nullptr) {
                webkit_script_dialog_prompt_set_text(asked, gtk_entry_get_text(GTK_ENTRY(FEntry)));
            }
            break;
        default:
            break;
    }
    // Taken out first: closing lets the page run, which may ask again.
    const auto done = std::move(FAsked);
    FEntry = nullptr;
    // The dialog is dropped before the request is closed, so a dialog the page asks for next never
    // finds this one still open.
    FDialog.reset();
    // The reference moved into done keeps the request alive through the close and is released when
    // Answer returns.
    webkit_script_dialog_close(done.get());
}

}  // namespace quorvel::gtk
