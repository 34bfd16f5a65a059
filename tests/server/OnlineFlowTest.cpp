// The online flows a player walks, through the real title scene and its screens, against the built
// doubleheader-server started on a free loopback port: first use with a nickname, the same with
// the screen closed before the account exists, an avatar-only change, a friend added by a second
// player, and the world ranking of a lone or nearly lone player. The player's steps follow each
// other at once, never waiting for the request of the step before; only the outcome is then
// awaited (the socket worker runs in real time), read back from the server itself. Then what the
// player changed while the server was refused, paused or the player offline, at a player's pace
// (frames paced to the wall clock): the server holds it within a few seconds of its return, in the
// same scene; and a game's score, slow to be accepted, comes before the ranking shown after it.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "avatar/TitleNodeAvatar.h"
#include "avatar/TitleNodeAvatarFriendID.h"
#include "avatar/TitleNodeAvatarIdle.h"
#include "avatar/TitleNodeAvatarMessage.h"
#include "avatar/TitleNodeAvatarRanking.h"
#include "engine/scene/Label.h"
#include "engine/services/EditBox.h"
#include "game/GameMainLayer.h"
#include "net/CPacketAvatarSetAvatarInfo.h"
#include "net/CPacketScoreSendScore.h"
#include "net/CPacketSystemReqMakeAccount.h"
#include "net/CPacketSystemResMakeAccount.h"
#include "net/SocketManager.h"
#include "server/ServerTestSupport.h"
#include "shell/SceneFactory.h"
#include "tests/avatar/AvatarFixture.h"
#include "tests/server/ServerProcess.h"
#include "title/TitleLayer.h"
#include "title/TitleNodePageCollection.h"
#include "title/TitleNodeRanking.h"
#include "title/TitleNodeTitle.h"
#include "title/TitleScrollLayer.h"

namespace {

// UI points of the avatar screens (frame origin (0, 56)).
constexpr float kCloseX = 296, kCloseY = 80;
constexpr float kAvatarButtonY = 176, kNicknameButtonY = 240;
constexpr float kRankingButtonY = 208, kFriendButtonY = 272, kSettingButtonY = 336;
constexpr float kDecideX = 216, kDecideY = 356;
eng::Point PickerCell(int column, int row) {
    return eng::Point(126 + 36 * column + 16, 74 + 36 * row + 14);
}

// The built server started again on the port and database of one that was stopped: the server a
// player finds again after it was away. Ended by the destructor.
struct SamePortServer {
    pid_t pid = -1;
    SamePortServer(const std::string& folder, int port) {
        const std::string program = DH_BINARY_DIR + "/bin/doubleheader-server";
        std::vector<std::string> args = {program,
                                         "--address",
                                         "127.0.0.1",
                                         "--port",
                                         std::to_string(port),
                                         "--db",
                                         folder + "/server.sqlite3",
                                         "--loops",
                                         "1",
                                         "--quiet"};
        std::vector<char*> argv;
        for (std::string& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        if (posix_spawn(&pid, program.c_str(), nullptr, nullptr, argv.data(), environ) != 0) pid = -1;
    }
    ~SamePortServer() {
        if (pid <= 0) return;
        kill(pid, SIGTERM);
        int status = 0;
        waitpid(pid, &status, 0);
    }
};

// A loopback relay in front of the server that can hold a connection: the next one is accepted
// (the kernel's accept) but not passed on until released, so the game waits for the server's
// connection-accepted packet on it, as with a server slow to accept it. Everything else passes
// both ways at once, closes included (half-closes as half-closes).
class HoldingProxy {
public:
    explicit HoldingProxy(int upstreamPort) : m_upstream(upstreamPort) {
        m_listen = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(m_listen, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
        ::listen(m_listen, 64);
        socklen_t len = sizeof addr;
        ::getsockname(m_listen, reinterpret_cast<sockaddr*>(&addr), &len);
        m_port = ntohs(addr.sin_port);
        m_thread = std::thread([this] { Run(); });
    }
    ~HoldingProxy() {
        m_stop = true;
        m_thread.join();
        for (Link& l : m_links) {
            if (l.client >= 0) ::close(l.client);
            if (l.server >= 0) ::close(l.server);
        }
        ::close(m_listen);
    }
    int port() const { return m_port; }
    void HoldNext() { m_holdNext = true; }
    void Release() { m_release = true; }
    // Connections accepted so far, and those still held.
    int Accepted() const { return m_accepted; }
    int Held() const { return m_held; }

private:
    struct Link {
        int client = -1, server = -1;
        bool held = false;
        bool clientDone = false, serverDone = false;  // that side has sent its end
    };
    void Run() {
        while (!m_stop) {
            std::vector<pollfd> fds{{m_listen, POLLIN, 0}};
            for (Link& l : m_links) {
                fds.push_back({l.held || l.clientDone ? -1 : l.client, POLLIN, 0});
                fds.push_back({l.held || l.serverDone ? -1 : l.server, POLLIN, 0});
            }
            ::poll(fds.data(), fds.size(), 5);
            const size_t polled = m_links.size();
            if (fds[0].revents & POLLIN) {
                Link l;
                l.client = ::accept4(m_listen, nullptr, nullptr, SOCK_CLOEXEC);
                if (l.client >= 0) {
                    ++m_accepted;
                    l.held = m_holdNext.exchange(false);
                    m_links.push_back(l);
                }
            }
            for (size_t i = 0; i < m_links.size(); ++i) {
                Link& l = m_links[i];
                if (l.held && m_release) l.held = false;
                if (!l.held && l.server < 0) l.server = server_test::ConnectLoopback(m_upstream);
                if (l.held || l.server < 0) continue;
                if (i >= polled) continue;  // accepted in this round: polled from the next on
                if (fds[1 + 2 * i].revents) Pass(l.client, l.server, l.clientDone);
                if (fds[2 + 2 * i].revents) Pass(l.server, l.client, l.serverDone);
            }
            int held = 0;
            for (const Link& l : m_links) held += l.held;
            m_held = held;
        }
    }
    // One read from `from` written whole to `to`; the end of `from` becomes a half-close of `to`.
    static void Pass(int from, int to, bool& fromDone) {
        char buffer[65536];
        const ssize_t n = ::recv(from, buffer, sizeof buffer, 0);
        if (n <= 0) {
            fromDone = true;
            ::shutdown(to, SHUT_WR);
            return;
        }
        for (ssize_t done = 0; done < n;) {
            const ssize_t k = ::send(to, buffer + done, size_t(n - done), MSG_NOSIGNAL);
            if (k <= 0) return;
            done += k;
        }
    }

    int m_upstream;
    int m_listen = -1;
    int m_port = 0;
    std::atomic<bool> m_stop{false}, m_holdNext{false}, m_release{false};
    std::atomic<int> m_accepted{0}, m_held{0};
    std::vector<Link> m_links;  // proxy thread only
    std::thread m_thread;
};

class OnlineFlowTest : public ::testing::Test {
protected:
    static constexpr float kFrame = 1.0f / 60;

