/*
 * Checks the layer between the game and its host in both directions. Outgoing calls are made
 * through MyAPI against a FakeHost, whose log shows which methods were asked, in what order and
 * with which arguments; taking the log empties it, so a later check sees just the newer calls.
 * Other tests cover the fallbacks used when the host gives no usable answer and the settings that
 * stop a call before it leaves. Incoming reports go through the main-thread queue, and draining it
 * plays the part of the next frame.
 */
#include <gtest/gtest.h>

#include <functional>
#include <thread>

#include "FakeHost.h"
#include "engine/core/MainThreadQueue.h"
#include "engine/services/AudioEngine.h"
#include "engine/services/FileUtils.h"
#include "persistence/CSettings.h"
#include "platform/MyAPI.h"
#include "services/TempDir.h"
#include "services/TraceCapture.h"

namespace {

using Calls = std::vector<std::string>;

// Each test starts with the settings' defaults for the switches the bridge reads, a private
// writable folder for the settings store, and an empty main-thread queue.
class MyAPIHost : public ::testing::Test {
protected:
    void SetUp() override {
        eng::FileUtils::Get().SetWritablePath(m_dir.path());
        // The settings object is shared by the whole process, so a switch that one test turns off
        // would stay off for the next without these assignments.
        CSettings* s = CSettings::sharedSettings();
        s->m_settingSound = true;
        s->m_settingMusic = true;
        s->m_enableIconAd = true;
        s->m_enablePopupAd = false;
        // Draining runs leftover tasks instead of dropping them. Stopping the music afterwards
        // lets the music test begin from silence.
        eng::MainThreadQueue::Get().Drain();
        MyAPI::StopBackgroundMusic();
    }
    void TearDown() override {
        eng::MainThreadQueue::Get().Drain();
        // The hooks are global, and those the tests install capture local variables by reference,
        // so they must not outlast the test.
        MyAPI::SetAdMediationHooks(nullptr, nullptr);
    }

    CSettings& Settings() { return *CSettings::sharedSettings(); }

    testing_support::TempDir m_dir;
};

}  // namespace

// The fallbacks let the game carry on: connection, sound and installed-app questions get true,
// while a copy reports false and an icon view gets 0. A text is left as the caller set it, so a
// default can be placed in it beforehand.
TEST_F(MyAPIHost, WithoutABridgeEveryCallFallsBack) {
    // Fatal, since a bridge left installed would make the checks below test something else.
    ASSERT_EQ(MyAPI::GetHostBridge(), nullptr);
    std::string text = "kept";
    MyAPI::GetString("TweetText", text, -1);
    EXPECT_EQ(text, "kept");
    MyAPI::GetCachesPath(text);
    EXPECT_EQ(text, "kept");
    EXPECT_TRUE(MyAPI::IsInternetConnection());
    EXPECT_TRUE(MyAPI::IsSoundPlayEnable());
    EXPECT_TRUE(MyAPI::IsInstalledApp("any"));
    EXPECT_FALSE(MyAPI::CopySaveDataFromSDCard("/x/UserDefault.xml", "UserDefault.xml"));
    EXPECT_EQ(MyAPI::MakeIconAdView(1, eng::Point(0, 320), -1, true), 0);
    EXPECT_FALSE(MyAPI::IsLangJapanese());
    MyAPI::PlayEffectAsync("se00", false);  // nothing to reach; must not fail
}

// The results match those without a bridge, but the log proves that the host was asked first.
TEST_F(MyAPIHost, AHostWithoutTheMethodsGivesTheFallbacksAfterAsking) {
    FakeHost host;  // has no method at all
    std::string text = "kept";
    MyAPI::GetString("RankName0", text, -1);
    EXPECT_EQ(text, "kept");
    EXPECT_TRUE(MyAPI::IsInternetConnection());
    EXPECT_TRUE(MyAPI::IsSoundPlayEnable());
    EXPECT_TRUE(MyAPI::IsInstalledApp("other"));
    EXPECT_FALSE(MyAPI::CopySaveDataFromSDCard("/x/a.xml", "a.xml"));
    EXPECT_EQ(MyAPI::MakeIconAdView(1, eng::Point(3, 4), 2, false), 0);
    // The short name "other" reaches the host as a full package name. The first argument of
    // MakeIconAdView is not passed on, and the point is split into two integers.
    EXPECT_EQ(host.TakeCalls(),
              (Calls{"LocalizedString(\"RankName0\",-1)", "IsInternetConnection()", "IsSoundPlayEnable()",
                     "IsInstalledApp(\"jp.co.pellomarin.other\")",
                     "CopySaveDataFromSDCard(\"/x/a.xml\",\"a.xml\")", "MakeIconAdView(3,4,2,false)"}));
}

