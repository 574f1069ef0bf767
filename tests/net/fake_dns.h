// A DNS server on the loopback interface for the lookup tests: it answers
// the names it was given (A and PTR records), says "no such name" to the
// rest, or stays silent altogether, and notes when each query came in. No
// test that uses it reaches any outside server.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace tw_test {

class FakeDns {
   public:
    /// silent: no query is ever answered.
    explicit FakeDns(bool silent) : silent_(silent) {
        fd_ = socket(AF_INET, SOCK_DGRAM, 0);
        sockaddr_in at{};
        at.sin_family = AF_INET;
        at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        at.sin_port = 0;
        bind(fd_, reinterpret_cast<sockaddr*>(&at), sizeof at);
        socklen_t len = sizeof at;
        getsockname(fd_, reinterpret_cast<sockaddr*>(&at), &len);
        port_ = ntohs(at.sin_port);
        thread_ = std::thread([this] { Serve(); });
    }
    ~FakeDns() {
        stop_ = true;
        thread_.join();
        close(fd_);
    }
    FakeDns(const FakeDns&) = delete;
    FakeDns& operator=(const FakeDns&) = delete;

    /// "127.0.0.1:port", the form the DNSServers key takes.
    std::string Server() const { return "127.0.0.1:" + std::to_string(port_); }
    /// Answers name (A) with the dotted address, and the address (PTR) with name.
    void Add(const std::string& name, const std::string& address) {
        std::lock_guard<std::mutex> lock(mutex_);
        a_[Lower(name)] = address;
        unsigned a, b, c, d;
        if (sscanf(address.c_str(), "%u.%u.%u.%u", &a, &b, &c, &d) == 4)
            ptr_[std::to_string(d) + "." + std::to_string(c) + "." + std::to_string(b) + "." +
                 std::to_string(a) + ".in-addr.arpa"] = name;
    }
    /// Answers name (AAAA) with the IPv6 address.
    void Add6(const std::string& name, const std::string& address) {
        std::lock_guard<std::mutex> lock(mutex_);
        aaaa_[Lower(name)] = address;
    }
    /// Names asked for so far, in order of arrival.
    std::vector<std::string> Asked() {
        std::lock_guard<std::mutex> lock(mutex_);
        return asked_;
    }
    /// Milliseconds between the first and the last query (0 for fewer than two).
    long long Spread() {
        std::lock_guard<std::mutex> lock(mutex_);
        if (times_.size() < 2) return 0;
        return std::chrono::duration_cast<std::chrono::milliseconds>(times_.back() - times_.front())
            .count();
    }

   private:
    static std::string Lower(std::string s) {
        for (char& c : s) c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
        return s;
    }
    static void PutName(std::string& out, const std::string& name) {
        size_t start = 0;
        while (start < name.size()) {
            size_t dot = name.find('.', start);
            if (dot == std::string::npos) dot = name.size();
            out += static_cast<char>(dot - start);
            out += name.substr(start, dot - start);
            start = dot + 1;
        }
        out += '\0';
    }
    void Serve() {
        unsigned char buf[512];
        while (!stop_) {
            pollfd p{fd_, POLLIN, 0};
            if (poll(&p, 1, 50) <= 0) continue;
            sockaddr_in from{};
            socklen_t flen = sizeof from;
            ssize_t n =
                recvfrom(fd_, buf, sizeof buf, 0, reinterpret_cast<sockaddr*>(&from), &flen);
            if (n < 12) continue;
            // The question: labels from byte 12, then type and class.
            std::string name;
            size_t at = 12;
            while (at < static_cast<size_t>(n) && buf[at] != 0) {
                size_t len = buf[at++];
                if (!name.empty()) name += '.';
                name.append(reinterpret_cast<char*>(buf + at), len);
                at += len;
            }
            at += 1;
            if (at + 4 > static_cast<size_t>(n)) continue;
            const int type = buf[at] << 8 | buf[at + 1];
            const size_t questionEnd = at + 4;
            std::string rdata;
            {
                std::lock_guard<std::mutex> lock(mutex_);
                asked_.push_back(name);
                times_.push_back(std::chrono::steady_clock::now());
                if (type == 1 && a_.count(Lower(name))) {
                    in_addr_t addr = inet_addr(a_[Lower(name)].c_str());
                    rdata.assign(reinterpret_cast<char*>(&addr), 4);
                } else if (type == 28 && aaaa_.count(Lower(name))) {
                    unsigned char six[16];
                    inet_pton(AF_INET6, aaaa_[Lower(name)].c_str(), six);
                    rdata.assign(reinterpret_cast<char*>(six), 16);
                } else if (type == 12 && ptr_.count(Lower(name))) {
                    PutName(rdata, ptr_[Lower(name)]);
                }
            }
            if (silent_) continue;
            std::string reply(reinterpret_cast<char*>(buf), questionEnd);
            reply[2] = static_cast<char>(0x81);
            reply[3] = static_cast<char>(rdata.empty() ? 0x83 : 0x80);  // NXDOMAIN or no error
            reply[4] = 0, reply[5] = 1;                                 // one question
            reply[6] = 0, reply[7] = rdata.empty() ? 0 : 1;             // answers
            for (int i = 8; i < 12; ++i) reply[i] = 0;
            if (!rdata.empty()) {
                reply += "\xc0\x0c";  // the question's name
                reply += static_cast<char>(0), reply += static_cast<char>(type);
                reply += std::string("\x00\x01\x00\x00\x00\x3c", 6);  // IN, TTL 60
                reply += static_cast<char>(rdata.size() >> 8);
                reply += static_cast<char>(rdata.size() & 0xff);
                reply += rdata;
            }
            sendto(fd_, reply.data(), reply.size(), 0, reinterpret_cast<sockaddr*>(&from), flen);
        }
    }

    bool silent_;
    int fd_ = -1;
    int port_ = 0;
    std::atomic<bool> stop_{false};
    std::thread thread_;
    std::mutex mutex_;
    std::map<std::string, std::string> a_;
    std::map<std::string, std::string> ptr_;
    std::map<std::string, std::string> aaaa_;
    std::vector<std::string> asked_;
    std::vector<std::chrono::steady_clock::time_point> times_;
};

}  // namespace tw_test
