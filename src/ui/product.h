// The program's name, its maker and its address, as its windows show them.
#pragma once

namespace qf {

constexpr const char* kApplicationTitle = "Quillfern 1.0.0";
constexpr const char* kMainWindowCaption = "Quillfern v 1.0.0";
constexpr const char* kMakerName = "Vantorel";
constexpr const char* kWebsiteAddress = "https://www.vantorel.example/";

}  // namespace qf
