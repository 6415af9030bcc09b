#pragma once
#include <string>

#include "replies/reply_packet.h"

struct UserProfile;

// The menus that end every composition: Abort, Check spelling, Edit and Send, shown at column
// 1, row 1 of the screen. They stay up until Abort or Esc (each once "Discard this message?"
// is answered yes) or Send ("Message queued" follows); Check spelling and Edit come back to
// them.

// What a menu works on: the work file and the reply file its Send queues it into.
struct SendJob {
    const UserProfile& profile;
    ReplyArea area;
    std::string path; // the work file
    std::string kind; // "mail", "news", or the reply file a re-edited message came from
};

// The three menus over one job; true when Send queued the work file.
bool mailSendMenu(const SendJob& job);
bool newsSendMenu(const SendJob& job);
bool requeueMenu(const SendJob& job);

// The jobs of the program's profile and store: "letter" as mail, "article" as news, and
// "letter" back into the reply file `kind`.
SendJob mailJob();
SendJob newsJob();
SendJob requeueJob(const std::string& kind);

// The program's menus on those jobs.
bool mailSendMenu();
bool newsSendMenu();
bool requeueMenu(const std::string& kind);

// Queues the job's work file; a failure is shown ("Cannot write file %s" with the reply file).
bool sendJob(const SendJob& job);
