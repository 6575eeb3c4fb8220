#pragma once

// A photo that the computer has not enough memory for fails by itself: the run goes on with the
// next one, which may well fit.

#include "core/common/errors.h"

namespace lumora {

inline constexpr const char* NOT_ENOUGH_MEMORY =
    "There is not enough memory to process this photo.";

class PhotoMemoryFailure : public Failure {
  public:
    PhotoMemoryFailure() : Failure(NOT_ENOUGH_MEMORY) {}
};

}  // namespace lumora
