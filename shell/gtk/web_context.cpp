#include "shell/gtk/web_context.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <glib/gi18n.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include "base/posix/unique_fd.h"
#include "quorvel/config.h"
#include "report/install_marker.h"
#include "shell/gtk/browser_rules.h"
#include "shell/gtk/memory_ceiling.h"
#include "shell/gtk/notifications.h"
#include "shell/gtk/sandbox_probe.h"

namespace quorvel::gtk {
namespace {

// The browser's cookies and site data live in the user's data folder, as the
// system browser keeps them for the Windows program.
constexpr const char* kBrowserFolder = "quorvel-browser";
// With no dictionary for any of the user's languages.
constexpr const char* kFallbackLanguage = "en_US";

// Fractions of the memory ceiling. WebKit refreshes its own footprint figure
// about once a second, so a page growing at 200 MB/s is ended up to 280 MB
// past the kill threshold: at 0.65 with a quarter-second poll a loaded
// machine saw 611 MiB of PSS under a 512 MiB ceiling, close to 1.25 times
// it, hence 0.6. Caches go from half the ceiling on, well above what a mail
// page keeps.
constexpr double kFreeCachesAt = 0.5;
constexpr double kFreeEverythingAt = 0.55;
constexpr double kEndAt = 0.6;
constexpr double kPollSeconds = 0.25;

using TPressureSettingsPtr =
    TScopedGeneric<WebKitMemoryPressureSettings*,
                   TNullHandleTraits<WebKitMemoryPressureSettings*, webkit_memory_pressure_settings_free>>;

TPressureSettingsPtr MemoryPressureSettings() {
    TPressureSettingsPtr settings{webkit_memory_pressure_settings_new()};
    webkit_memory_pressure_settings_set_memory_limit(settings.Get(), MemoryCeilingMiB());
    // Each threshold must stay above the one below it at the time it is set,
    // or WebKit keeps the old one: from the top down.
    webkit_memory_pressure_settings_set_kill_threshold(settings.Get(), kEndAt);
    webkit_memory_pressure_settings_set_strict_threshold(settings.Get(), kFreeEverythingAt);
    webkit_memory_pressure_settings_set_conservative_threshold(settings.Get(), kFreeCachesAt);
    webkit_memory_pressure_settings_set_poll_interval(settings.Get(), kPollSeconds);
    return settings;
}

std::string CacheFolder() { return std::string(g_get_user_cache_dir()) + "/" + kBrowserFolder; }

std::string GStreamerFolder() { return CacheFolder() + "/gstreamer-1.0"; }

void Complain(const std::string& path, int error) {
    std::fprintf(stderr, "quorvel: cannot keep %s for the user alone: %s\n", path.c_str(), std::strerror(error));
}

}  // namespace

std::string BrowserDataFolder() { return GetLocalAppDataPath() + "/" + kBrowserFolder; }

void MakePrivateFolder(const std::string& path) {
    if (g_mkdir_with_parents(path.c_str(), 0700) != 0) {
        Complain(path, errno);
        return;
    }
    // Opened, not named again, so that what is checked is what is changed.
    const TUniqueFd fd{open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC)};
    if (!fd.IsValid()) {
        // A link the user made points where the user wants: not followed.
        if (errno != ELOOP && errno != ENOTDIR) Complain(path, errno);
        return;
    }
    struct stat info {};
    if (fstat(fd.Get(), &info) != 0) {
        Complain(path, errno);
    } else if (info.st_uid == geteuid() && (info.st_mode & 077) != 0 &&
               fchmod(fd.Get(), info.st_mode & 07700) != 0) {
        Complain(path, errno);
    }
}

