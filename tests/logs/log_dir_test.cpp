#include "logs/log_dir.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

TEST(MakeDirWithSlash, KeepsThePatternUpToItsLastSlash) {
    const char* cases[][2] = {
        {"/var/log/web/access_log.*", "/var/log/web/"},
        {"logs/a*", "logs/"},
        {"access_log", ""},
        {"/", "/"},
        {"", ""},
    };
    for (auto& c : cases) {
        char dest[TEXT_PATH] = "old";
        MakeDirWithSlash(dest, c[0]);
        EXPECT_STREQ(dest, c[1]) << c[0];
    }
}

class FindFiles : public ::testing::Test {
   protected:
    std::filesystem::path dir;
    void SetUp() override {
        std::string tmpl = (std::filesystem::temp_directory_path() / "tw_find_XXXXXX").string();
        std::vector<char> buf(tmpl.begin(), tmpl.end());
        buf.push_back('\0');
        ASSERT_NE(mkdtemp(buf.data()), nullptr);
        dir = buf.data();
    }
    void TearDown() override {
        _findclose(0);
        std::filesystem::remove_all(dir);
    }
    void Write(const char* base, size_t bytes) {
        std::ofstream(dir / base, std::ios::binary) << std::string(bytes, 'x');
    }
    std::vector<std::pair<std::string, uint32_t>> All(const std::string& pattern) {
        std::vector<std::pair<std::string, uint32_t>> found;
        FindData data;
        int h = _findfirst(pattern.c_str(), data);
        if (h == -1) return found;
        do found.emplace_back(data.name, data.size);
        while (_findnext(h, data) == 0);
        EXPECT_EQ(_findclose(h), 0);
        return found;
    }
};

TEST_F(FindFiles, SortedBaseNamesWithSizes) {
    Write("b.log", 3);
    Write("a.log", 0);
    Write("c.txt", 5);
    auto found = All((dir / "*.log").string());
    ASSERT_EQ(found.size(), 2u);
    EXPECT_EQ(found[0], std::make_pair(std::string("a.log"), 0u));
    EXPECT_EQ(found[1], std::make_pair(std::string("b.log"), 3u));
}

TEST_F(FindFiles, NothingForEmptyOrUnmatchedPatterns) {
    FindData data;
    EXPECT_EQ(_findfirst("", data), -1);
    EXPECT_EQ(_findfirst(nullptr, data), -1);
    EXPECT_EQ(_findfirst((dir / "*.none").string().c_str(), data), -1);
    EXPECT_EQ(_findnext(0, data), -1);
}

TEST_F(FindFiles, SkipsWhatIsNotARegularFile) {
    std::filesystem::create_directory(dir / "d.log");
    ASSERT_EQ(mkfifo((dir / "f.log").c_str(), 0600), 0);
    std::filesystem::create_symlink(dir / "nowhere", dir / "g.log");
    Write("target", 7);
    std::filesystem::create_symlink(dir / "target", dir / "h.log");
    EXPECT_EQ(All((dir / "*.log").string()),
              (std::vector<std::pair<std::string, uint32_t>>{{"h.log", 7u}}));
    // Only things that are no files: no match at all.
    FindData data;
    EXPECT_EQ(_findfirst((dir / "[dfg].log").string().c_str(), data), -1);
}

}  // namespace
