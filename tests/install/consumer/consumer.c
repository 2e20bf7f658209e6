/* A tiny program of a library user: it includes the installed header, links the installed
 * library and looks a link name up for the current device of a device file. */
#include <kavrolink.h>
#include <stdio.h>

int main(int argc, char** argv) {
    static const KAVRO_OLECHAR kText[] = {'#', 'T', '#', 'M', '1', 0};
    KAVRO_BSTR text = SysAllocString(kText);
    if (text == NULL || SysStringLen(text) != 5) {
        fprintf(stderr, "consumer: SysAllocString/SysStringLen failed\n");
        return 1;
    }
    SysFreeString(text);
    /* A test without a device object is refused before anything is read. */
    if (KAVROPreLinkTestLinkEx(57, NULL) != 0) {
        fprintf(stderr, "consumer: KAVROPreLinkTestLinkEx(57, NULL) is not 0\n");
        return 1;
    }
    /* The service's current device (no device object): the name given on the command line. */
    const char* name = argc > 1 ? argv[1] : "Home";
    printf("%s=%d\n", name, KAVROLookupLinkIDByName(name, NULL));
    return 0;
}
