// vexo-board's account form on a real vexo-server with an account book: logging in
// (the password typed as bullets, Enter sends it), a wrong password told as such, a new
// account registered, the name remembered in board.conf (mode 0600, never a password)
// and used at the next start without --name, and a new name typed in the form (a new
// connection under it) whose password is then changed.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "board/board_screen.h"
#include "board/login_form.h"
#include "board_site.h"
#include "support/png_compare.h"
#include "vexo/widgets/theme.h"

using vexo::board::LobbyFilter;
using vexo::board::LobbyHeader;
using vexo::board::LobbyLayout;
using vexo::board::LobbySideLayout;
using vexo::board::LoginLayout;
using vexo::board::ScreenLayout;
using vexo::testing::BoardSite;

namespace {

constexpr const char* kSize = "1024x720";
const std::string kPassword = "correct horse", kWrong = "battery staple", kFresh = "tr0ub4dor&3";

std::string ClickAt(const WRect& r) {
    return "click " + std::to_string(r.x + r.w / 2) + " " + std::to_string(r.y + r.h / 2) + "\n";
}

// The form's places in a window of w x h.
LoginLayout Form(int w = 1024, int h = 720) {
    const ScreenLayout l = ScreenLayout::For(w, h);
    return LoginLayout::For(LobbySideLayout::For(l).form, l.text);
}

// Script steps that type into the form: the password (and a new one), then one button,
// and wait for the answer.
std::string Typed(const std::string& password, const std::string& fresh, const std::string& press,
                  const LoginLayout& f = Form()) {
    std::string s = ClickAt(f.password) + "type " + password + "\nshot typed\n";
    if (!fresh.empty()) {
        s += ClickAt(f.fresh) + "type " + fresh + "\n";
    }
    return s + press + "wait-event account\ntick 100\nshot form\n";
}

// The same once the server has answered the hello.
std::string Ready(const std::string& steps) {
    return "wait-event ready\n" + steps;
}

int Count(const std::string& text, const std::string& what) {
    int n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) {
        ++n;
    }
    return n;
}

}  // namespace

