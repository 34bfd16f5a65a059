// How the avatar screens look: the dimmers of the friend-ID entry and of the delete confirmation,
// drawn by the software renderer, the confirmation's captions per language, and the setting
// screen's note laid out with the fonts that draw it.
// Each dimmer darkens the whole panel of the screen beneath (UI y 48 to 384, the close button
// included) and nothing below it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "avatar/TitleNodeAvatarDeleteRanking.h"
#include "avatar/TitleNodeAvatarFriendID.h"
#include "avatar/TitleNodeAvatarRanking.h"
#include "avatar/TitleNodeAvatarSetting.h"
#include "engine/gfx/Image.h"
#include "engine/gfx/SdlFontLibrary.h"
#include "engine/gfx/SdlRenderer.h"
#include "engine/scene/ColorLayer.h"
#include "tests/avatar/AvatarFixture.h"

namespace {

constexpr float kRankingButtonY = 208, kFriendButtonY = 272;

struct Rgb {
    int r, g, b;
    int Sum() const { return r + g + b; }
};

class AvatarDimmerPixels : public AvatarTest {
protected:
    // The avatar page over a light background, drawn in software at one pixel per point.
    void OpenDrawnPage() {
        auto renderer = eng::SdlRenderer::CreateOffscreen(320, 480);
        ASSERT_TRUE(renderer) << "no software renderer";
        m_renderer = renderer.get();
        eng::Director& d = eng::Director::Get();
        d.SetRenderer(std::move(renderer));
        d.SetWindowSizeInPixels(320, 480);
        eng::Scene* scene = eng::Scene::create();
        scene->AddChild(eng::ColorLayer::create(eng::Color4B(200, 220, 240, 255)), -100);
        m_page = TitleNodeAvatar::create(nullptr, eng::Rect(328, 206, 320, 38), "main.png");
        scene->AddChild(m_page);
        d.RunWithScene(scene);
        Frames(30);
    }
    eng::Image Frame() {
        Frames(1);
        eng::Image out;
        EXPECT_TRUE(m_renderer->ReadPixels(out));
        return out;
    }
    static Rgb At(const eng::Image& image, int x, int y) {
        const uint8_t* p = image.GetData().data() + (size_t(y) * size_t(image.GetWidth()) + size_t(x)) * 4;
        return Rgb{p[0], p[1], p[2]};
    }
    // A 178/255 black dimmer leaves about 30 % of the light under it.
    static void ExpectDimmed(const eng::Image& before, const eng::Image& after, int x, int y) {
        const Rgb b = At(before, x, y), a = At(after, x, y);
        ASSERT_GT(b.Sum(), 150) << "a light pixel to dim at " << x << "," << y;
        EXPECT_NEAR(a.Sum(), b.Sum() * 77 / 255, 12)
            << "dimmed at UI " << x << "," << y << ": " << b.Sum() << " -> " << a.Sum();
    }
    static void ExpectUntouched(const eng::Image& before, const eng::Image& after, int x, int y) {
        EXPECT_NEAR(At(after, x, y).Sum(), At(before, x, y).Sum(), 3) << "not dimmed at UI " << x << "," << y;
    }

    eng::SdlRenderer* m_renderer = nullptr;  // owned by the director
};

}  // namespace

TEST_F(AvatarDimmerPixels, FriendIDDimmerCoversThePanelFromTopToBottom) {
    GivePlayer("amy");
    ASSERT_NO_FATAL_FAILURE(OpenDrawnPage());
    const eng::Image before = Frame();
    Tap(160, kFriendButtonY);
    ASSERT_NE(dynamic_cast<TitleNodeAvatarFriendID*>(Idle()->GetOpenOverlay()), nullptr);
    const eng::Image after = Frame();
    // The panel's top and bottom strips (48..56 and 376..384) and its middle.
    for (int y : {50, 54, 216, 378, 382}) ExpectDimmed(before, after, 10, y);
    for (int y : {44, 388, 440}) ExpectUntouched(before, after, 10, y);
}

TEST_F(AvatarDimmerPixels, DeleteConfirmationDimmerCoversTheRankingPanelAndNotTheGrass) {
    GivePlayer("amy", "ME");
    Avatar()->AddRankingFriendID("A");
    ASSERT_NO_FATAL_FAILURE(OpenDrawnPage());
    Tap(160, kRankingButtonY);
    auto* ranking = dynamic_cast<TitleNodeAvatarRanking*>(Idle()->GetOpenOverlay());
    ASSERT_NE(ranking, nullptr);
    AvatarResInfo a;
    a.friendID = "A";
    a.nickName = "nA";
    a.avatarType = 1;
    a.score = 50;
    ranking->OnRecvAvatarResInfo({a});
    Frames(30);
    const eng::Image before = Frame();
    Tap(160, 120);  // the friend's row
    ASSERT_NE(dynamic_cast<TitleNodeAvatarDeleteRanking*>(ranking->GetOpenOverlay()), nullptr);
    const eng::Image after = Frame();
    // The close button's upper half (UI y about 66..80) and the panel's top strip.
    for (int y : {50, 70, 76, 216, 380}) ExpectDimmed(before, after, 10, y);
    ExpectDimmed(before, after, 296, 70);
    // Below the panel: the grass of the page stays as it was.
    for (int y : {388, 396, 440}) ExpectUntouched(before, after, 10, y);
}

