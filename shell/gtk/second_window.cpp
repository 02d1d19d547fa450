#include "shell/gtk/second_window.h"

#include <algorithm>
#include <cstddef>

#include "shell/gtk/browser_rules.h"

namespace quorvel::gtk {
namespace {

// A page that opens windows in a loop gets no more than these at a time.
constexpr std::size_t kMaxWindows = 16;

TBox BoxOf(const GdkRectangle& rectangle) { return TBox{rectangle.x, rectangle.y, rectangle.width, rectangle.height}; }

// The work area of the monitor of the opener's window (the primary's when
// it has none yet): a page's screen is the one its window is on.
TBox WorkAreaOf(WebKitWebView* related) {
    GtkWidget* toplevel = gtk_widget_get_toplevel(GTK_WIDGET(related));
    GdkWindow* surface = gtk_widget_is_toplevel(toplevel) ? gtk_widget_get_window(toplevel) : nullptr;
    GdkDisplay* display = gdk_display_get_default();
    GdkMonitor* monitor = surface != nullptr ? gdk_display_get_monitor_at_window(display, surface) : nullptr;
    if (monitor == nullptr) monitor = gdk_display_get_primary_monitor(display);
    if (monitor == nullptr && gdk_display_get_n_monitors(display) > 0) monitor = gdk_display_get_monitor(display, 0);
    GdkRectangle area{};
    if (monitor != nullptr) gdk_monitor_get_workarea(monitor, &area);
    return BoxOf(area);
}

}  // namespace

class TSecondWindows::TSecondWindow {
public:
    TSecondWindow(TSecondWindows& owner, WebKitWebView* related);
    ~TSecondWindow();
    TSecondWindow(const TSecondWindow&) = delete;
    TSecondWindow& operator=(const TSecondWindow&) = delete;

    WebKitWebView* View() const { return WEBKIT_WEB_VIEW(FView); }
    void Show();
    void CloseLaterIfEmpty();

private:
    static void OnReadyToShow(WebKitWebView* view, gpointer self);
    static void OnClose(WebKitWebView* view, gpointer self);
    static void OnTitle(GObject* view, GParamSpec* property, gpointer self);
    static gboolean OnDeleteEvent(GtkWidget* widget, GdkEvent* event, gpointer self);
    static void OnLoadChanged(WebKitWebView* view, WebKitLoadEvent event, gpointer self);
    static gboolean OnCloseNow(gpointer self);
    static gboolean OnMapped(GtkWidget* widget, GdkEvent* event, gpointer self);
    // Sized, and placed where the page asked, inside the work area of its
    // opener's monitor before it shows.
    void Place(TBox asked, bool positioned);