    void SetUp() override {
        ASSERT_TRUE(m_sandbox.Open("dh-flow"));
        m_server = std::make_unique<server_test::ServerProcess>(m_sandbox.dir);
        ASSERT_TRUE(m_server->Start());
        m_savedHost = SocketManagerBase::GetServerHost();
        m_savedPort = SocketManagerBase::GetServerPort();
        SocketManagerBase::SetServerAddress("127.0.0.1", m_server->port());
        srand48(3);
        // The title and the play scene reach each other as the application installs them.
        SceneFactory::SetTitleScene(&TitleLayer::scene);
        SceneFactory::SetPlayScene(&GameMainLayer::scene);
        NewPlayer();
    }
    void TearDown() override {
        m_scene = nullptr;
        eng::Director::Get().Reset();
        m_server->Resume();
        // What is still under way ends before the server goes (bounded).
        FramesUntil([] { return SocketManager::sharedSocketManager()->GetRequestCount() == 0; }, 2000);
        m_server.reset();
        m_restarted.reset();
        SocketManagerBase::SetServerAddress(m_savedHost, m_savedPort);
        NewPlayer();
        m_sandbox.Close();
    }

    static CSettings* Settings() { return CSettings::sharedSettings(); }
    static CAvatarInfo* Avatar() { return Settings()->m_avatarInfo.get(); }
    // A fresh install: no account, no nickname, the first-use prompt still to come.
    static void NewPlayer() {
        CSettings* s = Settings();
        s->m_settingSound = true;
        s->m_avatarPromptPending = true;
        s->m_reserveSendAvatarInfoFirst = false;
        s->m_worldRank = 0;
        s->m_worldRankBack = 0;
        s->m_pendingAvatarInfo = s->m_pendingScore = s->m_pendingScoreValue = 0;
        for (int& v : s->m_highScoreTop3) v = 0;
        CAvatarInfo* a = s->m_avatarInfo.get();
        a->m_type = 12;
        a->m_accountID.clear();
        a->m_friendID.clear();
        a->m_nickname.clear();
        a->m_rankingFriendID.clear();
        a->m_avatarInfoCache.clear();
        a->ClearScoreRankingInfo();
    }

