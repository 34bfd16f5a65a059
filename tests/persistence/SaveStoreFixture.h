// A fresh store file in the screen sandbox's private folder for each test, opened through the
// engine's shared user defaults, plus helpers to look at the raw entries the way the file holds them.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "engine/base/Log.h"
#include "engine/services/UserDefault.h"
#include "persistence/CSaveDataBase.h"
#include "tests/support/ScreenSandbox.h"

class SaveStoreTest : public ::testing::Test {
protected:
    // The sandbox keeps the log quiet: restore and damage notices are expected here.
    void SetUp() override {
        ASSERT_TRUE(m_sandbox.Open("dh-persistence"));
        m_dir = m_sandbox.dir;
    }
    void TearDown() override { m_sandbox.Close(); }

    std::string StorePath() const { return m_dir + eng::UserDefault::kFileName; }
    std::string BackupPath() const { return StorePath() + ".bak"; }
    static bool Exists(const std::string& path) { return std::filesystem::exists(path); }
    static std::string ReadText(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        std::stringstream all;
        all << in.rdbuf();
        return all.str();
    }
    static void WriteText(const std::string& path, const std::string& text) {
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out << text;
    }
    static eng::UserDefault& Store() { return eng::UserDefault::Get(); }
    static std::string H(const std::string& key) { return CSaveDataBase::HiddenKey(key); }
    static std::string Check(const std::string& key) { return H(key + "Check"); }

    ScreenSandbox m_sandbox;
    std::string m_dir;  // the sandbox's folder, ending in '/'
};
