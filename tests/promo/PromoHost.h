// A host for the promotion tests: answers what the catalogue and ad managers ask (localized texts
// by key, a caches folder, the connection, installed packages), accepts the ad calls, and records
// every call as "method(args as JSON)". Thread-safe (the host may be asked from other threads).
#pragma once

#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "platform/HostBridge.h"

class PromoHost : public HostBridge {
public:
    std::optional<HostValue> CallStatic(const HostMethod& method,
                                        const std::vector<HostValue>& args) override {
        std::lock_guard<std::mutex> lock(m_lock);
        std::string call = std::string(method.name) + "(";
        for (size_t i = 0; i < args.size(); ++i) call += (i ? "," : "") + args[i].ToJson();
        m_calls.push_back(call + ")");
        switch (method.id) {
            case HostMethodId::LocalizedString: {
                auto it = strings.find(args.at(0).text);
                if (it == strings.end()) return HostValue::NullString();
                return HostValue::String(it->second);
            }
            case HostMethodId::GetCachesPath:
                return HostValue::String(cachesPath);
            case HostMethodId::IsInternetConnection:
                return HostValue::Bool(online);
            case HostMethodId::IsInstalledApp:
                return HostValue::Bool(installed.count(args.at(0).text) > 0);
            case HostMethodId::SelectViewAd:
            case HostMethodId::CopySaveDataToSDCard:
                return HostValue::Void();
            default:
                return std::nullopt;
        }
    }
    // The calls of one method since the last take, and forgets all calls.
    std::vector<std::string> TakeCalls(const std::string& method) {
        std::lock_guard<std::mutex> lock(m_lock);
        std::vector<std::string> out;
        for (const std::string& call : m_calls) {
            if (call.compare(0, method.size() + 1, method + "(") == 0) out.push_back(call);
        }
        m_calls.clear();
        return out;
    }

    std::map<std::string, std::string> strings;
    std::string cachesPath;
    bool online = true;
    std::set<std::string> installed;

private:
    std::mutex m_lock;
    std::vector<std::string> m_calls;
};