std::string ForeignFolderReason(const std::string& path) {
    struct stat link {};
    if (lstat(path.c_str(), &link) != 0) return errno == ENOENT ? std::string() : std::strerror(errno);
    const uid_t user = geteuid();
    if (S_ISLNK(link.st_mode)) {
        if (link.st_uid != user) return N_("it is a symbolic link that belongs to another user");
        struct stat target {};
        if (stat(path.c_str(), &target) != 0) return std::string("it is a symbolic link that leads nowhere: ") +
                                                      std::strerror(errno);
        if (!S_ISDIR(target.st_mode)) return N_("it is a symbolic link to something other than a folder");
        if (target.st_uid != user) return N_("it is a symbolic link to a folder that belongs to another user");
        return std::string();
    }
    if (!S_ISDIR(link.st_mode)) return N_("it is not a folder");
    if (link.st_uid != user) return N_("it belongs to another user");
    return std::string();
}

void TWebContext::PrepareProcess() {
    g_set_application_name("Quorvel");
    // WebKit names the program to the notification server and the desktop
    // portals by the default application's ID, which is the installed desktop
    // entry's name; it is never registered on the bus.
    static TGObjectPtr<GApplication> application{
        g_application_new(config::kApplicationId, G_APPLICATION_NON_UNIQUE)};
    g_application_set_default(application.get());
    // Not inside a cache folder the shell will not use (see the context).
    if (!ForeignFolderReason(CacheFolder()).empty()) return;
    MakePrivateFolder(GStreamerFolder());
    g_setenv("GST_REGISTRY", (GStreamerFolder() + "/registry.bin").c_str(), FALSE);
}

TWebContext::TWebContext(std::string startPageHost) : FStartPageHost(std::move(startPageHost)) {
    const std::string data = BrowserDataFolder();
    const std::string cache = CacheFolder();
    for (const std::string& folder : {data, cache}) {
        const std::string reason = ForeignFolderReason(folder);
        if (reason.empty() || !FInMemoryReason.empty()) continue;
        // Another user could read the mail there, or plant cookies: nothing
        // of the session goes into it.
        // The reason in the user's words where it is one of ours; a system
        // error's text comes in the system's.
        const TGCharPtr text{g_strdup_printf(
            _("The folder %s is not used: %s. This session is kept in memory only and ends with the program."),
            folder.c_str(), _(reason.c_str()))};
        FInMemoryReason = text.get();
        std::fprintf(stderr, "quorvel: not using %s: %s; the session is kept in memory only\n", folder.c_str(),
                     reason.c_str());
    }
    // Without a limit of its own WebKit never ends a web process for memory,
    // and a page that keeps what it loads grows until the kernel's
    // out-of-memory killer picks a process, the shell itself included. The
    // network process's limit must be set before any data manager exists.
    const TPressureSettingsPtr pressure = MemoryPressureSettings();
    webkit_website_data_manager_set_memory_pressure_settings(pressure.Get());
    TGObjectPtr<WebKitWebsiteDataManager> manager;
    if (FInMemoryReason.empty()) {
        // Before WebKit writes the session's cookies and mail into them.
        MakePrivateFolder(data);
        MakePrivateFolder(cache);
        manager.reset(webkit_website_data_manager_new("base-data-directory", data.c_str(), "base-cache-directory",
                                                      cache.c_str(), nullptr));
        webkit_cookie_manager_set_persistent_storage(webkit_website_data_manager_get_cookie_manager(manager.get()),
                                                     (data + "/cookies.sqlite").c_str(),
                                                     WEBKIT_COOKIE_PERSISTENT_STORAGE_SQLITE);
    } else {
        manager.reset(webkit_website_data_manager_new_ephemeral());
    }
    // The web processes' limit is a construct-only property.
    FContext.reset(WEBKIT_WEB_CONTEXT(g_object_new(WEBKIT_TYPE_WEB_CONTEXT, "website-data-manager", manager.get(),
                                                   "memory-pressure-settings", pressure.Get(), nullptr)));
    if (TSandboxProbe::Instance().CanRun()) webkit_web_context_set_sandbox_enabled(FContext.get(), TRUE);
    FGrant = std::make_unique<TNotificationGrant>(FContext.get(), FStartPageHost);
    KeepNotificationsAtTheEnd();
    webkit_web_context_set_spell_checking_enabled(FContext.get(), TRUE);
}

