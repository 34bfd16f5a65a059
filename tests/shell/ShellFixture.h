// Shared fixture of the shell tests: the screen sandbox (a fresh director on the null renderer, the
// save store in a private temporary folder, a quiet log), small real PNG files on the search path, the trace
// captured, and frames of 1/60 s driven by hand.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "engine/base/Log.h"
#include "engine/base/Trace.h"
#include "engine/core/Director.h"
#include "engine/core/ResourcePath.h"
#include "engine/gfx/Image.h"
#include "engine/gfx/TextureCache.h"
#include "engine/scene/Scene.h"
#include "engine/services/UserDefault.h"
#include "tests/support/NoGameServer.h"
#include "tests/support/ScreenSandbox.h"
#include "tests/support/TestDriver.h"

class ShellTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(m_sandbox.Open("dh-shell"));
        NoGameServer::Use();  // no request reaches a server on the built-in address
        m_dir = m_sandbox.dir;
        eng::AddSearchPath(m_dir, true);
        eng::SetTraceSink([this](const std::string& body) { m_trace.push_back(body); });
    }
    void TearDown() override {
        m_sandbox.Close();
        eng::SetTraceSink(nullptr);
        eng::ResetSearchPaths();
    }

    static void Frames(int n, float dt = 1.0f / 60) { TestDriver::Frames(n, dt); }
    static eng::Scene* RunScene(eng::Node* layer) { return TestDriver::RunScene(layer); }
    // A w x h picture in the test's folder, found by name through the search paths.
    void WritePng(const std::string& name, int w = 8, int h = 8) {
        eng::Image image;
        ASSERT_TRUE(image.InitWithRgba(w, h, std::vector<uint8_t>(size_t(w * h * 4), 200)));
        ASSERT_TRUE(image.SaveToPng(m_dir + name));
    }
    static std::string ReadFile(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        std::stringstream all;
        all << in.rdbuf();
        return all.str();
    }
    std::vector<std::string> TraceWith(const std::string& needle) const {
        std::vector<std::string> out;
        for (const std::string& line : m_trace) {
            if (line.find(needle) != std::string::npos) out.push_back(line);
        }
        return out;
    }

    ScreenSandbox m_sandbox;
    std::string m_dir;  // the sandbox's folder, ending in '/'
    std::vector<std::string> m_trace;
};
