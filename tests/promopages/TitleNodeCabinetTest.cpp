// The other-apps cabinet inside a page collection: shelf pages of nine group-1 apps built half a
// second in, badges on apps that are not installed, starting an installed app, the store for the
// others, and the icon ads below the shelf (the host's view or the own row).
#include "engine/actions/Action.h"
#include "engine/scene/SpriteBatch.h"
#include "promo/MyIconAdNode.h"
#include "promo/TitleNodeCabinet.h"
#include "promo/TitleNodeCabinetCollection.h"
#include "tests/promopages/PromoPagesFixture.h"
#include "title/TitleNodePageCollection.h"

// Opens the whole page collection, takes the cabinet collection out of it and inspects the shelf
// pages that the cabinet builds for itself. Unlike the popup and apps page tests, these need no
// manual ticks: Frames alone drives the build, the badges and the delayed store opening. Control
// goes from the outer collection to the cabinet to a shelf page, while page counts travel back up
// to the outer page marks. Touches are handed straight to a shelf page, and scroll events to a
// page or the cabinet, as no scroller is present.
class TitleNodeCabinetTest : public PromoPagesTest {
protected:
    // The game's page collection (no scroller): its first sub-page is the cabinet.
    void OpenCabinet() {
        // Resetting first keeps the new collection out of the release pool's drain. A failed
        // assertion below returns before the two members are set, so a caller that goes on would
        // use stale or null pointers.
        FreshDirector();
        TitleNodePageCollection* collection = TitleNodePageCollection::create(nullptr);
        collection->Init();
        ASSERT_FALSE(collection->GetPageNodes().empty());
        auto* cabinet = dynamic_cast<TitleNodeCabinetCollection*>(collection->GetPageNodes().front()->node);
        ASSERT_NE(cabinet, nullptr) << "the cabinet is the first sub-page";
        m_collection = collection;
        m_cabinet = cabinet;
        Run(collection);
    }
    // An index past the last page throws, and a page of another type gives null.
    TitleNodeCabinet* Page(size_t i) const {
        return dynamic_cast<TitleNodeCabinet*>(m_cabinet->GetPageNodes().at(i)->node);
    }
    // Up to the built pages with their icons.
    void OpenCabinetBuilt() {
        // 31 frames are 0.517 s, just past the half second at which the shelf pages are made. The
        // two further frames let those pages create their icons.
        OpenCabinet();
        Frames(31);
        ASSERT_EQ(m_cabinet->GetState(), TitleNodeCabinetCollection::kStateIdle);
        Frames(2);
    }
    // Each badge is one more child of the batch: five children mean three badges.
    static int Badges(TitleNodeCabinet* page) {
        return int(page->GetMainBatch()->GetChildrenCount()) - 2;  // besides the title bar and the shelf
    }

    // Plain pointers into the running scene, which keeps both nodes alive. They are dead after the
    // next director reset.
    TitleNodePageCollection* m_collection = nullptr;
    TitleNodeCabinetCollection* m_cabinet = nullptr;
};

TEST_F(TitleNodeCabinetTest, NinePerShelfPageGroupOneOnlyInstalledOrNot) {
    struct Case {
        int groupOne;
        std::vector<size_t> perPage;
    } const cases[] = {{0, {0}}, {3, {3}}, {10, {9, 1}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.groupOne << " apps of group 1");
        std::vector<PagesApp> apps = Apps(c.groupOne, 1);
        // An app of another group and one without any group; neither may take a place on a shelf.
        apps.push_back({"900", 2});
        apps.push_back({"901", -1});
        Catalogue(apps);
        if (c.groupOne > 0) m_host.installed = {Package("001")};
        OpenCabinet();
        Frames(29);
        EXPECT_TRUE(m_cabinet->GetPageNodes().empty()) << "built half a second in";
        // Taken before the build, so that the difference is exactly the number of new shelf pages.
        const size_t marksBefore = m_collection->GetPageMarks().size();
        Frames(2);
        ASSERT_EQ(m_cabinet->GetPageNodes().size(), c.perPage.size());
        EXPECT_EQ(m_collection->GetPageMarks().size(), marksBefore + c.perPage.size())
            << "the parent counts the new pages";
        Frames(2);
        // Runs on across the pages. It can be compared with the catalogue position because the
        // group 1 apps were written first.
        int entry = 0;
        for (size_t p = 0; p < c.perPage.size(); ++p) {
            TitleNodeCabinet* page = Page(p);
            EXPECT_FLOAT_EQ(page->GetPositionX(), 320.0f * float(p));
            EXPECT_EQ(page->GetAnchorPoint(), eng::Point(0, 1));
            ASSERT_EQ(page->GetAppInfos().size(), c.perPage[p]);
            for (size_t i = 0; i < c.perPage[p]; ++i, ++entry) {
                const CabinetAppInfo& info = page->GetAppInfos()[i];
                EXPECT_EQ(info.appIndex, entry) << "catalogue order";
                // Places restart on each page: the ninth app sits at (232, 265) and the tenth at
                // (88, 121) of the next page.
                const eng::Point ui(88 + 72 * float(i % 3), 121 + 72 * float(i / 3));
                EXPECT_EQ(info.icon->GetPosition(), GL(ui.x, ui.y));
                EXPECT_EQ(info.urlScheme.empty(), entry != 0) << "only app 001 is installed";
            }
            // With ten apps the first page has eight badges, one less than its icons because 001
            // is installed, and the second page has one.
            EXPECT_EQ(Badges(page), int(c.perPage[p]) - (p == 0 && c.groupOne > 0 ? 1 : 0));
        }
    }
}

