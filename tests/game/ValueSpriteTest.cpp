/*
 * Checks a row of digit sprites that spells a number, by reading the sprites back. Each test
 * builds its row with Make inside the fixture's batch, so the batch has to be loaded first, and
 * Shown turns visibility and texture rectangles into text such as "12...". That text covers which
 * digits appear; the positions, which the centred layout changes with the number of digits, are
 * compared separately. The last test also destroys a row and counts what is left in the batch.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "engine/core/Director.h"
#include "engine/scene/Sprite.h"
#include "engine/scene/SpriteBatch.h"
#include "game/ValueSprite.h"
#include "tests/game/GameFixture.h"

namespace {

class ValueSpriteTest : public GameTest {
protected:
    void SetUp() override {
        GameTest::SetUp();
        m_batch = eng::SpriteBatch::create("main_dot.png", 10);
        ASSERT_NE(m_batch.Get(), nullptr);
    }
    // The caller owns the row. It has five digits 20 points apart, a cap of 99999, and digit cells
    // 11 texels wide starting at x 168.
    std::unique_ptr<ValueSprite> Make(ValueSprite::Type type, float x = 100) {
        return std::unique_ptr<ValueSprite>(ValueSprite::create(type, m_batch, eng::Point(x, 17), 100, 5, 20,
                                                                99999, eng::Rect(168, 5, 11, 11), 2, true));
    }
    // What the row shows: a digit per visible sprite, '.' per hidden one.
    static std::string Shown(const ValueSprite& v) {
        std::string out;
        for (const auto& sprite : v.GetDigitSprites()) {
            if (!sprite->IsVisible()) {
                out += '.';
                continue;
            }
            // Digit cells lie side by side, so a rectangle at x 190 reads as (190 - 168) / 11 = 2.
            const float x = sprite->GetTextureRect().origin.x;
            out += char('0' + int((x - 168) / 11));
        }
        return out;
    }

    eng::RefPtr<eng::SpriteBatch> m_batch;
};

}  // namespace

TEST_F(ValueSpriteTest, ShowsTheValueInEachLayout) {
    struct Case {
        ValueSprite::Type type;
        int value;
        const char* shown;
    };
    // 123456 is held to 99999 and -5 to 0. The centred 12 reads like the left one because both use
    // the first sprites; the next test looks at where the centred ones stand.
    const Case cases[] = {
        {ValueSprite::kTypeFixed, 12, "00012"},  {ValueSprite::kTypeFixed, 0, "00000"},
        {ValueSprite::kTypeFixed, 3, "00003"},   {ValueSprite::kTypeFixed, 123456, "99999"},
        {ValueSprite::kTypeLeft, 12, "12..."},   {ValueSprite::kTypeLeft, 0, "0...."},
        {ValueSprite::kTypeRight, 12, "...12"},  {ValueSprite::kTypeRight, 10000, "10000"},
        {ValueSprite::kTypeCenter, 12, "12..."}, {ValueSprite::kTypeFixed, -5, "00000"},
    };
    for (const Case& c : cases) {
        auto v = Make(c.type);
        v->SetValue(c.value);
        EXPECT_EQ(Shown(*v), c.shown) << "type " << int(c.type) << " value " << c.value;
    }
}

TEST_F(ValueSpriteTest, DigitsSitAlongTheRowAndTheCentredLayoutMovesThem) {
    auto fixed = Make(ValueSprite::kTypeFixed, 119);
    const eng::Director& d = eng::Director::Get();
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(fixed->GetDigitSprites()[size_t(i)]->GetPosition(),
                  d.ConvertToGL(eng::Point(119 + 20.0f * i, 17)));
    }
    auto centred = Make(ValueSprite::kTypeCenter, 100);
    centred->SetValue(12);
    // Centred on the row's middle (x 140): the 2 at 150, the 1 at 130.
    EXPECT_EQ(centred->GetDigitSprites()[1]->GetPosition(), d.ConvertToGL(eng::Point(150, 17)));
    EXPECT_EQ(centred->GetDigitSprites()[0]->GetPosition(), d.ConvertToGL(eng::Point(130, 17)));
    // One digit sits on the middle itself, so sprite 0 has to move from 130 to 140 when the value
    // gets shorter.
    centred->SetValue(5);
    EXPECT_EQ(centred->GetDigitSprites()[0]->GetPosition(), d.ConvertToGL(eng::Point(140, 17)));
}

TEST_F(ValueSpriteTest, VisibilityAndOpacityCoverTheRowAndTheDigitsLeaveWithTheObject) {
    auto left = Make(ValueSprite::kTypeLeft);
    left->SetValue(42);
    left->SetVisible(false);
    EXPECT_EQ(Shown(*left), ".....");
    left->SetVisible(true);
    EXPECT_EQ(Shown(*left), "42...") << "a left-aligned row shows only its significant digits";
    left->SetOpacity(76);
    for (const auto& sprite : left->GetDigitSprites()) EXPECT_EQ(sprite->GetOpacity(), 76);
    EXPECT_EQ(m_batch->GetChildrenCount(), 5u);
    // m_batch still holds the batch after the row is gone, so the count can be read.
    left.reset();
    EXPECT_EQ(m_batch->GetChildrenCount(), 0u);
}