    void OpenTitle() {
        if (eng::Director::Get().GetRunningScene()) {
            m_scene = nullptr;
            eng::Director::Get().Reset();
        }
        m_scene = TitleLayer::scene();
        eng::Director::Get().RunWithScene(m_scene);
        Frames(1);
    }
    TitleScrollLayer* Scroller() const {
        if (!m_scene) return nullptr;
        // The title layer; the desktop keyboard's text line joins the scene while a field is edited.
        for (const auto& child : m_scene->GetChildren())
            if (auto* layer = dynamic_cast<TitleLayer*>(child.Get())) return layer->GetScrollLayer();
        return nullptr;
    }
    TitleNodePageCollection* Collection() const {
        return dynamic_cast<TitleNodePageCollection*>(Scroller()->GetPageNodes()[1]->node);
    }
    template <class Page>
    Page* SubPage() const {
        for (const auto& p : Collection()->GetPageNodes())
            if (auto* page = dynamic_cast<Page*>(p->node)) return page;
        return nullptr;
    }
    TitleNodeAvatarIdle* Idle() const {
        auto* avatar = SubPage<TitleNodeAvatar>();
        return avatar ? avatar->GetIdle() : nullptr;
    }

    // Frames as fast as the game steps them: the player does not wait for the network.
    static void Frames(int n) {
        for (int i = 0; i < n; ++i) eng::Director::Get().MainLoop(kFrame);
    }
    // Frames until done() holds, asked after every frame. Game time never runs ahead of the wall
    // clock, so the game's own waits (a reply, a request's time-out) last as long for the real
    // server as on a device; the budget only keeps a broken run from hanging.
    static bool FramesUntil(const std::function<bool()>& done, int budget = 4000) {
        using Clock = std::chrono::steady_clock;
        auto next = Clock::now();
        for (int i = 0; i < budget; ++i) {
            eng::Director::Get().MainLoop(kFrame);
            if (done()) return true;
            next += std::chrono::microseconds(16667);
            std::this_thread::sleep_until(next);
        }
        return false;
    }
    static eng::TouchInput At(float x, float y) {
        eng::TouchInput in;
        in.id = 0;
        in.view = eng::Point(x, y);
        return in;
    }
    static void Tap(float x, float y) {
        eng::Director::Get().HandleTouchesBegin({At(x, y)});
        Frames(1);
        eng::Director::Get().HandleTouchesEnd({At(x, y)});
        Frames(1);
    }
    static void Swipe(float x1, float x2, float y = 240) {
        eng::Director::Get().HandleTouchesBegin({At(x1, y)});
        const float step = x2 > x1 ? 8.0f : -8.0f;
        for (float x = x1 + step; (step > 0) ? x < x2 : x > x2; x += step) {
            Frames(1);
            eng::Director::Get().HandleTouchesMove({At(x, y)});
        }
        Frames(1);
        eng::Director::Get().HandleTouchesEnd({At(x2, y)});
        Frames(30);
    }
    static void TypeAndEnter(const std::string& text) {
        ASSERT_TRUE(eng::EditBox::InsertText(text)) << "no edit box open";
        ASSERT_TRUE(eng::EditBox::PressReturn());
        Frames(2);
    }

    std::optional<AvatarResInfo> ServerAvatar(const std::string& friendID) const {
        return server_test::ServerAvatar(m_server->port(), friendID);
    }
    // Waits for the server to hold this nickname and avatar for the player's friend ID.
    bool ServerHolds(const std::string& nickname, int type) {
        return FramesUntil([&] {
            if (Avatar()->m_friendID.empty()) return false;
            auto seen = ServerAvatar(Avatar()->m_friendID);
            return seen && seen->nickName == nickname && seen->avatarType == type;
        });
    }

    // ---- at a player's pace: frames paced to the wall clock, so game time is real time ----
    static void PacedFrames(float seconds) {
        PacedUntil([] { return false; }, seconds);
    }
    // Paced frames until done() holds (asked every tenth of a second); false after `seconds`.
    static bool PacedUntil(const std::function<bool()>& done, float seconds) {
        using Clock = std::chrono::steady_clock;
        const auto start = Clock::now();
        auto next = start;
        for (int frame = 0; Clock::now() - start < std::chrono::duration<float>(seconds); ++frame) {
            eng::Director::Get().MainLoop(kFrame);
            if (frame % 6 == 0 && done()) return true;
            next += std::chrono::microseconds(16667);
            std::this_thread::sleep_until(next);
        }
        return done();
    }
    // What the server holds for the player, asked on a connection of the test's own.
    std::optional<AvatarResInfo> ServerHoldsNow() const {
        if (Avatar()->m_friendID.empty()) return std::nullopt;
        return ServerAvatar(Avatar()->m_friendID);
    }
    // The player renames through the avatar page's setting screen and closes it.
    void Rename(const std::string& nickname) {
        ASSERT_NO_FATAL_FAILURE(GoToAvatarPage());
        Tap(160, kSettingButtonY);
        Frames(20);
        Tap(160, kNicknameButtonY);
        ASSERT_NO_FATAL_FAILURE(TypeAndEnter(nickname));
        Tap(kCloseX, kCloseY);
    }
    // A game in the real play scene, played to its result screen without a touch: the ball falls
    // past the characters, and the result screen posts the best score the player holds.
    GameMainLayer* PlayToResult(const std::function<void()>& whenPlaying = nullptr) {
        m_scene = nullptr;
        eng::Director::Get().Reset();
        m_scene = GameMainLayer::scene();
        if (!m_scene) return nullptr;
        eng::Director::Get().RunWithScene(m_scene);
        GameMainLayer* layer = nullptr;
        for (const auto& child : m_scene->GetChildren())
            if (auto* l = dynamic_cast<GameMainLayer*>(child.Get())) layer = l;
        if (!layer) return nullptr;
        if (whenPlaying) {
            if (!PacedUntil([&] { return layer->GetState() == GameMainLayerBase::kStateGame; }, 10))
                return nullptr;
            whenPlaying();
        }
        // Bounded: a game of this length is a few seconds.
        if (!PacedUntil([&] { return layer->GetState() == GameMainLayerBase::kStateGameOver; }, 30))
            return nullptr;
        return layer;
    }

