/*
 * Exercises CSettings from the first start to a damaged store: what Save writes, what Load
 * accepts, and which values come back. Most tests fill an object with sample values, save it,
 * purge the in-memory store so that the next read comes from the file, load into a second object
 * and compare the two. Files on disk are part of the state under test: the store, its ".bak"
 * backup and an ".unusable" copy set aside. Two small host bridges stand in for the platform, one
 * answering text lookups and one recording the copies of the save. The remaining tests cover rules
 * held in memory, such as rank difference, best scores, medal points and the order of pending
 * changes.
 */
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <iterator>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "engine/base/Log.h"
#include "engine/base/Random.h"
#include "persistence/CSettings.h"
#include "persistence/SaveStoreFixture.h"
#include "persistence/SettingsSamples.h"
#include "platform/MyAPI.h"
#include "platform/MyAPISettings.h"

namespace {

// Every logical key the save of a player with one entry in each list holds.
std::vector<std::string> ExpectedKeys() {
    std::vector<std::string> keys = {"m_settingSound",
                                     "m_settingMusic",
                                     "m_timeAppInfoDownload",
                                     "m_timeAdRefreshTime",
                                     "m_enableGameFeat",
                                     "m_enableIconAd",
                                     "m_enablePopupAd",
                                     "m_reserveSendAvatarInfoFirst",
                                     "m_playCount",
                                     "m_worldRank",
                                     "m_worldRankBack",
                                     "m_waitPopupAdViewCount",
                                     "m_pendingAvatarInfo",
                                     "m_pendingScore",
                                     "m_pendingScoreValue",
                                     "m_playerType",
                                     "m_medalPoints",
                                     "m_wins",
                                     "m_winCount",
                                     "m_loseCount",
                                     "m_drawCount",
                                     "m_challengeModeEnable",
                                     "m_isGetTweetBonus",
                                     "m_isTouchedTitleHandIcon",
                                     "CAvatarInfo::m_type",
                                     "CAvatarInfo::m_accountID",
                                     "CAvatarInfo::m_friendID",
                                     "CAvatarInfo::m_nickname"};
    // Array fields are stored one key per element, the index appended to the name without a
    // separator: "m_getRank0" to "m_getRank5". With the 28 names above this makes 45 keys. A field
    // added to the save has to be added here too, or the first-start test does not look for it.
    for (int i = 0; i < 6; ++i) keys.push_back("m_getRank" + std::to_string(i));
    for (int i = 0; i < 3; ++i) keys.push_back("m_highScoreTop3" + std::to_string(i));
    for (int i = 0; i < 8; ++i) keys.push_back("m_isUnLockChar" + std::to_string(i));
    return keys;
}

// The challenger and history keys carry no "CAvatarInfo::" prefix, unlike the other lists. These
// keys stand apart from ExpectedKeys because a first start has empty lists; they are looked for
// only after a save of sample values.
const char* const kListKeysOfEntry0[] = {"CAvatarInfo::m_rankingFriendID0",
                                         "CAvatarInfo::m_avatarInfoCache.type0",
                                         "CAvatarInfo::m_avatarInfoCache.friendID0",
                                         "CAvatarInfo::m_avatarInfoCache.nickName0",
                                         "CAvatarInfo::m_scoreRankingInfo.avatarType0",
                                         "CAvatarInfo::m_scoreRankingInfo.score0",
                                         "CAvatarInfo::m_scoreRankingInfo.rank0",
                                         "CAvatarInfo::m_scoreRankingInfo.friendID0",
                                         "CAvatarInfo::m_scoreRankingInfo.nickName0",
                                         "m_challengerInfo.avatarType0",
                                         "m_challengerInfo.score0",
                                         "m_challengerInfo.friendID0",
                                         "m_challengerInfo.nickName0",
                                         "m_historyInfo.avatarType0",
                                         "m_historyInfo.result0",
                                         "m_historyInfo.score0",
                                         "m_historyInfo.nickName0"};

class SettingsTest : public SaveStoreTest {};

}  // namespace

