// The game library loaded into a real JVM beside the host's Java classes: every host call goes
// through JNI to its Java method, and Java calls the library's exported entry points.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <thread>

#include "JvmSupport.h"
#include "engine/core/Director.h"
#include "engine/core/MainThreadQueue.h"
#include "engine/services/FileUtils.h"
#include "persistence/CSettings.h"
#include "platform/MyAPI.h"
#include "services/TempDir.h"
#include "shell/GameApp.h"
#include "tests/support/ScreenSandbox.h"

using jvm_support::CallBool;
using jvm_support::CallString;
using jvm_support::CallVoid;
using jvm_support::ToJava;

namespace {

// Each test prepares answers on the Java side, calls MyAPI and compares the recorded Java calls.
// The VM, the loaded library and the Java statics live for the whole process, so SetUp has to
// bring the shared state back to a known point.
class JvmHost : public ::testing::Test {
protected:
    void SetUp() override {
        eng::FileUtils::Get().SetWritablePath(m_dir.path());
        // The first test creates the VM; later ones get the environment of the VM already running.
        m_env = jvm_support::StartJvm(DH_JVM_HOST_CLASSES);
        // Loaded by a host class, as the app does: the natives bind to the loader of the caller.
        if (!MyAPI::GetHostBridge()) {
            // Loading happens once per process: JNI_OnLoad installs the bridge, and from then on
            // the bridge is no longer null.
            CallVoid(m_env, "HostCalls", "loadGame", "(Ljava/lang/String;)V", ToJava(m_env, DH_GAME_LIBRARY));
        }
        ASSERT_NE(MyAPI::GetHostBridge(), nullptr) << "JNI_OnLoad installs the bridge";
        // The test thread does not return to Java, so its local references would pile up. This
        // frame collects those made by ToJava during a test, and PopLocalFrame in TearDown frees
        // them together.
        m_env->PushLocalFrame(64);
        // Clears the prepared answers, throwing methods and recorded calls of the test before.
        CallVoid(m_env, "HostCalls", "reset", "()V");
        CSettings* s = CSettings::sharedSettings();
        s->m_settingSound = true;
        s->m_enableIconAd = true;
        s->m_enablePopupAd = true;
        // Runs what earlier code left in the queue now, so that a Drain inside the test finds only
        // the test's own callbacks.
        eng::MainThreadQueue::Get().Drain();
    }
    void TearDown() override {
        eng::MainThreadQueue::Get().Drain();
        // The tests' hooks capture local variables by reference and must not stay registered for
        // the next test.
        MyAPI::SetAdMediationHooks(nullptr, nullptr);
        m_env->PopLocalFrame(nullptr);
    }

    // The key is the Java method's name; for texts the text key follows a colon, as in
    // "LocalizedString:TweetScore".
    void SetString(const std::string& key, const std::string& value) {
        CallVoid(m_env, "HostCalls", "setString", "(Ljava/lang/String;Ljava/lang/String;)V",
                 ToJava(m_env, key), ToJava(m_env, value));
    }
    void SetBool(const std::string& key, bool value) {
        CallVoid(m_env, "HostCalls", "setBool", "(Ljava/lang/String;Z)V", ToJava(m_env, key),
                 static_cast<jboolean>(value));
    }
    void SetInt(const std::string& key, int value) {
        CallVoid(m_env, "HostCalls", "setInt", "(Ljava/lang/String;I)V", ToJava(m_env, key),
                 static_cast<jint>(value));
    }
    // Returns the calls since the last take, one per line in call order, and empties the record.
    // An empty string means that nothing reached Java.
    std::string TakeCalls() { return CallString(m_env, "HostCalls", "takeCalls", "()Ljava/lang/String;"); }

    testing_support::TempDir m_dir;
    JNIEnv* m_env = nullptr;
};

}  // namespace

