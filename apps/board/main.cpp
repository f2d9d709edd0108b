// vexo-board: the windowed Go client. The lobby of a vexo server and the game in an SDL
// window whose whole content the display manager and the widgets draw; the game logic is
// the session vexo-cli plays through.
//
// --headless --script FILE --out DIR replays a script (board_script.h) on the manual
// clock against a real server, without a screen, and writes the pictures it asks for.
//
// Threads: the main thread runs the host loop (the UI thread); the server link's
// handling thread only posts to it.
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "board/board_app.h"
#include "board/board_conf.h"
#include "board/board_script.h"
#include "board/script_target.h"
#include "board/sound.h"
#include "common/program_flags.h"
#include "common/text_file.h"
#include "vexo/animation/animate_engine.h"
#include "vexo/core/thread_annotations.h"
#include "vexo/net/proxy_address.h"
#include "vexo/platform/font.h"
#include "vexo/platform/host_loop.h"
#include "vexo/platform/sample_quality.h"
#include "vexo/platform/sdl_window.h"
#include "vexo/platform/timer.h"

using namespace vexo::platform;
using vexo::app::SessionEvent;
using vexo::board::AppOptions;
using vexo::board::BoardApp;
using vexo::board::BoardStep;
using Clock = std::chrono::steady_clock;

namespace {

struct Settings {
    AppOptions app;
    bool headless = false;
    std::string script, out, font;
    unsigned width = 1024, height = 720;
    float scale = 0;  // --scale; 0: the display's density (1 headless)
};

// Wakes the main thread when the link has posted to the loop, for waits outside Run().
class Waker {
  public:
    // The count changes under the lock, so a waiter is either still to test it or already asleep
    // when the notification comes; it can't miss the post in between. The lock is dropped first so
    // that the woken thread need not wait for it.
    void Notify() {
        {
            CLockGuard g(mu_);
            ++count_;
        }
        cv_.notify_all();
    }
    // A snapshot for WaitPast. Take it before doing the work, or a post that arrives during the
    // work goes unnoticed.
    unsigned Count() {
        CLockGuard g(mu_);
        return count_;
    }
    // Until a post after `seen`, or the deadline.
    void WaitPast(unsigned seen, Clock::time_point deadline) {
        // Returns at once when the count has already moved on from seen. The test is for
        // inequality, not order, so a count that wraps round to zero still wakes the waiter.
        CLockGuard g(mu_);
        CCondWait(cv_, mu_, deadline, [&]() VEXO_REQUIRES(mu_) { return count_ != seen; });
    }

