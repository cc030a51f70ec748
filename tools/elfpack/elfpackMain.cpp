// elfpack: the device-object processor. One run does one job, chosen by
// exactly one mode option.
#include "elfpackOptions.h"

int main(int argc, char **argv) {
    return elfpackRun(argc, argv);
}
