// A label sized to its text keeps the size its font gives it: measured when the text is set, and
// again before the next frame draws it once the fonts have changed (a face that arrived late).
#include <memory>
#include <ostream>

#include "engine/gfx/FontMetrics.h"
#include "tests/engine/EngineFixture.h"

namespace eng {
inline void PrintTo(const Size& s, std::ostream* os) {
    *os << s.width << " x " << s.height;
}
}  // namespace eng

namespace {

using eng::Label;
using eng::Size;

// Metrics as a browser gives them while a face loads: every character as wide as `advance`,
// which the test changes as the face arrives. Counts the measurements.
struct FakeFace {
    float advance = 8;
    int measured = 0;
};

class FakeFontMetrics : public eng::FontMetrics {
public:
    explicit FakeFontMetrics(FakeFace& face) : m_face(face) {}
    Size MeasureText(const std::string& text, const std::string&, float fontSize) const override {
        ++m_face.measured;
        return Size(float(text.size()) * m_face.advance, fontSize);
    }

private:
    FakeFace& m_face;
};

class LabelTest : public EngineTest {
protected:
    void SetUp() override {
        EngineTest::SetUp();
        eng::SetFontMetrics(std::make_unique<FakeFontMetrics>(m_face));
    }
    void TearDown() override {
        eng::SetFontMetrics(nullptr);
        EngineTest::TearDown();
    }
    // The label's draw command in the last frame, or null.
    static const eng::DrawCommand* DrawnLabel(const Label* label) {
        for (const eng::DrawCommand& cmd : eng::Director::Get().GetDrawList().commands)
            if (cmd.node == label) return &cmd;
        return nullptr;
    }

    FakeFace m_face;
    FakeFace m_wide;
};

TEST_F(LabelTest, SizedToItsTextMeasuresAgainOnceTheFontsChange) {
    eng::Scene* scene = RunScene();
    Label* label = Label::create("ABCD", "Arial", 16);
    label->SetPosition(160, 240);  // anchored at its centre
    scene->AddChild(label);
    Frames(1);
    EXPECT_EQ(label->GetContentSize(), Size(32, 16));

    // The face arrives: the same text is wider now.
    m_face.advance = 12;
    eng::NotifyFontsChanged();
    Frames(1);
    EXPECT_EQ(label->GetContentSize(), Size(48, 16));
    const eng::DrawCommand* cmd = DrawnLabel(label);
    ASSERT_NE(cmd, nullptr);
    EXPECT_EQ(cmd->dest.size, Size(48, 16)) << "drawn in the new size";
    const eng::Point left = cmd->transform.Apply(eng::Point(0, 0));
    EXPECT_FLOAT_EQ(left.x, 160 - 24) << "still centred on its position";
    EXPECT_FLOAT_EQ(left.y, 240 - 8);
}

TEST_F(LabelTest, MeasuresOnlyWhenTheFontsHaveChanged) {
    eng::Scene* scene = RunScene();
    Label* label = Label::create("ABCD", "Arial", 16);
    scene->AddChild(label);
    Frames(1);
    const int once = m_face.measured;
    Frames(10);
    EXPECT_EQ(m_face.measured, once) << "frames alone measure nothing";

    // Several faces arriving between two frames cost one measurement.
    eng::NotifyFontsChanged();
    eng::NotifyFontsChanged();
    Frames(3);
    EXPECT_EQ(m_face.measured, once + 1);
}

TEST_F(LabelTest, HiddenLabelMeasuresAgainWhenItIsShown) {
    eng::Scene* scene = RunScene();
    Label* label = Label::create("ABCD", "Arial", 16);
    scene->AddChild(label);
    label->SetVisible(false);
    m_face.advance = 10;
    eng::NotifyFontsChanged();
    const int before = m_face.measured;
    Frames(2);
    EXPECT_EQ(m_face.measured, before) << "nothing measured while it is hidden";
    label->SetVisible(true);
    Frames(1);
    EXPECT_EQ(label->GetContentSize(), Size(40, 16));
}

TEST_F(LabelTest, BoxedLabelKeepsItsBoxAndNewMetricsMeasureAgain) {
    eng::Scene* scene = RunScene();
    Label* boxed = Label::create("ABCD", "Arial", 16, Size(100, 20));
    Label* sized = Label::create("ABCD", "Arial", 16);
    scene->AddChild(boxed);
    scene->AddChild(sized);
    Frames(1);
    // Other metrics installed (a backend's own) are a change of fonts as well.
    m_wide.advance = 20;
    eng::SetFontMetrics(std::make_unique<FakeFontMetrics>(m_wide));
    Frames(1);
    EXPECT_EQ(boxed->GetContentSize(), Size(100, 20));
    EXPECT_EQ(sized->GetContentSize(), Size(80, 16));
}

}  // namespace
