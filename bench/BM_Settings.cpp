// The whole save as the game makes it after a game: every setting, 7 followed friend IDs, 20
// avatar cache entries, 13 ranking entries, 5 challengers and 14 history entries. Save (mask,
// checks, flush with backup) and Load (reopen, parse, verify) per call, and bytes written. Beside
// them the floor: the same XML document (the entries a Save leaves) serialised with pugixml, written
// to a temporary file, synced and renamed over the store, as the store's own flush does, but with
// no hashing or masking; and the same without the syncs.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <pugixml.hpp>
#include <string>

#include "bench/FloorReport.h"
#include "engine/base/Log.h"
#include "engine/services/UserDefault.h"
#include "persistence/CSettings.h"

namespace {

std::string TempFolder() {
    std::string tmpl = (std::filesystem::temp_directory_path() / "dh-bench-settings-XXXXXX").string();
    if (!::mkdtemp(tmpl.data())) return std::string();
    return tmpl + "/";
}

std::string Text(const char* what, int i) {
    return std::string(what) + std::to_string(i);
}

void FillFullStore(CSettings& s) {
    s.m_timeAppInfoDownload = 1718000000;
    s.m_worldRank = 1234;
    s.m_worldRankBack = 1300;
    s.m_playCount = 321;
    s.CSettingsBase::m_playCount = 321;
    s.m_medalPoints = 4567;
    for (int i = 0; i < 6; ++i) s.m_getRank[i] = 10 * i + 3;
    s.m_highScoreTop3[0] = 88;
    s.m_highScoreTop3[1] = 71;
    s.m_highScoreTop3[2] = 64;
    s.m_winCount = 12;
    s.m_loseCount = 9;
    s.m_drawCount = 2;
    CAvatarInfo& a = *s.m_avatarInfo;
    a.m_type = 42;
    a.m_accountID = "A0000123456789";
    a.m_friendID = "1234567890";
    a.m_nickname = "PLAYER NAME";
    for (int i = 0; i < 7; ++i) a.m_rankingFriendID.push_back(Text("10000000", i));
    for (int i = 0; i < 20; ++i)
        a.m_avatarInfoCache.push_back({i % 105, Text("20000000", i), Text("friend nick ", i)});
    for (int i = 0; i < 13; ++i) {
        a.m_scoreRankingInfo.push_back({i % 105, 200 - i, i + 1, Text("30000000", i), Text("ranker ", i)});
    }
    for (int i = 0; i < 5; ++i)
        a.m_challengerInfo.push_back({i, 40 + i, Text("40000000", i), Text("challenger ", i)});
    for (int i = 0; i < 14; ++i) a.m_historyInfo.push_back({i, i % 3, 30 + i, Text("opponent ", i)});
}

struct Fixture {
    Fixture() : folder(TempFolder()), store(folder + eng::UserDefault::kFileName) {
        eng::SetLogToStderr(false);
        eng::UserDefault::SetFilePathOverride(store);
        eng::UserDefault::Purge();
        settings.reset(new CSettings());
        FillFullStore(*settings);
        settings->Save();
    }
    ~Fixture() {
        settings.reset();
        eng::UserDefault::Purge();
        eng::UserDefault::SetFilePathOverride("");
        std::error_code ignored;
        std::filesystem::remove_all(folder, ignored);
    }
    std::string folder;
    std::string store;
    std::unique_ptr<CSettings> settings;
};

void BM_SettingsSave(benchmark::State& state) {
    Fixture f;
    for (auto _ : state) f.settings->Save();
    state.counters["bytes"] = static_cast<double>(std::filesystem::file_size(f.store));
    pugi::xml_document doc;
    doc.load_file(f.store.c_str());
    state.counters["entries"] = static_cast<double>(
        std::distance(doc.child("userDefaults").begin(), doc.child("userDefaults").end()));
}
BENCHMARK(BM_SettingsSave)->Unit(benchmark::kMicrosecond);

void BM_SettingsLoad(benchmark::State& state) {
    Fixture f;
    CSettings loaded;
    for (auto _ : state) loaded.Load();
    if (loaded.m_avatarInfo->m_historyInfo.size() != 14) state.SkipWithError("the store did not load back");
    state.counters["bytes"] = static_cast<double>(std::filesystem::file_size(f.store));
}
BENCHMARK(BM_SettingsLoad)->Unit(benchmark::kMicrosecond);

class FdWriter : public pugi::xml_writer {
public:
    explicit FdWriter(int fd) : m_fd(fd) {}
    void write(const void* data, size_t size) override {
        written += static_cast<size_t>(::write(m_fd, data, size));
    }
    size_t written = 0;

private:
    int m_fd;
};

// Arg 1: sync the file and the folder as the store's flush does; 0: leave it to the kernel.
void BM_XmlWriteFloor(benchmark::State& state) {
    const bool sync = state.range(0) != 0;
    Fixture f;
    // The document a Save leaves, as plain entries: the floor rebuilds and writes it each time.
    pugi::xml_document source;
    source.load_file(f.store.c_str());
    struct Entry {
        bool isString;
        std::string key;
        std::string value;
    };
    std::vector<Entry> entries;
    for (pugi::xml_node n : source.child("userDefaults").children()) {
        entries.push_back({std::string(n.name()) == "string", n.attribute("key").value(), n.child_value()});
    }
    const std::string tmp = f.store + ".floor";
    size_t bytes = 0;
    for (auto _ : state) {
        pugi::xml_document doc;
        pugi::xml_node decl = doc.append_child(pugi::node_declaration);
        decl.append_attribute("version") = "1.0";
        decl.append_attribute("encoding") = "UTF-8";
        pugi::xml_node root = doc.append_child("userDefaults");
        for (const Entry& e : entries) {
            pugi::xml_node node = root.append_child(e.isString ? "string" : "int");
            node.append_attribute("key") = e.key.c_str();
            node.text() = e.value.c_str();
        }
        int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        FdWriter writer(fd);
        doc.save(writer, "  ", pugi::format_indent | pugi::format_no_empty_element_tags, pugi::encoding_utf8);
        if (sync) ::fsync(fd);
        ::close(fd);
        std::rename(tmp.c_str(), f.store.c_str());
        if (sync) {
            int dir = ::open(f.folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
            ::fsync(dir);
            ::close(dir);
        }
        bytes = writer.written;
    }
    state.counters["bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_XmlWriteFloor)->Arg(1)->Arg(0)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
    return dhbench::RunWithFloors(argc, argv, {{"BM_SettingsSave", "BM_XmlWriteFloor/1"}});
}
