// Packet building and parsing: byte-exact layouts, round trips of every kind, and the parser's
// refusal of malformed bodies.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "net/CPacketAvatarReqInfo.h"
#include "net/CPacketAvatarResInfo.h"
#include "net/CPacketAvatarSetAvatarInfo.h"
#include "net/CPacketBase.h"
#include "net/CPacketGameReqChallenger.h"
#include "net/CPacketGameResChallenger.h"
#include "net/CPacketScoreReqRanking.h"
#include "net/CPacketScoreResRanking.h"
#include "net/CPacketScoreSendScore.h"
#include "net/CPacketSystemReqCheckFriendID.h"
#include "net/CPacketSystemReqMakeAccount.h"
#include "net/CPacketSystemResCheckFriendID.h"
#include "net/CPacketSystemResMakeAccount.h"
#include "net/CPacketSystemSendAppIconClick.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Runs Create, which fills the packet's buffer, and returns a copy of the bytes. A size mismatch
// marks the test as failed but does not stop it, so the caller still gets the bytes to compare.
Bytes Built(CPacketBase& packet) {
    const int size = packet.Create();
    EXPECT_EQ(size, packet.GetDataSize()) << "Create returns the end of what it wrote";
    return packet.GetBytes();
}

// Joins the parts in order. A bare `{0}` among them becomes a vector with one zero byte, not an
// empty one, which is how the tests write an end mark.
Bytes Cat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}
// Strings travel with a zero terminator and no length, so `F1` takes three bytes and an empty
// string takes one.
Bytes Str(const std::string& s) {
    Bytes b(s.begin(), s.end());
    b.push_back(0);
    return b;
}
// Packet integers are big-endian, unlike the little-endian fields of the frame header: 300 becomes
// 00 00 01 2C. The cast to unsigned makes the shifts well defined for negative values, so -1
// becomes four FF bytes.
Bytes Int(int32_t v) {
    auto u = static_cast<uint32_t>(v);
    return {uint8_t(u >> 24), uint8_t(u >> 16), uint8_t(u >> 8), uint8_t(u)};
}
// The eight bytes that start each packet: category, then command.
Bytes Head(int category, int command) {
    return Cat({Int(category), Int(command)});
}

