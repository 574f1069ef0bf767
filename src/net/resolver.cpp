// Time-limited lookups through c-ares.
//
// A batch of lookups is handed to the channel at once (at most
// MAX_IN_FLIGHT at a time) and the channel's sockets are polled until every
// answer is in or the batch's deadline passes: the per-lookup time, cut to
// what is left of the run's budget. Lookups still open at the deadline are
// cancelled; their callbacks then run at once with a cancel status, so no
// callback can come later and write into a batch that has gone. The time
// spent waiting is taken from the budget.
#include "net/resolver.h"

#include <ares.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>

#include <chrono>
#include <cstdlib>
#include <cstring>

namespace {

constexpr int DEFAULT_PER_LOOKUP_MS = 2000;
constexpr int DEFAULT_RUN_BUDGET_MS = 20000;
constexpr int MAX_IN_FLIGHT = 64;

int mPerLookupMs = DEFAULT_PER_LOOKUP_MS;
int64_t mBudgetLeftMs = DEFAULT_RUN_BUDGET_MS;
char mServers[256];
bool mLibraryReady = false;
bool mChannelReady = false;
ares_channel mChannel;

int64_t NowMs() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

bool StartChannel() {
    if (mChannelReady) return true;
    if (!mLibraryReady) {
        if (ares_library_init(ARES_LIB_INIT_ALL) != ARES_SUCCESS) return false;
        mLibraryReady = true;
    }
    struct ares_options options;
    std::memset(&options, 0, sizeof options);
    options.timeout = mPerLookupMs;  // milliseconds with ARES_OPT_TIMEOUTMS
    options.tries = 1;
    if (ares_init_options(&mChannel, &options, ARES_OPT_TIMEOUTMS | ARES_OPT_TRIES) != ARES_SUCCESS)
        return false;
    if (mServers[0] && ares_set_servers_ports_csv(mChannel, mServers) != ARES_SUCCESS) {
        // Servers the site named but that cannot be used: no lookups rather
        // than the system's servers, which the site chose not to use.
        ares_destroy(mChannel);
        return false;
    }
    mChannelReady = true;
    return true;
}

// Polls the channel until *open reaches 0 or the deadline passes; then
// cancels what is still open. Takes the time spent from the budget.
void WaitFor(const int* open, int64_t deadline) {
    const int64_t start = NowMs();
    while (*open > 0) {
        const int64_t now = NowMs();
        if (now >= deadline) break;
        ares_socket_t sockets[ARES_GETSOCK_MAXNUM];
        const int bits = ares_getsock(mChannel, sockets, ARES_GETSOCK_MAXNUM);
        struct pollfd fds[ARES_GETSOCK_MAXNUM];
        int n = 0;
        for (int i = 0; i < ARES_GETSOCK_MAXNUM; ++i) {
            const bool readable = ARES_GETSOCK_READABLE(bits, i);
            const bool writable = ARES_GETSOCK_WRITABLE(bits, i);
            if (!readable && !writable) continue;
            fds[n].fd = sockets[i];
            fds[n].events = static_cast<short>((readable ? POLLIN : 0) | (writable ? POLLOUT : 0));
            fds[n].revents = 0;
            ++n;
        }
        int64_t wait = deadline - now;
        struct timeval most;
        most.tv_sec = static_cast<time_t>(wait / 1000);
        most.tv_usec = static_cast<suseconds_t>(wait % 1000 * 1000);
        struct timeval next;
        if (struct timeval* t = ares_timeout(mChannel, &most, &next)) {
            wait = static_cast<int64_t>(t->tv_sec) * 1000 + t->tv_usec / 1000;
        }
        if (wait < 1) wait = 1;
        const int ready = poll(fds, static_cast<nfds_t>(n), static_cast<int>(wait));
        if (ready <= 0) {
            ares_process_fd(mChannel, ARES_SOCKET_BAD, ARES_SOCKET_BAD);  // timeouts
            continue;
        }
        for (int i = 0; i < n; ++i) {
            const short got = fds[i].revents;
            ares_process_fd(mChannel,
                            (got & (POLLIN | POLLERR | POLLHUP)) ? fds[i].fd : ARES_SOCKET_BAD,
                            (got & POLLOUT) ? fds[i].fd : ARES_SOCKET_BAD);
        }
    }
    if (*open > 0) ares_cancel(mChannel);
    mBudgetLeftMs -= NowMs() - start;
}

// The deadline of a batch starting now, or 0 when the budget is spent.
int64_t BatchDeadline() {
    if (mBudgetLeftMs <= 0) return 0;
    const int64_t allowed = mPerLookupMs < mBudgetLeftMs ? mPerLookupMs : mBudgetLeftMs;
    return NowMs() + allowed;
}

struct ReverseSlot {
    char** name;
    int* open;
};

void ReverseDone(void* arg, int status, int, struct hostent* host) {
    ReverseSlot* slot = static_cast<ReverseSlot*>(arg);
    if (status == ARES_SUCCESS && host && host->h_name && host->h_name[0])
        *slot->name = strdup(host->h_name);
    --*slot->open;
}

struct ForwardQuery {
    int family;
    unsigned char address[16];  // 4 bytes for AF_INET
    int length;
    int found;
    int open;
};

void ForwardDone(void* arg, int status, int, struct hostent* host) {
    ForwardQuery* query = static_cast<ForwardQuery*>(arg);
    if (status == ARES_SUCCESS && host && host->h_addrtype == query->family &&
        host->h_length == query->length) {
        for (char** a = host->h_addr_list; a && *a; ++a)
            if (std::memcmp(*a, query->address, query->length) == 0) query->found = 1;
    }
    --query->open;
}

int ForwardHas(const char* name, ForwardQuery& query) {
    if (!name || !*name || !StartChannel()) return 0;
    const int64_t deadline = BatchDeadline();
    if (deadline == 0) return 0;
    ares_gethostbyname(mChannel, name, query.family, ForwardDone, &query);
    WaitFor(&query.open, deadline);
    return query.found;
}

}  // namespace

