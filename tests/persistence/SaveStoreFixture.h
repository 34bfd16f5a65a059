// A fresh store file in its own temporary folder for each test, opened through the engine's shared
// user defaults, plus helpers to look at the raw entries the way the file holds them.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "engine/base/Log.h"
#include "engine/services/UserDefault.h"
#include "persistence/CSaveDataBase.h"

class SaveStoreTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string tmpl = (std::filesystem::temp_directory_path() / "dh-persistence-XXXXXX").string();
        ASSERT_NE(::mkdtemp(tmpl.data()), nullptr);
        m_dir = tmpl + "/";
        eng::SetLogToStderr(false);  // restore and damage notices are expected here
        eng::UserDefault::SetFilePathOverride(StorePath());
        eng::UserDefault::Purge();
    }
    void TearDown() override {
        eng::UserDefault::Purge();
        eng::UserDefault::SetFilePathOverride("");
        eng::SetLogToStderr(true);
        std::error_code ignored;
        std::filesystem::remove_all(m_dir, ignored);
    }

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

    std::string m_dir;
};