  private:
    CMutex mu_;  // guards count_ (the link's handling thread bumps it, main reads it)
    std::condition_variable cv_;
    unsigned count_ VEXO_GUARDED_BY(mu_) = 0;
};

// The animation engine's widget work goes to loop while this lives (declared after the
// loop, before the app: cleared after the app stopped the engine, before the loop goes).
class UiLoopFor {
  public:
    explicit UiLoopFor(CHostLoop* loop) { vexo::animation::SetUiLoop(loop); }
    ~UiLoopFor() { vexo::animation::SetUiLoop(nullptr); }
    // Not copyable: a copy's destructor would clear the engine's loop while the original still
    // stands for it.
    UiLoopFor(const UiLoopFor&) = delete;
    UiLoopFor& operator=(const UiLoopFor&) = delete;
};

// Runs the loop's work until done() or the deadline; true when done().
template <class Done>
bool Pump(CHostLoop& loop, Waker& waker, Clock::time_point deadline, Done done) {
    while (true) {
        // Read before the loop runs: a post that lands during or just after RunUntilIdle makes the
        // count differ from seen, and WaitPast returns at once instead of sleeping until the
        // deadline.
        const unsigned seen = waker.Count();
        loop.RunUntilIdle();
        // Asked once a round and before the deadline is checked, so the work just run still counts
        // when time is up, and a deadline already past gets one run and one test. Done may have
        // side effects: Happened takes the event it reports.
        if (done()) {
            return true;
        }
        if (Clock::now() >= deadline) {
            return false;
        }
        waker.WaitPast(seen, deadline);
    }
}

// Leaves the table and lets the server's answers arrive before the program ends.
void Finish(BoardApp& app, CHostLoop& loop, Waker& waker) {
    app.Close();
    // The result is ignored on purpose: after two seconds the program ends whether or not the
    // session has drained. A lost connection ends the wait early, as no more answers can come over
    // it.
    Pump(loop, waker, Clock::now() + std::chrono::seconds(2),
         [&] { return app.Session().Drained() || app.IsLost(); });
}

bool Happened(BoardApp& app, const std::string& type) {
    if (type == "lost") {
        return app.IsLost();
    }
    if (type == "archive") {
        return app.TakeArchiveAnswer();
    }
    if (type == "chat") {
        return app.TakeChatLine();
    }
    if (type == "review") {
        return app.Reviewing();
    }
    if (type == "undo") {
        return app.Session().HasUndoOffer();
    }
    if (type == "watch") {
        return app.Session().Observing() != 0 && app.Session().WatchedBoard().Size() != 0;
    }
    if (type == "ready") {
        return app.Session().ExtensionsKnown();
    }
    if (type == "who") {
        const bool changed = app.WhoChanged();
        app.TakeWhoChange();
        return changed;
    }
    if (type == "lobby") {
        const bool changed = app.LobbyChanged();
        app.TakeLobbyChange();
        return changed;
    }
    static const struct {
        const char* word;
        SessionEvent what;
    } kWhat[] = {{"start", SessionEvent::kStart},    {"turn", SessionEvent::kTurn},
                 {"offer", SessionEvent::kOffer},    {"count", SessionEvent::kCount},
                 {"end", SessionEvent::kEnd},        {"accept", SessionEvent::kAccept},
                 {"account", SessionEvent::kAccount}};
    for (const auto& w : kWhat) {
        if (type == w.word && app.Session().Happened(w.what)) {
            app.Session().Take(w.what);
            return true;
        }
    }
    return false;
}

int RunHeadless(Settings& s, const std::vector<BoardStep>& steps) {
    if (mkdir(s.out.c_str(), 0755) != 0 && errno != EEXIST) {
        std::fprintf(stderr, "vexo-board: cannot create %s\n", s.out.c_str());
        return 1;
    }
    CManualClock clock;
    CHostLoop loop;
    CHeadlessWindow window(int(s.width), int(s.height));
    Waker waker;
    UiLoopFor animations(&loop);
    AppOptions options = s.app;
    options.animate = true;
    options.scale = s.scale > 0 ? s.scale : 1.0f;
    ClearProxyAddress(&s.app.proxy);  // one copy of the password: the app's
    BoardApp app(&loop, &window, options, [&] { waker.Notify(); });
    bool quit = false;
    loop.SetInputHandler([&](const InputEvent& e) { quit = quit || !app.Input(e); });
    if (!app.Start()) {
        // The window stays, says why and offers the address to try again.
        std::fprintf(stderr, "vexo-board: %s\n", app.LastError().c_str());
    }
    int status = 0;
    for (const BoardStep& step : steps) {
        loop.RunUntilIdle();
        switch (step.kind) {
            case BoardStep::Kind::kInput:
                for (const InputEvent& e : step.events) {
                    loop.PostInput(e);
                }
                break;
            case BoardStep::Kind::kPoint:
            case BoardStep::Kind::kButton:
            case BoardStep::Kind::kChat: {
                std::vector<InputEvent> events;
                std::string error;
                if (!vexo::board::ResolveTarget(app.Screen(), step, events, error)) {
                    std::fprintf(stderr, "vexo-board: %s\n", error.c_str());
                    status = 1;
                }
                for (const InputEvent& e : events) {
                    loop.PostInput(e);
                }
                break;
            }
            case BoardStep::Kind::kTick:
                // In animation ticks, letting the UI thread apply each tick's widget work.
                for (uint32_t done = 0; done < step.ms; done += 16) {
                    clock.Advance(std::min<uint32_t>(16, step.ms - done));
                    loop.RunUntilIdle();
                }
                break;
            case BoardStep::Kind::kShot: {
                const std::string path = s.out + "/" + step.name + ".png";
                if (!window.WritePng(path.c_str())) {
                    std::fprintf(stderr, "vexo-board: cannot write %s\n", path.c_str());
                    status = 1;
                }
                break;
            }
            case BoardStep::Kind::kWaitEvent:
                if (!Pump(loop, waker, Clock::now() + std::chrono::milliseconds(step.ms),
                          [&] { return Happened(app, step.name); })) {
                    std::fprintf(stderr, "vexo-board: wait-event %s timed out%s\n",
                                 step.name.c_str(), app.IsLost() ? " (connection lost)" : "");
                    status = 1;
                }
                break;
        }
        loop.RunUntilIdle();
        if (status != 0 || quit) {
            break;
        }
    }
    Finish(app, loop, waker);
    return status;
}

// The scale the desktop asks of programs (GDK_SCALE, else QT_SCALE_FACTOR), 0 when it
// says none: where SDL cannot tell the display's density (an X server without output
// sizes), the desktop's own setting stands in.
float DesktopScale() {
    for (const char* name : {"GDK_SCALE", "QT_SCALE_FACTOR"}) {
        const char* v = std::getenv(name);
        char* end = nullptr;
        const double f = v != nullptr ? std::strtod(v, &end) : 0;
        if (v != nullptr && end != v && *end == '\0' && f >= 0.5 && f <= 4) {
            return float(f);
        }
    }
    return 0;
}

// The text's growth on this display: framebuffer pixels per window unit on a
// high-density screen, or the display's own density where it says it is dense (a
// display that claims fewer dots than usual keeps the usual size), or the desktop's
// scale where SDL knows no density.
float AutoScale(const CSdlWindow& window) {
    const float density = window.DisplayDensity();
    const float desktop = DesktopScale();
    const float dense = density >= 1.2f ? density : desktop > 0 ? desktop : 1.0f;
    return std::clamp(std::max(window.PixelScaleX(), dense), 1.0f, 4.0f);
}

int RunWindow(Settings& s) {
    CHostLoop loop;
    CSdlWindow::Options opt;
    opt.title = "vexo-board: " + s.app.name;
    opt.width = int(s.width);
    opt.height = int(s.height);
    opt.resizable = true;
    opt.highDpi = true;
    CSdlWindow window(&loop, opt);
    if (!window.IsOpen()) {
        std::fprintf(stderr, "vexo-board: %s (try --headless)\n", window.Error());
        return 1;
    }
    Waker waker;
    UiLoopFor animations(&loop);
    AppOptions options = s.app;
    options.animate = true;
    options.scale = s.scale > 0 ? s.scale : AutoScale(window);
    // Silent without an audio device; a muted start opens none until M unmutes.
    vexo::board::SoundPlayer sounds(s.app.muted);
    options.sound = [&sounds](vexo::board::Sound which) {
        if (sounds.Muted()) {
            sounds.SetMuted(false);
        }
        sounds.Play(which);
    };
    ClearProxyAddress(&s.app.proxy);  // one copy of the password: the app's
    BoardApp app(&loop, &window, options, [&] { waker.Notify(); });
    loop.SetInputHandler([&](const InputEvent& e) {
        if (!app.Input(e)) {
            loop.Quit();
        }
    });
    loop.SetWindowHandler([&](const WindowEvent& e) {
        if (e.type == WindowEventType::kResize) {
            app.Resized();
        } else if (e.type == WindowEventType::kClose) {
            loop.Quit();
        }
    });
    if (!app.Start()) {
        // The window stays, says why and offers the address to try again.
        std::fprintf(stderr, "vexo-board: %s\n", app.LastError().c_str());
    }
    loop.Run();
    loop.ResetQuit();
    Finish(app, loop, waker);
    return 0;
}

// Splits at the first x: "1024x720" gives w 1024 and h 720. When only the height is bad, w may
// already have been overwritten, so the caller must not go on with the sizes after false.
bool ParseSize(const std::string& v, unsigned& w, unsigned& h) {
    const size_t x = v.find('x');
    return x != std::string::npos && vexo::app::ParseUnsigned(v.substr(0, x), 200, 8192, w) &&
           vexo::app::ParseUnsigned(v.substr(x + 1), 200, 8192, h);
}

}  // namespace

