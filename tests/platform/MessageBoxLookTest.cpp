// How the message box's text sits in its box, laid out with the fonts that draw it: the review
// request (the one box the game shows) in each language the game ships.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/core/Director.h"
#include "engine/gfx/SdlFontLibrary.h"
#include "engine/scene/Label.h"
#include "host/desktop/LocalizedStrings.h"
#include "platform/MessageBoxView.h"
#include "tests/support/TestPaths.h"

TEST(MessageBoxLook, TheReviewRequestFitsAboveTheButtonsInEveryLanguage) {
    eng::Director::Get().SetDesignResolution(320, 480);
    for (const char* file : {"en.txt", "ja.txt"}) {
        SCOPED_TRACE(file);
        LocalizedStrings strings;
        ASSERT_TRUE(strings.LoadFile(std::string(DH_SOURCE_DIR) + "/assets/strings/" + file));
        const std::string text = strings.Find("ReviewRequestMessage").value_or("");
        ASSERT_FALSE(text.empty());

        // As the play-count bonus builds it.
        eng::RefPtr<MessageBoxView> view(MessageBoxView::create(nullptr));
        view->m_type = 4;
        view->m_boxCenter = eng::Point(160, 212);
        view->m_boxSize = eng::Size(288, 112);
        view->m_text = text;
        view->Show();
        const eng::Label* label = view->m_label;
        ASSERT_NE(label, nullptr);

        eng::SdlFontLibrary& fonts = eng::SdlFontLibrary::Get();
        const std::string fontFile = fonts.FileForText(label->GetFontName(), text);
        ASSERT_FALSE(fontFile.empty()) << "no font installed for the text";
        TTF_Font* font = fonts.GetFont(fontFile, int(label->GetFontSize()));
        ASSERT_NE(font, nullptr);
        // The text's own lines, none wrapped by the box (a wrap breaks a Japanese word), and no
        // more of them than the box holds: a third line runs into the buttons below it.
        const std::vector<std::string> given = fonts.LayoutLines(font, text, 0);
        const std::vector<std::string> laidOut =
            fonts.LayoutLines(font, text, int(label->GetBoxSize().width));
        EXPECT_EQ(laidOut, given) << "a line is wider than the box (" << label->GetBoxSize().width << ")";
        EXPECT_LE(float(laidOut.size()) * label->GetFontSize() * 1.25f, label->GetBoxSize().height);
    }
}
