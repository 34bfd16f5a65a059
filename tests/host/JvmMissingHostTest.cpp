// The game library in a JVM whose host is older than the game: ActivityBase has only the text
// lookup, and there is no AdActivity and no share screen class. Every other call falls back.
#include <gtest/gtest.h>

#include "JvmSupport.h"
#include "engine/services/FileUtils.h"
#include "persistence/CSettings.h"
#include "platform/MyAPI.h"
#include "services/TempDir.h"

TEST(JvmMissingHost, CallsWithoutAJavaMethodGiveTheirFallbacks) {
    testing_support::TempDir dir;
    eng::FileUtils::Get().SetWritablePath(dir.path());
    JNIEnv* env = jvm_support::StartJvm(DH_JVM_MINIMAL_HOST_CLASSES);
    ASSERT_TRUE(jvm_support::LoadLibrary(env, DH_GAME_LIBRARY));
    ASSERT_NE(MyAPI::GetHostBridge(), nullptr);
    CSettings::sharedSettings()->m_settingSound = true;
    CSettings::sharedSettings()->m_enableIconAd = true;

    std::string text;
    MyAPI::GetString("RankName1", text, -1);
    EXPECT_EQ(text, "old:RankName1");  // the one method the host has
    text = "kept";
    MyAPI::GetCachesPath(text);
    EXPECT_EQ(text, "kept");
    EXPECT_TRUE(MyAPI::IsInternetConnection());
    EXPECT_TRUE(MyAPI::IsSoundPlayEnable());
    EXPECT_TRUE(MyAPI::IsInstalledApp("other"));
    EXPECT_FALSE(MyAPI::CopySaveDataFromSDCard("/d/UserDefault.xml", "UserDefault.xml"));
    EXPECT_EQ(MyAPI::MakeIconAdView(1, eng::Point(0, 320), -1, true), 0);  // no AdActivity class
    // Void calls to missing methods and classes are simply not made.
    MyAPI::PlayEffectAsync("se00", false);
    MyAPI::ShowAdView(true, 0);
    MyAPI::ShowHideIconAdView(1, true);
    MyAPI::ShowSendTweetView(true, 3, "text");
    EXPECT_FALSE(env->ExceptionCheck());
    // "old:langCode" is not a number, which reads as 0: Japanese.
    EXPECT_TRUE(MyAPI::IsLangJapanese());
}