// An answer isn't converted between kinds: the text "false" doesn't count as a false connection,
// and true doesn't become view number 1. A null string leaves the caller's text alone.
TEST_F(MyAPIHost, AnswersOfTheWrongKindCountAsMissing) {
    FakeHost host;
    host.Has("IsInternetConnection", HostValue::String("false"));
    host.Has("LocalizedString", HostValue::NullString());
    host.Has("MakeIconAdView", HostValue::Bool(true));
    EXPECT_TRUE(MyAPI::IsInternetConnection());
    std::string text = "kept";
    MyAPI::GetString("AppID", text);
    EXPECT_EQ(text, "kept");
    EXPECT_EQ(MyAPI::MakeIconAdView(1, eng::Point(), 0, false), 0);
}

TEST_F(MyAPIHost, EachCallPassesItsArgumentsAsTheHostMethodExpects) {
    FakeHost host;
    // IsInstalledApp and MakeIconAdView are called below without being listed here; the log also
    // records calls to methods the host lacks.
    for (const char* m : {"PlayEffectAsync", "OpenURL", "OpenOtherApp", "moreGames", "ShowSendTweetView",
                          "SendTweetText", "ShowPostFacebookView", "CopySaveDataToSDCard", "SelectViewAd",
                          "showAdBanner", "hideAdBanner", "ShowGameFeatAdView", "ShowMyAppWebView"})
        host.Has(m);
    // One call into MyAPI and the single log line it must produce.
    struct Case {
        std::function<void()> call;
        const char* expected;
    };
    // Several arguments change on the way. The bool of PlayEffectAsyncCore goes first as 0 or 1,
    // OpenAppStore sends just its link, and ShowSendTweetView drops its bool and sends 0 for
    // kNoHandle. Coordinates are cut toward zero, so (10.9, -3.7) becomes 10 and -3. A null text
    // stays null and gets no package prefix.
    const Case kCases[] = {
        {[] { MyAPI::PlayEffectAsyncCore("se03.ogg", false); }, "PlayEffectAsync(0,\"se03.ogg\")"},
        {[] { MyAPI::PlayEffectAsyncCore("se03.ogg", true); }, "PlayEffectAsync(1,\"se03.ogg\")"},
        {[] { MyAPI::OpenURL("https://example.org/a?b=1"); }, "OpenURL(\"https://example.org/a?b=1\")"},
        {[] { MyAPI::OpenAppStore("123", "https://store/x"); }, "OpenURL(\"https://store/x\")"},
        {[] { MyAPI::OpenOtherApp("jp.co.pellomarin.x"); }, "OpenOtherApp(\"jp.co.pellomarin.x\")"},
        {[] { MyAPI::MoreGames(3); }, "moreGames(3)"},
        {[] { MyAPI::IsInstalledApp(nullptr); }, "IsInstalledApp(null)"},
        {[] { MyAPI::ShowSendTweetView(true, 7, "hi \"you\""); }, "ShowSendTweetView(7,\"hi \\\"you\\\"\")"},
        {[] { MyAPI::ShowSendTweetView(false, MyAPI::kNoHandle, "t"); }, "ShowSendTweetView(0,\"t\")"},
        {[] { MyAPI::SendTweetText("t", 9); }, "SendTweetText(\"t\",9)"},
        {[] { MyAPI::ShowPostFacebookView(true); }, "ShowPostFacebookView()"},
        {[] { MyAPI::CopySaveDataToSDCard("/d/UserDefault.xml", "UserDefault.xml"); },
         "CopySaveDataToSDCard(\"/d/UserDefault.xml\",\"UserDefault.xml\")"},
        {[] { MyAPI::CopySaveDataToSDCard("nofolder", nullptr); }, "CopySaveDataToSDCard(\"nofolder\",null)"},
        {[] { MyAPI::SelectViewAd("performEventAdMob"); }, "SelectViewAd(\"performEventAdMob\")"},
        {[] { MyAPI::SelectViewAd(nullptr); }, "SelectViewAd(null)"},
        {[] { MyAPI::ShowAdView(true, 1.0f); }, "showAdBanner()"},
        {[] { MyAPI::ShowAdView(false, 0.0f); }, "hideAdBanner()"},
        {[] { MyAPI::HideAdViewAnimate(); }, "hideAdBanner()"},
        {[] { MyAPI::MakeIconAdView(1, eng::Point(10.9f, -3.7f), -1, true); },
         "MakeIconAdView(10,-3,-1,true)"},
        {[] { MyAPI::ShowGameFeatAdView(); }, "ShowGameFeatAdView()"},
        {[] { MyAPI::ShowMyAppWebView(); }, "ShowMyAppWebView()"},
    };
    for (const Case& c : kCases) {
        c.call();
        // Comparing with a one-element list also fails if a call sends something extra, and taking
        // the log readies it for the next case.
        EXPECT_EQ(host.TakeCalls(), Calls{c.expected});
    }
}

