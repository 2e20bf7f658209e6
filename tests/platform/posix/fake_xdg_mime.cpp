// A stand-in for xdg-mime, so that FindExecutableA's default path can be tested without a
// desktop: "query filetype FILE" prints application/pdf for a name ending in ".pdf" and
// application/x-unknown otherwise; "query default TYPE" prints evince.desktop for
// application/pdf and nothing for any other type.
#include <cstdio>
#include <cstring>
#include <string>

int main(int argc, char** argv) {
    if (argc != 4 || std::strcmp(argv[1], "query") != 0) return 1;
    const std::string what = argv[2];
    const std::string arg = argv[3];
    if (what == "filetype") {
        const bool pdf = arg.size() > 4 && arg.compare(arg.size() - 4, 4, ".pdf") == 0;
        std::puts(pdf ? "application/pdf" : "application/x-unknown");
        return 0;
    }
    if (what == "default") {
        if (arg == "application/pdf") std::puts("evince.desktop");
        return 0;
    }
    return 1;
}
