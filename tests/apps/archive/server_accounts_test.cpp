// Accounts end to end: the game server over loopback with the account book on a real
// SQLite file. Names that cannot be taken, register and login, passwords refused on a
// plain connection from another machine, ratings after a game, and password guessers
// from one and from many addresses held back while the owner logs in.
#include <arpa/inet.h>
#include <ifaddrs.h>
#include <netinet/in.h>

#include <chrono>
#include <cstdlib>

#include "archive/account_service.h"
#include "archive/game_archive.h"
#include "game/game_net_util.h"
#include "vexo/game/protocol_accounts.h"
#include "vexo/game/protocol_ext.h"

using namespace gametest;
using vexo::app::AccountService;
using vexo::app::GameArchive;
using vexo::testing::WaitUntil;

namespace {

constexpr uint32_t kFeatures = kExtAll | kExtAccounts;

// An IPv4 address of this machine outside 127.0.0.0/8, or "" when it has none.
std::string OutsideAddress() {
    std::string found;
    ifaddrs* list = nullptr;
    if (getifaddrs(&list) != 0)
        return found;
    for (ifaddrs* a = list; a != nullptr && found.empty(); a = a->ifa_next) {
        if (a->ifa_addr == nullptr || a->ifa_addr->sa_family != AF_INET)
            continue;
        char ip[INET_ADDRSTRLEN] = "";
        const auto* in = reinterpret_cast<const sockaddr_in*>(a->ifa_addr);
        if (inet_ntop(AF_INET, &in->sin_addr, ip, sizeof ip) != nullptr &&
            std::string(ip).rfind("127.", 0) != 0)
            found = ip;
    }
    freeifaddrs(list);
    return found;
}

// A raw peer that says hello with `name` and asks for accounts.
class AccountPeer : public RawPeer {
  public:
    AccountPeer(int port, const std::string& name, const char* host = "127.0.0.1",
                const char* source = nullptr)
        : RawPeer(port, host, source) {
        Hello(name.c_str());
        SendRecord(kMsgExtHello, EXT_HELLO_T{kMsgExtHello, kExtVersion, kFeatures});
    }
    // The welcome, or the refusal of the hello (type kMsgExtRefused).
    Ev Greeting() {
        Ev e;
        EXPECT_TRUE(inbox.Next(e));
        if (e.type == kMsgExtWelcome)
            id = e.As<EXT_WELCOME_T>().playerId;
        return e;
    }
    EXT_ACCOUNT_RSP_T Password(uint32_t type, const std::string& password,
                               const std::string& fresh = "") {
        SecretBytes pw(password.data(), password.size()), nw(fresh.data(), fresh.size());
        SecretBytes wire = EncodePasswordRequest(type, id, pw, &nw);
        Send(type, wire.data(), unsigned(wire.size()));
        Ev e;
        inbox.Until(kMsgAccountRsp, &e, 10000ms);
        return e.As<EXT_ACCOUNT_RSP_T>();
    }
    unsigned id = 0;
};

class ServerAccounts : public ::testing::Test {
  protected:
    void SetUp() override {
        char pattern[] = "/tmp/vexo-srv-accounts-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir = pattern;
        std::string error;
        archive = GameArchive::Open(dir + "/server.sqlite", error);
        ASSERT_TRUE(archive) << error;
        book = AccountService::Open(*archive, 2, error);
        ASSERT_TRUE(book) << error;
        ts = std::make_unique<TestServer>(true, [this](CWeiQiServer& s) {
            s.SetAccountBook(book.get());
            s.SetPrivateConnection(&ServerAccounts::IsTls, this);
        });
    }
    void TearDown() override {
        ts.reset();
        book.reset();
        archive.reset();
        (void)std::system(("rm -rf '" + dir + "'").c_str());
    }
    static bool IsTls(void* self, const winSocketEx*) {
        return static_cast<ServerAccounts*>(self)->tlsEverywhere.load();
    }
    // A fresh account `name` with `password`, registered by a guest that then leaves.
    void MakeAccount(const std::string& name, const std::string& password) {
        AccountPeer guest(ts->port, name);
        ASSERT_EQ(guest.Greeting().type, kMsgExtWelcome);
        ASSERT_EQ(guest.Password(kMsgRegister, password).status, kAccountOk);
        guest.Close();
        ASSERT_TRUE(WaitUntil([&] { return ts->server.GetRegisteredCount() == 0; }));
    }