// The gates run in order: the player's switch, then the host's permission, then the effect.
// PlayEffectAsync also adds ".ogg" to the name, whereas PlayEffectAsyncCore takes a complete file
// name.
TEST_F(MyAPIHost, EffectsFollowTheSoundSwitchAndTheHostPermission) {
    FakeHost host;
    host.Has("PlayEffectAsync");
    host.Has("IsSoundPlayEnable", HostValue::Bool(true));

    Settings().m_settingSound = false;
    MyAPI::PlayEffectAsync("se00", false);
    EXPECT_EQ(host.TakeCalls(), Calls{});  // not even a permission question

    Settings().m_settingSound = true;
    MyAPI::PlayEffectAsync("se00", false);
    EXPECT_EQ(host.TakeCalls(), (Calls{"IsSoundPlayEnable()", "PlayEffectAsync(0,\"se00.ogg\")"}));

    // A second Has for the same method replaces its answer, so the refusal now comes from the host
    // while the switch is still on.
    host.Has("IsSoundPlayEnable", HostValue::Bool(false));
    MyAPI::PlayEffectAsync("se00", false);
    EXPECT_EQ(host.TakeCalls(), Calls{"IsSoundPlayEnable()"});
}

TEST_F(MyAPIHost, MusicFollowsTheMusicSwitchAndNeedsAName) {
    FakeHost host;
    host.Has("IsSoundPlayEnable", HostValue::Bool(true));
    // The switch is on and the host permits sound, so the empty name is the one reason left for
    // silence. The next steps likewise close one gate at a time.
    MyAPI::PlayBackgroundMusic("", true);
    EXPECT_FALSE(MyAPI::IsBackgroundMusicPlaying());

    Settings().m_settingMusic = false;
    MyAPI::PlayBackgroundMusic("bgm1", true);
    EXPECT_FALSE(MyAPI::IsBackgroundMusicPlaying());

    Settings().m_settingMusic = true;
    host.Has("IsSoundPlayEnable", HostValue::Bool(false));
    MyAPI::PlayBackgroundMusic("bgm1", true);
    EXPECT_FALSE(MyAPI::IsBackgroundMusicPlaying());

    host.Has("IsSoundPlayEnable", HostValue::Bool(true));
    // Capturing starts after the refused attempts, so the events examined belong to the accepted
    // one.
    testing_support::TraceCapture trace;
    MyAPI::PlayBackgroundMusic("bgm1", true);
    EXPECT_TRUE(MyAPI::IsBackgroundMusicPlaying());
    auto music = trace.Named("music");
    // Fatal, because back() on an empty vector is undefined.
    ASSERT_FALSE(music.empty());
    EXPECT_NE(music.back().find("bgm1.ogg"), std::string::npos) << music.back();
    MyAPI::StopBackgroundMusic();
    EXPECT_FALSE(MyAPI::IsBackgroundMusicPlaying());
}

