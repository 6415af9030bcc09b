#include "app/globals.h"
#include "app/session_steps.h"
#include "mail/reply_packet.h"

void packRepliesAtExit() {
    packReplies(ReplyArea::of(programProfile(), programStore()));
}