    // First use on the title page: the prompt opens by itself, the nickname is typed and the
    // screen closed at once; the account request of the avatar page runs meanwhile.
    void FirstUse(const std::string& nickname) {
        OpenTitle();
        ASSERT_NE(Idle(), nullptr);
        Frames(40);  // past the title page's check delay: the avatar setting screen is open
        Tap(160, kNicknameButtonY);
        ASSERT_NO_FATAL_FAILURE(TypeAndEnter(nickname));
        ASSERT_EQ(Avatar()->m_nickname, nickname);
        Tap(kCloseX, kCloseY);
    }
    // The avatar page, reached from the title page by two swipes to the right.
    void GoToAvatarPage() {
        Swipe(100, 300);
        Swipe(100, 300);
        ASSERT_EQ(Collection()->GetCurrentPage(), SubPage<TitleNodeAvatar>());
    }

    // Another player of the same server, made over the protocol: account, avatar and score.
    struct OtherPlayer {
        std::string friendID;
        std::string nickname;
        int score;
    };
    std::optional<OtherPlayer> MakeOtherPlayer(const std::string& nickname, int score) {
        server_test::RawClient c(m_server->port());
        if (!c.ReadPayload()) return std::nullopt;
        CPacketSystemReqMakeAccount make(1);
        if (!c.SendPacket(make)) return std::nullopt;
        auto answer = c.ReadPayload();
        CPacketSystemResMakeAccount account;
        if (!answer || !account.SetPacket(answer->data(), answer->size())) return std::nullopt;
        // One request a connection, as the game does.
        CPacketAvatarSetAvatarInfo avatar(account.GetAccountID(), nickname, 3);
        CPacketScoreSendScore sent(account.GetAccountID(), score);
        for (CPacketBase* packet : {static_cast<CPacketBase*>(&avatar), static_cast<CPacketBase*>(&sent)}) {
            server_test::RawClient one(m_server->port());
            if (!one.ReadPayload() || !one.SendPacket(*packet)) return std::nullopt;
        }
        // Done once the server shows both (a generous deadline for a busy machine).
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (std::chrono::steady_clock::now() < deadline) {
            auto seen = ServerAvatar(account.GetFriendID());
            if (seen && seen->nickName == nickname && seen->score == score)
                return OtherPlayer{account.GetFriendID(), nickname, score};
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return std::nullopt;
    }

    ScreenSandbox m_sandbox;
    AvatarHost m_host;
    std::unique_ptr<server_test::ServerProcess> m_server;
    std::unique_ptr<SamePortServer> m_restarted;  // the server started again after a stop
    eng::RefPtr<eng::Scene> m_scene;
    std::string m_savedHost;
    int m_savedPort = 0;
};

TEST_F(OnlineFlowTest, FirstUseNicknameReachesTheServer) {
    ASSERT_NO_FATAL_FAILURE(FirstUse("amy"));
    EXPECT_TRUE(ServerHolds("amy", 12));
    EXPECT_FALSE(Avatar()->m_accountID.empty());
}

// The server answers nothing until the player has closed the screen: the account request, the
// upload and the page refresh all wait together, and none of them may replace another.
TEST_F(OnlineFlowTest, FirstUseClosedBeforeTheAccountAnswer) {
    m_server->Pause();
    ASSERT_NO_FATAL_FAILURE(FirstUse("bea"));
    Frames(10);
    ASSERT_TRUE(Avatar()->m_accountID.empty()) << "the close came before the account answer";
    m_server->Resume();
    EXPECT_TRUE(ServerHolds("bea", 12));
    EXPECT_FALSE(Settings()->m_reserveSendAvatarInfoFirst);
}

TEST_F(OnlineFlowTest, AvatarOnlyChangeFromThePicker) {
    ASSERT_NO_FATAL_FAILURE(FirstUse("cid"));
    ASSERT_TRUE(ServerHolds("cid", 12));
    ASSERT_NO_FATAL_FAILURE(GoToAvatarPage());
    Tap(160, kSettingButtonY);
    Frames(20);
    Tap(160, kAvatarButtonY);
    Frames(20);
    const eng::Point cell = PickerCell(2, 3);  // avatar 17 on the first picker page
    Tap(cell.x, cell.y);
    Tap(kDecideX, kDecideY);
    ASSERT_EQ(Avatar()->m_type, 17);
    Frames(20);
    Tap(kCloseX, kCloseY);
    EXPECT_TRUE(ServerHolds("cid", 17));
}

// Straight at the manager: an upload and, in the same frame, the requests a page refresh makes.
// The server then holds the upload, and both answers arrive.
TEST_F(OnlineFlowTest, AnUploadAndTheNextRequestsInOneFrameAllArrive) {
    SocketManager* manager = SocketManager::sharedSocketManager();
    ASSERT_TRUE(manager->MakeNewAccount());
    ASSERT_TRUE(FramesUntil([&] { return !Avatar()->m_friendID.empty(); }));
    struct Listener : SocketManagerDelegate {
        int avatars = 0, rankings = 0;
        void OnRecvAvatarResInfo(const std::vector<AvatarResInfo>&) override { ++avatars; }
        void OnRecvScoreResRanking() override { ++rankings; }
    } avatarListener, rankingListener;
    Avatar()->m_nickname = "fay";
    Avatar()->m_type = 44;
    ASSERT_TRUE(manager->SendAvatarInfo());
    manager->AvatarReqInfo({Avatar()->m_friendID}, &avatarListener);
    manager->ReqRanking(&rankingListener);
    EXPECT_TRUE(ServerHolds("fay", 44));
    EXPECT_TRUE(FramesUntil([&] { return avatarListener.avatars == 1 && rankingListener.rankings == 1; }));
    manager->Cancel(&avatarListener);
    manager->Cancel(&rankingListener);
}

// The first player's friend ID, typed in lower case by a second player on another install:
// the second player is told the first one's nickname and sees it in the friends ranking.
TEST_F(OnlineFlowTest, FriendAddedByASecondPlayerShowsTheFirstOnesNickname) {
    ASSERT_NO_FATAL_FAILURE(FirstUse("dora"));
    ASSERT_TRUE(ServerHolds("dora", 12));
    const std::string first = Avatar()->m_friendID;

    NewPlayer();
    ASSERT_NO_FATAL_FAILURE(FirstUse("eli"));
    ASSERT_NO_FATAL_FAILURE(GoToAvatarPage());
    // The friend entry needs the player's own account (without one it reports a failed
    // connection at once): the page shows the friend ID once it exists, and the player reads it.
    ASSERT_TRUE(FramesUntil([&] { return !Avatar()->m_accountID.empty(); }));
    Tap(160, kFriendButtonY);
    auto* entry = dynamic_cast<TitleNodeAvatarFriendID*>(Idle()->GetOpenOverlay());
    ASSERT_NE(entry, nullptr);
    std::string typed = first;
    for (char& ch : typed) ch = char(std::tolower(static_cast<unsigned char>(ch)));
    ASSERT_NO_FATAL_FAILURE(TypeAndEnter(typed));
    ASSERT_TRUE(FramesUntil([&] { return entry->GetOpenOverlay() != nullptr; }));
    EXPECT_EQ(entry->GetOpenOverlay()->GetTextLabel()->GetString(), "dora was added!");
    EXPECT_EQ(Avatar()->m_rankingFriendID, std::vector<std::string>{CAvatarInfo::CanonicalFriendID(first)});
    Tap(160, 240);  // ends the message and the entry
    Frames(20);

    Tap(160, kRankingButtonY);
    auto* ranking = dynamic_cast<TitleNodeAvatarRanking*>(Idle()->GetOpenOverlay());
    ASSERT_NE(ranking, nullptr);
    ASSERT_TRUE(FramesUntil([&] { return ranking->GetRowBar(0) != nullptr; }));
    std::vector<std::string> names;
    for (const auto& row : ranking->GetRows()) names.push_back(row->m_nickName);
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"dora", "eli"}));
    // The server knows the second player's nickname too.
    EXPECT_TRUE(ServerHolds("eli", 12));
}

// The world ranking page with 1, 2, 3 and 30 scored players, the game's player among them, and
// with nobody scored: the top part shows the best min(n, 3) once each, the part around the player
// shows the player's own row once.
TEST_F(OnlineFlowTest, WorldRankingOfAFewOrManyPlayers) {
    struct Case {
        int others;     // scored players besides the game's player
        bool ownScore;  // the game's player has a score
    } const kCases[] = {{0, false}, {0, true}, {1, true}, {2, true}, {29, true}};
    int made = 0;
    for (const Case& c : kCases) {
        SCOPED_TRACE(testing::Message() << c.others << " others, own score " << c.ownScore);
        // A new server each case, so the counts are exact.
        const std::string folder = m_sandbox.dir + "case" + std::to_string(made++);
        std::filesystem::create_directories(folder);
        m_server = std::make_unique<server_test::ServerProcess>(folder);
        ASSERT_TRUE(m_server->Start());
        SocketManagerBase::SetServerAddress("127.0.0.1", m_server->port());
        std::vector<std::string> best;  // nicknames by score, best first
        for (int i = 0; i < c.others; ++i) {
            const std::string name = "p" + std::to_string(i);
            ASSERT_TRUE(MakeOtherPlayer(name, 1000 - 10 * i));
            best.push_back(name);
        }
        NewPlayer();
        ASSERT_NO_FATAL_FAILURE(FirstUse("me"));
        ASSERT_TRUE(ServerHolds("me", 12));
        if (c.ownScore) {
            // What the result screen does after a game: the best score goes to the server.
            SocketManager::sharedSocketManager()->SendScore(5);
            ASSERT_TRUE(FramesUntil([&] {
                auto seen = ServerAvatar(Avatar()->m_friendID);
                return seen && seen->score == 5;
            }));
            best.push_back("me");
        }
        // A new title scene asks for the ranking 2 s after it opens.
        OpenTitle();
        Frames(130);
        TitleNodeRanking* page = SubPage<TitleNodeRanking>();
        ASSERT_NE(page, nullptr);
        ASSERT_TRUE(FramesUntil([&] { return Avatar()->GetScoreRankingInfoCount() > 0; }));
        Frames(2);
        // The answer's shape: three top entries, then the window.
        const int scored = int(best.size());
        const int windowRows = c.ownScore ? std::min(scored, 10) : 0;
        EXPECT_EQ(Avatar()->GetScoreRankingInfoCount(), 3 + windowRows);

        std::vector<std::string> top, around;
        int myLines = 0;
        for (const auto& node : page->GetRankingNodes()) {
            const float y = eng::Director::Get().ConvertToUI(node->GetPosition()).y;
            if (auto* label = dynamic_cast<eng::Label*>(node.Get())) {
                const std::string& text = label->GetString();
                const bool isName = std::find(best.begin(), best.end(), text) != best.end();
                if (isName) (y < 164 ? top : around).push_back(text);
            } else if (node->GetZOrder() == 1) {
                ++myLines;
            }
        }
        const std::vector<std::string> expectedTop(best.begin(), best.begin() + std::min(scored, 3));
        EXPECT_EQ(top, expectedTop);
        EXPECT_EQ(std::count(around.begin(), around.end(), "me"), c.ownScore ? 1 : 0);
        EXPECT_EQ(int(around.size()), windowRows);
        // The own line shows in both cases: without a score, with the player's name and a dash.
        EXPECT_EQ(myLines, 1);
        // Leave this case's server idle before the next one.
        m_scene = nullptr;
        eng::Director::Get().Reset();
        ASSERT_TRUE(FramesUntil([] { return SocketManager::sharedSocketManager()->GetRequestCount() == 0; }));
    }
}

// What the player changes while the server cannot be reached, one row per fault and change. The
// account is made first; then the fault, the change through the real scenes (a rename on the
// avatar page, or a game whose result screen posts the best score), a little of the player's time,
// the end of the fault; within a few seconds the server holds the change, in the same scene.
TEST_F(OnlineFlowTest, ChangesMadeDuringAFaultReachTheServerSoonAfterIt) {
    enum Fault { kRefused, kPaused, kOffline };
    enum Change { kNickname, kBestScore };
    struct Case {
        Fault fault;
        Change change;
        const char* name;
    } const kCases[] = {
        {kRefused, kNickname, "refused, nickname"}, {kRefused, kBestScore, "refused, best score"},
        {kPaused, kNickname, "paused, nickname"},   {kPaused, kBestScore, "paused, best score"},
        {kOffline, kNickname, "offline, nickname"}, {kOffline, kBestScore, "offline, best score"},
    };
    int made = 0;
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        // A server of its own for each row, and a new player on it.
        m_scene = nullptr;
        eng::Director::Get().Reset();
        m_restarted.reset();
        const std::string folder = m_sandbox.dir + "fault" + std::to_string(made++);
        std::filesystem::create_directories(folder);
        m_server = std::make_unique<server_test::ServerProcess>(folder);
        ASSERT_TRUE(m_server->Start());
        SocketManagerBase::SetServerAddress("127.0.0.1", m_server->port());
        m_host.online = true;
        NewPlayer();
        Settings()->m_challengeModeEnable = false;  // no VS opening before the game
        Settings()->m_playCount = 20;               // no play-count bonus after it
        ASSERT_NO_FATAL_FAILURE(FirstUse("amy"));
        ASSERT_TRUE(ServerHolds("amy", 12));

        // The fault, then the change at once; in a game the fault comes while it is played.
        auto fault = [&] {
            switch (c.fault) {
                case kRefused:
                    m_server->Stop();
                    break;
                case kPaused:
                    m_server->Pause();
                    break;
                case kOffline:
                    m_host.online = false;
                    break;
            }
        };
        constexpr int kBest = 33;
        if (c.change == kNickname) {
            fault();
            ASSERT_NO_FATAL_FAILURE(Rename("zed"));
        } else {
            // A best made in an earlier game; this one ends at 0 and its result screen posts it.
            Settings()->m_highScoreTop3[0] = kBest;
            ASSERT_NE(PlayToResult(fault), nullptr) << "the game did not reach its result screen";
        }
        eng::Scene* changedIn = eng::Director::Get().GetRunningScene();
        PacedFrames(3);
        if (c.fault == kOffline) {
            // Nothing went while the host said offline: the server still holds what it had.
            auto seen = ServerHoldsNow();
            ASSERT_TRUE(seen);
            EXPECT_EQ(seen->nickName, "amy");
            EXPECT_EQ(seen->score, 0);
        }

        // The end of the fault.
        switch (c.fault) {
            case kRefused:
                m_restarted = std::make_unique<SamePortServer>(folder, m_server->port());
                break;
            case kPaused:
                m_server->Resume();
                break;
            case kOffline:
                m_host.online = true;
                break;
        }
        const bool arrived = PacedUntil(
            [&] {
                auto seen = ServerHoldsNow();
                return seen && (c.change == kNickname ? seen->nickName == "zed" : seen->score == kBest);
            },
            12);
        // A retry every 2 s: a few seconds normally; the margin is for a busy machine.
        EXPECT_TRUE(arrived) << "the server did not get the change within 12 s of its return";
        EXPECT_EQ(eng::Director::Get().GetRunningScene(), changedIn) << "it took a new scene";
        EXPECT_TRUE(PacedUntil([] { return !SocketManager::sharedSocketManager()->HasPendingChanges(); }, 2))
            << "confirmed, nothing is left pending";
    }
}

