#pragma once

class ReplyMessageListWindow;

extern const char* const replyPagerHelpLeft;
extern const char* const replyPagerHelpRight;

// The mail pager over a reply file's list, without the keys that write or reply (Ins, x, r,
// R, f, F, Alt-M) and with e to re-edit the message shown. Returns when the user goes back to
// the list; with Esc it sets the list's leaveList first.
void runReplyPager(ReplyMessageListWindow& list);
