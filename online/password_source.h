#pragma once
#include <string>

// The first line of what a program prints: the command's words are split at blanks and run
// with an argument vector, no shell, standard input from /dev/null. It must end with status 0
// within `timeoutSeconds`. The password is never part of an error.
bool passwordFromCommand(const std::string& command, std::string& password, std::string& error,
                         int timeoutSeconds = 60);
// The first line of a file that no one but its owner, the user, may read or write.
bool passwordFromFile(const std::string& path, std::string& password, std::string& error);
