// A finished download tells the user, as the shell has no downloads list: a
// desktop notification from the program, "Download finished" and the file's
// name, whose click shows the file selected in its folder through the
// desktop's file manager (the folder alone through its default program where
// no file manager answers).
#pragma once

#include <gio/gio.h>

#include <map>
#include <string>

#include "shell/gtk/gobject_ptr.h"

namespace quorvel::gtk {

class TDownloadNotification {
public:
    TDownloadNotification() = default;
    ~TDownloadNotification();
    TDownloadNotification(const TDownloadNotification&) = delete;
    TDownloadNotification& operator=(const TDownloadNotification&) = delete;

    // path: the saved file, whole.
    void Finished(const std::string& path);

private:
    struct TPending;
    static void OnNotified(GObject* bus, GAsyncResult* result, gpointer pending);
    static void OnSignal(GDBusConnection* bus, const gchar* sender, const gchar* object, const gchar* interface,
                         const gchar* signal, GVariant* parameters, gpointer self);
    static void OnShown(GObject* bus, GAsyncResult* result, gpointer folder);
    void Show(const std::string& path);

    TGObjectPtr<GDBusConnection> FBus;
    TGObjectPtr<GCancellable> FCancellable{g_cancellable_new()};
    TDBusSubscription FSubscription;
    std::map<guint32, std::string> FOnScreen;  // by the server's id: the file
};

}  // namespace quorvel::gtk
