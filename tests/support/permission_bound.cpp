#include "support/permission_bound.h"

#include <linux/capability.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <exception>
#include <stdexcept>
#include <thread>

namespace lumora::testing {
namespace {

// Clears the effective bits that let the superuser pass permission checks on files and
// folders, for the calling thread only (the raw call, unlike the C library's, acts on one
// thread).
void drop_permission_override() {
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct data[_LINUX_CAPABILITY_U32S_3] = {};
    if (::syscall(SYS_capget, &header, data) != 0) {
        throw std::runtime_error("cannot read this thread's capabilities");
    }
    const unsigned dropped = (1u << CAP_DAC_OVERRIDE) | (1u << CAP_DAC_READ_SEARCH);
    data[0].effective &= ~dropped;
    if (::syscall(SYS_capset, &header, data) != 0) {
        throw std::runtime_error("cannot drop this thread's capabilities");
    }
}

}  // namespace

void run_bound_by_permissions(const std::function<void()>& fn) {
    std::exception_ptr failure;
    std::thread bound([&] {
        try {
            drop_permission_override();
            fn();
        } catch (...) {
            failure = std::current_exception();
        }
    });
    bound.join();
    if (failure) std::rethrow_exception(failure);
}

}  // namespace lumora::testing
