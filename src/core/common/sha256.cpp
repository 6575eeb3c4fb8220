/*
 * Computes SHA-256 digests as hex text, over bytes in memory, pieces handed in one by one, or a
 * whole file. All three go through Sha256, which forwards to a Digest holding the platform
 * library's state. Bytes are added in order and finish_hex comes last. A library or read failure
 * leaves as a thrown Failure, so no partial digest is returned.
 */
#include "core/common/sha256.h"

#ifdef _WIN32
#include <windows.h>
// windows.h first: bcrypt.h needs its types.
#include <bcrypt.h>
#else
#include <openssl/evp.h>
#endif

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <memory>
#include <system_error>
#include <vector>

#include "core/common/errors.h"
#include "core/common/read_stream.h"

namespace lumora {

namespace {

// Only an exhausted process or a broken crypto library gets here.
[[noreturn]] void digest_failed() {
    throw Failure("Cannot compute a SHA-256 digest.");
}

}  // namespace

// One running SHA-256: Windows' own CNG there, OpenSSL elsewhere (already linked for TLS).
class Sha256::Digest {
  public:
#ifdef _WIN32
    Digest() {
        if (!BCRYPT_SUCCESS(
                BCryptOpenAlgorithmProvider(&algorithm_, BCRYPT_SHA256_ALGORITHM, nullptr, 0)) ||
            !BCRYPT_SUCCESS(BCryptCreateHash(algorithm_, &hash_, nullptr, 0, nullptr, 0, 0))) {
            // A constructor that throws never gets its destructor run, so whatever was opened is
            // freed here first.
            release();
            digest_failed();
        }
    }
    ~Digest() {
        release();
    }
    void add(const void* bytes, std::size_t count) {
        auto* at = static_cast<PUCHAR>(const_cast<void*>(bytes));
        while (count > 0) {
            // The call takes a 32-bit count, so longer input goes in pieces of at most 1 GiB: 2.5
            // GiB is hashed as 1, 1 and 0.5.
            const ULONG piece = static_cast<ULONG>(std::min<std::size_t>(count, 1UL << 30));
            if (!BCRYPT_SUCCESS(BCryptHashData(hash_, at, piece, 0))) digest_failed();
            at += piece;
            count -= piece;
        }
    }
    std::string finish_hex() {
        unsigned char digest[32];
        if (!BCRYPT_SUCCESS(BCryptFinishHash(hash_, digest, sizeof digest, 0))) digest_failed();
        return hex_of(digest, sizeof digest);
    }

  private:
    void release() {
        // The hash goes before the provider it was created from; the null checks cover a
        // constructor that failed halfway.
        if (hash_ != nullptr) BCryptDestroyHash(hash_);
        if (algorithm_ != nullptr) BCryptCloseAlgorithmProvider(algorithm_, 0);
        hash_ = nullptr;
        algorithm_ = nullptr;
    }
    BCRYPT_ALG_HANDLE algorithm_ = nullptr;
    BCRYPT_HASH_HANDLE hash_ = nullptr;
#else
    Digest() : context_(EVP_MD_CTX_new()) {
        if (!context_ || EVP_DigestInit_ex(context_.get(), EVP_sha256(), nullptr) != 1) {
            digest_failed();
        }
    }
    void add(const void* bytes, std::size_t count) {
        if (EVP_DigestUpdate(context_.get(), bytes, count) != 1) digest_failed();
    }
    std::string finish_hex() {
        // The buffer fits the library's largest digest; `length` comes back as the 32 bytes
        // SHA-256 fills.
        unsigned char digest[EVP_MAX_MD_SIZE];
        unsigned int length = 0;
        if (EVP_DigestFinal_ex(context_.get(), digest, &length) != 1) digest_failed();
        return hex_of(digest, length);
    }

  private:
    struct ContextFree {
        void operator()(EVP_MD_CTX* context) const { EVP_MD_CTX_free(context); }
    };
    std::unique_ptr<EVP_MD_CTX, ContextFree> context_;
#endif

    static std::string hex_of(const unsigned char* digest, std::size_t length) {
        static constexpr char HEX[] = "0123456789abcdef";
        std::string hex;
        hex.reserve(2 * length);
        for (std::size_t i = 0; i < length; ++i) {
            // High half first: byte 0xa7 becomes "a", then "7".
            hex += HEX[digest[i] >> 4];
            hex += HEX[digest[i] & 0x0f];
        }
        return hex;
    }
};

namespace {

struct FileClose {
    void operator()(std::FILE* file) const { std::fclose(file); }
};

// An error of 0 is reported as EIO, since its own message would not describe a failure.
[[noreturn]] void cannot_read(int error) {
    throw Failure("Cannot read the file: " +
                  std::generic_category().message(error != 0 ? error : EIO));
}

}  // namespace

Sha256::Sha256() : digest_(std::make_unique<Digest>()) {}
// Defined here because unique_ptr needs the complete Digest to delete it, and the header only
// declares that class.
Sha256::~Sha256() = default;

void Sha256::add(std::string_view bytes) {
    digest_->add(bytes.data(), bytes.size());
}

std::string Sha256::finish_hex() {
    return digest_->finish_hex();
}

std::string sha256_hex(std::string_view bytes) {
    Sha256 digest;
    digest.add(bytes);
    return digest.finish_hex();
}

std::string sha256_file_hex(const std::filesystem::path& file) {
    errno = 0;
    std::unique_ptr<std::FILE, FileClose> stream(open_read_stream(file));
    if (!stream) cannot_read(errno);

    Sha256 digest;
    std::vector<char> piece(std::size_t{1} << 20);
    for (;;) {
        // Cleared before each read so that a failure does not report a value left by an earlier
        // call.
        errno = 0;
        const std::size_t got = std::fread(piece.data(), 1, piece.size(), stream.get());
        digest.add(std::string_view(piece.data(), got));
        // A short read means the end or an error, and ferror tells which. A file of exactly 1 MiB
        // fills the first read and ends on a second that gets 0 bytes.
        if (got < piece.size()) {
            // A folder opens on some systems and fails only here (EISDIR).
            if (std::ferror(stream.get())) cannot_read(errno);
            break;
        }
    }
    return digest.finish_hex();
}

}  // namespace lumora