TEST(CPacket, ByteExactLayouts) {
    struct Case {
        const char* name;
        // A function rather than a finished packet, so each case creates its packet when it runs
        // and Built can check its size.
        std::function<Bytes()> build;
        Bytes expected;
    };
    // The three list forms differ. Avatar lists have no count and end with a zero byte where the
    // next record would start, the ranking response has a count and that end mark, and the
    // challenger response has a count alone. Two IDs `F1` and `G22` thus end in two zero bytes:
    // the terminator of `G22` and the end mark.
    const std::vector<Case> cases = {
        {"make account",
         [] {
             CPacketSystemReqMakeAccount p(1);
             return Built(p);
         },
         {0, 0, 0, 1, 0, 0, 0, 4, 0, 0, 0, 1}},
        {"ranking request ab",
         [] {
             CPacketScoreReqRanking p("ab");
             return Built(p);
         },
         {0, 0, 0, 3, 0, 0, 0, 2, 0x61, 0x62, 0}},
        {"avatar request, no IDs",
         [] {
             CPacketAvatarReqInfo p;
             return Built(p);
         },
         {0, 0, 0, 2, 0, 0, 0, 2, 0}},
        {"check friend response, no nickname",
         [] {
             CPacketSystemResCheckFriendID p("", 0);
             return Built(p);
         },
         {0, 0, 0, 1, 0, 0, 0, 7, 0, 0, 0, 0, 0}},
        {"send score -1",
         [] {
             CPacketScoreSendScore p("A", -1);
             return Built(p);
         },
         Cat({Head(3, 1), {0x41, 0}, {0xFF, 0xFF, 0xFF, 0xFF}})},
        {"send score 300",
         [] {
             CPacketScoreSendScore p("", 300);
             return Built(p);
         },
         Cat({Head(3, 1), {0}, {0x00, 0x00, 0x01, 0x2C}})},
        {"icon click",
         [] {
             CPacketSystemSendAppIconClick p(2, 7, 1);
             return Built(p);
         },
         Cat({Head(1, 8), Int(2), Int(7), Int(1)})},
        {"set avatar info",
         [] {
             CPacketAvatarSetAvatarInfo p("acc", "Nick", 42);
             return Built(p);
         },
         Cat({Head(2, 1), Str("acc"), Str("Nick"), Int(42)})},
        {"avatar request, two IDs",
         [] {
             CPacketAvatarReqInfo p;
             p.AddFriendID("F1");
             p.AddFriendID("G22");
             return Built(p);
         },
         Cat({Head(2, 2), Str("F1"), Str("G22"), {0}})},
        {"make account response",
         [] {
             CPacketSystemResMakeAccount p("acc1", "fr9");
             return Built(p);
         },
         Cat({Head(1, 5), Str("acc1"), Str("fr9")})},
        {"check friend request",
         [] {
             CPacketSystemReqCheckFriendID p("XY");
             return Built(p);
         },
         Cat({Head(1, 6), Str("XY")})},
        {"challenger request",
         [] {
             CPacketGameReqChallenger p("me");
             return Built(p);
         },
         Cat({Head(4, 1), Str("me")})},
        {"ranking response, empty",
         [] {
             CPacketScoreResRanking p;
             return Built(p);
         },
         Cat({Head(3, 3), Int(0), {0}})},
        {"ranking response, one",
         [] {
             CPacketScoreResRanking p;
             p.AddInfo({"f", "n", 3, 55, 9});
             return Built(p);
         },
         Cat({Head(3, 3), Int(1), Str("f"), Str("n"), Int(3), Int(55), Int(9), {0}})},
        {"avatar response, one",
         [] {
             CPacketAvatarResInfo p;
             p.AddInfo({"f", "nn", 104, 7});
             return Built(p);
         },
         Cat({Head(2, 3), Str("f"), Str("nn"), Int(104), Int(7), {0}})},
        {"challenger response, one",
         [] {
             CPacketGameResChallenger p;
             p.AddResInfo({5, 88, "fid", "x"});
             return Built(p);
         },
         Cat({Head(4, 2), Int(1), Int(5), Int(88), Str("fid"), Str("x")})},
        {"connection accepted",
         [] {
             CPacketBase p(1, 1);
             return Built(p);
         },
         Head(1, 1)},
    };
    for (const auto& c : cases) EXPECT_EQ(c.build(), c.expected) << c.name;
}