TEST(BoardAccount, LogInRegisterRememberAndChangeThePassword) {
    BoardSite site("account");
    ASSERT_NE(site.port, 0) << site.Log("server");
    site.Cli("setup", "hello alice\nregister\nquit\n", kPassword + "\n" + kPassword + "\n")->Wait();
    ASSERT_NE(site.Log("setup").find("alice is now an account"), std::string::npos)
        << site.Log("setup");
    const LoginLayout f = Form();
    auto env = [&](const std::string& conf) {
        return std::vector<std::string>{"XDG_CONFIG_HOME=" + site.Path(conf)};
    };
    auto conf = [&](const std::string& dir) { return site.Path(dir + "/vexo/board.conf"); };

    // A wrong password: said so, and nothing remembered.
    auto wrong = site.Board("wrong", Ready(Typed(kWrong, "", "key Return\n")), kSize,
                            {"--name", "alice"}, env("conf-wrong"));
    EXPECT_EQ(wrong->Wait(), 0) << site.Log("wrong");
    EXPECT_NE(site.Log("wrong").find("account: wrong password"), std::string::npos)
        << site.Log("wrong");
    EXPECT_EQ(vexo::testing::ReadWhole(conf("conf-wrong")), "");

    // The right one, sent with Enter: logged in, with the rank; the name kept alone.
    auto login = site.Board("login", Ready(Typed(kPassword, "", "key Return\n")), kSize,
                            {"--name", "alice"}, env("conf-alice"));
    EXPECT_EQ(login->Wait(), 0) << site.Log("login");
    EXPECT_NE(site.Log("login").find("account: logged in as alice (10k?)"), std::string::npos)
        << site.Log("login");
    EXPECT_EQ(vexo::testing::ReadWhole(conf("conf-alice")), "name=alice\n");
    // What was typed shows as bullets: ink in the field while typing, none once sent.
    auto ink = [&](const std::string& shot) {
        vexo::testing::Image img;
        EXPECT_TRUE(vexo::testing::ReadPngFile(site.Shot("login", shot), &img)) << shot;
        int n = 0;
        for (int y = f.password.y + 2; y < f.password.y + f.password.h - 2; ++y) {
            // (From beyond the caret's column at the field's padding.)
            for (int x = f.password.x + vexo::widgets::DefaultTheme().padding + 2;
                 x < f.password.x + f.password.w - 4; ++x) {
                n += (img.At(x, y) & 0xFF) < 0x60;  // dark (not the caret's one column)
            }
        }
        return n;
    };
    EXPECT_GT(ink("typed"), 20);
    EXPECT_EQ(ink("form"), 0);
    struct stat st {};
    ASSERT_EQ(::stat(conf("conf-alice").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    // A window with no room beside the lobby: the form stands in the list's place behind
    // the Account tab, and logs in the same way.
    const ScreenLayout narrow = ScreenLayout::For(600, 720);
    ASSERT_TRUE(LobbySideLayout::For(narrow).overList);
    const LobbyLayout lobby = LobbyLayout::For(narrow.board.w, narrow.board.h, narrow.text);
    const WRect tab =
        LobbyHeader::TabAt(WRect(narrow.board.x + lobby.header.x, narrow.board.y + lobby.header.y,
                                 lobby.header.w, lobby.header.h),
                           LobbyFilter::kCount);
    auto small = site.Board(
        "narrow",
        Ready(ClickAt(tab) + "shot panel\n" + Typed(kPassword, "", "key Return\n", Form(600, 720)) +
              ClickAt(LobbyHeader::TabAt(
                  WRect(narrow.board.x + lobby.header.x, narrow.board.y + lobby.header.y,
                        lobby.header.w, lobby.header.h),
                  LobbyFilter::kAll)) +
              "tick 100\nshot list\n"),
        "600x720", {"--name", "alice"}, env("conf-narrow"));
    EXPECT_EQ(small->Wait(), 0) << site.Log("narrow");
    EXPECT_NE(site.Log("narrow").find("account: logged in as alice (10k?)"), std::string::npos)
        << site.Log("narrow");
    // The list's first row: under the form while the tab is chosen, back with All.
    // (In the gap between the form and who is online, above the row's text.)
    const WRect form = LobbySideLayout::For(narrow).form;
    const int rowX = form.x + form.w + 6, rowY = narrow.board.y + lobby.rows.y + 4;
    vexo::testing::Image panel, list;
    ASSERT_TRUE(vexo::testing::ReadPngFile(site.Shot("narrow", "panel"), &panel));
    ASSERT_TRUE(vexo::testing::ReadPngFile(site.Shot("narrow", "list"), &list));
    EXPECT_NE(panel.At(rowX, rowY), 0xFFFFFFu);
    EXPECT_EQ(list.At(rowX, rowY), 0xFFFFFFu);

    // Register: the board's guest name becomes an account; the next start, without
    // --name, comes back under it.
    auto reg = site.Board("register", Ready(Typed(kPassword, "", ClickAt(f.registerIt))), kSize,
                          {"--name", "newbie"}, env("conf-new"));
    EXPECT_EQ(reg->Wait(), 0) << site.Log("register");
    EXPECT_NE(site.Log("register").find("account: newbie is now your account"), std::string::npos)
        << site.Log("register");
    const std::string kept = vexo::testing::ReadWhole(conf("conf-new"));
    EXPECT_EQ(kept, "name=newbie\n");
    EXPECT_EQ(kept.find(kPassword), std::string::npos);
    auto again = site.Board("again", "wait-event ready\nshot form\n", kSize, {}, env("conf-new"));
    EXPECT_EQ(again->Wait(), 0) << site.Log("again");
    EXPECT_EQ(Count(site.Log("server"), "connect: \"newbie\""), 2) << site.Log("server");

    // A guest types newbie's name and password: a new connection under that name logs
    // in; then the password is changed, and vexo-cli logs in with the new one only.
    std::string rename = "wait-event ready\n" + ClickAt(f.name);
    for (int i = 0; i < 6; ++i) {
        rename += "key Backspace\n";
    }
    rename += "type newbie\n" + Typed(kPassword, "", "key Return\n");
    rename += Typed(kPassword, kFresh, ClickAt(f.change));
    auto renamed = site.Board("rename", rename, kSize, {"--name", "guest7"}, env("conf-rename"));
    EXPECT_EQ(renamed->Wait(), 0) << site.Log("rename");
    const std::string said = site.Log("rename");
    EXPECT_NE(said.find("account: logged in as newbie"), std::string::npos) << said;
    EXPECT_NE(said.find("account: password changed"), std::string::npos) << said;
    EXPECT_EQ(said.find(kPassword), std::string::npos) << said;
    EXPECT_EQ(vexo::testing::ReadWhole(conf("conf-rename")), "name=newbie\n");
    site.Cli("old", "hello newbie\nlogin\nquit\n", kPassword + "\n")->Wait();
    EXPECT_NE(site.Log("old").find("wrong password"), std::string::npos) << site.Log("old");
    site.Cli("new", "hello newbie\nlogin\nquit\n", kFresh + "\n")->Wait();
    EXPECT_NE(site.Log("new").find("logged in as newbie"), std::string::npos) << site.Log("new");
}