int main(int argc, char** argv) {
    vexo::platform::SetDefaultSampleQuality(vexo::platform::SampleQuality::kSmooth);
    Settings s;
    std::string side = "black", komi, size;
    unsigned port = 0;
    vexo::app::FlagTable flags(
        "vexo-board", "usage: vexo-board --host HOST [--port PORT] --name NAME [flags]",
        "The windowed Go client of the vexo server. Click an intersection to play; arrows\n"
        "move a cursor and Enter plays there, P passes, S saves the game, Escape leaves a\n"
        "prompt, U asks to take back your last move, M mutes the sounds, H in the lobby\n"
        "chooses handicap stones for New, O opens a game record and A the server's archive of\n"
        "games (Escape goes back), Q quits.\n"
        "--review FILE steps through a game record (SGF) instead: Left and Right step,\n"
        "Up and Down ten at a time, Home and End. --headless replays an input script\n"
        "instead and writes the pictures it asks for.",
        "Script steps, one per line: click X Y, move X Y, press X Y, release X Y, click-point\n"
        "D4, move-point D4, click-button CAPTION [left|right], click-chat, key NAME,\n"
        "type TEXT, tick MS, shot NAME, wait-event TYPE [MS] (TYPE: start, turn, offer, count,\n"
        "end, accept, lobby, lost, watch, undo, archive (a page of the Archive view), review\n"
        "(a record under review), chat (a line in the chat pane), account, who or ready),\n"
        "wheel X Y N; # starts a comment.");
    flags
        .Custom(
            "host", "HOST[:PORT]", [&](const std::string& value) { return s.app.hosts.Add(value); },
            "server to connect to; give it again for more servers of a cluster, tried in "
            "order (so are all the addresses of a name)")
        .Number("port", "PORT", &port, 1, 65535, "server port (default 7777; 7778 with --tls)")
        .Switch("tls", &s.app.useTls,
                "speak TLS to the server, checking its certificate against the system's trust "
                "store or --ca and the host name")
        .Text("ca", "FILE", &s.app.caFile, "trust the CA certificates of FILE (PEM) for --tls")
        .Text("name", "NAME", &s.app.name,
              "register under NAME (default: the name last logged in with, kept in "
              "$XDG_CONFIG_HOME/vexo/board.conf)")
        .Custom(
            "proxy", "URL",
            [&](const std::string& value) -> std::string {
                ClearProxyAddress(&s.app.proxy);
                s.app.useProxy = ParseProxyAddress(value.c_str(), &s.app.proxy) == 1;
                return s.app.useProxy ? ""
                                      : "bad proxy address (want socks5://[user:pass@]host:port "
                                        "or socks4://host:port)";
            },
            "reach the server through socks5://[user:pass@]host:port or socks4://host:port")
        .Number("create", "SIZE", &s.app.createSize, 2, 25, "open a table of SIZE lines at start")
        .Text("side", "COLOUR", &side, "the colour of --create: black (default) or white")
        .Text("komi", "POINTS", &komi, "the komi of --create and of New (default 7.5)")
        .Number("join", "TABLE", &s.app.join, 1, 1u << 30, "ask to join TABLE at start")
        .Text("sgf", "FILE", &s.app.sgfPath, "where Save (S) writes the game")
        .Text("size", "WxH", &size, "window size (default 1024x720)")
        .Switch("report", &s.app.report,
                "print each layout and each turn of ours on standard output")
        .Switch("headless", &s.headless, "run without a screen, replaying --script")
        .Text("script", "FILE", &s.script, "the input script of --headless")
        .Text("out", "DIR", &s.out, "where --headless writes its pictures")
        .Text("font", "FILE", &s.font, "draw all text with this font file")
        .Custom(
            "scale", "FACTOR",
            [&](const std::string& value) -> std::string {
                char* end = nullptr;
                const double f = std::strtod(value.c_str(), &end);
                if (end == value.c_str() || *end != '\0' || !(f >= 0.5 && f <= 4)) {
                    return "--scale takes a factor from 0.5 to 4";
                }
                s.scale = float(f);
                return "";
            },
            "grow text and controls by FACTOR (0.5 to 4; default: the display's density)")
        .Text("review", "FILE", &s.app.reviewPath, "review the game record FILE (no server)")
        .Text("records", "DIR", &s.app.recordsDir,
              "the folder Open (O in the lobby) starts in (default: the current folder)")
        .Switch("mute", &s.app.muted, "start with the sounds off (M turns them on)");
    vexo::app::AddConnectTimeoutFlag(flags, &s.app.connectTimeoutMs);
    if (int status = flags.Read(argc, argv); status >= 0) {
        return status;
    }
    s.app.host = s.app.hosts.FirstName();
    s.app.confPath = vexo::board::BoardConfPath();
    if (s.app.name.empty()) {
        s.app.name = vexo::board::LoadRememberedName(s.app.confPath);  // the last account's
    }
    if ((s.app.host.empty() || s.app.name.empty()) && s.app.reviewPath.empty()) {
        return flags.Mistake("--host and --name are needed (or --review FILE)");
    }
    s.app.useTls = s.app.useTls || !s.app.caFile.empty();
    s.app.port = port != 0 ? port : s.app.useTls ? 7778 : 7777;
    if (side != "black" && side != "white") {
        return flags.Mistake("--side takes black or white");
    }
    s.app.createSide = side == "black" ? 2 : 1;
    if (!komi.empty()) {
        char* end = nullptr;
        const double k = std::strtod(komi.c_str(), &end);
        if (end == komi.c_str() || *end != '\0' || k < -100 || k > 100) {
            return flags.Mistake("--komi takes points from -100 to 100");
        }
        s.app.komi = int32_t(k * 10 + (k < 0 ? -0.5 : 0.5));
    }
    if (!size.empty() && !ParseSize(size, s.width, s.height)) {
        return flags.Mistake("--size takes WxH, each 200 to 8192");
    }
    if (!s.font.empty() && !PinFontFile(s.font.c_str())) {
        return flags.Mistake("cannot use the font file " + s.font);
    }
    if (!s.headless) {
        return RunWindow(s);
    }
    if (s.script.empty() || s.out.empty()) {
        return flags.Mistake("--headless needs --script FILE and --out DIR");
    }
    std::string text, error;
    std::vector<BoardStep> steps;
    if (!vexo::app::ReadTextFile(s.script, text, error) ||
        !vexo::board::ParseBoardScript(text, steps, error)) {
        return flags.Mistake(s.script + ": " + error);
    }
    return RunHeadless(s, steps);
}
