// Catalogue fixture: list files and icons written as the manager caches them (or as a web folder
// serves them), and frames that step one manager.
#pragma once

#include <unistd.h>

#include <vector>

#include "engine/gfx/Image.h"
#include "hash/CGetMD5.h"
#include "promo/CAppInfoDownloadManager.h"
#include "promo/PromoFixture.h"

struct CatalogueEntry {
    std::string index;
    std::string appID;
    std::string md5;
    std::string group;  // "" for none
};

inline std::string CatalogueList(const std::vector<CatalogueEntry>& entries) {
    std::string body = "<key>root</key><array>";
    for (const CatalogueEntry& e : entries) {
        body += "<dict>";
        if (!e.group.empty()) body += "<key>group_type</key><string>" + e.group + "</string>";
        body += "<key>index</key><string>" + e.index + "</string><key>app_id_android</key><string>" +
                e.appID + "</string><key>md5_normal</key><string>" + e.md5 + "</string></dict>";
    }
    return Plist(body + "</array>");
}

inline std::string MD5Text(const std::string& bytes) {
    CGetMD5 md5;
    md5.Update(bytes.data(), bytes.size());
    char hex[33];
    md5.GetStr(hex);
    return hex;
}

class CatalogueTest : public PromoTest {
protected:
    std::string AppInfoDir() const { return m_caches + "/app_info"; }

    // A small real PNG whose pixels depend on seed, so every icon has its own digest.
    static std::string IconBytes(int seed, int side = 8) {
        eng::Image image;
        std::vector<uint8_t> pixels(size_t(side * side * 4), uint8_t(seed * 37 + 11));
        EXPECT_TRUE(image.InitWithRgba(side, side, pixels));
        // One file per process: the tests of this program run side by side under ctest -j.
        const std::string tmp = (std::filesystem::temp_directory_path() /
                                 ("dh-promo-icon-" + std::to_string(::getpid()) + ".png"))
                                    .string();
        EXPECT_TRUE(image.SaveToPng(tmp));
        std::string bytes = ReadFile(tmp);
        std::filesystem::remove(tmp);
        return bytes;
    }
    // Entry "index" of app "jp.co.pellomarin.app<index>" whose icon is IconBytes(seed).
    static CatalogueEntry Entry(const std::string& index, int seed, const std::string& group = "") {
        return {index, "jp.co.pellomarin.app" + index, MD5Text(IconBytes(seed)), group};
    }

    void Frame(CAppInfoDownloadManager& m) {
        eng::Director::Get().MainLoop(1 / 60.f);
        m.tick(1 / 60.f);
    }
    // Steps until the manager is idle again; false if it never gets there.
    bool RunToIdle(CAppInfoDownloadManager& m) {
        return WaitUntil([&] {
            m.tick(1 / 60.f);
            return m.IsStateIdle();
        });
    }
};
