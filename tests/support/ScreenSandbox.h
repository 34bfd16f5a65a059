// ScreenSandbox: where every screen test starts and what it leaves behind: a fresh director on
// the null renderer, the save store in a private temporary folder, a quiet log; and on Close the
// scene gone, the main-thread queue and texture cache emptied, the store and folder removed.
#pragma once

#include <stdlib.h>

#include <filesystem>
#include <string>

#include "engine/base/Log.h"
#include "engine/core/Director.h"
#include "engine/core/MainThreadQueue.h"
#include "engine/gfx/TextureCache.h"
#include "engine/services/UserDefault.h"

struct ScreenSandbox {
    std::string dir;  // the private folder, ending in '/'

    // False when the temporary folder cannot be made.
    bool Open(const std::string& prefix) {
        eng::SetLogToStderr(false);
        eng::Director::Get().Reset();
        std::string tmpl = (std::filesystem::temp_directory_path() / (prefix + "-XXXXXX")).string();
        if (::mkdtemp(tmpl.data()) == nullptr) return false;
        dir = tmpl + "/";
        eng::UserDefault::SetFilePathOverride(dir + eng::UserDefault::kFileName);
        eng::UserDefault::Purge();
        return true;
    }

    void Close() {
        eng::Director::Get().Reset();
        eng::MainThreadQueue::Get().Drain();
        eng::TextureCache::Get().RemoveAllTextures();
        eng::UserDefault::Purge();
        eng::UserDefault::SetFilePathOverride("");
        std::error_code ignored;
        if (!dir.empty()) std::filesystem::remove_all(dir, ignored);
        eng::SetLogToStderr(true);
    }
};
