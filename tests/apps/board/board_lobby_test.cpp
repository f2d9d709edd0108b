// vexo-board's lobby with many tables on a real vexo-server: the columns (players with
// their ranks, a long name cut with an ellipsis, the time and handicap of a table, its
// watchers), the list scrolled by the wheel and by dragging its scroll bar, and the
// waiting / playing / mine filter; pictured against golden files at 1024x720 and
// 1280x800.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "board/board_screen.h"
#include "board/lobby_columns.h"
#include "board_site.h"
#include "support/png_compare.h"
#include "vexo/widgets/theme.h"

using vexo::board::LobbyFilter;
using vexo::board::LobbyHeader;
using vexo::board::LobbyLayout;
using vexo::board::ScreenLayout;
using vexo::testing::BoardSite;
using vexo::testing::ChildProcess;
using vexo::testing::Image;

namespace {

const std::string kGolden = std::string(VEXO_SOURCE_DIR) + "/tests/apps/board/golden/";
const uint32_t kThumb = vexo::widgets::DefaultTheme().hoverBorder;
constexpr uint32_t kRow = 0xFFFFFF, kListColour = 0xECF0F4;
constexpr const char* kPassword = "correct horse battery\n";

// The tables, opened one after another so that their numbers and order are known:
// alice's 9 lines played against bob (watched by eve), a long name's 19 lines with a
// clock, carol's 13 lines with 3 handicap stones, and twelve more that wait.
class Crowd {
  public:
    explicit Crowd(BoardSite& site) : site_(site) {
        site.Cli("setup", "hello alice\nregister\nquit\n", std::string(kPassword) + kPassword)
            ->Wait();
        site.Cli("setup2", "hello carol\nregister\nquit\n", std::string(kPassword) + kPassword)
            ->Wait();
        Open("alice",
             "hello alice\nlogin\ncreate 9 black\nwait offer 20000\naccept\nsleep 60000\nquit\n",
             kPassword, "table 2 created");
        Open("bob", "hello bob\njoin 2\nwait start 20000\nsleep 60000\nquit\n", "",
             "game 2 starts");
        Open("eve", "hello eve\nobserve 2\nsleep 60000\nquit\n", "", "");
        Open("long",
             "hello Bartholomew_Longname_III\ncreate 19 white komi 6.5 time 10 30 5\n"
             "sleep 60000\nquit\n",
             "", "table 3 created");
        Open("carol", "hello carol\nlogin\ncreate 13 black handicap 3\nsleep 60000\nquit\n",
             kPassword, "table 4 created");
        for (int i = 1; i <= 12; ++i) {
            const std::string name = "p" + std::to_string(10 + i);
            Open(name, "hello " + name + "\ncreate 9 white\nsleep 60000\nquit\n", "",
                 "table " + std::to_string(4 + i) + " created");
        }
    }

  private:
    void Open(const std::string& name, const std::string& script, const std::string& pw,
              const std::string& said) {
        players_.push_back(site_.Cli(name, script, pw));
        if (!said.empty()) {
            EXPECT_TRUE(site_.Says(name, said)) << name << ": " << site_.Log(name);
        } else {
            EXPECT_TRUE(site_.Says(name, "registered as")) << site_.Log(name);
        }
    }
    BoardSite& site_;
    std::vector<std::unique_ptr<ChildProcess>> players_;
};

struct Spot {
    int x, y;
    std::string Text() const { return std::to_string(x) + " " + std::to_string(y); }
};

// Where things stand in the lobby of a window of w x h.
struct LobbyPlaces {
    LobbyPlaces(int w, int h) {
        const ScreenLayout l = ScreenLayout::For(w, h);
        area = l.board;
        lobby = LobbyLayout::For(area.w, area.h, l.text);
        rowH = std::max(20, area.h / (vexo::board::kLobbyRows + 1));
    }
    Spot Tab(LobbyFilter f) const {
        const WRect header(area.x + lobby.header.x, area.y + lobby.header.y, lobby.header.w,
                           lobby.header.h);
        const WRect t = LobbyHeader::TabAt(header, f);
        return {t.x + t.w / 2, t.y + t.h / 2};
    }
    Spot Row(int i) const {
        return {area.x + lobby.rows.x + 12, area.y + lobby.rows.y + i * rowH + rowH / 2};
    }
    // A point of row i clear of its text (cells keep their padding free at the right).
    Spot Clear(int i) const { return {area.x + lobby.rows.x + lobby.rows.w - 2, Row(i).y}; }
    int BarX() const { return area.x + lobby.scroll.x + lobby.scroll.w / 2; }
    int BarTop() const { return area.y + lobby.scroll.y; }
    int BarBottom() const { return BarTop() + lobby.scroll.h; }
    // The thumb's top and bottom rows in a picture; -1 when there is none.
    std::pair<int, int> Thumb(const Image& img) const {
        int top = -1, bottom = -1;
        for (int y = BarTop(); y < BarBottom(); ++y) {
            if (img.At(BarX(), y) == kThumb) {
                top = top < 0 ? y : top;
                bottom = y + 1;
            }
        }
        return {top, bottom};
    }
    WRect area;
    LobbyLayout lobby;
    int rowH = 0;
};

Image Picture(const BoardSite& site, const std::string& board, const std::string& shot) {
    Image img;
    EXPECT_TRUE(vexo::testing::ReadPngFile(site.Shot(board, shot), &img)) << shot;
    return img;
}

}  // namespace