// Every kind, built with non-trivial values and parsed back by a fresh object of its class.
TEST(CPacket, EveryKindRoundTrips) {
    {
        // The receiver starts with 0, so a parse that stored nothing could not pass for a correct
        // one.
        CPacketSystemReqMakeAccount out(1), in(0);
        // Create must run before GetData and GetDataSize, which give the buffer it fills; the copy
        // that Built returns is not needed here.
        Built(out);
        ASSERT_TRUE(in.SetPacket(out.GetData(), out.GetDataSize()));
        EXPECT_EQ(in.GetOSType(), 1);
    }
    {
        CPacketSystemResMakeAccount out("acc-123", "FR45"), in;
        Built(out);
        ASSERT_TRUE(in.SetPacket(out.GetData(), out.GetDataSize()));
        EXPECT_EQ(in.GetAccountID(), "acc-123");
        EXPECT_EQ(in.GetFriendID(), "FR45");
        EXPECT_EQ(in.GetCategory(), 1);
        EXPECT_EQ(in.GetCommand(), 5);
    }
    {
        CPacketSystemReqCheckFriendID out("abc"), in;
        Built(out);
        ASSERT_TRUE(in.SetPacket(out.GetData(), out.GetDataSize()));
        EXPECT_EQ(in.GetFriendID(), "abc");
    }
    {
        // The receiver starts with other values, so the parse has to overwrite them, even when the
        // new nickname is empty.
        CPacketSystemResCheckFriendID out("", 1), in("junk", 9);
        Built(out);
        ASSERT_TRUE(in.SetPacket(out.GetData(), out.GetDataSize()));
        EXPECT_EQ(in.GetNickname(), "");
        EXPECT_EQ(in.GetResult(), 1);
    }
    {
        // The negative number checks that the sign survives the way through four unsigned bytes.
        CPacketSystemSendAppIconClick out(3, -4, 1), in;
        Built(out);
        ASSERT_TRUE(in.SetPacket(out.GetData(), out.GetDataSize()));
        EXPECT_EQ(in.GetScreenType(), 3);
        EXPECT_EQ(in.GetAppNo(), -4);
        EXPECT_EQ(in.GetOSType(), 1);
    }
    {
        // Three bytes above 0x7F form one UTF-8 character and must come back unchanged. The last
        // escape ends before `n`, which is not a hex digit.
        CPacketAvatarSetAvatarInfo out("acc", "\xE3\x81\x82name", 104), in;
        Built(out);
        ASSERT_TRUE(in.SetPacket(out.GetData(), out.GetDataSize()));
        EXPECT_EQ(in.GetAccountID(), "acc");
        EXPECT_EQ(in.GetNickname(), "\xE3\x81\x82name");
        EXPECT_EQ(in.GetType(), 104);
    }
    {
        CPacketAvatarReqInfo out, in;
        for (const char* id : {"a", "bb", "ccc"}) out.AddFriendID(id);
        Built(out);
        ASSERT_TRUE(in.SetPacket(out.GetData(), out.GetDataSize()));
        EXPECT_EQ(in.GetFriendID(), (std::vector<std::string>{"a", "bb", "ccc"}));
    }
    {
        CPacketAvatarResInfo out, in;
        out.AddInfo({"f1", "one", 1, 100});
        // An empty nickname puts a zero byte inside the record. The parser may take a zero byte as
        // the end mark only where a friend ID would start, or it would lose this record's
        // integers.
        out.AddInfo({"f2", "", 2, -1});
        Built(out);
        ASSERT_TRUE(in.SetPacket(out.GetData(), out.GetDataSize()));
        EXPECT_EQ(in.GetAvatarResInfo(), out.GetAvatarResInfo());
    }
    {
        CPacketScoreSendScore out("acc", 999999), in;
        Built(out);
        ASSERT_TRUE(in.SetPacket(out.GetData(), out.GetDataSize()));
        EXPECT_EQ(in.GetAccountID(), "acc");
        EXPECT_EQ(in.GetScore(), 999999);
    }
    {
        CPacketScoreReqRanking out("acc"), in;
        Built(out);
        ASSERT_TRUE(in.SetPacket(out.GetData(), out.GetDataSize()));
        EXPECT_EQ(in.GetAccountID(), "acc");
    }
    {
        CPacketScoreResRanking out, in;
        out.AddInfo({"f1", "n1", 10, 300, 1});
        out.AddInfo({"f2", "n2", 20, 200, 2});
        Built(out);
        ASSERT_TRUE(in.SetPacket(out.GetData(), out.GetDataSize()));
        // ASSERT leaves the test on a wrong count, so the indexing below stays inside the vector.
        // The second record is the one checked because its position depends on the string lengths
        // of the first.
        ASSERT_EQ(in.GetScoreResRankingInfo().size(), 2u);
        EXPECT_EQ(in.GetScoreResRankingInfo()[1].friendID, "f2");
        EXPECT_EQ(in.GetScoreResRankingInfo()[1].nickName, "n2");
        EXPECT_EQ(in.GetScoreResRankingInfo()[1].avatarType, 20);
        EXPECT_EQ(in.GetScoreResRankingInfo()[1].score, 200);
        EXPECT_EQ(in.GetScoreResRankingInfo()[1].rank, 2);
    }
    {
        CPacketGameReqChallenger out("mine"), in;
        Built(out);
        ASSERT_TRUE(in.SetPacket(out.GetData(), out.GetDataSize()));
        EXPECT_EQ(in.GetFriendID(), "mine");
    }
    {
        CPacketGameResChallenger out, in;
        // Challenger records put avatar type and score before the two strings, whereas ranking
        // records start with the strings. The initialisers follow that order, so they cannot be
        // copied from one kind to the other.
        out.AddResInfo({7, 70, "c1", "first"});
        out.AddResInfo({8, 80, "c2", "second"});
        Built(out);
        ASSERT_TRUE(in.SetPacket(out.GetData(), out.GetDataSize()));
        ASSERT_EQ(in.GetResInfoCount(), 2);
        EXPECT_EQ(in.GetResInfo(0).nickName, "first");
        EXPECT_EQ(in.GetResInfo(1).avatarType, 8);
        EXPECT_EQ(in.GetResInfo(1).score, 80);
        EXPECT_EQ(in.GetResInfo(1).friendID, "c2");
    }
}