// The host door sits below the store: it reads the four user settings through the reader the
// settings object installs, so each read follows the field as it is now.
TEST(SettingsReader, TheBridgeReadsEachUserSettingFromTheSettingsObject) {
    // This is the process-wide object that the bridge reads, not a local one, so whatever the test
    // changes in it stays visible to later tests until it is put back.
    CSettings* settings = CSettings::sharedSettings();
    struct Case {
        bool CSettings::*field;
        bool (*read)();
    };
    const Case kCases[] = {
        {&CSettings::m_settingSound, &MyAPI::settings::SoundOn},
        {&CSettings::m_settingMusic, &MyAPI::settings::MusicOn},
        {&CSettings::m_enableIconAd, &MyAPI::settings::EnableIconAd},
        {&CSettings::m_enablePopupAd, &MyAPI::settings::EnablePopupAd},
    };
    for (const Case& c : kCases) {
        const bool saved = settings->*c.field;
        // Going to false and back to true catches a reader that keeps its first answer, as well as
        // one wired to another field that happens to hold the same value.
        for (bool value : {true, false, true}) {
            settings->*c.field = value;
            EXPECT_EQ(c.read(), value);
        }
        settings->*c.field = saved;
    }
}

TEST_F(SettingsTest, FirstStartWritesEveryInitialValue) {
    // The constructor already draws the avatar type from the random generator, so the value is
    // noted before Load and must come back unchanged from the file.
    CSettings first;
    const int avatarType = first.m_avatarInfo->m_type;
    EXPECT_GE(avatarType, 0);
    EXPECT_LT(avatarType, CAvatarInfo::kAvatarTypeCount);
    first.Load();

    // Nothing here calls Save: on an empty store it is Load itself that writes the initial values.
    EXPECT_TRUE(Exists(StorePath()));
    EXPECT_FALSE(Exists(BackupPath()));
    // The default of -1 tells a missing key index from a stored index of 0, which is valid.
    EXPECT_GE(Store().GetIntegerForKey(H("keyCode"), -1), 0);
    for (const std::string& key : ExpectedKeys()) {
        EXPECT_TRUE(Store().HasKey(H(key))) << key;
        // Besides its value, an entry has a second key with a check; Load needs both to accept the
        // entry.
        EXPECT_TRUE(Store().HasKey(Check(key))) << key;
    }

    eng::UserDefault::Purge();
    CSettings second;
    second.Load();
    CSettings initial;
    // This object drew an avatar type of its own when it was constructed, so it takes over the
    // first one's type before the comparison. The other fields are compared as the constructor
    // left them.
    initial.m_avatarInfo->m_type = avatarType;
    ExpectSameSave(initial, second);
    EXPECT_EQ(second.m_avatarInfo->m_type, avatarType);
    EXPECT_TRUE(second.m_isUnLockChar[0]);
    for (int i = 1; i < CSettings::kCharCount; ++i) EXPECT_FALSE(second.m_isUnLockChar[i]) << i;
    EXPECT_TRUE(second.m_avatarInfo->m_accountID.empty());
    EXPECT_TRUE(second.m_avatarInfo->m_friendID.empty());
    EXPECT_TRUE(second.m_avatarInfo->m_nickname.empty());
}

TEST_F(SettingsTest, EveryValueSurvivesASaveAndALoad) {
    CSettings saved;
    FillSettings(saved, 3);
    saved.Save();
    for (const char* key : kListKeysOfEntry0) EXPECT_TRUE(Store().HasKey(H(key))) << key;

    eng::UserDefault::Purge();
    CSettings loaded;
    loaded.Load();
    ExpectSameSave(saved, loaded);
}

TEST_F(SettingsTest, EachSaveDrawsItsKeyIndexFromTheGenerator) {
    CSettings settings;
    std::vector<int> drawn;
    for (long seed : {2024L, 7L, 31337L}) {
        srand48(seed);
        // This scales a 31-bit draw to 0..255 by taking its top eight bits. For a draw of 2^30 the
        // product is 2^38, and shifted right by 31 it gives 128; the largest draw, 2^31 - 1, gives
        // 255. The LL keeps the product in 64 bits where long has only 32.
        const int expected = static_cast<int>(lrand48() * 256LL >> 31);
        // The generator is set back because computing the expectation used up the first draw.
        // FillSettings runs between this line and the save, so the test holds only as long as the
        // samples take nothing from lrand48.
        srand48(seed);
        FillSettings(settings, static_cast<int>(seed % 100));
        settings.Save();
        EXPECT_EQ(settings.m_keyCode, expected);
        EXPECT_EQ(Store().GetIntegerForKey(H("keyCode"), -1), expected);
        drawn.push_back(expected);
        eng::UserDefault::Purge();
        CSettings loaded;
        loaded.Load();
        ExpectSameSave(settings, loaded);
    }
    // The seeds give distinct indices, so a save that reused the previous one would show above.
    EXPECT_NE(drawn[0], drawn[1]);
    EXPECT_NE(drawn[1], drawn[2]);
}

