#include <clocale>

#include "app/startup.h"

int main(int argc, char** argv) {
    // The terminal's character set is the locale's; nothing else of the locale is used.
    std::setlocale(LC_CTYPE, "");
    return runKelp(argc, argv);
}
