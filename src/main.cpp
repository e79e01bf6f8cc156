// Pellimo: one window showing the note page. The host reads no arguments and no settings.
#include <exception>

#include "application.h"

int main() {
    try {
        return pellimo::make_application()->run();
    } catch (const std::exception& e) {
        return pellimo::report_startup_failure(e.what());
    }
}
