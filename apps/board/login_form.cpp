// The lobby's account form and its password fields.
#include "board/login_form.h"

#include <algorithm>
#include <cstring>

#include "board/board_screen.h"
#include "board/markup_text.h"
#include "vexo/platform/input.h"
#include "vexo/widgets/theme.h"

namespace vexo::board {

namespace {

const vexo::widgets::Theme& kTheme = vexo::widgets::DefaultTheme();
const int kFieldColour = vexo::widgets::Surface(kTheme.surface);
const int kFormColour = vexo::widgets::Surface(kTheme.window);
constexpr const char* kBullet = "\u2022";

// UTF-8 continuation bytes have the form 10xxxxxx, so the mask keeps the top two bits. For "é",
// stored as C3 A9, C3 gives C0 and starts the character, while A9 gives 80 and continues it.
bool IsContinuation(uint8_t c) {
    return (c & 0xC0) == 0x80;
}

}  // namespace

// Typed text is handled entirely here and never passed to the base class, which holds only the
// bullets. Text that comes while the field is hidden or without focus is dropped.
int PasswordField::HandleEvent(int code, intptr_t data, int extra) {
    if (code != WEVENT_TEXT_INPUT) {
        return CInputTextWidget::HandleEvent(code, data, extra);
    }
    if (IsFocus() && IsVisible() && data != 0) {
        const auto* t = reinterpret_cast<const WTEXT_EVENT_T*>(data);
        // The array's size bounds the loop as well as the terminator, so text that fills the array
        // is not read past its end.
        for (size_t i = 0; i < sizeof(t->text) && t->text[i] != 0; ++i) {
            // Unsigned on purpose: where char is signed, UTF-8 bytes from 0x80 up would be
            // negative and fall to the control character test below.
            const auto c = static_cast<uint8_t>(t->text[i]);
            if (c < 0x20 || c == 0x7F || length_ == bytes_.size()) {
                continue;  // control characters are not part of a password
            }
            bytes_[length_++] = c;
        }
        Shown();
    }
    return 0;
}

// The base class's key handling is not called for any key, so no key can change the bullets
// without changing bytes_ too.
bool PasswordField::HandleKeyDown(unsigned key, unsigned, unsigned) {
    if (IsFocus() && key == vexo::platform::kKeyBackspace && length_ > 0) {
        // The last character: its continuation bytes, then the byte that starts it.
        bool start = false;
        // With 61 C3 A9 in the buffer ("aé"), the first pass clears A9 and goes on, the second
        // clears C3 and stops, leaving length_ at 1. The length test ends the loop even if no
        // starting byte is found.
        while (length_ > 0 && !start) {
            start = !IsContinuation(bytes_[length_ - 1]);
            bytes_[--length_] = 0;
        }
        Shown();
    }
    return true;
}

game::SecretBytes PasswordField::Take() {
    // Built before the wipe, which zeroes both the bytes and the length read here.
    game::SecretBytes out(bytes_.data(), length_);
    Wipe();
    return out;
}

void PasswordField::Wipe() {
    // Unlike a plain memset, this may not be optimised away, which matters when the destructor
    // calls it and the buffer is not read again. The whole buffer is cleared, not just the part in
    // use.
    explicit_bzero(bytes_.data(), bytes_.size());
    length_ = 0;
    Shown();
}

void PasswordField::Shown() {
    // A bullet per character: continuation bytes are not counted.
    std::string bullets;
    for (size_t i = 0; i < length_; ++i) {
        if (!IsContinuation(bytes_[i])) {
            bullets += kBullet;
        }
    }
    SetText(bullets);
    // The bullets are set in any case; only the repaint needs a display and a visible field, so
    // Wipe also works on a hidden one.
    if (GetDisplayManage() != nullptr && IsVisible()) {
        InvalidateContent(nullptr);
    }
}

// Walks y down the area, each part starting where the last ended. Only the area's x, y and width
// are used: the caller learns from bottom how far the form reaches, 274 pixels below a.y for
// 13-pixel text.
LoginLayout LoginLayout::For(const WRect& a, int text) {
    LoginLayout l;
    // The measures of 13-pixel text, grown with the text.
    auto sized = [text](int px) { return px * std::max(text, 1) / 13; };
    // Whole-number division rounds down: for text of 20, a label is 18 * 20 / 13 = 27 and a field
    // 40.
    const int kLabel = sized(18), kField = sized(26), kGap = sized(4), kButton = sized(28);
    int y = a.y;
    auto take = [&](int h) {
        const WRect r(a.x, y, a.w, h);
        y += h;
        return r;
    };
    l.title = take(sized(24));
    l.nameLabel = take(kLabel);
    l.name = take(kField);
    y += kGap;
    l.passwordLabel = take(kLabel);
    l.password = take(kField);
    y += kGap;
    l.freshLabel = take(kLabel);
    l.fresh = take(kField);
    y += kGap + 2;
    const int half = (a.w - kGap) / 2;
    l.logIn = WRect(a.x, y, half, kButton);
    // Takes what the first button leaves, so an odd pixel is not lost: a width of 201 with a gap
    // of 4 gives 98 and 99.
    l.registerIt = WRect(a.x + half + kGap, y, a.w - half - kGap, kButton);
    // The two buttons share a line and bypass take, so y is moved on by hand.
    y += kButton + kGap;
    l.change = take(kButton);
    y += kGap;
    l.status = take(sized(40));
    l.bottom = y;
    return l;
}

template <class T>
T* LoginForm::Add(const WRect& r) {
    auto w = std::make_unique<T>();
    T* raw = w.get();
    raw->SetRect(r.x, r.y, r.w, r.h);
    raw->SetVisible(false);
    // The root gets a bare pointer while owned_ keeps the widget alive, hence the removal in the
    // destructor.
    root_->InsertWidget(raw, ZORDER_NORMAL);
    owned_.push_back(std::move(w));
    return raw;
}

LoginForm::LoginForm(CContainerWidget* root, const WRect& area, int text,
                     std::function<void(AccountAction)> onAction)
    : root_(root) {
    const LoginLayout l = LoginLayout::For(area, text);
    title_ = Add<Label>(l.title);
    title_->bkColor = kFormColour;
    title_->SetText("<b>Account</b>: a guest");
    const std::pair<const WRect*, const char*> labels[] = {
        {&l.nameLabel, "Name"},
        {&l.passwordLabel, "Password"},
        {&l.freshLabel, "New password (to change)"}};
    labels_.push_back(title_);
    for (const auto& [r, text] : labels) {
        Label* label = Add<Label>(*r);
        label->bkColor = kFormColour;
        label->SetText(text);
        labels_.push_back(label);
    }
    name_ = Add<CInputTextWidget>(l.name);
    password_ = Add<PasswordField>(l.password);
    fresh_ = Add<PasswordField>(l.fresh);
    for (CInputTextWidget* f : {name_, static_cast<CInputTextWidget*>(password_),
                                static_cast<CInputTextWidget*>(fresh_)}) {
        f->bkColor = kFieldColour;
        f->framed = true;
        f->SetTextColor(vexo::widgets::Surface(kTheme.text));
    }
    const std::pair<const WRect*, std::pair<AccountAction, const char*>> buttons[] = {
        {&l.logIn, {AccountAction::kLogIn, "Log in"}},
        {&l.registerIt, {AccountAction::kRegister, "Register"}},
        {&l.change, {AccountAction::kChange, "Change password"}}};
    for (const auto& [r, what] : buttons) {
        Button* b = Add<Button>(*r);
        b->caption = what.second;
        b->SetText(what.second);
        b->bkColor = kFieldColour;
        buttons_.push_back(b);
        const AccountAction action = what.first;
        // Both are captured by value, since the click comes long after the constructor's parameter
        // and local table are gone.
        b->onClick = [onAction, action] { onAction(action); };
    }
    statusLine_ = Add<Label>(l.status);
    statusLine_->bkColor = kFormColour;
    statusLine_->top = true;
    labels_.push_back(statusLine_);
}

// Only the labels follow; the fields and buttons keep their own colour.
void LoginForm::SetBackground(int colour) {
    for (Label* label : labels_) {
        label->bkColor = colour;
    }
}

LoginForm::~LoginForm() {
    for (const auto& w : owned_) {
        // Done in the body, before owned_ frees the widgets, so that the root is not left pointing
        // at them.
        root_->RemoveWidget(w.get());
    }
}

void LoginForm::Show(bool on) {
    for (const auto& w : owned_) {
        w->SetVisible(on);
    }
    if (!on) {
        // Otherwise a hidden field could keep the focus and Typing would still say true.
        StopTyping();
    }
}

void LoginForm::SetName(const std::string& name) {
    name_->SetText(name);
    if (name_->IsVisible()) {
        name_->InvalidateContent(nullptr);
    }
}

void LoginForm::SetStatus(const std::string& text, bool error) {
    // Kept as given for Status; the label reads markup, so it gets the escaped form, where a "<"
    // in the text stays a plain character.
    status_ = text;
    statusLine_->SetText(error ? "<font color=" + vexo::widgets::MarkupColour(kTheme.warning) +
                                     ">" + Escaped(text) + "</font>"
                               : Escaped(text));
}

void LoginForm::SetAccount(const std::string& text) {
    title_->SetText("<b>Account</b>: " + Escaped(text.empty() ? std::string("a guest") : text));
}

bool LoginForm::Typing() const {
    return name_->IsFocus() || password_->IsFocus() || fresh_->IsFocus();
}

// Goes round in the order name, password, new password: from the last, (2 + 1) % 3 = 0 leads back
// to the name. With no field focused, the name takes the keys.
void LoginForm::FocusNext() {
    CInputTextWidget* order[] = {name_, password_, fresh_};
    for (size_t i = 0; i < 3; ++i) {
        if (order[i]->IsFocus()) {
            order[(i + 1) % 3]->GainFocus();
            order[i]->InvalidateContent(nullptr);
            order[(i + 1) % 3]->InvalidateContent(nullptr);
            // Leaving at once keeps the loop from finding the newly focused field and moving on
            // again.
            return;
        }
    }
    name_->GainFocus();
    name_->InvalidateContent(nullptr);
}

void LoginForm::StopTyping() {
    for (CInputTextWidget* f : {name_, static_cast<CInputTextWidget*>(password_),
                                static_cast<CInputTextWidget*>(fresh_)}) {
        if (f->IsFocus()) {
            f->LostFocus();
        }
    }
}

}  // namespace vexo::board