TEST_F(MyAPIHost, IsLangJapaneseReadsTheLanguageCodeAsAnInteger) {
    FakeHost host;
    struct Case {
        const char* code;
        bool japanese;
    };
    // Zero means Japanese. Text without leading digits, such as "ja", reads as 0 and therefore
    // counts as Japanese, and "00" does too. " 2" reads as 2 after its space is skipped. The empty
    // text is the exception: it gives false and not 0.
    const Case kCases[] = {{"0", true}, {"1", false}, {"", false}, {"ja", true}, {"00", true}, {" 2", false}};
    for (const Case& c : kCases) {
        host.Has("LocalizedString", HostValue::String(c.code));
        EXPECT_EQ(MyAPI::IsLangJapanese(), c.japanese) << "'" << c.code << "'";
        // The host is asked again on each call, so a changed language code takes effect at once.
        EXPECT_EQ(host.TakeCalls(), Calls{"LocalizedString(\"langCode\",-1)"});
    }
}

TEST_F(MyAPIHost, IconAndPopupAdsAreGatedBySettings) {
    FakeHost host;
    host.Has("ShowHideIconAdView");
    host.Has("DestroyIconAdView");
    host.Has("ShowAdFurikunPopup");
    host.Has("IsInternetConnection", HostValue::Bool(true));

    // With icon ads off, neither showing nor destroying a view reaches the host.
    Settings().m_enableIconAd = false;
    MyAPI::ShowHideIconAdView(4, true);
    MyAPI::DestroyIconAdView(4);
    EXPECT_EQ(host.TakeCalls(), Calls{});
    Settings().m_enableIconAd = true;
    MyAPI::ShowHideIconAdView(4, false);
    MyAPI::DestroyIconAdView(4);
    EXPECT_EQ(host.TakeCalls(), (Calls{"ShowHideIconAdView(4,false)", "DestroyIconAdView(4)"}));

    MyAPI::ShowAdFurikunPopup(true);  // popup ads off by default
    EXPECT_EQ(host.TakeCalls(), Calls{});
    Settings().m_enablePopupAd = true;
    // The popup setting is looked at before the connection: with it off the host wasn't asked at
    // all, and now the question is sent but its answer stops the popup.
    host.Has("IsInternetConnection", HostValue::Bool(false));
    MyAPI::ShowAdFurikunPopup(true);
    EXPECT_EQ(host.TakeCalls(), Calls{"IsInternetConnection()"});
    host.Has("IsInternetConnection", HostValue::Bool(true));
    MyAPI::ShowAdFurikunPopup(true);
    EXPECT_EQ(host.TakeCalls(), (Calls{"IsInternetConnection()", "ShowAdFurikunPopup()"}));

    // The icon ad needs both a Japanese language code and the setting, so each is made to fail
    // once.
    host.Has("LocalizedString", HostValue::String("1"));
    EXPECT_FALSE(MyAPI::IsEnableIconAdView());  // English device
    host.Has("LocalizedString", HostValue::String("0"));
    EXPECT_TRUE(MyAPI::IsEnableIconAdView());
    Settings().m_enableIconAd = false;
    EXPECT_FALSE(MyAPI::IsEnableIconAdView());
}

namespace {
// The shared test host answering LocalizedString from a small table, as a real host's text
// resources would (a null string for a key it lacks).
class TextHost : public FakeHost {
public:
    TextHost() {
        // The lambda holds this and looks the key up at call time, so a test can change texts
        // after the host is built. A call without arguments is treated like an unknown key.
        Answer(HostMethodId::LocalizedString, [this](const std::vector<HostValue>& args) {
            auto it = args.empty() ? texts.end() : texts.find(args[0].text);
            return it == texts.end() ? HostValue::NullString() : HostValue::String(it->second);
        });
    }
    std::map<std::string, std::string> texts;
};
}  // namespace

TEST_F(MyAPIHost, StoreLinksFillTheHostFormatSafely) {
    TextHost host;
    host.Has("OpenURL");
    host.texts = {{"AppURLFormatGoogle", "https://g/?id=%s"},
                  {"AppURLFormatAmazon", "https://a/?p=%s"},
                  {"AppID", "jp.co.pellomarin.doubleheader"}};
    std::string out;
    // The flag picks the Amazon format here, and the placeholder comes back unfilled. GetAppURL
    // below uses the Google format and puts the app ID in it.
    MyAPI::GetAppStoreLinkFormat(true, out);
    EXPECT_EQ(out, "https://a/?p=%s");
    MyAPI::GetAppURL(out);
    EXPECT_EQ(out, "https://g/?id=jp.co.pellomarin.doubleheader");
    // Discards the lookups made so far, so the next comparison holds just what the review screen
    // asks for.
    host.TakeCalls();
    MyAPI::ShowAppReviewScreen();
    EXPECT_EQ(host.TakeCalls(),
              (Calls{"LocalizedString(\"AppURLFormatGoogle\",-1)", "LocalizedString(\"AppID\",-1)",
                     "OpenURL(\"https://g/?id=jp.co.pellomarin.doubleheader\")"}));

    host.texts["AppURLFormatGoogle"] = "%n%s%s%d";  // a broken host text cannot reach past the one argument
    MyAPI::GetReviewURL(out);
    // "%n" is copied as it stands and the first "%s" takes the app ID. The second "%s" and "%d"
    // find no argument left, so they stay as text.
    EXPECT_EQ(out, "%njp.co.pellomarin.doubleheader%s%d");
}