TEST_F(SettingsTest, ADamagedEntryKeepsOnlyThatInitialValue) {
    CSettings saved;
    FillSettings(saved, 4);
    saved.Save();
    // Only the check is removed and the value stays in the store, so the entry is present but
    // cannot be verified. Load must then fall back to the initial rank of 0.
    Store().DeleteValueForKey(Check("m_worldRank"));
    // A boolean stored as another non-zero number still reads as true.
    saved.WriteDataInt(2, "m_challengeModeEnable");
    // The edits were made in the open store; the flush puts them into the file that the load after
    // the purge reads.
    ASSERT_TRUE(Store().Flush());

    eng::UserDefault::Purge();
    CSettings loaded;
    loaded.Load();
    EXPECT_EQ(loaded.m_worldRank, 0);
    EXPECT_TRUE(loaded.m_challengeModeEnable);
    // The expected object is changed in just the two edited fields, so the comparison also shows
    // that the damage did not spread to any other value.
    saved.m_worldRank = 0;
    saved.m_challengeModeEnable = true;
    ExpectSameSave(saved, loaded);
}

TEST_F(SettingsTest, LoadPutsBackTheBackupOfAnInterruptedSave) {
    // What a save cut short can leave behind, and what a later load must make of it.
    enum class Left { Missing, Garbage, EmptyDocument, Newer };
    struct Case {
        const char* name;
        Left store;
    };
    const Case kCases[] = {{"store renamed away, new one never written", Left::Missing},
                           {"store damaged", Left::Garbage},
                           {"store without a save", Left::EmptyDocument},
                           {"new store complete, backup not yet removed", Left::Newer}};
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        // Each case builds its files from nothing, since the previous case ends with a store on
        // disk and possibly a backup.
        std::filesystem::remove(StorePath());
        std::filesystem::remove(BackupPath());
        eng::UserDefault::Purge();

        CSettings older;
        FillSettings(older, 11);
        older.Save();
        // The older save is copied aside because the next Save replaces the store. The rename
        // below then turns the copy into the backup, which also frees the name for the next case:
        // copy_file without options fails when its target exists.
        std::filesystem::copy_file(StorePath(), m_dir + "older.xml");
        CSettings newer;
        FillSettings(newer, 12);
        newer.Save();
        ASSERT_FALSE(Exists(BackupPath()));  // a finished save removes its backup
        std::filesystem::rename(m_dir + "older.xml", BackupPath());

        // At this point the store holds sample 12 and the backup sample 11. Garbage is XML cut off
        // inside a tag, while EmptyDocument is well-formed but has no entries, so a load that only
        // checked whether the file parses would miss it.
        switch (c.store) {
            case Left::Missing:
                std::filesystem::remove(StorePath());
                break;
            case Left::Garbage:
                WriteText(StorePath(), "<userDefaults><int key=");
                break;
            case Left::EmptyDocument:
                WriteText(StorePath(), "<?xml version=\"1.0\"?>\n<userDefaults/>\n");
                break;
            case Left::Newer:
                break;
        }
        eng::UserDefault::Purge();
        CSettings loaded;
        loaded.Load();
        // The backup wins whenever the store has no complete save. When the store is complete, the
        // leftover backup must not roll the player back to the older values.
        ExpectSameSave(c.store == Left::Newer ? newer : older, loaded);
        EXPECT_TRUE(Exists(StorePath()));
    }
}

