// Linked into the program built for the tests only. The program keeps every
// library it loaded until it ends: Mesa's GL driver is otherwise unloaded
// before the leak check runs, which leaves what it keeps without a module
// name, and its stacks could then only be matched many frames deep, which
// needs the slow unwinder on every allocation (see CKeldarineWorld).
#include <dlfcn.h>

extern "C" int dlclose(void*)
{
    return 0;
}