// After a game, its best score's connection is slow to be accepted (held by a relay); the player
// goes back to the title, whose ranking is asked for 2 s later. The ranking must not overtake the
// score: the page shows the player's row with the new best.
TEST_F(OnlineFlowTest, TheRankingAfterAGameShowsItsScoreThoughTheScoreWasSlowToBeAccepted) {
    ASSERT_TRUE(MakeOtherPlayer("top", 500));
    ASSERT_NO_FATAL_FAILURE(FirstUse("amy"));
    ASSERT_TRUE(ServerHolds("amy", 12));
    HoldingProxy proxy(m_server->port());
    SocketManagerBase::SetServerAddress("127.0.0.1", proxy.port());
    Settings()->m_challengeModeEnable = false;
    Settings()->m_playCount = 20;
    Settings()->m_highScoreTop3[0] = 44;

    proxy.HoldNext();
    GameMainLayer* layer = PlayToResult();
    ASSERT_NE(layer, nullptr);
    ASSERT_TRUE(PacedUntil([&] { return proxy.Held() == 1; }, 5)) << "the score's connection is held";
    // Back to the title by the result screen's first button; its ranking request comes 2 s later.
    eng::Sprite* back = layer->GetButton(GameMainLayerBase::kButton1);
    ASSERT_NE(back, nullptr);
    // A button counts once fully shown.
    ASSERT_TRUE(PacedUntil([&] { return back->GetOpacity() == 255; }, 5));
    const eng::Point at =
        eng::Director::Get().ConvertToUI(back->GetParent()->ConvertToWorldSpace(back->GetPosition()));
    Tap(at.x, at.y);
    ASSERT_TRUE(PacedUntil(
        [&] {
            eng::Scene* running = eng::Director::Get().GetRunningScene();
            if (!running) return false;
            for (const auto& child : running->GetChildren())
                if (dynamic_cast<TitleLayer*>(child.Get())) return true;
            return false;
        },
        10));
    m_scene = eng::Director::Get().GetRunningScene();
    PacedFrames(3);  // past the ranking request
    proxy.Release();
    TitleNodeRanking* page = SubPage<TitleNodeRanking>();
    ASSERT_NE(page, nullptr);
    auto ownRow = [&]() -> const ScoreRankingInfo* {
        for (int i = 0; i < Avatar()->GetScoreRankingInfoCount(); ++i) {
            const ScoreRankingInfo* e = Avatar()->GetScoreRankingInfo(i);
            if (i >= 3 && CAvatarInfo::SameFriendID(e->friendID, Avatar()->m_friendID)) return e;
        }
        return nullptr;
    };
    ASSERT_TRUE(PacedUntil([&] { return Avatar()->GetScoreRankingInfoCount() > 0; }, 10));
    PacedFrames(0.2f);
    const ScoreRankingInfo* mine = ownRow();
    ASSERT_NE(mine, nullptr) << "the ranking shown has no row of the player";
    EXPECT_EQ(mine->score, 44);
    std::vector<std::string> texts;
    for (const auto& node : page->GetRankingNodes())
        if (auto* label = dynamic_cast<eng::Label*>(node.Get())) texts.push_back(label->GetString());
    EXPECT_NE(std::find(texts.begin(), texts.end(), "44"), texts.end()) << "the page shows the new best";
}

