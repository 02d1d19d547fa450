#include "shell/gtk/print_dialog.h"

#include <gtk/gtkunixprint.h>

namespace quorvel::gtk {

TPrintDialog::TPrintDialog(GtkWindow* parent, WebKitWebView* view) : FParent(parent), FView(view) {}

TPrintDialog::~TPrintDialog() = default;

void TPrintDialog::Open() {
    if (FDialog) {
        gtk_window_present(GTK_WINDOW(FDialog.get()));
        return;
    }
    FDialog.reset(gtk_print_unix_dialog_new(nullptr, FParent));
    auto* dialog = GTK_PRINT_UNIX_DIALOG(FDialog.get());
    // What WebKit's own print dialog offers: the page is laid out by WebKit.
    gtk_print_unix_dialog_set_manual_capabilities(
        dialog, static_cast<GtkPrintCapabilities>(GTK_PRINT_CAPABILITY_NUMBER_UP |
                                                  GTK_PRINT_CAPABILITY_NUMBER_UP_LAYOUT |
                                                  GTK_PRINT_CAPABILITY_PAGE_SET | GTK_PRINT_CAPABILITY_REVERSE |
                                                  GTK_PRINT_CAPABILITY_COPIES | GTK_PRINT_CAPABILITY_COLLATE |
                                                  GTK_PRINT_CAPABILITY_SCALE));
    gtk_print_unix_dialog_set_embed_page_setup(dialog, TRUE);
    if (FSettings) gtk_print_unix_dialog_set_settings(dialog, FSettings.get());
    if (FPageSetup) gtk_print_unix_dialog_set_page_setup(dialog, FPageSetup.get());
    gtk_window_set_modal(GTK_WINDOW(dialog), TRUE);
    gtk_window_set_position(GTK_WINDOW(dialog), GTK_WIN_POS_CENTER_ON_PARENT);
    FSignals.Connect(dialog, "response", OnResponse, this);
    gtk_window_present(GTK_WINDOW(dialog));
}

void TPrintDialog::Finish(gint response) {
    auto* dialog = GTK_PRINT_UNIX_DIALOG(FDialog.get());
    if (response == GTK_RESPONSE_OK) {
        FSettings.reset(gtk_print_unix_dialog_get_settings(dialog));
        GtkPageSetup* setup = gtk_print_unix_dialog_get_page_setup(dialog);
        FPageSetup.reset(setup != nullptr ? gtk_page_setup_copy(setup) : nullptr);
        FOperation.reset(webkit_print_operation_new(FView));
        webkit_print_operation_set_print_settings(FOperation.get(), FSettings.get());
        if (FPageSetup) webkit_print_operation_set_page_setup(FOperation.get(), FPageSetup.get());
        webkit_print_operation_print(FOperation.get());
    }
    FDialog.reset();
}

void TPrintDialog::OnResponse(GtkDialog*, gint response, gpointer self) {
    // Escape, the close button and Cancel all answer here.
    static_cast<TPrintDialog*>(self)->Finish(response);
}

namespace {

// GtkDialog's signals exist once its class does, which is not before the
// process's first dialog: without this the first print dialog's answer would
// go uncounted.
guint DialogResponseSignal() {
    static const guint signal = [] {
        g_type_class_ref(GTK_TYPE_DIALOG);  // kept: classes of static types stay
        return g_signal_lookup("response", GTK_TYPE_DIALOG);
    }();
    return signal;
}

}  // namespace

TScriptPrintLimit::TScriptPrintLimit(WebKitWebView* view, TUserActivation& activation)
    : FView(view), FActivation(activation) {
    FSignals.Connect(view, "print", OnPrint, this);
}

TScriptPrintLimit::~TScriptPrintLimit() {
    FSignals.DisconnectAll();
    FResponseHook.Reset();
}

void TScriptPrintLimit::TResponseHookTraits::Free(gulong hook) {
    g_signal_remove_emission_hook(DialogResponseSignal(), hook);
}

gboolean TScriptPrintLimit::OnPrint(WebKitWebView*, WebKitPrintOperation*, gpointer self) {
    auto* limit = static_cast<TScriptPrintLimit*>(self);
    const gint64 now = g_get_monotonic_time();
    if (limit->FActivation.Page() != limit->FPage) {
        limit->FPage = limit->FActivation.Page();
        limit->FRule.NewPage();
    }
    const bool gesture = limit->FActivation.State(now) == TUserActivation::TState::Active;
    // Handled: the page's print() returns and nothing is shown.
    if (limit->FResponseHook.IsValid() || !limit->FRule.Print(now, gesture)) return TRUE;
    if (gesture) limit->FActivation.Consume(now);
    // WebKit runs its dialog once this returns; its answer tells a cancel.
    limit->FResponseHook.Reset(g_signal_add_emission_hook(DialogResponseSignal(), 0, OnDialogResponse, self, nullptr));
    return FALSE;
}

gboolean TScriptPrintLimit::OnDialogResponse(GSignalInvocationHint*, guint count, const GValue* values,
                                             gpointer self) {
    auto* limit = static_cast<TScriptPrintLimit*>(self);
    GObject* dialog = count >= 2 ? static_cast<GObject*>(g_value_get_object(&values[0])) : nullptr;
    // The hook sees every dialog of the process: only this window's print
    // dialog answers for its page.
    if (dialog == nullptr || !GTK_IS_PRINT_UNIX_DIALOG(dialog)) return TRUE;
    GtkWindow* parent = gtk_window_get_transient_for(GTK_WINDOW(dialog));
    if (parent != nullptr && GTK_WIDGET(parent) != gtk_widget_get_toplevel(GTK_WIDGET(limit->FView))) return TRUE;
    // The hook ends itself with this answer.
    static_cast<void>(limit->FResponseHook.Release());
    const gint response = g_value_get_int(&values[1]);
    limit->FRule.Answered(g_get_monotonic_time(), response == GTK_RESPONSE_OK || response == GTK_RESPONSE_APPLY);
    return FALSE;
}

}  // namespace quorvel::gtk
