#include <windows.h>

#include "app/startup.h"

int main() {
    // Before anything can load a DLL: only System32, never the folder the setup was downloaded to.
    ::SetDefaultDllDirectories(LOAD_LIBRARY_SEARCH_SYSTEM32);
    return zelvar::run_setup(zelvar::process_command_line());
}
