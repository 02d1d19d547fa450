#include "shell/gtk/translation.h"

#include <glib.h>
#include <libintl.h>

#include <clocale>

#include "shell/gtk/glib_ptr.h"

namespace quorvel::gtk {

std::string LocaleFolder(const std::string& programPath, const std::string& buildFolder,
                         const std::string& installedFolder, const std::function<bool(const std::string&)>& isFolder) {
    if (!programPath.empty()) {
        const TGCharPtr folder{g_path_get_dirname(programPath.c_str())};
        const TGCharPtr name{g_path_get_basename(folder.get())};
        if (g_strcmp0(name.get(), "bin") == 0) {
            const TGCharPtr prefix{g_path_get_dirname(folder.get())};
            const TGCharPtr beside{g_build_filename(prefix.get(), "share", "locale", nullptr)};
            if (isFolder(beside.get())) return beside.get();
        }
    }
    if (!buildFolder.empty() && isFolder(buildFolder)) return buildFolder;
    return installedFolder;
}

void UseUserLanguage() {
    std::setlocale(LC_ALL, "");
    const TGCharPtr program{g_file_read_link("/proc/self/exe", nullptr)};
    const std::string folder =
        LocaleFolder(program ? program.get() : "", QUORVEL_BUILD_LOCALE_DIR, QUORVEL_INSTALLED_LOCALE_DIR,
                     [](const std::string& path) { return g_file_test(path.c_str(), G_FILE_TEST_IS_DIR) != FALSE; });
    bindtextdomain(GETTEXT_PACKAGE, folder.c_str());
    bind_textdomain_codeset(GETTEXT_PACKAGE, "UTF-8");
    textdomain(GETTEXT_PACKAGE);
}

}  // namespace quorvel::gtk
