/*
 * Prints the failure reason by explicit length, since a string_view need not end in a NUL.
 */
#include "application.h"

#include <cstdio>

namespace pellimo {

int report_startup_failure(std::string_view reason) {
    std::fprintf(stderr, "pellimo: failed to run the application: %.*s\n",
                 static_cast<int>(reason.size()), reason.data());
    return 1;
}

}  // namespace pellimo
