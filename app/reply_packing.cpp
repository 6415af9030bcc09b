/*
 * Packs the replies of the program's profile and store; every result but failed counts as success.
 */
#include "app/globals.h"
#include "app/session_steps.h"
#include "replies/reply_packet.h"

bool packRepliesAtExit() {
    return packReplies(ReplyArea::of(programProfile(), programStore())) != PackResult::failed;
}
