// The built-in default links of ControllerBridage::geturl, used when the host
// has no "mygameurl" (or it fails). Settings, not code: the environment
// variables TENROOMS_REVIEW_URL and TENROOMS_MORE_URL override the built-in
// values, and set() overrides both for the process.
//
// Depends on: engine platform (HostUrl), engine base (Log).
#pragma once

#include <string>

struct LinkSettings {
    std::string reviewUrl;  // kind "gamereview": the app's review page in the store
    std::string moreUrl;    // every other kind: the store page of the maker's apps

    // The values in force: set() if called, else the environment, else built-in.
    static const LinkSettings& get();
    // Overrides the values for the process (empty fields keep the built-in one).
    static void set(LinkSettings links);
    // Forgets set() and reads the environment again on the next get().
    static void reset();
    // The values compiled in.
    static LinkSettings builtIn();
};