TEST_F(MyAPIHost, AdRotationNeedsAConnection) {
    FakeHost host;
    int rotations = 0;
    // The first hook serves RotateAd and the second ResetRollover, which is why the count is 1
    // after both have succeeded.
    MyAPI::SetAdMediationHooks(
        [&] {
            ++rotations;
            return true;
        },
        [] { return true; });
    host.Has("IsInternetConnection", HostValue::Bool(false));
    EXPECT_FALSE(MyAPI::RotateAd());
    EXPECT_FALSE(MyAPI::ResetRollover());
    // Shows that the rotation hook wasn't run offline, as opposed to its result being ignored.
    EXPECT_EQ(rotations, 0);
    host.Has("IsInternetConnection", HostValue::Bool(true));
    EXPECT_TRUE(MyAPI::RotateAd());
    EXPECT_TRUE(MyAPI::ResetRollover());
    EXPECT_EQ(rotations, 1);
    MyAPI::SetAdMediationHooks(nullptr, nullptr);
    EXPECT_FALSE(MyAPI::RotateAd());  // no ad mediation yet
}

// The host has just one of the three methods, yet three events are expected: a call is traced even
// when nothing answers it.
TEST_F(MyAPIHost, EveryHostCallIsTracedWithClassMethodAndArguments) {
    FakeHost host;
    host.Has("IsInternetConnection", HostValue::Bool(false));
    testing_support::TraceCapture trace;
    std::string text;
    MyAPI::GetString("langCode", text, -1);
    MyAPI::IsInternetConnection();
    MyAPI::SelectViewAd(nullptr);
    auto events = trace.Named("host");
    // Fatal, since the checks below index the events directly.
    ASSERT_EQ(events.size(), 3u);
    EXPECT_NE(events[0].find("\"class\":\"jp/co/pellomarin/commonlib/ActivityBase\""), std::string::npos);
    EXPECT_NE(events[0].find("\"method\":\"LocalizedString\""), std::string::npos);
    EXPECT_NE(events[0].find("\"args\":[\"langCode\",-1]"), std::string::npos) << events[0];
    EXPECT_NE(events[1].find("\"method\":\"IsInternetConnection\",\"args\":[]"), std::string::npos)
        << events[1];
    EXPECT_NE(events[1].find("\"result\":false"), std::string::npos) << events[1];
    // Ad selection goes to a different host class from the text lookup above, and its null
    // argument is written as null, not as a quoted text.
    EXPECT_NE(events[2].find("\"class\":\"jp/co/pellomarin/commonlib/AdActivity\""), std::string::npos);
    EXPECT_NE(events[2].find("\"args\":[null]"), std::string::npos) << events[2];
}

