// A host for the promotion tests: answers what the catalogue and ad managers ask (localized texts
// by key, a caches folder, the connection, installed packages), accepts the ad calls, and records
// every call as "method(args as JSON)". The shared test host with these rules; the fixture
// installs it. Thread-safe (the host may be asked from other threads).
#pragma once

#include <map>
#include <set>
#include <string>

#include "tests/support/TestHost.h"

class PromoHost : public TestHost {
public:
    PromoHost() : TestHost(false) {
        Answer(HostMethodId::LocalizedString, [this](const std::vector<HostValue>& args) {
            auto it = strings.find(args.at(0).text);
            return it == strings.end() ? HostValue::NullString() : HostValue::String(it->second);
        });
        Answer(HostMethodId::GetCachesPath, [this](const auto&) { return HostValue::String(cachesPath); });
        Answer(HostMethodId::IsInternetConnection, [this](const auto&) { return HostValue::Bool(online); });
        Answer(HostMethodId::IsInstalledApp, [this](const std::vector<HostValue>& args) {
            return HostValue::Bool(installed.count(args.at(0).text) > 0);
        });
        Has("SelectViewAd");
        Has("CopySaveDataToSDCard");
    }

    std::map<std::string, std::string> strings;
    std::string cachesPath;
    bool online = true;
    std::set<std::string> installed;
};