TWebContext::~TWebContext() {
    FSignals.DisconnectAll();
    FSpellingSource.Reset();
}

GtkWidget* TWebContext::NewView() {
    GtkWidget* view = webkit_web_view_new_with_context(FContext.get());
    if (!FSpellingAsked) FSignals.Connect(view, "load-changed", OnLoadChanged, this);
    WebKitSettings* settings = webkit_web_view_get_settings(WEBKIT_WEB_VIEW(view));
    // Measured: without GPU compositing the shell and its web processes take
    // about a quarter less memory and start sooner; a mail page needs neither
    // WebGL nor accelerated layers.
    webkit_settings_set_hardware_acceleration_policy(settings, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
    webkit_settings_set_enable_webgl(settings, FALSE);
    // A mail page keeps its state on its server: restored from the page cache
    // (Back, a closing window's opener.history.back()) its scripts stay
    // stopped, where a page loaded again works. The bench measures no slower
    // start and no more memory without it.
    webkit_settings_set_enable_page_cache(settings, FALSE);
    // As the Windows control does: every window.open reaches the guard,
    // instead of WebKit dropping the ones made without a click.
    webkit_settings_set_javascript_can_open_windows_automatically(settings, TRUE);
    // Once: second windows, related views, share this view's scripts.
    FGrant->AddTo(WEBKIT_WEB_VIEW(view));
    return view;
}

void TWebContext::OnLoadChanged(WebKitWebView*, WebKitLoadEvent event, gpointer self) {
    auto* context = static_cast<TWebContext*>(self);
    if (event != WEBKIT_LOAD_FINISHED || context->FSpellingAsked) return;
    context->FSpellingAsked = true;
    // Loading a dictionary holds this thread for tens of milliseconds, which
    // during start-up would hold the web process's first requests too: it
    // waits until the first page has loaded (or failed to).
    context->FSpellingSource.Reset(g_idle_add_full(G_PRIORITY_LOW, OnLoadSpelling, context, nullptr));
}

gboolean TWebContext::OnLoadSpelling(gpointer self) {
    auto* context = static_cast<TWebContext*>(self);
    // Ends itself: its id is no longer ours to remove.
    static_cast<void>(context->FSpellingSource.Release());
    std::vector<std::string> names;
    for (const gchar* const* name = g_get_language_names(); *name != nullptr; ++name) names.emplace_back(*name);
    std::vector<const gchar*> languages;
    const std::vector<std::string> wanted = SpellingLanguages(names);
    for (const std::string& language : wanted) languages.push_back(language.c_str());
    languages.push_back(nullptr);
    webkit_web_context_set_spell_checking_languages(context->Context(), languages.data());
    // WebKit keeps only the languages it has a dictionary for, named as the
    // dictionaries it loaded are: two names of one dictionary are one.
    const gchar* const* loaded = webkit_web_context_get_spell_checking_languages(context->Context());
    if (loaded == nullptr) {
        const gchar* fallback[] = {kFallbackLanguage, nullptr};
        webkit_web_context_set_spell_checking_languages(context->Context(), fallback);
        return G_SOURCE_REMOVE;
    }
    std::vector<std::string> dictionaries;
    for (const gchar* const* name = loaded; *name != nullptr; ++name) dictionaries.emplace_back(*name);
    const std::vector<std::string> once = SpellingLanguages(dictionaries);
    if (once != dictionaries && !once.empty()) {
        languages.clear();
        for (const std::string& language : once) languages.push_back(language.c_str());
        languages.push_back(nullptr);
        webkit_web_context_set_spell_checking_languages(context->Context(), languages.data());
    }
    return G_SOURCE_REMOVE;
}

}  // namespace quorvel::gtk
