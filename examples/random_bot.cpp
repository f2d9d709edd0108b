// A bot on the game client: it connects to a vexo-server, opens a table (or joins the
// first one waiting), accepts whoever asks to join, plays random legal moves (judged by
// the library's rules engine) and passes once it has played its share; after two passes
// in a row the table's owner asks for the count, and both bots print it and leave.
//
//   random_bot --host localhost --port 7777 --name alice --create 9
//   random_bot --host localhost --port 7777 --name bob --join
//
// Threads: the client hears the server on its own message-handling thread; the bot
// copies each event into a queue there and decides everything on the main thread.
#include <vexo/game.h>
#include <vexo/rules.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <mutex>
#include <random>
#include <string>
#include <utility>
#include <vector>

using namespace vexo::game;

namespace {

struct Options {
    std::string host = "localhost";
    unsigned port = 7777;
    std::string name = "bot";
    unsigned create = 0;  // board size to open a table with; 0: join one
    unsigned moves = 30;  // stones the bot plays before it passes
    unsigned seed = 1;
};

// Events from the client, copied on its handling thread and taken on the main thread.
class Inbox : public CEventDispatcher {
  public:
    struct Event {
        unsigned type;
        std::vector<uint8_t> bytes;
    };

    void InitListener() override {
        listener.callback = &Inbox::Hear;
        listener.context = this;
    }

    // Waits up to `ms` for the next event; false on time-out.
    bool Take(Event& out, int ms) {
        std::unique_lock<std::mutex> lock(mutex_);
        if (!ready_.wait_for(lock, std::chrono::milliseconds(ms),
                             [&] { return !queue_.empty(); })) {
            return false;
        }
        out = std::move(queue_.front());
        queue_.pop_front();
        return true;
    }

  private:
    static void Hear(void* context, ModelEvent* e) {
        auto* self = static_cast<Inbox*>(context);
        Event copy{unsigned(e->type), {}};
        if (e->length > 0) {
            const auto* p = reinterpret_cast<const uint8_t*>(e->data);
            copy.bytes.assign(p, p + e->length);
        }
        std::lock_guard<std::mutex> lock(self->mutex_);
        self->queue_.push_back(std::move(copy));
        self->ready_.notify_one();
    }

    std::mutex mutex_;  // guards queue_: the client's handling thread and the main thread
    std::condition_variable ready_;
    std::deque<Event> queue_;
};

template <class T>
bool Read(const Inbox::Event& e, T& out) {
    if (e.bytes.size() < sizeof out) {
        return false;
    }
    std::memcpy(&out, e.bytes.data(), sizeof out);  // host form: the client decoded it
    return true;
}

// The game as the server announced it, and a legality check that replays it.
class Game {
  public:
    void Start(unsigned size) {
        size_ = size;
        moves_.clear();
    }
    void Played(unsigned x, unsigned y, unsigned side) { moves_.push_back({x + y * size_, side}); }

    // Whether the rules engine accepts side's stone at (x, y) after the moves so far.
    bool Legal(unsigned x, unsigned y, unsigned side) const {
        CLogicGo board;
        board.StartGame(size_);
        for (auto [point, s] : moves_) {
            board.Move(point % size_, point / size_, s);
        }
        return board.Move(x, y, side) == 1;
    }
    unsigned Size() const { return size_; }

