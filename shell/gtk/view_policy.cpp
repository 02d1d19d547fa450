#include "shell/gtk/view_policy.h"

#include <glib/gi18n.h>

#include "shell/gtk/browser_rules.h"
#include "shell/gtk/second_window.h"
#include "shell/gtk/uri_handoff.h"
#include "shell/gtk/user_gestures.h"

namespace quorvel::gtk {
namespace {

enum class TTarget { Link, Image, Media };

// WebKit's own items would open any address in a window of the shell, and
// download without asking the guard; these take their place.
struct TMenuItem {
    WebKitContextMenuAction Stock;
    bool Download;
    TTarget Target;
    const char* Label;
};
constexpr TMenuItem kMenuItems[] = {
    {WEBKIT_CONTEXT_MENU_ACTION_OPEN_LINK_IN_NEW_WINDOW, false, TTarget::Link, N_("Open Link in New Window")},
    {WEBKIT_CONTEXT_MENU_ACTION_DOWNLOAD_LINK_TO_DISK, true, TTarget::Link, N_("Download Linked File")},
    {WEBKIT_CONTEXT_MENU_ACTION_OPEN_IMAGE_IN_NEW_WINDOW, false, TTarget::Image, N_("Open Image in New Window")},
    {WEBKIT_CONTEXT_MENU_ACTION_DOWNLOAD_IMAGE_TO_DISK, true, TTarget::Image, N_("Save Image As")},
    {WEBKIT_CONTEXT_MENU_ACTION_OPEN_VIDEO_IN_NEW_WINDOW, false, TTarget::Media, N_("Open Video in New Window")},
    {WEBKIT_CONTEXT_MENU_ACTION_DOWNLOAD_VIDEO_TO_DISK, true, TTarget::Media, N_("Download Video")},
    {WEBKIT_CONTEXT_MENU_ACTION_OPEN_AUDIO_IN_NEW_WINDOW, false, TTarget::Media, N_("Open Audio in New Window")},
    {WEBKIT_CONTEXT_MENU_ACTION_DOWNLOAD_AUDIO_TO_DISK, true, TTarget::Media, N_("Download Audio")},
};

const gchar* TargetUri(WebKitHitTestResult* hit, TTarget target) {
    switch (target) {
        case TTarget::Link: return webkit_hit_test_result_get_link_uri(hit);
        case TTarget::Image: return webkit_hit_test_result_get_image_uri(hit);
        case TTarget::Media: return webkit_hit_test_result_get_media_uri(hit);
    }
    return nullptr;
}

std::string RequestUri(WebKitURIRequest* request) {
    const gchar* uri = webkit_uri_request_get_uri(request);
    return uri != nullptr ? uri : "";
}

}  // namespace

TViewPolicy::TViewPolicy(WebKitWebView* view, const TBrowserServices& services)
    : FView(view),
      FServices(services),
      FOpenItem(g_simple_action_new("open-in-new-window", G_VARIANT_TYPE_STRING)),
      FOpenLinkItem(g_simple_action_new("open-link", G_VARIANT_TYPE_STRING)),
      FDownloadItem(g_simple_action_new("download", G_VARIANT_TYPE_STRING)) {
    FSignals.Connect(view, "decide-policy", OnDecidePolicy, this);
    FSignals.Connect(view, "create", OnCreate, this);
    FSignals.Connect(view, "context-menu", OnContextMenu, this);
    FSignals.Connect(FOpenItem.get(), "activate", OnOpenItem, this);
    FSignals.Connect(FOpenLinkItem.get(), "activate", OnOpenLinkItem, this);
    FSignals.Connect(FDownloadItem.get(), "activate", OnDownloadItem, this);
}

// A menu still on screen keeps the actions alive, but no longer reaches us.
TViewPolicy::~TViewPolicy() = default;

GtkWindow* TViewPolicy::Toplevel() const {
    GtkWidget* toplevel = gtk_widget_get_toplevel(GTK_WIDGET(FView));
    return gtk_widget_is_toplevel(toplevel) ? GTK_WINDOW(toplevel) : nullptr;
}

bool TViewPolicy::ConsumeActivation() {
    TUserActivation* activation = FServices.Gestures->Of(FView);
    return activation != nullptr && activation->Consume(TUserGestures::Now());
}

void TViewPolicy::MenuGesture() {
    if (TUserActivation* activation = FServices.Gestures->Of(FView)) activation->Gesture(TUserGestures::Now());
}

TViewPolicy::TRoute TViewPolicy::Route(const std::string& uri, const TRequest& request) {
    if (!FServices.Allow(uri)) return TRoute::Refused;
    const THandoff handoff = HandoffFor(uri, request.LinkToNewWindow, FServices.StartPageHost);
    if (handoff != THandoff::None) {
        // Nothing goes to another program unless the user started it, and one
        // gesture hands on one address: a page's script would otherwise launch
        // programs, or raise questions, at will.
        if (request.Gesture && ConsumeActivation()) {
            FServices.Handoff->HandOff(Toplevel(), MailtoWithoutAttachments(uri), handoff == THandoff::Ask);
        }
        return TRoute::HandedOff;
    }
    if (request.Window) {
        // WebKit would refuse the address to the page and leave the window empty.
        const gchar* page = webkit_web_view_get_uri(FView);
        if (!PageMayOpenWindow(page != nullptr ? page : "", uri)) return TRoute::Refused;
    }
    return TRoute::Load;
}

gboolean TViewPolicy::OnDecidePolicy(WebKitWebView* view, WebKitPolicyDecision* decision,
                                     WebKitPolicyDecisionType type, gpointer self) {
    const bool newWindow = type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION;
    if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && !newWindow) return FALSE;
    auto* policy = static_cast<TViewPolicy*>(self);
    WebKitNavigationAction* action =
        webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    const std::string uri = RequestUri(webkit_navigation_action_get_request(action));
    const bool gesture = webkit_navigation_action_is_user_gesture(action);
    const WebKitNavigationType kind = webkit_navigation_action_get_navigation_type(action);
    const bool link = kind == WEBKIT_NAVIGATION_TYPE_LINK_CLICKED;
    const TRoute route =
        policy->Route(uri, {.Gesture = gesture, .LinkToNewWindow = newWindow && link, .Window = newWindow});
    if (!newWindow && route != TRoute::Refused) {
        TUserActivation* activation = policy->FServices.Gestures->Of(view);
        const TUserActivation::TTime now = TUserGestures::Now();
        // A hand-off that spent the activation leaves the gesture its token.
        const TUserActivation::TToken token = gesture && activation != nullptr ? activation->Token(now) : 0;
        // A download this navigation turns into knows by this which gesture
        // started it.
        policy->FServices.Gestures->Note(view, uri, token);
        // A link or a form the user followed opens a page anew for the
        // limits; the page's own location changes do not.
        if (token != 0 && (link || kind == WEBKIT_NAVIGATION_TYPE_FORM_SUBMITTED)) {
            activation->UserNavigation(uri, now);
        }
    }
    // The page stays as it is, whatever becomes of the address.
    if (route == TRoute::Load) {
        webkit_policy_decision_use(decision);
    } else {
        webkit_policy_decision_ignore(decision);
    }
    return TRUE;
}