// A friend ID checked while the server is paused, answered once it resumes; then a new title
// scene, whose friends ranking is opened at once: once its rows are shown, "Loading..." is gone.
TEST_F(OnlineFlowTest, TheFriendsRankingAfterALateFriendIDAnswerShowsNoLoadingLine) {
    auto other = MakeOtherPlayer("bob", 20);
    ASSERT_TRUE(other);
    ASSERT_NO_FATAL_FAILURE(FirstUse("amy"));
    ASSERT_TRUE(ServerHolds("amy", 12));
    ASSERT_NO_FATAL_FAILURE(GoToAvatarPage());
    Tap(160, kFriendButtonY);
    auto* entry = dynamic_cast<TitleNodeAvatarFriendID*>(Idle()->GetOpenOverlay());
    ASSERT_NE(entry, nullptr);
    m_server->Pause();
    ASSERT_NO_FATAL_FAILURE(TypeAndEnter(other->friendID));
    PacedFrames(2);
    m_server->Resume();
    ASSERT_TRUE(PacedUntil([&] { return entry->GetOpenOverlay() != nullptr; }, 10));
    Tap(160, 240);
    PacedFrames(0.5f);
    ASSERT_EQ(Avatar()->m_rankingFriendID.size(), 1u);

    OpenTitle();
    ASSERT_NO_FATAL_FAILURE(GoToAvatarPage());
    Tap(160, kRankingButtonY);
    auto* ranking = dynamic_cast<TitleNodeAvatarRanking*>(Idle()->GetOpenOverlay());
    ASSERT_NE(ranking, nullptr);
    ASSERT_TRUE(PacedUntil([&] { return ranking->GetRowBar(1) != nullptr; }, 10));
    PacedFrames(1);
    EXPECT_FALSE(ranking->GetStatusLabel()->IsVisible()) << ranking->GetStatusLabel()->GetString();
}