  private:
    unsigned size_ = 0;
    std::vector<std::pair<unsigned, unsigned>> moves_;  // point, side
};

bool ParseOptions(int argc, char** argv, Options& o) {
    for (int i = 1; i < argc; ++i) {
        std::string flag = argv[i];
        const char* value = i + 1 < argc ? argv[i + 1] : nullptr;
        if (flag == "--join") {
            o.create = 0;
            continue;
        }
        if (!value) {
            return false;
        }
        ++i;
        if (flag == "--host") {
            o.host = value;
        } else if (flag == "--port") {
            o.port = unsigned(std::strtoul(value, nullptr, 10));
        } else if (flag == "--name") {
            o.name = value;
        } else if (flag == "--create") {
            o.create = unsigned(std::strtoul(value, nullptr, 10));
        } else if (flag == "--moves") {
            o.moves = unsigned(std::strtoul(value, nullptr, 10));
        } else if (flag == "--seed") {
            o.seed = unsigned(std::strtoul(value, nullptr, 10));
        } else {
            return false;
        }
    }
    return o.port > 0 && o.port < 65536 && !o.name.empty() && o.name.size() < kNameBytes;
}

class Bot {
  public:
    Bot(const Options& o) : options_(o), random_(o.seed) {}

    int Run() {
        client_.init();
        client_.SetHandleInterval(0);  // hear the server at once: a bot needs no pacing
        inbox_.InitListener();
        inbox_.ConnectDispatcher(&client_);
        if (client_.Connect(options_.host.c_str(), options_.port) != 1) {
            std::fprintf(stderr, "random_bot: cannot connect to %s:%u\n", options_.host.c_str(),
                         options_.port);
            return 1;
        }
        client_.HelloServer(options_.name.c_str());
        if (options_.create) {
            client_.CreateGame(options_.name.c_str(), GO_SIDE_BLACK, int(options_.create));
        } else {
            client_.ListGame(options_.name.c_str());
        }
        int result = Loop();
        client_.Stop();
        inbox_.DetachDispatcher(&client_);
        client_.DetachDispatcher(&inbox_);
        return result;
    }

  private:
    int Loop() {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        Inbox::Event e;
        while (std::chrono::steady_clock::now() < deadline) {
            if (!inbox_.Take(e, 200)) {
                if (!options_.create && gameId_ == 0) {
                    client_.ListGame(options_.name.c_str());  // no table yet: look again
                }
                continue;
            }
            int done = Handle(e);
            if (done >= 0) {
                return done;
            }
        }
        std::fprintf(stderr, "random_bot: the game did not end within a minute\n");
        return 1;
    }

    // -1 to go on, else the exit status.
    int Handle(const Inbox::Event& e) {
        switch (e.type) {
            case kMsgListGamesRsp:
                return JoinFirstWaiting(e);
            case kMsgJoinGame:
                return AcceptJoin(e);
            case kMsgStartGame:
                return Started(e);
            case kMsgMoveChessMade:
                return Moved(e);
            case kMsgPlayerPass:
                return OpponentPassed();
            case kMsgNextTurn:
                return Turn(e);
            case kMsgDianMuResult:
                return Counted(e);
            case kMsgPlayerExit:
            case kMsgPlayerDisconnect:
                std::printf("%s: the opponent left\n", options_.name.c_str());
                return 0;
            default:
                return -1;
        }
    }

    int JoinFirstWaiting(const Inbox::Event& e) {
        if (options_.create || joining_) {
            return -1;
        }
        // {19, n} and n records of 20 bytes, in host form.
        for (size_t at = 8; at + sizeof(GO_INSTANCE_STATE_T) <= e.bytes.size();
             at += sizeof(GO_INSTANCE_STATE_T)) {
            GO_INSTANCE_STATE_T g;
            std::memcpy(&g, e.bytes.data() + at, sizeof g);
            if (g.blackId != 0 && g.whiteId == 0) {
                client_.JoinGame(options_.name.c_str(), GO_SIDE_WHITE, g.gameId);
                joining_ = true;
                return -1;
            }
        }
        return -1;
    }

    int AcceptJoin(const Inbox::Event& e) {
        EVENT_JOIN_GAME_T request;
        if (!Read(e, request)) {
            return -1;
        }
        EVENT_JOIN_GAME_RSP_T answer{};
        answer.joinerSide = request.joinerSide;
        answer.ownerSide = request.ownerSide;
        answer.gameId = request.gameId;
        answer.joinerId = request.joinerId;
        answer.ownerId = request.ownerId;
        answer.answer = 1;
        client_.JoinGameRsp(&answer);
        return -1;
    }

