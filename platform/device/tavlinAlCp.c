/* Tavlin abstraction layer, control-processor side. */
int tavlin_al_cp_status(void) {
    return 0;
}
