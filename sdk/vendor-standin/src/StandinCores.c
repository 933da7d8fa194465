/* The stand-in's core trees and register access: every call fails with
 * ENOSYS, as on a host without the card. Only the link is wanted. */
#include <errno.h>

#include "board_sdk.h"

/* Returns from the function that uses it, so the value must suit that function's return type: NULL
   for pointers, -1 for integers. The do/while form makes it a single statement that takes a
   semicolon. */
#define ROOK_STANDIN_FAIL(value) \
    do {                         \
        errno = ENOSYS;          \
        return value;            \
    } while (0)

enyx_hw_core_tree* enyx_hw_enumerate_cores(enyx_hw_mmio* mmio) {
    (void)mmio;
    ROOK_STANDIN_FAIL(NULL);
}
/* Returns nothing, so it has no failure to report and leaves errno as it was. */
void enyx_hw_destroy_tree(enyx_hw_core_tree* tree) {
    (void)tree;
}
enyx_hw_core* enyx_hw_core_tree_get_root(const enyx_hw_core_tree* tree) {
    (void)tree;
    ROOK_STANDIN_FAIL(NULL);
}
int enyx_hw_core_reset(enyx_hw_core* core) {
    (void)core;
    ROOK_STANDIN_FAIL(-1);
}
/* The result is -1 rather than 0, which keeps a failure distinct from a search that found no core;
   the array is not written. */
ssize_t enyx_hw_core_enumerate(enyx_hw_core* root, uint16_t hardware_id, enyx_hw_core** cores,
                               size_t capacity) {
    (void)root, (void)hardware_id, (void)cores, (void)capacity;
    ROOK_STANDIN_FAIL(-1);
}
int enyx_hw_core_lock(enyx_hw_core* core) {
    (void)core;
    ROOK_STANDIN_FAIL(-1);
}
int enyx_hw_core_unlock(enyx_hw_core* core) {
    (void)core;
    ROOK_STANDIN_FAIL(-1);
}
/* The value behind the pointer is left untouched, so a caller may use it only after checking the
   result. */
int enyx_hw_read(enyx_hw_core* core, const enyx_hw_register_description* reg, uint64_t* value) {
    (void)core, (void)reg, (void)value;
    ROOK_STANDIN_FAIL(-1);
}
int enyx_hw_write(enyx_hw_core* core, const enyx_hw_register_description* reg, uint64_t value) {
    (void)core, (void)reg, (void)value;
    ROOK_STANDIN_FAIL(-1);
}