namespace {

// The shared test host answering the localized texts of one language file (none at all for an
// empty path) and nothing else; the test installs it while it builds a screen.
class LanguageHost : public TestHost {
public:
    explicit LanguageHost(const std::string& file) : TestHost(false) {
        if (!file.empty()) m_strings.LoadFile(file);
        Answer(HostMethodId::LocalizedString,
               [this](const std::vector<HostValue>& args) -> std::optional<HostValue> {
                   if (args.empty()) return std::nullopt;
                   if (auto text = m_strings.Find(args[0].text)) return HostValue::String(*text);
                   return std::nullopt;
               });
    }

private:
    LocalizedStrings m_strings;
};

void CollectTexts(const eng::Node* node, std::vector<std::string>& out) {
    if (auto* label = dynamic_cast<const eng::Label*>(node)) out.push_back(label->GetString());
    for (const auto& child : node->GetChildren()) CollectTexts(child.Get(), out);
}

}  // namespace

TEST_F(AvatarTest, DeleteConfirmationButtonsSpeakThePlayersLanguage) {
    struct Case {
        const char* file;  // under assets/strings; empty: a host without these texts
        const char* done;
        const char* cancel;
    };
    const Case kCases[] = {
        {"en.txt", "Done", "Cancel"},
        {"ja.txt", "削除する", "キャンセル"},
        {"", "Done", "Cancel"},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.file);
        LanguageHost host(*c.file ? std::string(DH_SOURCE_DIR) + "/assets/strings/" + c.file : std::string());
        MyAPI::InstallHostBridge(&host);
        eng::RefPtr<TitleNodeAvatarDeleteRanking> box(TitleNodeAvatarDeleteRanking::create(nullptr, "nB"));
        MyAPI::InstallHostBridge(&m_host);
        std::vector<std::string> texts;
        CollectTexts(box.Get(), texts);
        EXPECT_NE(std::find(texts.begin(), texts.end(), c.done), texts.end());
        EXPECT_NE(std::find(texts.begin(), texts.end(), c.cancel), texts.end());
    }
}

TEST_F(AvatarTest, SettingNoteKeepsItsWordsWholeInBothLanguages) {
    // The note's lines are the ones its text gives: none of them is wrapped by the box, which
    // would break a Japanese word ("表示され / ます。").
    for (const char* file : {"en.txt", "ja.txt"}) {
        SCOPED_TRACE(file);
        LanguageHost host(std::string(DH_SOURCE_DIR) + "/assets/strings/" + file);
        LocalizedStrings strings;
        ASSERT_TRUE(strings.LoadFile(std::string(DH_SOURCE_DIR) + "/assets/strings/" + file));
        const std::string text = strings.Find("avatarText6").value_or("");
        ASSERT_FALSE(text.empty());
        MyAPI::InstallHostBridge(&host);
        OpenPage();
        Frames(30);
        Tap(160, 336);  // the setting button
        auto* setting = dynamic_cast<TitleNodeAvatarSetting*>(Idle()->GetOpenOverlay());
        MyAPI::InstallHostBridge(&m_host);
        ASSERT_NE(setting, nullptr);
        const eng::Label* note = nullptr;
        std::vector<const eng::Node*> stack = {setting};
        while (!stack.empty() && !note) {
            const eng::Node* n = stack.back();
            stack.pop_back();
            if (auto* label = dynamic_cast<const eng::Label*>(n); label && label->GetString() == text)
                note = label;
            for (const auto& child : n->GetChildren()) stack.push_back(child.Get());
        }
        ASSERT_NE(note, nullptr) << "the note shows the text of avatarText6";

        eng::SdlFontLibrary& fonts = eng::SdlFontLibrary::Get();
        const std::string fontFile = fonts.FileForText(note->GetFontName(), text);
        ASSERT_FALSE(fontFile.empty()) << "no font installed for the note";
        TTF_Font* font = fonts.GetFont(fontFile, int(note->GetFontSize()));
        ASSERT_NE(font, nullptr);
        const std::vector<std::string> given = fonts.LayoutLines(font, text, 0);
        const std::vector<std::string> laidOut = fonts.LayoutLines(font, text, int(note->GetBoxSize().width));
        EXPECT_EQ(laidOut, given) << "a line of the note is wider than its box (" << note->GetBoxSize().width
                                  << ")";
        EXPECT_LE(float(laidOut.size()) * note->GetFontSize() * 1.25f, note->GetBoxSize().height);
        m_page = nullptr;
        eng::Director::Get().Reset();  // the next language opens the page anew
    }
}