TEST_F(JvmHost, EachHostCallReachesItsJavaMethodWithArgumentsAndResult) {
    // The text mixes characters of three bytes and of four bytes in UTF-8, so both the plain and
    // the surrogate-pair conversions are exercised on the way back from Java.
    SetString("LocalizedString:TweetScore", "ベスト %s 😀");
    SetString("GetCachesPath", "/data/caches");
    // The fallback for this call is true, so a false result can only have come from Java. In the
    // same way the copy's true and the view's 17 differ from their fallbacks, false and 0.
    SetBool("IsInternetConnection", false);
    SetBool("IsSoundPlayEnable", false);
    SetBool("IsInstalledApp", true);
    SetBool("CopySaveDataFromSDCard", true);
    SetInt("MakeIconAdView", 17);

    struct Case {
        std::function<void()> call;
        const char* expected;  // the Java side's record
    };
    // The records also pin what MyAPI changes on the way. The point (0.5, 320.9) arrives as 0 and
    // 320, cut off rather than rounded; the short name "other" becomes a full package name, while
    // null stays null; and the flag and number given to ShowAdView are not passed on.
    const Case kCases[] = {
        {[] {
             std::string text;
             MyAPI::GetString("TweetScore", text, -1);
             EXPECT_EQ(text, "ベスト %s 😀");
         },
         "ActivityBase.LocalizedString(\"TweetScore\",-1)"},
        {[] {
             std::string text = "kept";
             MyAPI::GetString("NoSuchKey", text, -1);  // the host answers null
             EXPECT_EQ(text, "kept");
         },
         "ActivityBase.LocalizedString(\"NoSuchKey\",-1)"},
        {[] {
             std::string path;
             MyAPI::GetCachesPath(path);
             EXPECT_EQ(path, "/data/caches");
         },
         "ActivityBase.GetCachesPath()"},
        {[] { EXPECT_FALSE(MyAPI::IsInternetConnection()); }, "ActivityBase.IsInternetConnection()"},
        {[] { EXPECT_FALSE(MyAPI::IsSoundPlayEnable()); }, "ActivityBase.IsSoundPlayEnable()"},
        {[] { MyAPI::PlayEffectAsyncCore("se03.ogg", false); },
         "ActivityBase.PlayEffectAsync(0,\"se03.ogg\")"},
        {[] { MyAPI::OpenURL("https://example.org/?a=1&b=2"); },
         "ActivityBase.OpenURL(\"https://example.org/?a=1&b=2\")"},
        {[] { MyAPI::OpenOtherApp("jp.co.pellomarin.other"); },
         "ActivityBase.OpenOtherApp(\"jp.co.pellomarin.other\")"},
        {[] { MyAPI::MoreGames(2); }, "ActivityBase.moreGames(2)"},
        {[] { EXPECT_TRUE(MyAPI::IsInstalledApp("other")); },
         "ActivityBase.IsInstalledApp(\"jp.co.pellomarin.other\")"},
        {[] { MyAPI::IsInstalledApp(nullptr); }, "ActivityBase.IsInstalledApp(null)"},
        {[] { MyAPI::ShowSendTweetView(true, 42, "Best: 57 😀 #DoubleHeader"); },
         "ActivityBase.ShowSendTweetView(42,\"Best: 57 😀 #DoubleHeader\")"},
        {[] { MyAPI::SendTweetText("t", 5); }, "ActivityBase.SendTweetText(\"t\",5)"},
        {[] { MyAPI::ShowPostFacebookView(true); }, "ActivityBase.ShowPostFacebookView()"},
        {[] { MyAPI::CopySaveDataToSDCard("/d/UserDefault.xml", "UserDefault.xml"); },
         "ActivityBase.CopySaveDataToSDCard(\"/d/UserDefault.xml\",\"UserDefault.xml\")"},
        {[] { EXPECT_TRUE(MyAPI::CopySaveDataFromSDCard("/d/UserDefault.xml", nullptr)); },
         "ActivityBase.CopySaveDataFromSDCard(\"/d/UserDefault.xml\",null)"},
        {[] { MyAPI::SelectViewAd("performEventAdMob"); }, "AdActivity.SelectViewAd(\"performEventAdMob\")"},
        {[] { MyAPI::ShowAdView(true, 0.25f); }, "AdActivity.showAdBanner()"},
        {[] { MyAPI::HideAdViewAnimate(); }, "AdActivity.hideAdBanner()"},
        {[] { EXPECT_EQ(MyAPI::MakeIconAdView(1, eng::Point(0.5f, 320.9f), -1, true), 17); },
         "AdActivity.MakeIconAdView(0,320,-1,true)"},
        {[] { MyAPI::ShowHideIconAdView(17, false); }, "AdActivity.ShowHideIconAdView(17,false)"},
        {[] { MyAPI::DestroyIconAdView(17); }, "AdActivity.DestroyIconAdView(17)"},
        {[] { MyAPI::ShowGameFeatAdView(); }, "AdActivity.ShowGameFeatAdView()"},
        {[] { MyAPI::ShowMyAppWebView(); }, "AdActivity.ShowMyAppWebView()"},
    };
    for (const Case& c : kCases) {
        c.call();
        // Compares the whole record, so an extra call fails as surely as a missing one. Taking it
        // also leaves the record empty for the next case.
        EXPECT_EQ(TakeCalls(), c.expected);
        EXPECT_FALSE(m_env->ExceptionCheck());
    }
}

