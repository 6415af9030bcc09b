#pragma once
#include <string>
#include <string_view>
#include <vector>

// The sendmail setting as an argument vector: words split at blanks and tabs, no shell and no
// quoting, so nothing taken from a message can reach the command line.
std::vector<std::string> sendmailArguments(const std::string& setting);

// Runs the program (found along PATH) with the message on its standard input and waits for
// it. True when it exited with status 0, the sign that it took the message; otherwise false
// with a one-line reason.
bool runSendmail(const std::vector<std::string>& argv, std::string_view message,
                 std::string& reason);
