// The program's own words in the user's language: its message catalog, and
// where the catalogs are found.
#pragma once

#include <functional>
#include <string>

namespace quorvel::gtk {

// Where the catalogs of a program at programPath are: beside an installed
// program (<prefix>/bin/x finds <prefix>/share/locale), else the build tree's
// when it has them (a program built there, under any name, wherever it was
// copied), else the folder of the configured install.
std::string LocaleFolder(const std::string& programPath, const std::string& buildFolder,
                         const std::string& installedFolder, const std::function<bool(const std::string&)>& isFolder);

// Takes the locale from the environment and binds the program's catalog;
// before GTK starts, so that GTK's own words and direction follow it too.
void UseUserLanguage();

}  // namespace quorvel::gtk
