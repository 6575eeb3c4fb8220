#include "core/common/sha256.h"

#include <openssl/evp.h>

#include <cerrno>
#include <cstdio>
#include <memory>
#include <system_error>
#include <vector>

#include "core/common/errors.h"

namespace lumora {

namespace {

struct DigestContextFree {
    void operator()(EVP_MD_CTX* context) const { EVP_MD_CTX_free(context); }
};
using DigestContext = std::unique_ptr<EVP_MD_CTX, DigestContextFree>;

struct FileClose {
    void operator()(std::FILE* file) const { std::fclose(file); }
};

// Only an exhausted process or a broken crypto library gets here.
[[noreturn]] void digest_failed() {
    throw Failure("Cannot compute a SHA-256 digest.");
}

DigestContext start_digest() {
    DigestContext context(EVP_MD_CTX_new());
    if (!context || EVP_DigestInit_ex(context.get(), EVP_sha256(), nullptr) != 1) digest_failed();
    return context;
}

void add_to_digest(EVP_MD_CTX* context, const void* bytes, std::size_t count) {
    if (EVP_DigestUpdate(context, bytes, count) != 1) digest_failed();
}

std::string finish_digest_hex(EVP_MD_CTX* context) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (EVP_DigestFinal_ex(context, digest, &length) != 1) digest_failed();
    static constexpr char HEX[] = "0123456789abcdef";
    std::string hex;
    hex.reserve(2 * length);
    for (unsigned int i = 0; i < length; ++i) {
        hex += HEX[digest[i] >> 4];
        hex += HEX[digest[i] & 0x0f];
    }
    return hex;
}

[[noreturn]] void cannot_read(int error) {
    throw Failure("Cannot read the file: " +
                  std::generic_category().message(error != 0 ? error : EIO));
}

}  // namespace

std::string sha256_hex(std::string_view bytes) {
    const DigestContext context = start_digest();
    add_to_digest(context.get(), bytes.data(), bytes.size());
    return finish_digest_hex(context.get());
}

std::string sha256_file_hex(const std::filesystem::path& file) {
    errno = 0;
#ifdef _WIN32
    std::unique_ptr<std::FILE, FileClose> stream(_wfopen(file.c_str(), L"rb"));
#else
    std::unique_ptr<std::FILE, FileClose> stream(std::fopen(file.c_str(), "rb"));
#endif
    if (!stream) cannot_read(errno);

    const DigestContext context = start_digest();
    std::vector<char> piece(std::size_t{1} << 20);
    for (;;) {
        errno = 0;
        const std::size_t got = std::fread(piece.data(), 1, piece.size(), stream.get());
        add_to_digest(context.get(), piece.data(), got);
        if (got < piece.size()) {
            // A folder opens on some systems and fails only here (EISDIR).
            if (std::ferror(stream.get())) cannot_read(errno);
            break;
        }
    }
    return finish_digest_hex(context.get());
}

}  // namespace lumora
