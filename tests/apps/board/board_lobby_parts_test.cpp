// The lobby's and the account form's parts that need no server: a table's cells, the
// filter, who answers, ranks beside names, the remembered name's file, and the password
// field's buffer.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "board/board_conf.h"
#include "board/board_screen.h"
#include "board/lobby_columns.h"
#include "board/login_form.h"
#include "board/who_list.h"
#include "vexo/game/protocol_accounts.h"
#include "vexo/platform/input.h"
#include "vexo/widgets/container_widget.h"

using namespace vexo::board;
using vexo::game::EXT_LOBBY_ENTRY_T;

namespace {

// Builds a table entry for the cases below. A null name leaves its seat as the zeroed entry has
// it, id 0 and an empty name, which is how a free seat looks here. Seat ids come from the table's
// number so that they differ between players: table 7 gets black 70 and white 71. The names are
// copied without a bound, so they must fit the entry's fixed arrays.
EXT_LOBBY_ENTRY_T Table(unsigned id, const char* black, const char* white,
                        unsigned phase = vexo::game::kPhasePlay) {
    EXT_LOBBY_ENTRY_T t{};
    t.gameId = id;
    t.size = 19;
    // Komi is held in tenths: 65 is the 6.5 that the cells show.
    t.komi = 65;
    t.phase = phase;
    if (black != nullptr) {
        t.blackId = id * 10;
        std::strcpy(t.blackName, black);
    }
    if (white != nullptr) {
        t.whiteId = id * 10 + 1;
        std::strcpy(t.whiteName, white);
    }
    return t;
}

TEST(LobbyColumns, CellsOfATable) {
    const std::vector<OnlinePlayer> online = {{"alice", "3k", true}, {"bob", "", true}};
    // Holds the list by reference, so the list must outlive every call. Bob is in it with an empty
    // rank and carol is not in it at all; both come out as the bare name.
    const RankOf rankOf = [&](const std::string& n) { return RankAmong(online, n); };
    EXT_LOBBY_ENTRY_T t = Table(7, "alice", nullptr);
    t.mainTimeS = 600;
    t.periods = 5;
    t.periodS = 30;
    t.observers = 2;
    const LobbyCells c = CellsOf(t, 3, rankOf);
    // The order here fixes the indexes used below: 3 is the time, 5 the players, 7 the state. 600
    // s with 5 periods of 30 s reads 10:00+5x30s. The phase says play, yet the free white seat
    // makes the state "waiting".
    const LobbyCells want = {"7", "19",     "6.5", "10:00+5x30s", "3", "alice (3k) / (free)",
                             "2", "waiting"};
    EXPECT_EQ(c, want);
    EXPECT_EQ(CellsOf(Table(8, "bob", "carol"), 0, rankOf)[5], "bob / carol");
    // The helper leaves the clock fields zero, and a table without a clock shows a dash.
    EXPECT_EQ(CellsOf(Table(8, "bob", "carol"), 0, rankOf)[3], "-");
    EXPECT_EQ(CellsOf(Table(8, "bob", "carol"), 0, rankOf)[7], "playing");
    EXPECT_EQ(CellsOf(Table(8, "bob", "carol", vexo::game::kPhaseScoring), 0, rankOf)[7],
              "scoring");
    EXPECT_EQ(CellsOf(Table(8, "bob", "carol", vexo::game::kPhaseEnded), 0, rankOf)[7], "over");
    // Every column has room, left to right, and they fill the row.
    const auto edges = LobbyColumnEdges(600);
    // Column i runs from edges[i] to edges[i + 1], so strictly rising edges mean that no column is
    // empty.
    for (size_t i = 0; i + 1 < edges.size(); ++i) {
        EXPECT_LT(edges[i], edges[i + 1]) << i;
    }
    EXPECT_EQ(edges.front(), 0);
    EXPECT_EQ(edges.back(), 600);
    // Columns that need more than their share take it from the players' column, as far
    // as that one keeps its own least.
    vexo::board::LobbyColumnLeast least{};
    least[1] = 80;
    least[5] = 100;
    const auto wide = LobbyColumnEdges(600, least);
    EXPECT_EQ(wide[2] - wide[1], 80);
    // The players' column loses exactly what column 1 gains. Were column 1 40 pixels wide by its
    // share, raising it to 80 would take 40 from the players.
    EXPECT_EQ(wide[6] - wide[5], edges[6] - edges[5] - (80 - (edges[2] - edges[1])));
    EXPECT_EQ(wide.back(), 600);
    // More than the whole row of 600: the players' column stops shrinking at its 100, so column 1
    // can't have its 1000, and the last edge still stays at 600.
    least[1] = 1000;
    const auto greedy = LobbyColumnEdges(600, least);
    EXPECT_EQ(greedy[6] - greedy[5], 100);
    EXPECT_EQ(greedy.back(), 600);
}

TEST(LobbyColumns, TheFilterKeepsItsTables) {
    const EXT_LOBBY_ENTRY_T waiting = Table(2, "alice", nullptr),
                            playing = Table(3, "bob", "carol"),
                            over = Table(4, "dave", "eve", vexo::game::kPhaseEnded);
    struct Case {
        LobbyFilter f;
        // A reference, so the tables above must live as long as the cases.
        const EXT_LOBBY_ENTRY_T& t;
        const char* me;
        unsigned myTable;
        bool shown;
    } cases[] = {
        {LobbyFilter::kAll, over, "zed", 0, true},
        {LobbyFilter::kWaiting, waiting, "zed", 0, true},
        {LobbyFilter::kWaiting, playing, "zed", 0, false},
        {LobbyFilter::kWaiting, over, "zed", 0, false},
        {LobbyFilter::kPlaying, playing, "zed", 0, true},
        {LobbyFilter::kPlaying, waiting, "zed", 0, false},
        {LobbyFilter::kMine, playing, "carol", 0, true},
        {LobbyFilter::kMine, playing, "car", 0, false},  // the whole name only
        {LobbyFilter::kMine, waiting, "", 0, false},
        {LobbyFilter::kMine, waiting, "zed", 2, true},  // the table we are at
    };
    for (const Case& c : cases) {
        // "Mine" matches a seated player's whole name or the number of the table we are at, where
        // 0 stands for no table. An empty name must not match the empty name of a free seat, hence
        // the case with "" on the waiting table.
        EXPECT_EQ(Shows(c.f, c.t, c.me, c.myTable), c.shown)
            << FilterName(c.f) << " " << c.t.gameId << " " << c.me;
    }
}

TEST(WhoList, AnswersRanksAndBadEntries) {
    // Both entries start zeroed, so bob keeps flags of 0, and that makes him a guest.
    std::vector<vexo::game::EXT_WHO_ENTRY_T> entries(2);
    std::strcpy(entries[0].name, "alice");
    entries[0].flags = vexo::game::kWhoAccount | vexo::game::kWhoAtTable;
    vexo::game::SetRank(entries[0].rank, "2d?");
    std::strcpy(entries[1].name, "bob");  // a guest: no rank even if one is sent
    vexo::game::SetRank(entries[1].rank, "9d");
    // The total travels apart from the entries: 5 are reported online while only two are listed.
    const std::vector<uint8_t> wire = vexo::game::EncodeWho(5, entries);
    uint32_t total = 0;
    std::vector<OnlinePlayer> players;
    ASSERT_TRUE(DecodeOnline(wire.data(), wire.size(), total, players));
    EXPECT_EQ(total, 5u);
    const std::vector<OnlinePlayer> want = {{"alice", "2d?", true}, {"bob", "", false}};
    EXPECT_EQ(players, want);
    EXPECT_EQ(WithRank(players, "alice"), "alice (2d?)");
    EXPECT_EQ(WithRank(players, "bob"), "bob");
    EXPECT_EQ(WithRank(players, "nobody"), "nobody");
    // One byte short, the last entry is incomplete and the answer is refused.
    EXPECT_FALSE(DecodeOnline(wire.data(), wire.size() - 1, total, players));
    // An answer with a name that is no name is refused whole: the list stays.
    std::strcpy(entries[1].name, "mal\x1b[2J");
    const std::vector<uint8_t> bad = vexo::game::EncodeWho(2, entries);
    EXPECT_FALSE(DecodeOnline(bad.data(), bad.size(), total, players));
    // Alice's entry comes first and is good, so a decoder that filled the list as it read would
    // already have changed it. The list may be replaced only once every entry has passed.
    EXPECT_EQ(players, want);
}

TEST(BoardConf, TheRememberedNameAndNothingElse) {
    // The process id keeps test runs at the same time out of each other's files.
    const std::string dir = ::testing::TempDir() + "vexo_conf_" + std::to_string(getpid());
    // None of these directories exists yet, so saving has to create them.
    const std::string path = dir + "/deep/vexo/board.conf";
    EXPECT_EQ(LoadRememberedName(path), "");  // no file yet
    std::string error;
    ASSERT_TRUE(SaveRememberedName(path, "bob", error)) << error;
    EXPECT_EQ(LoadRememberedName(path), "bob");
    struct stat st {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    // The mask drops the file type and leaves the permissions: read and write for the owner,
    // nothing for others.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    // A file that names no player names nobody.
    for (const char* text : {"name=\n", "name=a\x01b\n", "nothing here\n"}) {
        // The temporary stream truncates the file and closes it at the end of the statement, so
        // the load below sees the whole text. In the second text the hex escape takes the b too,
        // giving the single control byte 0x1b.
        std::ofstream(path) << text;
        EXPECT_EQ(LoadRememberedName(path), "") << text;
    }
    std::ofstream(path) << "# a comment\nname=alice\n";
    EXPECT_EQ(LoadRememberedName(path), "alice");
    EXPECT_FALSE(SaveRememberedName("", "bob", error));
    (void)std::system(("rm -rf '" + dir + "'").c_str());
}

// A field in a tree of its own: typed text goes to its buffer, the field shows bullets.
TEST(PasswordField, KeepsTheBytesShowsBulletsAndWipes) {
    CContainerWidget root;
    root.SetRect(0, 0, 200, 40);
    PasswordField field;
    field.SetRect(0, 0, 200, 30);
    root.InsertWidget(&field, ZORDER_NORMAL);
    field.GainFocus();
    // Sends text as the window would, with the event's address passed as an integer. The event
    // lives only for this call. Copying one byte less than the zeroed array holds keeps the text
    // terminated.
    auto type = [&](const char* text) {
        WTEXT_EVENT_T t{};
        std::strncpy(t.text, text, sizeof t.text - 1);
        field.HandleEvent(WEVENT_TEXT_INPUT, reinterpret_cast<intptr_t>(&t), 0);
    };
    // The control byte is dropped, so this adds two bytes, and the accented letter two more: a
    // length of 4 in bytes but three bullets.
    type("ab\x01");
    type("\xC3\xA9");  // one character, two bytes
    EXPECT_EQ(field.Length(), 4u);
    EXPECT_EQ(field.GetText(), "\u2022\u2022\u2022");          // a bullet per character
    field.HandleKeyDown(vexo::platform::kKeyBackspace, 0, 0);  // the whole character goes
    EXPECT_EQ(field.Length(), 2u);
    // Taking the secret also empties the field, both the buffer and the bullets shown.
    vexo::game::SecretBytes secret = field.Take();
    ASSERT_EQ(secret.size(), 2u);
    EXPECT_EQ(std::memcmp(secret.data(), "ab", 2), 0);
    EXPECT_EQ(field.Length(), 0u);
    EXPECT_EQ(field.GetText(), "");
    // At most the longest password the server takes.
    for (unsigned i = 0; i < vexo::game::kMaxPasswordBytes + 10; ++i) {
        // The last ten find the buffer full and are dropped.
        type("x");
    }
    EXPECT_EQ(field.Length(), size_t(vexo::game::kMaxPasswordBytes));
    field.Wipe();
    EXPECT_EQ(field.Length(), 0u);
    // The field is declared after the root and so destroyed before it; it leaves the tree while
    // both still exist.
    root.RemoveWidget(&field);
}

}  // namespace

namespace {

// Shared edges count as inside: a part may touch the border of the one that holds it.
bool Inside(const WRect& inner, const WRect& outer) {
    return inner.x >= outer.x && inner.y >= outer.y && inner.x + inner.w <= outer.x + outer.w &&
           inner.y + inner.h <= outer.y + outer.h;
}

}  // namespace

TEST(LobbySide, TheFormWhoAndChatShareTheColumnOrStandBehindTheTab) {
    struct Case {
        int w, h;
        float scale;
        bool overList;
    };
    // The last two cases are short of width for their text, one by a narrow window and one by a
    // scale of 2, so the form goes over the list.
    for (const Case c :
         {Case{800, 600, 1, false}, Case{1024, 720, 1, false}, Case{1280, 800, 1, false},
          Case{1920, 1080, 1, false}, Case{600, 720, 1, true}, Case{1024, 720, 2, true}}) {
        SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h) + " at " +
                     std::to_string(c.scale));
        const ScreenLayout l = ScreenLayout::For(c.w, c.h, c.scale);
        const LobbySideLayout side = LobbySideLayout::For(l);
        ASSERT_EQ(side.overList, c.overList);
        EXPECT_EQ(side.text, l.text);
        const LobbyLayout lobby = LobbyLayout::For(l.board.w, l.board.h, l.text);
        // The lobby's layout is relative to the board's area, so its offsets are added to the
        // board's corner. The side layout is already in window coordinates.
        const WRect header(l.board.x + lobby.header.x, l.board.y + lobby.header.y, lobby.header.w,
                           lobby.header.h);
        // Every tab, Account's too, within the header.
        EXPECT_TRUE(Inside(LobbyHeader::TabAt(header, LobbyFilter::kCount), header));
        if (side.overList) {
            // The list's full width, from the left of the rows to the right edge of the scroll
            // bar: rows at 0 and a bar 12 wide at 500 would give 512.
            const WRect rows(l.board.x + lobby.rows.x, l.board.y + lobby.rows.y,
                             lobby.scroll.x + lobby.scroll.w - lobby.rows.x, lobby.rows.h);
            EXPECT_TRUE(Inside(side.form, rows));
            EXPECT_TRUE(Inside(side.who, rows));
            EXPECT_LE(side.form.x + side.form.w, side.who.x);
            continue;
        }
        // Down the column: the whole form, then who is online (five lines at least), then
        // the chat with room for four lines.
        const WRect column(l.cards.x, l.cards.y, l.cards.w, l.chat.y + l.chat.h - l.cards.y);
        EXPECT_TRUE(Inside(side.form, column));
        // The rectangle alone could fit while its contents ran over, so the foot of the form's own
        // rows is checked too.
        EXPECT_LE(LoginLayout::For(side.form, l.text).bottom, side.form.y + side.form.h);
        EXPECT_TRUE(Inside(side.who, column));
        EXPECT_LT(side.form.y + side.form.h, side.who.y);
        EXPECT_GE(side.who.h, WhoList::LineHeight(l.text) * 5);
        EXPECT_LT(side.who.y + side.who.h, side.chatTop);
        // The chat keeps its foot but starts at chatTop in the lobby, so its height is measured
        // from there.
        EXPECT_GE(l.chat.y + l.chat.h - side.chatTop, l.line * 4);
    }
}
