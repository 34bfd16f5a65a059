// Shared fixture of the engine tests: a fresh director (null renderer, 320 x 480) around each
// test, the log kept off standard error, and a way to advance frames of 1/60 s.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/Engine.h"
#include "tests/support/TestDriver.h"

class EngineTest : public ::testing::Test {
protected:
    void SetUp() override {
        eng::SetLogToStderr(false);
        eng::Director::Get().Reset();
        m_liveBefore = eng::Ref::GetLiveCount();
    }
    void TearDown() override {
        eng::Director::Get().Reset();
        eng::TextureCache::Get().RemoveAllTextures();
        eng::SetTraceSink(nullptr);
        eng::SetLogToStderr(true);
    }
    static void Frames(int n, float dt = 1.0f / 60) { TestDriver::Frames(n, dt); }
    // Runs a fresh scene holding `layer` (if any) as the running scene.
    static eng::Scene* RunScene(eng::Node* layer = nullptr) { return TestDriver::RunScene(layer); }
    // Collects trace bodies while a test runs.
    void CaptureTrace() {
        m_trace.clear();
        eng::SetTraceSink([this](const std::string& body) { m_trace.push_back(body); });
    }
    std::vector<std::string> TraceWith(const std::string& needle) const {
        std::vector<std::string> out;
        for (const std::string& line : m_trace) {
            if (line.find(needle) != std::string::npos) out.push_back(line);
        }
        return out;
    }

    size_t m_liveBefore = 0;
    std::vector<std::string> m_trace;
};