// A full shelf refuses a tenth app: the page keeps its nine and is not filled again.
TEST_F(TitleNodeCabinetTest, AFullShelfRefusesATenthApp) {
    Catalogue(Apps(9, 1));
    // A fatal failure in the helper leaves only the helper, so the macro is needed to stop the
    // test as well.
    ASSERT_NO_FATAL_FAILURE(OpenCabinetBuilt());
    ASSERT_EQ(m_cabinet->GetPageNodes().size(), 1u);
    TitleNodeCabinet* page = Page(0);
    ASSERT_EQ(page->GetAppIndexes().size(), 9u);
    const int state = page->GetState();
    ASSERT_NE(state, TitleNodeCabinet::kStateWait);
    // Kept by address: equal sizes alone would not show that the icons had been replaced.
    const eng::Sprite* firstIcon = page->GetAppInfos().front().icon;
    page->AddAppInfoIndex(9);
    EXPECT_EQ(page->GetAppIndexes().size(), 9u);
    EXPECT_EQ(page->GetState(), state) << "no refill";
    Frames(3);
    ASSERT_EQ(page->GetAppInfos().size(), 9u);
    EXPECT_EQ(page->GetAppInfos().front().icon, firstIcon) << "the icons stay";
}

TEST_F(TitleNodeCabinetTest, BadgeSitsBelowTheIconAndBounces) {
    Catalogue(Apps(1, 1));
    OpenCabinetBuilt();
    TitleNodeCabinet* page = Page(0);
    ASSERT_EQ(Badges(page), 1);
    // The badge comes after the title bar and the shelf in the batch, so with a single app it is
    // the last child.
    auto* badge = dynamic_cast<eng::Sprite*>(page->GetMainBatch()->GetChildren().back().Get());
    ASSERT_NE(badge, nullptr);
    EXPECT_EQ(badge->GetTextureRect(), eng::Rect(600, 316, 48, 24));
    // 22 points below the icon's centre; it has risen for one frame since it was placed.
    const eng::Point rest = GL(88, 143);
    EXPECT_FLOAT_EQ(badge->GetPositionX(), rest.x);
    EXPECT_NEAR(badge->GetPositionY(), rest.y + 4 / 30.0f, 0.05);
    // Together with the frame already run this makes 30 frames, the full rise. GL heights grow
    // upwards, so rising adds to y. One frame of the rise is 4 / 30 = 0.13 points, more than the
    // tolerance, so a slip of one frame would fail.
    Frames(29);  // half a second in: 4 points up
    EXPECT_NEAR(badge->GetPositionY(), rest.y + 4, 0.05);
    Frames(27);  // 0.45 s later: back down
    EXPECT_NEAR(badge->GetPositionY(), rest.y, 0.05);
    Frames(30);
    EXPECT_NEAR(badge->GetPositionY(), rest.y + 4, 0.05) << "for ever";
}

TEST_F(TitleNodeCabinetTest, InstalledAppStartsWithoutReportOthersReportAndOpenTheStore) {
    Catalogue(Apps(2, 1));
    m_host.installed = {Package("002")};
    OpenCabinetBuilt();
    TitleNodeCabinet* page = Page(0);

    // The second place, 88 + 72 = 160. Its app is installed, so the release starts it at once,
    // without a wait or a report.
    Touches onSecond(160, 121);
    page->ToucheBegan(onSecond.set);
    EXPECT_EQ(page->GetAppInfos()[1].icon->GetColor(), eng::Color3B(128, 128, 128));
    m_host.calls.clear();
    page->ToucheEnded(onSecond.set);
    EXPECT_EQ(page->GetAppInfos()[1].icon->GetColor(), eng::Color3B(255, 255, 255));
    EXPECT_EQ(m_host.Calls("OpenOtherApp"),
              (std::vector<std::string>{"OpenOtherApp(\"" + Package("002") + "\")"}));
    EXPECT_EQ(m_host.Calls("PlayEffectAsync").size(), 1u);
    EXPECT_TRUE(m_clicks.empty());

    // The same page takes a second touch, which shows that starting an app does not leave it
    // locked.
    Touches onFirst(88, 121);
    page->ToucheBegan(onFirst.set);
    page->ToucheEnded(onFirst.set);
    ASSERT_EQ(m_clicks.size(), 1u);
    // App 001 is reported as 0 here, whereas the popup and the apps page report its number, 1.
    EXPECT_EQ(m_clicks[0], std::make_pair(0, 0)) << "the cabinet reports the catalogue position";
    EXPECT_EQ(page->GetState(), TitleNodeCabinet::kStateWaitSendCommand);
    Frames(14);
    EXPECT_TRUE(m_host.Calls("OpenURL").empty());
    Frames(2);
    EXPECT_EQ(m_host.Calls("OpenURL"), (std::vector<std::string>{"OpenURL(\"" + StoreURL("001") + "\")"}));
}