GtkWidget* TViewPolicy::OnCreate(WebKitWebView* view, WebKitNavigationAction* action, gpointer self) {
    // window.open, and new-window links the decision above let through; a
    // script's window of another site (a sign-in pop-up) opens here too.
    auto* policy = static_cast<TViewPolicy*>(self);
    const std::string uri = RequestUri(webkit_navigation_action_get_request(action));
    const bool gesture = webkit_navigation_action_is_user_gesture(action);
    if (policy->Route(uri, {.Gesture = gesture, .Window = true}) != TRoute::Load) return nullptr;
    // A window only for the user's gesture, and one per gesture: a page's or
    // a frame's timer would otherwise cover the screen with windows.
    if (!gesture || !policy->ConsumeActivation()) return nullptr;
    return GTK_WIDGET(policy->FServices.Windows->Create(view));
}

gboolean TViewPolicy::OnContextMenu(WebKitWebView*, WebKitContextMenu* menu, GdkEvent*, WebKitHitTestResult* hit,
                                    gpointer self) {
    auto* policy = static_cast<TViewPolicy*>(self);
    for (guint i = 0; i < webkit_context_menu_get_n_items(menu); ++i) {
        WebKitContextMenuItem* item = webkit_context_menu_get_item_at_position(menu, i);
        const WebKitContextMenuAction stock = webkit_context_menu_item_get_stock_action(item);
        if (stock == WEBKIT_CONTEXT_MENU_ACTION_OPEN_FRAME_IN_NEW_WINDOW) {
            webkit_context_menu_remove(menu, item);
            --i;
            continue;
        }
        const gchar* link = webkit_hit_test_result_get_link_uri(hit);
        if (stock == WEBKIT_CONTEXT_MENU_ACTION_OPEN_LINK && link != nullptr && !WebKitLoadsScheme(link)) {
            // WebKit's own item carries no gesture, and would hand nothing
            // on: this one does what a click on the link does.
            webkit_context_menu_remove(menu, item);
            webkit_context_menu_insert(menu,
                                       webkit_context_menu_item_new_from_gaction(
                                           G_ACTION(policy->FOpenLinkItem.get()), _("Open Link"),
                                           g_variant_new_string(link)),
                                       static_cast<gint>(i));
            continue;
        }
        for (const TMenuItem& own : kMenuItems) {
            const gchar* uri = own.Stock == stock ? TargetUri(hit, own.Target) : nullptr;
            if (uri == nullptr) continue;
            webkit_context_menu_remove(menu, item);
            // What the page could not open itself (a local file, a data:
            // page), and another program's address, are not offered.
            const gchar* page = webkit_web_view_get_uri(policy->FView);
            const bool offered =
                MenuOffersLinkElsewhere(page != nullptr ? page : "", uri, policy->FServices.StartPageHost);
            if (offered) {
                GAction* action = G_ACTION(own.Download ? policy->FDownloadItem.get() : policy->FOpenItem.get());
                webkit_context_menu_insert(
                    menu, webkit_context_menu_item_new_from_gaction(action, _(own.Label), g_variant_new_string(uri)),
                    static_cast<gint>(i));
            } else {
                --i;
            }
            break;
        }
    }
    return FALSE;
}

