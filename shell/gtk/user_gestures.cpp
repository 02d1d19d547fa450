#include "shell/gtk/user_gestures.h"

namespace quorvel::gtk {
namespace {

// Enough to tell the downloads of the last few clicks apart.
constexpr std::size_t kNavigationsKept = 64;
// On the view, for as long as its chrome follows it: a notification's click
// may come when the view, or its window, is gone.
constexpr const char* kFollowedKey = "quorvel-view-gestures";

}  // namespace

TUserActivation* TUserGestures::Of(WebKitWebView* view) {
    const auto found = FViews.find(view);
    return found != FViews.end() ? found->second : nullptr;
}

void TUserGestures::Note(WebKitWebView* view, const std::string& uri, TUserActivation::TToken token) {
    FEntries.push_back(TEntry{view, uri, token});
    if (FEntries.size() > kNavigationsKept) FEntries.pop_front();
}

TUserActivation::TClaim TUserGestures::Claim(WebKitWebView* view, const std::string& uri) {
    TUserActivation* activation = Of(view);
    for (auto entry = FEntries.rbegin(); entry != FEntries.rend(); ++entry) {
        if (entry->View != view || entry->Uri != uri) continue;
        const TUserActivation::TToken token = entry->Token;
        // Once: a second download of the same address is the page's own.
        entry->Token = 0;
        return activation != nullptr ? activation->Claim(token) : TUserActivation::TClaim::None;
    }
    return TUserActivation::TClaim::None;
}

TViewGestures::TViewGestures(WebKitWebView* view, TUserGestures& all) : FView(view), FAll(all) {
    FAll.FViews[view] = &FActivation;
    FSignals.Connect(view, "button-press-event", OnButtonPress, this);
    FSignals.Connect(view, "key-press-event", OnKeyPress, this);
    FSignals.Connect(view, "load-changed", OnLoadChanged, this);
    FSignals.Connect(view, "show-notification", OnShowNotification, this);
    g_object_set_data(G_OBJECT(view), kFollowedKey, this);
}

TViewGestures::~TViewGestures() {
    FSignals.DisconnectAll();
    g_object_set_data(G_OBJECT(FView), kFollowedKey, nullptr);
    FAll.FViews.erase(FView);
    // A view made later at the same address is another.
    for (auto& entry : FAll.FEntries) {
        if (entry.View == FView) entry.Token = 0;
    }
}

gboolean TViewGestures::OnButtonPress(GtkWidget*, GdkEvent*, gpointer self) {
    static_cast<TViewGestures*>(self)->FActivation.Gesture(TUserGestures::Now());
    return FALSE;
}

gboolean TViewGestures::OnKeyPress(GtkWidget*, GdkEventKey* event, gpointer self) {
    // As browsers count them: Escape and a modifier alone say nothing.
    if (event->keyval == GDK_KEY_Escape || event->is_modifier) return FALSE;
    static_cast<TViewGestures*>(self)->FActivation.Gesture(TUserGestures::Now());
    return FALSE;
}

void TViewGestures::OnLoadChanged(WebKitWebView* view, WebKitLoadEvent event, gpointer self) {
    if (event != WEBKIT_LOAD_STARTED) return;
    const gchar* uri = webkit_web_view_get_uri(view);
    static_cast<TViewGestures*>(self)->FActivation.LoadStarted(uri != nullptr ? uri : "", TUserGestures::Now());
}

gboolean TViewGestures::OnShowNotification(WebKitWebView* view, WebKitNotification* notification, gpointer) {
    // Gone with the view; the page's onclick runs in it.
    g_signal_connect_object(notification, "clicked", G_CALLBACK(OnNotificationClicked), view,
                            static_cast<GConnectFlags>(0));
    return FALSE;
}

void TViewGestures::OnNotificationClicked(WebKitNotification*, WebKitWebView* view) {
    auto* gestures = static_cast<TViewGestures*>(g_object_get_data(G_OBJECT(view), kFollowedKey));
    if (gestures != nullptr) gestures->FActivation.Gesture(TUserGestures::Now());
}

}  // namespace quorvel::gtk
