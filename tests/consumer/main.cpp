// Links against the installed library and uses a little of each exported subsystem.
#include <vexo/vexo.h>

#include <cstdio>

int SdlHostCheck();

int main() {
    WRect a(0, 0, 10, 10), b(2, 2, 4, 4);
    WRect* pieces = nullptr;
    const int n = CRectOp::CalDirty(&a, &b, pieces);
    VEXO_FREE(pieces);
    if (n != 8) {
        std::fprintf(stderr, "consumer: CalDirty gave %d pieces\n", n);
        return 1;
    }
    if (SdlHostCheck() != 0) {
        std::fprintf(stderr, "consumer: the layers beside SDL's headers went wrong\n");
        return 1;
    }
    std::puts("consumer: ok");
    return 0;
}