TEST(CPacket, SizesFollowTheFieldLengths) {
    CPacketAvatarSetAvatarInfo setAvatar("abcd", "xy", 1);
    // Header 8, `abcd` with terminator 5, `xy` with terminator 3 and one integer 4: 20 bytes.
    EXPECT_EQ(setAvatar.Create(), 8 + 5 + 3 + 4);
    CPacketScoreResRanking ranking;
    ranking.AddInfo({"ff", "nnn", 0, 0, 0});
    // Header 8, count 4, strings 3 and 4, three integers 12 and the end mark 1: 32 bytes.
    EXPECT_EQ(ranking.Create(), 8 + 4 + (3 + 4 + 12) + 1);
    CPacketGameResChallenger challengers;
    EXPECT_EQ(challengers.Create(), 8 + 4);
    challengers.AddResInfo({0, 0, "f", ""});
    // The same object is built again after a record was added, so Create must work out the size
    // afresh: 12 bytes grow to 23, with no end mark.
    EXPECT_EQ(challengers.Create(), 8 + 4 + 8 + 2 + 1);
    CPacketAvatarResInfo avatars;
    avatars.AddInfo({"f", "n", 0, 0});
    // No count here: header 8, one record of 12 bytes and the end mark make 21.
    EXPECT_EQ(avatars.Create(), 8 + (2 + 2 + 8) + 1);
}

TEST(CPacket, ListParsersFollowTheirCountOrEndMark) {
    // Count 2 yields exactly two records, whatever follows them.
    Bytes ranking = Cat({Head(3, 3),
                         Int(2),
                         Str("a"),
                         Str("A"),
                         Int(1),
                         Int(10),
                         Int(1),
                         Str("b"),
                         Str("B"),
                         Int(2),
                         Int(9),
                         Int(2),
                         Str("c"),
                         Str("C"),
                         Int(3),
                         Int(8),
                         Int(3),
                         {0}});
    CPacketScoreResRanking r;
    ASSERT_TRUE(r.SetPacket(ranking.data(), ranking.size()));
    ASSERT_EQ(r.GetScoreResRankingInfo().size(), 2u);
    EXPECT_EQ(r.GetScoreResRankingInfo()[0].friendID, "a");
    EXPECT_EQ(r.GetScoreResRankingInfo()[1].friendID, "b");

    // The body ends right after the count, without the end mark that Create writes, and is still
    // accepted: the count alone ends this list. Reusing `r` also shows that the two earlier
    // records are removed.
    Bytes emptyRanking = Cat({Head(3, 3), Int(0)});
    ASSERT_TRUE(r.SetPacket(emptyRanking.data(), emptyRanking.size()));
    EXPECT_TRUE(r.GetScoreResRankingInfo().empty());

    // An avatar response whose first body byte is zero is an empty list, whatever follows.
    Bytes avatars = Cat({Head(2, 3), {0}, Str("ignored")});
    CPacketAvatarResInfo a;
    // The bytes after the end mark are neither parsed nor a reason to refuse the packet.
    ASSERT_TRUE(a.SetPacket(avatars.data(), avatars.size()));
    EXPECT_TRUE(a.GetAvatarResInfo().empty());

    // A parse replaces an earlier result instead of adding to it.
    Bytes one = Cat({Head(2, 3), Str("f"), Str("n"), Int(1), Int(2), {0}});
    ASSERT_TRUE(a.SetPacket(one.data(), one.size()));
    // The same bytes again: a parser that appended would now hold two records.
    ASSERT_TRUE(a.SetPacket(one.data(), one.size()));
    EXPECT_EQ(a.GetAvatarResInfo().size(), 1u);
}