void Resolver_Configure(int perLookupMs, int runBudgetMs, const char* servers) {
    Resolver_Shutdown();
    mPerLookupMs = perLookupMs > 0 ? perLookupMs : DEFAULT_PER_LOOKUP_MS;
    mBudgetLeftMs = runBudgetMs > 0 ? runBudgetMs : DEFAULT_RUN_BUDGET_MS;
    mServers[0] = '\0';
    if (servers) {
        const size_t n = strnlen(servers, sizeof mServers - 1);
        std::memcpy(mServers, servers, n);
        mServers[n] = '\0';
    }
}

void Resolver_ReverseMany(const uint32_t* addresses, int n, char** names) {
    for (int i = 0; i < n; ++i) names[i] = nullptr;
    if (n <= 0 || !StartChannel()) return;
    ReverseSlot slots[MAX_IN_FLIGHT];
    for (int first = 0; first < n; first += MAX_IN_FLIGHT) {
        const int64_t deadline = BatchDeadline();
        if (deadline == 0) return;
        const int count = n - first < MAX_IN_FLIGHT ? n - first : MAX_IN_FLIGHT;
        int open = count;
        for (int i = 0; i < count; ++i) {
            slots[i].name = &names[first + i];
            slots[i].open = &open;
            // The address is copied by the call, so a local will do.
            struct in_addr in;
            in.s_addr = addresses[first + i];
            ares_gethostbyaddr(mChannel, &in, sizeof in, AF_INET, ReverseDone, &slots[i]);
        }
        WaitFor(&open, deadline);
    }
}

int Resolver_ForwardHas(const char* name, uint32_t address) {
    ForwardQuery query{AF_INET, {}, 4, 0, 1};
    std::memcpy(query.address, &address, 4);
    return ForwardHas(name, query);
}

int Resolver_ForwardHas6(const char* name, const unsigned char (&address)[16]) {
    ForwardQuery query{AF_INET6, {}, 16, 0, 1};
    std::memcpy(query.address, address, 16);
    return ForwardHas(name, query);
}

int64_t Resolver_BudgetLeftMs() { return mBudgetLeftMs > 0 ? mBudgetLeftMs : 0; }

void Resolver_Shutdown() {
    if (!mChannelReady) return;
    ares_destroy(mChannel);  // runs what is still open with a destruction status
    mChannelReady = false;
}
