/*
 * Holds one process-wide pointer to the connected notice, null until set and never deleted here.
 */
#include "store/group_load_notice.h"

static GroupLoadNotice* currentNotice = nullptr;

void setGroupLoadNotice(GroupLoadNotice* notice) {
    currentNotice = notice;
}

GroupLoadNotice* groupLoadNotice() {
    return currentNotice;
}