TEST(BoardLobby, ManyTablesInColumnsScrolledAndFiltered) {
    ASSERT_TRUE(vexo::testing::PinTestFont());
    BoardSite site("lobby");
    ASSERT_NE(site.port, 0) << site.Log("server");
    Crowd crowd(site);
    ASSERT_FALSE(::testing::Test::HasFailure());
    for (const auto& [w, h] :
         {std::pair{800, 600}, std::pair{1024, 720}, std::pair{1280, 800}, std::pair{1920, 1080}}) {
        const std::string size = std::to_string(w) + "x" + std::to_string(h);
        SCOPED_TRACE(size);
        const LobbyPlaces at(w, h);
        const Spot list = at.Row(2);
        const Spot thumb{at.BarX(), at.BarTop() + 20}, off{at.BarX() + 200, h - 4};
        const std::string script =
            "wait-event lobby\nwait-event who\ntick 200\nshot lobby\n"
            "press " +
            thumb.Text() + "\nmove " + off.Text() + "\nrelease " + off.Text() +
            "\ntick 50\nshot dragged\n"
            "wheel " +
            list.Text() +
            " 30\ntick 50\nshot back\n"
            "wheel " +
            list.Text() +
            " -1\ntick 50\nshot wheel\n"
            "click " +
            at.Tab(LobbyFilter::kPlaying).Text() +
            "\ntick 900\nshot playing\n"
            "click " +
            at.Tab(LobbyFilter::kMine).Text() +
            "\ntick 900\nshot mine\n"
            "click " +
            at.Tab(LobbyFilter::kWaiting).Text() + "\ntick 900\nshot waiting\n" + "move " +
            at.Tab(LobbyFilter::kMine).Text() + "\ntick 10\nshot hover\n";
        auto board = site.Board("viewer" + size, script, size, {"--name", "viewer"});
        ASSERT_EQ(board->Wait(), 0) << site.Log("viewer" + size);
        const std::string name = "viewer" + size;

        const Image lobby = Picture(site, name, "lobby");
        EXPECT_TRUE(vexo::testing::MatchesGolden(lobby, kGolden + "lobby_" + size + ".png", 24));
        // Fifteen tables: more than the list shows, so the bar has a thumb at the top.
        const auto first = at.Thumb(lobby);
        EXPECT_EQ(first.first, at.BarTop());
        ASSERT_GT(first.second, first.first);
        // The wheel (a step towards the user) moves it down; dragging it to the window's
        // foot, off the bar, takes it to the end; the wheel the other way home again.
        const auto wheeled = at.Thumb(Picture(site, name, "wheel"));
        EXPECT_GT(wheeled.first, first.first);
        EXPECT_EQ(at.Thumb(Picture(site, name, "dragged")).second, at.BarBottom());
        EXPECT_EQ(at.Thumb(Picture(site, name, "back")).first, at.BarTop());
        // Playing: alice's table alone (no thumb); mine: the line that says none is ours;
        // waiting: the other fourteen, scrolling again.
        const Image playing = Picture(site, name, "playing"), mine = Picture(site, name, "mine");
        EXPECT_EQ(playing.At(at.Clear(0).x, at.Clear(0).y), kRow);
        EXPECT_EQ(playing.At(at.Clear(1).x, at.Clear(1).y), kListColour);
        EXPECT_EQ(at.Thumb(playing).first, -1);
        EXPECT_EQ(mine.At(at.Clear(1).x, at.Clear(1).y), kListColour);
        EXPECT_GT(at.Thumb(Picture(site, name, "waiting")).first, -1);
        // The tab under the mouse wears the theme's hover, the others stay at rest.
        const Image hover = Picture(site, name, "hover");
        const vexo::widgets::Theme& theme = vexo::widgets::DefaultTheme();
        const WRect header(at.area.x + at.lobby.header.x, at.area.y + at.lobby.header.y,
                           at.lobby.header.w, at.lobby.header.h);
        for (const auto& [f, fill] : {std::pair{LobbyFilter::kMine, theme.hover},
                                      std::pair{LobbyFilter::kPlaying, theme.surface}}) {
            const WRect t = LobbyHeader::TabAt(header, f);
            EXPECT_EQ(hover.At(t.x + 3, t.y + t.h / 2), fill) << int(f);
        }
        const std::string report = site.Log(name);
        EXPECT_NE(report.find("lobby 15"), std::string::npos) << report;
    }
}
