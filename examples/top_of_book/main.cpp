// rook-top-of-book: a small trading-side application of the receive library.
//
// It starts the manager receiver (channel 0) and a second receiver, polls both
// from one thread, keeps the latest best bid and ask of every instrument they
// deliver, redraws a compact view once a second, and stops cleanly on Ctrl-C,
// SIGTERM or after --seconds. It uses nothing but the library's public headers
// and its shared library.
//
//   rook-top-of-book MANAGER.ini OTHER.ini [--seconds N]
#include <rook/RookCffexMdApi.h>
#include <rook/RookCffexMdStruct.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>

namespace {

std::atomic<bool> g_stop{false};

void OnStopSignal(int) {
    g_stop.store(true);
}

struct Quote {
    char instrument[31] = {};
    int64_t bid_price = 0;  // thousandths
    int32_t bid_volume = 0;
    int64_t ask_price = 0;
    int32_t ask_volume = 0;
    int64_t last_price = 0;
    int32_t volume = 0;
    bool trusted = false;
    const char* receiver = "";  // which of the two delivered it
};

// One per receiver; both run on the polling thread, so the book needs no lock.
class QuoteBoard final : public CRookCffexMdSpi {
  public:
    QuoteBoard(std::map<int32_t, Quote>& quotes, const char* name) : quotes_(quotes), name_(name) {}

    void OnCffexMarketData(const RookCffexMdType* md) override {
        // The record lives only during this call: copy what is kept.
        Quote& q = quotes_[md->inst_no];
        std::memcpy(q.instrument, md->instrument_id, sizeof q.instrument);
        q.instrument[sizeof q.instrument - 1] = '\0';
        q.bid_price = md->bid1_price;
        q.bid_volume = md->bid1_volume;
        q.ask_price = md->ask1_price;
        q.ask_volume = md->ask1_volume;
        q.last_price = md->last_price;
        q.volume = md->volume;
        q.trusted = md->trust_flag == 1;
        q.receiver = name_;
        ++updates_;
    }

    uint64_t Updates() const { return updates_; }

  private:
    std::map<int32_t, Quote>& quotes_;
    const char* name_;
    uint64_t updates_ = 0;
};

std::string Price(int64_t thousandths) {
    if (thousandths == 0) return "-";
    char text[32];
    std::snprintf(text, sizeof text, "%lld.%03lld", static_cast<long long>(thousandths / 1000),
                  static_cast<long long>(std::llabs(thousandths % 1000)));
    return text;
}

void Draw(const std::map<int32_t, Quote>& quotes, uint64_t updates, bool redraw) {
    if (redraw) std::fputs("\x1b[H\x1b[J", stdout);  // home and clear: the view stays in place
    std::printf("%-16s %-4s %12s %6s %12s %6s %12s %8s\n", "instrument", "from", "bid", "qty",
                "ask", "qty", "last", "volume");
    for (const auto& [inst_no, q] : quotes) {
        std::printf("%-16s %-4s %12s %6d %12s %6d %12s %8d%s\n", q.instrument, q.receiver,
                    Price(q.bid_price).c_str(), q.bid_volume, Price(q.ask_price).c_str(),
                    q.ask_volume, Price(q.last_price).c_str(), q.volume, q.trusted ? "" : " ?");
    }
    std::printf("%zu instruments, %llu updates (? = depth not yet confirmed)\n", quotes.size(),
                static_cast<unsigned long long>(updates));
    std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3 && !(argc == 5 && std::strcmp(argv[3], "--seconds") == 0)) {
        std::fprintf(stderr, "usage: %s MANAGER.ini OTHER.ini [--seconds N]\n", argv[0]);
        return 2;
    }
    const double seconds = argc == 5 ? std::atof(argv[4]) : 0;  // 0: until a signal

    // Our own handlers, installed before the receivers start: we poll with
    // RookRecv and decide ourselves when to stop.
    struct sigaction action {};
    action.sa_handler = OnStopSignal;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);

    std::map<int32_t, Quote> quotes;
    QuoteBoard manager_board(quotes, "mgr");
    QuoteBoard other_board(quotes, "2nd");
    CRookCffexMdApi& manager = CRookCffexMdApi::CreateRookCffexMdApi();
    CRookCffexMdApi& other = CRookCffexMdApi::CreateRookCffexMdApi();

    // The manager must finish starting before any other receiver starts.
    int exit_code = 0;
    if (manager.RookStart(manager_board, argv[1]) != 0) {
        std::fprintf(stderr, "the manager did not start; see its log\n");
        exit_code = 1;
    } else if (other.RookStart(other_board, argv[2]) != 0) {
        std::fprintf(stderr, "the second receiver did not start; see its log\n");
        exit_code = 1;
    }

    if (exit_code == 0) {
        const bool redraw = ::isatty(STDOUT_FILENO) == 1;
        const auto start = std::chrono::steady_clock::now();
        auto next_draw = start;
        while (!g_stop.load(std::memory_order_relaxed)) {
            if (manager.RookRecv() < 0 || other.RookRecv() < 0) break;
            const auto now = std::chrono::steady_clock::now();
            if (now >= next_draw) {
                Draw(quotes, manager_board.Updates() + other_board.Updates(), redraw);
                next_draw = now + std::chrono::seconds(1);
            }
            if (seconds > 0 && now - start >= std::chrono::duration<double>(seconds)) break;
        }
        Draw(quotes, manager_board.Updates() + other_board.Updates(), false);
        std::printf("stopped\n");
    }

    // Receivers are released only through the library.
    CRookCffexMdApi::DestroyRookCffexMdApi(other);
    CRookCffexMdApi::DestroyRookCffexMdApi(manager);
    return exit_code;
}
