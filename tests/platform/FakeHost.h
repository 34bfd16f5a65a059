// A host bridge for tests: records every call as "method(args as JSON)" and answers what the test
// set for the method; a method without an answer is one the host does not have.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "platform/MyAPI.h"

class FakeHost : public HostBridge {
public:
    FakeHost() { MyAPI::InstallHostBridge(this); }
    ~FakeHost() override { MyAPI::InstallHostBridge(nullptr); }

    std::optional<HostValue> CallStatic(const HostMethod& method,
                                        const std::vector<HostValue>& args) override {
        std::string call = std::string(method.name) + "(";
        for (size_t i = 0; i < args.size(); ++i) call += (i ? "," : "") + args[i].ToJson();
        m_calls.push_back(call + ")");
        auto it = m_answers.find(method.name);
        if (it == m_answers.end()) return std::nullopt;
        return it->second;
    }

    // Void methods the host has answer Void.
    void Has(const std::string& method, HostValue answer = HostValue::Void()) { m_answers[method] = answer; }
    // The calls since the last take, and forgets them.
    std::vector<std::string> TakeCalls() {
        std::vector<std::string> calls;
        calls.swap(m_calls);
        return calls;
    }

private:
    std::map<std::string, HostValue> m_answers;
    std::vector<std::string> m_calls;
};
