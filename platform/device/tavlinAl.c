/* Tavlin abstraction layer, device side. */
int tavlin_al_status(void) {
    return 0;
}
