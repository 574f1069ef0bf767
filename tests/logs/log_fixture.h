// Fixtures of the log tests: a temporary log directory with real files and a
// run of the log set over it (the log set and summary file tests), and the
// records read from one log file (the extraction, layout and long-line
// tests).
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "base/html_out.h"
#include "base/levelled.h"
#include "base/local_time.h"
#include "base/settings.h"
#include "base/text.h"
#include "intake/cgi_lib.h"
#include "logs/datetime.h"
#include "logs/line_counts.h"
#include "logs/line_reader.h"
#include "logs/log_format.h"
#include "logs/log_set.h"
#include "logs/zidarire.h"

namespace logtest {

// Local time value of a wall-clock time in October 2000, as the scanner
// computes it from a log line.
inline time_t Oct2000(int mday, int hour, int min = 0, int sec = 0) {
    return LocalTime(2000, 10, mday, hour, min, sec);
}

// One Common Log Format line of 2000-10-mday hour:min.
inline std::string Clf(int mday, int hour, int min = 0) {
    char line[160];
    snprintf(
        line, sizeof line,
        "10.0.0.1 - - [%02d/Oct/2000:%02d:%02d:00 -0700] \"GET /index.html HTTP/1.0\" 200 1234\n",
        mday, hour, min);
    return line;
}

struct Entry {
    std::string name;
    uint32_t size;
    int64_t first;
    int64_t last;
};

class LogDirTest : public ::testing::Test {
   protected:
    std::string dir;
    ReportSettings settings;
    CgiEnvironment env;
    char* outBuf = nullptr;
    size_t outLen = 0;
    FILE* out = nullptr;

    void SetUp() override {
        std::string tmpl = (std::filesystem::temp_directory_path() / "tw_logs_XXXXXX").string();
        std::vector<char> buf(tmpl.begin(), tmpl.end());
        buf.push_back('\0');
        ASSERT_NE(mkdtemp(buf.data()), nullptr);
        dir = buf.data();
        initialize(settings, env);
        ResetLevelledSettings();
        out = open_memstream(&outBuf, &outLen);
        SetOut(out);
        CopyText(settings.LogsSpec, dir + "/access_log.*");
    }

    void TearDown() override {
        ZidarIre_Uninit();
        SetOut(nullptr);
        fclose(out);
        free(outBuf);
        std::error_code ec;
        std::filesystem::permissions(dir, std::filesystem::perms::owner_all, ec);
        std::filesystem::remove_all(dir, ec);
    }

    std::string Path(const std::string& base) const { return dir + "/" + base; }

    void Write(const std::string& base, const std::string& text) const {
        std::ofstream f(Path(base), std::ios::binary | std::ios::trunc);
        f << text;
    }
    void Append(const std::string& base, const std::string& text) const {
        std::ofstream f(Path(base), std::ios::binary | std::ios::app);
        f << text;
    }
    std::string Read(const std::string& base) const {
        std::ifstream f(Path(base), std::ios::binary);
        std::stringstream s;
        s << f.rdbuf();
        return s.str();
    }
    bool Exists(const std::string& base) const {
        return std::filesystem::exists(std::filesystem::symlink_status(Path(base)));
    }

    // The page text written so far.
    std::string Output() {
        fflush(out);
        return std::string(outBuf, outLen);
    }

    // One discovery as a report run makes it, after releasing the last one.
    void Run(time_t rangeStart = 0, time_t rangeEnd = INT32_MAX) {
        ZidarIre_Uninit();
        ZidarIre_Init(settings, rangeStart, rangeEnd);
    }

    std::vector<Entry> List() const {
        std::vector<Entry> list;
        for (const LogSummaryItem* i = LogsListHead(); i; i = i->next)
            list.push_back({i->name, i->size, i->first, i->last});
        return list;
    }

    // The record lines of the summary file (everything after the header).
    std::vector<std::string> SummaryRecords(const std::string& base = "access_log_s.TWS") const {
        std::vector<std::string> lines;
        std::istringstream s(Read(base));
        std::string line;
        while (std::getline(s, line))
            if (!line.empty() && line[0] != '#' && line[0] != '!') lines.push_back(line);
        return lines;
    }

