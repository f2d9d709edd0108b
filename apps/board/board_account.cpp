// vexo-board's accounts: the lobby's form (log in, register, change the password), the
// server's answers in the form's status line, the remembered name, and who is online
// with the ranks that the lobby's rows and the players' cards show.
#include <cstdio>
#include <cstring>

#include "board/board_app.h"
#include "board/board_conf.h"

namespace vexo::board {

namespace p = vexo::platform;
using game::SecretBytes;

void BoardApp::HookAccountScreen() {
    screen_->LobbyHead().onFilter = [this](LobbyFilter f) { ChooseFilter(f); };
    if (options_.report) {
        screen_->Lobby().onScrolled = [](int top) {
            std::printf("lobby scroll %d\n", top);
            std::fflush(stdout);
        };
    }
    screen_->OnAccount([this](AccountAction a) { OnAccountAction(a); });
    if (LoginForm* form = screen_->Login()) {
        form->SetName(session_.IsRegistered() ? session_.Name() : options_.name);
        form->SetAccount(account_);
        form->SetStatus(accountStatus_, accountError_);
        if (WhoList* who = screen_->Who()) {
            who->Set(online_, onlineTotal_);
        }
    }
}

void BoardApp::SetAccountStatus(const std::string& text, bool error) {
    accountStatus_ = text;
    accountError_ = error;
    if (options_.report) {
        std::printf("account: %s\n", text.c_str());
        std::fflush(stdout);
    }
    if (LoginForm* form = screen_ ? screen_->Login() : nullptr) {
        form->SetStatus(text, error);
    }
}

void BoardApp::OnAccountAction(AccountAction a) {
    LoginForm* form = screen_ ? screen_->Login() : nullptr;
    if (form == nullptr) {
        return;
    }
    // Taken out of the fields at once: whatever happens next, the fields are empty.
    SecretBytes password = form->TakePassword(), fresh = form->TakeNewPassword();
    const std::string name = form->Name();
    std::string why;
    if (!session_.IsConnected() || session_.IsLost()) {
        why = "not connected to a server";
    } else if (!session_.Speaks(game::kExtAccounts)) {
        why = "this server keeps no accounts";
    } else if (name.empty()) {
        why = "type the account's name first";
    } else if (password.empty()) {
        why = a == AccountAction::kChange ? "type the old password, then the new one"
                                          : "type the password first";
    } else if (a == AccountAction::kChange && fresh.empty()) {
        why = "type the new password too";
    } else if (name != session_.Name() && a == AccountAction::kChange) {
        why = "log in as " + name + " first";
    } else if (name != session_.Name() && (session_.IsPlaying() || session_.GameId() != 0)) {
        why = "leave the table first (a new name needs a new connection)";
    }
    if (!why.empty()) {
        SetAccountStatus(why, true);
        return;
    }
    if (name != session_.Name()) {
        // The name is the connection's (said at hello): a new connection under it, and
        // the request once the server has heard that hello.
        pendingAccount_ = true;
        pendingAction_ = a;
        pendingPassword_ = std::move(password);
        pendingFresh_ = std::move(fresh);
        SetAccountStatus("connecting as " + name + "...", false);
        SwitchName(name);
        return;
    }
    SendAccount(a, password, fresh);
}

void BoardApp::SendAccount(AccountAction a, SecretBytes& password, SecretBytes& fresh) {
    switch (a) {
        case AccountAction::kLogIn:
            session_.Login(password);
            SetAccountStatus("logging in...", false);
            break;
        case AccountAction::kRegister:
            session_.Register(password);
            SetAccountStatus("registering...", false);
            break;
        case AccountAction::kChange:
            session_.ChangePassword(password, fresh);
            SetAccountStatus("changing the password...", false);
            break;
    }
    password.Clear();
    fresh.Clear();
    Flush();
}

void BoardApp::SendPendingAccount() {
    if (!pendingAccount_) {
        return;
    }
    pendingAccount_ = false;
    if (session_.Speaks(game::kExtAccounts)) {
        SendAccount(pendingAction_, pendingPassword_, pendingFresh_);
    } else {
        SetAccountStatus("this server keeps no accounts", true);
    }
    pendingPassword_.Clear();
    pendingFresh_.Clear();
}

void BoardApp::OnAccountAnswer(const vexo::app::ServerMessage& m) {
    if (m.data.size() < game::EXT_ACCOUNT_RSP_T::kWireSize) {
        return;
    }
    auto r = m.As<game::EXT_ACCOUNT_RSP_T>();
    r.rank[game::kRankBytes - 1] = 0;
    const size_t rankLength = strnlen(r.rank, game::kRankBytes);
    const std::string rank =
        game::IsCleanUtf8(r.rank, rankLength) ? std::string(r.rank, rankLength) : std::string();
    if (r.status == game::kAccountThrottled) {
        SetAccountStatus(std::string(vexo::app::AccountStatusText(r.status)) + ": try again in " +
                             std::to_string(r.waitS) + " s",
                         true);
        return;
    }
    if (r.status != game::kAccountOk) {
        SetAccountStatus(vexo::app::AccountStatusText(r.status), true);
        return;
    }
    if (r.request == game::kMsgPasswd) {
        SetAccountStatus("password changed", false);
        return;
    }
    account_ = session_.Name() + (rank.empty() ? std::string() : " (" + rank + ")");
    SetAccountStatus(r.request == game::kMsgLogin ? "logged in as " + account_
                                                  : session_.Name() + " is now your account",
                     false);
    if (LoginForm* form = screen_ ? screen_->Login() : nullptr) {
        form->SetAccount(account_);
    }
    // The next start fills the name in; the password is never kept.
    std::string error;
    if (!options_.confPath.empty() &&
        !SaveRememberedName(options_.confPath, session_.Name(), error)) {
        Say(error, true);
    }
    AskWho();    // our rank, as the others see it
    AskLobby();  // an account's name sees the tables once it is logged in
}

void BoardApp::AskWho() {
    if (!session_.IsRegistered() || !session_.Speaks(game::kExtAccounts) || session_.IsLost()) {
        return;
    }
    // One question at a time, as for the lobby's list: a flood of table notices asks
    // once more when the answer under way has come.
    if (whoAsked_) {
        whoStale_ = true;
        return;
    }
    whoAsked_ = true;
    whoStale_ = false;
    session_.Who();
}

void BoardApp::OnWho(const vexo::app::ServerMessage& m) {
    whoAsked_ = false;
    if (whoStale_) {
        AskWho();
    }
    uint32_t total = 0;
    std::vector<OnlinePlayer> players;
    if (!DecodeOnline(m.data.data(), m.data.size(), total, players)) {
        return;  // a damaged answer changes nothing
    }
    online_ = std::move(players);
    onlineTotal_ = total;
    if (screen_ && screen_->Who() != nullptr) {
        screen_->Who()->Set(online_, onlineTotal_);
    }
    if (options_.report) {
        std::printf("who %zu\n", online_.size());
        std::fflush(stdout);
    }
    ++whoVersion_;
    Flush();  // a question due again; the ranks in the lobby's rows and on the cards
}

void BoardApp::ChooseFilter(LobbyFilter f) {
    if (f != filter_) {
        filter_ = f;
        Refresh();
    }
}

bool BoardApp::LoginInput(const p::InputEvent& e) {
    LoginForm* form = screen_->Login();
    if (e.type == p::InputType::kKeyDown) {
        switch (e.key) {
            case p::kKeyReturn:
                OnAccountAction(AccountAction::kLogIn);
                return true;
            case p::kKeyTab:
                form->FocusNext();
                return true;
            case p::kKeyEscape:
                form->StopTyping();
                return true;
            default:
                break;
        }
    }
    screen_->Input(e);
    return true;
}

}  // namespace vexo::board