void TViewPolicy::OnOpenItem(GSimpleAction*, GVariant* variant, gpointer self) {
    auto* policy = static_cast<TViewPolicy*>(self);
    const std::string uri = g_variant_get_string(variant, nullptr);
    policy->MenuGesture();
    if (policy->Route(uri, {.Gesture = true, .LinkToNewWindow = true, .Window = true}) != TRoute::Load) return;
    if (policy->ConsumeActivation()) policy->FServices.Windows->Open(policy->FView, uri);
}

void TViewPolicy::OnOpenLinkItem(GSimpleAction*, GVariant* variant, gpointer self) {
    auto* policy = static_cast<TViewPolicy*>(self);
    const std::string uri = g_variant_get_string(variant, nullptr);
    policy->MenuGesture();
    // Offered only for what WebKit does not load: the road ends at the desktop.
    policy->Route(uri, {.Gesture = true});
}

void TViewPolicy::OnDownloadItem(GSimpleAction*, GVariant* variant, gpointer self) {
    auto* policy = static_cast<TViewPolicy*>(self);
    const std::string uri = g_variant_get_string(variant, nullptr);
    // Offered only for what WebKit loads, which no road hands on; the gesture
    // counts once the address may be fetched.
    if (policy->Route(uri, {.Window = true}) != TRoute::Load) return;
    policy->MenuGesture();
    TUserActivation* activation = policy->FServices.Gestures->Of(policy->FView);
    policy->FServices.Gestures->Note(policy->FView, uri,
                                     activation != nullptr ? activation->Token(TUserGestures::Now()) : 0);
    g_object_unref(webkit_web_view_download_uri(policy->FView, uri.c_str()));
}

}  // namespace quorvel::gtk