TEST_F(JvmHost, AThrowingHostMethodGivesTheFallbackAndLeavesNoPendingException) {
    // The prepared answer is false but the method throws, so the expected true shows that the
    // fallback was used.
    SetBool("IsInternetConnection", false);
    CallVoid(m_env, "HostCalls", "setThrows", "(Ljava/lang/String;)V", ToJava(m_env, "IsInternetConnection"));
    CallVoid(m_env, "HostCalls", "setThrows", "(Ljava/lang/String;)V", ToJava(m_env, "LocalizedString"));
    EXPECT_TRUE(MyAPI::IsInternetConnection());
    std::string text = "kept";
    MyAPI::GetString("AppID", text, -1);
    EXPECT_EQ(text, "kept");
    EXPECT_FALSE(m_env->ExceptionCheck());
    // The next call works as usual.
    MyAPI::OpenURL("https://example.org");
    // Both throwing methods are in the record too: they were really entered, not skipped.
    EXPECT_EQ(TakeCalls(),
              "ActivityBase.IsInternetConnection()\nActivityBase.LocalizedString(\"AppID\",-1)\n"
              "ActivityBase.OpenURL(\"https://example.org\")");
}

TEST_F(JvmHost, MissingClassOrMethodAnswersNotAvailable) {
    HostBridge* bridge = MyAPI::GetHostBridge();
    // All three probes share the id of a real method and are wrong in one part each: class, name
    // or return type.
    const HostMethod noClass{HostMethodId::IsInternetConnection, "jp/co/pellomarin/commonlib/NoSuchClass",
                             "IsInternetConnection", "()Z"};
    const HostMethod noMethod{HostMethodId::IsInternetConnection, kHostClassActivityBase, "NoSuchMethod",
                              "()Z"};
    const HostMethod wrongDescriptor{HostMethodId::IsInternetConnection, kHostClassActivityBase,
                                     "IsInternetConnection", "()I"};
    // Twice: the second answer comes from the remembered lookup and must be the same.
    for (int round = 0; round < 2; ++round) {
        for (const HostMethod* m : {&noClass, &noMethod, &wrongDescriptor}) {
            // An empty optional means the call could not be made, which is different from a call
            // that returned false.
            EXPECT_FALSE(bridge->CallStatic(*m, {}).has_value())
                << m->className << "." << m->name << m->descriptor << " round " << round;
            EXPECT_FALSE(m_env->ExceptionCheck());
        }
    }
    EXPECT_EQ(TakeCalls(), "");
    // The real method under the same id and class is still found.
    SetBool("IsInternetConnection", false);
    // Would give the fallback, true, if the remembered misses were filed under the id alone
    // instead of the full method.
    EXPECT_FALSE(MyAPI::IsInternetConnection());
    EXPECT_EQ(TakeCalls(), "ActivityBase.IsInternetConnection()");
}

TEST_F(JvmHost, ANativeThreadIsAttachedForItsCall) {
    SetString("LocalizedString:langCode", "0");
    bool japanese = false;
    // A new native thread has no JNI environment of its own, so the bridge must attach it before
    // it can call Java.
    std::thread worker([&] { japanese = MyAPI::IsLangJapanese(); });
    worker.join();
    EXPECT_TRUE(japanese);
    // The record is the real proof here: a langCode that is not a number also counts as Japanese,
    // so the result alone could be right without this answer.
    EXPECT_EQ(TakeCalls(), "ActivityBase.LocalizedString(\"langCode\",-1)");
}

