#pragma once
// The platform the kit runs on, as its browser shell sets it at activation
// ("Windows" and "IE" for the ActiveX shell).

#include <string>

namespace FB {

void setPlatform(const std::string& os, const std::string& browser);
std::string platformOS();
std::string platformBrowser();

}  // namespace FB
