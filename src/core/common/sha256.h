#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

namespace lumora {

// The SHA-256 digest of the bytes, as 64 lower-case hex digits.
std::string sha256_hex(std::string_view bytes);

// A digest taken piece by piece, as the bytes pass (a file sent while it is read).
class Sha256 {
  public:
    Sha256();
    ~Sha256();
    Sha256(const Sha256&) = delete;
    Sha256& operator=(const Sha256&) = delete;

    void add(std::string_view bytes);
    // The digest of everything added, as 64 lower-case hex digits; ends the digest.
    std::string finish_hex();

  private:
    class Digest;
    std::unique_ptr<Digest> digest_;
};

// The same for a file's bytes, read in pieces so a large file never sits in memory whole.
// Throws Failure ("Cannot read the file: <system message>") when the file cannot be read.
std::string sha256_file_hex(const std::filesystem::path& file);

}  // namespace lumora