TEST_F(SettingsTest, AFailedFlushBringsThePreviousSaveBack) {
    CSettings saved;
    FillSettings(saved, 5);
    saved.Save();
    const std::string before = ReadText(StorePath());

    // The child cannot write files larger than a few bytes, so its flush fails half way.
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // Writing past the size limit raises SIGXFSZ, which ends the process by default. Ignored,
        // it lets the write fail with an error instead, so Save goes through its own failure path.
        signal(SIGXFSZ, SIG_IGN);
        struct rlimit limit = {64, 64};
        setrlimit(RLIMIT_FSIZE, &limit);
        eng::SetLogToStderr(false);
        // After fork the child changes only its own copy of the object. The parent's still holds
        // sample 5, which is what the final comparison expects to find in the file.
        FillSettings(saved, 6);
        saved.Save();
        // _exit leaves without running exit handlers or flushing stdio buffers inherited from the
        // parent, and it keeps the child from going on into the rest of the test.
        _exit(0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    // Confirms that the child got through Save and reached _exit rather than being ended by a
    // signal.
    ASSERT_TRUE(WIFEXITED(status));

    EXPECT_EQ(ReadText(StorePath()), before);
    EXPECT_FALSE(Exists(BackupPath()));
    // The file was changed and put back by another process, so the parent drops its open store and
    // reads what is really on disk.
    eng::UserDefault::Purge();
    CSettings loaded;
    loaded.Load();
    ExpectSameSave(saved, loaded);
}

TEST_F(SettingsTest, WorldRankDiffFollowsTheLastChange) {
    struct Step {
        int rank;
        int diff;
    };
    // The difference is the new rank minus the last different one: 95 - 120 = -25, then 130 - 95 =
    // 35. Repeating 95 must not move the remembered rank, or the difference would fall to 0.
    // Dropping from 7 to 0 still counts as a change and gives -7.
    const std::vector<std::vector<Step>> kRuns = {
        {{120, 0},
         {95, -25},
         {95, -25},
         {130, 35}},                // moving up is negative; an unchanged rank keeps the diff
        {{0, 0}, {50, 0}},          // no diff until a positive rank changed
        {{7, 0}, {0, -7}, {9, 0}},  // back to "none": the previous rank 0 gives no diff
    };
    for (const auto& run : kRuns) {
        // The difference depends on earlier ranks, so each run starts with a new object.
        CSettings s;
        for (const Step& step : run) {
            s.UpdateWorldRank(step.rank);
            EXPECT_EQ(s.m_worldRank, step.rank);
            EXPECT_EQ(s.GetWorldRankDiff(), step.diff) << "after rank " << step.rank;
        }
    }
}

TEST_F(SettingsTest, UpdateHighscoreKeepsTheThreeBestWithTies) {
    struct Step {
        int score;
        int top[3];
    };
    // A new score goes in at its place and pushes the lowest one out. Starting from 10, 5, 0, a 5
    // gives 10, 5, 5 and a 7 then gives 10, 7, 5; a 3 changes nothing, and a second 10 gives 10,
    // 10, 7. An equal score takes a place of its own, which is why duplicates stay in the list.
    const std::vector<std::pair<std::vector<int>, std::vector<Step>>> kRuns = {
        {{10, 5, 0}, {{5, {10, 5, 5}}, {7, {10, 7, 5}}, {3, {10, 7, 5}}, {10, {10, 10, 7}}}},
        {{0, 0, 0}, {{0, {0, 0, 0}}, {4, {4, 0, 0}}, {0, {4, 0, 0}}, {9, {9, 4, 0}}}},
        {{30, 20, 10}, {{10, {30, 20, 10}}, {40, {40, 30, 20}}}},
    };
    for (const auto& [start, steps] : kRuns) {
        CSettings s;
        for (int i = 0; i < 3; ++i) s.m_highScoreTop3[i] = start[static_cast<size_t>(i)];
        for (const Step& step : steps) {
            s.UpdateHighscore(step.score);
            for (int i = 0; i < 3; ++i)
                EXPECT_EQ(s.GetHishScore(i), step.top[i]) << "score " << step.score << " place " << i;
        }
        std::string best;
        s.GetHighscoreString(best);
        EXPECT_EQ(best, std::to_string(s.m_highScoreTop3[0]));
    }
}

TEST_F(SettingsTest, AchievementTypesMedalPointsAndNeeds) {
    // The pairs sit on both sides of each limit: 80 and more is type 0, 50 to 79 is type 1, 20 to
    // 49 is type 2, and anything lower, negative scores included, gives -1.
    const std::pair<int, int> kTypes[] = {{80, 0}, {79, 1},  {50, 1},  {49, 2},
                                          {20, 2}, {19, -1}, {-3, -1}, {1000, 0}};
    for (auto [score, type] : kTypes) EXPECT_EQ(CSettings::GetAchievementType(score), type) << score;

    CSettings s;
    // Points above 999999 are cut to that value. The call sets the total rather than adding to it,
    // as the later 12 shows.
    s.SetMedalPoints(1500000);
    EXPECT_EQ(s.m_medalPoints, 999999);
    s.SetMedalPoints(999999);
    EXPECT_EQ(s.m_medalPoints, 999999);
    s.SetMedalPoints(12);
    EXPECT_EQ(s.m_medalPoints, 12);

    const int kNeed[] = {0, 10, 50, 100, 300, 500, 700, 999};
    for (int i = 0; i < 8; ++i) EXPECT_EQ(CSettings::GetNeedMedalPoints(i), kNeed[i]) << i;
}

namespace {

// A host that knows only localized texts.
class TextHost : public HostBridge {
public:
    std::map<std::string, std::string> texts;
    std::optional<HostValue> CallStatic(const HostMethod& method,
                                        const std::vector<HostValue>& args) override {
        // Every other host call, and a text key missing from the map, gets no answer, which is
        // different from an empty string.
        if (method.id != HostMethodId::LocalizedString || args.empty()) return std::nullopt;
        auto it = texts.find(args[0].text);
        if (it == texts.end()) return std::nullopt;
        return HostValue::String(it->second);
    }
};

}  // namespace

TEST_F(SettingsTest, TweetTextFillsScoreRankAndLinkInThatOrder) {
    TextHost host;
    host.texts = {{"TweetText", "[%s][%s][%s]"},
                  {"TweetWorldRank", "rank %d"},
                  {"TweetScore", "best %s"},
                  {"AppURLFormatGoogle", "https://store.example/%s"},
                  {"AppID", "doubleheader"}};
    // The bridge is installed as a plain pointer to a local object, so it has to be taken out
    // again before the test returns.
    MyAPI::InstallHostBridge(&host);
    struct Case {
        bool link, score, rank;
        int worldRank;
        const char* text;
    };
    // The order of the switches is link, score, rank, but the text is filled as score, rank, link.
    // A part that is switched off leaves its brackets empty instead of moving the next part
    // forward, and a world rank of 0 counts as having no rank even when the rank is asked for.
    const Case kCases[] = {
        {false, false, false, 12, "[][][]"},
        {true, true, true, 12, "[best 345][rank 12][https://store.example/doubleheader]"},
        {true, true, true, 0, "[best 345][][https://store.example/doubleheader]"},
        {true, false, false, 12, "[][][https://store.example/doubleheader]"},
        {false, true, false, 12, "[best 345][][]"},
    };
    for (const Case& c : kCases) {
        CSettings s;
        s.m_highScoreTop3[0] = 345;
        s.m_worldRank = c.worldRank;
        // The old content must be gone afterwards, which shows that the result replaces the string
        // and is not appended to it.
        std::string out = "old";
        s.GetTweetTextFormat(c.link, c.score, c.rank, out);
        EXPECT_EQ(out, c.text);
    }

    // Texts from a damaged host: only "%s" and "%d" of the matching kind are filled; anything
    // else, and a conversion with no argument of its kind left, stays as written.
    host.texts["TweetText"] = "%n%x[%s][%d][%s][%s][%s]%";
    host.texts["TweetWorldRank"] = "rank %s %d %d";
    host.texts["TweetScore"] = "best %d %s %s";
    CSettings s;
    s.m_highScoreTop3[0] = 345;
    s.m_worldRank = 12;
    std::string out;
    // The first "%s" takes the score text, "best %d 345 %s": its "%d" has no number to take and
    // its second "%s" no string left. The outer "[%d]" stays because the outer arguments are all
    // strings, the next two "%s" take rank and link, and the last one finds nothing. Text that was
    // filled in is not scanned again, otherwise the "%s" left in the score text would swallow the
    // rank.
    s.GetTweetTextFormat(true, true, true, out);
    EXPECT_EQ(out, "%n%x[best %d 345 %s][%d][rank %s 12 %d][https://store.example/doubleheader][%s]%");
    MyAPI::InstallHostBridge(nullptr);
}

namespace {

// A host that keeps the external copy of the save: it records each copy call with the state of
// the store file at that moment, and can put a file in place when asked to bring a copy back.
class CopyHost : public HostBridge {
public:
    struct Call {
        std::string method, path, name;
        bool storeExisted, backupExisted;
        std::string storeText;
    };
    std::vector<Call> calls;
    std::string external;                 // what a copy back writes; empty: nothing to restore
    std::optional<HostValue> fromAnswer;  // the host's answer to a copy back

    std::optional<HostValue> CallStatic(const HostMethod& method,
                                        const std::vector<HostValue>& args) override {
        const bool to = method.id == HostMethodId::CopySaveDataToSDCard;
        const bool from = method.id == HostMethodId::CopySaveDataFromSDCard;
        if (!to && !from) return std::nullopt;
        // Existence is recorded during the call because the order of steps inside Save and Load is
        // what the tests check; afterwards the files may look different. A null name is kept as
        // "<null>" so that it cannot be mistaken for an empty one.
        Call call{method.name,
                  args.at(0).text,
                  args.at(1).isNull ? "<null>" : args.at(1).text,
                  std::filesystem::exists(args.at(0).text),
                  std::filesystem::exists(args.at(0).text + ".bak"),
                  ""};
        // If the file does not exist, the stream fails to open and the recorded text is simply
        // empty.
        std::ifstream in(call.path, std::ios::binary);
        call.storeText.assign(std::istreambuf_iterator<char>(in), {});
        calls.push_back(call);
        if (to) return HostValue::Void();
        // The file is written independently of the answer returned below, so a test can combine a
        // copy that succeeded with an answer of false or with none.
        if (!external.empty()) {
            std::ofstream out(call.path, std::ios::binary | std::ios::trunc);
            out << external;
        }
        return fromAnswer;
    }
};

}  // namespace

TEST_F(SettingsTest, SaveHandsTheFinishedFileToTheHost) {
    CopyHost host;
    MyAPI::InstallHostBridge(&host);
    CSettings s;
    FillSettings(s, 8);
    s.Save();
    FillSettings(s, 9);
    s.Save();
    // The bridge comes out before the assertions, since a failed ASSERT returns at once and would
    // leave a pointer to a destroyed host installed.
    MyAPI::InstallHostBridge(nullptr);

    ASSERT_EQ(host.calls.size(), 2u);
    for (const CopyHost::Call& call : host.calls) {
        EXPECT_EQ(call.method, "CopySaveDataToSDCard");
        EXPECT_EQ(call.path, StorePath());
        EXPECT_EQ(call.name, "UserDefault.xml");
        // After the flush, with the backup already gone.
        EXPECT_TRUE(call.storeExisted);
        EXPECT_FALSE(call.backupExisted);
    }
    // The text captured during the second call equals the file as it is now, so nothing was
    // written after the hand-over. The next line shows that the host saw a different save each
    // time, not the first one twice.
    EXPECT_EQ(host.calls[1].storeText, ReadText(StorePath()));
    EXPECT_NE(host.calls[0].storeText, host.calls[1].storeText);
    EXPECT_FALSE(Exists(BackupPath()));
}

TEST_F(SettingsTest, LoadReadsTheCopyTheHostBringsBackWhateverItAnswers) {
    // The save of another install, as the host keeps it on external storage.
    CSettings elsewhere;
    FillSettings(elsewhere, 13);
    elsewhere.Save();
    // The sample save is kept in memory only; the file itself is removed before each load, so its
    // values can come back only through the host.
    const std::string external = ReadText(StorePath());

    const std::pair<const char*, std::optional<HostValue>> kAnswers[] = {
        {"true", HostValue::Bool(true)}, {"false", HostValue::Bool(false)}, {"no answer", std::nullopt}};
    for (const auto& [what, answer] : kAnswers) {
        SCOPED_TRACE(what);
        std::filesystem::remove(StorePath());
        eng::UserDefault::Purge();
        CopyHost host;
        host.external = external;
        host.fromAnswer = answer;
        MyAPI::InstallHostBridge(&host);
        CSettings loaded;
        loaded.Load();
        MyAPI::InstallHostBridge(nullptr);

        ExpectSameSave(elsewhere, loaded);
        // Asked once, with the store's path and file name, and nothing saved over the copy.
        ASSERT_EQ(host.calls.size(), 1u);
        EXPECT_EQ(host.calls[0].method, "CopySaveDataFromSDCard");
        EXPECT_EQ(host.calls[0].path, StorePath());
        EXPECT_EQ(host.calls[0].name, "UserDefault.xml");
        // The host was asked while there was no store, not after Load had already written initial
        // values.
        EXPECT_FALSE(host.calls[0].storeExisted);
        EXPECT_EQ(ReadText(StorePath()), external);
    }

    // Nothing to bring back: a first start, asked first, then the fresh save handed over.
    std::filesystem::remove(StorePath());
    eng::UserDefault::Purge();
    CopyHost host;
    MyAPI::InstallHostBridge(&host);
    CSettings fresh;
    fresh.Load();
    MyAPI::InstallHostBridge(nullptr);
    // Exactly two calls, in this order: asking comes first, because a fresh save handed over
    // earlier could replace the external copy.
    ASSERT_EQ(host.calls.size(), 2u);
    EXPECT_EQ(host.calls[0].method, "CopySaveDataFromSDCard");
    EXPECT_EQ(host.calls[1].method, "CopySaveDataToSDCard");
    EXPECT_EQ(host.calls[1].storeText, ReadText(StorePath()));
}

// The key index picks a byte of a 256-byte table: 0 and 255 are saves of ours; anything else
// cannot be, and such a store is treated as unusable (set aside, a first start's values), never
// read with a wrapped index.
TEST_F(SettingsTest, AKeyIndexOutsideTheTableMakesTheStoreUnusable) {
    // Seeds whose first draw gives the key index 0 and 255.
    auto seedFor = [](int keyCode) {
        // The loop has no upper bound and ends only when a seed matches, so the argument must lie
        // in 0..255. That is why the caller folds the stored index into this range before
        // searching.
        for (long seed = 1;; ++seed) {
            srand48(seed);
            if (int(eng::RandomUniform() * 256.0) == keyCode) return seed;
        }
    };
    struct Case {
        int keyCode;  // what the store holds
        bool usable;
    } const cases[] = {{0, true}, {255, true}, {256, false}, {300, false}, {-1, false}, {INT32_MAX, false}};
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.keyCode);
        for (const std::string& path : {StorePath(), BackupPath(), StorePath() + ".unusable"})
            std::filesystem::remove(path);
        eng::UserDefault::Purge();
        CSettings saved;
        FillSettings(saved, 20 + n++);
        // The entries are masked with the index that a wrapping read would arrive at: 256 becomes
        // 0, 300 becomes 44, and both -1 and INT32_MAX become 255. If Load wrapped the index,
        // every entry would verify and the sample values would appear, so the test would fail.
        const int drawn = c.keyCode >= 0 && c.keyCode <= 255 ? c.keyCode : int(c.keyCode & 0xFF);
        // The seed is set after the sample is filled and right before Save, so that the save's key
        // index is the first draw from it.
        srand48(seedFor(drawn));
        saved.Save();
        ASSERT_EQ(saved.m_keyCode, drawn);
        // Without this, a backup could stand in for the store and hide how the bad index is
        // handled.
        std::filesystem::remove(BackupPath());
        // Written as another program might: the entries masked with table[index & 0xFF].
        Store().SetIntegerForKey(H("keyCode"), c.keyCode);
        ASSERT_TRUE(Store().Flush());
        eng::UserDefault::Purge();
        CSettings loaded;
        loaded.Load();
        if (c.usable) {
            ExpectSameSave(saved, loaded);
            EXPECT_FALSE(Exists(StorePath() + ".unusable"));
        } else {
            // A newly constructed object supplies the initial values to compare with. The avatar
            // type is left out, since each object draws its own.
            CSettings first;
            EXPECT_EQ(loaded.m_highScoreTop3[0], first.m_highScoreTop3[0]);
            EXPECT_EQ(loaded.m_playCount, first.m_playCount);
            EXPECT_EQ(loaded.m_avatarInfo->m_accountID, "");
            EXPECT_TRUE(Exists(StorePath() + ".unusable")) << "the damaged store is kept aside";
            EXPECT_GE(loaded.m_keyCode, 0);
            EXPECT_LE(loaded.m_keyCode, 255);
        }
    }
}

