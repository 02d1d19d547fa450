/*
 * Stateless helpers that decide where a browser window sends an address, and how it shows or
 * stores what it gets. Addresses are read with GLib's GUri. Their scheme, host and port drive the
 * choice between WebKit, the desktop and asking the user, and the match against the start page's
 * host. HandoffFor builds on the scheme and start-page tests, and MenuOffersLinkElsewhere builds
 * on HandoffFor and PageMayOpenWindow. The rest clean mailto addresses and download names, shorten
 * text, space retries, list start-page origins and spelling languages, and fit a window into an
 * area.
 */
#include "shell/gtk/browser_rules.h"

#include <algorithm>
#include <cstring>

#include "shell/gtk/glib_ptr.h"

namespace quorvel::gtk {
namespace {

// The longest file name Linux file systems take, in bytes.
constexpr std::size_t kMaxFileName = 255;
// A longer "extension" is part of the name, and is cut with it.
constexpr std::size_t kMaxExtension = 32;
constexpr int kFirstRetryMs = 1000;
constexpr int kLastRetryMs = 30000;

// Unparsable text gives null, which each caller here checks before use.
TGUriPtr ParseUri(const std::string& text) { return TGUriPtr{g_uri_parse(text.c_str(), G_URI_FLAGS_NONE, nullptr)}; }

int EffectivePort(GUri* uri) {
    const int port = g_uri_get_port(uri);
    // With no port written g_uri_get_port gives -1; then https means 443 and any other scheme 80.
    if (port > 0) return port;
    return g_ascii_strcasecmp(g_uri_get_scheme(uri), "https") == 0 ? 443 : 80;
}

// The first bytes of valid UTF-8 text, at most maxBytes, whole characters only.
std::string CutUtf8(const std::string& text, std::size_t maxBytes) {
    if (text.size() <= maxBytes) return text;
    std::size_t end = maxBytes;
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
    return text.substr(0, end);
}

// A field's name as a mail program reads it: escapes undone (even where the
// rest is not valid), in lower case, without leading blanks.
std::string FieldName(const std::string& raw) {
    std::string name;
    for (std::size_t i = 0; i < raw.size(); ++i) {
        // A "%" decodes only with two hex digits after it, so "%61ttach" reads "attach" while a
        // trailing "%4" stays as written.
        const int high = i + 2 < raw.size() && raw[i] == '%' ? g_ascii_xdigit_value(raw[i + 1]) : -1;
        const int low = high >= 0 ? g_ascii_xdigit_value(raw[i + 2]) : -1;
        if (low >= 0) {
            name += static_cast<char>(high * 16 + low);
            i += 2;
        } else {
            name += raw[i];
        }
    }
    std::string lower;
    for (char c : name) {
        // Blanks and "+" are dropped only before the first kept character.
        if (lower.empty() && (c == ' ' || c == '\t' || c == '+')) continue;
        lower += g_ascii_tolower(c);
    }
    return lower;
}

}  // namespace

std::string UriScheme(const std::string& uri) {
    const TGCharPtr scheme{g_uri_parse_scheme(uri.c_str())};
    if (!scheme) return std::string();
    return TGCharPtr{g_ascii_strdown(scheme.get(), -1)}.get();
}

bool WebKitLoadsScheme(const std::string& uri) {
    const std::string scheme = UriScheme(uri);
    // file: stays with WebKit, which refuses it to remote pages: a page must
    // not get a local file opened by the desktop.
    for (const char* own : {"", "http", "https", "about", "data", "blob", "javascript", "file"}) {
        if (scheme == own) return true;
    }
    return false;
}

bool IsWebAddress(const std::string& uri) {
    const std::string scheme = UriScheme(uri);
    return scheme == "http" || scheme == "https";
}

bool IsStartPageSite(const std::string& uri, const std::string& startPageHost) {
    if (!IsWebAddress(uri)) return false;
    TGUriPtr target = ParseUri(uri);
    TGUriPtr start = ParseUri("http://" + startPageHost + "/");
    if (!target || !start || g_uri_get_host(target.get()) == nullptr || g_uri_get_host(start.get()) == nullptr) {
        return false;
    }
    if (g_ascii_strcasecmp(g_uri_get_host(target.get()), g_uri_get_host(start.get())) != 0) return false;
    const int port = EffectivePort(target.get());
    if (port == EffectivePort(start.get())) return true;
    // A host named without a port is the same site over TLS.
    return g_uri_get_port(start.get()) <= 0 && port == 443 && UriScheme(uri) == "https";
}

std::string SiteOf(const std::string& uri) {
    const TGUriPtr parsed = ParseUri(uri);
    if (!parsed || g_uri_get_host(parsed.get()) == nullptr) return uri;
    const TGCharPtr scheme{g_ascii_strdown(g_uri_get_scheme(parsed.get()), -1)};
    const TGCharPtr host{g_ascii_strdown(g_uri_get_host(parsed.get()), -1)};
    const bool literalV6 = std::string(host.get()).find(':') != std::string::npos;
    std::string site = std::string(scheme.get()) + "://" + (literalV6 ? "[" : "") + host.get() + (literalV6 ? "]" : "");
    // The scheme's own port is left out, so that an address with it and one
    // without are the same site, and the user reads the site as written.
    const int port = EffectivePort(parsed.get());
    const bool defaultPort = (port == 443 && std::string(scheme.get()) == "https") ||
                             (port == 80 && std::string(scheme.get()) != "https");
    if (!defaultPort) site += ":" + std::to_string(port);
    return site;
}

std::string HostAndPortOf(const std::string& uri) {
    const TGUriPtr parsed = ParseUri(uri);
    const char* host = parsed ? g_uri_get_host(parsed.get()) : nullptr;
    // Unlike SiteOf there is no scheme, a port only when one is written, and the empty string
    // rather than the input on failure.
    if (host == nullptr || *host == '\0') return std::string();
    // An IPv6 literal keeps its brackets, or its port would read as part of it.
    std::string site = std::strchr(host, ':') != nullptr ? std::string("[") + host + "]" : std::string(host);
    const int port = g_uri_get_port(parsed.get());
    if (port > 0) site += ":" + std::to_string(port);
    return site;
}

THandoff HandoffFor(const std::string& uri, bool linkToNewWindow, const std::string& startPageHost) {
    if (WebKitLoadsScheme(uri)) {
        const bool linkOut = linkToNewWindow && IsWebAddress(uri) && !IsStartPageSite(uri, startPageHost);
        // Only a web link for a new window that leaves the start-page site goes to the desktop.
        // Outside WebKit's schemes, mailto goes to the desktop and anything else, such as "tel:",
        // is asked about.
        return linkOut ? THandoff::Desktop : THandoff::None;
    }
    return UriScheme(uri) == "mailto" ? THandoff::Desktop : THandoff::Ask;
}

bool PageMayOpenWindow(const std::string& pageUri, const std::string& target) {
    const std::string scheme = UriScheme(target);
    if (scheme.empty() || scheme == "http" || scheme == "https" || scheme == "about" || scheme == "blob") return true;
    // file: is allowed only from a page that is itself file:, and any scheme not named here is
    // refused.
    if (scheme == "file") return UriScheme(pageUri) == "file";
    return false;
}

bool MenuOffersLinkElsewhere(const std::string& pageUri, const std::string& uri, const std::string& startPageHost) {
    if (!WebKitLoadsScheme(uri)) return false;
    return PageMayOpenWindow(pageUri, uri) || HandoffFor(uri, true, startPageHost) != THandoff::None;
}

std::string MailtoWithoutAttachments(const std::string& uri) {
    const auto query = uri.find('?');
    if (UriScheme(uri) != "mailto" || query == std::string::npos) return uri;
    const auto fragment = uri.find('#', query);
    const std::string fields = uri.substr(query + 1, fragment == std::string::npos ? std::string::npos
                                                                                    : fragment - query - 1);
    std::string kept;
    bool dropped = false;
    std::size_t start = 0;
    while (start <= fields.size()) {
        auto end = fields.find('&', start);
        if (end == std::string::npos) end = fields.size();
        const std::string field = fields.substr(start, end - start);
        const std::string key = FieldName(field.substr(0, field.find('=')));
        // attach, attachment and whatever longer a program may read as them.
        if (key.rfind("attach", 0) == 0) {
            dropped = true;
        } else if (!field.empty() || end < fields.size()) {
            kept += (kept.empty() ? "" : "&") + field;
        }
        start = end + 1;
    }
    if (!dropped) return uri;
    std::string result = uri.substr(0, query);
    if (!kept.empty()) result += "?" + kept;
    if (fragment != std::string::npos) result += uri.substr(fragment);
    return result;
}

std::string ShownSite(const std::string& uri) {
    const TGUriPtr parsed = ParseUri(uri);
    if (!parsed || g_uri_get_host(parsed.get()) == nullptr || *g_uri_get_host(parsed.get()) == '\0') {
        return std::string();
    }
    // Host only, in lower case, with the port only when one is written.
    std::string site = TGCharPtr{g_ascii_strdown(g_uri_get_host(parsed.get()), -1)}.get();
    if (site.find(':') != std::string::npos) site = "[" + site + "]";
    if (g_uri_get_port(parsed.get()) > 0) site += ":" + std::to_string(g_uri_get_port(parsed.get()));
    return site;
}

std::string SafeFileName(const std::string& suggested) {
    const TGCharPtr base{g_path_get_basename(suggested.c_str())};
    // The file chooser takes UTF-8 only.
    std::string name(TGCharPtr{g_utf8_make_valid(base.get(), -1)}.get());
    for (char& c : name) {
        if (c == '/' || c == '\\' || static_cast<unsigned char>(c) < 0x20) c = '_';
    }
    const auto first = name.find_first_not_of(". ");
    // Leading dots and spaces go, so no name starts with either; a name made only of these becomes
    // "download".
    name = first == std::string::npos ? std::string() : name.substr(first);
    if (name.empty()) return "download";
    if (name.size() > kMaxFileName) {
        const auto dot = name.rfind('.');
        const std::string extension =
            dot != std::string::npos && name.size() - dot <= kMaxExtension ? name.substr(dot) : std::string();
        name = CutUtf8(name.substr(0, name.size() - extension.size()), kMaxFileName - extension.size()) + extension;
    }
    return name;
}

std::string ElideMiddle(const std::string& text, std::size_t maxChars) {
    const TGCharPtr valid{g_utf8_make_valid(text.c_str(), static_cast<gssize>(text.size()))};
    const auto length = static_cast<std::size_t>(g_utf8_strlen(valid.get(), -1));
    // Counts characters, not bytes. Below 3 there is no room for both ends and the ellipsis, so
    // the text comes back whole.
    if (length <= maxChars || maxChars < 3) return valid.get();
    const std::size_t head = (maxChars - 1) / 2;
    // Example: maxChars 7 on 10 characters gives head 3 and tail 3, so the result is three
    // characters, the ellipsis and the last three.
    const std::size_t tail = maxChars - 1 - head;
    const gchar* headEnd = g_utf8_offset_to_pointer(valid.get(), static_cast<glong>(head));
    const gchar* tailStart = g_utf8_offset_to_pointer(valid.get(), static_cast<glong>(length - tail));
    return std::string(const_cast<const gchar*>(valid.get()), headEnd) + "\u2026" + tailStart;
}

int NextRetryDelayMs(int previousMs) {
    if (previousMs <= 0) return kFirstRetryMs;
    // From 0 or less the delays run 1000, 2000, 4000, 8000, 16000; 16000 is at least 15000, so
    // 30000 follows and then repeats.
    return previousMs >= kLastRetryMs / 2 ? kLastRetryMs : previousMs * 2;
}

std::vector<TOrigin> StartPageOrigins(const std::string& startPageHost) {
    TGUriPtr start = ParseUri("http://" + startPageHost + "/");
    if (!start || g_uri_get_host(start.get()) == nullptr) return {};
    // As WebKit keeps origins: the host in lower case.
    const std::string host = TGCharPtr{g_ascii_strdown(g_uri_get_host(start.get()), -1)}.get();
    const int port = g_uri_get_port(start.get());
    if (port > 0) return {TOrigin{"http", host, port}};
    // A written port gives one http origin with it; without one, http and https both come with
    // port 0.
    return {TOrigin{"http", host, 0}, TOrigin{"https", host, 0}};
}

std::vector<std::string> SpellingLanguages(const std::vector<std::string>& localeNames) {
    std::vector<std::string> languages;
    for (const std::string& name : localeNames) {
        // Codeset and modifier are cut, so "en_US.UTF-8" gives "en_US".
        const std::string language = name.substr(0, name.find_first_of(".@"));
        if (language.empty() || language == "C" || language == "POSIX") continue;
        if (std::find(languages.begin(), languages.end(), language) == languages.end()) languages.push_back(language);
    }
    // The spell checker falls back from a territory to its language, so
    // "en" beside "en_US" loads the same dictionary again and every
    // suggestion comes twice.
    const auto covered = [&languages](const std::string& language) {
        return language.find('_') == std::string::npos &&
               std::any_of(languages.begin(), languages.end(), [&language](const std::string& other) {
                   return other.size() > language.size() && other.compare(0, language.size(), language) == 0 &&
                          other[language.size()] == '_';
               });
    };
    std::vector<std::string> kept;
    for (const std::string& language : languages) {
        // Example: "en_US.UTF-8", "en" and "de" give "en_US" and "de"; a name with a territory is
        // never dropped.
        if (!covered(language)) kept.push_back(language);
    }
    return kept;
}

TBox FitInside(const TBox& window, const TBox& area) {
    TBox fitted = window;
    fitted.Width = std::max(1, std::min(window.Width, area.Width));
    fitted.Height = std::max(1, std::min(window.Height, area.Height));
    fitted.X = std::max(area.X, std::min(window.X, area.X + area.Width - fitted.Width));
    // Example: an 800x600 window at x 1900 in a 1920-wide area at 0 moves to x 1120. Sizes never
    // fall below 1, even in an empty area.
    fitted.Y = std::max(area.Y, std::min(window.Y, area.Y + area.Height - fitted.Height));
    return fitted;
}

}  // namespace quorvel::gtk
