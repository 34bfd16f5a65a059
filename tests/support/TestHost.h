// TestHost: the one fake host side of the tests. It records every call as "method(args as JSON)"
// and answers, in this order: an answer set for the method by name (Has), a rule set for the
// method (Answer: texts by key, the connection state, a caches folder...), then the fallback
// (none unless set: the host lacks the method and the game falls back). The hosts of the test
// folders are this host with their rules set. Thread-safe: the game may ask from other threads.
#pragma once

#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/HostBridge.h"
#include "platform/MyAPI.h"

class TestHost : public HostBridge {
public:
    using Rule = std::function<std::optional<HostValue>(const std::vector<HostValue>& args)>;

    // Installed as the game's host bridge while it lives, unless install is false (the fixture
    // installs it then).
    explicit TestHost(bool install = true) : m_installed(install) {
        if (m_installed) MyAPI::InstallHostBridge(this);
    }
    ~TestHost() override {
        if (m_installed) MyAPI::InstallHostBridge(nullptr);
    }
    TestHost(const TestHost&) = delete;
    TestHost& operator=(const TestHost&) = delete;

    std::optional<HostValue> CallStatic(const HostMethod& method,
                                        const std::vector<HostValue>& args) override {
        std::lock_guard<std::mutex> lock(m_lock);
        std::string call = std::string(method.name) + "(";
        for (size_t i = 0; i < args.size(); ++i) call += (i ? "," : "") + args[i].ToJson();
        calls.push_back(call + ")");
        auto answer = m_answers.find(method.name);
        if (answer != m_answers.end()) return answer->second;
        auto rule = m_rules.find(method.id);
        if (rule != m_rules.end()) return rule->second(args);
        return m_fallback;
    }

    // The method answers `answer` (void methods the host has answer Void).
    void Has(const std::string& method, HostValue answer = HostValue::Void()) {
        std::lock_guard<std::mutex> lock(m_lock);
        m_answers[method] = answer;
    }
    // The method answers what rule gives for the call's arguments.
    void Answer(HostMethodId method, Rule rule) {
        std::lock_guard<std::mutex> lock(m_lock);
        m_rules[method] = std::move(rule);
    }
    // What a method without an answer or a rule gives (nullopt: the host lacks it).
    void SetFallback(std::optional<HostValue> answer) {
        std::lock_guard<std::mutex> lock(m_lock);
        m_fallback = std::move(answer);
    }

    // The calls since the last take, and forgets them.
    std::vector<std::string> TakeCalls() {
        std::lock_guard<std::mutex> lock(m_lock);
        std::vector<std::string> out;
        out.swap(calls);
        return out;
    }
    // The calls of one method since the last take, and forgets all calls.
    std::vector<std::string> TakeCalls(const std::string& method) {
        std::lock_guard<std::mutex> lock(m_lock);
        std::vector<std::string> out = Of(method);
        calls.clear();
        return out;
    }
    // The calls of one method, in order (the whole call text), keeping them.
    std::vector<std::string> Calls(const std::string& method) const {
        std::lock_guard<std::mutex> lock(m_lock);
        return Of(method);
    }

    // Every call not taken yet; tests may clear it between steps.
    std::vector<std::string> calls;

private:
    std::vector<std::string> Of(const std::string& method) const {
        std::vector<std::string> out;
        for (const std::string& c : calls)
            if (c.compare(0, method.size() + 1, method + "(") == 0) out.push_back(c);
        return out;
    }

    mutable std::mutex m_lock;
    bool m_installed;
    std::map<std::string, HostValue> m_answers;
    std::map<HostMethodId, Rule> m_rules;
    std::optional<HostValue> m_fallback;
};