// Malformed server data: each case must be refused as a whole, with no partial list left behind.
TEST(CPacket, MalformedBodiesAreRefusedWhole) {
    // The limit counts characters without the terminator: a string of exactly kMaxStringLength is
    // accepted, one character more is refused.
    const std::string longName(CPacketBase::kMaxStringLength + 1, 'x');
    const std::string maxName(CPacketBase::kMaxStringLength, 'x');
    struct Case {
        const char* name;
        // Returns a new object that the caller owns; the loop below hands it to a unique_ptr,
        // which deletes it through the base class.
        std::function<CPacketBase*()> make;
        Bytes bytes;
        bool accepted;
    };
    auto ranking = [] { return new CPacketScoreResRanking; };
    auto challengers = [] { return new CPacketGameResChallenger; };
    auto avatars = [] { return new CPacketAvatarResInfo; };
    auto account = [] { return new CPacketSystemResMakeAccount; };
    auto check = [] { return new CPacketSystemResCheckFriendID; };
    auto request = [] { return new CPacketAvatarReqInfo; };
    // In `cut inside its integers`, two records need at least 28 bytes, each two terminators and
    // three integers, and 37 follow the count. Comparing count with size therefore cannot refuse
    // it; the parser has to notice the cut inside the second record. In `count beyond the bytes`,
    // three records need at least 42 bytes and 16 are there. `avatar list empty body` is refused
    // because even an empty list needs its end mark.
    const std::vector<Case> cases = {
        {"header cut short", account, {0, 0, 0, 1, 0, 0}, false},
        {"string without terminator", account, Cat({Head(1, 5), Str("acc"), {'f', 'r'}}), false},
        {"second string missing", account, Cat({Head(1, 5), Str("acc")}), false},
        {"string at the length limit", account, Cat({Head(1, 5), Str(maxName), Str("f")}), true},
        {"string over the length limit", account, Cat({Head(1, 5), Str(longName), Str("f")}), false},
        {"result integer cut short", check, Cat({Head(1, 7), Str("n"), {0, 0, 1}}), false},
        {"ranking count beyond the bytes", ranking,
         Cat({Head(3, 3), Int(3), Str("a"), Str("A"), Int(1), Int(1), Int(1)}), false},
        {"ranking count negative", ranking, Cat({Head(3, 3), Int(-1)}), false},
        {"ranking count over the cap", ranking, Cat({Head(3, 3), Int(CPacketBase::kMaxListCount + 1)}),
         false},
        {"ranking record cut inside its integers", ranking,
         Cat({Head(3, 3),
              Int(2),
              Str("a"),
              Str("A"),
              Int(1),
              Int(1),
              Int(1),
              Str("bbbbbbbbbbbb"),
              Str("B"),
              Int(1),
              {0, 0}}),
         false},
        {"challenger record cut short", challengers,
         Cat({Head(4, 2), Int(1), Int(1), Int(2), Str("f"), {'n'}}), false},
        {"challenger huge count", challengers, Cat({Head(4, 2), Int(0x7FFFFFFF)}), false},
        {"avatar list without end mark", avatars, Cat({Head(2, 3), Str("f"), Str("n"), Int(1), Int(2)}),
         false},
        {"avatar record cut short", avatars, Cat({Head(2, 3), Str("f"), Str("n"), Int(1)}), false},
        {"avatar list empty body", avatars, Head(2, 3), false},
        {"friend ID list without end mark", request, Cat({Head(2, 2), Str("a"), Str("b")}), false},
    };
    for (const auto& c : cases) {
        std::unique_ptr<CPacketBase> packet(c.make());
        EXPECT_EQ(packet->SetPacket(c.bytes.data(), c.bytes.size()), c.accepted) << c.name;
    }
    // A refused list parse leaves no half-filled list.
    CPacketScoreResRanking r;
    // The first record is complete and the second stops after one of its three integers, so a
    // record has been read by the time the parse fails.
    Bytes cut = Cat({Head(3, 3), Int(2), Str("a"), Str("A"), Int(1), Int(1), Int(1), Str("bbbbbbbbbbbb"),
                     Str("B"), Int(1)});
    EXPECT_FALSE(r.SetPacket(cut.data(), cut.size()));
    EXPECT_TRUE(r.GetScoreResRankingInfo().empty());
    CPacketAvatarResInfo a;
    // The one record is whole and just the end mark is missing; the record must still be
    // discarded.
    Bytes noMark = Cat({Head(2, 3), Str("f"), Str("n"), Int(1), Int(2)});
    EXPECT_FALSE(a.SetPacket(noMark.data(), noMark.size()));
    EXPECT_TRUE(a.GetAvatarResInfo().empty());
}

