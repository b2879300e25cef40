/*
 * Answers the kit's questions about the plug-in's name and MIME types from constants, and finds a
 * description in a table parsed from the MIME description list at the first request.
 */
#include "PluginIdentity.h"

#include <exception>
#include <vector>

#include <boost/algorithm/string/classification.hpp>
#include <boost/algorithm/string/split.hpp>

#include "FactoryBase.h"

namespace tov {
const char* const kPluginName = "TovJS";
const char* const kMimeType = "application/x-tov";
const char* const kMimeDescription = "Motion control in the browser";
const char* const kMimeDescriptionList = "application/x-tov::Motion control in the browser;";
}  // namespace tov

std::map<std::string, std::string> mimeDescriptionTable;

namespace {
bool mimeDescriptionTableBuilt = false;
}  // namespace

void parseMimeDescriptions(const std::string& list, std::map<std::string, std::string>& table) {
    std::vector<std::string> parts;
    boost::algorithm::split(parts, list, boost::algorithm::is_any_of(";"), boost::algorithm::token_compress_off);
    for (const std::string& part : parts) {
        std::vector<std::string> fields;
        boost::algorithm::split(fields, part, boost::algorithm::is_any_of(":"), boost::algorithm::token_compress_off);
        // The built-in list ends in ";", so it splits into one full entry and one empty part. The
        // entry has three fields with an empty middle one and is stored; the empty part has one
        // field and is skipped.
        if (fields.size() >= 3) table[fields[0]] = fields[2];
    }
}

std::string pluginName() { return tov::kPluginName; }

std::string pluginMimeDescription() { return tov::kMimeDescriptionList; }

std::string pluginDescription(const std::string& mimeType) {
    try {
        // The flag is set only after parsing returns, so a parse that throws is repeated at the
        // next call, overwriting whatever entries it had stored.
        if (!mimeDescriptionTableBuilt) {
            parseMimeDescriptions(tov::kMimeDescriptionList, mimeDescriptionTable);
            mimeDescriptionTableBuilt = true;
        }
        // An unknown type is added with the empty description, which is the answer.
        return mimeDescriptionTable[mimeType];
    } catch (const std::exception&) {
        return "Unknown Description";
    }
}