TEST_F(JvmHost, JavaReachesEveryNativeEntryPoint) {
    EXPECT_FALSE(CallBool(m_env, "ActivityBase", "isAmazonBuild", "()Z"));
    EXPECT_TRUE(CallBool(m_env, "AdActivity", "isGameFeatEnabled", "()Z"));

    // RotateAd: from the game's thread it runs at once and asks the host about the connection.
    MyAPI::BindGameThread();
    int rotations = 0;
    MyAPI::SetAdMediationHooks(
        [&] {
            ++rotations;
            return true;
        },
        nullptr);
    EXPECT_TRUE(CallBool(m_env, "AdActivity", "networkFailed", "()Z"));
    // Already 1 although the queue has not been drained, so the rotation ran within the Java call.
    EXPECT_EQ(rotations, 1);
    EXPECT_EQ(TakeCalls(), "ActivityBase.IsInternetConnection()");

    // PlayEffectAsync: played through the host, at the next frame, under the sound switch.
    CallVoid(m_env, "ActivityBase", "playGameEffect", "(Ljava/lang/String;)V", ToJava(m_env, "se50"));
    // Nothing is recorded yet, not even the question about the sound: the request only waits in
    // the queue.
    EXPECT_EQ(TakeCalls(), "");
    eng::MainThreadQueue::Get().Drain();
    EXPECT_EQ(TakeCalls(), "ActivityBase.IsSoundPlayEnable()\nActivityBase.PlayEffectAsync(0,\"se50.ogg\")");
    CSettings::sharedSettings()->m_settingSound = false;
    CallVoid(m_env, "ActivityBase", "playGameEffect", "(Ljava/lang/String;)V", ToJava(m_env, "se50"));
    eng::MainThreadQueue::Get().Drain();
    // With the game's own sound setting off, the host is not even asked whether sound is enabled.
    EXPECT_EQ(TakeCalls(), "");

    // SendTweetEnd: reaches the layer behind the handle, and nothing once that layer is gone.
    std::vector<int> results;
    int handle = MyAPI::RegisterSendTweetTarget([&](int r) { results.push_back(r); });
    CallVoid(m_env, "TweetScreen", "close", "(II)V", static_cast<jint>(handle), static_cast<jint>(1));
    eng::MainThreadQueue::Get().Drain();
    EXPECT_EQ(results, std::vector<int>{1});
    MyAPI::UnregisterSendTweetTarget(handle);
    // A handle that was valid but is now unregistered, followed by 0; neither may reach the
    // callback, so results keeps its single entry.
    CallVoid(m_env, "TweetScreen", "close", "(II)V", static_cast<jint>(handle), static_cast<jint>(1));
    CallVoid(m_env, "TweetScreen", "close", "(II)V", static_cast<jint>(0), static_cast<jint>(1));
    eng::MainThreadQueue::Get().Drain();
    EXPECT_EQ(results, std::vector<int>{1});
}

TEST_F(JvmHost, TheHostsRotationLandsOnTheThreadThatRunsTheGame) {
    // As on a device: this thread (the host's UI thread) loaded the library in SetUp; the engine's
    // drawing thread launches the game and runs its frames.
    SetBool("IsInternetConnection", true);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    // Both threads wait through this one, and the shared deadline keeps a failure on one side from
    // hanging the other. It returns whether the flag was really set.
    auto waitFor = [&](const std::atomic<bool>& flag) {
        while (!flag && std::chrono::steady_clock::now() < deadline) std::this_thread::yield();
        return flag.load();
    };
    std::atomic<bool> launched{false}, asked{false};
    std::atomic<int> rotations{0};
    // Plain variables written by the engine thread; the test thread reads them only after join, so
    // they need no lock.
    std::thread::id rotatedOn, gameThread;
    // Stays at -1 if the engine thread never reaches the point of measuring, which fails the later
    // check for 0.
    int rotationsBeforeFrame = -1;
    std::thread engine([&] {
        gameThread = std::this_thread::get_id();
        ScreenSandbox sandbox;
        ASSERT_TRUE(sandbox.Open("dh-jvm-game"));
        {
            // The inner scope destroys the app before the sandbox it runs in is closed.
            GameApp app;
            EXPECT_TRUE(app.ApplicationDidFinishLaunching());
            // The launch registered the ad mediation; this test watches where its rotation runs.
            MyAPI::SetAdMediationHooks(
                [&] {
                    rotatedOn = std::this_thread::get_id();
                    ++rotations;
                    return true;
                },
                nullptr);
            // Set only after the hooks are in place, so the report from the other thread cannot
            // meet the launch's own hooks.
            launched = true;
            if (waitFor(asked)) {
                // Read after the report but before the frame: a rotation that had run directly on
                // the reporting thread would already count as 1.
                rotationsBeforeFrame = rotations;
                eng::Director::Get().MainLoop(1.0f / 60);  // the frame drains what the host posted
            }
        }
        sandbox.Close();
    });
    ASSERT_TRUE(waitFor(launched));
    // The host's ad view reports a failed network on its own thread.
    EXPECT_TRUE(CallBool(m_env, "AdActivity", "networkFailed", "()Z")) << "a connection: it will be tried";
    // Set after the Java call has returned, so the rotation is already queued when the engine
    // thread runs its frame.
    asked = true;
    engine.join();
    EXPECT_EQ(rotationsBeforeFrame, 0) << "the rotation must not run on the host's thread";
    EXPECT_EQ(rotations, 1);
    EXPECT_EQ(rotatedOn, gameThread);
    EXPECT_NE(rotatedOn, std::this_thread::get_id());
}