// A packet whose Create sizes its buffer too small: every write beyond it is refused in every
// build, reported once, and the packet says it must not be sent.
class UndersizedPacket : public CPacketBase {
public:
    // Category 3 and command 1 are the header values that the test expects in the first eight
    // bytes.
    UndersizedPacket() : CPacketBase(3, 1) {}
    int Create() override {
        // Sizing comes before any write, since writes are checked against this size: 8 header
        // bytes and 2 more make a 10-byte buffer.
        SizeBuffer(GetBasePacketSize() + 2);  // room for 2 of the 4 + 6 body bytes
        int pos = CPacketBase::Create();
        // Starts at 8 and would end at 12, beyond the 10 bytes, so the write is refused as a
        // whole, yet the position returned is 12.
        pos = WriteLong(pos, 0x01020304);
        // `hello` with its terminator takes 6 bytes from position 12, so Create returns 18
        // although the buffer holds 10.
        return WriteString(pos, "hello");
    }
};

// Global because the error sink below is a lambda without captures and could not reach a local
// list.
std::vector<std::string> g_errors;

TEST(CPacket, WritesOutsideTheBufferAreRefusedAndReported) {
    // Cleared first, so the counts below hold even if the test runs more than once in a process.
    g_errors.clear();
    CPacketBase::SetErrorSink([](const char* line) { g_errors.emplace_back(line); });
    UndersizedPacket packet;
    EXPECT_EQ(packet.Create(), 8 + 4 + 6) << "positions advance as if written";
    EXPECT_TRUE(packet.IsWriteFailed());
    // Stops the test on a wrong size before the bytes are compared; the size is that of the
    // buffer, not the position Create returned.
    ASSERT_EQ(packet.GetDataSize(), 10);
    // The two bytes after the header stay zero instead of becoming 01 02: a write that does not
    // fit leaves no part of itself behind.
    EXPECT_EQ(packet.GetBytes(), (std::vector<uint8_t>{0, 0, 0, 3, 0, 0, 0, 1, 0, 0})) << "nothing beyond";
    // Two writes were refused, the integer and the string, but a packet reports just its first
    // failure.
    ASSERT_EQ(g_errors.size(), 1u) << "one line per packet";
    EXPECT_NE(g_errors[0].find("outside its 10-byte buffer"), std::string::npos) << g_errors[0];
    // A well-sized packet afterwards is whole again.
    CPacketScoreSendScore fine("ab", 300);
    fine.Create();
    // The failure flag belongs to the packet, so the earlier failure must not show on this one,
    // and no further line may reach the sink.
    EXPECT_FALSE(fine.IsWriteFailed());
    EXPECT_EQ(g_errors.size(), 1u);
    // The sink is shared by all packets, so it is taken out again to keep later tests from adding
    // to `g_errors`.
    CPacketBase::SetErrorSink(nullptr);
}

}  // namespace