    std::string dir;
    std::unique_ptr<GameArchive> archive;
    std::unique_ptr<AccountService> book;
    std::unique_ptr<TestServer> ts;
    std::atomic<bool> tlsEverywhere{false};
};

TEST_F(ServerAccounts, RegisterThenLogInAndTheNameIsKept) {
    AccountPeer guest(ts->port, "Alice");
    Ev w = guest.Greeting();
    ASSERT_EQ(w.type, kMsgExtWelcome);
    EXPECT_NE(w.As<EXT_WELCOME_T>().features & kExtAccounts, 0u);
    EXT_ACCOUNT_RSP_T made = guest.Password(kMsgRegister, "short");
    EXPECT_EQ(made.status, kAccountBadPassword);
    made = guest.Password(kMsgRegister, "correct horse");
    ASSERT_EQ(made.status, kAccountOk);
    EXPECT_EQ(made.rating, 15000);
    EXPECT_STREQ(made.rank, "10k?");
    EXPECT_EQ(guest.Password(kMsgRegister, "correct horse").status, kAccountNameTaken);
    guest.Close();
    ASSERT_TRUE(WaitUntil([&] { return ts->server.GetRegisteredCount() == 0; }));

    // The account's name, any case: not a player until the password is right.
    AccountPeer owner(ts->port, "ALICE");
    ASSERT_EQ(owner.Greeting().type, kMsgExtWelcome);
    AccountPeer rival(ts->port, "alice");  // waits for the password too
    ASSERT_EQ(rival.Greeting().type, kMsgExtWelcome);
    EXPECT_EQ(ts->server.GetRegisteredCount(), 0u);
    EXPECT_EQ(owner.Password(kMsgLogin, "correct horsE").status, kAccountWrongPassword);
    EXT_ACCOUNT_RSP_T in = owner.Password(kMsgLogin, "correct horse");
    ASSERT_EQ(in.status, kAccountOk);
    EXPECT_EQ(ts->server.GetRegisteredCount(), 1u);
    // The first to log in has the name: the rival, even with the password, does not.
    EXPECT_EQ(rival.Password(kMsgLogin, "correct horse").status, kAccountAlreadyOnline);
    // Nobody else can even say the name while its owner is online.
    AccountPeer other(ts->port, "aLiCe");
    Ev refused = other.Greeting();
    ASSERT_EQ(refused.type, kMsgExtRefused);
    EXPECT_EQ(refused.As<EXT_REFUSED_T>().reason, kWhyNameTaken);
    // A player of the base protocol with the name never becomes a player.
    RawPeer seed(ts->port);
    seed.Hello("alice");
    seed.Sync();
    EXPECT_EQ(ts->server.GetRegisteredCount(), 1u);

    // Change the password: the old one stops working.
    EXPECT_EQ(owner.Password(kMsgPasswd, "wrong", "battery staple").status, kAccountWrongPassword);
    EXPECT_EQ(owner.Password(kMsgPasswd, "correct horse", "tiny").status, kAccountBadPassword);
    EXPECT_EQ(owner.Password(kMsgPasswd, "correct horse", "battery staple").status, kAccountOk);
    owner.Close();
    ASSERT_TRUE(WaitUntil([&] { return ts->server.GetRegisteredCount() == 0; }));
    AccountPeer back(ts->port, "alice");
    back.Greeting();
    EXPECT_EQ(back.Password(kMsgLogin, "correct horse").status, kAccountWrongPassword);
    EXPECT_EQ(back.Password(kMsgLogin, "battery staple").status, kAccountOk);
}

TEST_F(ServerAccounts, NamesThatCannotBeTakenAreRefusedWithTheReason) {
    AccountPeer bob(ts->port, "bob");
    ASSERT_EQ(bob.Greeting().type, kMsgExtWelcome);
    const struct {
        std::string name;
        uint32_t reason;
    } cases[] = {
        {"BoB", kWhyNameTaken},       // look-alike case
        {"bob\x1b[2J", kWhyBadName},  // escape sequence
        {"bo\tb", kWhyBadName},       // control character
        {"b\xe2\x80\x8b"
         "ob",
         kWhyBadName},                        // zero-width space
        {std::string(25, 'x'), kWhyBadName},  // over-long
        {std::string(80, 'x'), kWhyBadName},
        {"", kWhyBadName},  // empty
        {" bob", kWhyBadName},
    };
    for (const auto& c : cases) {
        AccountPeer p(ts->port, c.name);
        Ev e = p.Greeting();
        ASSERT_EQ(e.type, kMsgExtRefused) << c.name;
        EXPECT_EQ(e.As<EXT_REFUSED_T>().request, kMsgHello) << c.name;
        EXPECT_EQ(e.As<EXT_REFUSED_T>().reason, c.reason) << c.name;
    }
    EXPECT_EQ(ts->server.GetRegisteredCount(), 1u);
    // Once bob is gone, the name is free again.
    bob.Close();
    ASSERT_TRUE(WaitUntil([&] { return ts->server.GetRegisteredCount() == 0; }));
    AccountPeer again(ts->port, "BOB");
    EXPECT_EQ(again.Greeting().type, kMsgExtWelcome);
}

TEST_F(ServerAccounts, PasswordsOnAPlainConnectionFromAnotherMachineAreRefused) {
    const std::string outside = OutsideAddress();
    if (outside.empty())
        GTEST_SKIP() << "this machine has no address outside 127.0.0.0/8";
    MakeAccount("carol", "carol's password");
    // From the machine's own outside address: the server sees a remote peer.
    AccountPeer guest(ts->port, "dave", outside.c_str());
    ASSERT_EQ(guest.Greeting().type, kMsgExtWelcome);
    EXPECT_EQ(guest.Password(kMsgRegister, "dave's password").status, kAccountInsecure);
    AccountPeer owner(ts->port, "carol", outside.c_str());
    ASSERT_EQ(owner.Greeting().type, kMsgExtWelcome);
    EXPECT_EQ(owner.Password(kMsgLogin, "carol's password").status, kAccountInsecure);
    // The same connection once the host calls it private (as it does for TLS).
    tlsEverywhere = true;
    EXPECT_EQ(owner.Password(kMsgLogin, "carol's password").status, kAccountOk);
}

TEST_F(ServerAccounts, FinishedGamesBetweenAccountsAreRatedAndRanked) {
    MakeAccount("black", "black password");
    MakeAccount("white", "white password");
    AccountPeer b(ts->port, "black"), w(ts->port, "white");
    b.Greeting();
    w.Greeting();
    ASSERT_EQ(b.Password(kMsgLogin, "black password").status, kAccountOk);
    ASSERT_EQ(w.Password(kMsgLogin, "white password").status, kAccountOk);
    b.SendRecord(kMsgCreateGameExt,
                 EXT_CREATE_GAME_T{kMsgCreateGameExt, 9, GO_SIDE_BLACK, 65, 0, 0, 0});
    Ev created;
    b.inbox.Until(kMsgCreateGameRsp, &created);
    const unsigned id = created.As<EVENT_CREATE_GAME_RSP_T>().gameId;
    JoinAndAccept(b, w, id, "white");
    b.SendRecord(kMsgResign, EXT_GAME_REQ_T{kMsgResign, id});
    w.inbox.Until(kMsgGameResult);
    book->Flush();
    w.SendRecord(kMsgRank, [] {
        EXT_RANK_REQ_T r{kMsgRank, {}};
        SetName(r.name, "WHITE");
        return r;
    }());
    Ev e;
    w.inbox.Until(kMsgRankRsp, &e);
    EXT_RANK_RSP_T white = e.As<EXT_RANK_RSP_T>();
    EXPECT_EQ(white.found, 1u);
    EXPECT_EQ(white.games, 1u);
    EXPECT_GT(white.rating, 15000);
    EXPECT_STREQ(white.name, "white");
    w.SendRecord(kMsgTop, EXT_TOP_REQ_T{kMsgTop, 10});
    w.inbox.Until(kMsgTopRsp, &e);
    std::vector<EXT_RANK_RSP_T> top;
    ASSERT_TRUE(DecodeTop(e.bytes.data(), e.bytes.size(), top));
    ASSERT_EQ(top.size(), 2u);
    EXPECT_STREQ(top[0].name, "white");
    EXPECT_STREQ(top[1].name, "black");

    // The who list: the accounts with their new ranks, a guest without one.
    AccountPeer guest(ts->port, "gus");
    ASSERT_EQ(guest.Greeting().type, kMsgExtWelcome);
    guest.SendRecord(kMsgWho, EXT_GAME_REQ_T{kMsgWho, 0});
    guest.inbox.Until(kMsgWhoRsp, &e);
    uint32_t total = 0;
    std::vector<EXT_WHO_ENTRY_T> who;
    ASSERT_TRUE(DecodeWho(e.bytes.data(), e.bytes.size(), total, who));
    ASSERT_EQ(total, 3u);
    ASSERT_EQ(who.size(), 3u);
    for (const EXT_WHO_ENTRY_T& p : who) {
        const std::string name = p.name;
        if (name == "gus") {
            EXPECT_EQ(p.flags, 0u);
            EXPECT_STREQ(p.rank, "");
            continue;
        }
        EXPECT_EQ(p.flags & kWhoAccount, kWhoAccount) << name;
        EXPECT_EQ(p.flags & kWhoAtTable, kWhoAtTable) << name;  // the table is still theirs
        Rating r;
        r.rating = p.rating / 10.0;
        r.deviation = 300;  // a game after 350: still uncertain
        EXPECT_STREQ(p.rank, RankText(r).c_str()) << name;
        EXPECT_EQ(p.rating > 15000, name == "white") << name;
    }
}

// Sequential guesses on one connection: the answers, counted by status.
struct Tally {
    unsigned wrong = 0, throttled = 0, other = 0;
};
Tally Guess(AccountPeer& p, int tries) {
    Tally t;
    for (int i = 0; i < tries; ++i) {
        const uint32_t status = p.Password(kMsgLogin, "guess" + std::to_string(i)).status;
        (status == kAccountWrongPassword ? t.wrong
         : status == kAccountThrottled   ? t.throttled
                                         : t.other)++;
    }
    return t;
}

int64_t LoginMs(int port, const char* source, const std::string& password) {
    const auto start = std::chrono::steady_clock::now();
    AccountPeer owner(port, "erin", "127.0.0.1", source);
    owner.Greeting();
    const uint32_t status = owner.Password(kMsgLogin, password).status;
    EXPECT_EQ(status, kAccountOk) << "from " << source;
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                        std::chrono::steady_clock::now() - start)
                        .count();
    owner.Close();
    return ms;
}

