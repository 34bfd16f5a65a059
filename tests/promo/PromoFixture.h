// Shared fixture of the promotion tests: the screen sandbox (a fresh director, the save store in
// a private temp folder, a quiet log), the recording host (PromoHost.h) with a caches folder there, the trace
// and the log captured, frames of 1/60 s driven by hand.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "engine/base/Log.h"
#include "engine/base/Trace.h"
#include "engine/core/Director.h"
#include "engine/core/MainThreadQueue.h"
#include "engine/services/HttpClient.h"
#include "engine/services/UserDefault.h"
#include "persistence/CSettings.h"
#include "platform/MyAPI.h"
#include "promo/PromoWeb.h"
#include "tests/promo/PromoHost.h"
#include "tests/support/ScreenSandbox.h"
#include "tests/support/TestDriver.h"

class PromoTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(m_sandbox.Open("dh-promo"));
        m_dir = m_sandbox.dir.substr(0, m_sandbox.dir.size() - 1);
        m_caches = m_dir + "/caches";
        std::filesystem::create_directories(m_caches);
        m_storePath = m_dir + "/" + eng::UserDefault::kFileName;
        m_host.cachesPath = m_caches;
        m_host.strings = {{"AdMediationFileName", "ad_mediation.plist"},
                          {"AppURLFormatGoogle", "https://play.google.com/store/apps/details?id=%s"}};
        MyAPI::InstallHostBridge(&m_host);
        eng::SetTraceSink([this](const std::string& body) {
            std::lock_guard<std::mutex> lock(m_traceLock);
            m_trace.push_back(body);
        });
        ResetSettings();
        m_savedBase = PromoWeb::GetBaseURL();
    }
    void TearDown() override {
        // Nothing of this test may arrive in the next one.
        WaitUntil([] { return eng::HttpClient::Get().InFlight() == 0; });
        eng::MainThreadQueue::Get().Drain();
        PromoWeb::SetBaseURL(m_savedBase);
        eng::SetTraceSink(nullptr);
        MyAPI::InstallHostBridge(nullptr);
        m_sandbox.Close();
    }

    // The shared settings object keeps its fields between tests; each starts from the defaults.
    static void ResetSettings() {
        CSettings* s = CSettings::sharedSettings();
        s->m_timeAppInfoDownload = 0;
        s->m_timeAdRefreshTime = 30;
        s->m_enableGameFeat = true;
        s->m_enableIconAd = true;
        s->m_enablePopupAd = false;
    }

    // Runs a condition until it holds, with frames of the engine in between; the deadline only
    // keeps a broken build from hanging.
    static bool WaitUntil(const std::function<bool()>& done, double seconds = 20) {
        return TestDriver::FramesUntilDeadline(done, seconds);
    }

    static std::string ReadFile(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        std::stringstream all;
        all << in.rdbuf();
        return all.str();
    }
    static void WriteFile(const std::string& path, const std::string& bytes) {
        std::filesystem::create_directories(std::filesystem::path(path).parent_path());
        std::ofstream out(path, std::ios::binary);
        out << bytes;
    }
    static bool Exists(const std::string& path) { return std::filesystem::exists(path); }

    std::vector<std::string> TraceWith(const std::string& needle) {
        std::lock_guard<std::mutex> lock(m_traceLock);
        std::vector<std::string> out;
        for (const std::string& line : m_trace) {
            if (line.find(needle) != std::string::npos) out.push_back(line);
        }
        return out;
    }
    std::vector<std::string> LogLines() { return TraceWith("\"event\":\"diag\""); }

    ScreenSandbox m_sandbox;
    std::string m_dir;  // the sandbox's folder, without the final '/'
    std::string m_caches;
    std::string m_storePath;
    PromoHost m_host;
    std::mutex m_traceLock;
    std::vector<std::string> m_trace;
    std::string m_savedBase;
};

// Property-list text of a whole document whose top-level dictionary holds body.
inline std::string Plist(const std::string& body) {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">\n<dict>\n" + body +
           "</dict>\n</plist>\n";
}
