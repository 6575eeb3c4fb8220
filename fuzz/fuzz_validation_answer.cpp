// The validation answer and everything the shells read from it. Only Failure may leave these
// functions: any other exception would reach the user as a library's internal message.

#include "core/common/errors.h"
#include "core/form/assignment_form.h"
#include "core/net/assignment.h"
#include "core/net/service.h"
#include "fuzz_input.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace lumora;
    const HttpResponse answer = fuzz::answer_from_bytes(data, size);
    (void)format_error(answer);
    Json validation;
    try {
        validation = validation_result(answer);
    } catch (const Failure&) {
        return 0;
    }
    fuzz::allow_failure([&] { (void)uploaded_names_of(validation); });
    // The one reader refuses an answer without its required members only as Failure, and so does
    // what the shells make of the assignment it reads.
    Assignment assignment;
    try {
        assignment = read_assignment(validation, "12345678", "ph@example.com");
    } catch (const Failure&) {
        return 0;
    }
    (void)photo_quality_label(assignment.quality_key);
    fuzz::allow_failure([&] { (void)assignment.required_quality(); });
    fuzz::allow_failure([&] { (void)assignment_hint(assignment); });
    return 0;
}
