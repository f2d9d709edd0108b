// vexo-board's chat pane beyond the lines themselves: the program's own notices among
// them (in grey, errors in red), and a line the server refused explained there: too
// long, not plain text, or over the server's rate, with when one may write again (the
// field holds lines typed before then instead of having them refused as well).
#include <algorithm>
#include <cstdio>

#include "board/board_app.h"
#include "board/markup_text.h"
#include "vexo/game/protocol_ext.h"

namespace vexo::board {

namespace p = vexo::platform;

namespace {

constexpr uint32_t kMinuteMs = 60000;
// Own lines kept waiting for the server's echo or refusal (older ones are forgotten).
constexpr size_t kMaxUnanswered = 16;

std::string Plain(const std::string& markup) {
    std::string out;
    bool tag = false;
    for (char c : markup) {
        tag = c == '<' ? true : c == '>' ? false : tag;
        if (!tag && c != '>') {
            out += c;
        }
    }
    return out;
}

}  // namespace

void BoardApp::AddChatLine(std::string markup) {
    if (options_.report) {
        std::printf("chat %s\n", Plain(markup).c_str());
        std::fflush(stdout);
    }
    chatHeard_ = true;
    chat_.push_back(std::move(markup));
    if (chat_.size() > kChatLines) {
        chat_.erase(chat_.begin());
    }
    ShowChat();
}

void BoardApp::Notice(const std::string& text, bool error) {
    if (!text.empty()) {
        AddChatLine((error ? "<font color=#B00000>" : "<font color=#5A5A5A>") + Escaped(text) +
                    "</font>");
    }
}

void BoardApp::OwnLineHeard() {
    const uint32_t now = p::GetTickCountMs();
    if (!unanswered_.empty()) {
        unanswered_.erase(unanswered_.begin());
    }
    heardMs_.push_back(now);
    while (!heardMs_.empty() && now - heardMs_.front() > kMinuteMs) {
        heardMs_.erase(heardMs_.begin());
    }
}

bool BoardApp::ChatRefused(const vexo::app::ServerMessage& m) {
    if (m.type != game::kMsgExtRefused || m.data.size() < game::EXT_REFUSED_T::kWireSize) {
        return false;
    }
    const auto r = m.As<game::EXT_REFUSED_T>();
    if (r.request != game::kMsgSay) {
        return false;
    }
    std::string line;
    if (!unanswered_.empty()) {
        line = " \"" + unanswered_.front() + "\"";
        unanswered_.erase(unanswered_.begin());
    }
    std::string why;
    if (r.reason == game::kWhyRateLimited) {
        // The server takes a number of lines a minute, each earned back in a minute's
        // share: the lines it took in the last minute tell about how long that is.
        const uint32_t now = p::GetTickCountMs();
        while (!heardMs_.empty() && now - heardMs_.front() > kMinuteMs) {
            heardMs_.erase(heardMs_.begin());
        }
        const uint32_t waitS =
            uint32_t((kMinuteMs / std::max<size_t>(1, heardMs_.size()) + 999) / 1000);
        chatWaitUntilMs_ = now + waitS * 1000;
        chatWaiting_ = true;
        why = "the server takes only so many chat lines a minute (it took " +
              vexo::app::Counted(heardMs_.size(), "line", "lines") +
              " of yours in the last minute). You may write again in about " +
              std::to_string(waitS) + " s.";
    } else if (r.reason == game::kWhyTooLong) {
        why = "a line may have 256 bytes at most; say it in two.";
    } else if (r.reason == game::kWhyBadText) {
        why =
            "it holds characters that do not show as themselves (controls, format or "
            "unassigned characters).";
    } else {
        why = "the server refused it (you may write only at your own table or in the lobby).";
    }
    Notice("Not sent" + line + ": " + why, true);
    return true;
}

bool BoardApp::ChatHeld() {
    if (!chatWaiting_) {
        return false;
    }
    const int32_t leftMs = int32_t(chatWaitUntilMs_ - p::GetTickCountMs());
    Notice("Still too soon for the server: wait " +
               std::to_string(std::max(1, (leftMs + 999) / 1000)) +
               " s more (the line stays in the field).",
           true);
    return true;
}

void BoardApp::ChatWaitOver() {
    if (chatWaiting_ && int32_t(p::GetTickCountMs() - chatWaitUntilMs_) >= 0) {
        chatWaiting_ = false;
        Notice("You may write again.", false);
    }
}

void BoardApp::ChatSent(const std::string& text) {
    unanswered_.push_back(text);
    if (unanswered_.size() > kMaxUnanswered) {
        unanswered_.erase(unanswered_.begin());
    }
}

}  // namespace vexo::board
