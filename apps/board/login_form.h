// The lobby's account form, beside the tables: the name, the password (bullets only),
// a new password (for a change), and Log in, Register and Change password, over a line
// that says how the last request went. The password fields keep their bytes in a fixed
// buffer of their own, wiped when taken and when the field goes; nothing of a password
// is ever drawn, only a bullet per character.
//
// UI thread only.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "vexo/game/protocol_accounts.h"
#include "vexo/widgets/basic_widgets.h"
#include "vexo/widgets/container_widget.h"

namespace vexo::board {

class Button;
class Label;

// A one-line field for a secret: typed text goes into its own buffer (at most
// kMaxPasswordBytes), the field shows a bullet per character; Backspace takes the last
// one away. The other editing keys do nothing (the caret stays at the end).
class PasswordField : public CInputTextWidget {
  public:
    ~PasswordField() override { Wipe(); }
    int HandleEvent(int code, intptr_t data, int extra) override;
    bool HandleKeyDown(unsigned key, unsigned repeat, unsigned flags) override;
    // The bytes typed, moved out: the field is empty (and its buffer wiped) afterwards.
    game::SecretBytes Take();
    // Empties the field and wipes its buffer.
    void Wipe();
    size_t Length() const { return length_; }

  private:
    void Shown();
    std::array<uint8_t, game::kMaxPasswordBytes> bytes_{};
    size_t length_ = 0;
};

enum class AccountAction { kLogIn, kRegister, kChange };

// Where the form's parts stand in its area (screen coordinates).
struct LoginLayout {
    WRect title, nameLabel, name, passwordLabel, password, freshLabel, fresh, logIn, registerIt,
        change, status;
    int bottom = 0;  // below the status line
    // text: the character height of the form's text; the measures grow with it.
    static LoginLayout For(const WRect& area, int text = 13);
};

class LoginForm {
  public:
    // Builds the form's widgets in root, within area, for text of that height (hidden
    // until Show).
    LoginForm(CContainerWidget* root, const WRect& area, int text,
              std::function<void(AccountAction)> onAction);
    ~LoginForm();
    LoginForm(const LoginForm&) = delete;
    LoginForm& operator=(const LoginForm&) = delete;

    void Show(bool on);
    std::string Name() const { return name_->GetText(); }
    void SetName(const std::string& name);
    // The passwords typed, moved out (each field empty afterwards).
    game::SecretBytes TakePassword() { return password_->Take(); }
    game::SecretBytes TakeNewPassword() { return fresh_->Take(); }
    // The line under the buttons (plain text; error in red).
    void SetStatus(const std::string& text, bool error);
    const std::string& Status() const { return status_; }
    // A field of the form has the keys.
    bool Typing() const;
    // Tab: the next field takes the keys. Escape: none does.
    void FocusNext();
    void StopTyping();
    // The account the connection is logged in to (empty: a guest); the title says it.
    void SetAccount(const std::string& text);
    // The colour (0xBBGGRR) behind the form's words: the window's unless told.
    void SetBackground(int colour);
    // Log in, Register and Change password (the screen tracks the mouse over them).
    const std::vector<Button*>& Buttons() const { return buttons_; }

  private:
    template <class T>
    T* Add(const WRect& r);

    CContainerWidget* root_;
    std::vector<std::unique_ptr<CWidget>> owned_;
    Label* title_ = nullptr;
    CInputTextWidget* name_ = nullptr;
    PasswordField* password_ = nullptr;
    PasswordField* fresh_ = nullptr;
    Label* statusLine_ = nullptr;
    std::vector<Button*> buttons_;
    std::vector<Label*> labels_;  // the title, the fields' names, the status line
    std::string status_;
};

}  // namespace vexo::board
