/*
 * Provides the shell's platform services on GTK: a borderless main window whose overlay holds a
 * fixed container for the web view, screen metrics, a main loop run one iteration at a time, error
 * boxes and the end of the session. CreateMainWindow must come before CreateBrowser, which builds
 * the colour scheme, web context, view and zoom store, then the interface objects that share
 * FServices. A posted quit or an ended session sets FEnding through StartEnding; the quit reaches
 * IShellEvents from TakeQuit after a loop iteration. DestroyMainWindow tears down in reverse:
 * interface, then window, then context.
 */
#include "shell/gtk/gtk_platform.h"

#include <glib/gi18n.h>

#include <cmath>
#include <stdexcept>

#include "report/install_marker.h"
#include "shell/gtk/message_dialogs.h"
#include "shell/gtk/sandbox_probe.h"
#include "shell/source_tag.h"

namespace quorvel::gtk {
namespace {

constexpr const char* kIconResource = "/org/quorvel/shell/quorvel.png";
// Inside the browser's folder: the data folder's top level is the tags' markers.
constexpr const char* kZoomFile = "zoom-level";

// Monitor 0 stands in when none is marked primary; nullptr when the display has no monitor.
GdkMonitor* PrimaryMonitor() {
    GdkDisplay* display = gdk_display_get_default();
    GdkMonitor* monitor = gdk_display_get_primary_monitor(display);
    return monitor != nullptr ? monitor : gdk_display_get_monitor(display, 0);
}

}  // namespace

// FServices callbacks capture this, so they are valid only while the platform lives.
TGtkPlatform::TGtkPlatform(TSignalWatch& signals, std::string startPageHost) : FSignalWatch(signals) {
    TSandboxProbe::Instance().Start();
    FServices.Allow = [this](const std::string& url) { return AllowNavigation(url); };
    FServices.StartPageHost = std::move(startPageHost);
    FServices.Gestures = &FGestures;
    FServices.MainWindow = [this] { return FWindow ? Window() : nullptr; };
    FServices.Ending = [this] { return FEnding; };
    FServices.NotificationShown = [this] {
        if (FLauncher) FLauncher->NotificationShown();
    };
    FSignalWatch.SetTarget([this] { EndSession(); });
    // A signal that came before the target was set is taken here as an ended session; SetEvents
    // reports it once events are given.
    if (FSignalWatch.TakePending()) {
        FSessionEnded = true;
        StartEnding();
    }
}

TGtkPlatform::~TGtkPlatform() {
    FSignalWatch.SetTarget(nullptr);
    DestroyMainWindow();
}

void TGtkPlatform::SetEvents(IShellEvents* events) {
    FEvents = events;
    // The end of session seen before any events were set is reported here.
    if (FEvents != nullptr && FSessionEnded) FEvents->OnEndSession();
}

std::string TGtkPlatform::ExecutablePath() {
    const TGCharPtr path{g_file_read_link("/proc/self/exe", nullptr)};
    // Only the base name of the /proc/self/exe link; empty when it cannot be read.
    return path ? PosixBaseName(path.get()) : std::string();
}

std::optional<int> TGtkPlatform::StartupShowValue() { return std::nullopt; }

int TGtkPlatform::PixelsPerInch() {
    const double resolution = gdk_screen_get_resolution(gdk_screen_get_default());
    // GDK gives a negative resolution when none is set; 96 is used then.
    return resolution > 0 ? static_cast<int>(std::lround(resolution)) : 96;
}

int TGtkPlatform::MeasureTextHeight(int fontHeight) {
    // The design font is Tahoma, which Linux rarely has, and a fallback font
    // would change the window size at 96 dpi. Tahoma's own cell metrics
    // (ascent 2049, descent 423 per 2048 em units), rounded as the Windows
    // text metrics are, give 13 at 11 pixels and 17 at 14.
    const double em = std::abs(fontHeight);
    // For -11: em 11, 11*2049/2048 = 11.005 rounds to 11, 11*423/2048 = 2.27 rounds to 2, total
    // 13.
    return static_cast<int>(std::lround(em * 2049 / 2048) + std::lround(em * 423 / 2048));
}

TRect TGtkPlatform::PrimaryWorkArea() {
    GdkMonitor* monitor = PrimaryMonitor();
    if (monitor == nullptr) return TRect{0, 0, 0, 0};
    GdkRectangle area{};
    gdk_monitor_get_workarea(monitor, &area);
    // TRect is left, top, right, bottom: a work area at (0,27) of 1920x1053 gives
    // {0,27,1920,1080}.
    return TRect{area.x, area.y, area.x + area.width, area.y + area.height};
}

TPoint TGtkPlatform::VirtualDesktopOrigin() {
    GdkDisplay* display = gdk_display_get_default();
    const int count = gdk_display_get_n_monitors(display);
    TPoint origin{0, 0};
    for (int i = 0; i < count; ++i) {
        GdkRectangle geometry{};
        gdk_monitor_get_geometry(gdk_display_get_monitor(display, i), &geometry);
        // X and Y are minimized apart: monitors at (-1280,0) and (0,-200) give (-1280,-200); none
        // gives (0,0).
        if (i == 0 || geometry.x < origin.X) origin.X = geometry.x;
        if (i == 0 || geometry.y < origin.Y) origin.Y = geometry.y;
    }
    return origin;
}

void TGtkPlatform::CreateMainWindow(int clientWidth, int clientHeight) {
    FWindow.reset(gtk_window_new(GTK_WINDOW_TOPLEVEL));
    GtkWindow* window = Window();
    gtk_window_set_title(window, "");
    gtk_window_set_decorated(window, FALSE);
    gtk_window_set_resizable(window, FALSE);
    gtk_window_set_default_size(window, clientWidth, clientHeight);
    // A missing icon resource leaves the window without an icon.
    if (TGObjectPtr<GdkPixbuf> icon{gdk_pixbuf_new_from_resource(kIconResource, nullptr)}) {
        gtk_window_set_icon(window, icon.get());
        // Second windows and dialogs carry it too.
        gtk_window_set_default_icon(icon.get());
    }
    // The view keeps its own rectangle; the container only places it.
    FOverlay = gtk_overlay_new();
    gtk_container_add(GTK_CONTAINER(window), FOverlay);
    FFixed = gtk_fixed_new();
    // The fixed container's size request sets the client area, since the window itself cannot be
    // resized.
    gtk_widget_set_size_request(FFixed, clientWidth, clientHeight);
    gtk_container_add(GTK_CONTAINER(FOverlay), FFixed);
    FWindowSignals.Connect(window, "delete-event", OnDeleteEvent, this);
    FWindowSignals.Connect(window, "notify::is-active", OnIsActive, this);
}

void TGtkPlatform::HideMainWindow() {
    if (FWindow) gtk_widget_hide(FWindow.get());
}

void TGtkPlatform::ShowMainWindow(TPoint position, TShowState state) {
    if (!FWindow) throw std::logic_error("The main window does not exist");
    GtkWindow* window = Window();
    gtk_window_move(window, position.X, position.Y);
    if (state == TShowState::Maximized) gtk_window_maximize(window);
    if (state == TShowState::Minimized) {
        // Iconified before it is shown, so it maps minimized and takes no focus.
        gtk_window_set_focus_on_map(window, FALSE);
        gtk_window_iconify(window);
    }
    gtk_widget_show_all(FWindow.get());
    // Without a window manager nobody else gives the new window the focus.
    if (state != TShowState::Minimized) gtk_window_present(window);
}

void TGtkPlatform::DestroyBrowserInterface() {
    FLauncher.reset();
    // Dialogs first, then the windows they may sit on.
    FDownloads.reset();
    FFolderNotice.reset();
    FSecondWindows.reset();
    FMainChrome.reset();
    FHandoff.reset();
    // The shared services drop the pointers so nothing reaches the destroyed objects.
    FServices.Handoff = nullptr;
    FServices.Windows = nullptr;
}

void TGtkPlatform::StartEnding() {
    FEnding = true;
    NotificationsProgramEnds();
}

// Interface objects go before the window they sit on, the window before the zoom store and
// context; the raw widget pointers are cleared because the window destroys their widgets.
void TGtkPlatform::DestroyMainWindow() {
    StartEnding();
    DestroyBrowserInterface();
    FWindowSignals.DisconnectAll();
    FBeforeNavigate = nullptr;
    FView = nullptr;
    FFixed = nullptr;
    FOverlay = nullptr;
    FWindow.reset();
    FZoom.reset();
    FWebContext.reset();
    FColorScheme.reset();
}

void TGtkPlatform::CreateBrowser() {
    if (FFixed == nullptr) throw std::logic_error("The browser needs the main window");
    // Before the first page, which asks for the colour scheme at once.
    FColorScheme = std::make_unique<TColorScheme>();
    FWebContext = std::make_unique<TWebContext>(FServices.StartPageHost);
    FView = FWebContext->NewView();
    gtk_fixed_put(GTK_FIXED(FFixed), FView, 0, 0);
    // A non-empty reason means the context keeps no data on disk; the zoom store then gets an
    // empty path.
    const bool inMemory = !FWebContext->InMemoryReason().empty();
    FZoom = std::make_unique<TZoomLevel>(inMemory ? std::string() : BrowserDataFolder() + "/" + kZoomFile);
    CreateBrowserInterface();
    if (inMemory) {
        FFolderNotice = std::make_unique<TPageNotice>(GTK_OVERLAY(FOverlay), FView);
        // The reason is shown on the page with one OK button.
        FFolderNotice->Show(FWebContext->InMemoryReason(), {{"_OK", nullptr}});
    }
}

void TGtkPlatform::CreateBrowserInterface() {
    FHandoff = std::make_unique<TUriHandoff>();
    int width = 0;
    int height = 0;
    // Second windows take the main window's default client size.
    gtk_window_get_default_size(Window(), &width, &height);
    FSecondWindows = std::make_unique<TSecondWindows>(
        width, height,
        [this](GtkWindow* window, WebKitWebView* view, GtkOverlay* overlay) -> std::unique_ptr<IWindowAttachment> {
            return std::make_unique<TWindowChrome>(window, view, overlay, FServices);
        },
        FServices.StartPageHost);
    // Set before the window chrome objects that receive FServices are built.
    FServices.Handoff = FHandoff.get();
    FServices.Windows = FSecondWindows.get();
    FServices.Zoom = FZoom.get();
    FDownloads = std::make_unique<TDownloads>(
        FWebContext->Context(), FGestures, FServices.Allow, [this] { return Window(); },
        [this](WebKitWebView* view) { FSecondWindows->CloseIfEmpty(view); });
    FMainChrome = std::make_unique<TWindowChrome>(Window(), WEBKIT_WEB_VIEW(FView), GTK_OVERLAY(FOverlay), FServices);
    FLauncher = std::make_unique<TLauncherEntry>(Window(), WEBKIT_WEB_VIEW(FView), FServices.StartPageHost,
                                                 FServices.Ending);
}

void TGtkPlatform::SetBrowserBounds(int left, int top, int width, int height) {
    if (FView == nullptr) throw std::logic_error("The browser does not exist");
    gtk_fixed_move(GTK_FIXED(FFixed), FView, left, top);
    // The size request, not the fixed container, sets the view's size.
    gtk_widget_set_size_request(FView, width, height);
}

void TGtkPlatform::BindBeforeNavigate(TBeforeNavigateHandler handler) { FBeforeNavigate = std::move(handler); }

void TGtkPlatform::Navigate(const std::string& url) {
    if (FView == nullptr) throw std::logic_error("The browser does not exist");
    webkit_web_view_load_uri(WEBKIT_WEB_VIEW(FView), url.c_str());
}

void TGtkPlatform::HandleMessage() {
    // Blocks for one event unless a quit is already posted, then reports a posted quit.
    if (!FQuitPosted) g_main_context_iteration(nullptr, TRUE);
    TakeQuit();
}

void TGtkPlatform::ProcessPendingMessages() {
    while (!FQuitPosted && g_main_context_pending(nullptr)) g_main_context_iteration(nullptr, FALSE);
    TakeQuit();
}

void TGtkPlatform::PostQuit() {
    FQuitPosted = true;
    StartEnding();
    // As a message box's own loop ends on the quit message, and leaves it
    // for the main loop.
    if (FErrorDialog != nullptr) gtk_dialog_response(GTK_DIALOG(FErrorDialog), GTK_RESPONSE_NONE);
    // Wakes an iteration blocked in HandleMessage, so the quit is seen.
    g_main_context_wakeup(nullptr);
}

void TGtkPlatform::TakeQuit() {
    if (!FQuitPosted) return;
    // Cleared before the call, so each post is reported once even if the handler posts again.
    FQuitPosted = false;
    if (FEvents != nullptr) FEvents->OnQuitMessage();
}

// 250 becomes 250000 microseconds; the cast comes first so the product is computed as gulong.
void TGtkPlatform::SleepMilliseconds(int milliseconds) { g_usleep(static_cast<gulong>(milliseconds) * 1000); }

void TGtkPlatform::ShowErrorBox(const std::string& title, const std::string& text) {
    // No error box after the session ended or a quit was posted.
    if (FSessionEnded || FQuitPosted) return;
    GtkWindow* parent = FWindow && gtk_widget_get_visible(FWindow.get()) ? Window() : nullptr;
    TToplevelPtr dialog = NewMessageDialog(parent, GTK_MESSAGE_ERROR, title, text, std::string());
    gtk_dialog_add_button(GTK_DIALOG(dialog.get()), _("_OK"), GTK_RESPONSE_OK);
    gtk_window_set_position(GTK_WINDOW(dialog.get()), GTK_WIN_POS_CENTER);
    // A box opened from inside another's loop saves the outer one and restores it, so PostQuit
    // always answers the innermost.
    GtkWidget* outer = FErrorDialog;
    FErrorDialog = dialog.get();
    // Runs a nested loop until answered; the dialog is destroyed when it leaves scope.
    gtk_dialog_run(GTK_DIALOG(dialog.get()));
    FErrorDialog = outer;
}

void TGtkPlatform::EndSession() {
    FSessionEnded = true;
    StartEnding();
    if (FEvents != nullptr) FEvents->OnEndSession();
    // No modal dialog, the error box included, may hold the end of the session.
    CancelOpenDialogs();
}

gboolean TGtkPlatform::OnDeleteEvent(GtkWidget*, GdkEvent*, gpointer self) {
    auto* platform = static_cast<TGtkPlatform*>(self);
    if (platform->FEvents != nullptr) platform->FEvents->OnCloseRequest();
    // The close rule decides; GTK never destroys the window by itself.
    return TRUE;
}

void TGtkPlatform::OnIsActive(GObject* window, GParamSpec*, gpointer self) {
    auto* platform = static_cast<TGtkPlatform*>(self);
    // The notification comes on both gaining and losing focus; only gaining is reported.
    if (gtk_window_is_active(GTK_WINDOW(window)) && platform->FEvents != nullptr) platform->FEvents->OnActivate();
}

bool TGtkPlatform::AllowNavigation(const std::string& url) {
    std::int16_t cancel = 0;
    try {
        // The handler refuses by setting cancel non-zero; with no handler bound, every address is
        // allowed.
        if (FBeforeNavigate) FBeforeNavigate(url, cancel);
    } catch (...) {
        // Nothing may unwind into WebKit; a navigation whose check failed does not go on.
        cancel = -1;
    }
    return cancel == 0;
}

}  // namespace quorvel::gtk
