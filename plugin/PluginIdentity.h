#pragma once
// How the plug-in presents itself to browsers: its name, its MIME type with
// description, and the description table built from the MIME description
// list. (pluginName, pluginDescription and pluginMimeDescription themselves
// are declared by the kit, which calls them.)

#include <map>
#include <string>

namespace tov {
extern const char* const kPluginName;          // "TovJS"
extern const char* const kMimeType;            // "application/x-tov"
extern const char* const kMimeDescription;     // "Motion control in the browser"
extern const char* const kMimeDescriptionList; // type::description;
}  // namespace tov

// MIME type -> description, ordered by type; built on the first lookup.
extern std::map<std::string, std::string> mimeDescriptionTable;

// Adds the entries of a "type:extensions:description;..." list to table:
// parts split at ";", fields at ":", empty ones kept; a part with at least
// three fields stores its third field under its first, replacing an earlier
// entry; shorter parts add nothing.
void parseMimeDescriptions(const std::string& list, std::map<std::string, std::string>& table);
