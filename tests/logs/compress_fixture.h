// Archives of every kind logrotate writes, made at test time with the
// libraries themselves: gzip (gzip_fixture.h), bzip2, xz and zstd.
#pragma once

#include <bzlib.h>
#include <lzma.h>
#include <zstd.h>

#include <cstdlib>
#include <string>

#include "logs/gzip_fixture.h"

namespace ztest {

enum class Kind { kGzip, kBzip2, kXz, kZstd };

// For naming the kind in test traces.
inline const char* Suffix(Kind kind) {
    switch (kind) {
        case Kind::kGzip:
            return ".gz";
        case Kind::kBzip2:
            return ".bz2";
        case Kind::kXz:
            return ".xz";
        case Kind::kZstd:
            return ".zst";
    }
    // Reached only by a value outside the enumerators.
    return "";
}

/// One stream (member, frame) of the kind holding data.
inline std::string Pack(Kind kind, const std::string& data) {
    std::string out;
    switch (kind) {
        case Kind::kGzip:
            return gztest::Gzip(data);
        case Kind::kBzip2: {
            // Room for input that bzip2 makes larger: 5000 bytes get 5000 + 50 + 1024 = 6074.
            unsigned len = static_cast<unsigned>(data.size() + data.size() / 100 + 1024);
            out.resize(len);
            // len goes in as the capacity and comes back as the compressed size. The cast is
            // needed because the parameter is not const; the input is only read. Aborting keeps a
            // failed compression from passing as a test archive.
            if (BZ2_bzBuffToBuffCompress(out.data(), &len, const_cast<char*>(data.data()),
                                         static_cast<unsigned>(data.size()), 9, 0, 0) != BZ_OK)
                std::abort();
            out.resize(len);
            return out;
        }
        case Kind::kXz: {
            out.resize(lzma_stream_buffer_bound(data.size()));
            // The encoder writes at pos and moves it forward, so it must start at 0 and ends as
            // the stream's size.
            size_t pos = 0;
            if (lzma_easy_buffer_encode(6, LZMA_CHECK_CRC64, nullptr,
                                        reinterpret_cast<const uint8_t*>(data.data()), data.size(),
                                        reinterpret_cast<uint8_t*>(out.data()), &pos,
                                        out.size()) != LZMA_OK)
                std::abort();
            out.resize(pos);
            return out;
        }
        case Kind::kZstd: {
            out.resize(ZSTD_compressBound(data.size()));
            size_t n = ZSTD_compress(out.data(), out.size(), data.data(), data.size(), 3);
            // The returned number is either a size or an error code, so it must be checked before
            // it is used as a length.
            if (ZSTD_isError(n)) std::abort();
            out.resize(n);
            return out;
        }
    }
    return out;
}

}  // namespace ztest