TEST_F(TitleNodeCabinetTest, PressSlidOffOrCancelledByAScrollDoesNothing) {
    Catalogue(Apps(2, 1));
    OpenCabinetBuilt();
    TitleNodeCabinet* page = Page(0);
    // With two apps the second row is empty, so (88, 200) hits no icon. A third row of data would
    // change that: a fourth app would sit at (88, 193).
    Touches down(88, 121), offIcon(88, 200), onOther(160, 121);
    page->ToucheBegan(down.set);
    page->ToucheEnded(onOther.set);
    page->ToucheBegan(down.set);
    page->ToucheEnded(offIcon.set);
    page->ToucheBegan(down.set);
    page->ScrollStart();
    // Places count from 0 here, so "none" is -1. The scroll also has to restore the colour, as the
    // release that follows finds no press to end.
    EXPECT_EQ(page->GetPressed(), -1);
    EXPECT_EQ(page->GetAppInfos()[0].icon->GetColor(), eng::Color3B(255, 255, 255));
    page->ToucheEnded(down.set);
    Frames(30);
    EXPECT_TRUE(m_clicks.empty());
    EXPECT_TRUE(m_host.Calls("OpenURL").empty());
}

TEST_F(TitleNodeCabinetTest, OwnIconRowBelowTheShelfWithoutTheHostView) {
    Catalogue(Apps(4, 1));
    OpenCabinetBuilt();
    // The fixture turns the host's icon ads off, so the page has to make its own row, with three
    // of the four apps at x 80, 160 and 240.
    EXPECT_TRUE(m_host.Calls("MakeIconAdView").empty());
    MyIconAdNode* row = Page(0)->GetIconAdNode();
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(row->GetZOrder(), 500);
    ASSERT_EQ(row->GetInfos().size(), 3u);
    for (size_t i = 0; i < 3; ++i)
        EXPECT_EQ(row->GetInfos()[i].icon->GetPosition(), GL(80 + 80 * float(i), 340)) << "above the grass";
}

TEST_F(TitleNodeCabinetTest, HostIconViewShownOnlyWhileTheCabinetIsInView) {
    // The fixture sets this flag back before each test, so the change to the shared settings does
    // not spread.
    CSettings::sharedSettings()->m_enableIconAd = true;
    m_host.strings["langCode"] = "0";  // Japanese
    Catalogue(Apps(2, 1));
    OpenCabinetBuilt();
    EXPECT_EQ(m_host.Calls("MakeIconAdView"), (std::vector<std::string>{"MakeIconAdView(0,320,-1,true)"}));
    // The 7 is the handle the fake host returned for the new view. The view starts hidden and
    // waits for a scroll end to show it.
    EXPECT_EQ(m_host.Calls("ShowHideIconAdView"), (std::vector<std::string>{"ShowHideIconAdView(7,false)"}));
    EXPECT_EQ(Page(0)->GetIconAdNode(), nullptr);

    m_host.calls.clear();
    m_cabinet->ScrollEnd();  // the cabinet and its collection at x 0
    EXPECT_EQ(m_host.Calls("ShowHideIconAdView"), (std::vector<std::string>{"ShowHideIconAdView(7,true)"}));
    m_host.calls.clear();
    m_cabinet->ScrollStart();  // a scroll among the shelf pages keeps it
    EXPECT_TRUE(m_host.Calls("ShowHideIconAdView").empty());
    // Moving only the outer collection is enough to count as out of view, though the cabinet has
    // not moved inside it. The start and end together must send exactly one hide.
    m_collection->SetPositionX(-40);  // dragged away
    m_cabinet->ScrollStart();
    m_cabinet->ScrollEnd();
    EXPECT_EQ(m_host.Calls("ShowHideIconAdView"), (std::vector<std::string>{"ShowHideIconAdView(7,false)"}));

    m_host.calls.clear();
    // The scene reference must go first, or it would keep the nodes alive through the reset and
    // the view would not be destroyed yet. The two plain pointers are cleared because they would
    // dangle.
    m_scene = nullptr;
    m_collection = nullptr;
    m_cabinet = nullptr;
    eng::Director::Get().Reset();
    EXPECT_EQ(m_host.Calls("DestroyIconAdView"), (std::vector<std::string>{"DestroyIconAdView(7)"}))
        << "the view goes with its title scene";
}
