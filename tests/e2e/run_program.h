// Runs the built program the way a shell or a web server would, for the
// end-to-end tests: arguments, an exact environment, a body on standard
// input, a working directory and a timeout. Header-only so every test file
// can use it; TempDir gives each test its own scratch directory.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace tw_test {

struct RunResult {
    int status = -1;         // exit status; -1 when killed or not started
    bool timed_out = false;  // killed after the timeout
    std::string out;         // everything written to standard output
    std::string err;         // everything written to standard error
};

struct RunOptions {
    std::vector<std::string> args;  // after the program name
    std::vector<std::string> env;   // "NAME=value"; nothing else is inherited
    std::string stdin_body;         // written to standard input, then closed
    std::string cwd;                // working directory; empty: unchanged
    int timeout_ms = 10000;
    std::string argv0;  // program name as invoked; empty: the path
    // Standard error on a new pseudo-terminal of 100 columns (what a person
    // at a terminal would see is then in RunResult::err); else a pipe.
    bool stderr_terminal = false;
};

/// Opens a pseudo-terminal pair of 100 columns; false when the system has none.
inline bool OpenTerminal(int& master, int& slave) {
    master = posix_openpt(O_RDWR | O_NOCTTY);
    if (master < 0) return false;
    const char* name = (grantpt(master) == 0 && unlockpt(master) == 0) ? ptsname(master) : nullptr;
    slave = name ? open(name, O_RDWR | O_NOCTTY) : -1;
    if (slave < 0) {
        close(master);
        return false;
    }
    winsize size{};
    size.ws_row = 24;
    size.ws_col = 100;
    ioctl(slave, TIOCSWINSZ, &size);
    return true;
}

/// Runs program with options; never throws, returns what the program did.
inline RunResult RunProgram(const std::string& program, const RunOptions& opt) {
    RunResult result;
    int in[2], out[2], err[2];
    if (pipe(in) != 0) return result;
    if (pipe(out) != 0) return result;
    if (opt.stderr_terminal) {
        if (!OpenTerminal(err[0], err[1])) return result;
    } else if (pipe(err) != 0) {
        return result;
    }
    pid_t pid = fork();
    if (pid < 0) return result;
    if (pid == 0) {
        dup2(in[0], 0);
        dup2(out[1], 1);
        dup2(err[1], 2);
        for (int fd : {in[0], in[1], out[0], out[1], err[0], err[1]}) close(fd);
        if (!opt.cwd.empty() && chdir(opt.cwd.c_str()) != 0) _exit(126);
        std::vector<std::string> args;
        args.push_back(opt.argv0.empty() ? program : opt.argv0);
        args.insert(args.end(), opt.args.begin(), opt.args.end());
        std::vector<char*> argv, envp;
        for (auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        std::vector<std::string> env = opt.env;
        for (auto& e : env) envp.push_back(const_cast<char*>(e.c_str()));
        envp.push_back(nullptr);
        execve(program.c_str(), argv.data(), envp.data());
        _exit(127);
    }
    close(in[0]);
    close(out[1]);
    close(err[1]);
    signal(SIGPIPE, SIG_IGN);  // the program may stop reading its input early
    fcntl(in[1], F_SETFL, O_NONBLOCK);
    size_t written = 0;
    if (opt.stdin_body.empty()) {
        close(in[1]);
        in[1] = -1;
    }
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(opt.timeout_ms);
    bool outOpen = true, errOpen = true;
    char buf[8192];
    while (outOpen || errOpen) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                        deadline - std::chrono::steady_clock::now())
                        .count();
        if (left <= 0) {
            kill(pid, SIGKILL);
            result.timed_out = true;
            break;
        }
        pollfd fds[3];
        int n = 0;
        int outIdx = -1, errIdx = -1, inIdx = -1;
        if (outOpen) {
            fds[n] = {out[0], POLLIN, 0};
            outIdx = n++;
        }
        if (errOpen) {
            fds[n] = {err[0], POLLIN, 0};
            errIdx = n++;
        }
        if (in[1] >= 0) {
            fds[n] = {in[1], POLLOUT, 0};
            inIdx = n++;
        }
        if (poll(fds, n, static_cast<int>(left)) < 0 && errno != EINTR) break;
        if (outIdx >= 0 && fds[outIdx].revents) {
            ssize_t r = read(out[0], buf, sizeof buf);
            if (r > 0)
                result.out.append(buf, r);
            else
                outOpen = false;
        }
        if (errIdx >= 0 && fds[errIdx].revents) {
            // A terminal's master side reads EIO once the program has gone.
            ssize_t r = read(err[0], buf, sizeof buf);
            if (r > 0)
                result.err.append(buf, r);
            else
                errOpen = false;
        }
        if (inIdx >= 0 && fds[inIdx].revents) {
            ssize_t w =
                (fds[inIdx].revents & POLLOUT)
                    ? write(in[1], opt.stdin_body.data() + written, opt.stdin_body.size() - written)
                    : -1;
            if (w > 0) written += w;
            if (w < 0 || written == opt.stdin_body.size()) {
                close(in[1]);
                in[1] = -1;
            }
        }
    }
    if (in[1] >= 0) close(in[1]);
    close(out[0]);
    close(err[0]);
    int st = 0;
    waitpid(pid, &st, 0);
    if (!result.timed_out && WIFEXITED(st)) result.status = WEXITSTATUS(st);
    return result;
}

/// A scratch directory removed with everything in it when the test ends.
class TempDir {
   public:
    TempDir() {
        std::string templ = (std::filesystem::temp_directory_path() / "tw_test_XXXXXX").string();
        std::vector<char> buf(templ.begin(), templ.end());
        buf.push_back('\0');
        if (mkdtemp(buf.data())) path_ = buf.data();
    }
    ~TempDir() {
        std::error_code ec;
        if (!path_.empty()) std::filesystem::remove_all(path_, ec);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::string& path() const { return path_; }
    std::string File(const std::string& name) const { return path_ + "/" + name; }
    /// Writes content (bytes as given) to name inside the directory.
    std::string Write(const std::string& name, const std::string& content) const {
        std::string p = File(name);
        std::ofstream f(p, std::ios::binary);
        f << content;
        return p;
    }
    std::string Read(const std::string& name) const { return ReadFile(File(name)); }
    static std::string ReadFile(const std::string& p) {
        std::ifstream f(p, std::ios::binary);
        std::stringstream s;
        s << f.rdbuf();
        return s.str();
    }

   private:
    std::string path_;
};

/// The environment of a CGI request: method, the variables given, PATH.
inline std::vector<std::string> CgiEnv(const std::string& method,
                                       std::vector<std::string> more = {}) {
    std::vector<std::string> env = {"REQUEST_METHOD=" + method, "PATH=/usr/bin:/bin"};
    env.insert(env.end(), more.begin(), more.end());
    // A browser's form post names its type; a test that wants another one
    // (or none: "CONTENT_TYPE" alone is dropped) says so.
    bool typed = false;
    for (auto& e : more) typed |= e.rfind("CONTENT_TYPE", 0) == 0;
    if (method == "POST" && !typed) env.push_back("CONTENT_TYPE=application/x-www-form-urlencoded");
    std::erase(env, std::string("CONTENT_TYPE"));
    return env;
}

}  // namespace tw_test