TEST_F(ServerAccounts, GuessersAreHeldBackWhileTheOwnerLogsIn) {
    MakeAccount("erin", "erin's real password");
    // The owner's usual address.
    LoginMs(ts->port, "127.0.0.2", "erin's real password");
    ASSERT_TRUE(WaitUntil([&] { return ts->server.GetRegisteredCount() == 0; }));

    // A thousand tries from one address: four reach the hash, the rest are refused.
    AccountPeer one(ts->port, "erin", "127.0.0.1", "127.0.0.9");
    one.Greeting();
    const Tally single = Guess(one, 1000);
    EXPECT_LE(single.wrong, 10u);  // 4 free, then 1 s, 2 s, 4 s ... apart
    EXPECT_EQ(single.wrong + single.throttled, 1000u);
    // The owner, from home and from an address never seen, logs in at once.
    const int64_t home = LoginMs(ts->port, "127.0.0.2", "erin's real password");
    ASSERT_TRUE(WaitUntil([&] { return ts->server.GetRegisteredCount() == 0; }));
    const int64_t fresh = LoginMs(ts->port, "127.0.0.3", "erin's real password");
    ASSERT_TRUE(WaitUntil([&] { return ts->server.GetRegisteredCount() == 0; }));

    // Then 40 addresses, 50 tries each: the account's back-off holds all of them.
    Tally many;
    for (int a = 0; a < 40; ++a) {
        const std::string source = "127.0.1." + std::to_string(a + 1);
        AccountPeer p(ts->port, "erin", "127.0.0.1", source.c_str());
        p.Greeting();
        const Tally t = Guess(p, 50);
        many.wrong += t.wrong;
        many.throttled += t.throttled;
        many.other += t.other;
    }
    EXPECT_LE(many.wrong, 20u);
    EXPECT_EQ(many.other, 0u);
    const int64_t underAttack = LoginMs(ts->port, "127.0.0.2", "erin's real password");
    std::printf(
        "owner's login: %lld ms from home, %lld ms from a new address, %lld ms from "
        "home after 2000 guesses from 40 addresses (%u reached the hash)\n",
        (long long)home, (long long)fresh, (long long)underAttack, single.wrong + many.wrong);
}

}  // namespace