TEST_F(MyAPIHost, TweetEndReachesOnlyALiveTargetOnTheNextFrame) {
    // The second target stays registered throughout to show that a report reaches just the handle
    // it names.
    std::vector<int> results, otherResults;
    int handle = MyAPI::RegisterSendTweetTarget([&](int r) { results.push_back(r); });
    int other = MyAPI::RegisterSendTweetTarget([&](int r) { otherResults.push_back(r); });
    EXPECT_NE(handle, MyAPI::kNoHandle);
    EXPECT_NE(handle, other);

    MyAPI::NativeSendTweetEnd(handle, 1);
    EXPECT_TRUE(results.empty());  // delivered by the main thread, not by the host's thread
    eng::MainThreadQueue::Get().Drain();
    EXPECT_EQ(results, std::vector<int>{1});

    // The layer goes away between the host's report and the frame that delivers it.
    MyAPI::NativeSendTweetEnd(handle, 2);
    // The report is already queued when the target goes. Since nothing arrives, the handle must be
    // looked up at delivery and not when the report comes in.
    MyAPI::UnregisterSendTweetTarget(handle);
    eng::MainThreadQueue::Get().Drain();
    MyAPI::NativeSendTweetEnd(handle, 3);
    MyAPI::NativeSendTweetEnd(-12345, 4);  // never handed out
    eng::MainThreadQueue::Get().Drain();
    EXPECT_EQ(results, std::vector<int>{1});
    EXPECT_TRUE(otherResults.empty());

    MyAPI::NativeSendTweetEnd(MyAPI::kNoHandle, 1);
    // A report for kNoHandle isn't even queued, unlike one for an unknown handle, which is
    // accepted by the call and has no effect.
    EXPECT_EQ(eng::MainThreadQueue::Get().Pending(), 0u);
    MyAPI::UnregisterSendTweetTarget(other);
    // Were a number handed out again, a late report for a closed layer could reach whichever
    // target came after it.
    EXPECT_NE(MyAPI::RegisterSendTweetTarget([](int) {}), handle);  // handles are not reused
}

TEST_F(MyAPIHost, TargetMayUnregisterItselfWhileBeingCalled) {
    // Declared before registration because the lambda needs the number that registering returns;
    // it is captured by reference and set by the time a report is delivered.
    int handle = 0;
    int calls = 0;
    handle = MyAPI::RegisterSendTweetTarget([&](int) {
        ++calls;
        MyAPI::UnregisterSendTweetTarget(handle);
    });
    MyAPI::NativeSendTweetEnd(handle, 1);
    // Both reports are queued before either is delivered. The first removes the target during its
    // own call, so the second finds nobody and the count stays at 1.
    MyAPI::NativeSendTweetEnd(handle, 1);
    eng::MainThreadQueue::Get().Drain();
    EXPECT_EQ(calls, 1);
}

TEST_F(MyAPIHost, NativeCallsFromAnotherThreadRunOnTheGameThread) {
    FakeHost host;
    MyAPI::BindGameThread();  // as the launch does on the engine's main thread
    host.Has("IsInternetConnection", HostValue::Bool(true));
    host.Has("IsSoundPlayEnable", HostValue::Bool(true));
    host.Has("PlayEffectAsync");
    // A default-made id matches no running thread, so it stands for "not rotated yet".
    std::thread::id rotatedOn;
    MyAPI::SetAdMediationHooks(
        [&] {
            rotatedOn = std::this_thread::get_id();
            return true;
        },
        nullptr);
    bool answer = false;
    std::thread hostThread([&] {
        answer = MyAPI::NativeRotateAd();
        MyAPI::NativePlayEffectAsync("se02");
    });
    // Joining first makes it valid to read answer here and guarantees that both native calls have
    // been made before the queue is drained.
    hostThread.join();
    // From another thread the rotation is merely queued, so true comes back before the hook has
    // run, as the next check shows.
    EXPECT_TRUE(answer);
    EXPECT_EQ(rotatedOn, std::thread::id());
    host.TakeCalls();
    eng::MainThreadQueue::Get().Drain();
    EXPECT_EQ(rotatedOn, std::this_thread::get_id());
    // The connection question belongs to the rotation and the other two calls to the effect, so
    // the queued work ran in the order it was posted.
    EXPECT_EQ(host.TakeCalls(),
              (Calls{"IsInternetConnection()", "IsSoundPlayEnable()", "PlayEffectAsync(0,\"se02.ogg\")"}));

    // On the game thread the rotation runs at once and its own answer is returned.
    MyAPI::SetAdMediationHooks([] { return false; }, nullptr);
    // The hook now returns false, which differs from the true given for queued work, so this
    // result can be told apart from that one.
    EXPECT_FALSE(MyAPI::NativeRotateAd());
}

// The id is used as a position in kHostMethods, so a method inserted or moved in the enum must be
// placed at the same spot in the table.
TEST(HostMethods, TableIsIndexedById) {
    for (int i = 0; i < static_cast<int>(HostMethodId::Count); ++i) {
        EXPECT_EQ(static_cast<int>(kHostMethods[i].id), i) << kHostMethods[i].name;
    }
}
