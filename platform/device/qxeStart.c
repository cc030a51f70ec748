/* Entry points of a QXE device program: __qxe_start for programs that a host
 * application loads, __qxe_init for hostless programs, which run main. */
extern int main(void) __attribute__((weak));

static void idle(void) {
    for (;;) __asm__ volatile("wfi");
}

void __qxe_init(void) {
    if (main) main();
    idle();
}

__attribute__((section(".text.__qxe_start"))) void __qxe_start(void) {
    idle();
}