// A save made before the pending-changes record existed has none of its keys: nothing pending,
// everything else as saved.
TEST_F(SettingsTest, ASaveWithoutThePendingRecordHasNothingPending) {
    CSettings saved;
    FillSettings(saved, 3);  // both kinds pending in the sample
    ASSERT_TRUE(saved.IsPending(CSettingsBase::kPendingAvatarInfo));
    saved.Save();
    for (const char* key : {"m_pendingAvatarInfo", "m_pendingScore", "m_pendingScoreValue"}) {
        ASSERT_TRUE(Store().HasKey(H(key))) << key;
        // Value and check are both removed, so the keys are absent as in a store that never had
        // them, rather than damaged.
        Store().DeleteValueForKey(H(key));
        Store().DeleteValueForKey(Check(key));
    }
    ASSERT_TRUE(Store().Flush());
    eng::UserDefault::Purge();
    CSettings loaded;
    loaded.Load();
    // The expected record is set to zero by hand; all other fields must still match the sample.
    saved.m_pendingAvatarInfo = saved.m_pendingScore = saved.m_pendingScoreValue = 0;
    ExpectSameSave(saved, loaded);
    EXPECT_TRUE(loaded.GetPendingOrder().empty());
}

// What the record holds comes back as an order of kinds; a damaged record keeps only what it can.
TEST_F(SettingsTest, ThePendingRecordLoadsAsAnOrderOfChanges) {
    using K = CSettingsBase::PendingKind;
    const K avatar = CSettingsBase::kPendingAvatarInfo, score = CSettingsBase::kPendingScore;
    struct Case {
        int avatarPlace, scorePlace, scoreValue;
        std::vector<K> order;
    } const cases[] = {
        {0, 0, 0, {}},
        {1, 0, 0, {avatar}},
        {0, 1, 7, {score}},
        {1, 2, 7, {avatar, score}},
        {2, 1, 7, {score, avatar}},
        {1, 1, 7, {avatar, score}},  // a tie: the kinds' own order
        {3, 0, 0, {}},               // past the two places: damaged
        {-1, 2, 7, {score}},
        {0, 1, 0, {}},  // a score post without a score
        {0, 1, -4, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.avatarPlace << " " << c.scorePlace << " " << c.scoreValue);
        // The fields are set directly instead of through SetPending, which lets the store hold
        // combinations such as a tie, a place of 3 or a negative score.
        CSettings saved;
        saved.m_pendingAvatarInfo = c.avatarPlace;
        saved.m_pendingScore = c.scorePlace;
        saved.m_pendingScoreValue = c.scoreValue;
        saved.Save();
        eng::UserDefault::Purge();
        CSettings loaded;
        loaded.Load();
        // Load also renumbers the places. With -1, 2 and score 7 the avatar entry is dropped and
        // the score moves from place 2 to place 1, leaving no gap.
        EXPECT_EQ(loaded.GetPendingOrder(), c.order);
        // Places are 1.. in that order.
        for (size_t i = 0; i < c.order.size(); ++i)
            EXPECT_EQ(c.order[i] == avatar ? loaded.m_pendingAvatarInfo : loaded.m_pendingScore, int(i) + 1);
    }
}