    void SetMtime(const std::string& base, time_t t) const {
        struct timespec times[2] = {{t, 0}, {t, 0}};
        utimensat(AT_FDCWD, Path(base).c_str(), times, 0);
    }
    time_t Mtime(const std::string& base) const {
        struct stat st;
        return stat(Path(base).c_str(), &st) == 0 ? st.st_mtime : 0;
    }
};

// A record with its texts copied, so that it outlives the next read; an
// absent text reads "(null)". The fields a table of expected records names
// come first.
struct Rec {
    std::string host, url, referrer, agent, user, vhost;
    long long time;
    int status, bytes;
    std::string realm = "(null)";
    int wday = 0, yday = 0;
};

inline std::string Text(const char* p) { return p ? p : "(null)"; }

// The lengths a record carries are those of its texts (0 for none).
inline void ExpectLengths(const LogRecord& r) {
    auto len = [](const char* p) { return p ? static_cast<int32_t>(std::strlen(p)) : 0; };
    EXPECT_EQ(r.hostLen, len(r.host)) << Text(r.host);
    EXPECT_EQ(r.urlLen, len(r.url)) << Text(r.url);
    EXPECT_EQ(r.referrerLen, len(r.referrer)) << Text(r.referrer);
    EXPECT_EQ(r.agentLen, len(r.agent)) << Text(r.agent);
}

// Reads the records of one file as the log set opens it, in UTC, with the
// settings, the layout and the line counts fresh for each file and no
// virtual host asked for.
class LogRecordTest : public ::testing::Test {
   protected:
    void SetUp() override {
        setenv("TZ", "UTC", 1);
        tzset();
        ResetLevelledSettings();
        ZidarIre_InitTimeWindow();
        ZidarIre_ComputeGmtOffset();
        ZidarIre_SetVirtualHost("");
    }
    void TearDown() override {
        CloseCurrentFile();
        ResetLevelledSettings();
        ZidarIre_SetVirtualHost("");
        if (!path_.empty()) std::remove(path_.c_str());
    }

    // Every record of the file at path.
    std::vector<Rec> ReadPath(const std::string& path) {
        ResetLogFormat();
        ResetLineCounts();
        SetSepType('S');
        EXPECT_TRUE(OpenCurrentFile(path.c_str(), "rb")) << path;
        std::vector<Rec> out;
        LogRecord r;
        while (ZidarIre_ParseNextLine(r)) {
            EXPECT_NE(r.url, nullptr);
            ExpectLengths(r);
            out.push_back({Text(r.host), Text(r.url), Text(r.referrer), Text(r.agent), Text(r.user),
                           Text(r.vhost), static_cast<long long>(r.time), r.status, r.bytes,
                           Text(r.realm), r.tm_wday, r.tm_yday});
        }
        CloseCurrentFile();
        return out;
    }
    // Every record of a file holding bytes, named after the test (suite and
    // name, so that tests running at once never share one).
    std::vector<Rec> Read(const std::string& bytes) {
        const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
        path_ = ::testing::TempDir() + "records_" + test->test_suite_name() + "_" + test->name() +
                ".log";
        FILE* f = std::fopen(path_.c_str(), "wb");
        EXPECT_NE(f, nullptr);
        std::fwrite(bytes.data(), 1, bytes.size(), f);
        std::fclose(f);
        return ReadPath(path_);
    }
    // A file of the test data below tests/data/logs/.
    static std::string DataLog(const std::string& name) {
        return std::string(TW_TEST_DATA_DIR) + "/logs/" + name;
    }

   private:
    std::string path_;
};

// Runs body in a child process that file permissions apply to: as root the
// child drops to the nobody account first. Returns the child's exit status;
// 77 means the child could not take that account or reach the directory.
template <typename Body>
int RunUnprivileged(const std::string& dir, Body body) {
    fflush(nullptr);
    pid_t pid = fork();
    if (pid == 0) {
        if (geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0)) _exit(77);
        if (access(dir.c_str(), R_OK | X_OK) != 0) _exit(77);
        _exit(body());
    }
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 255;
}

}  // namespace logtest