    TSecondWindows& FOwner;
    TBox FArea;
    bool FFramed = false;
    TToplevelPtr FWindow;
    GtkWidget* FView = nullptr;  // owned by the window, through the overlay
    std::unique_ptr<IWindowAttachment> FAttachment;
    bool FCommitted = false;
    TGSource FCloseSource;
    TSignalGroup FSignals;  // last: dropped first
};

TSecondWindows::TSecondWindow::TSecondWindow(TSecondWindows& owner, WebKitWebView* related)
    : FOwner(owner), FWindow(gtk_window_new(GTK_WINDOW_TOPLEVEL)) {
    GtkWindow* window = GTK_WINDOW(FWindow.get());
    gtk_window_set_default_size(window, owner.FDefaultWidth, owner.FDefaultHeight);
    GtkWidget* overlay = gtk_overlay_new();
    gtk_container_add(GTK_CONTAINER(window), overlay);
    // Related: the same web process and session, settings included.
    FView = webkit_web_view_new_with_related_view(related);
    gtk_container_add(GTK_CONTAINER(overlay), FView);
    // Not show_all: what is attached to the overlay shows itself.
    gtk_widget_show(overlay);
    gtk_widget_show(FView);
    FSignals.Connect(FView, "ready-to-show", OnReadyToShow, this);
    FSignals.Connect(FView, "close", OnClose, this);
    FSignals.Connect(FView, "notify::title", OnTitle, this);
    FSignals.Connect(FView, "notify::uri", OnTitle, this);
    FSignals.Connect(window, "delete-event", OnDeleteEvent, this);
    FSignals.Connect(FView, "load-changed", OnLoadChanged, this);
    FSignals.Connect(window, "map-event", OnMapped, this);
    FArea = WorkAreaOf(related);
    Place(TBox{0, 0, owner.FDefaultWidth, owner.FDefaultHeight}, false);
    if (owner.FAttach) FAttachment = owner.FAttach(window, View(), GTK_OVERLAY(overlay));
}

TSecondWindows::TSecondWindow::~TSecondWindow() {
    FSignals.DisconnectAll();
    FCloseSource.Reset();
    FAttachment.reset();
    FView = nullptr;
    FWindow.reset();
}

void TSecondWindows::TSecondWindow::Show() { gtk_window_present(GTK_WINDOW(FWindow.get())); }

void TSecondWindows::TSecondWindow::OnReadyToShow(WebKitWebView* view, gpointer self) {
    auto* second = static_cast<TSecondWindow*>(self);
    GdkRectangle geometry{};
    webkit_window_properties_get_geometry(webkit_web_view_get_window_properties(view), &geometry);
    // The size window.open asked for is the page's, which fills the window.
    if (geometry.width > 0 && geometry.height > 0) {
        second->Place(BoxOf(geometry), geometry.x != 0 || geometry.y != 0);
    }
    second->Show();
}

void TSecondWindows::TSecondWindow::Place(TBox asked, bool positioned) {
    const TBox fitted = FArea.Width > 0 && FArea.Height > 0 ? FitInside(asked, FArea) : asked;
    GtkWindow* window = GTK_WINDOW(FWindow.get());
    gtk_window_set_default_size(window, fitted.Width, fitted.Height);
    // Where the page named no place, the window manager chooses one.
    if (positioned) gtk_window_move(window, fitted.X, fitted.Y);
}

gboolean TSecondWindows::TSecondWindow::OnMapped(GtkWidget* widget, GdkEvent*, gpointer self) {
    // The window manager's frame is known once the window shows: the frame
    // goes inside the work area too.
    auto* second = static_cast<TSecondWindow*>(self);
    // Once: later the window is where the user put it.
    if (second->FFramed) return FALSE;
    second->FFramed = true;
    GdkWindow* surface = gtk_widget_get_window(widget);
    if (surface == nullptr || second->FArea.Width <= 0 || second->FArea.Height <= 0) return FALSE;
    GdkRectangle frame{};
    gdk_window_get_frame_extents(surface, &frame);
    const TBox fitted = FitInside(BoxOf(frame), second->FArea);
    if (fitted.X == frame.x && fitted.Y == frame.y && fitted.Width == frame.width && fitted.Height == frame.height) {
        return FALSE;
    }
    int width = 0;
    int height = 0;
    gtk_window_get_size(GTK_WINDOW(widget), &width, &height);
    gtk_window_resize(GTK_WINDOW(widget), std::max(1, width - (frame.width - fitted.Width)),
                      std::max(1, height - (frame.height - fitted.Height)));
    gtk_window_move(GTK_WINDOW(widget), fitted.X, fitted.Y);
    return FALSE;
}

void TSecondWindows::TSecondWindow::OnClose(WebKitWebView*, gpointer self) {
    auto* second = static_cast<TSecondWindow*>(self);
    second->FOwner.Close(second);
}

void TSecondWindows::TSecondWindow::OnTitle(GObject* view, GParamSpec*, gpointer self) {
    auto* second = static_cast<TSecondWindow*>(self);
    const gchar* uri = webkit_web_view_get_uri(WEBKIT_WEB_VIEW(view));
    const gchar* title = webkit_web_view_get_title(WEBKIT_WEB_VIEW(view));
    if (title == nullptr || *title == '\0') title = uri;
    std::string shown = title != nullptr ? title : "";
    const std::string site = uri != nullptr && !IsStartPageSite(uri, second->FOwner.FStartPageHost) ? ShownSite(uri)
                                                                                                     : std::string();
    if (!site.empty() && shown != uri) shown = site + " \u2014 " + shown;
    gtk_window_set_title(GTK_WINDOW(second->FWindow.get()), shown.c_str());
}

gboolean TSecondWindows::TSecondWindow::OnDeleteEvent(GtkWidget*, GdkEvent*, gpointer self) {
    // Closed at once, whatever the page's script does: a hung page must not
    // keep its window.
    auto* second = static_cast<TSecondWindow*>(self);
    second->FOwner.Close(second);
    return TRUE;
}

void TSecondWindows::TSecondWindow::OnLoadChanged(WebKitWebView*, WebKitLoadEvent event, gpointer self) {
    if (event == WEBKIT_LOAD_COMMITTED) static_cast<TSecondWindow*>(self)->FCommitted = true;
}

void TSecondWindows::TSecondWindow::CloseLaterIfEmpty() {
    // Not inside WebKit's signal.
    if (!FCommitted && !FCloseSource.IsValid()) FCloseSource.Reset(g_idle_add(OnCloseNow, this));
}

gboolean TSecondWindows::TSecondWindow::OnCloseNow(gpointer self) {
    auto* second = static_cast<TSecondWindow*>(self);
    // Ends itself: its id is no longer ours to remove.
    static_cast<void>(second->FCloseSource.Release());
    second->FOwner.Close(second);
    return G_SOURCE_REMOVE;
}

TSecondWindows::TSecondWindows(int defaultWidth, int defaultHeight, TAttachWindow attach, std::string startPageHost)
    : FDefaultWidth(defaultWidth),
      FDefaultHeight(defaultHeight),
      FAttach(std::move(attach)),
      FStartPageHost(std::move(startPageHost)) {}

TSecondWindows::~TSecondWindows() { CloseAll(); }

WebKitWebView* TSecondWindows::Create(WebKitWebView* related) {
    if (FWindows.size() >= kMaxWindows) return nullptr;
    FWindows.push_back(std::make_unique<TSecondWindow>(*this, related));
    return FWindows.back()->View();
}

void TSecondWindows::Open(WebKitWebView* related, const std::string& uri) {
    if (FWindows.size() >= kMaxWindows) return;
    FWindows.push_back(std::make_unique<TSecondWindow>(*this, related));
    webkit_web_view_load_uri(FWindows.back()->View(), uri.c_str());
    FWindows.back()->Show();
}

void TSecondWindows::CloseIfEmpty(WebKitWebView* view) {
    for (const auto& window : FWindows) {
        if (window->View() == view) window->CloseLaterIfEmpty();
    }
}

void TSecondWindows::CloseAll() {
    // Taken out first: a window going may not find itself in the list.
    std::vector<std::unique_ptr<TSecondWindow>> windows;
    windows.swap(FWindows);
    windows.clear();
}

void TSecondWindows::Close(TSecondWindow* window) {
    auto found = std::find_if(FWindows.begin(), FWindows.end(), [window](const auto& w) { return w.get() == window; });
    if (found == FWindows.end()) return;
    std::unique_ptr<TSecondWindow> gone = std::move(*found);
    FWindows.erase(found);
}

}  // namespace quorvel::gtk