// A newer change of a kind replaces the older one and goes behind the other kind's; a confirmed
// one leaves the order.
TEST_F(SettingsTest, PendingChangesKeepTheOrderTheyWereMadeIn) {
    using K = CSettingsBase::PendingKind;
    const K avatar = CSettingsBase::kPendingAvatarInfo, score = CSettingsBase::kPendingScore;
    CSettings s;
    // A score place without a positive score value is dropped on load, so the value is set before
    // the score is marked as pending.
    s.m_pendingScoreValue = 5;
    s.SetPending(avatar);
    s.SetPending(score);
    EXPECT_EQ(s.GetPendingOrder(), (std::vector<K>{avatar, score}));
    // The avatar change held place 1 and the score place 2. Marking the avatar again closes the
    // gap it leaves and appends it, so the score moves to 1 and the avatar to 2.
    s.SetPending(avatar);  // renamed again
    EXPECT_EQ(s.GetPendingOrder(), (std::vector<K>{score, avatar}));
    EXPECT_EQ(s.m_pendingScore, 1);
    EXPECT_EQ(s.m_pendingAvatarInfo, 2);
    // Removing the score at place 1 moves the avatar change up from 2 to 1, keeping the places
    // consecutive from 1.
    s.ClearPending(score);
    EXPECT_EQ(s.GetPendingOrder(), (std::vector<K>{avatar}));
    EXPECT_EQ(s.m_pendingAvatarInfo, 1);
    s.ClearPending(avatar);
    EXPECT_TRUE(s.GetPendingOrder().empty());
    EXPECT_FALSE(s.IsPending(avatar));
}