    int Started(const Inbox::Event& e) {
        EVENT_START_GAME_T start;
        if (!Read(e, start)) {
            return -1;
        }
        gameId_ = start.gameId;
        side_ = start.side;
        game_.Start(start.size);
        std::printf("%s: playing %s on %u lines at table %u\n", options_.name.c_str(),
                    side_ == GO_SIDE_BLACK ? "black" : "white", start.size, gameId_);
        return -1;
    }

    int Moved(const Inbox::Event& e) {
        EVENT_MOVE_CHESS_T move;
        if (Read(e, move) && move.gameId == gameId_) {
            game_.Played(move.x, move.y, move.side);
            passes_ = 0;
        }
        return -1;
    }

    int OpponentPassed() {
        ++passes_;
        AskForCountAfterTwoPasses();
        return -1;
    }

    int Turn(const Inbox::Event& e) {
        EVENT_NEXT_TURN_T turn;
        if (!Read(e, turn) || turn.side != side_ || gameId_ == 0 || passes_ >= 2) {
            return -1;
        }
        if (played_ < options_.moves && PlayRandom()) {
            return -1;
        }
        EVENT_PLAYER_PASS_T pass{0, 0, side_, gameId_};
        client_.HandleUIPlayerPass(&pass);
        ++passes_;
        AskForCountAfterTwoPasses();
        return -1;
    }

    // The server tells the turn (34) before it relays the opponent's pass (31), so two
    // passes in a row are seen in either order; the owner asks for the count once.
    void AskForCountAfterTwoPasses() {
        if (passes_ >= 2 && options_.create && !countAsked_) {
            EVENT_REQ_DIANMU_T count{0, gameId_, 0};
            client_.HandleUIReqDianMu(&count);
            countAsked_ = true;
        }
    }

    bool PlayRandom() {
        const unsigned n = game_.Size();
        std::uniform_int_distribution<unsigned> pick(0, n * n - 1);
        for (int tries = 0; tries < 64; ++tries) {
            unsigned p = pick(random_);
            if (game_.Legal(p % n, p / n, side_)) {
                EVENT_MOVE_CHESS_T move{kMsgMoveChess, side_, p % n, p / n, 0, gameId_, 0};
                client_.HandleUIMoveChess(&move);
                ++played_;
                return true;
            }
        }
        return false;
    }

    int Counted(const Inbox::Event& e) {
        EVENT_DIANMU_RESULT_T result;
        if (!Read(e, result) || result.gameId != gameId_) {
            return -1;
        }
        auto points = [](const uint32_t* bits) {
            int count = 0;
            for (unsigned i = 0; i < kBitmapWords; ++i) {
                count += __builtin_popcount(bits[i]);
            }
            return count;
        };
        std::printf("%s: counted, black %d points, white %d\n", options_.name.c_str(),
                    points(result.black), points(result.white));
        EVENT_EXIT_GAME_T leave{0, gameId_, 0};
        client_.ExitGame(&leave);
        return 0;
    }

    Options options_;
    std::mt19937 random_;
    CWeiQiClient client_;
    Inbox inbox_;
    Game game_;
    unsigned gameId_ = 0;
    unsigned side_ = 0;
    unsigned played_ = 0;
    unsigned passes_ = 0;  // passes in a row
    bool joining_ = false;
    bool countAsked_ = false;
};

}  // namespace

int main(int argc, char** argv) {
    Options options;
    if (!ParseOptions(argc, argv, options)) {
        std::fprintf(stderr,
                     "usage: random_bot --host H --port P --name N (--create SIZE | --join)\n"
                     "                  [--moves N] [--seed S]\n");
        return 2;
    }
    Bot bot(options);
    return bot.Run();
}
