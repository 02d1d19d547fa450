// What the platform gives every window's chrome: the guard, the services
// every window shares, and what it must know of the program.
#pragma once

#include <gtk/gtk.h>

#include <functional>
#include <string>

namespace quorvel::gtk {

class TSecondWindows;
class TUriHandoff;
class TUserGestures;
class TZoomLevel;

struct TBrowserServices {
    // The guard: true when the address may be fetched.
    std::function<bool(const std::string& url)> Allow;
    std::string StartPageHost;
    TUriHandoff* Handoff = nullptr;
    TSecondWindows* Windows = nullptr;
    TUserGestures* Gestures = nullptr;
    const TZoomLevel* Zoom = nullptr;
    std::function<GtkWindow*()> MainWindow;
    // True once the program is ending: nothing is started again.
    std::function<bool()> Ending;
    // A page of the mail site put a notification on the desktop.
    std::function<void()> NotificationShown;
};

}  // namespace quorvel::gtk