// The same with the new title scene opened while the friend ID answer is still held by the paused
// server, and the friends ranking opened there before the server resumes.
TEST_F(OnlineFlowTest, TheFriendsRankingOpenedWhileAFriendIDAnswerIsHeldShowsNoLoadingLine) {
    auto first = MakeOtherPlayer("bob", 20);
    auto second = MakeOtherPlayer("cat", 30);
    ASSERT_TRUE(first && second);
    ASSERT_NO_FATAL_FAILURE(FirstUse("amy"));
    ASSERT_TRUE(ServerHolds("amy", 12));
    Avatar()->AddRankingFriendID(first->friendID.c_str());
    ASSERT_NO_FATAL_FAILURE(GoToAvatarPage());
    Tap(160, kFriendButtonY);
    ASSERT_NE(dynamic_cast<TitleNodeAvatarFriendID*>(Idle()->GetOpenOverlay()), nullptr);
    m_server->Pause();
    ASSERT_NO_FATAL_FAILURE(TypeAndEnter(second->friendID));
    PacedFrames(1);
    OpenTitle();
    ASSERT_NO_FATAL_FAILURE(GoToAvatarPage());
    Tap(160, kRankingButtonY);
    auto* ranking = dynamic_cast<TitleNodeAvatarRanking*>(Idle()->GetOpenOverlay());
    ASSERT_NE(ranking, nullptr);
    PacedFrames(1);
    m_server->Resume();
    ASSERT_TRUE(PacedUntil([&] { return ranking->GetRowBar(1) != nullptr; }, 15));
    PacedFrames(1);
    EXPECT_FALSE(ranking->GetStatusLabel()->IsVisible()) << ranking->GetStatusLabel()->GetString();
}
}  // namespace
