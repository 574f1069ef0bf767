// Gzip files made at test time with zlib, and the damaged forms the readers
// must survive: cut short, corrupted, followed by garbage, concatenated.
#pragma once

#include <unistd.h>
#include <zlib.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace gztest {

// The bytes of a one-member gzip file holding data, written with gzwrite.
inline std::string Gzip(const std::string& data, int level = 6) {
    std::string tmpl = (std::filesystem::temp_directory_path() / "tw_gzip_XXXXXX").string();
    std::vector<char> name(tmpl.begin(), tmpl.end());
    name.push_back('\0');
    char* path = name.data();
    int fd = mkstemp(path);
    if (fd < 0) std::abort();
    close(fd);
    char mode[4] = {'w', 'b', static_cast<char>('0' + level), '\0'};
    gzFile gz = gzopen(path, mode);
    if (!gz) std::abort();
    // gzwrite takes an unsigned length: write in pieces.
    for (size_t at = 0; at < data.size(); at += 1 << 20) {
        size_t n = data.size() - at < (1u << 20) ? data.size() - at : (1u << 20);
        if (gzwrite(gz, data.data() + at, static_cast<unsigned>(n)) != static_cast<int>(n))
            std::abort();
    }
    gzclose(gz);
    std::ifstream f(path, std::ios::binary);
    std::stringstream s;
    s << f.rdbuf();
    std::remove(path);
    return s.str();
}

// The gzip bytes with one byte in the middle of the deflate data inverted.
inline std::string Corrupted(std::string gz) {
    gz[gz.size() / 2] = static_cast<char>(~gz[gz.size() / 2]);
    return gz;
}

inline void WriteBytes(const std::string& path, const std::string& bytes) {
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    f << bytes;
}

}  // namespace gztest
