#pragma once

#include <cstdlib>
#include <filesystem>

// Where bench/make_photo_corpus.sh puts its photos unless told otherwise:
// $LUMORA_CORPUS, else ~/.cache/lumora-corpus, with the photos in its "photos" folder.
inline std::filesystem::path default_corpus_photos() {
    if (const char* corpus = std::getenv("LUMORA_CORPUS"); corpus && *corpus) {
        return std::filesystem::path(corpus) / "photos";
    }
    const char* home = std::getenv("HOME");
    return std::filesystem::path(home ? home : ".") / ".cache" / "lumora-corpus" / "photos";
}
