/*
 * Checks the audio engine twice over: with no backend set, where every call is only traced, and
 * with the SDL mixer on a dummy device. The engine is one shared object, so each test starts and
 * ends by resetting its backend and search paths. A common routine drives play, pause, resume and
 * stop through either backend and expects identical answers. Captured trace events show what was
 * asked for and which files failed.
 */
#include <gtest/gtest.h>

#include <cstdlib>

#include "engine/services/AudioEngine.h"
#include "engine/services/FileUtils.h"
#include "engine/services/NullAudio.h"
#include "engine/services/SdlMixerAudio.h"
#include "services/TraceCapture.h"
#include "tests/support/TestPaths.h"

using eng::AudioEngine;
using testing_support::TraceCapture;

namespace {

const std::string kFixtures = DH_SOURCE_DIR + "/tests/services/fixtures/";

class AudioEngineTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The fixtures go in front so that a name like tone.ogg resolves here before any other
        // search path.
        eng::FileUtils::Get().AddSearchPath(kFixtures, /*front=*/true);
        AudioEngine::Get().SetBackend(nullptr);
    }
    void TearDown() override {
        // Backend and paths outlive the test object, so whatever is left set would leak into the
        // next test.
        AudioEngine::Get().SetBackend(nullptr);
        eng::FileUtils::Get().ClearSearchPaths();
    }
};

TEST_F(AudioEngineTest, NullBackendTracesEveryCallWithTheFileName) {
    AudioEngine& audio = AudioEngine::Get();
    TraceCapture trace;
    audio.PreloadEffect("tone.ogg");
    audio.PlayEffect("tone.ogg");
    // This file does not exist. The null backend still looks it up, so a missing sound shows in
    // the trace as "found":false.
    audio.PlayEffect("se99.ogg", true);
    audio.StopAllEffects();
    audio.PreloadBackgroundMusic("tone.ogg");
    audio.PlayBackgroundMusic("tone.ogg", true);
    // Pause, resume and stop take no name, yet their events carry tone.ogg, so the current music
    // has to be remembered.
    audio.PauseBackgroundMusic();
    audio.ResumeBackgroundMusic();
    audio.StopBackgroundMusic();
    const std::vector<std::string> expected = {
        R"("event":"sound","action":"preload","file":"tone.ogg","found":true)",
        R"("event":"sound","action":"play","file":"tone.ogg","loop":false,"found":true)",
        R"("event":"sound","action":"play","file":"se99.ogg","loop":true,"found":false)",
        R"("event":"sound","action":"stop-all")",
        R"("event":"music","action":"preload","file":"tone.ogg","found":true)",
        R"("event":"music","action":"play","file":"tone.ogg","loop":true,"found":true)",
        R"("event":"music","action":"pause","file":"tone.ogg")",
        R"("event":"music","action":"resume","file":"tone.ogg")",
        R"("event":"music","action":"stop","file":"tone.ogg")",
    };
    // The whole list is compared, so an extra, missing or reordered event fails the test.
    EXPECT_EQ(trace.Events(), expected);
}

// The same state rules hold for every backend: what the game asks after going to the
// background depends on them.
void ExpectMusicStates(AudioEngine& audio, const std::string& music) {
    // Callers must arrive with no music playing. The routine leaves the music stopped, its volume
    // at 0 and the effects volume at 0.25.
    EXPECT_FALSE(audio.IsBackgroundMusicPlaying());
    audio.PlayBackgroundMusic(music, true);
    EXPECT_TRUE(audio.IsBackgroundMusicPlaying());
    audio.PauseBackgroundMusic();
    EXPECT_FALSE(audio.IsBackgroundMusicPlaying());
    audio.ResumeBackgroundMusic();
    EXPECT_TRUE(audio.IsBackgroundMusicPlaying());
    audio.StopBackgroundMusic();
    EXPECT_FALSE(audio.IsBackgroundMusicPlaying());
    audio.ResumeBackgroundMusic();
    EXPECT_FALSE(audio.IsBackgroundMusicPlaying()) << "resume continues a pause, not a stop";
    // A pause with nothing playing must not leave something behind for resume to start.
    audio.PauseBackgroundMusic();
    audio.ResumeBackgroundMusic();
    EXPECT_FALSE(audio.IsBackgroundMusicPlaying());
    audio.PlayBackgroundMusic(music, false);
    EXPECT_TRUE(audio.IsBackgroundMusicPlaying()) << "a stopped music plays again";
    audio.StopBackgroundMusic();

    audio.SetBackgroundMusicVolume(0.5f);
    EXPECT_FLOAT_EQ(audio.GetBackgroundMusicVolume(), 0.5f);
    // Volumes are clamped to the range 0 to 1: 3.0 becomes 1.0 and -1.0 becomes 0.
    audio.SetBackgroundMusicVolume(3.0f);
    EXPECT_FLOAT_EQ(audio.GetBackgroundMusicVolume(), 1.0f);
    audio.SetBackgroundMusicVolume(-1.0f);
    EXPECT_FLOAT_EQ(audio.GetBackgroundMusicVolume(), 0.0f);
    audio.SetEffectsVolume(0.25f);
    EXPECT_FLOAT_EQ(audio.GetEffectsVolume(), 0.25f);
}

TEST_F(AudioEngineTest, NullBackendMusicStates) {
    ExpectMusicStates(AudioEngine::Get(), "tone.ogg");
}

class SdlMixerAudioTest : public AudioEngineTest {
protected:
    void SetUp() override {
        AudioEngineTest::SetUp();
        // The dummy driver consumes audio without a sound card, so the real mixer runs anywhere.
        ::setenv("SDL_AUDIODRIVER", "dummy", 1);
        // The driver variable must be set before this call, because SDL reads it when it opens the
        // audio device.
        auto backend = eng::SdlMixerAudio::Create();
        ASSERT_TRUE(backend) << "SDL2_mixer did not open the dummy audio device";
        AudioEngine::Get().SetBackend(std::move(backend));
    }
};

TEST_F(SdlMixerAudioTest, PlaysOggMusicThroughTheStates) {
    AudioEngine::Get().PreloadBackgroundMusic("tone.ogg");
    ExpectMusicStates(AudioEngine::Get(), "tone.ogg");
}

TEST_F(SdlMixerAudioTest, EffectsAndMissingFiles) {
    AudioEngine& audio = AudioEngine::Get();
    TraceCapture trace;
    audio.PreloadEffect("tone.ogg");
    audio.PlayEffect("tone.ogg");
    audio.PlayEffect("tone.ogg", true);
    audio.StopAllEffects();
    EXPECT_TRUE(trace.Named("diag").empty()) << "a found effect loads and plays quietly";

    audio.PlayEffect("se99.ogg");
    audio.PlayBackgroundMusic("bgm99.ogg", true);
    EXPECT_FALSE(audio.IsBackgroundMusicPlaying());
    // The capture runs from the start of the test, so counts add up: none for the good file, two
    // after the missing effect and music, three after the unreadable one.
    EXPECT_EQ(trace.Named("diag").size(), 2u) << "one line per missing file";

    // A file that is there but is not audio.
    audio.PlayBackgroundMusic("catalogue.plist", true);
    EXPECT_FALSE(audio.IsBackgroundMusicPlaying());
    EXPECT_EQ(trace.Named("diag").size(), 3u);
}

}  // namespace
